// Shared by the image tests: the generated fixtures and small pictures.
#pragma once

#include "image/image.h"
#include "test_support.h"

#include <cstdint>
#include <string>
#include <vector>

// Resolved under the build directory, not the data directory.
inline std::string fixture_path(const std::string& name) { return test_build_dir() + "/fixtures/images/" + name; }

inline std::vector<uint8_t> fixture_bytes(const std::string& name) {
    std::string s = read_file(fixture_path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Adds no terminating zero: bytes_of("J6 2 2") is exactly six bytes, the length the truncation
// cases rely on.
inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A deterministic noisy picture (a small LCG), BPP bytes per pixel.
inline Image noise_image(int width, int height, int bpp, uint32_t seed) {
    Image im;
    im.width = width;
    im.height = height;
    im.bytes_per_pixel = bpp;
    im.pixels.resize((size_t)width * height * bpp);
    for (uint8_t& p : im.pixels) {
        seed = seed * 1664525u + 1013904223u;
        // Keeps only the top eight bits of the advanced seed, the best-mixed ones; one seed always
        // yields the same picture.
        p = (uint8_t)(seed >> 24);
    }
    return im;
}

inline Image solid_image(int width, int height, std::vector<uint8_t> texel) {
    Image im;
    im.width = width;
    im.height = height;
    im.bytes_per_pixel = (int)texel.size();
    // Depth is the texel's length, so {0, 0, 0} gives RGB; 2x2 of a 4-byte texel is 16 bytes.
    for (int i = 0; i < width * height; i++) im.pixels.insert(im.pixels.end(), texel.begin(), texel.end());
    return im;
}
