// zr_lines: makes the robot lines of every track in a data directory by
// riding it. For each skill a field of riders goes round the track on the
// centreline autopilot, on the real physics, each at its own pace and place
// across the course (novices slower and more careful than experts); their
// laps are recorded and learned exactly as a player's laps are, and the
// learned set is written to the track's "lines_novice", "lines_amateur" and
// "lines_expert" (through a temporary file and rename).
//   zr_lines DATA_DIR [TRACK...]
// Every run starts from no lines and a fixed seed, so running it again
// writes the same files.
#include "../tool_options.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "race/race.h"
#include "race/timing.h"
#include "robots/robot.h"
#include "session/session.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/track.h"
#include "track/track_list.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
const char* const skill_names[] = {"novice", "amateur", "expert"};
// Per skill: the riders' pace on the ground (ft/s, lowest and highest) and
// how far from the centreline they may ride (ft).
struct SkillPace {
    float slowest, fastest, lane;
};
const SkillPace paces[] = {{27, 32, 4}, {31, 36, 5}, {35, 41, 6}};
constexpr int teachers = 5;
// Two laps give every group its lines: the first lap's groups from lap 1,
// the normal lap's from lap 2. A segment is learned at the line gate after
// it, so the teachers ride on to the first line gate of lap 3 (in a race
// of three laps: a finished rider passes no more gates), and no further.
constexpr int laps = 3;

// TAUGHT holds the lines already made for the track's higher skills.
bool teach(const std::string& track, int skill, Session* session, LineSet* taught) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < teachers; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = track.c_str();
    request.picks = picks;
    request.laps = laps;
    request.seed = 1000 + skill;
    request.skill = skill;
    Race* race = &session->race;
    Sim* sim = session->sim;
    Robots* robots = &session->robots;
    robots->teaching = true;
    if (!session_start_race(session, request) || !race_has_timing(race)) return false;
    // From nothing, whatever the track folder held before.
    LineSet& set = robots->lines;
    lines_init(&set, set.first, set.normal);
    if (lines_group_count(set) == 0) return false;
    robots->spoiled.assign((size_t)lines_group_count(set), LineSlot{});
    std::mt19937 pace(77 + skill);
    const SkillPace& p = paces[skill];
    for (int k = 0; k < teachers; k++) {
        float u = (float)(pace() & 0xffff) / 65535.0f, w = (float)(pace() & 0xffff) / 65535.0f;
        race->pilot[k].speed = p.slowest + (p.fastest - p.slowest) * u;
        race->pilot[k].lane = (2 * w - 1) * p.lane;
    }
    const TrackObjects& o = session->track.objects;
    int first = (int)o.first_lap.size(), normal = (int)o.normal_lap.size();
    int last = first + normal;  // the first gate index of lap 3 ...
    for (int i = 0; i < normal && o.normal_lap[(size_t)i] >= gate_no_learn; i++) last++;  // ... that is a line gate
    // Done when every teacher has got there, or a minute after the first
    // did: one that has not by then has lost its way, and waiting for it
    // (an amateur on rabbithill kept the lesson going for 780 s of race
    // time instead of about 250) taught only its slow laps.
    int first_done = -1;
    auto done = [&] {
        int arrived = 0, riding = 0;
        for (int k = 0; k < teachers; k++) {
            if (!sim->riders[k]) continue;
            riding++;
            arrived += race->next_gate[k] > last;
        }
        if (arrived > 0 && first_done < 0) first_done = race->now;
        return arrived == riding || (first_done >= 0 && race->now - first_done > (int)(60 / tick_seconds));
    };
    int end = race->now + (int)((60 + laps * 240) / tick_seconds);
    while (!done() && race->now < end) session_tick(session);
    robots->teaching = false;
    // A stretch where every teacher's lap was spoiled (a slow rider cased
    // a jump there, say) takes the fastest line of a higher skill over it:
    // riding it at that pace is safer than the spoiled laps. Failing that,
    // the best spoiled lap rather than no line at all.
    int borrowed = 0;
    for (int higher = skill + 1; higher < 3; higher++) borrowed += lines_fill_empty_from(&set, taught[higher]);
    int filled = robots_fill_empty_groups(robots);
    robots->spoiled.clear();
    taught[skill] = set;
    std::string name = lines_file_name(track.c_str(), skill);
    int count = 0, empty = 0;
    for (const LineGroup& g : set.groups) {
        int in_group = 0;
        for (const LineSlot& s : g.slots) in_group += !s.vacant();
        count += in_group;
        empty += in_group == 0;
    }
    printf("%s %s: %d lines in %d groups, %d from a higher skill, %d from spoiled laps (%.0f s ridden)\n",
           track.c_str(), skill_names[skill], count, lines_group_count(set), borrowed, filled,
           race->now * tick_seconds);
    if (empty > 0) fprintf(stderr, "zr_lines: %s %s: %d groups without lines\n", track.c_str(), skill_names[skill], empty);
    return lines_write(set, name.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: zr_lines DATA_DIR [TRACK...]\n"
                        "Rides every track (or those named) and writes the robots' lines of each skill.\n";
    if (tool_help_or_version(argc, argv, "zr_lines", usage)) return 0;
    if (argc < 2) {
        fputs(usage, stderr);
        return 2;
    }
    // The data directory is also the home: the lines are written into it.
    files_set_search_dirs(argv[1], argv[1]);
    files_build_index();
    track_list_build();
    std::vector<std::string> tracks;
    for (int i = 2; i < argc; i++) tracks.push_back(argv[i]);
    if (tracks.empty())
        for (int i = 0; track_dir(i); i++) tracks.push_back(track_dir(i));
    Session* session = session_create();
    auto begin = std::chrono::steady_clock::now();
    bool ok = true;
    for (const std::string& t : tracks) {
        // Experts first: their lines stand in where a slower lesson spoiled
        // every lap.
        LineSet taught[3];
        for (int skill = 2; skill >= 0; skill--)
            if (!teach(t, skill, session, taught)) {
                fprintf(stderr, "zr_lines: no lines for '%s' (%s)\n", t.c_str(), skill_names[skill]);
                ok = false;
            }
    }
    printf("robot lines made in %.1f s\n",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    return ok ? 0 : 1;
}
