// J6/J7, PPM, PGM, .seq and LINK readers; hostile and truncated files.
#include "image_fixture.h"
#include "image/formats.h"
#include "image/png.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Joins the parts in order, used to put raw pixel bytes after a text header.
std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A bpp of 0 keeps the file's own depth (J6 reads as 3 bytes per pixel, J7 as 4); 4 reads either
// kind as RGBA.
bool decode_j(const std::vector<uint8_t>& b, int bpp, Image* out, std::string* error = nullptr) {
    return j_decode(b.data(), b.size(), bpp, out, error);
}

// The .seq PNG loader used by the tests: fixtures by their "@images/" names.
bool load_fixture_png(const char* name, Image* out, void*) {
    // Only names starting with "@images/" are served; substr(8) drops that eight-character prefix.
    // A fixture that reads back empty fails here, which seq_decode reports as "Can't read "
    // followed by the name.
    std::string n = name;
    if (n.rfind("@images/", 0) != 0) return false;
    std::vector<uint8_t> bytes = fixture_bytes(n.substr(8));
    return !bytes.empty() && png_decode(bytes.data(), bytes.size(), out, nullptr, nullptr);
}
}  // namespace

// Only the last 12 bytes, the 2x2x3 pixel data, are compared with the encoder's output, so the
// header's spacing is not part of the check; the clamped decoded values must encode back to
// exactly the stored bytes.
TEST(JImage, PredictionArithmeticOnAHandMadeFile) {
    // 2x2 J6: the last pixel's prediction clamps high in red and low in green.
    std::vector<uint8_t> file = concat({bytes_of("J6 2 2\n"),
                                        {0, 200, 30, 250, 66, 251, 250, 66, 231, 0, 7, 9}});
    Image im;
    ASSERT_TRUE(decode_j(file, 0, &im));
    EXPECT_EQ(im.bytes_per_pixel, 3);
    EXPECT_EQ(im.pixels, (std::vector<uint8_t>{0, 200, 30, 250, 10, 25, 250, 10, 5, 255, 7, 9}));
    std::vector<uint8_t> encoded = j_encode(im);
    EXPECT_EQ(std::vector<uint8_t>(encoded.end() - 12, encoded.end()),
              std::vector<uint8_t>(file.end() - 12, file.end()));
}

TEST(JImage, RoundTripIsBitExact) {
    // The 1x9 and 9x1 sizes give images that are a single column or a single row; seed++ gives
    // each size and depth its own noise.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {31, 17}, {64, 64}};
    uint32_t seed = 1;
    for (int bpp : {3, 4})
        for (auto& s : sizes) {
            Image im = noise_image(s[0], s[1], bpp, seed++);
            Image back;
            ASSERT_TRUE(decode_j(j_encode(im), 0, &back));
            EXPECT_EQ(back.width, s[0]);
            EXPECT_EQ(back.height, s[1]);
            EXPECT_EQ(back.bytes_per_pixel, bpp);
            EXPECT_EQ(back.pixels, im.pixels) << s[0] << "x" << s[1] << " bpp " << bpp;
        }
}

TEST(JImage, RgbaReadingKeepsJ6AlphaAtZeroAndAllowsComments) {
    Image rgb = noise_image(5, 3, 3, 9), rgba;
    ASSERT_TRUE(decode_j(j_encode(rgb), 4, &rgba));
    ASSERT_EQ(rgba.bytes_per_pixel, 4);
    // Each RGB triple lands in the first three bytes of its RGBA texel, and the alpha byte stays 0
    // rather than opaque 255.
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(0, memcmp(&rgba.pixels[4 * i], &rgb.pixels[3 * i], 3));
        EXPECT_EQ(rgba.pixels[4 * i + 3], 0);
    }
    std::vector<uint8_t> j7 = j_encode(noise_image(2, 1, 4, 5));
    // Rebuilds the J7 header with comment lines between its fields; the last 8 bytes of j7 are its
    // 2x1x4 pixel bytes, so both files must decode alike.
    std::vector<uint8_t> commented =
        concat({bytes_of("J7\n# drawn by hand\n2\n# the height\n1\n"), std::vector<uint8_t>(j7.end() - 8, j7.end())});
    Image a, b;
    ASSERT_TRUE(decode_j(commented, 4, &a));
    ASSERT_TRUE(decode_j(j7, 4, &b));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_FALSE(decode_j(commented, 0, &a));  // comments only where read as RGBA
}

TEST(ImageKind, FirstTokenChoosesTheReader) {
    // A leading blank line is skipped before the token. P5, an empty buffer and a longer token
    // such as J77 are not claimed and fall back to the PNG kind, so the whole token must match.
    const std::pair<const char*, ImageKind> cases[] = {
        {"J7 1 1\n", image_kind_j7},    {"  \nJ6 1 1", image_kind_j6},  {"P6\n1 1 255\n", image_kind_ppm},
        {"P3 1 1 1 0 0 0", image_kind_ppm}, {"ANIM1 1 1 1 0", image_kind_anim}, {"LINK foo.png", image_kind_link},
        {"\x89PNG\r\n", image_kind_png}, {"P5 1 1 255\n", image_kind_png}, {"", image_kind_png},
        {"J77 1 1", image_kind_png},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b = bytes_of(c.first);
        EXPECT_EQ(image_kind(b.data(), b.size()), c.second) << c.first;
    }
}

TEST(Netpbm, EveryFixtureFormatDecodesToTheSamePicture) {
    Image reference;
    // rgb.j6 is the 12x10 reference that every RGB fixture, binary or text PPM and 8-bit or
    // palette PNG, must reproduce byte for byte.
    std::vector<uint8_t> j6 = fixture_bytes("rgb.j6");
    ASSERT_TRUE(decode_j(j6, 0, &reference));
    ASSERT_EQ(reference.width, 12);
    ASSERT_EQ(reference.height, 10);
    for (const char* name : {"rgb.ppm", "rgb_text.ppm"}) {
        std::vector<uint8_t> b = fixture_bytes(name);
        Image im;
        std::string error;
        ASSERT_TRUE(ppm_decode(b.data(), b.size(), &im, &error)) << name << ": " << error;
        EXPECT_EQ(im.pixels, reference.pixels) << name;
    }
    for (const char* name : {"rgb8.png", "palette.png"}) {
        std::vector<uint8_t> b = fixture_bytes(name);
        Image im;
        ASSERT_TRUE(png_decode(b.data(), b.size(), &im, nullptr, nullptr)) << name;
        EXPECT_EQ(im.bytes_per_pixel, 3) << name;
        EXPECT_EQ(im.pixels, reference.pixels) << name;
    }
    Image grey_reference, grey_text;
    std::vector<uint8_t> p5 = fixture_bytes("grey.pgm"), p2 = fixture_bytes("grey_text.pgm");
    ASSERT_TRUE(pgm_decode(p5.data(), p5.size(), &grey_reference, nullptr));
    ASSERT_TRUE(pgm_decode(p2.data(), p2.size(), &grey_text, nullptr));
    EXPECT_EQ(grey_reference.bytes_per_pixel, 1);
    EXPECT_EQ(grey_text.pixels, grey_reference.pixels);
    std::vector<uint8_t> g8 = fixture_bytes("grey8.png");
    Image grey_png;
    ASSERT_TRUE(png_decode(g8.data(), g8.size(), &grey_png, nullptr, nullptr));
    // An 8-bit grey PNG decodes to 3 bytes per pixel, with the grey value repeated in R, G and B.
    for (size_t i = 0; i < grey_reference.pixels.size(); i++)
        for (int c = 0; c < 3; c++) ASSERT_EQ(grey_png.pixels[3 * i + c], grey_reference.pixels[i]);
}

TEST(Netpbm, MaxvalScalingWideSamplesAndUnreadableDecimals) {
    struct Case {
        std::vector<uint8_t> file;
        std::vector<uint8_t> want;
    };
    // Worked values: with maxval 65535 the big-endian sample 0x8000 gives 32768*255/65535 = 127.5,
    // stored as 127, and 0x0001 gives 0. With maxval 15 the sample 7 gives 7*255/15 = 119, and 16
    // lies above maxval and ends at 255. Comments after the magic number and on their own line are
    // skipped.
    const Case cases[] = {
        {concat({bytes_of("P6\n1 1\n65535\n"), {0xff, 0xff, 0x80, 0x00, 0x00, 0x01}}), {255, 127, 0}},
        {concat({bytes_of("P6 # comment\n# another\n1 1 15\n"), {15, 7, 16}}), {255, 119, 255}},
        {bytes_of("P3 2 1 255\n1 2 3 4 5"), {1, 2, 3, 4, 5, 255}},   // the missing sample is -1
        {bytes_of("P3 1 1 15\n15 x 0"), {255, 239, 239}},            // -255/15 as a byte
        {bytes_of("P3 1 1 100\n-5 50 1000"), {0, 127, 255}},         // out of range: clamped
    };
    for (const Case& c : cases) {
        Image im;
        std::string error;
        ASSERT_TRUE(ppm_decode(c.file.data(), c.file.size(), &im, &error)) << error;
        EXPECT_EQ(im.pixels, c.want);
    }
    // The comment line sits between the width and the maxval; 5 of maxval 10 gives 127.5, stored
    // as 127.
    std::vector<uint8_t> pgm = bytes_of("P2\n3 1\n# max\n10\n0 5 10");
    Image grey;
    ASSERT_TRUE(pgm_decode(pgm.data(), pgm.size(), &grey, nullptr));
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{0, 127, 255}));
}

TEST(HostileImages, BadSizesMaxvalsAndTruncationFailCleanly) {
    enum Reader { j, ppm, pgm };
    struct Case {
        Reader reader;
        std::vector<uint8_t> file;
        const char* error;
    };
    // 47 bytes is one short of the 4x4x3 = 48 that a P6 of that size needs.
    std::vector<uint8_t> pixels(47, 1);
    // A width too large to parse is reported as a bad size, while a header that stops before its
    // height counts as truncated data. Maxval 256 makes samples two bytes wide, so a 2x2 P6 needs
    // 24 bytes and 23 fail. A P6 with a width and height but no maxval is a bad header.
    const Case cases[] = {
        {j, bytes_of("J6 0 4\n"), "Bad J image size"},
        {j, bytes_of("J6 4 -4\n"), "Bad J image size"},
        {j, bytes_of("J6 16385 1\n"), "Bad J image size"},
        {j, bytes_of("J7 8192 8193\n"), "Bad J image size"},
        {j, bytes_of("J6 99999999999999999999 1\n"), "Bad J image size"},
        {j, bytes_of("J6 4"), "Truncated image data"},
        {j, bytes_of("J6 2 2"), "Truncated image data"},
        {j, concat({bytes_of("J6 2 2\n"), std::vector<uint8_t>(11, 0)}), "Truncated image data"},
        {j, bytes_of("J5 2 2\n"), "Not a J image"},
        {ppm, bytes_of("P6"), "Can't get PPM dimensions"},
        {ppm, bytes_of("P6 4 4 0\n"), "Bad PPM maxval"},
        {ppm, bytes_of("P6 4 4 65536\n"), "Bad PPM maxval"},
        {ppm, bytes_of("P6 0 4 255\n"), "Bad PPM size"},
        {ppm, bytes_of("P6 20000 1 255\n"), "Bad PPM size"},
        {ppm, concat({bytes_of("P6 4 4 255\n"), pixels}), "Truncated image data"},
        {ppm, concat({bytes_of("P6 2 2 256\n"), std::vector<uint8_t>(23, 0)}), "Truncated image data"},
        {ppm, bytes_of("P6 4 4\n"), "Bad PPM header"},
        {pgm, bytes_of(""), "Can't get PGM dimensions"},
        {pgm, bytes_of("P5\n"), "Can't get PGM dimensions"},
        {pgm, bytes_of("P5 4\n"), "Can't get PGM dimensions"},
        {pgm, bytes_of("P5 4 4 0\n"), "Bad PGM maxval"},
        {pgm, bytes_of("P5 -1 4 255\n"), "Bad PGM size"},
        {pgm, concat({bytes_of("P5 8 8 255\n"), std::vector<uint8_t>(63, 0)}), "Truncated image data"},
        {pgm, bytes_of("P2 2 2 255\n1 2 3"), "Truncated image data"},
    };
    for (const Case& c : cases) {
        Image im;
        std::string error;
        bool ok = c.reader == j     ? j_decode(c.file.data(), c.file.size(), 0, &im, &error)
                  : c.reader == ppm ? ppm_decode(c.file.data(), c.file.size(), &im, &error)
                                    : pgm_decode(c.file.data(), c.file.size(), &im, &error);
        EXPECT_FALSE(ok) << std::string(c.file.begin(), c.file.end());
        EXPECT_EQ(error, c.error) << std::string(c.file.begin(), c.file.end());
    }
}

TEST(SeqAnimation, FixtureLoadsWithInlineAndPngFrames) {
    std::vector<uint8_t> b = fixture_bytes("anim.seq");
    SeqAnimation anim;
    std::string error;
    // The fixture's PNG frames are named "@images/..." and served by load_fixture_png; its inline
    // J7 frames need no loader.
    ASSERT_TRUE(seq_decode(b.data(), b.size(), load_fixture_png, nullptr, &anim, &error)) << error;
    EXPECT_EQ(anim.sequence, (std::vector<int>{0, 1, 2, 1, 0}));
    EXPECT_EQ(anim.ticks_per_step, 4);
    EXPECT_TRUE(anim.loop);
    ASSERT_EQ(anim.frames.size(), 3u);
    for (const Image& f : anim.frames) {
        // 12x10 becomes 8x8, with its chain.
        EXPECT_EQ(f.width, 8);
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.bytes_per_pixel, 4);
        // The 8x8 frame is stored with its smaller levels after it, so the buffer size is
        // mip_chain_size(8, 8, 4), not 8*8*4.
        EXPECT_EQ(f.pixels.size(), mip_chain_size(8, 8, 4));
    }
    // Frame 0 (inline J7) and frame 2 (the same picture as a PNG) agree.
    EXPECT_EQ(anim.frames[0].pixels, anim.frames[2].pixels);
    EXPECT_NE(anim.frames[0].pixels, anim.frames[1].pixels);
}

TEST(SeqAnimation, FrameSelectionLoopsOrHoldsTheLastStep) {
    SeqAnimation anim;
    anim.ticks_per_step = 4;
    anim.sequence = {3, 1, 2};
    anim.loop = true;
    // The entry is (tick - start) / ticks_per_step. Tick 4 is entry 1 (frame 1) and tick 11 is
    // entry 2 (frame 2); tick 12 wraps to entry 0 (frame 3), and 108 is step 27, with 27 mod 3 =
    // 0. A negative tick here also gives frame 3.
    const std::pair<int, int> looping[] = {{0, 3}, {3, 3}, {4, 1}, {11, 2}, {12, 3}, {100 + 8, 3}, {-50, 3}};
    for (auto& c : looping) EXPECT_EQ(seq_frame_at(anim, c.first, 0), c.second) << c.first;
    anim.loop = false;
    // Without looping, a step past the end holds the last entry (frame 2). A tick before the start
    // shows the first entry, and tick 1004 from start 1000 is step 1.
    EXPECT_EQ(seq_frame_at(anim, 1000, 0), 2);
    EXPECT_EQ(seq_frame_at(anim, 1004, 1000), 1);
    EXPECT_EQ(seq_frame_at(anim, 999, 1000), 3);
}

TEST(SeqAnimation, BadFilesFailWithTheirMessages) {
    std::vector<uint8_t> j8 = j_encode(noise_image(8, 8, 4, 1)), j16 = j_encode(noise_image(16, 16, 4, 2));
    std::vector<uint8_t> j6 = j_encode(noise_image(8, 8, 3, 3));
    // Builds a .seq file: the header text, then each frame's bytes followed by a newline.
    auto seq = [](const char* head, std::vector<std::vector<uint8_t>> frames) {
        std::vector<uint8_t> out = bytes_of(head);
        for (auto& f : frames) {
            out.insert(out.end(), f.begin(), f.end());
            out.push_back('\n');
        }
        return out;
    };
    struct Case {
        std::vector<uint8_t> file;
        const char* error;
    };
    // Header fields, as these cases use them: sequence length, frame count, ticks per step and
    // loop flag, then the entries, then the frames. Zero lengths or counts, ticks of 0 or below,
    // oversized counts and unreadable numbers are a bad header. Entries must lie between 0 and the
    // frame count minus one.
    const Case cases[] = {
        {seq("ANIM1 1 1 1 0\n0\nXX 4 4\n", {}), "Error reading .seq frame 0"},
        {seq("ANIM1 1 2 1 0\n0\n", {j8, bytes_of("GIF")}), "Error reading .seq frame 1"},
        {seq("ANIM1 1 2 1 0\n0\n", {j8}), "EOF while reading .seq"},
        {seq("ANIM1 1 1 1 0\n0\n", {std::vector<uint8_t>(j8.begin(), j8.end() - 2)}), "EOF while reading .seq"},
        {seq("ANIM1 3 1 1 0\n0 0", {}), "EOF while reading .seq"},
        {seq("ANIM1 1 1", {}), "EOF while reading .seq"},
        {seq("ANIM1 1 1 1 0\n0\nPNG   @images/missing.png  \n", {}), "Can't read @images/missing.png"},
        {seq("ANIM1 1 1 1 0\n0\nPNG\n", {}), "Can't read "},
        {seq("ANIM1 2 2 1 0\n0 1\n", {j8, j16}), "Width/height mismatch reading .seq"},
        {seq("ANIM1 2 2 1 0\n0 1\n", {j8, bytes_of("PNG @images/rgb8.png")}), "Depth mismatch reading .seq"},
        {seq("ANIM1 0 1 1 0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 1 0 1 0\n0\n", {}), "Bad .seq header"},
        {seq("ANIM1 1 1 0 0\n0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 1 1 -4 0\n0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 1 100000 1 0\n0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 70000 1 1 0\n0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 x\n0\n", {j8}), "Bad .seq header"},
        {seq("ANIM1 2 2 1 0\n0 2\n", {j8, j8}), "Bad .seq sequence entry 1"},
        {seq("ANIM1 2 2 1 0\n-1 0\n", {j8, j8}), "Bad .seq sequence entry 0"},
    };
    // The PNG frame name is trimmed of blanks in the message, and an empty name leaves "Can't read
    // " with nothing after it. An 8x8 frame beside a 16x16 one is a size mismatch; an RGB PNG
    // beside an RGBA J7 is a depth mismatch.
    for (const Case& c : cases) {
        SeqAnimation anim;
        std::string error;
        EXPECT_FALSE(seq_decode(c.file.data(), c.file.size(), load_fixture_png, nullptr, &anim, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // A J6 frame reads as RGBA and may sit beside J7 frames.
    std::vector<uint8_t> mixed = seq("ANIM1 2 2 1 0\n1 0\n", {j6, j8});
    SeqAnimation anim;
    // Neither frame is a PNG, so no loader is passed.
    EXPECT_TRUE(seq_decode(mixed.data(), mixed.size(), nullptr, nullptr, &anim, nullptr));
}

TEST(SeqAnimation, LargeFramesShrinkToAPowerOfTwoOfAtMost65536Pixels) {
    std::vector<uint8_t> file = bytes_of("ANIM1 1 2 1 0\n0\n");
    // 512x256 (131072 pixels) and 300x200 (60000 pixels, sides not powers of two) both come out
    // 256x128. The frames are accepted although their source sizes differ.
    for (auto size : {std::pair{512, 256}, std::pair{300, 200}}) {
        std::vector<uint8_t> j = j_encode(noise_image(size.first, size.second, 4, 5));
        file.insert(file.end(), j.begin(), j.end());
    }
    SeqAnimation anim;
    std::string error;
    ASSERT_TRUE(seq_decode(file.data(), file.size(), nullptr, nullptr, &anim, &error)) << error;
    ASSERT_EQ(anim.frames.size(), 2u);
    EXPECT_EQ(anim.frames[0].width, 256);
    EXPECT_EQ(anim.frames[0].height, 128);
    EXPECT_EQ(anim.frames[1].width, 256);
    EXPECT_EQ(anim.frames[1].height, 128);
}

TEST(LinkFile, TargetIsTheTrimmedRestOfTheFile) {
    std::string target;
    // Blanks, tabs, CR and LF around the target are trimmed. A target made only of blanks is
    // refused, and so is a first token that merely starts with LINK.
    std::vector<uint8_t> a = bytes_of("LINK\n\t  @images/wheel.png \r\n\n");
    ASSERT_TRUE(link_decode(a.data(), a.size(), &target));
    EXPECT_EQ(target, "@images/wheel.png");
    std::vector<uint8_t> empty = bytes_of("LINK   \n"), other = bytes_of("LINKS a.png");
    EXPECT_FALSE(link_decode(empty.data(), empty.size(), &target));
    EXPECT_FALSE(link_decode(other.data(), other.size(), &target));
    // A 2000-byte target is accepted but cut to the read limit instead of failing.
    std::vector<uint8_t> longer = bytes_of("LINK " + std::string(2000, 'x'));
    ASSERT_TRUE(link_decode(longer.data(), longer.size(), &target));
    EXPECT_EQ(target.size(), 1022u);  // 1023 bytes after the token, the first a blank
}

// Every prefix of every fixture either decodes or fails cleanly (the
// sanitizers catch any read past the data).
TEST(HostileImages, EveryPrefixOfEveryFixtureFailsCleanlyOrDecodes) {
    const char* const names[] = {"rgb.j6",       "rgba.j7",   "rgb.ppm",    "rgb_text.ppm", "grey.pgm",
                                 "grey_text.pgm", "rgb8.png", "rgba8.png",  "grey8.png",    "grey16.png",
                                 "grey1.png",    "palette.png", "palette_trns.png", "anim.seq", "link_b.png"};
    for (const char* name : names) {
        std::vector<uint8_t> full = fixture_bytes(name);
        ASSERT_FALSE(full.empty()) << name;
        int decoded = 0;
        // Lengths run from 0 to the full size, so the empty buffer and every cut point through
        // each header and body are tried.
        for (size_t n = 0; n <= full.size(); n++) {
            // A copy of exactly n bytes, so any over-read is caught.
            std::vector<uint8_t> prefix(full.begin(), full.begin() + n);
            const uint8_t* d = prefix.data();
            Image im;
            Gray16Image g;
            SeqAnimation anim;
            std::string text;
            bool ok;
            // image_kind puts P5 files and anything it does not recognise under the PNG kind, so
            // the default branch tries the PGM, PNG and 16-bit grey PNG readers. J files are read
            // both at their own depth and as RGBA.
            switch (image_kind(d, n)) {
            case image_kind_j6:
            case image_kind_j7:
                ok = j_decode(d, n, 0, &im, &text);
                ok = j_decode(d, n, 4, &im, &text) || ok;
                break;
            case image_kind_ppm: ok = ppm_decode(d, n, &im, &text); break;
            case image_kind_anim: ok = seq_decode(d, n, load_fixture_png, nullptr, &anim, &text); break;
            case image_kind_link: ok = link_decode(d, n, &text); break;
            default:
                ok = pgm_decode(d, n, &im, &text);
                ok = png_decode(d, n, &im, &text, &text) || ok;
                ok = png_decode_gray16(d, n, &g, &text) || ok;
                break;
            }
            decoded += ok;
        }
        EXPECT_GE(decoded, 1) << name;  // at least the whole file
    }
}
