// The default bike on the default generated track, from its starting gate.
#include "sim_fixture.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <gtest/gtest.h>

// Holds both brakes over the whole script, far longer than the 192 ticks run from gate slot 0, so
// the bike should barely move while its suspension settles; the fork and swingarm must then sit
// inside fixed bands, both wheels touch, and no crash or line disturbance is recorded.
TEST_F(DefaultTrack, BikeHeldOnTheBrakesAtTheGateSettlesInItsSag) {
    Rider* r = at_start(0);
    RideScript s = script_of("0 100000 front_brake=1\n0 100000 rear_brake=1\n");
    ride_ticks(sim, &s, 192);
    EXPECT_LT(rider_speed(r), 0.3f);
    EXPECT_LT(rider_fork_position(r), -0.1f);
    EXPECT_GT(rider_fork_position(r), -0.35f);
    EXPECT_LT(rider_swingarm_angle(r), -0.04f);
    EXPECT_GT(rider_swingarm_angle(r), -0.25f);
    EXPECT_TRUE(wheel_touching(r, 0) && wheel_touching(r, 1));
    EXPECT_FALSE(r->line_disturbed);
    EXPECT_EQ(r->crash_count, 0);
}

// Only wheel 1 must still be touching after 320 ticks of full throttle from slot 3, so the front
// may lift, but speed must pass 30 without a crash.
TEST_F(DefaultTrack, FullThrottleFromTheGateGathersSpeedWithoutACrash) {
    Rider* r = at_start(3);
    RideScript s = script_of("0 100000 throttle=1\n");
    ride_ticks(sim, &s, 320);
    EXPECT_GT(rider_speed(r), 30);
    EXPECT_TRUE(wheel_touching(r, 1));
    EXPECT_EQ(r->crash_count, 0);
}
