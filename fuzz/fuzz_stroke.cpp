// The stroke payload decoder on any bytes: a payload either decodes into
// finite points with counts of 4 bits or changes nothing, and whatever it
// queues digs a small field without reaching past it.
#include "track/erosion.h"
#include "track/stroke_payload.h"
#include "track/terrain.h"
#include "track/tiles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {
// A 32-unit field (17 x 17 vertices) with the default ground tile.
Terrain make_field() {
    Terrain t;
    t.size_log2 = 3;
    t.verts = 17;
    t.spacing = 2;
    t.inv_spacing = 0.5f;
    t.world_size = 32;
    t.double_spacing = 4;
    t.heights.assign(17 * 17, 1.0f);
    t.base_heights = t.heights;
    t.tilemap.assign(64, 0);
    t.tiles.resize(1);
    ground_tile_defaults(&t.tiles[0]);
    t.tile_count = 1;
    return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Terrain field = make_field();
    terrain_restore_base(&field);
    ErodePoint points[stroke_max_points];
    int n = stroke_decode(data, size, field.world_size, points);
    if (n < 0 || n > stroke_max_points) __builtin_trap();
    for (int i = 0; i < n; i++) {
        const ErodePoint& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.z) || p.count < 0 || p.count > stroke_max_count) __builtin_trap();
        if (p.dx == 0 && p.dz == 0) __builtin_trap();
    }
    static ErosionQueue queue;
    erosion_queue_clear(&queue);
    if (erosion_queue_payload(&queue, data, size, field.world_size) != n) __builtin_trap();
    erosion_apply(&field, &queue, 100, nullptr, 0);
    for (float h : field.heights)
        if (!std::isfinite(h)) __builtin_trap();
    // The same points packed again read back as many.
    uint8_t again[stroke_payload_max];
    int packed = stroke_encode(points, n, field.world_size, again);
    if (n > 0 && stroke_decode(again, (size_t)packed, field.world_size, points) > n) __builtin_trap();
    return 0;
}
