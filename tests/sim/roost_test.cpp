#include "sim_fixture.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <random>

TEST_F(RoostGround, SpinningRearWheelThrowsRoostThatFallsBack) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(r, 128, 128, 0);
    std::mt19937 random(7);
    // Front brake on, full throttle: the rear wheel spins in place.
    RideScript s = script_of("0 1000 front_brake=1\n64 1000 throttle=1\n0 1000 auto_shift=0\n");
    int most = 0;
    for (int t = 0; t < 256; t++) {
        ride_ticks(sim, &s, 1);
        roost_emit(r, &objects, &terrain, 100, random);
        roost_move(&sim->roost, &objects, &terrain);
        most = std::max(most, roost_active_count(&sim->roost));
    }
    EXPECT_GT(most, 20);
    // Particles fly above the ground, behind the rear wheel, fading.
    int shown = 0;
    for (int i = 0; i < roost_particle_count; i++) {
        const Billboard& b = objects.billboards[i];
        if (!b.texture.id && b.size == 0) continue;
        shown++;
        EXPECT_GT(b.size, 0.5f);
        EXPECT_LE(b.colour[3], 200);
    }
    EXPECT_GT(shown, 0);
    // Without throttle the roost stops and everything comes down.
    s = script_of("0 100000 throttle=0\n0 100000 front_brake=1\n0 100000 rear_brake=1\n");
    for (int t = 0; t < 4 * 128; t++) {
        ride_ticks(sim, &s, 1);
        roost_emit(r, &objects, &terrain, 100, random);
        roost_move(&sim->roost, &objects, &terrain);
    }
    EXPECT_EQ(roost_active_count(&sim->roost), 0);
}

TEST_F(RoostGround, TilesAskingForMoreThanAnIntStillThrowRoost) {
    // A tile file may give any count; past an int's range it must not wrap
    // to a negative number of particles.
    for (GroundTile& tile : terrain.tiles)
        for (RoostType& type : tile.roost)
            if (type.kind != roost_none) type.count = 3e9f;
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(r, 128, 128, 0);
    std::mt19937 random(7);
    RideScript s = script_of("0 1000 front_brake=1\n64 1000 throttle=1\n0 1000 auto_shift=0\n");
    int most = 0;
    for (int t = 0; t < 256; t++) {
        ride_ticks(sim, &s, 1);
        roost_emit(r, &objects, &terrain, 100, random);
        roost_move(&sim->roost, &objects, &terrain);
        most = std::max(most, roost_active_count(&sim->roost));
    }
    EXPECT_GT(most, 20);
}

TEST_F(RoostGround, PoolRunsOutAndResetEmptiesIt) {
    const GroundTile* tile = terrain_tile(&terrain, 0);
    float p[3] = {10, 5, 10}, v[3] = {0, 10, 0};
    for (int i = 0; i < roost_particle_count; i++) ASSERT_TRUE(roost_spawn(&sim->roost, &objects, p, v, &tile->roost[0]));
    EXPECT_FALSE(roost_spawn(&sim->roost, &objects, p, v, &tile->roost[0]));
    EXPECT_EQ(objects.billboards[5].size, 0.5f);
    roost_reset(&sim->roost, &objects);
    EXPECT_EQ(roost_active_count(&sim->roost), 0);
    EXPECT_EQ(objects.billboards[5].texture.id, 0u);
    EXPECT_TRUE(roost_spawn(&sim->roost, &objects, p, v, &tile->roost[0]));
    // A pool without the effect billboards spawns nothing.
    TrackObjects empty;
    roost_reset(&sim->roost, &empty);
    EXPECT_FALSE(roost_spawn(&sim->roost, &empty, p, v, &tile->roost[0]));
}
