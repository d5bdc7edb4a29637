// Font images: the cell grid from the separator pixels, the characters in
// reading order, the separators made transparent; the generated fonts; and
// the race number image with its condensed fallback.
#include "image/font_atlas.h"
#include "image/png.h"
#include "image_fixture.h"

#include <gtest/gtest.h>

namespace {
const std::vector<uint8_t> magenta{255, 0, 255, 255}, clear{255, 255, 255, 0}, ink{255, 255, 255, 255};

void put(Image* im, int x, int y, const std::vector<uint8_t>& texel) {
    memcpy(&im->pixels[((size_t)y * im->width + x) * 4], texel.data(), 4);
}

// Two rows of cells 3, 5 and 4 pixels wide; row 0 is 6 high, row 1 is 4.
Image grid_font() {
    Image im = solid_image(12, 10, clear);
    for (int x : {0, 3, 8}) put(&im, x, 0, magenta);
    put(&im, 0, 6, magenta);
    put(&im, 3, 6, magenta);  // a separator pixel in a separator row
    put(&im, 5, 3, magenta);  // the same colour inside a cell: ink, kept
    put(&im, 1, 2, ink);
    return im;
}

Image decoded(const std::string& path) {
    std::string bytes = read_file(path);
    Image im;
    std::string error;
    EXPECT_TRUE(png_decode((const uint8_t*)bytes.data(), bytes.size(), &im, nullptr, &error)) << path << error;
    return im;
}
}  // namespace

TEST(FontAtlas, CellsFromSeparatorsInReadingOrder) {
    FontAtlas f;
    ASSERT_TRUE(font_atlas_build(grid_font(), "abcdefg", &f));
    struct Want {
        char c;
        int x0, y0, x1, y1;
    } want[] = {{'a', 0, 0, 3, 6}, {'b', 3, 0, 8, 6}, {'c', 8, 0, 12, 6},
                {'d', 0, 6, 3, 10}, {'e', 3, 6, 8, 10}, {'f', 8, 6, 12, 10}};
    for (const Want& w : want) {
        const FontGlyph& g = f.glyphs[(unsigned char)w.c];
        ASSERT_TRUE(g.present) << w.c;
        EXPECT_EQ(g.x0, w.x0) << w.c;
        EXPECT_EQ(g.y0, w.y0) << w.c;
        EXPECT_EQ(g.x1, w.x1) << w.c;
        EXPECT_EQ(g.y1, w.y1) << w.c;
        EXPECT_FLOAT_EQ(g.advance, float(w.x1 - w.x0) / float(w.y1 - w.y0)) << w.c;
    }
    // More characters than cells: the rest keep the default advance.
    EXPECT_FALSE(f.glyphs['g'].present);
    EXPECT_FLOAT_EQ(f.glyphs['g'].advance, font_default_advance);
    // No '-': the space keeps the default advance.
    EXPECT_FLOAT_EQ(f.space_advance, font_default_advance);
    // Separator pixels on separator rows are transparent white; the same
    // colour elsewhere and the ink stay.
    auto texel = [&](int x, int y) {
        const uint8_t* p = &f.image.pixels[((size_t)y * 12 + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(texel(0, 0), clear);
    EXPECT_EQ(texel(8, 0), clear);
    EXPECT_EQ(texel(3, 6), clear);
    EXPECT_EQ(texel(5, 3), magenta);
    EXPECT_EQ(texel(1, 2), ink);
}

TEST(FontAtlas, HostileImagesAreRefusedOrHarmless) {
    FontAtlas f;
    std::string error;
    EXPECT_FALSE(font_atlas_build(Image{}, "a", &f, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(font_atlas_build(solid_image(4, 4, clear), "", &f));
    // A short pixel buffer is refused rather than read past its end.
    Image short_buffer = solid_image(4, 4, clear);
    short_buffer.pixels.resize(20);
    EXPECT_FALSE(font_atlas_build(short_buffer, "a", &f));
    // Every pixel a separator: one-pixel cells, no more than characters.
    ASSERT_TRUE(font_atlas_build(solid_image(5, 3, magenta), "0123456789", &f));
    EXPECT_TRUE(f.glyphs['9'].present);
    EXPECT_EQ(f.glyphs['9'].x1 - f.glyphs['9'].x0, 1);
    // An RGB image works the same way, with opaque texels.
    Image rgb = solid_image(6, 2, {0, 0, 0});
    memcpy(&rgb.pixels[0], "\x10\x20\x30", 3);
    memcpy(&rgb.pixels[3 * 3], "\x10\x20\x30", 3);
    ASSERT_TRUE(font_atlas_build(rgb, "xy", &f));
    EXPECT_EQ(f.glyphs['x'].x1, 3);
    EXPECT_EQ(f.image.bytes_per_pixel, 4);
    EXPECT_EQ(f.image.pixels[4 * 1 + 3], 255);
}

TEST(FontAtlas, GeneratedFontsHoldTheirCharacters) {
    std::string text_chars;
    for (int c = 33; c <= 126; c++) text_chars += (char)c;
    FontAtlas text, numbers, condensed;
    ASSERT_TRUE(font_atlas_build(decoded(test_data_dir() + "/font.png"), text_chars.c_str(), &text));
    ASSERT_TRUE(font_atlas_build(decoded(test_data_dir() + "/numbers.png"), "0123456789", &numbers));
    ASSERT_TRUE(font_atlas_build(decoded(test_data_dir() + "/numbers-condensed.png"), "0123456789", &condensed));
    for (char c : text_chars) {
        const FontGlyph& g = text.glyphs[(unsigned char)c];
        ASSERT_TRUE(g.present) << c;
        EXPECT_GT(g.advance, 0.1f) << c;
        EXPECT_LT(g.advance, 1.0f) << c;
    }
    // Figures share one width so that columns of numbers line up.
    for (char c = '1'; c <= '9'; c++) EXPECT_FLOAT_EQ(text.glyphs[(unsigned char)c].advance, text.glyphs['0'].advance);
    EXPECT_GT(text.glyphs['W'].advance, text.glyphs['i'].advance);
    EXPECT_FLOAT_EQ(text.space_advance, text.glyphs['-'].advance);
    // Two plate figures fit a plate; three need the condensed cut.
    EXPECT_LE(font_text_pixels(numbers, "88"), race_number_size * 9.0 / 8.0);
    EXPECT_GT(font_text_pixels(numbers, "888"), race_number_size * 9.0 / 8.0);
    EXPECT_LE(font_text_pixels(condensed, "888"), race_number_size * 9.0 / 8.0);
}

TEST(RaceNumberImage, FiguresInForegroundOnBackground) {
    FontAtlas numbers, condensed;
    ASSERT_TRUE(font_atlas_build(decoded(test_data_dir() + "/numbers.png"), "0123456789", &numbers));
    ASSERT_TRUE(font_atlas_build(decoded(test_data_dir() + "/numbers-condensed.png"), "0123456789", &condensed));
    const uint8_t back[3] = {250, 240, 10}, fore[3] = {5, 10, 20};
    auto count = [&](const Image& im, const uint8_t rgb[3], int* min_x, int* max_x) {
        int n = 0;
        *min_x = race_number_size, *max_x = -1;
        for (int y = 0; y < race_number_size; y++)
            for (int x = 0; x < race_number_size; x++) {
                const uint8_t* p = &im.pixels[((size_t)y * race_number_size + x) * 4];
                EXPECT_EQ(p[3], 255);
                if (p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]) {
                    n++;
                    *min_x = std::min(*min_x, x), *max_x = std::max(*max_x, x);
                }
            }
        return n;
    };
    int lo, hi;
    Image two = race_number_image("42", &numbers, &condensed, back, fore);
    ASSERT_EQ(two.width, race_number_size);
    EXPECT_GT(count(two, fore, &lo, &hi), 1000);
    EXPECT_NEAR((lo + hi) / 2.0, 63.5, 4);  // centred
    EXPECT_GT(count(two, back, &lo, &hi), 4000);
    // Three figures take the condensed cut and still fit the image.
    Image three = race_number_image("888", &numbers, &condensed, back, fore);
    count(three, fore, &lo, &hi);
    EXPECT_GT(lo, 0);
    EXPECT_LT(hi, race_number_size - 1);
    // Without the condensed font the wide figures run off both edges.
    Image cut = race_number_image("888", &numbers, nullptr, back, fore);
    count(cut, fore, &lo, &hi);
    EXPECT_EQ(lo, 0);
    // No number font: plain background; an empty or over-long text is safe.
    EXPECT_EQ(count(race_number_image("42", nullptr, nullptr, back, fore), back, &lo, &hi),
              race_number_size * race_number_size);
    race_number_image("", &numbers, &condensed, back, fore);
    race_number_image("1234567890123", &numbers, &condensed, back, fore);
}
