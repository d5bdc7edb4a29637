// Robot riders: personalities and the roster, reaching path points, the
// start (reaction times by personality, the first pick), picking when no
// line scores, counter-steering, lines joined so that they pass every gate,
// and learning a lap a player rides: with learning on the lines file gains
// it; stretches without lines are ridden over, and the generated lines
// leave none.
#include "test_support.h"
#include "core/alloc.h"
#include "core/config.h"
#include "core/files.h"
#include "sim/centreline_pilot.h"
#include "race/race.h"
#include "race/timing.h"
#include "robots/robot.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/steering.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr double pi_d = 3.14159265358979323846;

// A race on the default track (with its generated lines) in a session.
struct RobotRace : ::testing::Test {
    TempDir home;
    Session* session = session_create();
    Sim* sim = session->sim;
    Robots& robots = session->robots;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        track_list_build();
        config_defaults();
    }
    void TearDown() override {
        robots.learn = false;
        session_destroy(session);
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
        ASSERT_EQ(session_start_race(session, r), 1);
    }
    int lines_in(const LineSet& set, int group) {
        int n = 0;
        for (const LineSlot& s : set.groups[(size_t)group].slots) n += !s.vacant();
        return n;
    }
    // Gates robot 0 has passed 35 s after the drop, riding alone, with the
    // line groups FIRST to LAST emptied after its first pick.
    int gates_passed_with_groups_emptied(int first, int last) {
        int picks[rider_slot_count] = {};
        picks[0] = pick_robot;
        start(picks, 3);
        Race& race = session->race;
        session_tick(session);
        for (int g = first; g <= last && g < lines_group_count(robots.lines); g++)
            for (LineSlot& s : robots.lines.groups[(size_t)g].slots) s = LineSlot{};
        while (race.now <= race.gate_drop_tick + 35 * second) session_tick(session);
        return race.next_gate[0];
    }
};
}  // namespace

TEST_F(RobotRace, RobotsLaunchAfterTheirReactionTimeOnTheirFirstLine) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < 12; k++) picks[k] = pick_robot;
    start(picks, 5);
    ASSERT_TRUE(lines_any(robots.lines));
    Race& race = session->race;
    // The first pick, on the first tick: a path from the bike onto the line,
    // the next point the first more than 10 ft from its start, no recovery
    // before 30 s.
    session_tick(session);
    for (int k = 0; k < 12; k++) {
        const RobotRider& rr = robots.rider[k];
        ASSERT_GT(rr.path.size(), 10u);
        EXPECT_EQ(rr.last_reached, 30 * second);
        EXPECT_GT(std::hypot(rr.path[(size_t)rr.next].x - rr.path[0].x, rr.path[(size_t)rr.next].z - rr.path[0].z), 10);
        EXPECT_LE(std::hypot(rr.path[(size_t)rr.next - 1].x - rr.path[0].x, rr.path[(size_t)rr.next - 1].z - rr.path[0].z), 10);
        EXPECT_EQ(rr.picking, 1);
        EXPECT_NE(rr.ring[0], 0);
    }
    while (race.now <= race.gate_drop_tick + 1) session_tick(session);
    std::map<std::string, int> seen;
    for (int k = 0; k < 12; k++) {
        const RobotRider& rr = robots.rider[k];
        const RobotPersonality& p = robot_personality_table[rr.personality];
        seen[p.name]++;
        double reaction = (rr.launch_tick - race.gate_drop_tick) / (double)second;
        EXPECT_GE(reaction, p.reaction_min - 1.0 / second) << p.name;
        EXPECT_LE(reaction, p.reaction_max) << p.name;
    }
    EXPECT_GE(seen.size(), 2u);
    // The robots are away, each on its line.
    while (race.now <= race.gate_drop_tick + 6 * second) session_tick(session);
    for (int k = 0; k < 12; k++) EXPECT_GT(rider_speed(sim->riders[k]), 10) << k;
}

TEST_F(RobotRace, ThePickFollowsThePersonalitysLineModeAndTheLead) {
    // Two robots on their first lines; robot 0's next pick is made again and
    // again from one group holding three copies of one line that differ
    // only in their scores, so the line mode alone decides.
    int picks[rider_slot_count] = {};
    picks[0] = picks[1] = pick_robot;
    start(picks, 9);
    Race& race = session->race;
    session_tick(session);
    RobotRider& rr = robots.rider[0];
    ASSERT_EQ(rr.picking, 1);
    LineSet& set = robots.lines;
    int g = lines_group_of(set, rr.picking);
    ASSERT_GE(g, 0);
    LineGroup& group = set.groups[(size_t)g];
    LineSlot model;
    for (const LineSlot& l : group.slots)
        if (!l.vacant()) model = l;
    ASSERT_FALSE(model.vacant());
    for (LineSlot& l : group.slots) l = LineSlot{};
    // (tests, failures, mean tested time over one segment in ticks)
    struct Score {
        int tests, failures, mean;
    };
    auto score = [&](int i, Score sc) {
        LineSlot& l = group.slots[i];
        l = model;
        l.id = 9001 + i;
        l.last_picked = 0;
        l.tests = sc.tests, l.failures = sc.failures;
        l.sum1 = sc.tests * sc.mean, l.sum2 = sc.tests * sc.mean * 2;
        l.best1 = sc.tests ? sc.mean : line_time_never, l.best2 = sc.tests ? 2 * sc.mean : line_time_never;
    };
    // A: fast but tried only twice (too few for modes 0 and 1); B: slower,
    // tried five times; C: never tried.
    score(0, {2, 0, 600});
    score(1, {5, 0, 900});
    score(2, {0, 0, 0});
    for (auto& p : set.preferred) p.assign((size_t)lines_group_count(set), 0);
    RobotRider saved = rr;
    race.now = race.gate_drop_tick + 30 * second;  // long after any line was picked
    // The robot leads the other by LEAD seconds at gate 4 (negative: trails).
    auto pick_with = [&](int personality, double lead) {
        rr = saved;
        rr.personality = personality;
        for (LineSlot& l : group.slots) l.last_picked = 0;
        for (int s : {0, 1}) race.gate_ticks[s].assign(5, 100);
        race.next_gate[0] = race.next_gate[1] = 5;
        int first = lead >= 0 ? 0 : 1;
        race.order[0] = RaceEntry{first, 5, 0};
        race.order[1] = RaceEntry{1 - first, 5, 0};
        race.order_count = 2;
        race.gate_ticks[1 - first][4] = 100 + (int)(std::fabs(lead) * second);
        EXPECT_TRUE(robot_pick(&robots, &race, sim->riders[0]));
        return rr.ring[1 & 3] - 9001;
    };
    struct Case {
        const char* personality;
        double lead;
        int picked;
    } cases[] = {
        {"dorran", -3, 0},   // mode 2: one test is enough, the fastest line
        {"dorran", 9, 0},    // a lead under 10 s changes nothing
        {"dorran", 11, 1},   // mode 1 leading by more than 10 s: only B has the tests
        {"vell", -3, 1},     // mode 0 wants five tests
        {"pask", -3, 1},     // mode 1 near
        {"tester", -3, 2},   // the least-tried line
        {"tester", 11, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_with(robot_personality_find(c.personality), c.lead), c.picked) << c.personality << " " << c.lead;
    // The tester takes the least-tried line even over a preferred chain's line.
    for (auto& p : set.preferred) p[(size_t)g] = 9001;
    score(0, {6, 0, 600});
    EXPECT_EQ(pick_with(robot_personality_find("tester"), -3), 2);
    EXPECT_EQ(pick_with(robot_personality_find("vell"), -3), 0);
    // Among tried lines the tester takes the one with fewer tests and
    // failures (a failure weighs four tests).
    score(1, {2, 0, 900});
    score(2, {1, 1, 700});
    EXPECT_EQ(pick_with(robot_personality_find("tester"), -3), 1);
}

TEST_F(RobotRace, RobotsWearTheirRosterPaintsWhichTheDataHolds) {
    // Every paint of the roster names a picture the data generator made
    // (a name the data lacks would draw the rider in warnings and plain
    // paint); every kind is worn by some riders and not by others.
    int worn[4] = {};
    for (int i = 0; i < robot_roster_size; i++)
        for (int k = 0; k < 4; k++) {
            const char* paint = robot_roster_entry(i).paints[k];
            if (!paint) continue;
            worn[k]++;
            ASSERT_EQ(paint[0], '@');
            EXPECT_TRUE(files_exists(paint + 1)) << paint;
        }
    for (int k = 0; k < 4; k++) {
        EXPECT_GT(worn[k], 0) << k;
        EXPECT_LT(worn[k], robot_roster_size) << k;
    }
    // The race's entrants carry them to the drawing.
    int picks[rider_slot_count] = {};
    for (int k = 0; k < 8; k++) picks[k] = pick_robot;
    start(picks, 5);
    for (int s = 0; s < 8; s++) {
        const Entrant& e = session->race.entrant[s];
        const RosterEntry* entry = nullptr;
        for (int i = 0; i < robot_roster_size; i++)
            if (!strcmp(robot_roster_entry(i).number, e.number)) entry = &robot_roster_entry(i);
        ASSERT_TRUE(entry) << e.number;
        for (int k = 0; k < 4; k++) EXPECT_STREQ(e.paints[k], entry->paints[k] ? entry->paints[k] : "") << s << " " << k;
    }
}

TEST_F(RobotRace, APlayersLapIsLearnedAndWrittenBack) {
    int picks[rider_slot_count] = {};
    picks[0] = pick_human;
    start(picks, 3);
    robots.learn = true;
    Race& race = session->race;
    LineSet before = robots.lines;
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
    while (race.now < end && lines_in(robots.lines, 1) == lines_in(before, 1)) {
        if (race_gates_dropped(&race)) pilot_steer(&pilot, race.pilot_path, r);
        else pilot_wait(r);
        session_tick(session);
    }
    EXPECT_EQ(lines_in(robots.lines, 1), lines_in(before, 1) + 1);
    EXPECT_TRUE(robots.lines.changed);
    std::string learned = lines_text(robots.lines);
    // Unloading remembers the lines: the home's file holds the new lap.
    session_unload_track(session);
    std::string written = read_file(home / "rabbithill/lines_expert");
    ASSERT_FALSE(written.empty());
    LineSet back;
    lines_init(&back, before.first, before.normal);
    ASSERT_TRUE(lines_parse(&back, written.c_str()));
    EXPECT_EQ(lines_in(back, 1), lines_in(before, 1) + 1);
    EXPECT_EQ(written, learned);
}

TEST_F(RobotRace, EveryGeneratedTrackHasALineForEveryStretchAtEverySkill) {
    // A group without lines is a stretch no clean lap of the lesson covered.
    // The generator fills it from the best spoiled lap, so none is empty.
    for (int t = 0; track_dir(t); t++)
        for (int skill = 0; skill < 3; skill++) {
            std::string name = lines_file_name(track_dir(t), skill);
            SCOPED_TRACE(name);
            char* text = file_to_string(name.c_str());
            ASSERT_NE(text, nullptr);
            int groups = 0;
            ASSERT_EQ(sscanf(text, "ct03 %d", &groups), 1);
            ASSERT_GT(groups, 1);
            LineSet set;
            lines_init(&set, 1, groups - 1);
            EXPECT_TRUE(lines_parse(&set, text));
            zr_free(text);
            for (int g = 0; g < groups; g++) EXPECT_GT(lines_in(set, g), 0) << "group " << g;
        }
}

TEST_F(RobotRace, ARobotRidesOverStretchesWithoutLines) {
    // Two groups in a row without lines: the path runs along the centreline
    // to the next lines and the robot keeps its pace (it used to stop at the
    // first empty group and hold there for good).
    int intact = gates_passed_with_groups_emptied(1, 0);
    int bridged = gates_passed_with_groups_emptied(3, 4);
    ASSERT_GT(intact, 8);
    EXPECT_GE(bridged, intact - 2);
    const RobotRider& rr = robots.rider[0];
    EXPECT_GT(rr.picking, 5);
    EXPECT_EQ(rr.recovery, 0);

    // No lines anywhere ahead: once the gate has dropped the robot rides
    // the centreline autopilot on rather than standing.
    gates_passed_with_groups_emptied(1, lines_group_count(robots.lines) - 1);
    Race& race = session->race;
    const dReal* p = dBodyGetPosition(sim->riders[0]->body[body_frame]);
    double x0 = p[0], z0 = p[2];
    int gates = race.next_gate[0];
    while (race.now <= race.gate_drop_tick + 45 * second) session_tick(session);
    p = dBodyGetPosition(sim->riders[0]->body[body_frame]);
    EXPECT_GT(std::hypot(p[0] - x0, p[2] - z0), 100);
    EXPECT_GT(race.next_gate[0], gates);
}

TEST_F(RobotRace, APickWhereNoLineScoresTakesSlotZero) {
    // Robot 0's next pick is made from a group whose lines were all just
    // taken (no recency) and none of which continues the path (no match):
    // no line scores above 0, so slot 0 is taken, and an empty slot 0
    // adds nothing until a line scores again.
    int picks[rider_slot_count] = {};
    picks[0] = pick_robot;
    start(picks, 9);
    Race& race = session->race;
    session_tick(session);
    RobotRider& rr = robots.rider[0];
    ASSERT_EQ(rr.picking, 1);
    LineSet& set = robots.lines;
    LineGroup& group = set.groups[(size_t)lines_group_of(set, rr.picking)];
    LineSlot model;
    for (const LineSlot& l : group.slots)
        if (!l.vacant()) model = l;
    ASSERT_FALSE(model.vacant());
    // The path ends far faster than any line of the group starts.
    rr.path.back().speed = 1000;
    RobotRider saved = rr;
    race.now = race.gate_drop_tick + 30 * second;
    struct Case {
        const char* what;
        bool slot0;         // slot 0 holds a line (slots 1 and 2 always do)
        int scoring;        // a slot whose line was taken 3 s ago (-1: none)
        int picked;         // the slot picked (-1: none)
    } cases[] = {
        {"no line scores, slot 0 holds one", true, -1, 0},
        {"no line scores, slot 0 is empty", false, -1, -1},
        {"a line scores", false, 2, 2},
        {"a line scores over slot 0", true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (LineSlot& l : group.slots) l = LineSlot{};
        for (int i = c.slot0 ? 0 : 1; i <= 2; i++) {
            group.slots[i] = model;
            group.slots[i].id = 9001 + i;
            group.slots[i].last_picked = i == c.scoring ? race.now - 3 * second : race.now;
        }
        rr = saved;
        bool appended = robot_pick(&robots, &race, sim->riders[0]);
        EXPECT_EQ(appended, c.picked >= 0);
        if (c.picked >= 0) {
            EXPECT_EQ(rr.ring[1], 9001 + c.picked);
            EXPECT_EQ(rr.picking, 2);
            // The line's points end the path (the points passed long
            // ago having gone).
            size_t passed = (size_t)std::max(saved.next - 30, 0);
            ASSERT_EQ(rr.path.size(), saved.path.size() - passed + model.points.size());
            for (size_t i = 0; i < model.points.size(); i++) {
                const LinePoint& p = rr.path[rr.path.size() - model.points.size() + i];
                EXPECT_EQ(p.x, model.points[i].x);
                EXPECT_EQ(p.z, model.points[i].z);
            }
        } else {
            EXPECT_EQ(rr.ring[1], 0);
            EXPECT_EQ(rr.picking, 1);
            EXPECT_EQ(rr.path.size(), saved.path.size());
            // A tick later the lines count again and one is picked.
            race.now++;
            EXPECT_TRUE(robot_pick(&robots, &race, sim->riders[0]));
            EXPECT_EQ(rr.picking, 2);
            race.now--;
        }
    }
}

TEST_F(RobotRace, CounterSteeringDrivesTheRollRateAndTheCastorTakesOverWhenTheFrontLetsGo) {
    int picks[rider_slot_count] = {};
    picks[0] = pick_robot;
    start(picks, 3);
    session_tick(session);
    Rider* r = sim->riders[0];
    ASSERT_TRUE(r);
    // Inputs: roll rate, target roll rate, castor and steering angle, the
    // front tyre's slip speed and whether it touches the ground.
    struct Case {
        const char* what;
        double roll_rate, target, castor, steering_angle, slip;
        bool touching;
        double steer;
    } cases[] = {
        {"on target", 0.5, 0.5, 0, 0, 0, true, 0},
        {"within the dead band", 0.1, 0, 0, 0, 0, true, 0},
        {"rolling left too fast: bars left", 0.25, 0, 0, 0, 0, true, 0.5},
        {"rolling right too fast: bars right", -0.25, 0, 0, 0, 0, true, -0.5},
        {"too slow into a left roll", 1, 1.2, 0, 0, 0, true, -0.3},
        {"far off: full bars", 1, -2, 0, 0, 0, true, 1},
        {"a front sliding at 2 ft/s: half the roll law", 0.25, 0, 0, 0, 2, true, 0.25},
        {"a front sliding at 2 ft/s: half the castor", 0.25, 0, 0.2, 0, 2, true, 0.25 + 1.0 / 3},
        {"a front sliding at 4 ft/s: the castor", 1, 0, 0.2, 0, 4, true, 2.0 / 3},
        {"a front sliding at 4 ft/s: the castor's slope", 1, 0, 0.1, 0, 4, true, (8 * (0.1 - 1.0 / 32) - 1.0 / 2400) / 2},
        {"in the air: the castor centres the bars", 1, 0, 0, 0.05, 0, false, -(8 * (0.05 - 1.0 / 32) - 1.0 / 2400) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteeringState st;
        steering_state(r, &st);
        st.roll_rate = (float)c.roll_rate;
        st.castor = (float)c.castor;
        st.steering_angle = (float)c.steering_angle;
        st.steering_rate = 0;
        r->wheel[0].depth = c.touching ? 0.1f : 0;
        r->wheel[0].velocity[0] = (float)c.slip, r->wheel[0].velocity[1] = r->wheel[0].velocity[2] = 0;
        robot_counter_steer(r, st, c.target);
        EXPECT_NEAR(r->steer, c.steer, 1e-5);
        EXPECT_FALSE(r->assists.arcade);
    }
    // The lock the bars may take at speed: 1 degree holding a lean, up to 5
    // degrees rolling at pi rad/s or more.
    struct Lock {
        double target, degrees;
    } locks[] = {{0, 1}, {-pi_d / 2, 3}, {pi_d, 5}, {8, 5}};
    SteeringState st;
    steering_state(r, &st);
    for (const Lock& l : locks) {
        robot_counter_steer(r, st, l.target);
        EXPECT_NEAR(rider_assist(r, assist_restricted_lock), l.degrees * pi_d / 180, 1e-6) << l.target;
        EXPECT_EQ(rider_assist(r, assist_full_lock_speed), 1);
        EXPECT_EQ(rider_assist(r, assist_restricted_lock_speed), 50);
    }
}

TEST_F(RobotRace, RobotsRideTheArcadeAssistUnlessTheyCounterSteer) {
    for (bool counter : {false, true}) {
        SCOPED_TRACE(counter ? "counter-steering" : "arcade");
        robots.counter_steer = counter;
        int picks[rider_slot_count] = {};
        picks[0] = pick_robot;
        start(picks, 3);
        Race& race = session->race;
        while (race.now <= race.gate_drop_tick + 4 * second) session_tick(session);
        const Rider* r = sim->riders[0];
        EXPECT_EQ(r->assists.arcade != 0, !counter);
        EXPECT_GT(rider_speed(r), 10);
        if (counter) {
            EXPECT_GE(r->assists.restricted_lock, pi_d / 180 - 1e-6);
            EXPECT_LE(r->assists.restricted_lock, 5 * pi_d / 180 + 1e-6);
        }
    }
}

TEST_F(RobotRace, LinesJoinedAsRobotsJoinThemPassEveryGate) {
    // A line covers the stretch between two gates; a gate lies where a
    // robot's path joins the line before it to the line after it. Every
    // pair of lines either side of every gate, joined so, crosses the gate
    // within its radius: robots on their lines do not cut the course.
    int picks[rider_slot_count] = {};
    picks[0] = pick_robot;
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        RaceStartRequest request;
        request.track_dir = "rabbithill";
        request.picks = picks;
        request.laps = 2;
        request.seed = 1;
        request.skill = skill;
        ASSERT_EQ(session_start_race(session, request), 1);
        const Race& race = session->race;
        const LineSet& set = robots.lines;
        int groups = lines_group_count(set);
        ASSERT_GT(groups, 2);
        int pairs = 0;
        for (long long k = 0; k < groups; k++) {
            int g = race_gate_for_index(&race, k);
            ASSERT_GE(g, 0);
            const TimingGate& gate = race.objects->gates[(size_t)g];
            auto ahead = [&](const LinePoint& p) {
                return (p.x - gate.centre[0]) * gate.forward[0] + (p.z - gate.centre[2]) * gate.forward[2];
            };
            auto side = [&](double x, double z) {
                return (x - gate.centre[0]) * -gate.forward[2] + (z - gate.centre[2]) * gate.forward[0];
            };
            for (const LineSlot& a : set.groups[(size_t)lines_group_of(set, k)].slots)
                for (const LineSlot& b : set.groups[(size_t)lines_group_of(set, k + 1)].slots) {
                    if (a.points.size() < 6 || b.points.size() < 2) continue;
                    std::vector<LinePoint> path = a.points;
                    int j = (int)path.size();
                    path.insert(path.end(), b.points.begin(), b.points.end());
                    const double unused[2] = {0, 0};
                    robot_join_path(&path, j - 5, j, unused, unused);
                    // Where the joined stretch crosses the gate's line.
                    int crossings = 0;
                    double at = 0;
                    for (int q = j - 6; q < j + 2; q++) {
                        const LinePoint &u = path[(size_t)q], &v = path[(size_t)q + 1];
                        if (!(ahead(u) < 0 && ahead(v) >= 0)) continue;
                        double t = ahead(u) / (ahead(u) - ahead(v));
                        at = side(u.x + (v.x - u.x) * t, u.z + (v.z - u.z) * t);
                        crossings++;
                    }
                    EXPECT_EQ(crossings, 1) << "gate index " << k << ", lines " << a.id << " and " << b.id;
                    EXPECT_LE(std::fabs(at), gate.radius) << "gate index " << k << ", lines " << a.id << " and " << b.id;
                    pairs++;
                }
        }
        EXPECT_GT(pairs, groups);
    }
}
