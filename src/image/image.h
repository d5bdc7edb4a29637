// Pixel buffers and their mip chains, on the CPU only. Textures are built
// here (resampling to powers of two, box-filtered mip levels, the detail
// reduction and the check that drops levels holding no detail of their own)
// before the texture layer uploads them; tools and the terrain share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Images from files are hostile until proven otherwise: no side above this,
// and no more pixels than image_max_pixels.
constexpr int image_max_side = 16384;
constexpr int64_t image_max_pixels = int64_t(1) << 26;

// 8 bits per channel: 1 (grey), 3 (RGB) or 4 (RGBA) bytes per pixel, rows
// from the top. With a mip chain, every smaller level follows level 0 in
// memory down to 1 x 1 (each level halves both sides, never below 1).
struct Image {
    int width = 0, height = 0;
    int bytes_per_pixel = 0;
    std::vector<uint8_t> pixels;
};

// 16-bit grey samples (terrain heights), rows from the top.
struct Gray16Image {
    int width = 0, height = 0;
    std::vector<uint16_t> samples;
};

bool image_size_ok(int64_t width, int64_t height);
bool is_power_of_two(int n);
// The largest power of two not above n (n >= 1).
int power_of_two_floor(int n);

// Mip chain geometry: level k is max(1, w >> k) by max(1, h >> k).
int mip_level_count(int width, int height);
int mip_level_width(int width, int level);
// Byte offset of level k within a chain, and the size of the whole chain.
size_t mip_level_offset(int width, int height, int bytes_per_pixel, int level);
size_t mip_chain_size(int width, int height, int bytes_per_pixel);

// Level 0 only: nearest-sample resampling to NEW_WIDTH x NEW_HEIGHT; texel
// (x, y) takes the source texel (x*W/W', y*H/H').
Image image_resample(const Image& src, int new_width, int new_height);
// Each side that is not a power of two goes down to the power of two below.
Image image_to_power_of_two(const Image& src);
// Level 0 only: one 2 x 2 box step (pairs on a side that is already 1).
Image image_halve(const Image& src, bool max_alpha);

// Appends every smaller level to IMAGE (which holds level 0 only). RGB
// channels take the integer mean of the box; RGBA colour the alpha-weighted
// mean, alpha the mean or, with MAX_ALPHA, the largest of the box.
void mip_chain_build(Image* image, bool max_alpha);
// Builds the chain from an image that already holds it in the custom layout
// (level 0 on top, the smaller levels packed below it). False when the
// layout does not fit the image; IMAGE is then unchanged.
bool mip_chain_from_custom(Image* image);

// Copies level LEVEL of a chain out as its own image.
Image mip_level_image(const Image& chain, int level);

// What the texture builder does with a chain before uploading it.
struct TexturePlan {
    int first_level = 0;     // levels above this one are not uploaded
    int width = 0, height = 0;  // size of that level
    bool detail_dropped = false;  // the detail check removed at least one level
};
// Drops REDUCTION levels while both sides stay at least 128, then (unless
// both sides are 16 or less) drops top levels that are no more than a
// bilinear upscale (within 4 per channel) of the level below, never going
// below 16 on either side.
TexturePlan texture_plan(const Image& chain, int reduction);
// Whether level LEVEL of the chain is within TOLERANCE of the 2x bilinear
// upsampling of level LEVEL + 1.
bool mip_level_is_upscale(const Image& chain, int level, int tolerance);

// Info tags such as "[compress]" in an image's info text.
bool info_has_tag(const std::string& info, const char* tag);

// Scripted canvas: copies a rectangle of FRAME (given in fractions of the
// shared W x H size) into CANVAS level 0, compositing RGBA over the canvas.
// False when nothing remains to copy after clipping.
bool canvas_blit(Image* canvas, const Image& frame, float source_x, float source_y, float dest_x, float dest_y,
                 float width, float height);
