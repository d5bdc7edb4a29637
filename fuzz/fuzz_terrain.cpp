// The terrain load on a track folder whose "terrain.hf" holds any bytes
// (beside a one-tile tileinfo and a short tilemap). A load that fails
// leaves the terrain empty; one that succeeds leaves a grid of the size its
// header gives, with finite heights inside the header's range, a tile map
// naming loaded tiles, and height and normal queries that stay finite on
// and off the grid.
//
// Grids above 2^7 cells a side are skipped: the largest the format allows
// (2^13) takes seconds and gigabytes under the sanitizers, as intended, and
// says nothing more about the reader.
#include "fuzz_files.h"
#include "track/terrain.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzz_put("t/tileinfo", std::string("addtile\n"));
        fuzz_put("t/tilemap", std::string(8, '\3'));
        return true;
    }();
    (void)ready;
    std::string text((const char*)data, size);
    int b = 0;
    if (sscanf(text.c_str(), "%d", &b) == 1 && b > 6) return 0;
    fuzz_put("t/terrain.hf", data, size);
    static Terrain t;
    if (!terrain_load(&t, "t")) {
        if (t.verts != 0 || !t.heights.empty()) __builtin_trap();
        return 0;
    }
    int n = t.verts;
    if (t.size_log2 < 0 || t.size_log2 > 6 || n != (2 << t.size_log2) + 1) __builtin_trap();
    if (t.heights.size() != (size_t)n * n || t.base_heights.size() != t.heights.size() || t.light.size() != t.heights.size())
        __builtin_trap();
    if (!std::isfinite(t.spacing) || !(t.spacing > 0) || !std::isfinite(t.world_size)) __builtin_trap();
    float lo = std::fmin(t.min_height, t.max_height), hi = std::fmax(t.min_height, t.max_height);
    float slack = std::fmax(std::fabs(lo), std::fabs(hi)) * 1e-6f;  // rounding of low + span * s
    for (float h : t.heights)
        if (!std::isfinite(h) || h < lo - slack || h > hi + slack) __builtin_trap();
    if (t.tilemap.size() != (size_t)1 << (2 * t.size_log2)) __builtin_trap();
    for (uint8_t tile : t.tilemap)
        if (tile >= t.tile_count) __builtin_trap();
    const float probes[][2] = {{0, 0}, {-5, 3}, {t.world_size * 0.37f, t.world_size * 0.61f}, {t.world_size + 9, 1}};
    for (const auto& p : probes) {
        float nrm[3];
        terrain_normal_at(&t, p[0], p[1], nrm);
        if (!std::isfinite(terrain_height_at(&t, p[0], p[1])) || !std::isfinite(nrm[0]) || !std::isfinite(nrm[1]) ||
            !std::isfinite(nrm[2]))
            __builtin_trap();
        terrain_tile(&t, terrain_tile_at(&t, p[0], p[1]));
    }
    terrain_free(&t);
    return 0;
}
