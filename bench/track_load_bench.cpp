// Prints how long a headless load of a track takes (default: the generated
// "rabbithill"), and how fast the terrain queries the simulation makes are.
//   track_load_bench [TRACK_DIR [DATA_DIR]]
#include "core/clock.h"
#include "core/files.h"
#include "track/lighting.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    const char* track = argc > 1 ? argv[1] : "rabbithill";
    const char* data = argc > 2 ? argv[2] : ZR_BENCH_DATA_DIR;
    files_set_search_dirs(nullptr, data);
    files_build_index();
    Terrain terrain;
    TrackObjects objects;
    // Five full loads; the best and the mean are printed. Lighting is loaded each time into a
    // local that is then dropped.
    const int loads = 5;
    double best = 1e9, total = 0;
    for (int i = 0; i < loads; i++) {
        double start = clock_now_seconds();
        Lighting lighting;
        lighting_load(&lighting, track);
        if (!terrain_load(&terrain, track)) {
            fprintf(stderr, "can't load %s from %s\n", track, data);
            return 1;
        }
        objects_load(&objects, &terrain, track);
        double t = clock_now_seconds() - start;
        best = t < best ? t : best;
        total += t;
        // Every load but the last is freed. The final terrain and objects stay for the counts and
        // the query loop.
        if (i + 1 < loads) {
            terrain_free(&terrain);
            model_collect(true);
        }
    }
    printf("%s: %d vertices per side, %d tiles, %zu statues, %zu billboards\n", track, terrain.verts,
           terrain.tile_count, objects.statues.size(), objects.billboards.size());
    printf("headless load: best %.1f ms, mean %.1f ms over %d loads\n", best * 1e3, total / loads * 1e3, loads);

    // A fixed seed, so every run queries the same positions.
    std::mt19937 rng(1);
    // Positions are uniform over [0, world_size) on both x and z.
    std::uniform_real_distribution<float> pos(0.0f, terrain.world_size);
    const int queries = 4000000;
    // Every result is summed into sink and printed as a checksum, so the calls' results are used.
    float sink = 0;
    double start = clock_now_seconds();
    for (int i = 0; i < queries; i++) {
        float n[3];
        float x = pos(rng), z = pos(rng);
        sink += terrain_height_at(&terrain, x, z);
        terrain_normal_at(&terrain, x, z, n);
        sink += n[0] + (float)terrain_tile_at(&terrain, x, z);
    }
    double t = clock_now_seconds() - start;
    // One query is all three calls. For example, 0.2 s over 4000000 queries prints 50.0 ns.
    printf("height + normal + tile query: %.1f ns each (checksum %.1f)\n", t / queries * 1e9, sink);
    terrain_free(&terrain);
    model_collect(true);
    return 0;
}
