/*
 * Orders billboards for drawing. billboard_key turns a position's depth along the camera z axis
 * into an unsigned key, and billboard_radix_sort sorts an index list by those keys.
 * billboard_reorder then groups same-texture entries, using the right direction S from
 * billboard_right; when that returns false, S is left unset.
 */
#include "render/billboard_order.h"

#include <cmath>
#include <cstring>

uint32_t billboard_key(const float p[3], const float z[3], float extra) {
    // Depth becomes fixed point in 1/1024 steps, offset by 2^24 so that negative depths stay
    // positive: a depth of 10 gives 10*1024 + 16777216 = 16787456, and depths at or below -16384
    // give 0.
    double k = std::floor(((double)p[0] * z[0] + (double)p[1] * z[1] + (double)p[2] * z[2] + extra) * 1024.0 +
                          16777216.0);
    if (!(k > 0)) return 0;  // also NaN
    if (k > 4294967295.0) return 0xffffffffu;
    return (uint32_t)k;
}

void billboard_radix_sort(int* list, int* scratch, int n, const uint32_t* keys) {
    int* from = list;
    int* to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        int count[257] = {};
        // Counts sit one slot up, so after the prefix sum count[b] is where bucket b starts;
        // scanning FROM in order keeps each pass stable.
        for (int i = 0; i < n; i++) count[((keys[from[i]] >> shift) & 0xff) + 1]++;
        for (int b = 0; b < 256; b++) count[b + 1] += count[b];
        for (int i = 0; i < n; i++) to[count[(keys[from[i]] >> shift) & 0xff]++] = from[i];
        int* t = from;
        from = to;
        to = t;
    }
    // Four passes end back in LIST.
}

bool billboard_right(const float z[3], float s[2]) {
    float len = std::sqrt(z[0] * z[0] + z[2] * z[2]);
    if (!(len > 1e-6f)) return false;
    s[0] = z[2] / len;
    s[1] = -z[0] / len;
    return true;
}

namespace {
// Positive when Q lies to the right of P as seen from the camera.
float turn(float cx, float cz, float px, float pz, float qx, float qz) {
    float ax = px - cx, az = pz - cz, bx = qx - cx, bz = qz - cz;
    return ax * bz - az * bx;
}
}  // namespace

bool ground_lines_overlap(const GroundLine& a, const GroundLine& b, float cx, float cz, const float s[2]) {
    // Both lines are spread HALF_WIDTH either side of their centres along the same S.
    float a0x = a.x - a.half_width * s[0], a0z = a.z - a.half_width * s[1];
    float a1x = a.x + a.half_width * s[0], a1z = a.z + a.half_width * s[1];
    float b0x = b.x - b.half_width * s[0], b0z = b.z - b.half_width * s[1];
    float b1x = b.x + b.half_width * s[0], b1z = b.z + b.half_width * s[1];
    // The lines overlap when each one's left end lies left of the other's
    // right end.
    return turn(cx, cz, a0x, a0z, b1x, b1z) > 0 && turn(cx, cz, b0x, b0z, a1x, a1z) > 0;
}

void billboard_reorder(int* list, int n, int window, const unsigned* texture_of, const GroundLine* lines, float cx,
                       float cz, const float s[2]) {
    if (window <= 1) return;
    // With window 4 and textures A B C A, at i = 0 the second A is found at k = 3; if neither B
    // nor C overlaps it, the list becomes A A B C.
    for (int i = 0; i + 2 < n; i++) {
        unsigned texture = texture_of[list[i]];
        if (texture_of[list[i + 1]] == texture) continue;
        // Only the first same-texture candidate is tried, and the break ends the search whether or
        // not it moved.
        for (int k = 2; k < window && i + k < n; k++) {
            int candidate = list[i + k];
            if (texture_of[candidate] != texture) continue;
            bool blocked = false;
            for (int j = i + 1; j < i + k && !blocked; j++)
                blocked = ground_lines_overlap(lines[list[j]], lines[candidate], cx, cz, s);
            if (!blocked) {
                // Shifts the K - 1 entries in between down one place to free slot i + 1.
                memmove(&list[i + 2], &list[i + 1], sizeof(int) * (size_t)(k - 1));
                list[i + 1] = candidate;
            }
            break;
        }
    }
}
