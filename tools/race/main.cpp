// zr_race: runs a whole race headless, as fast as the machine allows.
//   zr_race [--data DIR] --track NAME [--home DIR] [--robots N] [--skill S]
//           [--practice] [--laps N] [--minutes N] [--seed N] [--max-seconds S]
//           [--trace TICKS] [--erode F] [--rut-map FILE.png] [--centreline] [--demo] [--play FILE]
//           [--quiet] [--threads N]
// Fills slots 0..N-1 with robots of skill S (novice, amateur or expert; the
// track's lines of that skill; --practice: every robot a tester;
// --centreline: they ride the centreline autopilot instead of lines;
// --riders is the old name of --robots), races a lap race (or a timed race with
// --minutes, --laps then being the extra laps), writes "@results.txt" into
// the home directory when the results are final, and prints the results and
// the speed: the real-time factor and microseconds per rider per tick.
// --max-seconds ends a race that has not finished after that much race time
// (exit code 3). --trace prints where each rider is every TICKS ticks. With
// the same seed two runs write the same results.
// --erode F races with the erosion rate F (0..100, as the game's --erode):
// the queued ruts are dug every second tick (a game's frame), and after the
// race the queue is drained and the ground surveyed against its base
// heights: along the line the wheels rode, beside it, far from it, the
// volume dug and laid, and a digest of the heights (the same seed digs the
// same ruts); then the race is reset and the ground checked back
// at its base heights. Without --erode the ground is checked unchanged.
// --demo records the race into "@demos/default.zrdemo" of the home
// directory and prints its size per rider and minute. --play FILE plays a
// demo instead of racing (its track, length and riders) to its end and
// prints the cost of a playback tick.
// --rut-map writes the ground's change as a picture, one pixel per vertex
// (x right, z down): red where it was dug, green where dirt was laid, the
// brighter the more (full at half a unit), grey where it is untouched.
// --threads N finds the riders' contacts on N threads (0: one per core; the
// world step stays on one): the race and its results are the same, the speed
// printed is that of the main thread.
#include "../tool_options.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "image/io.h"
#include "race/race.h"
#include "race/timing.h"
#include "robots/robot.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track.h"
#include "track/track_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
const char* const usage_text =
    "usage: zr_race [--data DIR] --track NAME [--home DIR] [--robots N] [--skill novice|amateur|expert]\n"
    "               [--practice] [--laps N] [--minutes N] [--seed N] [--max-seconds S] [--trace TICKS]\n"
    "               [--erode F] [--rut-map FILE.png] [--centreline] [--demo]\n"
    "               [--play FILE] [--quiet] [--threads N]\n"
    "Runs a whole race of robots headless and prints the results and the speed.\n";

void usage() {
    fputs(usage_text, stderr);
    exit(2);
}

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

bool parse_int(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parse_rate(const char* text, double* out) {
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end || !(v >= 0 && v <= 100)) return false;
    *out = v;
    return true;
}

// Where the wheels rode: per grid vertex how often a touching wheel passed
// within a unit of it (the racing line is where they pass most), and
// whether one came within the reach of the dirt a point digs and throws
// (12 units); farther from every wheel the ground must be untouched.
constexpr float line_reach = 1, dirt_reach = 12;

struct RiddenGround {
    std::vector<uint16_t> passes;
    std::vector<uint8_t> reached;
    float last[rider_slot_count][2][2];
    bool seen[rider_slot_count][2] = {};
};

// Calls FN for every vertex within RADIUS of (x, z).
template <typename Fn>
void each_vertex_within(const Terrain* t, float x, float z, float radius, Fn fn) {
    int n = t->verts;
    int c0 = std::max(0, (int)std::ceil((x - radius) * t->inv_spacing));
    int c1 = std::min(n - 1, (int)std::floor((x + radius) * t->inv_spacing));
    int r0 = std::max(0, (int)std::ceil((z - radius) * t->inv_spacing));
    int r1 = std::min(n - 1, (int)std::floor((z + radius) * t->inv_spacing));
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++) {
            float dx = col * t->spacing - x, dz = row * t->spacing - z;
            if (dx * dx + dz * dz <= radius * radius) fn((size_t)col + (size_t)row * n);
        }
}

// Marks where each touching wheel is, every unit it travels.
void mark_wheels(RiddenGround* g, const Terrain* t, const Sim* sim) {
    for (const Rider* r : sim->riders) {
        if (!r) continue;
        for (int w = 0; w < 2; w++) {
            const WheelContact& c = r->wheel[w];
            if (c.refresh_depth <= 0) continue;
            float x = c.refresh_point[0], z = c.refresh_point[2];
            float* last = g->last[r->slot][w];
            if (g->seen[r->slot][w] && std::hypot(x - last[0], z - last[1]) < line_reach) continue;
            g->seen[r->slot][w] = true;
            last[0] = x, last[1] = z;
            each_vertex_within(t, x, z, dirt_reach, [&](size_t i) { g->reached[i] = 1; });
            each_vertex_within(t, x, z, line_reach, [&](size_t i) { g->passes[i] += g->passes[i] < 65535; });
        }
    }
}

// The ground against its base heights, by how far from the line: the line
// is where the wheels passed at least BUSY times, beside it where they
// passed less often or only threw dirt.
void survey(const RiddenGround& g, const Terrain* t, int busy) {
    long on = 0, on_below = 0, beside = 0, risen = 0, far_changed = 0;
    double dug = 0, laid = 0, on_change = 0, highest = 0, deepest = 0;
    size_t deepest_at = 0, highest_at = 0;
    for (size_t i = 0; i < t->heights.size(); i++) {
        double d = (double)t->heights[i] - t->base_heights[i];
        (d < 0 ? dug : laid) += d;
        if (g.passes[i] >= busy) {
            on++;
            on_below += d < 0;
            on_change += d;
            if (d < deepest) deepest = d, deepest_at = i;
        } else if (g.reached[i]) {
            beside++;
            risen += d > 0;
            if (d > highest) highest = d, highest_at = i;
        } else {
            far_changed += d != 0;
        }
    }
    auto x_of = [&](size_t i) { return (float)(i % (size_t)t->verts) * t->spacing; };
    auto z_of = [&](size_t i) { return (float)(i / (size_t)t->verts) * t->spacing; };
    printf("ruts: along the line (%d or more wheel passes) %ld vertices, %ld below their base heights (%.0f%%), "
           "mean change %.3f, deepest %.3f at (%.0f, %.0f)\n",
           busy, on, on_below, on ? 100.0 * on_below / on : 0.0, on ? on_change / on : 0.0, deepest, x_of(deepest_at),
           z_of(deepest_at));
    printf("ruts: beside the line %ld vertices, %ld risen above them, highest %.3f at (%.0f, %.0f)\n", beside, risen,
           highest, x_of(highest_at), z_of(highest_at));
    printf("ruts: far from the line %ld vertices changed\n", far_changed);
    printf("ruts: dug %.3f, laid %.3f: they differ by %.2f%% of the dug volume\n", -dug, laid,
           dug < 0 ? 100.0 * std::fabs(dug + laid) / -dug : 0.0);
}

bool at_base_heights(const Terrain* t) { return t->heights == t->base_heights; }

// A digest of every height, to compare the ground two runs left.
std::string heights_digest(const Terrain* t) {
    Sha1 s;
    sha1_begin(&s);
    sha1_add(&s, t->heights.data(), t->heights.size() * sizeof(float));
    uint8_t digest[20];
    sha1_finish(&s, digest);
    char hex[41];
    sha1_hex(digest, hex);
    return hex;
}

bool write_rut_map(const Terrain* t, const char* path) {
    int n = t->verts;
    std::vector<uint8_t> pixels(3 * (size_t)n * n, 40);
    for (size_t i = 0; i < t->heights.size(); i++) {
        double d = (double)t->heights[i] - t->base_heights[i];
        if (d == 0) continue;
        uint8_t level = (uint8_t)std::clamp(60 + std::fabs(d) * 2 * 195, 60.0, 255.0);
        // The writer takes the bottom row first.
        size_t col = i % (size_t)n, row = i / (size_t)n;
        uint8_t* p = &pixels[3 * (col + (size_t)(n - 1 - row) * n)];
        p[0] = d < 0 ? level : 0;
        p[1] = d > 0 ? level : 0;
        p[2] = 0;
    }
    return png_write_rgb(path, pixels.data(), n, n);
}
}  // namespace

int main(int argc, char** argv) {
    if (tool_help_or_version(argc, argv, "zr_race", usage_text)) return 0;
    std::string data, track, home;
    long long riders = 4, laps = 3, minutes = 0, seed = 1, max_seconds = -1, trace = 0, threads = 1;
    bool quiet = false;
    double erode = -1;
    std::string rut_map, play;
    bool demo = false, practice = false, centreline = false;
    int skill = 2;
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
        else if (a == "--riders" || a == "--robots") number(1, rider_slot_count, &riders);
        else if (a == "--skill") {
            std::string v = next();
            skill = v == "novice" ? 0 : v == "amateur" ? 1 : v == "expert" ? 2 : -1;
            if (skill < 0) usage();
        } else if (a == "--practice") practice = true;
        else if (a == "--centreline") centreline = true;
        else if (a == "--laps") number(0, 1000, &laps);
        else if (a == "--minutes") number(0, 600, &minutes);
        else if (a == "--seed") number(0, 0xffffffffLL, &seed);
        else if (a == "--max-seconds") number(1, 1000000, &max_seconds);
        else if (a == "--trace") number(1, 1 << 20, &trace);
        else if (a == "--quiet") quiet = true;
        else if (a == "--threads") number(0, sim_max_threads, &threads);
        else if (a == "--demo") demo = true;
        else if (a == "--play") play = next();
        else if (a == "--rut-map") rut_map = next();
        else if (a == "--erode") {
            if (!parse_rate(next(), &erode)) usage();
        }
        else usage();
    }
    if ((track.empty() && play.empty()) || (laps == 0 && minutes == 0)) usage();
    // Without --data: the game's own (installed beside the program).
    if (data.empty()) data = files_default_data_dir();
    files_set_search_dirs(home.empty() ? nullptr : home.c_str(), data.c_str());
    files_build_index();
    track_list_build();

    Session* session = session_create((int)threads);
    session->robots.practice = practice;
    session->robots.centreline = centreline;
    Sim* sim = session->sim;
    LoadedTrack& loaded = session->track;
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = (int)laps;
    request.time_limit_ticks = (int)(minutes * 60 * 128);
    request.seed = seed;
    request.erosion_setting = erode > 0 ? (int)(erode * 1024) : 0;
    request.skill = skill;
    request.record_demo = demo;
    DemoHeader header;
    if (!play.empty()) {
        if (!demo_open_playback(&session->demo, play.c_str(), &header)) {
            fprintf(stderr, "zr_race: can't play demo '%s'\n", play.c_str());
            return 1;
        }
        for (int& p : picks) p = pick_empty;
        track = header.track;
        request.track_dir = track.c_str();
        request.play_demo = true;
        request.laps = header.laps;
        request.time_limit_ticks = header.time_limit;
        request.gate_drop_tick = header.gate_drop;
    }
    Race* race = &session->race;
    if (!session_start_race(session, request)) {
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
    double cpu_begin = thread_seconds();
    int start_tick = race->now;
    RiddenGround ridden;
    ridden.passes.assign(loaded.terrain.heights.size(), 0);
    ridden.reached.assign(loaded.terrain.heights.size(), 0);
    int dug_points = 0, most_queued = 0;
    while (!race->results_final && race->now < end_tick) {
        session_tick(session);
        if (race->erosion_rate > 0) {
            mark_wheels(&ridden, &loaded.terrain, sim);
            most_queued = std::max(most_queued, race->erosion.count);
            if (race->now % 2 == 0) dug_points += session_erosion_frame(session).taken;
        }
        if (trace && race->now % trace == 0)
            for (const Rider* r : sim->riders) {
                if (!r) continue;
                const dReal* p = dBodyGetPosition(r->body[body_frame]);
                const RobotRider& rr = session->robots.rider[r->slot];
                printf("%8.3f slot %d at %.1f %.1f %.1f speed %.1f gates %d crashes %d recovery %d path %d/%d\n",
                       race->now * tick_seconds, r->slot, p[0], p[1], p[2], rider_speed(r), race->next_gate[r->slot],
                       r->crash_count, rr.recovery, rr.next, (int)rr.path.size());
            }
    }
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    double cpu = thread_seconds() - cpu_begin;
    int ticks = race->now - start_tick;
    double simulated = ticks * tick_seconds;
    if (demo) {
        demo_close_recording(&session->demo, &session->histories);
        request.record_demo = false;
        char path[1100];
        struct stat st;
        if (file_home_path("@demos/default.zrdemo", path, sizeof path) && stat(path, &st) == 0)
            printf("demo: %lld bytes, %.0f bytes per rider per minute\n", (long long)st.st_size,
                   occupied && simulated > 0 ? (double)st.st_size / occupied / (simulated / 60) : 0);
    }

    char length[64];
    race_length_text(race, length, sizeof length);
    if (!quiet) {
        printf("%s on %s, %d riders, seed %lld\n", length, track.c_str(), occupied, seed);
        int n, crashes = 0;
        float fastest_lap = 0, slowest_lap = 0;
        const RaceEntry* list = race_displayed_list(race, &n);
        for (int i = 0; i < n; i++) {
            int s = list[i].slot;
            char best[32];
            race_format_time(race_lap_time(race, s, race_best_lap(race, s)), best, sizeof best);
            char total[32];
            race_format_time((float)((list[i].tick - race->gate_drop_tick) * tick_seconds), total, sizeof total);
            // The slowest of its completed laps (the first from the gate).
            float slowest = 0;
            for (int lap = 1; lap <= race_laps_completed(race, s); lap++) {
                float t = race_lap_time(race, s, lap);
                slowest = std::max(slowest, t);
                if (t > 0) fastest_lap = fastest_lap > 0 ? std::min(fastest_lap, t) : t;
            }
            slowest_lap = std::max(slowest_lap, slowest);
            crashes += sim->riders[s] ? sim->riders[s]->crash_count : 0;
            char worst[32];
            race_format_time(slowest, worst, sizeof worst);
            printf("%3d. %3s %-14s laps %d  time %s  best %s  slowest %s  crashes %d%s\n", i + 1,
                   race->entrant[s].number, race->entrant[s].bike, race_laps_completed_at(race, list[i].passed), total,
                   best, worst, sim->riders[s] ? sim->riders[s]->crash_count : 0,
                   race_finished(race, s) ? "" : "  (not finished)");
        }
        char fast[32], slow[32];
        race_format_time(fastest_lap, fast, sizeof fast);
        race_format_time(slowest_lap, slow, sizeof slow);
        printf("laps: fastest %s, slowest %s; %d crashes\n", fast, slow, crashes);
    }
    // The machine's other work slows the wall clock; the thread's CPU time
    // is what the race itself cost.
    printf("race time %.1f s in %.2f s real (%.2f s cpu): real-time factor %.1f (%.1f cpu), %.2f us per rider per tick "
           "(%.2f cpu)\n",
           simulated, real, cpu, real > 0 ? simulated / real : 0, cpu > 0 ? simulated / cpu : 0,
           ticks && occupied ? real * 1e6 / ticks / occupied : 0, ticks && occupied ? cpu * 1e6 / ticks / occupied : 0);
    // Messages of the rigid-body library (a system it could not solve).
    printf("solver messages: %ld\n", sim_solver_messages());
    bool finished = race->results_final;
    if (!finished) printf("not finished after %lld s of race time\n", max_seconds);
    if (race->erosion_rate > 0) {
        int left = race->erosion.count, frames = 0;
        while (race->erosion.count > 0 && frames < 1000000) {
            dug_points += session_erosion_frame(session).taken;
            frames++;
        }
        printf("ruts: %d points taken from the queue, at most %d queued; the %d left at the end drained in %d frames\n",
               dug_points, most_queued, left, frames);
        // The line: where half the field's wheels passed on every lap.
        survey(ridden, &loaded.terrain, std::max(1, (int)(occupied * std::max(laps, 1LL))));
        printf("ruts: heights digest %s\n", heights_digest(&loaded.terrain).c_str());
        if (!rut_map.empty() && !write_rut_map(&loaded.terrain, rut_map.c_str()))
            fprintf(stderr, "zr_race: can't write %s\n", rut_map.c_str());
        session_start_race(session, request);
        printf("ruts: after the reset the heights %s the base heights\n",
               at_base_heights(&loaded.terrain) ? "equal" : "differ from");
    } else {
        printf("ground: the heights %s the base heights\n", at_base_heights(&loaded.terrain) ? "equal" : "differ from");
    }
    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    return finished ? 0 : 3;
}
