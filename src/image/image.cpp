/*
 * Builds and inspects CPU-side pixel buffers: size checks, power-of-two resampling, box-filtered
 * mip chains kept level after level in one vector, unpacking a chain drawn in the custom layout,
 * the texture plan that picks the first uploaded level, and a compositing blit for scripted
 * canvases. Every chain function finds its levels through mip_level_width and mip_level_offset, so
 * a chain's pixels vector must hold exactly mip_chain_size bytes for its level-0 width, height and
 * bytes per pixel. mip_chain_build and mip_chain_from_custom produce that layout; mip_level_image,
 * mip_level_is_upscale and texture_plan read it.
 */
#include "image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The product is taken in 64 bits, so 16384 x 16384 (2^28) is refused by the 2^26 pixel cap
// instead of overflowing; zero or negative sides fail first.
bool image_size_ok(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= image_max_side && height <= image_max_side &&
           width * height <= image_max_pixels;
}

// n & (n - 1) clears the lowest set bit, so it is zero only when exactly one bit is set; n > 0
// rules out 0 and negatives.
bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Doubling while p <= n / 2 keeps 2p <= n, so p never overflows. For n = 100 the loop runs 1, 2,
// ..., 64 and stops because 64 > 50. For n below 2 it never runs and 1 comes back.
int power_of_two_floor(int n) {
    int p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

// Counts levels down to 1 x 1, each side halving and staying at 1 once there. A 256 x 64 image has
// nine levels, 256x64 through 2x1 and 1x1, because the longer side decides the count.
int mip_level_count(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        levels++;
    }
    return levels;
}

// Also used for heights. The shift is capped at 30 so a large level never shifts an int by 31 or
// more, and the max holds a side at 1 after it has halved away.
int mip_level_width(int width, int level) { return std::max(1, width >> std::min(level, 30)); }

// Sums the sizes of levels 0 to level-1. For 4 x 4 RGBA, level 2 starts at 64 + 16 = 80 bytes. The
// cost grows with level, and the callers below call it once per level.
size_t mip_level_offset(int width, int height, int bytes_per_pixel, int level) {
    size_t offset = 0;
    for (int k = 0; k < level; k++)
        offset += (size_t)mip_level_width(width, k) * mip_level_width(height, k) * bytes_per_pixel;
    return offset;
}

// The offset of the level one past the last is the whole size: 4 x 4 RGBA gives 64 + 16 + 4 = 84
// bytes.
size_t mip_chain_size(int width, int height, int bytes_per_pixel) {
    return mip_level_offset(width, height, bytes_per_pixel, mip_level_count(width, height));
}

// Reads level 0 of SRC only. The 64-bit integer division keeps sx and sy below the source sides;
// going from 5 to 4 wide maps x = 0..3 to 0, 1, 2, 3 (x*5/4 truncated).
Image image_resample(const Image& src, int new_width, int new_height) {
    Image out;
    out.width = new_width;
    out.height = new_height;
    out.bytes_per_pixel = src.bytes_per_pixel;
    int bpp = src.bytes_per_pixel;
    out.pixels.resize((size_t)new_width * new_height * bpp);
    for (int y = 0; y < new_height; y++) {
        int sy = (int)((int64_t)y * src.height / new_height);
        const uint8_t* row = &src.pixels[(size_t)sy * src.width * bpp];
        uint8_t* dst = &out.pixels[(size_t)y * new_width * bpp];
        for (int x = 0; x < new_width; x++) {
            int sx = (int)((int64_t)x * src.width / new_width);
            memcpy(dst + (size_t)x * bpp, row + (size_t)sx * bpp, bpp);
        }
    }
    return out;
}

// When both sides are already powers of two, the image is copied and cut to level 0's bytes, which
// drops any chain after it. Otherwise each side goes down to its power-of-two floor by nearest
// sampling, so 300 x 200 becomes 256 x 128.
Image image_to_power_of_two(const Image& src) {
    int w = power_of_two_floor(src.width), h = power_of_two_floor(src.height);
    if (w == src.width && h == src.height) {
        Image copy = src;
        copy.pixels.resize((size_t)w * h * src.bytes_per_pixel);
        return copy;
    }
    return image_resample(src, w, h);
}

namespace {
// One box of up to four texels (count 2 on a side that is already 1).
void filter_box(const uint8_t* const* texels, int count, int bpp, bool max_alpha, uint8_t* out) {
    // Grey and RGB boxes take the truncated mean of the COUNT texels in each channel.
    if (bpp != 4) {
        for (int c = 0; c < bpp; c++) {
            int sum = 0;
            for (int i = 0; i < count; i++) sum += texels[i][c];
            out[c] = (uint8_t)(sum / count);
        }
        return;
    }
    int alpha_sum = 0, alpha_max = 0;
    for (int i = 0; i < count; i++) {
        alpha_sum += texels[i][3];
        alpha_max = std::max(alpha_max, (int)texels[i][3]);
    }
    // Transparent texels carry no colour: weigh by alpha, unless all are
    // equally weighted anyway (all clear or all opaque).
    bool plain = alpha_sum == 0 || alpha_sum == 255 * count;
    // Example of the weighting: texels (255,0,0,255) and (0,0,255,0) give alpha_sum 255, not
    // plain, so red is 255*255/255 = 255 and blue 0. The invisible texel's colour does not leak
    // in, and alpha becomes 127 as the mean or 255 as the max.
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int i = 0; i < count; i++) sum += plain ? texels[i][c] : texels[i][c] * texels[i][3];
        out[c] = (uint8_t)(plain ? sum / count : sum / alpha_sum);
    }
    // With MAX_ALPHA a box keeps its largest alpha, so a box holding any opaque texel stays opaque
    // at the smaller level.
    out[3] = (uint8_t)(max_alpha ? alpha_max : alpha_sum / count);
}

// Halves one packed level from SRC into DST. On a side of 1 the box takes only the texels that
// exist, so a 4 x 1 level pairs columns (0,1) and (2,3) into 2 x 1. An odd side drops its last
// column or row: width 5 gives two outputs from columns 0 to 3.
void halve_into(const uint8_t* src, int width, int height, int bpp, bool max_alpha, uint8_t* dst) {
    int w2 = std::max(1, width / 2), h2 = std::max(1, height / 2);
    for (int y = 0; y < h2; y++) {
        for (int x = 0; x < w2; x++) {
            const uint8_t* texels[4];
            int count = 0;
            int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            bool two_rows = height > 1, two_cols = width > 1;
            texels[count++] = src + ((size_t)y0 * width + x0) * bpp;
            if (two_cols) texels[count++] = src + ((size_t)y0 * width + x1) * bpp;
            if (two_rows) texels[count++] = src + ((size_t)y1 * width + x0) * bpp;
            if (two_rows && two_cols) texels[count++] = src + ((size_t)y1 * width + x1) * bpp;
            filter_box(texels, count, bpp, max_alpha, dst + ((size_t)y * w2 + x) * bpp);
        }
    }
}
}  // namespace

// Wraps halve_into for level 0: it reads the first width*height texels of SRC and returns a new
// image one mip step smaller.
Image image_halve(const Image& src, bool max_alpha) {
    Image out;
    out.width = std::max(1, src.width / 2);
    out.height = std::max(1, src.height / 2);
    out.bytes_per_pixel = src.bytes_per_pixel;
    out.pixels.resize((size_t)out.width * out.height * out.bytes_per_pixel);
    halve_into(src.pixels.data(), src.width, src.height, src.bytes_per_pixel, max_alpha, out.pixels.data());
    return out;
}

// The vector is grown to the whole chain first. Level pointers are taken only after that resize,
// which may reallocate. Levels are then filled in order, each from the one just written, so level
// k is the box of level k-1, not of level 0.
void mip_chain_build(Image* image, bool max_alpha) {
    int w = image->width, h = image->height, bpp = image->bytes_per_pixel;
    image->pixels.resize(mip_chain_size(w, h, bpp));
    int levels = mip_level_count(w, h);
    for (int k = 1; k < levels; k++) {
        uint8_t* src = image->pixels.data() + mip_level_offset(w, h, bpp, k - 1);
        uint8_t* dst = image->pixels.data() + mip_level_offset(w, h, bpp, k);
        halve_into(src, mip_level_width(w, k - 1), mip_level_width(h, k - 1), bpp, max_alpha, dst);
    }
}

bool mip_chain_from_custom(Image* image) {
    // The image is W wide and 3H/2 high: level 0 is the top W x H block,
    // level 1 sits below it at the left edge, and each further level goes
    // below the previous one, or to its right when it would not fit.
    int w = image->width, total = image->height, bpp = image->bytes_per_pixel;
    int h = total * 2 / 3;
    // The height must be exactly two thirds of the total. Total 192 gives h = 128 and 384 == 384,
    // but total 100 gives h = 66 and 200 != 198, which is refused.
    if (2 * total != 3 * h || !is_power_of_two(w) || !is_power_of_two(h)) return false;
    // The chain is assembled in a separate buffer and swapped in only after every level is placed,
    // which is why a false return leaves IMAGE as it was.
    std::vector<uint8_t> chain(mip_chain_size(w, h, bpp));
    int levels = mip_level_count(w, h);
    int x = 0, y = 0, previous_width = 0, previous_y = 0;
    for (int k = 0; k < levels; k++) {
        int lw = mip_level_width(w, k), lh = mip_level_width(h, k);
        if (k == 1) {
            x = 0;
            y = h;
        } else if (k > 1) {
            // previous_y is the top of the level just placed, so stepping right starts at that
            // level's top row. For 64 x 96: level 1 at (0,64); level 2 does not fit below
            // (64+32+16 > 96) and goes to (32,64); levels 3 to 6 then stack below it at y 80, 88,
            // 92 and 94.
            if (y + mip_level_width(h, k - 1) + lh <= total) {
                y += mip_level_width(h, k - 1);
            } else {
                x += previous_width;
                y = previous_y;
            }
        }
        // Every source rectangle is checked against the packed image before its rows are copied,
        // so the memcpy never reads past it.
        if (x + lw > w || y + lh > total) return false;
        uint8_t* dst = chain.data() + mip_level_offset(w, h, bpp, k);
        for (int row = 0; row < lh; row++)
            memcpy(dst + (size_t)row * lw * bpp, &image->pixels[((size_t)(y + row) * w + x) * bpp], (size_t)lw * bpp);
        previous_width = lw;
        previous_y = y;
    }
    image->height = h;
    image->pixels = std::move(chain);
    return true;
}

// LEVEL must be below mip_level_count, and CHAIN must hold its full chain, for the copied range to
// lie inside the vector.
Image mip_level_image(const Image& chain, int level) {
    Image out;
    out.width = mip_level_width(chain.width, level);
    out.height = mip_level_width(chain.height, level);
    out.bytes_per_pixel = chain.bytes_per_pixel;
    size_t offset = mip_level_offset(chain.width, chain.height, chain.bytes_per_pixel, level);
    size_t size = (size_t)out.width * out.height * out.bytes_per_pixel;
    out.pixels.assign(chain.pixels.begin() + offset, chain.pixels.begin() + offset + size);
    return out;
}

// Needs level + 1 to exist in the chain. It returns false at the first channel that differs by
// more than TOLERANCE.
bool mip_level_is_upscale(const Image& chain, int level, int tolerance) {
    int bpp = chain.bytes_per_pixel;
    int w = mip_level_width(chain.width, level), h = mip_level_width(chain.height, level);
    int sw = mip_level_width(chain.width, level + 1), sh = mip_level_width(chain.height, level + 1);
    const uint8_t* big = chain.pixels.data() + mip_level_offset(chain.width, chain.height, bpp, level);
    const uint8_t* small = chain.pixels.data() + mip_level_offset(chain.width, chain.height, bpp, level + 1);
    // Each texel of the 2x upsampling weighs the nearer smaller-level texel
    // 3/4 and the farther 1/4 in each direction, edges clamped.
    auto near_far = [](int i, int size, int small_size, int* nearer, int* farther) {
        int scale = size / small_size;  // 2, or 1 on a side that stopped halving
        *nearer = std::min(i / scale, small_size - 1);
        if (scale == 1) {
            *farther = *nearer;
            return;
        }
        // For a 4-wide level above 2: x = 0 and 1 have nearer 0; x = 1 is odd, so farther is 1,
        // and x = 0 gives -1, clamped to 0. x = 2 and 3 have nearer 1, with farther 0 and 2, the 2
        // clamped to 1.
        int f = (i % 2 == 0) ? *nearer - 1 : *nearer + 1;
        *farther = std::clamp(f, 0, small_size - 1);
    };
    for (int y = 0; y < h; y++) {
        int ny, fy;
        near_far(y, h, sh, &ny, &fy);
        for (int x = 0; x < w; x++) {
            int nx, fx;
            near_far(x, w, sw, &nx, &fx);
            const uint8_t* a = small + ((size_t)ny * sw + nx) * bpp;
            const uint8_t* b = small + ((size_t)ny * sw + fx) * bpp;
            const uint8_t* c = small + ((size_t)fy * sw + nx) * bpp;
            const uint8_t* d = small + ((size_t)fy * sw + fx) * bpp;
            const uint8_t* t = big + ((size_t)y * w + x) * bpp;
            for (int ch = 0; ch < bpp; ch++) {
                // The weights 9, 3, 3, 1 out of 16 are the products of 3/4 and 1/4 on each axis,
                // and the +8 rounds to nearest.
                int r = (9 * a[ch] + 3 * b[ch] + 3 * c[ch] + d[ch] + 8) / 16;
                if (std::abs(t[ch] - r) > tolerance) return false;
            }
        }
    }
    return true;
}

TexturePlan texture_plan(const Image& chain, int reduction) {
    TexturePlan plan;
    int levels = mip_level_count(chain.width, chain.height);
    int w = chain.width, h = chain.height;
    int level = 0;
    // The 128 floor applies to the size after dropping. A 1024 x 512 chain with reduction 3 stops
    // at level 2 (256 x 128), because one more step would make the height 64; the unused reduction
    // is ignored.
    while (reduction > 0 && w / 2 >= 128 && h / 2 >= 128 && level + 1 < levels) {
        level++;
        reduction--;
        w = mip_level_width(chain.width, level);
        h = mip_level_width(chain.height, level);
    }
    // The detail check runs only when a side is above 16, and a level is dropped only if the next
    // level is at least 16 on both sides.
    if (w > 16 || h > 16) {
        // A level that is only a blurred copy of the next one is dropped,
        // down to 16 on the shorter side.
        while (level + 1 < levels && mip_level_width(chain.width, level + 1) >= 16 &&
               mip_level_width(chain.height, level + 1) >= 16 && mip_level_is_upscale(chain, level, 4)) {
            level++;
            plan.detail_dropped = true;
        }
    }
    plan.first_level = level;
    plan.width = mip_level_width(chain.width, level);
    plan.height = mip_level_width(chain.height, level);
    return plan;
}

bool info_has_tag(const std::string& info, const char* tag) { return info.find(tag) != std::string::npos; }

namespace {
// Corner from a fraction: ceil(f * size - 0.5); huge values saturate.
int canvas_corner(float f, int size) {
    // 0.25 of 100 gives ceil(24.5) = 25. NaN fails v > -1e9 and takes the low bound. The ±1e9
    // limits keep the additions in clip_axis within int range.
    double v = std::ceil((double)f * size - 0.5);
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return (int)v;
}

// The extent truncates toward zero, so 0.5 of 7 is 3.
int canvas_extent(float f, int size) {
    double v = std::trunc((double)f * size);
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return (int)v;
}

// Clips one axis; false when nothing remains.
bool clip_axis(int* source, int* dest, int* count, int size) {
    // A negative start on either side is moved forward and COUNT shrinks by the same amount, then
    // COUNT is capped to what fits from the later start. With size 100, source -10, dest 5 and
    // count 50 become source 0, dest 15 and count 40.
    if (*source < 0) {
        *count += *source;
        *dest -= *source;
        *source = 0;
    }
    if (*dest < 0) {
        *count += *dest;
        *source -= *dest;
        *dest = 0;
    }
    if (*source >= size || *dest >= size) return false;
    *count = std::min(*count, size - std::max(*source, *dest));
    return *count > 0;
}

// Source-over for straight RGBA. A fully clear source leaves the pixel alone, except that over a
// clear destination its bytes are copied. For a = b = 128: n = 128*127 + 255*128 = 48896, and
// alpha = 128 + 16256/255 = 191.
void composite(uint8_t* dst, const uint8_t* src) {
    int a = src[3], b = dst[3];
    if (a == 0) {
        if (b == 0) memcpy(dst, src, 4);
        return;
    }
    // An opaque source, or any source over a clear pixel, replaces the pixel outright.
    if (a == 255 || b == 0) {
        memcpy(dst, src, 4);
        return;
    }
    // Over an opaque pixel the colour is a plain mix by a, and the result stays opaque.
    if (b == 255) {
        for (int c = 0; c < 3; c++) dst[c] = (uint8_t)((src[c] * a + dst[c] * (255 - a)) / 255);
        dst[3] = 255;
        return;
    }
    int n = b * (255 - a) + 255 * a;
    for (int c = 0; c < 3; c++) dst[c] = (uint8_t)((src[c] * a * 255 + dst[c] * b * (255 - a)) / n);
    dst[3] = (uint8_t)(a + b * (255 - a) / 255);
}
}  // namespace

// Frame and canvas must share width, height and depth. Fractions become texel corners and extents,
// both axes are clipped, and rows are handled one by one: non-RGBA rows are overwritten, RGBA
// texels are composited. Offsets use level 0 only.
bool canvas_blit(Image* canvas, const Image& frame, float source_x, float source_y, float dest_x, float dest_y,
                 float width, float height) {
    int w = frame.width, h = frame.height, bpp = frame.bytes_per_pixel;
    if (canvas->width != w || canvas->height != h || canvas->bytes_per_pixel != bpp) return false;
    int sx = canvas_corner(source_x, w), dx = canvas_corner(dest_x, w);
    int sy = canvas_corner(source_y, h), dy = canvas_corner(dest_y, h);
    int cw = canvas_extent(width, w), ch = canvas_extent(height, h);
    if (!clip_axis(&sx, &dx, &cw, w) || !clip_axis(&sy, &dy, &ch, h)) return false;
    for (int row = 0; row < ch; row++) {
        const uint8_t* src = &frame.pixels[((size_t)(sy + row) * w + sx) * bpp];
        uint8_t* dst = &canvas->pixels[((size_t)(dy + row) * w + dx) * bpp];
        if (bpp != 4) {
            memcpy(dst, src, (size_t)cw * bpp);
            continue;
        }
        for (int x = 0; x < cw; x++) composite(dst + 4 * x, src + 4 * x);
    }
    return true;
}
