// Bitmap fonts on the CPU: the glyph cells of a font image and the race
// number image painted with a number font. A font image carries its own
// grid: its top-left pixel's colour is the separator colour; further
// pixels of that colour along the top row start new columns and along the
// left column new rows; the cells between them hold the glyphs in reading
// order (left to right, then top to bottom).
#pragma once

#include "image/image.h"

#include <string>

// Advance (in glyph heights) of a character the image does not hold.
constexpr float font_default_advance = 0.6666667f;

struct FontGlyph {
    bool present = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the cell in pixels, x1 and y1 exclusive
    float advance = font_default_advance;  // cell width / cell height
};

struct FontAtlas {
    Image image;  // RGBA, the separator pixels made transparent white
    FontGlyph glyphs[256];
    float space_advance = font_default_advance;  // that of '-' when present
};

// Reads the cells of IMAGE (RGB or RGBA) and gives them the characters of
// CHARS in reading order; cells beyond the characters are left unused.
// False (with the reason) when the image is empty or holds no cell.
bool font_atlas_build(const Image& image, const char* chars, FontAtlas* out, std::string* error = nullptr);

// The width in pixels of TEXT set at the font's own size: each glyph as
// wide as its cell is high times its advance.
double font_text_pixels(const FontAtlas& font, const char* text);

// The 128 x 128 race number image (RGBA, opaque): TEXT (at most 7
// characters) centred in NUMBERS, or in CONDENSED when it would be wider
// than 9/8 of the image and CONDENSED is given; texels untouched by the
// figures take BACKGROUND and the figures' ink FOREGROUND (RGB bytes).
// Without a number font the image is plain background.
constexpr int race_number_size = 128;
Image race_number_image(const char* text, const FontAtlas* numbers, const FontAtlas* condensed,
                        const uint8_t background[3], const uint8_t foreground[3]);
