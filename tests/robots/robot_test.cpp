// Robot riders: personalities and the roster, reaching path points, the
// start (reaction times by personality, the first pick), and learning a
// lap a player rides: with learning on the lines file gains it.
#include "test_support.h"
#include "core/config.h"
#include "core/files.h"
#include "race/centreline_pilot.h"
#include "race/race.h"
#include "race/timing.h"
#include "robots/robot.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

TEST(RobotRoster, PersonalitiesAndRiders) {
    EXPECT_EQ(robot_personality_find("vell"), 1);
    EXPECT_EQ(robot_personality_find("dorran"), 2);
    EXPECT_EQ(robot_personality_find("pask"), 3);
    EXPECT_EQ(robot_personality_find("tester"), 4);
    EXPECT_EQ(robot_personality_find("empty"), 1);  // not a robot's name
    EXPECT_EQ(robot_personality_find("nobody"), 1);
    std::map<std::string, int> kinds;
    for (int i = 0; i < robot_roster_size; i++) {
        const RosterEntry& e = robot_roster_entry(i);
        EXPECT_EQ(atoi(e.number), 20 + i);
        kinds[e.personality]++;
        EXPECT_TRUE(strstr(e.bike, "125") || strstr(e.bike, "250")) << e.bike;
    }
    EXPECT_EQ(kinds["dorran"], 40);
    EXPECT_EQ(kinds["vell"], 20);
    EXPECT_EQ(kinds["pask"], 20);
}

TEST(RobotPath, PointsCountAsReachedWithinTheirRadius) {
    RobotRider rr;
    // A path straight ahead along -z; the bike at the origin facing -z.
    for (int i = 0; i < 8; i++) rr.path.push_back({0, 0, -10.0f * i, 30, 0});
    rr.path[3].z = -59;
    rr.path[4].z = -61;
    EXPECT_TRUE(robot_point_reached(rr, 3, 0, 0, 0, -1, 0));
    EXPECT_FALSE(robot_point_reached(rr, 4, 0, 0, 0, -1, 0));
    EXPECT_FALSE(robot_point_reached(rr, 3, 0, 0, 0, -1, 3));  // deep recovery: 30 ft
    EXPECT_TRUE(robot_point_reached(rr, 2, 0, 0, 0, -1, 3));
    // The same point is not reached by a bike facing back along the path
    // (the step into it runs against its forward direction), unless close.
    EXPECT_FALSE(robot_point_reached(rr, 3, 0, 0, 0, 1, 0));
    EXPECT_TRUE(robot_point_reached(rr, 1, 0, -7, 0, 1, 0));
    EXPECT_FALSE(robot_point_reached(rr, 9, 0, 0, 0, -1, 0));
    // Path position: between the point behind and the one ahead.
    rr.path[3].z = -30, rr.path[4].z = -40;
    rr.next = 5;
    EXPECT_NEAR(robot_path_position(rr, 0, -25, 0, -1), 3.5, 1e-6);
    EXPECT_NEAR(robot_path_position(rr, 0, -45, 0, -1), 5, 1e-6);  // past point 4
    EXPECT_NEAR(robot_path_position(rr, 0, 5, 0, -1), 0, 1e-6);    // before the path
}

namespace {
constexpr int second = 128;

// A race on the default track (with its generated lines) in the game's race.
struct RobotRace : ::testing::Test {
    TempDir home;
    Sim* sim = nullptr;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        track_list_build();
        config_defaults();
        robots_install();
        sim = sim_create();
        sim_set_terrain(sim, &g_track.terrain);
    }
    void TearDown() override {
        g_robots.learn = false;
        g_race_hooks = RaceHooks{};
        sim_destroy(sim);
        race_unload_track(&g_track);
        g_robots = Robots{};
        model_collect(true);
        track_list_free();
        files_free_index();
    }
    void start(const int* picks, int64_t seed) {
        RaceStartRequest r;
        r.track_dir = "rabbithill";
        r.picks = picks;
        r.laps = 2;
        r.seed = seed;
        r.skill = 2;
        ASSERT_EQ(race_reset(&g_race, &g_track, sim, r), 1);
    }
    int lines_in(const LineSet& set, int group) {
        int n = 0;
        for (const LineSlot& s : set.groups[(size_t)group].slots) n += !s.empty();
        return n;
    }
};
}  // namespace

TEST_F(RobotRace, RobotsLaunchAfterTheirReactionTimeOnTheirFirstLine) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < 12; k++) picks[k] = pick_robot;
    start(picks, 5);
    ASSERT_TRUE(lines_any(g_robots.lines));
    Race& race = g_race;
    // The first pick, on the first tick: a path from the bike onto the line,
    // the next point the first more than 10 ft from its start, no recovery
    // before 30 s.
    race_tick(&race, sim);
    for (int k = 0; k < 12; k++) {
        const RobotRider& rr = g_robots.rider[k];
        ASSERT_GT(rr.path.size(), 10u);
        EXPECT_EQ(rr.last_reached, 30 * second);
        EXPECT_GT(std::hypot(rr.path[(size_t)rr.next].x - rr.path[0].x, rr.path[(size_t)rr.next].z - rr.path[0].z), 10);
        EXPECT_LE(std::hypot(rr.path[(size_t)rr.next - 1].x - rr.path[0].x, rr.path[(size_t)rr.next - 1].z - rr.path[0].z), 10);
        EXPECT_EQ(rr.picking, 1);
        EXPECT_NE(rr.ring[0], 0);
    }
    while (race.now <= race.gate_drop_tick + 1) race_tick(&race, sim);
    std::map<std::string, int> seen;
    for (int k = 0; k < 12; k++) {
        const RobotRider& rr = g_robots.rider[k];
        const RobotPersonality& p = robot_personality_table[rr.personality];
        seen[p.name]++;
        double reaction = (rr.launch_tick - race.gate_drop_tick) / (double)second;
        EXPECT_GE(reaction, p.reaction_min - 1.0 / second) << p.name;
        EXPECT_LE(reaction, p.reaction_max) << p.name;
    }
    EXPECT_GE(seen.size(), 2u);
    // The robots are away, each on its line.
    while (race.now <= race.gate_drop_tick + 6 * second) race_tick(&race, sim);
    for (int k = 0; k < 12; k++) EXPECT_GT(rider_speed(sim->riders[k]), 10) << k;
}

TEST_F(RobotRace, APlayersLapIsLearnedAndWrittenBack) {
    int picks[rider_slot_count] = {};
    picks[0] = pick_human;
    start(picks, 3);
    g_robots.learn = true;
    Race& race = g_race;
    LineSet before = g_robots.lines;
    ASSERT_TRUE(lines_any(before));
    ASSERT_LT(lines_in(before, 1), lines_per_group);
    // The test pilot rides the player's bike as a human would, round the
    // centreline, through the player's control setters.
    CentrelinePilot pilot;
    pilot.speed = 36;
    Rider* r = sim->riders[0];
    ASSERT_TRUE(r);
    pilot_start(&pilot, race.pilot_path, r, true);
    // Segment 1 is learned at the third line gate.
    int end = race.gate_drop_tick + 60 * second;
    while (race.now < end && lines_in(g_robots.lines, 1) == lines_in(before, 1)) {
        if (race_gates_dropped(&race)) pilot_steer(&pilot, race.pilot_path, r);
        else pilot_wait(r);
        race_tick(&race, sim);
    }
    EXPECT_EQ(lines_in(g_robots.lines, 1), lines_in(before, 1) + 1);
    EXPECT_TRUE(g_robots.lines.changed);
    std::string learned = lines_text(g_robots.lines);
    // Unloading remembers the lines: the home's file holds the new lap.
    race_unload_track(&g_track);
    std::string written = read_file(home / "rabbithill/lines_expert");
    ASSERT_FALSE(written.empty());
    LineSet back;
    lines_init(&back, before.first, before.normal);
    ASSERT_TRUE(lines_parse(&back, written.c_str()));
    EXPECT_EQ(lines_in(back, 1), lines_in(before, 1) + 1);
    EXPECT_EQ(written, learned);
}
