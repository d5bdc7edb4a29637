// Mip chains, power-of-two resampling, the texture plan (detail reduction and
// detail check) and the script canvas, all on the CPU.
#include "image_fixture.h"
#include "image/image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Finds where LEVEL starts with mip_level_offset, then indexes row-major within that level's own
// width.
const uint8_t* texel(const Image& chain, int level, int x, int y) {
    int w = mip_level_width(chain.width, level);
    size_t offset = mip_level_offset(chain.width, chain.height, chain.bytes_per_pixel, level);
    return &chain.pixels[offset + ((size_t)y * w + x) * chain.bytes_per_pixel];
}

// Level 0 made by replicating each texel of BASE into a FACTOR x FACTOR block.
Image upscale_nearest(const Image& base, int factor) {
    Image out;
    out.width = base.width * factor;
    out.height = base.height * factor;
    out.bytes_per_pixel = base.bytes_per_pixel;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            // Integer division sends each output texel back to its source texel, so every source
            // texel becomes a FACTOR x FACTOR block of identical copies.
            const uint8_t* p = &base.pixels[((size_t)(y / factor) * base.width + x / factor) * base.bytes_per_pixel];
            out.pixels.insert(out.pixels.end(), p, p + base.bytes_per_pixel);
        }
    return out;
}
}  // namespace

TEST(MipChain, GeometryOfANonSquareChain) {
    // 8x2 -> 4x1 -> 2x1 -> 1x1
    EXPECT_EQ(mip_level_count(8, 2), 4);
    // The levels are stored back to back: 8 * 2 * 3 = 48, plus 4 * 1 * 3 gives 60, plus 2 * 1 * 3
    // gives 66, plus 3 gives 69. A side already at 1 stays 1.
    EXPECT_EQ(mip_level_offset(8, 2, 3, 1), 48u);
    EXPECT_EQ(mip_level_offset(8, 2, 3, 2), 60u);
    EXPECT_EQ(mip_level_offset(8, 2, 3, 3), 66u);
    EXPECT_EQ(mip_chain_size(8, 2, 3), 69u);
    EXPECT_EQ(mip_chain_size(1, 1, 4), 4u);
    // 1024 halves ten times to reach 1, which makes 11 levels.
    EXPECT_EQ(mip_level_count(1024, 1024), 11);
}

TEST(MipChain, RgbLevelsAreIntegerMeansOfBoxesAndPairs) {
    Image im;
    im.width = 4;
    im.height = 2;
    im.bytes_per_pixel = 3;
    im.pixels = {10, 0, 255, 11, 1, 255, 20, 0, 0, 30, 0, 0,  //
                 12, 2, 254, 13, 3, 255, 40, 0, 1, 50, 0, 0};
    // The false argument turns max_alpha off. The levels are appended after level 0 in the same
    // pixels vector.
    mip_chain_build(&im, false);
    ASSERT_EQ(im.pixels.size(), mip_chain_size(4, 2, 3));
    // 2x1: boxes (10+11+12+13)/4 = 11, (0+1+2+3)/4 = 1, (255*3+254)/4 = 254
    EXPECT_EQ(std::vector<uint8_t>(texel(im, 1, 0, 0), texel(im, 1, 0, 0) + 3), (std::vector<uint8_t>{11, 1, 254}));
    // The second box is (20 + 30 + 40 + 50) / 4 = 35, and blue (0 + 0 + 1 + 0) / 4 truncates to 0.
    EXPECT_EQ(std::vector<uint8_t>(texel(im, 1, 1, 0), texel(im, 1, 1, 0) + 3), (std::vector<uint8_t>{35, 0, 0}));
    // 1x1 from the pair: (11+35)/2, (1+0)/2, 254/2
    EXPECT_EQ(std::vector<uint8_t>(texel(im, 2, 0, 0), texel(im, 2, 0, 0) + 3), (std::vector<uint8_t>{23, 0, 127}));
}

TEST(MipChain, RgbaColourIsAlphaWeightedAndMaxAlphaKeepsThinFeatures) {
    struct Case {
        std::vector<uint8_t> box;  // four RGBA texels
        bool max_alpha;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // one opaque red texel among clear ones keeps its colour
        {{200, 0, 0, 255, 0, 90, 0, 0, 0, 90, 0, 0, 0, 90, 0, 0}, false, {200, 0, 0, 63}},
        {{200, 0, 0, 255, 0, 90, 0, 0, 0, 90, 0, 0, 0, 90, 0, 0}, true, {200, 0, 0, 255}},
        // mixed alphas: sum(c*a) / sum(a)
        {{100, 0, 0, 100, 200, 0, 0, 50, 0, 0, 0, 0, 50, 0, 0, 250}, false, {81, 0, 0, 100}},
        // all clear or all opaque: the plain mean
        {{100, 8, 0, 0, 200, 8, 0, 0, 0, 8, 0, 0, 50, 8, 0, 0}, false, {87, 8, 0, 0}},
        {{100, 8, 0, 255, 200, 8, 0, 255, 0, 8, 0, 255, 51, 8, 0, 255}, false, {87, 8, 0, 255}},
    };
    for (const Case& c : cases) {
        Image im;
        im.width = 2;
        im.height = 2;
        im.bytes_per_pixel = 4;
        im.pixels = c.box;
        mip_chain_build(&im, c.max_alpha);
        EXPECT_EQ(std::vector<uint8_t>(texel(im, 1, 0, 0), texel(im, 1, 0, 0) + 4), c.expected);
    }
}

TEST(Resample, NonPowerOfTwoSidesTakeNearestSamples) {
    // Each source texel records its own coordinates.
    Image src;
    src.width = 300;
    src.height = 200;
    src.bytes_per_pixel = 3;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++) src.pixels.insert(src.pixels.end(), {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)y});
    Image out = image_to_power_of_two(src);
    // 300 goes to 256 and 200 goes to 128: each side becomes the power of two at or below it.
    ASSERT_EQ(out.width, 256);
    ASSERT_EQ(out.height, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            const uint8_t* p = &out.pixels[((size_t)y * 256 + x) * 3];
            // Nearest sampling from the left edge: for x = 255, 255 * 300 / 256 = 298.8, which
            // selects column 298.
            ASSERT_EQ(p[0] + 256 * p[1], (int)std::floor(x * 300.0 / 256)) << x << "," << y;
            ASSERT_EQ(p[2], (int)std::floor(y * 200.0 / 128)) << x << "," << y;
        }
    // An image whose sides are already powers of two comes back unchanged.
    EXPECT_EQ(image_to_power_of_two(noise_image(64, 32, 4, 1)).pixels, noise_image(64, 32, 4, 1).pixels);
}

TEST(TexturePlan, DetailReductionStopsAt128AndSmallTexturesStayWhole) {
    struct Case {
        int width, height, reduction;
        int want_width, want_height;
    };
    const Case cases[] = {
        {512, 512, 2, 128, 128},  // texture detail 8
        {512, 512, 5, 128, 128},  // never below 128 by reduction
        {512, 512, 0, 512, 512},
        {256, 64, 3, 256, 64},    // a side at or below 128: no reduction
        {16, 16, 10, 16, 16},
        {1024, 256, 1, 512, 128},
    };
    for (const Case& c : cases) {
        Image im = noise_image(c.width, c.height, 3, 7);
        mip_chain_build(&im, false);
        TexturePlan plan = texture_plan(im, c.reduction);
        EXPECT_EQ(plan.width, c.want_width) << c.width << "x" << c.height << " R=" << c.reduction;
        EXPECT_EQ(plan.height, c.want_height) << c.width << "x" << c.height << " R=" << c.reduction;
        // Noise gives every level detail of its own, so the detail check never drops anything
        // here.
        EXPECT_FALSE(plan.detail_dropped);
    }
}

TEST(TexturePlan, LevelsWithoutDetailOfTheirOwnAreDropped) {
    // 1024x1024 made by a 4x upscale of a 256x256 picture whose columns
    // alternate by 10: the two upscaled levels go, the 256 level stays.
    Image base;
    base.width = base.height = 256;
    base.bytes_per_pixel = 3;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) base.pixels.insert(base.pixels.end(), {(uint8_t)(x % 2 ? 130 : 120), 60, 200});
    // At 1024 and 512 every 2 x 2 box mean repeats values already present, so those levels add
    // nothing. The 256 level still has its alternating 120/130 columns.
    Image big = upscale_nearest(base, 4);
    mip_chain_build(&big, false);
    TexturePlan plan = texture_plan(big, 0);
    EXPECT_EQ(plan.width, 256);
    EXPECT_EQ(plan.height, 256);
    // Level 2 is the 256 level, so levels 0 and 1 are skipped.
    EXPECT_EQ(plan.first_level, 2);
    EXPECT_TRUE(plan.detail_dropped);
    // Reduction first, then the check.
    plan = texture_plan(big, 1);
    // Reduction 1 starts the plan at 512, and the detail check still goes on to drop to 256.
    EXPECT_EQ(plan.width, 256);

    // A plain colour shrinks to 16 x 16 and no further.
    Image flat = solid_image(64, 64, {9, 99, 199});
    mip_chain_build(&flat, false);
    plan = texture_plan(flat, 0);
    // Every level of a flat colour is an upscale of the next one down, so only the 16-pixel floor
    // stops the shrinking.
    EXPECT_EQ(plan.width, 16);
    EXPECT_EQ(plan.height, 16);
    EXPECT_TRUE(plan.detail_dropped);
    Image strip = solid_image(128, 16, {1, 2, 3});
    mip_chain_build(&strip, false);
    // The strip is already 16 high, so it cannot shrink and keeps its width of 128.
    EXPECT_EQ(texture_plan(strip, 0).width, 128);
}

TEST(TexturePlan, UpscaleCheckUsesBilinearWeightsWithinFour) {
    // Level 0 is made from level 1 with a double-precision bilinear 2x
    // upsampling (texel centres, edges clamped).
    const int sw = 8, sh = 4;
    Image small = noise_image(sw, sh, 4, 3);
    Image chain;
    chain.width = 2 * sw;
    chain.height = 2 * sh;
    chain.bytes_per_pixel = 4;
    chain.pixels.resize(mip_chain_size(chain.width, chain.height, 4));
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, sw - 1);
        y = std::clamp(y, 0, sh - 1);
        return (double)small.pixels[((size_t)y * sw + x) * 4 + c];
    };
    for (int y = 0; y < chain.height; y++)
        for (int x = 0; x < chain.width; x++)
            for (int c = 0; c < 4; c++) {
                // Texel centres line up across levels. For x = 0 the source position is -0.25, and
                // the clamp makes both taps column 0. For x = 1 it is 0.25, which gives 0.75 * s0
                // + 0.25 * s1.
                double fx = (x + 0.5) / 2 - 0.5, fy = (y + 0.5) / 2 - 0.5;
                int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
                double tx = fx - x0, ty = fy - y0;
                double v = (1 - ty) * ((1 - tx) * at(x0, y0, c) + tx * at(x0 + 1, y0, c)) +
                           ty * ((1 - tx) * at(x0, y0 + 1, c) + tx * at(x0 + 1, y0 + 1, c));
                chain.pixels[((size_t)y * chain.width + x) * 4 + c] = (uint8_t)std::lround(v);
            }
    // Level 1 holds the exact source, so level 0 is a rounded bilinear upscale of level 1, off by
    // at most 0.5.
    std::copy(small.pixels.begin(), small.pixels.end(), chain.pixels.begin() + mip_level_offset(16, 8, 4, 1));
    EXPECT_TRUE(mip_level_is_upscale(chain, 0, 4));
    for (int delta : {3, 6}) {
        Image bumped = chain;
        // Texel (9, 5), green channel. The bump goes toward mid-range so it cannot clip: 3 plus
        // rounding stays within the tolerance of 4, while 6 goes past it.
        uint8_t& t = bumped.pixels[(5 * 16 + 9) * 4 + 1];
        t = (uint8_t)(t < 128 ? t + delta : t - delta);
        EXPECT_EQ(mip_level_is_upscale(bumped, 0, 4), delta == 3) << delta;
    }
}

TEST(CustomMips, LevelsAreTakenFromThePackedLayout) {
    // 256 wide: level 1 at (0,256), 2 at (128,256), 3 at (128,320), 4 at
    // (128,352), then straight down the same column.
    const int positions[9][2] = {{0, 0},     {0, 256},   {128, 256}, {128, 320}, {128, 352},
                                 {128, 368}, {128, 376}, {128, 380}, {128, 382}};
    // 384 rows: level 0 fills the top 256, and the smaller levels pack into the 128 rows below it.
    Image im = solid_image(256, 384, {0, 0, 0});
    for (int level = 0; level < 9; level++) {
        int size = 256 >> level;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                uint8_t* p = &im.pixels[((size_t)(positions[level][1] + y) * 256 + positions[level][0] + x) * 3];
                // The red channel tags the level (1, 26, 51, ...), and green and blue record the
                // position inside the level, so any texel taken from the wrong place shows up.
                p[0] = (uint8_t)(level * 25 + 1);
                p[1] = (uint8_t)x;
                p[2] = (uint8_t)y;
            }
    }
    // On success the image holds an ordinary chain and only 256 rows, with the packed area gone.
    ASSERT_TRUE(mip_chain_from_custom(&im));
    ASSERT_EQ(im.height, 256);
    ASSERT_EQ(im.pixels.size(), mip_chain_size(256, 256, 3));
    for (int level = 0; level < 9; level++) {
        int size = 256 >> level;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                const uint8_t* p = texel(im, level, x, y);
                ASSERT_EQ(p[0], level * 25 + 1) << level;
                ASSERT_EQ(p[1], x);
                ASSERT_EQ(p[2], y);
            }
    }
    Image bad = solid_image(256, 383, {1, 2, 3});
    EXPECT_FALSE(mip_chain_from_custom(&bad));
    // A failed conversion leaves the image untouched.
    EXPECT_EQ(bad.height, 383);
    Image odd = solid_image(96, 144, {1, 2, 3});
    // A 3:2 shape is not enough by itself: this 96-wide image is refused.
    EXPECT_FALSE(mip_chain_from_custom(&odd));
}

TEST(Canvas, BlitClipsAgainstBothRectangles) {
    // 8x8 RGB frame whose texels name their coordinates.
    Image frame;
    frame.width = frame.height = 8;
    frame.bytes_per_pixel = 3;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) frame.pixels.insert(frame.pixels.end(), {(uint8_t)x, (uint8_t)y, 7});
    struct Case {
        float sx, sy, dx, dy, w, h;
        bool copies;
        int src_x, src_y, dst_x, dst_y, cols, rows;  // the expected copy
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0.25f, 1, 1, true, 0, 0, 4, 2, 4, 6},        // limited by the destination's edges
        {-0.25f, 0, 0, 0, 1, 0.5f, true, 0, 0, 2, 0, 6, 4},       // negative source corner
        {0.5f, 0.5f, -0.125f, 0, 0.5f, 0.5f, true, 5, 4, 0, 0, 3, 4},  // negative destination corner
        {0, 0, 1.0f, 0, 1, 1, false, 0, 0, 0, 0, 0, 0},           // destination at the right edge
        {0, 0, 0, 0, 0.1f, 1, false, 0, 0, 0, 0, 0, 0},           // nothing left after truncation
        {0, 0, 0, 0, -1, 1, false, 0, 0, 0, 0, 0, 0},
        {-2, 0, 0, 0, 1, 1, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Image canvas = solid_image(8, 8, {99, 99, 99});
        EXPECT_EQ(canvas_blit(&canvas, frame, c.sx, c.sy, c.dx, c.dy, c.w, c.h), c.copies) << c.sx << " " << c.dx;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const uint8_t* p = &canvas.pixels[((size_t)y * 8 + x) * 3];
                bool inside = c.copies && x >= c.dst_x && x < c.dst_x + c.cols && y >= c.dst_y && y < c.dst_y + c.rows;
                // Inside the copied rectangle each canvas texel must name the source texel it came
                // from. Outside it the 99 fill must survive.
                std::vector<uint8_t> want = inside ? std::vector<uint8_t>{(uint8_t)(x - c.dst_x + c.src_x),
                                                                          (uint8_t)(y - c.dst_y + c.src_y), 7}
                                                   : std::vector<uint8_t>{99, 99, 99};
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3), want) << "case sx=" << c.sx << " at " << x << "," << y;
            }
    }
}

TEST(Canvas, RgbaBlitComposites) {
    struct Case {
        std::vector<uint8_t> src, dst, want;
    };
    const Case cases[] = {
        {{1, 2, 3, 0}, {9, 9, 9, 100}, {9, 9, 9, 100}},        // clear source leaves the canvas
        {{1, 2, 3, 0}, {9, 9, 9, 0}, {1, 2, 3, 0}},            // ... unless the canvas is clear too
        {{1, 2, 3, 255}, {9, 9, 9, 100}, {1, 2, 3, 255}},      // opaque source replaces
        {{1, 2, 3, 40}, {9, 9, 9, 0}, {1, 2, 3, 40}},          // over a clear canvas: copied
        {{200, 100, 0, 128}, {0, 50, 250, 255}, {100, 75, 124, 255}},  // over an opaque canvas
        {{200, 100, 0, 100}, {0, 50, 250, 100}, {124, 81, 94, 160}},   // both partly clear
    };
    for (const Case& c : cases) {
        Image frame = solid_image(4, 4, c.src), canvas = solid_image(4, 4, c.dst);
        // A size of 1 x 1 covers the whole 4 x 4 image, so the first texel shows the composite.
        ASSERT_TRUE(canvas_blit(&canvas, frame, 0, 0, 0, 0, 1, 1));
        EXPECT_EQ(std::vector<uint8_t>(canvas.pixels.begin(), canvas.pixels.begin() + 4), c.want);
    }
}
