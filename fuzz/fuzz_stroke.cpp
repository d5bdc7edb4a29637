// The stroke payload decoder on any bytes: a payload either decodes into
// finite points with counts of 4 bits or changes nothing, and whatever it
// queues digs a small field without reaching past it.
#include "track/erosion.h"
#include "track/stroke_payload.h"
#include "track/terrain.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A 32-unit field (17 x 17 vertices) with the default ground tile.
    static Terrain field = [] {
        Terrain t;
        terrain_make_field(&t, 3, 2, 1);
        return t;
    }();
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
