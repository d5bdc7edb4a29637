// Small images in every format the texture layer reads, for the tests (not
// part of the game data: "zr_datagen DIR image_fixtures"). The RGB files all
// hold the same picture and the grey files the same grey ramp, so a test can
// check each reader against the others.
#include "datagen.h"
#include "image/formats.h"
#include "image/png.h"

namespace {
// Every fixture has this size. At 12 columns a one-bit row takes two bytes, which is the two-byte
// row buffer that gray1_png assumes.
constexpr int fixture_width = 12, fixture_height = 10;

// A picture with a distinct top row, edges and some texture.
Image fixture_rgb() {
    Image im;
    im.width = fixture_width;
    im.height = fixture_height;
    im.bytes_per_pixel = 3;
    for (int y = 0; y < im.height; y++)
        for (int x = 0; x < im.width; x++) {
            bool top = y == 0;
            // The top row is red 250, green 10. Other rows stay below 256 without wrapping: red
            // x*21 is at most 231 and green y*27 at most 243. Blue wraps through & 255; for
            // example, x = 11, y = 9 gives 407 + 819 = 1226, which becomes 202.
            im.pixels.push_back((uint8_t)(top ? 250 : x * 21));
            im.pixels.push_back((uint8_t)(top ? 10 : y * 27));
            im.pixels.push_back((uint8_t)((x * 37 + y * 91) & 255));
        }
    return im;
}

// This keeps width and height and rebuilds the pixels as RGBA. Alpha cycles 0, 128, 255 by
// row-major pixel index. Because 12 is divisible by 3, every row starts at alpha 0 and repeats the
// same column pattern.
Image with_alpha(const Image& rgb) {
    Image im = rgb;
    im.bytes_per_pixel = 4;
    im.pixels.clear();
    for (int i = 0; i < rgb.width * rgb.height; i++) {
        for (int c = 0; c < 3; c++) im.pixels.push_back(rgb.pixels[3 * i + c]);
        im.pixels.push_back((uint8_t)(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255));
    }
    return im;
}

Image fixture_grey() {
    Image im;
    im.width = fixture_width;
    im.height = fixture_height;
    im.bytes_per_pixel = 1;
    for (int y = 0; y < im.height; y++)
        for (int x = 0; x < im.width; x++) im.pixels.push_back((uint8_t)((x * 23 + y * 11) & 255));
    return im;
}

std::string decimal_pnm(const char* magic, const Image& im, int maxval) {
    std::string s = std::string(magic) + "\n# written by zr_datagen\n" + std::to_string(im.width) + " " +
                    std::to_string(im.height) + "\n" + std::to_string(maxval) + "\n";
    for (size_t i = 0; i < im.pixels.size(); i++) {
        // Stored so that v * 255 / maxval gives the byte back.
        int v = (im.pixels[i] * maxval + 254) / 255;
        // Twelve values go on each line: four RGB pixels or one grey row. Both images hold a
        // multiple of 12 values, so the text ends with a newline.
        s += std::to_string(v) + ((i + 1) % 12 ? " " : "\n");
    }
    return s;
}

Bytes png_of(const Image& im, std::vector<std::string> texts = {}, std::vector<std::string> texts_after = {}) {
    PngLayout layout;
    layout.width = im.width;
    layout.height = im.height;
    // Any pixel size other than 4 or 3 is written as grey.
    layout.color = im.bytes_per_pixel == 4 ? png_color_rgba : im.bytes_per_pixel == 3 ? png_color_rgb : png_color_gray;
    layout.texts = std::move(texts);
    layout.texts_after = std::move(texts_after);
    return png_encode_packed(layout, im.pixels.data());
}

// The RGB picture as a palette image: every distinct colour one entry.
Bytes palette_png(const Image& rgb, bool with_transparency) {
    PngLayout layout;
    layout.width = rgb.width;
    layout.height = rgb.height;
    layout.color = png_color_palette;
    Bytes indices;
    // Palette entries are appended in order of first appearance through a linear search, so the
    // entry for a colour is the position of its first pixel among the distinct colours.
    for (int i = 0; i < rgb.width * rgb.height; i++) {
        const uint8_t* p = &rgb.pixels[3 * i];
        size_t entry = 0;
        while (entry < layout.palette.size() / 3 &&
               (layout.palette[3 * entry] != p[0] || layout.palette[3 * entry + 1] != p[1] ||
                layout.palette[3 * entry + 2] != p[2]))
            entry++;
        if (entry == layout.palette.size() / 3) layout.palette.insert(layout.palette.end(), p, p + 3);
        indices.push_back((uint8_t)entry);
    }
    // Entry 0 is the top-left colour (250, 10, 0) and entry 1 the next pixel's (250, 10, 37), so
    // only two top-row colours get alpha.
    if (with_transparency) layout.transparency = {0, 64};  // entries 0 and 1; the rest opaque
    return png_encode_packed(layout, indices.data());
}

Bytes gray16_png() {
    PngLayout layout;
    layout.width = fixture_width;
    layout.height = fixture_height;
    layout.color = png_color_gray;
    layout.bit_depth = 16;
    Bytes rows;
    for (int i = 0; i < fixture_width * fixture_height; i++) {
        // At most 119 * 541 + 7 = 64386, so it never wraps. The high byte goes first, as PNG
        // stores 16-bit samples.
        uint16_t v = (uint16_t)(i * 541 + 7);
        rows.push_back((uint8_t)(v >> 8));
        rows.push_back((uint8_t)v);
    }
    return png_encode_packed(layout, rows.data());
}

// One bit per pixel: a checkerboard, rows padded to bytes.
Bytes gray1_png() {
    PngLayout layout;
    layout.width = fixture_width;
    layout.height = fixture_height;
    layout.color = png_color_gray;
    layout.bit_depth = 1;
    // The encoder receives the same packed, row-by-row bytes, with interlacing requested.
    layout.interlaced = true;
    Bytes rows;
    for (int y = 0; y < fixture_height; y++) {
        uint8_t bits[2] = {0, 0};
        for (int x = 0; x < fixture_width; x++)
            if ((x + y) % 2) bits[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        rows.insert(rows.end(), bits, bits + 2);
    }
    return png_encode_packed(layout, rows.data());
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes seq_file(const Image& rgba) {
    // Two inline frames and one PNG frame; a loop of five steps.
    Image second = rgba;
    // Only the red byte of each RGBA pixel is inverted; green, blue and alpha stay the same.
    for (size_t i = 0; i < second.pixels.size(); i += 4) second.pixels[i] = (uint8_t)(255 - second.pixels[i]);
    Bytes out = text_bytes("ANIM1 5 3 4 1\n0 1 2 1 0\n");
    // Both encoded frames follow the header text directly, with no separator between them.
    Bytes a = j_encode(rgba), b = j_encode(second);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    // A leading newline ends the second binary frame's bytes. The reference carries spaces on both
    // sides.
    Bytes png_line = text_bytes("\nPNG   @images/rgba8.png  \n");
    out.insert(out.end(), png_line.begin(), png_line.end());
    return out;
}
}  // namespace

// All output goes under images/ in OUT_DIR. Any failed write ends the process through
// write_data_file.
void generate_image_fixtures(const std::string& out_dir) {
    Image rgb = fixture_rgb(), rgba = with_alpha(rgb), grey = fixture_grey();
    const std::string d = "images/";
    write_data_file(out_dir, d + "rgb.j6", j_encode(rgb));
    write_data_file(out_dir, d + "rgba.j7", j_encode(rgba));
    write_data_file(out_dir, d + "rgb.ppm", ppm_encode(rgb));
    // The text PPM uses maxval 1000, so its values are rescaled. The text PGM below uses 255 and
    // keeps the bytes unchanged.
    write_text_file(out_dir, d + "rgb_text.ppm", decimal_pnm("P3", rgb, 1000));
    write_data_file(out_dir, d + "grey.pgm", pgm_encode(grey));
    write_text_file(out_dir, d + "grey_text.pgm", decimal_pnm("P2", grey, 255));
    write_data_file(out_dir, d + "rgb8.png", png_of(rgb, {"[compress]"}, {"[mip_max_alpha]"}));
    write_text_file(out_dir, d + "rgb8.png.info", "[numberbackground:0.1,0.2,0.3]\n");
    write_data_file(out_dir, d + "rgba8.png", png_of(rgba));
    write_data_file(out_dir, d + "grey8.png", png_of(grey));
    write_data_file(out_dir, d + "grey16.png", gray16_png());
    write_data_file(out_dir, d + "grey1.png", gray1_png());
    write_data_file(out_dir, d + "palette.png", palette_png(rgb, false));
    write_data_file(out_dir, d + "palette_trns.png", palette_png(rgb, true));
    write_data_file(out_dir, d + "anim.seq", seq_file(rgba));
    // These files have a .png name but hold text. link_a leads to link_b, whose reference sits on
    // its own padded line, and link_b leads to rgb8.png. cycle_a and cycle_b name each other,
    // without a trailing newline.
    write_text_file(out_dir, d + "link_a.png", "LINK @images/link_b.png\n");
    write_text_file(out_dir, d + "link_b.png", "LINK\n   @images/rgb8.png   \n");
    write_text_file(out_dir, d + "cycle_a.png", "LINK @images/cycle_b.png");
    write_text_file(out_dir, d + "cycle_b.png", "LINK @images/cycle_a.png");
}
