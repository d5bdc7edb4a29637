// Screenshots ("@screenshot%03d.png" in the home directory), the frames
// of --record-video (binary PPM on standard output, top row first), and the
// one way pixels come back from GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads the RGB pixels of the WIDTH x HEIGHT rectangle at (X, Y) of the
// frame buffer into OUT: rows bottom first, WIDTH * 3 bytes each with no
// padding. The pack state is set here, so whatever another caller left
// (alignment 4 pads a 1-pixel row to 4 bytes) cannot make the driver write
// past SIZE bytes. False, reading nothing, when SIZE is too small or the
// rectangle is empty or impossibly large.
bool frame_read_rgb(int x, int y, int width, int height, uint8_t* out, size_t size);

// 1 + the largest N of the file-index names "screenshot<N>..." (null-ended
// list), 1 when there is none.
int screenshot_first_number(const char* const* names);
// Reads the frame buffer (WIDTH x HEIGHT, RGB) and writes the next
// screenshot; *COUNTER is 0 before the first one. Shows "Saved ..." on
// success. False when the file could not be written.
bool screenshot_take(int width, int height, int* counter);

// A PPM frame ("P6\n%d %d\n255\n", rows from the top) from pixels read back
// from GL (bottom row first).
std::vector<uint8_t> video_frame_ppm(const uint8_t* bottom_first, int width, int height);
// Reads the frame buffer and writes one frame to OUT.
bool record_video_frame(FILE* out, int width, int height);
