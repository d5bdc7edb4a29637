// Robots' cost: a field of robots (40 by default) racing on their lines on
// the default track. Prints the real-time factor and the microseconds per
// rider per tick of the whole race tick after the drop, and the robots' own
// share (their controls and line bookkeeping), all in this thread's CPU
// time; beside them the wall clock and the CPU time of all threads (with
// --threads above 1 the helpers find contacts too).
//   zr_robots_bench [--data DIR] [--track NAME] [--robots N] [--seconds S] [--seed N] [--skill 0..2]
//                   [--threads N] [--laps N [--cuts 1]] [--centreline 1] [--counter-steer 1]
// With --laps it races that many laps to the final results instead and
// prints each rider's laps, best and slowest lap, crashes and penalty for
// cutting the track (the gate indices it missed), and for the field the
// time robots spent in recovery and the ticks riders spent touching each
// other (pairs). --cuts 1 adds every crash (where, how fast, how leant,
// how long after touching another rider) and every gate missed: where the
// front wheel and the robot's path crossed the gate's line (sideways from
// its centre, against its radius), whether that stretch of path was a
// line's own points or a join between two lines, the robot's recovery
// count and how long since it touched another rider; then every pair of
// lines either side of every gate, joined as a robot joins them, whose
// path misses the gate. --centreline 1: the robots ride the centreline
// autopilot instead of their lines (as hud_bench's race does).
// --counter-steer 1: they steer by counter-steering and recover by roll
// rate in normal steering (Robots::counter_steer) rather than in the
// arcade assist.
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
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/contact.h"
#include "track/objects.h"
#include "robots/robot.h"
#include "session/session.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The thread CPU seconds spent in the robots' calls.
double robot_seconds = 0;

// A timing gate's frame: sideways offset and distance ahead of (x, z).
struct GateFrame {
    const TimingGate* gate = nullptr;
    double side(double x, double z) const {
        return (x - gate->centre[0]) * -gate->forward[2] + (z - gate->centre[2]) * gate->forward[0];
    }
    double ahead(double x, double z) const {
        return (x - gate->centre[0]) * gate->forward[0] + (z - gate->centre[2]) * gate->forward[2];
    }
};
GateFrame gate_frame(const Race* race, long long k) {
    GateFrame f;
    int g = race_gate_for_index(race, k);
    if (g >= 0) f.gate = &race->objects->gates[(size_t)g];
    return f;
}

// Whether (x, z) is one of the line set's own points (not one a join moved).
bool line_point(const LineSet& set, float x, float z) {
    for (const LineGroup& g : set.groups)
        for (const LineSlot& s : g.slots)
            for (const LinePoint& p : s.points)
                if (p.x == x && p.z == z) return true;
    return false;
}

// Where a robot's front wheel crossed a gate's line, and its path there.
struct Crossing {
    int slot;
    long long index;
    int tick;
    double wheel_side;
    double path_side;  // where the path crosses the gate's line (nan: nowhere near)
    bool path_joined;  // that stretch of path is a join, not a line's own points
    int recovery;      // the robot's recovery count then
    double since_contact;  // seconds since it last touched another rider
};

void print_time(const char* label, float seconds) {
    char text[32];
    race_format_time(seconds, text, sizeof text);
    printf("%s%s", label, text);
}

// The race of LAPS laps to its final results, with the cuts.
int race_report(Session* session, int robots, int laps, bool cuts) {
    Race* race = &session->race;
    Sim* sim = session->sim;
    std::vector<Crossing> crossings;
    double wheel[rider_slot_count][2] = {};
    int end = race->gate_drop_tick + (laps + 1) * 300 * 128;
    int recoveries = 0, recovery_ticks = 0, last_recovery[rider_slot_count] = {};
    long long touching_before = sim->touching_pairs;
    while (!race->results_final && race->now < end) {
        int passed[rider_slot_count];
        for (int s = 0; s < robots; s++) passed[s] = race->next_gate[s];
        for (int s = 0; s < robots; s++) {
            int rec = session->robots.rider[s].recovery;
            if (rec > 0) recovery_ticks++;
            if (rec == 3 && last_recovery[s] == 0) recoveries++;
            last_recovery[s] = rec;
        }
        int crashes_before[rider_slot_count];
        for (int s = 0; s < robots; s++) crashes_before[s] = sim->riders[s] ? sim->riders[s]->crash_count : 0;
        session_tick(session);
        if (cuts)
            for (int s = 0; s < robots; s++) {
                const Rider* r = sim->riders[s];
                if (!r || r->crash_count == crashes_before[s]) continue;
                printf("crash: robot %s at %.2f s gate %d speed %.1f lean %.2f touched a rider %.2f s before, rider body's up axis %.2f up, recovery %d\n",
                       race->entrant[s].number, race->now * tick_seconds, race->next_gate[s], rider_speed(r),
                       rider_lean_angle(r), (race->now - r->last_collision_tick) * tick_seconds,
                       dBodyGetRotation(r->body[body_rider])[5], session->robots.rider[s].recovery);
            }
        for (int s = 0; s < robots && cuts; s++) {
            const Rider* r = sim->riders[s];
            if (!r) continue;
            const dReal* p = dBodyGetPosition(r->body[body_front_wheel]);
            for (long long k = std::max(passed[s] - 2, 0); k <= passed[s] + 2; k++) {
                GateFrame g = gate_frame(race, k);
                if (!g.gate) continue;
                double a0 = g.ahead(wheel[s][0], wheel[s][1]), a1 = g.ahead(p[0], p[2]);
                double side = g.side(p[0], p[2]);
                if (!(a0 < 0 && a1 >= 0) || std::fabs(side) > 100) continue;
                Crossing c{s, k, race->now, side, NAN, false, session->robots.rider[s].recovery,
                           (race->now - r->last_collision_tick) * tick_seconds};
                const std::vector<LinePoint>& path = session->robots.rider[s].path;
                double best = 1e30;
                for (size_t i = 1; i < path.size(); i++) {
                    const LinePoint &u = path[i - 1], &v = path[i];
                    double b0 = g.ahead(u.x, u.z), b1 = g.ahead(v.x, v.z);
                    if (!(b0 < 0 && b1 >= 0)) continue;
                    double t = b0 / (b0 - b1);
                    double ps = g.side(u.x + (v.x - u.x) * t, u.z + (v.z - u.z) * t);
                    if (std::fabs(ps - side) < best) {
                        best = std::fabs(ps - side);
                        c.path_side = ps;
                        c.path_joined = !line_point(session->robots.lines, u.x, u.z) ||
                                        !line_point(session->robots.lines, v.x, v.z);
                    }
                }
                crossings.push_back(c);
            }
            wheel[s][0] = p[0], wheel[s][1] = p[2];
        }
    }
    int finished = 0, crashes = 0, cutters = 0, penalty = 0;
    float fastest = 0, slowest = 0;
    for (int s = 0; s < robots; s++) {
        const Rider* r = sim->riders[s];
        finished += race_finished(race, s);
        crashes += r ? r->crash_count : 0;
        int pen = race_cut_penalty(race, s);
        cutters += pen > 0;
        penalty += pen;
        float worst = 0;
        for (int lap = 1; lap <= race_laps_completed(race, s); lap++) {
            float t = race_lap_time(race, s, lap);
            worst = std::max(worst, t);
            if (t > 0) fastest = fastest > 0 ? std::min(fastest, t) : t;
        }
        slowest = std::max(slowest, worst);
        printf("  %3s laps %d", race->entrant[s].number, race_laps_completed(race, s));
        print_time("  best ", race_lap_time(race, s, race_best_lap(race, s)));
        print_time("  slowest ", worst);
        printf("  crashes %d  cut %.2f s%s", r ? r->crash_count : 0, pen * tick_seconds,
               race_finished(race, s) ? "" : "  (not finished)");
        for (long long k = 0; k < race->next_gate[s]; k++)
            if (race_gate_tick(race, s, k) < 0) printf(" [missed %lld]", k);
        printf("\n");
    }
    printf("%d laps, %d robots, seed %llu: %d finished, %d crashes", laps, robots,
           (unsigned long long)race->seed, finished, crashes);
    print_time(", laps fastest ", fastest);
    print_time(" slowest ", slowest);
    printf(", %d penalised for cutting (%.2f s)%s; %d recoveries (%.1f s); %lld ticks of riders touching\n", cutters,
           penalty * tick_seconds, race->results_final ? "" : ", results not final", recoveries,
           recovery_ticks * tick_seconds, sim->touching_pairs - touching_before);
    if (!cuts) return 0;
    for (const Crossing& c : crossings) {
        if (c.index >= race->next_gate[c.slot] || race_gate_tick(race, c.slot, c.index) >= 0) continue;
        GateFrame g = gate_frame(race, c.index);
        printf("missed: robot %s gate index %lld (radius %.0f) at %.2f s: the wheel crossed %.1f ft from the centre, its path %.1f "
               "(%s); recovery %d, %.1f s after touching a rider\n",
               race->entrant[c.slot].number, c.index, g.gate->radius, c.tick * tick_seconds, c.wheel_side, c.path_side,
               std::isnan(c.path_side) ? "no path there" : c.path_joined ? "a join" : "a line's own points", c.recovery,
               c.since_contact);
    }
    // Every pair of lines either side of each gate, joined as a robot joins
    // them: where the joined path crosses the gate's line.
    {
        const LineSet& set = session->robots.lines;
        int groups = lines_group_count(set);
        int pairs = 0, missing = 0, compatible_missing = 0;
        for (long long k = 0; k < groups; k++) {
            GateFrame g = gate_frame(race, k);
            if (!g.gate) continue;
            const LineGroup &ga = set.groups[(size_t)lines_group_of(set, k)], &gb = set.groups[(size_t)lines_group_of(set, k + 1)];
            for (const LineSlot& a : ga.slots)
                for (const LineSlot& b : gb.slots) {
                    if (a.points.size() < 6 || b.points.size() < 2) continue;
                    std::vector<LinePoint> path(a.points);
                    int j = (int)path.size(), i = j - 5;
                    path.insert(path.end(), b.points.begin(), b.points.end());
                    const double unused[2] = {0, 0};
                    robot_join_path(&path, i, j, unused, unused);
                    // The crossing of the gate's line by the joined stretch.
                    double side = NAN;
                    for (int q = std::max(i - 1, 1); q < (int)path.size() && q <= j + 2; q++) {
                        const LinePoint &u = path[(size_t)q - 1], &v = path[(size_t)q];
                        double b0 = g.ahead(u.x, u.z), b1 = g.ahead(v.x, v.z);
                        if (b0 < 0 && b1 >= 0) {
                            double t = b0 / (b0 - b1);
                            side = g.side(u.x + (v.x - u.x) * t, u.z + (v.z - u.z) * t);
                        }
                    }
                    pairs++;
                    bool miss = !(std::fabs(side) <= g.gate->radius);
                    missing += miss;
                    bool ok = lines_compatible(a, b);
                    compatible_missing += miss && ok;
                    if (miss)
                        printf("join misses gate index %lld (radius %.0f): lines %d and %d%s cross %.1f ft from the centre\n", k,
                               g.gate->radius, a.id, b.id, ok ? " (compatible)" : "", side);
                }
        }
        printf("joins: %d pairs of lines either side of a gate, %d joined paths miss it (%d of them compatible)\n", pairs,
               missing, compatible_missing);
    }
    return 0;
}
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
    int robots = 40, seconds = 60, seed = 1, skill = 2, threads = 1, laps = 0;
    bool cuts = false, centreline = false, counter_steer = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!strcmp(argv[i], "--track")) track = argv[i + 1];
        else if (!strcmp(argv[i], "--robots")) robots = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds")) seconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) seed = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--skill")) skill = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--threads")) threads = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--laps")) laps = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--cuts")) cuts = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--centreline")) centreline = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--counter-steer")) counter_steer = atoi(argv[i + 1]) != 0;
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
    session->robots.centreline = centreline;
    session->robots.counter_steer = counter_steer;
    Sim* sim = session->sim;
    int picks[rider_slot_count] = {};
    for (int k = 0; k < robots; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = laps > 0 ? laps : 1000;
    request.seed = seed;
    request.skill = skill;
    Race* race = &session->race;
    if (!session_start_race(session, request)) {
        fprintf(stderr, "zr_robots_bench: can't load track '%s'\n", track.c_str());
        return 1;
    }
    if (laps > 0) {
        int status = race_report(session, robots, laps, cuts);
        session_destroy(session);
        model_collect(true);
        track_list_free();
        files_free_index();
        return status;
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
