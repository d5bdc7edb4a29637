// Worlds are independent: two worlds in one process, stepped turn about,
// end bit for bit where each ends when it runs alone, roost and all.
#include "sim_fixture.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Two different races: riders side by side that lean into each other (pair
// contacts), spin the rear wheel (roost), brake hard, fall and get up.
const char* const scripts[2] = {
    "0 256 clutch=0\n128 1400 throttle=1\n400 700 steer=0.3\n900 1100 front_brake=1\n",
    "0 128 clutch=0\n64 1400 throttle=0.7\n300 600 steer=-0.5\n600 800 lean=1\n1000 1400 back_up=1\n",
};

// One world with its own effect billboards for the roost.
struct Race {
    Sim* sim;
    TrackObjects objects;
    RideScript script;
};

// Each world has its own effect billboards; the fixture's world and
// billboards stay unused.
struct TwoWorlds : RoostGround {
    static constexpr int ticks = 1400;
    void start(Race* race, int which) {
        race->sim = sim_create();
        sim_set_terrain(race->sim, &terrain);
        race->sim->tick = 7 * which;  // the worlds' clocks differ
        race->sim->random.seed(11 + which);
        objects_create_effect_pool(&race->objects);
        roost_reset(&race->sim->roost, &race->objects);
        for (int k = 0; k < 2 + which; k++)
            default_rider(race->sim, k, 200 + 4.0f * k, 400 + 30.0f * which, which == 0);
        race->script = script_of(scripts[which]);
    }
    // One tick: the script, the step, the roost of every rider.
    static void tick(Race* race) {
        Sim* sim = race->sim;
        ride_ticks(sim, &race->script, 1);
        for (Rider* r : sim->riders)
            if (r) roost_emit(r, &race->objects, sim->terrain, 100, sim->random);
        roost_move(&sim->roost, &race->objects, sim->terrain);
    }
    // The bodies and where the roost particles are.
    static uint64_t hash(const Race& race) {
        uint64_t h = sim_state_hash(race.sim);
        for (int i = 0; i < roost_particle_count; i++) {
            const Billboard& b = race.objects.billboards[(size_t)i];
            uint32_t bits[3];
            memcpy(&bits[0], &b.x, 4), memcpy(&bits[1], &b.y, 4), memcpy(&bits[2], &b.z, 4);
            for (uint32_t v : bits) h = (h ^ v) * 1099511628211ull;
        }
        return h;
    }
};
}  // namespace

TEST_F(TwoWorlds, SteppedInTurnEachGivesTheHashItGivesAlone) {
    uint64_t alone[2];
    int roost_seen[2] = {0, 0};
    for (int which : {0, 1}) {
        Race race;
        start(&race, which);
        for (int t = 0; t < ticks; t++) {
            tick(&race);
            roost_seen[which] += roost_active_count(&race.sim->roost);
        }
        alone[which] = hash(race);
        sim_destroy(race.sim);
    }
    EXPECT_NE(alone[0], alone[1]) << "the two races should differ";
    EXPECT_GT(roost_seen[0], 0);
    EXPECT_GT(roost_seen[1], 0);

    Race races[2];
    start(&races[0], 0);
    start(&races[1], 1);
    for (int t = 0; t < ticks; t++) {
        tick(&races[0]);
        tick(&races[1]);
    }
    EXPECT_EQ(hash(races[0]), alone[0]);
    EXPECT_EQ(hash(races[1]), alone[1]);
    // Destroying one world leaves the other able to go on.
    sim_destroy(races[0].sim);
    for (int t = 0; t < 128; t++) tick(&races[1]);
    EXPECT_FALSE(races[1].sim->step_failed);
    sim_destroy(races[1].sim);
}
