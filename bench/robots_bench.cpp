// Robots' cost: a field of robots (40 by default) racing on their lines on
// the default track. Prints the real-time factor and the microseconds per
// rider per tick of the whole race tick after the drop, and the robots' own
// share (their controls and line bookkeeping), all in this thread's CPU
// time; beside them the wall clock and the CPU time of all threads (with
// --threads above 1 the helpers find contacts too).
//   zr_robots_bench [--data DIR] [--track NAME] [--robots N] [--seconds S] [--seed N] [--skill 0..2]
//                   [--threads N]
// The robots' share is timed around their two calls in the session's tick,
// robot_control and robot_bookkeeping: the link of this program routes the
// session's calls of them through the timed wrappers below (the linker's
// --wrap, set in CMakeLists.txt), which call the robots' own, so the tick
// runs as it always does and nothing in it is run twice. (Timing the same
// race again with the robots on the centreline autopilot and taking the
// difference measures something else: the riders of the autopilot's pack
// touch about twice as often, and on the default race those contacts cost
// more than the robots do, so the difference comes out below zero.)
#include "core/files.h"
#include "race/race.h"
#include "robots/robot.h"
#include "session/session.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track_list.h"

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

// The thread CPU seconds spent in the robots' calls.
double robot_seconds = 0;
}  // namespace

// The robots' own robot_control and robot_bookkeeping (by their linker
// names), and the wrappers the session's tick calls instead. Should either
// function's parameters change, so does its linker name, and this program
// no longer links until the names here and in CMakeLists.txt follow.
extern "C" {
void __real__Z13robot_controlP6RobotsP4RaceP5Rider(Robots* robots, Race* race, Rider* r);
void __real__Z17robot_bookkeepingP6RobotsP4RaceP5Rideri(Robots* robots, Race* race, Rider* r, int passed_before);

void __wrap__Z13robot_controlP6RobotsP4RaceP5Rider(Robots* robots, Race* race, Rider* r) {
    double t = thread_seconds();
    __real__Z13robot_controlP6RobotsP4RaceP5Rider(robots, race, r);
    robot_seconds += thread_seconds() - t;
}

void __wrap__Z17robot_bookkeepingP6RobotsP4RaceP5Rideri(Robots* robots, Race* race, Rider* r, int passed_before) {
    double t = thread_seconds();
    __real__Z17robot_bookkeepingP6RobotsP4RaceP5Rideri(robots, race, r, passed_before);
    robot_seconds += thread_seconds() - t;
}
}

int main(int argc, char** argv) {
    std::string data = ZR_BENCH_DATA_DIR, track = "rabbithill";
    int robots = 40, seconds = 60, seed = 1, skill = 2, threads = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!strcmp(argv[i], "--track")) track = argv[i + 1];
        else if (!strcmp(argv[i], "--robots")) robots = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds")) seconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) seed = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--skill")) skill = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--threads")) threads = atoi(argv[i + 1]);
    }
    if (threads <= 0) threads = sim_core_count();
    if (robots < 1 || robots > rider_slot_count || seconds < 1 || skill < 0 || skill > 2) {
        fprintf(stderr, "usage: zr_robots_bench [--data DIR] [--track NAME] [--robots 1..160] [--seconds S] [--seed N] "
                        "[--skill 0..2]\n");
        return 2;
    }
    files_set_search_dirs(nullptr, data.c_str());
    files_build_index();
    track_list_build();
    Session* session = session_create(threads);
    Sim* sim = session->sim;
    int picks[rider_slot_count] = {};
    for (int k = 0; k < robots; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = 1000;
    request.seed = seed;
    request.skill = skill;
    Race* race = &session->race;
    if (!session_start_race(session, request)) {
        fprintf(stderr, "zr_robots_bench: can't load track '%s'\n", track.c_str());
        return 1;
    }
    while (race->now <= race->gate_drop_tick) session_tick(session);
    robot_seconds = 0;
    int ticks = seconds * 128;
    timespec ts;
    auto seconds_of = [&](clockid_t clock) {
        clock_gettime(clock, &ts);
        return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
    };
    double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID), wall = seconds_of(CLOCK_MONOTONIC),
           all_cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    long long touching_before = sim->touching_pairs;
    for (int t = 0; t < ticks; t++) session_tick(session);
    double touching = (double)(sim->touching_pairs - touching_before) / ticks;
    cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu;
    wall = seconds_of(CLOCK_MONOTONIC) - wall;
    all_cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - all_cpu;
    int gates = 0;
    for (int k = 0; k < robots; k++) gates += race->next_gate[k];
    printf("%d robots on %s racing %d s (seed %d): real-time factor %.1f, %.2f us per rider per tick, of which "
           "robots %.2f us (%.0f%%); %d timing gates passed; hash %016llx\n",
           robots, track.c_str(), seconds, seed, seconds / cpu, cpu * 1e6 / ticks / robots,
           robot_seconds * 1e6 / ticks / robots, cpu > 0 ? 100 * robot_seconds / cpu : 0, gates,
           (unsigned long long)sim_state_hash(sim));
    printf("  %d thread%s: wall %.2f us per rider per tick (real-time factor %.1f), all threads' CPU %.2f; %.2f rider "
           "pairs touching per tick; solver messages %ld\n",
           threads, threads > 1 ? "s" : "", wall * 1e6 / ticks / robots, seconds / wall, all_cpu * 1e6 / ticks / robots,
           touching, sim_solver_messages());
    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    return 0;
}
