/*
 * Packs a stroke of erosion points into the byte layout described in the header, and unpacks it
 * again. The encoder finds the smallest and largest x and z steps between points and stores them
 * as 16-bit codes rounded outward. It then codes each step as one byte within that range. Both
 * sides turn codes into values with the same helpers, so the encoder can track the exact positions
 * the decoder will rebuild.
 */
#include "track/stroke_payload.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double position_scale = 16777215.0;  // 24 bits
constexpr double step_codes = 65535.0;          // 16 bits

// Infinite and NaN coordinates and directions are coded as if they were 0.
double finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0; }

bool field_sized(float world_size) { return std::isfinite(world_size) && world_size > 0; }

uint32_t position_code(float p, float world_size) {
    // A width that is not finite and positive codes and decodes every position as 0.
    if (!field_sized(world_size)) return 0;
    double f = std::clamp(finite_or_zero(p) / world_size, 0.0, 1.0);
    return (uint32_t)std::llround(f * position_scale);
}

// Code 0 decodes to 0 and code 16777215 to (2^48-1)/2^48 of the width, just inside the far edge.
double position_value(uint32_t code, float world_size) {
    if (!field_sized(world_size)) return 0;
    return code / 16777216.0 * (1.0 + 1.0 / 16777216.0) * world_size;
}

// A step code stands for code / 65535 * 2048 - 1024.
double step_value(uint32_t code) { return code / step_codes * (2 * stroke_step_range) - stroke_step_range; }
// This rounds down and step_code_above rounds up, so the decoded range encloses the steps. A step
// of 0 maps to 32767.5, giving codes 32767 and 32768; steps beyond +-1024 clamp to 0 or 65535.
uint32_t step_code_below(double step) {
    return (uint32_t)std::clamp(std::floor((step + stroke_step_range) / (2 * stroke_step_range) * step_codes), 0.0,
                                step_codes);
}
uint32_t step_code_above(double step) {
    return (uint32_t)std::clamp(std::ceil((step + stroke_step_range) / (2 * stroke_step_range) * step_codes), 0.0,
                                step_codes);
}
// A step byte picks a step between the stroke's lowest and highest.
double step_byte_value(uint8_t b, double lo, double hi) { return lo + b / 255.0 * (hi - lo); }

// 6 bits: code / 64 * 2 - 1, so 32 is exactly 0.
uint8_t direction_code(float d) {
    // A direction of -1 codes as 0 and 0 as 32; 1 gives 64, which clamps to 63 and reads back as
    // 0.96875.
    return (uint8_t)std::clamp(std::lround((finite_or_zero(d) + 1) * 32), 0L, 63L);
}
float direction_value(uint8_t code) { return std::clamp(code / 64.0f, 0.0f, 1.0f) * 2 - 1; }

void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put24(uint8_t* p, uint32_t v) {
    put16(p, v);
    p[2] = (uint8_t)(v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t get24(const uint8_t* p) { return get16(p) | (uint32_t)p[2] << 16; }

// Direction and count of a point: two bytes.
void put_direction(uint8_t* p, const ErodePoint& point) {
    // The 4-bit count is split: bits 0-1 go into the low bits of the x byte and bits 2-3 into
    // those of the z byte. A count of 16 is sent as 15.
    int count = std::clamp(point.count, 0, stroke_max_count);
    p[0] = (uint8_t)(direction_code(point.dx) << 2 | (count & 3));
    p[1] = (uint8_t)(direction_code(point.dz) << 2 | (count >> 2 & 3));
}
void get_direction(const uint8_t* p, ErodePoint* point) {
    point->dx = direction_value(p[0] >> 2);
    point->dz = direction_value(p[1] >> 2);
    point->count = (p[0] & 3) | (p[1] & 3) << 2;
}
}  // namespace

int stroke_encode(const ErodePoint* points, int count, float world_size, uint8_t out[stroke_payload_max]) {
    int n = std::min(count, stroke_max_points);
    // With one point the step range stays 0 and only the 17-byte header is written.
    if (n < 1) return 0;
    // The range of the steps, widened by half a step byte each way so that
    // a step aimed at the rounded position of the point before stays inside
    // it (the rounding never adds up along the stroke).
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int k = 1; k < n; k++) {
        double step[2] = {finite_or_zero(points[k].x) - finite_or_zero(points[k - 1].x),
                          finite_or_zero(points[k].z) - finite_or_zero(points[k - 1].z)};
        for (int a = 0; a < 2; a++) {
            lo[a] = k == 1 ? step[a] : std::min(lo[a], step[a]);
            hi[a] = k == 1 ? step[a] : std::max(hi[a], step[a]);
        }
    }
    uint32_t lo_code[2], hi_code[2];
    double lo_step[2], hi_step[2];
    for (int a = 0; a < 2; a++) {
        double margin = (hi[a] - lo[a]) / 254;
        lo_code[a] = step_code_below(lo[a] - margin);
        hi_code[a] = step_code_above(hi[a] + margin);
        lo_step[a] = step_value(lo_code[a]);
        hi_step[a] = step_value(hi_code[a]);
    }
    out[0] = stroke_payload_type;
    put16(out + 1, lo_code[0]);
    put16(out + 3, lo_code[1]);
    put16(out + 5, hi_code[0]);
    put16(out + 7, hi_code[1]);
    uint32_t x0 = position_code(points[0].x, world_size), z0 = position_code(points[0].z, world_size);
    put24(out + 9, x0);
    put24(out + 12, z0);
    put_direction(out + 15, points[0]);
    // Each step aims at the point from where the reader will stand.
    double at[2] = {position_value(x0, world_size), position_value(z0, world_size)};
    uint8_t* p = out + stroke_header_bytes;
    for (int k = 1; k < n; k++, p += stroke_point_bytes) {
        double target[2] = {finite_or_zero(points[k].x), finite_or_zero(points[k].z)};
        for (int a = 0; a < 2; a++) {
            double span = hi_step[a] - lo_step[a];
            // Byte b makes the reader add lo_step + b/255 * span. When both codes decode alike the
            // span is 0, so the byte is 0 and the reader adds exactly lo_step.
            long b = span > 0 ? std::lround((target[a] - at[a] - lo_step[a]) / span * 255) : 0;
            p[a] = (uint8_t)std::clamp(b, 0L, 255L);
            at[a] += step_byte_value(p[a], lo_step[a], hi_step[a]);
        }
        put_direction(p + 2, points[k]);
    }
    // This is 17 header bytes plus 4 per further point, so 64 points fill stroke_payload_max, 269
    // bytes.
    return stroke_header_bytes + stroke_point_bytes * (n - 1);
}

int stroke_decode(const uint8_t* payload, size_t size, float world_size, ErodePoint out[stroke_max_points]) {
    if (!payload || size < (size_t)stroke_header_bytes || payload[0] != stroke_payload_type) return 0;
    size_t rest = size - stroke_header_bytes;
    if (rest % stroke_point_bytes != 0 || rest / stroke_point_bytes + 1 > (size_t)stroke_max_points) return 0;
    int n = 1 + (int)(rest / stroke_point_bytes);
    double lo[2] = {step_value(get16(payload + 1)), step_value(get16(payload + 3))};
    double hi[2] = {step_value(get16(payload + 5)), step_value(get16(payload + 7))};
    double at[2] = {position_value(get24(payload + 9), world_size), position_value(get24(payload + 12), world_size)};
    int written = 0;
    // The first point's direction bytes follow its position; each later point's follow its two
    // step bytes.
    const uint8_t* p = payload + 15;
    for (int k = 0; k < n; k++) {
        if (k > 0) {
            p = payload + stroke_header_bytes + stroke_point_bytes * (k - 1);
            // The step is added before the zero-direction check, so a dropped point still moves
            // the points after it to the right place.
            for (int a = 0; a < 2; a++) at[a] += step_byte_value(p[a], lo[a], hi[a]);
            p += 2;
        }
        ErodePoint point;
        point.x = (float)at[0];
        point.z = (float)at[1];
        get_direction(p, &point);
        // Only code 32 decodes to exactly 0, so points whose dx and dz both coded as 32 are
        // dropped, and written can fall short of n.
        if (point.dx == 0 && point.dz == 0) continue;
        out[written++] = point;
    }
    return written;
}
