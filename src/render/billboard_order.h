// The order billboards are drawn in: depth keys along the camera's z axis,
// a stable radix sort (farthest first), and pulling same-texture billboards
// together within a small window when that cannot change what is seen.
#pragma once

#include <cstdint>

// The depth key of a point: floor((p . Z + extra) * 1024 + 2^24), clamped
// into the 32-bit range before conversion.
uint32_t billboard_key(const float position[3], const float camera_z[3], float extra);

// Sorts LIST (N billboard indexes) by KEYS[index], ascending and stable,
// with four 8-bit passes; SCRATCH holds N ints.
void billboard_radix_sort(int* list, int* scratch, int n, const uint32_t* keys);

// The camera's horizontal right direction (Zz, -Zx) normalised; false (and
// S unchanged) when the camera looks straight up or down.
bool billboard_right(const float camera_z[3], float s[2]);

// A billboard's ground line as seen from above: centre and half width.
struct GroundLine {
    float x, z, half_width;
};
// Whether two ground lines overlap on screen as seen from the camera at
// (cx, cz) with horizontal right direction S.
bool ground_lines_overlap(const GroundLine& a, const GroundLine& b, float cx, float cz, const float s[2]);

// Pulls the next same-texture billboard within WINDOW - 1 places up behind
// each entry when nothing between them overlaps it. WINDOW of 1 or less
// leaves the order alone.
void billboard_reorder(int* list, int n, int window, const unsigned* texture_of, const GroundLine* lines, float cx,
                       float cz, const float s[2]);
