// PNG through libpng, on byte buffers. libpng reports errors by longjmp;
// that stays inside plain C-style code here, so no C++ object is ever
// skipped over. Sizes are checked like every other image reader's.
#pragma once

#include "image/image.h"

#include <string>

// Any PNG libpng accepts, as 8-bit RGB or RGBA: palettes expanded, grey made
// RGB, small grey depths widened, 16-bit samples reduced; RGBA when the file
// has an alpha channel or a transparency chunk. *INFO (when given) receives
// the text of every text chunk, before and after the image data.
bool png_decode(const uint8_t* data, size_t size, Image* out, std::string* info, std::string* error);
// Any PNG as 16-bit grey (terrain heights): palettes expanded, colour turned
// grey with the default weights, alpha dropped, 8-bit samples v made v*257.
bool png_decode_gray16(const uint8_t* data, size_t size, Gray16Image* out, std::string* error);

// Encoders; an empty result on failure. The RGB encoder's first PNG row is
// the last row in memory when BOTTOM_ROW_FIRST (pixels read back from GL).
std::vector<uint8_t> png_encode_rgb(const uint8_t* pixels, int width, int height, bool bottom_row_first);
std::vector<uint8_t> png_encode_rgba(const uint8_t* pixels, int width, int height);
std::vector<uint8_t> png_encode_gray16(const uint16_t* samples, int width, int height);

// The general encoder (tools and test fixtures): ROWS hold the samples in
// PNG's own layout (16-bit samples big-endian, depths below 8 packed, rows
// padded to whole bytes). Values of PngColor are PNG's colour types.
enum PngColor { png_color_gray = 0, png_color_rgb = 2, png_color_palette = 3, png_color_gray_alpha = 4,
                png_color_rgba = 6 };
struct PngLayout {
    int width = 0, height = 0;
    PngColor color = png_color_rgb;
    int bit_depth = 8;
    std::vector<uint8_t> palette;       // RGB triples
    std::vector<uint8_t> transparency;  // tRNS: alpha per palette entry
    std::vector<std::string> texts;     // one text chunk each, before the image data
    std::vector<std::string> texts_after;  // ... and after it
    bool interlaced = false;
};
std::vector<uint8_t> png_encode_packed(const PngLayout& layout, const uint8_t* rows);
