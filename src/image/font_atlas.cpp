/*
 * Cuts a font image into glyph cells and paints race number images with them. font_atlas_build
 * finds the separator grid, gives characters to cells, converts the image to RGBA and clears the
 * separator rows; font_text_pixels measures text from the cells, and race_number_image uses that
 * measure to choose a font and centre the text, gathers the glyphs' coverage, then mixes two
 * colours by it.
 */
#include "image/font_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
bool same_pixel(const uint8_t* a, const uint8_t* b, int bpp) { return memcmp(a, b, bpp) == 0; }

// A grey byte goes to all three colour channels with alpha 255; RGBA is copied, trimmed to width x
// height pixels.
Image to_rgba(const Image& src) {
    if (src.bytes_per_pixel == 4) {
        Image out = src;
        out.pixels.resize((size_t)src.width * src.height * 4);
        return out;
    }
    Image out;
    out.width = src.width, out.height = src.height, out.bytes_per_pixel = 4;
    out.pixels.resize((size_t)src.width * src.height * 4);
    for (size_t i = 0; i < (size_t)src.width * src.height; i++) {
        const uint8_t* p = &src.pixels[i * src.bytes_per_pixel];
        uint8_t* q = &out.pixels[i * 4];
        if (src.bytes_per_pixel >= 3) q[0] = p[0], q[1] = p[1], q[2] = p[2];
        else q[0] = q[1] = q[2] = p[0];
        q[3] = 255;
    }
    return out;
}
}  // namespace

bool font_atlas_build(const Image& image, const char* chars, FontAtlas* out, std::string* error) {
    *out = FontAtlas{};
    int bpp = image.bytes_per_pixel;
    if (image.width < 1 || image.height < 1 || (bpp != 1 && bpp != 3 && bpp != 4) ||
        image.pixels.size() < (size_t)image.width * image.height * bpp) {
        if (error) *error = "empty font image";
        return false;
    }
    auto at = [&](int x, int y) { return &image.pixels[((size_t)y * image.width + x) * bpp]; };
    const uint8_t* separator = at(0, 0);
    // Example: width 30 with separators at x 10 and 20 gives columns 0, 10, 20, 30: three cells
    // per row, each including its separator pixel at the left.
    std::vector<int> columns{0}, rows{0};
    for (int x = 1; x < image.width; x++)
        if (same_pixel(at(x, 0), separator, bpp)) columns.push_back(x);
    for (int y = 1; y < image.height; y++)
        if (same_pixel(at(0, y), separator, bpp)) rows.push_back(y);
    columns.push_back(image.width);
    rows.push_back(image.height);
    size_t count = chars ? strlen(chars) : 0, next = 0;
    for (size_t r = 0; r + 1 < rows.size(); r++)
        for (size_t c = 0; c + 1 < columns.size() && next < count; c++) {
            // A character repeated in CHARS keeps its last cell; characters beyond the cells go
            // unused.
            FontGlyph& g = out->glyphs[(unsigned char)chars[next++]];
            g.present = true;
            g.x0 = columns[c], g.x1 = columns[c + 1];
            g.y0 = rows[r], g.y1 = rows[r + 1];
            // A 10 x 15 cell gives 0.667.
            g.advance = (float)(g.x1 - g.x0) / (float)(g.y1 - g.y0);
        }
    // Null or empty CHARS also ends here.
    if (next == 0) {
        if (error) *error = "no glyph cells";
        return false;
    }
    out->image = to_rgba(image);
    // Separator pixels on the separator rows turn transparent white.
    std::vector<uint8_t> sep(separator, separator + bpp);
    // Only rows whose left pixel is the separator colour, row 0 included, are cleared; separator
    // pixels on other rows keep their colour.
    for (int y = 0; y < image.height; y++) {
        if (!same_pixel(at(0, y), sep.data(), bpp)) continue;
        for (int x = 0; x < image.width; x++)
            if (same_pixel(at(x, y), sep.data(), bpp)) memcpy(&out->image.pixels[((size_t)y * image.width + x) * 4], "\xff\xff\xff\0", 4);
    }
    if (out->glyphs['-'].present) out->space_advance = out->glyphs['-'].advance;
    return true;
}

double font_text_pixels(const FontAtlas& font, const char* text) {
    double width = 0;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        const FontGlyph& g = font.glyphs[*c];
        // Absent characters use the default advance at the '0' cell's height, which is 0 when '0'
        // is absent too.
        double height = g.present ? g.y1 - g.y0 : font.glyphs['0'].y1 - font.glyphs['0'].y0;
        width += (*c == ' ' ? font.space_advance : g.advance) * height;
    }
    return width;
}

Image race_number_image(const char* text, const FontAtlas* numbers, const FontAtlas* condensed,
                        const uint8_t background[3], const uint8_t foreground[3]) {
    const int size = race_number_size;
    // The figures' coverage, then the two colours mixed by it.
    std::vector<uint8_t> ink((size_t)size * size, 0);
    // At most seven characters are kept.
    char number[8];
    snprintf(number, sizeof number, "%s", text ? text : "");
    const FontAtlas* font = numbers;
    // Wider than 144 pixels in the number font: condensed.
    if (font && condensed && font_text_pixels(*font, number) > size * 9.0 / 8.0) font = condensed;
    if (font) {
        // May be negative; pixels off the image are skipped one by one.
        double x = std::floor((size - font_text_pixels(*font, number)) / 2);
        for (const unsigned char* c = (const unsigned char*)number; *c; c++) {
            const FontGlyph& g = font->glyphs[*c];
            int cell_height = g.present ? g.y1 - g.y0 : font->glyphs['0'].y1 - font->glyphs['0'].y0;
            if (g.present) {
                int top = (size - cell_height) / 2;
                for (int y = g.y0; y < g.y1; y++) {
                    int ty = top + y - g.y0;
                    if (ty < 0 || ty >= size) continue;
                    for (int gx = g.x0; gx < g.x1; gx++) {
                        int tx = (int)x + gx - g.x0;
                        if (tx < 0 || tx >= size) continue;
                        const uint8_t* p = &font->image.pixels[((size_t)y * font->image.width + gx) * 4];
                        // White ink over the coverage so far, by the glyph's alpha.
                        uint8_t& v = ink[(size_t)ty * size + tx];
                        int lum = (p[0] + p[1] + p[2]) / 3;
                        // Alpha 255 sets the coverage to the glyph's brightness, alpha 0 keeps it;
                        // adding 127 before dividing by 255 rounds.
                        v = (uint8_t)((lum * p[3] + v * (255 - p[3]) + 127) / 255);
                    }
                }
            }
            // The pen moves by advance times cell height, as font_text_pixels measures, so the
            // centring matches what is drawn.
            x += (*c == ' ' ? font->space_advance : g.advance) * cell_height;
        }
    }
    Image out;
    out.width = out.height = size;
    out.bytes_per_pixel = 4;
    out.pixels.resize((size_t)size * size * 4);
    for (size_t i = 0; i < ink.size(); i++) {
        uint8_t* q = &out.pixels[i * 4];
        // Coverage 0 gives the background, 255 the foreground, 128 about their midpoint.
        for (int k = 0; k < 3; k++) q[k] = (uint8_t)((background[k] * (255 - ink[i]) + foreground[k] * ink[i] + 127) / 255);
        q[3] = 255;
    }
    return out;
}
