// PNG reading (textures and 16-bit grey), the writers and hostile PNGs.
#include "image_fixture.h"
#include "core/files.h"
#include "image/formats.h"
#include "image/io.h"
#include "image/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {
// Decodes a named fixture with png_decode and records a non-fatal failure that carries the
// decoder's error text. It still returns whatever Image was left, so the caller's own pixel checks
// report the mismatch. INFO, when given, receives the decoder's info text.
Image decode_fixture(const char* name, std::string* info = nullptr) {
    std::vector<uint8_t> b = fixture_bytes(name);
    Image im;
    std::string error;
    EXPECT_TRUE(png_decode(b.data(), b.size(), &im, info, &error)) << name << ": " << error;
    return im;
}

// Same pattern for png_decode_gray16, which keeps samples at 16 bits rather than reducing them to
// bytes.
Gray16Image decode_fixture16(const char* name) {
    std::vector<uint8_t> b = fixture_bytes(name);
    Gray16Image im;
    std::string error;
    EXPECT_TRUE(png_decode_gray16(b.data(), b.size(), &im, &error)) << name << ": " << error;
    return im;
}

// The length field counts only DATA. The CRC-32 is taken over the type and the data but not the
// length, and both numbers are written big-endian. An empty IEND, for example, gets length 0 and a
// CRC over the four bytes "IEND".
void put_chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    uint32_t n = (uint32_t)data.size();
    for (int i = 3; i >= 0; i--) out->push_back((uint8_t)(n >> (8 * i)));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    uint32_t crc = (uint32_t)crc32(0, body.data(), (uInt)body.size());
    for (int i = 3; i >= 0; i--) out->push_back((uint8_t)(crc >> (8 * i)));
}

// A PNG claiming WIDTH x HEIGHT 8-bit grey, with a tiny valid IDAT.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
    // The standard 8-byte PNG signature.
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; i--) ihdr.push_back((uint8_t)(v >> (8 * i)));
    // Bit depth 8 and colour type 0 (grey), followed by compression, filter and interlace methods
    // 0.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    put_chunk(&out, "IHDR", ihdr);
    // One correct row when the width is small (filter byte and samples).
    std::vector<uint8_t> raw(1 + std::min<uint32_t>(width, 64), 0);
    // zlib's compressBound for at most 65 bytes is 78, so 256 always suffices. compress() then
    // stores the real length in size, and resize trims the buffer to it.
    uLongf size = 256;
    std::vector<uint8_t> z(size);
    compress(z.data(), &size, raw.data(), (uLong)raw.size());
    z.resize(size);
    put_chunk(&out, "IDAT", z);
    put_chunk(&out, "IEND", {});
    return out;
}
}  // namespace

TEST(PngRead, ColourTypesBecomeRgbOrRgba) {
    Image j7;
    std::vector<uint8_t> jb = fixture_bytes("rgba.j7");
    // The reference pixels come from the rgba.j7 fixture, and rgba8.png must match them byte for
    // byte.
    ASSERT_TRUE(j_decode(jb.data(), jb.size(), 0, &j7, nullptr));
    Image rgba = decode_fixture("rgba8.png");
    EXPECT_EQ(rgba.bytes_per_pixel, 4);
    EXPECT_EQ(rgba.pixels, j7.pixels);

    // Palette entries 0 and 1 carry alpha 0 and 64 in the transparency chunk.
    Image opaque = decode_fixture("palette.png"), keyed = decode_fixture("palette_trns.png");
    ASSERT_EQ(keyed.bytes_per_pixel, 4);
    for (int i = 0; i < opaque.width * opaque.height; i++) {
        // Pixels 0 and 1 serve as the colours of palette entries 0 and 1. Any pixel of the same
        // colour must get alpha 0 or 64, and every other pixel must be fully opaque.
        EXPECT_EQ(0, memcmp(&keyed.pixels[4 * i], &opaque.pixels[3 * i], 3));
        bool first = !memcmp(&opaque.pixels[3 * i], &opaque.pixels[0], 3);
        bool second = !memcmp(&opaque.pixels[3 * i], &opaque.pixels[3], 3);
        EXPECT_EQ(keyed.pixels[4 * i + 3], first ? 0 : second ? 64 : 255) << i;
    }

    // One bit per pixel, interlaced: a checkerboard of black and white.
    Image bits = decode_fixture("grey1.png");
    ASSERT_EQ(bits.bytes_per_pixel, 3);
    // Only the green byte is checked. A checkerboard means (x + y) odd is white, and this holds
    // only if the interlaced passes were put back in their true positions.
    for (int y = 0; y < bits.height; y++)
        for (int x = 0; x < bits.width; x++)
            ASSERT_EQ(bits.pixels[((size_t)y * bits.width + x) * 3 + 1], (x + y) % 2 ? 255 : 0);

    // 16-bit grey reduced to 8 bits.
    Image wide = decode_fixture("grey16.png");
    Gray16Image exact = decode_fixture16("grey16.png");
    // A tolerance of 0.51 accepts rounding to nearest but not truncation. Sample 7, for instance,
    // gives 0.027 and must become 0, while a value like 1.9 must become 2.
    for (size_t i = 0; i < exact.samples.size(); i++)
        EXPECT_NEAR(wide.pixels[3 * i], exact.samples[i] / 257.0, 0.51) << i;
}

TEST(PngRead, InfoTextJoinsChunksBeforeAndAfterTheImage) {
    std::string info;
    decode_fixture("rgb8.png", &info);
    // The text ahead of the image data comes first, and the trailing tEXt adds "[mip_max_alpha]"
    // after it.
    EXPECT_EQ(info, "[compress][mip_max_alpha]");
    EXPECT_TRUE(info_has_tag(info, "[mip_max_alpha]"));
    // The same string is reused here, so decoding rgba8.png must reset it rather than append to
    // it.
    decode_fixture("rgba8.png", &info);
    EXPECT_EQ(info, "");
}

TEST(PngRead, Gray16KeepsWideSamplesWidensBytesAndGreysColour) {
    Gray16Image g16 = decode_fixture16("grey16.png");
    ASSERT_EQ(g16.width, 12);
    ASSERT_EQ(g16.height, 10);
    // The expected samples still fit in 16 bits at the last index: 119 * 541 + 7 = 64386.
    for (int i = 0; i < 120; i++) ASSERT_EQ(g16.samples[i], (uint16_t)(i * 541 + 7)) << i;

    Image grey;
    std::vector<uint8_t> p5 = fixture_bytes("grey.pgm");
    ASSERT_TRUE(pgm_decode(p5.data(), p5.size(), &grey, nullptr));
    Gray16Image g8 = decode_fixture16("grey8.png");
    // Multiplying by 257 maps 255 to 65535 and 0 to 0, so an 8-bit grey file spans the full 16-bit
    // range.
    for (int i = 0; i < 120; i++) ASSERT_EQ(g8.samples[i], grey.pixels[i] * 257) << i;

    // Colour and palette images turn grey with the usual weights; alpha goes.
    Image rgb = decode_fixture("rgb8.png");
    // All three fixtures hold the same picture. Comparing against rgb8.png's colours therefore
    // also shows that rgba8.png's alpha plays no part in the grey value.
    for (const char* name : {"rgb8.png", "palette.png", "rgba8.png"}) {
        Gray16Image g = decode_fixture16(name);
        ASSERT_EQ(g.samples.size(), 120u);
        for (int i = 0; i < 120; i++) {
            const uint8_t* p = &rgb.pixels[3 * i];
            double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            // Every sample must be a multiple of 257, which means the luma is rounded to 8 bits
            // before it is widened.
            EXPECT_EQ(g.samples[i] % 257, 0) << name;
            EXPECT_NEAR(g.samples[i] / 257, luma, 1.5) << name << " " << i;
        }
    }
}

TEST(PngRead, HostileHeadersAndDamageFailCleanly) {
    struct Case {
        std::vector<uint8_t> file;
        bool ok;
    };
    std::vector<uint8_t> good = fixture_bytes("rgb8.png");
    std::vector<uint8_t> bad_crc = good;
    // Byte 20 lies inside the IHDR data: signature 8 + length 4 + type 4 = 16. Flipping a bit
    // there makes the stored CRC stale.
    bad_crc[20] ^= 0x40;  // inside IHDR
    const Case cases[] = {
        {png_claiming(4, 1), true},
        {png_claiming(20000, 1), false},      // one side too long
        {png_claiming(8192, 8193), false},    // too many pixels
        {png_claiming(0, 5), false},
        {png_claiming(0x80000000u, 1), false},
        {bad_crc, false},
        {bytes_of("not a png at all"), false},
        {std::vector<uint8_t>(), false},
    };
    for (const Case& c : cases) {
        Image im;
        Gray16Image g;
        std::string error;
        // The two decoders must agree on every case. On failure each must leave a message in
        // error.
        EXPECT_EQ(png_decode(c.file.data(), c.file.size(), &im, nullptr, &error), c.ok) << error;
        EXPECT_EQ(png_decode_gray16(c.file.data(), c.file.size(), &g, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
    // A damaged length in the trailing text chunk (300 MB claimed) loses the
    // text but keeps the picture, and nothing that size is allocated.
    std::vector<uint8_t> long_text = good;
    // Working back from the end: the 12-byte IEND, then the tEXt CRC (4), its 23 data bytes (7 + 1
    // + 15) and its 8-byte header. That lands on the tEXt length field.
    size_t text_at = long_text.size() - 12 - 4 - 23 - 8;  // IEND, CRC, "Comment\0[mip_max_alpha]", header
    ASSERT_EQ(std::string((const char*)&long_text[text_at + 4], 4), "tEXt");
    // Setting the top byte of the length to 0x12 makes it at least 0x12000000, far past the end of
    // the file. The decoder must drop that chunk instead of reading or allocating it, while
    // keeping the text that came before the image.
    long_text[text_at] = 0x12;
    Image kept;
    std::string trailing;
    ASSERT_TRUE(png_decode(long_text.data(), long_text.size(), &kept, &trailing, nullptr));
    EXPECT_EQ(trailing, "[compress]");
    // A file cut inside the trailing text still gives its picture.
    std::vector<uint8_t> cut(good.begin(), good.end() - 14);
    Image im;
    std::string info;
    ASSERT_TRUE(png_decode(cut.data(), cut.size(), &im, &info, nullptr));
    EXPECT_EQ(im.pixels, decode_fixture("rgb8.png").pixels);
}

TEST(ImageWriters, PngAndPgmFilesRoundTripThroughTheFileLayer) {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), nullptr);
    // RGB as read back from GL: bottom row first in memory.
    Image frame = noise_image(7, 5, 3, 11);
    ASSERT_TRUE(png_write_rgb("@shot.png", frame.pixels.data(), 7, 5));
    Image back;
    ASSERT_TRUE(png_read("@shot.png", &back));
    ASSERT_EQ(back.width, 7);
    ASSERT_EQ(back.height, 5);
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(0, memcmp(&back.pixels[(size_t)y * 21], &frame.pixels[(size_t)(4 - y) * 21], 21)) << y;

    std::vector<uint16_t> heights(33 * 17);
    // The shift pushes variation into the high byte, and the cast keeps the low 16 bits. Both
    // bytes of each sample therefore vary, which tests that the byte order is kept.
    for (size_t i = 0; i < heights.size(); i++) heights[i] = (uint16_t)(i * 977 + (i << 8));
    ASSERT_TRUE(png_write_gray16("@terrain.png", heights.data(), 33, 17));
    Gray16Image h;
    ASSERT_TRUE(png_read_gray16("@terrain.png", &h));
    EXPECT_EQ(h.width, 33);
    EXPECT_EQ(h.samples, heights);
    std::string raw = read_file(home / "terrain.png");
    ASSERT_GT(raw.size(), 26u);
    // Offset 24 is the signature (8) plus the chunk length and type (8) plus width and height (8).
    EXPECT_EQ((uint8_t)raw[24], 16);  // bit depth in IHDR

    Image shade = noise_image(9, 4, 1, 5);
    ASSERT_TRUE(pgm_write("@shadows.pgm", shade.pixels.data(), 9, 4));
    Image grey;
    ASSERT_TRUE(pgm_read("@shadows.pgm", &grey));
    EXPECT_EQ(grey.pixels, shade.pixels);
    // The 11 bytes checked are exactly the binary-grey header: magic, size and the maximum value.
    EXPECT_EQ(read_file(home / "shadows.pgm").substr(0, 11), "P5\n9 4\n255\n");

    // Failures leave nothing behind.
    EXPECT_FALSE(png_write_rgb("@shot.png/x.png", frame.pixels.data(), 7, 5));
    // A zero width must be refused before any file is opened, as the file_exists check shows.
    EXPECT_FALSE(png_write_rgb("@bad.png", frame.pixels.data(), 0, 5));
    EXPECT_FALSE(file_exists(home / "bad.png"));
    EXPECT_FALSE(png_read_gray16("@missing.png", &h));
    files_set_search_dirs(nullptr, nullptr);
}
