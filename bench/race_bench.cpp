// The race tick's cost with a field of robots on the default track: from
// the reset through the wait at the gate and on into the race, in thread
// CPU time (what the machine's other work does not inflate) and wall time.
// The robots ride the centreline autopilot rather than their lines (what
// riding lines costs is zr_robots_bench's figure).
//   zr_race_bench [--data DIR] [--track NAME] [--riders N] [--seconds S] [--seed N]
// Prints, for the wait at the gate and for S seconds of racing after the
// drop (default 60), the real-time factor and microseconds per rider per
// tick, and the peak resident memory of the process.
#include "core/files.h"
#include "race/race.h"
#include "race/timing.h"
#include "session/session.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track_list.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak resident set of this process in kB (VmHWM), 0 when unknown.
long peak_resident_kb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

// Runs the race until tick END and prints the phase's figures.
void run_phase(const char* name, Session* session, int end, int riders) {
    const Race* race = &session->race;
    int ticks = end - race->now;
    double cpu = thread_seconds(), wall = wall_seconds();
    while (race->now < end) session_tick(session);
    cpu = thread_seconds() - cpu;
    wall = wall_seconds() - wall;
    double simulated = ticks / 128.0;
    printf("%-14s %6.1f s of race: real-time factor %6.1f (cpu) %6.1f (wall), %6.2f us per rider per tick (cpu), "
           "%6.2f (wall)\n",
           name, simulated, cpu > 0 ? simulated / cpu : 0, wall > 0 ? simulated / wall : 0,
           ticks ? cpu * 1e6 / ticks / riders : 0, ticks ? wall * 1e6 / ticks / riders : 0);
}
}  // namespace

int main(int argc, char** argv) {
    std::string data = ZR_BENCH_DATA_DIR, track = "rabbithill";
    int riders = 20, seconds = 60, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!strcmp(argv[i], "--track")) track = argv[i + 1];
        else if (!strcmp(argv[i], "--riders")) riders = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds")) seconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) seed = atoi(argv[i + 1]);
    }
    if (riders < 1 || riders > rider_slot_count || seconds < 1) {
        fprintf(stderr, "usage: zr_race_bench [--data DIR] [--track NAME] [--riders 1..160] [--seconds S] [--seed N]\n");
        return 2;
    }
    files_set_search_dirs(nullptr, data.c_str());
    files_build_index();
    track_list_build();
    Session* session = session_create();
    session->robots.centreline = true;
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = 1000;
    request.seed = seed;
    Race* race = &session->race;
    if (!session_start_race(session, request)) {
        fprintf(stderr, "zr_race_bench: can't load track '%s'\n", track.c_str());
        return 1;
    }
    printf("%d robots on %s, seed %d\n", riders, track.c_str(), seed);
    run_phase("at the gate", session, race->gate_drop_tick + 1, riders);
    run_phase("racing", session, race->now + seconds * 128, riders);
    int gates = 0;
    for (int k = 0; k < riders; k++) gates += race->next_gate[k];
    printf("timing gates passed: %d; peak resident memory %ld kB; solver messages %ld\n", gates, peak_resident_kb(),
           sim_solver_messages());
    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    return 0;
}
