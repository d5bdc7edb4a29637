// Simulation cost per rider per tick with 1, 10, 40 and 160 bikes riding
// straight lines, and the real-time factor of the full field.
//   zr_ride_bench [--data DIR] [--track NAME] [--seconds S] [--threads N] [--riders N]
// The headline figure is this thread's CPU time (other programs on a shared
// machine do not count); beside it the wall clock and the CPU time of all
// the process's threads, which tell what the helper threads bring: on a
// busy machine the wall clock counts the time waiting for a core too.
// --riders runs that count alone.
// Riders stand in a grid in the middle of the track (rows of 20, 8 ft
// apart, 30 ft between rows), settle for a second and then ride ahead at
// half throttle with the steer input at 0, over whatever lies ahead.
#include "core/files.h"
#include "sim/ride_script.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace {
TrackObjects g_bench_objects;
Terrain g_bench_terrain;
int g_threads = 1;

double clock_seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// A grid of rows of 20, 8 ft apart across and 30 ft between rows, in the
// middle of the track, facing the way the starting gate faces.
void start_position(int k, float* x, float* z, float* heading) {
    float a = g_bench_objects.start_slots.empty() ? 0 : g_bench_objects.start_slots[0].angle;
    float across = 8.0f * (float)(k % 20 - 10), back = 30.0f * (float)(k / 20);
    float c = std::cos(a), s = std::sin(a);
    *x = g_bench_terrain.world_size / 2 + across * c + back * s;
    *z = g_bench_terrain.world_size / 2 - across * s + back * c;
    *heading = a;
}

double run(int count, double seconds) {
    long messages = sim_solver_messages();
    Sim* sim = sim_create();
    sim_set_threads(sim, g_threads);
    sim_set_terrain(sim, &g_bench_terrain);
    Setup setup;
    setup_defaults(&setup);
    for (int i = 0; i < count; i++) {
        Rider* r = bike_build(sim, i, setup.bike, "1");
        setup_apply(r, &setup, true);
        float x, z, heading;
        start_position(i, &x, &z, &heading);
        rider_place(r, x, z, heading);
    }
    std::vector<std::string> errors;
    RideScript script = ride_script_parse("128 1000000 throttle=0.5\n", &errors);
    int settle = 128, ticks = (int)(seconds * 128);
    auto tick_once = [&]() {
        for (int i = 0; i < count; i++) ride_script_apply(&script, sim->riders[i], sim->tick);
        sim_step(sim);
        sim->tick++;
    };
    for (int t = 0; t < settle; t++) tick_once();
    double start = clock_seconds(CLOCK_THREAD_CPUTIME_ID), wall_start = clock_seconds(CLOCK_MONOTONIC),
           cpu_start = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int t = 0; t < ticks; t++) tick_once();
    double elapsed = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start, wall = clock_seconds(CLOCK_MONOTONIC) - wall_start,
           cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    int crashed = 0;
    for (int i = 0; i < count; i++) crashed += sim->riders[i]->crash_count > 0;
    uint64_t hash = sim_state_hash(sim);
    sim_destroy(sim);
    double per_tick_us = elapsed / ticks * 1e6;
    printf("%4d riders: %8.1f us/tick  %6.2f us/rider/tick  real-time x%.2f  crashed %d", count, per_tick_us,
           per_tick_us / count, tick_seconds / (elapsed / ticks), crashed);
    double per_rider = 1e6 / ticks / count;
    printf("  %d thread%s: wall %.2f us/rider/tick (real-time x%.2f), all threads' CPU %.2f us/rider/tick  hash %016llx"
           "  solver messages %ld\n",
           g_threads, g_threads > 1 ? "s" : "", wall * per_rider, tick_seconds / (wall / ticks), cpu * per_rider,
           (unsigned long long)hash, sim_solver_messages() - messages);
    return per_tick_us;
}
}  // namespace

int main(int argc, char** argv) {
    std::string data = ZR_BENCH_DATA_DIR, track = "rabbithill";
    double seconds = 4;
    int only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!strcmp(argv[i], "--track")) track = argv[i + 1];
        else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--threads")) g_threads = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--riders")) only = atoi(argv[i + 1]);
    }
    if (only < 0 || only > rider_slot_count) {
        fprintf(stderr, "zr_ride_bench: --riders takes 1..%d\n", rider_slot_count);
        return 2;
    }
    if (g_threads <= 0) g_threads = sim_core_count();
    files_set_search_dirs(nullptr, data.c_str());
    files_build_index();
    if (!terrain_load(&g_bench_terrain, track.c_str())) {
        fprintf(stderr, "zr_ride_bench: can't load track '%s' from %s\n", track.c_str(), data.c_str());
        return 1;
    }
    objects_load(&g_bench_objects, &g_bench_terrain, track.c_str());
    printf("track %s (%.0f ft, %d start slots), %.1f s of riding per count\n", track.c_str(), g_bench_terrain.world_size,
           (int)g_bench_objects.start_slots.size(), seconds);
    std::vector<int> counts = {1, 10, 40, 160};
    if (only) counts = {only};
    for (int count : counts) run(count, seconds);
    objects_clear(&g_bench_objects);
    model_collect(true);
    terrain_free(&g_bench_terrain);
    files_free_index();
    return 0;
}
