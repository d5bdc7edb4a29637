/*
 * Makes race-number plate textures. Two digit font atlases are loaded once, the plate colours are
 * parsed from a texture's info text, and race_number_image renders the number, which is then
 * mipmapped and uploaded. A font that failed to load is passed as null, and race_number_image
 * decides what to draw without it.
 */
#include "render/race_number.h"
#include "image/font_atlas.h"
#include "image/io.h"
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Each flag records whether its atlas was built; race_number_texture passes only the atlases that
// were built.
struct NumberFonts {
    bool numbers_ok = false, condensed_ok = false;
    FontAtlas numbers, condensed;
};
NumberFonts g_number_fonts;

bool load_font(const char* name, FontAtlas* out) {
    Image image;
    // Reads the PNG and builds an atlas of the ten digits; returns false if either step fails.
    return png_read(name, &image) && font_atlas_build(image, "0123456789", out);
}

void read_tag(const char* info, const char* tag, float out[3]) {
    const char* at = info ? strstr(info, tag) : nullptr;
    if (!at) return;
    float v[3];
    char close = 0;
    // Needs three comma-separated numbers straight after the tag, followed by ']':
    // "[numberbackground:1,0.5,0]" gives (1, 0.5, 0), and anything else leaves OUT unchanged.
    if (sscanf(at + strlen(tag), "%f,%f,%f%c", &v[0], &v[1], &v[2], &close) != 4 || close != ']') return;
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(v[k])) return;
    for (int k = 0; k < 3; k++) out[k] = std::clamp(v[k], 0.0f, 1.0f);
}
}  // namespace

void race_number_fonts_load() {
    g_number_fonts.numbers_ok = load_font("@numbers.png", &g_number_fonts.numbers);
    g_number_fonts.condensed_ok = load_font("@numbers-condensed.png", &g_number_fonts.condensed);
}

// Resetting to a fresh NumberFonts drops both atlases and marks them as not loaded.
void race_number_fonts_free() { g_number_fonts = NumberFonts{}; }

void race_number_colours(const char* info, float background[3], float foreground[3]) {
    read_tag(info, "[numberbackground:", background);
    read_tag(info, "[numberforeground:", foreground);
}

unsigned race_number_texture(const char* text, const float background[3], const float foreground[3]) {
    uint8_t back[3], fore[3];
    for (int k = 0; k < 3; k++) {
        // Each channel is clamped to 0..1 and rounded onto 0..255: 0.5 gives lround(127.5) = 128.
        back[k] = (uint8_t)std::lround(std::clamp(background[k], 0.0f, 1.0f) * 255);
        fore[k] = (uint8_t)std::lround(std::clamp(foreground[k], 0.0f, 1.0f) * 255);
    }
    const NumberFonts& f = g_number_fonts;
    Image image = race_number_image(text, f.numbers_ok ? &f.numbers : nullptr,
                                    f.condensed_ok ? &f.condensed : nullptr, back, fore);
    // The mipmaps are built into the image before texture_create uploads it with 4 channels per
    // pixel.
    mip_chain_build(&image, false);
    return texture_create(image.pixels.data(), image.width, image.height, 4);
}
