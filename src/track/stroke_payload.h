// The compact stroke payload: a run of up to 64 erosion points (where a
// wheel dug, which way it pushed the dirt, how many samples each point
// averages) packed into a few bytes. The race sends it through the server or
// straight back into its own erosion queue, and demos store it, so every
// machine digs the same ruts. Positions are fractions of the field's width
// (24 bits for the first point, then one byte per step between the stroke's
// smallest and largest step), directions 6 bits per axis, counts 4 bits.
//
//   byte 0        1 (the payload type)
//   bytes 1-8     lowest x, lowest z, highest x, highest z step codes (16 bits each)
//   bytes 9-14    first point x, z (24 bits each)
//   bytes 15-16   first point: direction x, z codes (bits 2-7), count (bits 0-1 of each: low, high)
//   then 4 bytes per further point: x step, z step, and two bytes as 15-16
//
// Multi-byte codes are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// One erosion point: a stroke point, and an entry of the erosion queue.
struct ErodePoint {
    float x, z;    // world position
    float dx, dz;  // the push on the ground, each in [-1, 1); length 0.125..1 for one sample
    int count;     // samples averaged into the point
};

constexpr int stroke_max_points = 64;
constexpr int stroke_payload_type = 1;
constexpr int stroke_header_bytes = 17;
constexpr int stroke_point_bytes = 4;
constexpr int stroke_payload_max = stroke_header_bytes + stroke_point_bytes * (stroke_max_points - 1);
// The count has 4 bits: a point averaging 16 samples travels as 15.
constexpr int stroke_max_count = 15;
// Steps between points are coded within +-1024 units; a stroke never
// holds a longer step (the stroke builder starts a new one instead).
constexpr float stroke_step_range = 1024;

// Packs the first min(COUNT, 64) POINTS of a stroke on a field WORLD_SIZE
// across into OUT; the payload's size in bytes, 0 when COUNT < 1.
// Positions off the field are clamped to its edge, directions to [-1, 1).
int stroke_encode(const ErodePoint* points, int count, float world_size, uint8_t out[stroke_payload_max]);

// Unpacks a payload of SIZE bytes into OUT; the number of points written.
// A payload shorter than its header, of another type, ending in part of a
// point or holding more than 64 points gives 0. Points whose direction
// reads back as zero (nothing to push the dirt along) are left out.
int stroke_decode(const uint8_t* payload, size_t size, float world_size, ErodePoint out[stroke_max_points]);
