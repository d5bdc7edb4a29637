// zr_race: runs a whole race headless, as fast as the machine allows.
//   zr_race --data DIR --track NAME [--home DIR] [--riders N] [--laps N]
//           [--minutes N] [--seed N] [--max-seconds S] [--trace TICKS] [--quiet]
// Fills slots 0..N-1 with robots (until robots ride lines of their own, the
// centreline autopilot rides them), races a lap race (or a timed race with
// --minutes, --laps then being the extra laps), writes "@results.txt" into
// the home directory when the results are final, and prints the results and
// the speed: the real-time factor and microseconds per rider per tick.
// --max-seconds ends a race that has not finished after that much race time
// (exit code 3). --trace prints where each rider is every TICKS ticks. With
// the same seed two runs write the same results.
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track.h"
#include "track/track_list.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void usage() {
    fprintf(stderr,
            "usage: zr_race --data DIR --track NAME [--home DIR] [--riders N] [--laps N] [--minutes N] [--seed N]\n"
            "               [--max-seconds S] [--trace TICKS] [--quiet]\n");
    exit(2);
}

bool parse_int(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::string data, track, home;
    long long riders = 4, laps = 3, minutes = 0, seed = 1, max_seconds = -1, trace = 0;
    bool quiet = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        auto number = [&](long long low, long long high, long long* out) {
            if (!parse_int(next(), low, high, out)) usage();
        };
        if (a == "--data") data = next();
        else if (a == "--track") track = next();
        else if (a == "--home") home = next();
        else if (a == "--riders") number(1, rider_slot_count, &riders);
        else if (a == "--laps") number(0, 1000, &laps);
        else if (a == "--minutes") number(0, 600, &minutes);
        else if (a == "--seed") number(0, 0xffffffffLL, &seed);
        else if (a == "--max-seconds") number(1, 1000000, &max_seconds);
        else if (a == "--trace") number(1, 1 << 20, &trace);
        else if (a == "--quiet") quiet = true;
        else usage();
    }
    if (data.empty() || track.empty() || (laps == 0 && minutes == 0)) usage();
    files_set_search_dirs(home.empty() ? nullptr : home.c_str(), data.c_str());
    files_build_index();
    track_list_build();

    Sim* sim = sim_create();
    sim_set_terrain(sim, &g_track.terrain);
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = (int)laps;
    request.time_limit_ticks = (int)(minutes * 60 * 128);
    request.seed = seed;
    Race* race = &g_race;
    if (!race_reset(race, &g_track, sim, request)) {
        fprintf(stderr, "zr_race: can't load track '%s'\n", track.c_str());
        for (int i = 0; message_recent(i); i++) fprintf(stderr, "  %s\n", message_recent(i));
        return 1;
    }
    if (!race_has_timing(race)) {
        fprintf(stderr, "zr_race: track '%s' has no timing gates\n", track.c_str());
        return 1;
    }
    // Without a limit: the race length, and the laps again for a slow field.
    if (max_seconds < 0) max_seconds = 120 + minutes * 60 + (laps + 1) * 600;
    int end_tick = race->now + (int)(max_seconds * 128);
    int occupied = 0;
    for (Rider* r : sim->riders) occupied += r != nullptr;

    auto begin = std::chrono::steady_clock::now();
    int start_tick = race->now;
    while (!race->results_final && race->now < end_tick) {
        race_tick(race, sim);
        if (trace && race->now % trace == 0)
            for (const Rider* r : sim->riders) {
                if (!r) continue;
                const dReal* p = dBodyGetPosition(r->body[body_frame]);
                printf("%8.3f slot %d at %.1f %.1f %.1f speed %.1f gates %d crashes %d\n", race->now * tick_seconds,
                       r->slot, p[0], p[1], p[2], rider_speed(r), race->next_gate[r->slot], r->crash_count);
            }
    }
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    int ticks = race->now - start_tick;
    double simulated = ticks * tick_seconds;

    char length[64];
    race_length_text(race, length, sizeof length);
    if (!quiet) {
        printf("%s on %s, %d riders, seed %lld\n", length, track.c_str(), occupied, seed);
        int n;
        const RaceEntry* list = race_displayed_list(race, &n);
        for (int i = 0; i < n; i++) {
            int s = list[i].slot;
            char best[32];
            race_format_time(race_lap_time(race, s, race_best_lap(race, s)), best, sizeof best);
            char total[32];
            race_format_time((float)((list[i].tick - race->gate_drop_tick) * tick_seconds), total, sizeof total);
            printf("%3d. %3s %-14s laps %d  time %s  best %s  crashes %d%s\n", i + 1, race->entrant[s].number,
                   race->entrant[s].bike, race_laps_completed_at(race, list[i].passed), total, best,
                   sim->riders[s] ? sim->riders[s]->crash_count : 0, race_finished(race, s) ? "" : "  (not finished)");
        }
    }
    printf("race time %.1f s in %.2f s real: real-time factor %.1f, %.2f us per rider per tick\n", simulated, real,
           real > 0 ? simulated / real : 0, ticks && occupied ? real * 1e6 / ticks / occupied : 0);
    bool finished = race->results_final;
    if (!finished) printf("not finished after %lld s of race time\n", max_seconds);
    sim_destroy(sim);
    race_unload_track(&g_track);
    model_collect(true);
    track_list_free();
    files_free_index();
    return finished ? 0 : 3;
}
