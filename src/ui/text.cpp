/*
 * Lays out and draws text in three bitmap fonts. fonts_load reads each font image, builds its
 * atlas and texture, and stores the glyph rectangles and metrics in g_fonts; a font whose load
 * fails stays unusable. Layout runs through TextWalk: text_walk_begin sets the start state, and
 * text_walk_next consumes escape sequences and control characters until it can yield the next
 * drawable glyph, with its position in glyph heights and its colour. text_measure runs the same
 * walk without drawing, and draw_pass scales each glyph to pixels and emits a quad. fonts_load
 * must run before any drawing, and fonts_free releases the textures.
 */
#include "ui/text.h"
#include "core/log.h"
#include "core/messages.h"
#include "image/io.h"
#include "render/gl_layer.h"
#include "render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const float text_colour_table[16][3] = {
    {0, 0, 0},       {1, 0.75f, 0},    {0, 1, 0},     {0.75f, 0, 1}, {0.75f, 0.75f, 0}, {1, 0, 0},
    {0.75f, 1, 0.75f}, {0, 0.75f, 1}, {0, 0.75f, 0.75f}, {1, 0.75f, 0.75f}, {0.75f, 1, 0}, {0, 0, 1},
    {1, 0, 0},       {1, 0, 1},        {0, 1, 1},     {1, 0, 1},
};

namespace {
// The characters handed to font_atlas_build for font_text; the two number fonts are built from the
// ten digits only.
constexpr char text_font_chars[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
// Indexed by FontId, like g_fonts.
const char* const font_files[font_count] = {"@font.png", "@numbers.png", "@numbers-condensed.png"};

struct Font {
    bool usable = false;
    unsigned texture = 0;
    FontMetrics metrics;
    // Filled from the atlas glyph bounds divided by the loaded image's width and height.
    float rect[256][4];  // s0, t0, s1, t1
};
// Shared by every drawing call. It is filled by fonts_load and reset by fonts_free.
Font g_fonts[font_count];

// Each colour channel gains 0.25, clamped at 1, so 0.9 becomes 1.0; alpha is left unchanged.
Rgba brightened(Rgba c, bool bright) {
    if (!bright) return c;
    c.r = std::min(1.0f, c.r + 0.25f), c.g = std::min(1.0f, c.g + 0.25f), c.b = std::min(1.0f, c.b + 0.25f);
    return c;
}

// Only rows 0..7 are reached here, from codes 30-37 or 40-47; alpha comes from the given colour,
// not from the table.
Rgba table_colour(int index, float alpha) {
    return Rgba{text_colour_table[index][0], text_colour_table[index][1], text_colour_table[index][2], alpha};
}

// One escape sequence starting at P (on the ESC): applies its colour codes
// to W and returns the first character after it. A sequence cut short by
// the end of the text ends there.
const unsigned char* escape_sequence(TextWalk* w, const unsigned char* p, Rgba* base) {
    p++;
    if (*p == '[') p++;
    const unsigned char* params = p;
    while (*p && (*p < '@' || *p > '~')) p++;
    // A sequence cut off by the terminator returns on the terminator, so the walk ends there.
    if (!*p) return p;
    // Only the "[...m" form changes colours. Any other complete sequence is skipped without
    // effect.
    if (*p == 'm' && params[-1] == '[') {
        const unsigned char* q = params;
        // "ESC[m" has no parameters; the flag makes the loop run once with n = 0, which resets the
        // colour.
        bool empty = q == p;
        while (q < p || empty) {
            int n = 0;
            bool digits = false;
            while (q < p && *q >= '0' && *q <= '9') n = std::min(n * 10 + (*q++ - '0'), 1000), digits = true;
            if (q < p && *q != ';') break;  // not a colour list: the rest is ignored
            if (!digits) n = 0;
            // An empty item, as in "ESC[;31m", also counts as 0. It resets the colour and
            // brightness in both passes.
            if (n == 0) {
                *base = w->given;
                w->bright = false;
            } else if (!w->shadow_pass) {
                if (n == 1) w->bright = true;
                if (n == 22) w->bright = false;
                if (n >= 30 && n <= 37) *base = table_colour(n - 30, w->given.a);
            } else if (n >= 40 && n <= 47) {
                *base = table_colour(n - 40, w->given.a);
            }
            if (q < p) q++;
            empty = false;
        }
    }
    // Steps past the final byte.
    return p + 1;
}
}  // namespace

// Copies the presence and advance of all 256 characters, so layout and measuring need no GL
// texture.
FontMetrics font_metrics_of(const FontAtlas& atlas) {
    FontMetrics m;
    for (int c = 0; c < 256; c++) {
        m.present[c] = atlas.glyphs[c].present;
        m.advance[c] = atlas.glyphs[c].advance;
    }
    m.space_advance = atlas.space_advance;
    return m;
}

void text_walk_begin(TextWalk* w, const FontMetrics* font, const char* text, const Rgba& colour, bool shadow_pass) {
    *w = TextWalk{};
    w->font = font;
    // A null text walks as empty and yields no glyphs.
    w->p = (const unsigned char*)(text ? text : "");
    w->shadow_pass = shadow_pass;
    // The shadow pass starts black at half the given alpha; for example, alpha 0.8 gives 0.4.
    w->given = shadow_pass ? Rgba{0, 0, 0, colour.a * 0.5f} : colour;
    w->current = w->given;
}

// Loops without returning over escapes, controls and absent glyphs; it returns only for a glyph
// that is drawn.
bool text_walk_next(TextWalk* w, TextGlyph* out) {
    while (*w->p) {
        unsigned char c = *w->p;
        if (c == 27) {
            // An escape changes only the current colour and never the position.
            w->p = escape_sequence(w, w->p, &w->current);
            continue;
        }
        w->p++;
        float space = w->font->space_advance;
        // Records the line width before CR or LF resets x. The last line is never recorded here,
        // so text_measure also takes the final x.
        if (c == '\r' || c == '\n') w->widest = std::max(w->widest, w->x);
        if (c == ' ') {
            w->x += space;
        } else if (c == '\r') {
            w->x = 0;
        } else if (c == '\n') {
            w->x = 0;
            w->y += 1;
        } else if (c == '\t') {
            float tab = 8 * space;
            // Moves to the next multiple of 8 spaces. With a space of 0.5 the tab is 4, so x = 1
            // goes to 4 and x = 4 goes to 8. The 1e-4 lets x = 3.99999 count as sitting on the
            // stop, so it moves to 8.
            w->x = (std::floor(w->x / tab + 1e-4f) + 1) * tab;
        } else {
            float advance = w->font->advance[c];
            // A character absent from the atlas still advances the pen but is not drawn.
            if (!w->font->present[c]) {
                w->x += advance;
                continue;
            }
            out->c = c;
            out->x = w->x;
            out->y = w->y;
            out->advance = advance;
            // Brightening applies to glyphs only. Shadow colours are never brightened.
            out->colour = w->shadow_pass ? w->current : brightened(w->current, w->bright);
            w->x += advance;
            return true;
        }
    }
    return false;
}

// The colour does not matter here. The result is the larger of the widest ended line and the last
// line; empty text gives 0.
float text_measure(const FontMetrics* font, const char* text) {
    TextWalk w;
    text_walk_begin(&w, font, text, Rgba{}, false);
    TextGlyph g;
    while (text_walk_next(&w, &g)) {
    }
    return std::max(w.widest, w.x);
}

void fonts_load() {
    for (int f = 0; f < font_count; f++) {
        Font& font = g_fonts[f];
        // The reset comes first, so a failed step leaves the font unusable with texture 0.
        font = Font{};
        Image image;
        FontAtlas atlas;
        if (!png_read(font_files[f], &image) ||
            !font_atlas_build(image, f == font_text ? text_font_chars : "0123456789", &atlas)) {
            show_message("Can't open font '%.512s'", font_files[f]);
            continue;
        }
        font.metrics = font_metrics_of(atlas);
        Image chain = atlas.image;
        mip_chain_build(&chain, false);
        font.texture = texture_create(chain.pixels.data(), chain.width, chain.height, 4);
        if (!font.texture) {
            show_message("Can't open font '%.512s'", font_files[f]);
            continue;
        }
        for (int c = 0; c < 256; c++) {
            const FontGlyph& g = atlas.glyphs[c];
            font.rect[c][0] = (float)g.x0 / image.width;
            font.rect[c][1] = (float)g.y0 / image.height;
            font.rect[c][2] = (float)g.x1 / image.width;
            font.rect[c][3] = (float)g.y1 / image.height;
        }
        // Set last, only after the image, the atlas and the texture have all succeeded.
        font.usable = true;
    }
}

void fonts_free() {
    for (Font& f : g_fonts) {
        if (f.texture) texture_delete(f.texture);
        // Resetting makes font_usable false, so text is no longer drawn until fonts_load runs
        // again.
        f = Font{};
    }
}

// Out-of-range ids count as unusable, so no caller indexes g_fonts with them.
bool font_usable(int font) { return font >= 0 && font < font_count && g_fonts[font].usable; }

const FontMetrics* font_metrics(int font) { return font_usable(font) ? &g_fonts[font].metrics : nullptr; }

namespace {
void draw_pass(const Font& font, const char* text, float x, float y, float size, const Rgba& colour, bool shadow) {
    TextWalk w;
    text_walk_begin(&w, &font.metrics, text, colour, shadow);
    TextGlyph g;
    float width = (float)draw2d_width(), height = (float)draw2d_height();
    while (text_walk_next(&w, &g)) {
        float x0 = x + g.x * size, y0 = y + g.y * size, x1 = x0 + g.advance * size, y1 = y0 + size;
        // Only glyphs wholly outside the window are dropped; partly visible ones are still drawn.
        if (x1 <= 0 || y1 <= 0 || x0 >= width || y0 >= height) continue;
        const float* r = font.rect[g.c];
        draw2d_quad(font.texture, x0, y0, x1, y1, r[0], r[1], r[2], r[3], g.colour);
    }
}
}  // namespace

void text_draw(int font, const char* text, float x, float y, float size, const Rgba& colour) {
    if (!font_usable(font) || !text) return;
    draw_pass(g_fonts[font], text, x, y, size, colour, false);
}

void text_draw_shadowed(int font, const char* text, float x, float y, float size, const Rgba& colour) {
    if (!font_usable(font) || !text) return;
    // The shadow is drawn first and offset by size/16, which is 1 pixel at size 16, so the main
    // pass covers it.
    draw_pass(g_fonts[font], text, x + size / 16, y + size / 16, size, colour, true);
    draw_pass(g_fonts[font], text, x, y, size, colour, false);
}

void text_draw_centred(int font, const char* text, float x_left, float x_right, float y, float size,
                       const Rgba& colour) {
    if (!font_usable(font) || !text) return;
    float w = text_measure(&g_fonts[font].metrics, text) * size;
    // The whole block is centred by its widest line. For example, 0..640 with a width of 100 puts
    // x at 270.
    text_draw_shadowed(font, text, (x_left + x_right - w) / 2, y, size, colour);
}

void text_draw_right(int font, const char* text, float x_right, float y, float size, const Rgba& colour) {
    if (!font_usable(font) || !text) return;
    text_draw_shadowed(font, text, x_right - text_measure(&g_fonts[font].metrics, text) * size, y, size, colour);
}

float text_width(int font, const char* text, float size) {
    return font_usable(font) && text ? text_measure(&g_fonts[font].metrics, text) * size : 0;
}

void text_strip_controls(const char* text, char* out, int out_size) {
    if (out_size <= 0) return;
    int n = 0;
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p && n < out_size - 1; p++)
        if ((*p >= 32 && *p != 127) || *p == '\t') out[n++] = (char)*p;
    out[n] = 0;
}
