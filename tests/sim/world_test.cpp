// Worlds are independent: two worlds in one process, stepped turn about,
// end bit for bit where each ends when it runs alone, roost and all.
#include "sim_fixture.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

namespace {
// Two rows of riders at the starting line behind a row of closed gates:
// the front row rides into the gates (statue contacts), the second row into
// the front row (pair contacts), the gates open and the field rides away
// steering across each other's lines. Returns the world's hash and adds up
// the statue touches and the riders touched by other riders, tick by tick.
struct ThreadedField : DefaultTrack {
    static constexpr int riders = 24;
    void close_gates() {
        const ContactShape* gate = shape_get(default_gate_shape);
        ASSERT_NE(gate, nullptr);
        std::vector<Statue> gates;
        for (const StartSlot& slot : objects.start_slots) {
            Statue s;
            s.shape = gate;
            s.x = slot.x - std::sin(slot.angle) * 4;
            s.z = slot.z - std::cos(slot.angle) * 4;
            s.y = terrain_height_at(&terrain, s.x, s.z);
            gates.push_back(s);
        }
        objects.statues.insert(objects.statues.begin(), gates.begin(), gates.end());
        objects.first_track_statue = (int)gates.size();
    }
    uint64_t ride(int threads, int* statue_touches, int* collisions) {
        // The new world first: the statues' shapes stay cached while a
        // world lives.
        Sim* old = sim;
        sim = sim_create();
        sim_destroy(old);
        sim_set_threads(sim, threads);
        EXPECT_EQ(sim_threads(sim), threads);
        sim_set_terrain(sim, &terrain);
        sim->course.objects = &objects;
        sim->course.start_gates_solid = true;
        for (Statue& s : objects.statues) s.touched_tick = -1;
        for (int k = 0; k < riders; k++) at_start(k);
        RideScript script = script_of("32 384 throttle=1\n200 260 steer=0.6\n260 320 steer=-0.6\n");
        *statue_touches = *collisions = 0;
        for (int t = 0; t < 384; t++) {
            if (t == 160) sim->course.start_gates_solid = false;
            ride_ticks(sim, &script, 1);
            for (const Statue& s : objects.statues) *statue_touches += s.touched_tick == sim->tick - 1;
            for (Rider* r : sim->riders) *collisions += r && r->last_collision_tick == sim->tick - 1;
        }
        return sim_state_hash(sim);
    }
};
}  // namespace

// The riders' own contacts found on several threads give the bits of one
// thread: the joints are made in the same order whoever found them.
TEST_F(ThreadedField, TwoAndFourThreadsGiveTheHashOfOne) {
    close_gates();
    int touches[3], collisions[3];
    long messages = sim_solver_messages();
    uint64_t one = ride(1, &touches[0], &collisions[0]);
    EXPECT_GT(touches[0], 0) << "the front row should meet the closed gates";
    EXPECT_GT(collisions[0], 0) << "the rows should touch";
    // Bikes pressed against each other give the solver systems it solves.
    EXPECT_EQ(sim_solver_messages(), messages);
    uint64_t two = ride(2, &touches[1], &collisions[1]);
    uint64_t four = ride(4, &touches[2], &collisions[2]);
    EXPECT_EQ(two, one);
    EXPECT_EQ(four, one);
    EXPECT_EQ(touches[1], touches[0]);
    EXPECT_EQ(touches[2], touches[0]);
    EXPECT_EQ(collisions[2], collisions[0]);
    // Back to one thread on the same world: the threads go, the world goes on.
    sim_set_threads(sim, 1);
    EXPECT_EQ(sim_threads(sim), 1);
    RideScript coast = script_of("0 128 throttle=0.2\n");
    ride_ticks(sim, &coast, 128);
    EXPECT_FALSE(sim->step_failed);
}
