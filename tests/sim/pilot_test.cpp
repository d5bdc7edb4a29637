// The centreline autopilot: reading a track's centreline (and bad ones),
// and riding the default track with the default setup, in both steering
// modes, only through the rider control setters.
#include "sim_fixture.h"
#include "core/files.h"
#include "sim/centreline_pilot.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
constexpr int second = 128;

// Rides R (at a start position) with the pilot until it has passed POINTS
// centreline points (or SECONDS ran out); the time taken, or -1.
float ride_course(Rider* r, bool arcade, float speed, int points, float seconds, const CentrelinePath& path,
                  CentrelinePilot* pilot) {
    rider_set_arcade(r, arcade);
    r->sim->tick = 0;
    pilot->speed = speed;
    pilot_start(pilot, path, r, false);
    for (int t = 0; t < (int)(seconds * second); t++) {
        pilot_steer(pilot, path, r);
        sim_step(r->sim);
        r->sim->tick++;
        if (r->crash_count) return -1;
        if (pilot->progress >= points) return (float)(t + 1) / second;
    }
    return -1;
}
}  // namespace

TEST(CentrelinePath, ReadsPointsAndStopsAtBadOnes) {
    struct Case {
        const char* text;
        int points;
    } cases[] = {
        {"3\n1 2 3 20\n4 5 6 21\n7 8 9 22\n", 3},
        {"5\n1 2 3 20\n4 5 6 21\n", 2},          // fewer than announced
        {"3\n1 2 3 20\nnan 5 6 21\n7 8 9 22\n", 1},  // not finite: the path ends
        {"-4\n1 2 3 4\n", 0},
        {"garbage", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        CentrelinePath path;
        EXPECT_EQ(centreline_parse(&path, c.text), c.points > 0) << c.text;
        EXPECT_EQ(path.point_count(), c.points) << c.text;
    }
    CentrelinePath path;
    ASSERT_TRUE(centreline_parse(&path, "2\n1 2 3 20\n4 5 6 -21\n"));
    EXPECT_EQ(path.x[1], 4);
    EXPECT_EQ(path.z[1], 6);
    EXPECT_EQ(path.width[1], 0);  // a negative width is none
}

TEST(CentrelinePath, FromTheTimingGatesWithoutAFile) {
    TrackObjects o;
    for (int i = 0; i < 3; i++) {
        TimingGate g;
        g.centre[0] = 100.0f * (float)i;
        g.centre[2] = 0;
        o.gates.push_back(g);
    }
    o.first_lap = {1, 2, 0};
    o.normal_lap = {1, 2, 100000};
    CentrelinePath path;
    centreline_from_gates(&path, &o);
    // 100 + 100 + 200 ft of course, a point every 2 ft.
    EXPECT_EQ(path.point_count(), 200);
    EXPECT_EQ(centreline_nearest(path, 150, 1, 0, path.point_count()), 25);
    o.gates.clear();
    centreline_from_gates(&path, &o);
    EXPECT_EQ(path.point_count(), 0);
}

TEST_F(DefaultTrack, PilotRidesALapInTheDefaultSetupWithoutACrash) {
    // The default setup steers the arcade way.
    CentrelinePath path;
    ASSERT_TRUE(centreline_load(&path, "rabbithill"));
    CentrelinePilot pilot;
    float lap = ride_course(at_start(0), true, 37, path.point_count(), 150, path, &pilot);
    EXPECT_GT(lap, 60) << "progress " << pilot.progress;
    EXPECT_LT(pilot.worst_off, 4);
    EXPECT_EQ(sim->riders[0]->crash_count, 0);
    ::testing::Test::RecordProperty("lap_s", std::to_string(lap));
}

TEST_F(DefaultTrack, PilotRidesTheCourseUpToTheDoubleWithNormalSteering) {
    // Normal steering leans the bike through the roll-rate target; the pilot
    // rides the turns, the tabletop and the rollers of the first two thirds
    // of the lap (the double and the rollers that follow ask more of a
    // pilot this simple than of the steering).
    CentrelinePath path;
    ASSERT_TRUE(centreline_load(&path, "rabbithill"));
    CentrelinePilot pilot;
    float time = ride_course(at_start(0), false, 32, 1000, 120, path, &pilot);
    EXPECT_GT(time, 40) << "progress " << pilot.progress;
    EXPECT_LT(pilot.worst_off, 4);
    EXPECT_EQ(sim->riders[0]->crash_count, 0);
}
