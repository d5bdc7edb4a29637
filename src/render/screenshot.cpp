/*
 * Reads the GL frame buffer back as tightly packed RGB and saves it either as a numbered PNG
 * screenshot or as a top-row-first PPM video frame written to a stream. frame_read_rgb is the only
 * readback; read_frame wraps it in a vector that both screenshot_take and record_video_frame use.
 * screenshot_take keeps its numbering in the caller's counter, seeding it on first use from the
 * largest number among the listed file names.
 */
#include "render/screenshot.h"
#include "core/files.h"
#include "core/messages.h"
#include "image/image.h"
#include "image/io.h"
#include "render/gl_layer.h"

#include <cstring>

int screenshot_first_number(const char* const* names) {
    long largest = 0;
    for (int i = 0; names && names[i]; i++) {
        const char* digits = names[i] + strlen("screenshot");
        if (strncmp(names[i], "screenshot", strlen("screenshot")) != 0 || *digits < '0' || *digits > '9') continue;
        // Accumulation stops once n reaches 100000000, so n stays below 10^9 and the int returned
        // cannot overflow.
        long n = 0;
        while (*digits >= '0' && *digits <= '9' && n < 100000000) n = n * 10 + (*digits++ - '0');
        if (n > largest) largest = n;
    }
    return (int)largest + 1;
}

bool frame_read_rgb(int x, int y, int width, int height, uint8_t* out, size_t size) {
    if (!out || !image_size_ok(width, height) || size < (size_t)width * height * 3) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    return true;
}

namespace {
// The frame buffer as RGB, bottom row first; empty for an impossible size.
std::vector<uint8_t> read_frame(int width, int height) {
    std::vector<uint8_t> pixels;
    if (!image_size_ok(width, height)) return pixels;
    pixels.resize((size_t)width * height * 3);
    if (!frame_read_rgb(0, 0, width, height, pixels.data(), pixels.size())) pixels.clear();
    return pixels;
}
}  // namespace

bool screenshot_take(int width, int height, int* counter) {
    if (*counter <= 0) *counter = screenshot_first_number(files_list());
    std::vector<uint8_t> pixels = read_frame(width, height);
    char name[64];
    // The '@' is dropped (name + 1) in both messages; on failure the counter does not advance, so
    // the next attempt reuses the number.
    snprintf(name, sizeof name, "@screenshot%03d.png", *counter);
    if (pixels.empty() || !png_write_rgb(name, pixels.data(), width, height)) {
        show_message("Can't write \"%s\"", name + 1);
        return false;
    }
    show_message("Saved \"%s\"", name + 1);
    ++*counter;
    return true;
}

std::vector<uint8_t> video_frame_ppm(const uint8_t* bottom_first, int width, int height) {
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> out(header, header + n);
    size_t row = (size_t)width * 3;
    out.resize(n + row * height);
    // Output row y takes input row height - 1 - y: with height 3, input rows 2, 1, 0 in that
    // order.
    for (int y = 0; y < height; y++) memcpy(&out[n + row * y], bottom_first + row * (height - 1 - y), row);
    return out;
}

bool record_video_frame(FILE* out, int width, int height) {
    std::vector<uint8_t> pixels = read_frame(width, height);
    if (pixels.empty()) return false;
    std::vector<uint8_t> frame = video_frame_ppm(pixels.data(), width, height);
    bool ok = fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    // The flush runs even after a short write, and both must succeed.
    return fflush(out) == 0 && ok;
}
