// The program's image file formats other than PNG: the predictive J6/J7
// format, PPM and PGM, ".seq" animations and LINK files. Decoders work on a
// byte buffer (the whole file) and treat it as hostile: bad sizes, truncated
// data and impossible counts fail with a short reason in *ERROR.
#pragma once

#include "image/image.h"

#include <string>

// What a file is, from its first whitespace-delimited token (at most 15
// characters): "J7", "J6", "P6"/"P3", "ANIM1", "LINK", else PNG.
enum ImageKind { image_kind_j7, image_kind_j6, image_kind_ppm, image_kind_anim, image_kind_link, image_kind_png };
ImageKind image_kind(const uint8_t* data, size_t size);

// J image: "J6" (RGB) or "J7" (RGBA), width, height, one separator byte,
// then every channel as a byte added (mod 256) to a prediction: 0 for the
// first pixel, the left neighbour along the first row, the pixel above down
// the first column, else clamp(left + above - upper left, 0, 255).
// BYTES_PER_PIXEL 3 or 4 is the layout wanted (a J6 read as RGBA keeps an
// alpha of 0; J7 read as RGB drops it), 0 for the file's own. Reading as
// RGBA also allows '#' comment lines before the numbers. *CONSUMED, when
// given, is the number of bytes the image took.
bool j_decode(const uint8_t* data, size_t size, int bytes_per_pixel, Image* out, std::string* error,
              size_t* consumed = nullptr);
// Encodes level 0 of an RGB (J6) or RGBA (J7) image.
std::vector<uint8_t> j_encode(const Image& image);

// PPM "P6" (binary) or "P3" (decimal) to RGB; samples scaled to 0..255 by
// maxval. Binary files with a maxval above 255 hold two bytes per sample.
bool ppm_decode(const uint8_t* data, size_t size, Image* out, std::string* error);
// PGM: "P5" (binary) or any other magic read as decimal samples, to one
// byte per pixel.
bool pgm_decode(const uint8_t* data, size_t size, Image* out, std::string* error);
// Writers of the binary forms ("P6\n%d %d\n255\n" and "P5\n%d %d\n255\n").
std::vector<uint8_t> ppm_encode(const Image& rgb);
std::vector<uint8_t> pgm_encode(const Image& grey);

// ".seq" animation: "ANIM1", sequence length S, frame count F, ticks per
// step T, loop flag L, S frame indices, then F frames (inline J6/J7 read as
// RGBA, or a line "PNG name"). Frames end up at the same power-of-two size
// of at most 65536 pixels, with full mip chains.
struct SeqAnimation {
    int ticks_per_step = 1;
    bool loop = false;
    std::vector<int> sequence;
    std::vector<Image> frames;  // each with its mip chain
};
constexpr int seq_max_frames = 1024;
constexpr int seq_max_sequence = 65536;
constexpr int seq_max_frame_pixels = 65536;
// Loads the PNG named by a frame line into *OUT (RGB or RGBA, level 0).
using SeqPngLoader = bool (*)(const char* name, Image* out, void* context);
// Errors are the messages shown to the player: "Error reading .seq frame %d",
// "EOF while reading .seq", "Can't read %.900s", "Width/height mismatch
// reading .seq", "Depth mismatch reading .seq", and the header checks.
bool seq_decode(const uint8_t* data, size_t size, SeqPngLoader load_png, void* context, SeqAnimation* out,
                std::string* error);
// The sequence step shown at TICK for an animation started at START.
int seq_frame_at(const SeqAnimation& anim, int64_t tick, int64_t start);

// LINK file: "LINK" and a texture name (the rest of the file, up to 1023
// bytes, white space around it removed). False without a name.
bool link_decode(const uint8_t* data, size_t size, std::string* target);
