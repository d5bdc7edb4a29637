// Riders against riders and against static track objects.
#include "sim_fixture.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// All bodies moving along z at VZ, the wheels rolling with it.
void set_velocity(Rider* r, float vz) {
    for (dBodyID b : r->body) dBodySetLinearVel(b, 0, 0, vz);
    float spin = vz / (r->record->front.torus_radius + r->record->front.section_radius);
    dBodySetAngularVel(r->body[body_front_wheel], spin, 0, 0);
    dBodySetAngularVel(r->body[body_rear_wheel], spin, 0, 0);
}
}  // namespace

TEST_F(FlatGround, HeadOnCollisionRaisesBothRidersResetCounters) {
    Rider* a = default_rider(sim, 0, 256, 300);
    Rider* b = bike_build(sim, 1, "yz250f(2017)", "2");
    rider_place(b, 256, 290, 3.14159265f);  // facing a, front wheels 12 ft apart
    // Both at 25 ft/s: still above 10 ft/s when they meet.
    set_velocity(a, -25);
    set_velocity(b, 25);
    RideScript s = script_of("");
    float most_a = 0, most_b = 0;
    int touched = -1;
    for (int t = 0; t < 96; t++) {
        ride_ticks(sim, &s, 1);
        most_a = std::fmax(most_a, a->reset_counter);
        most_b = std::fmax(most_b, b->reset_counter);
        if (touched < 0 && a->last_collision_tick >= 0) touched = t;
    }
    ASSERT_GE(touched, 0) << "the riders never met";
    EXPECT_GE(most_a, 60);
    EXPECT_GE(most_b, 60);
    EXPECT_EQ(a->last_collision_tick, b->last_collision_tick);
    // They did not pass through each other.
    EXPECT_LT(dBodyGetPosition(b->body[body_front_wheel])[2], dBodyGetPosition(a->body[body_front_wheel])[2]);
}

TEST_F(FlatGround, TouchedRemoteRiderIsSimulatedForAboutThreeQuartersOfASecond) {
    Rider* remote = bike_build(sim, 1, "yz250f(2017)", "2", rider_remote);
    rider_place(remote, 200, 200, 0);
    rider_set_physics_weight(remote, 0);
    EXPECT_FALSE(dBodyIsEnabled(remote->body[body_frame]));
    Rider* local = default_rider(sim, 0, 201.5f, 200);  // handlebars overlapping
    sim->tick = 10;
    sim_step(sim);
    EXPECT_EQ(local->last_collision_tick, 10);
    // Raised to 1 by the touch, then one tick's worth lower after the step.
    EXPECT_NEAR(remote->physics_weight, 1 - tick_seconds, 1e-6);
    EXPECT_TRUE(dBodyIsEnabled(remote->body[body_frame]));
    rider_move(local, 50, 0, 0);
    for (int t = 0; t < 94; t++) {
        sim->tick++;
        sim_step(sim);
    }
    EXPECT_GT(remote->physics_weight, 0.25f);
    sim->tick++;
    sim_step(sim);
    EXPECT_LE(remote->physics_weight, 0.25f);
    EXPECT_FALSE(dBodyIsEnabled(remote->body[body_frame]));
}

TEST_F(FlatGround, StartingGateStopsTheFrontWheelThroughTheWorld) {
    write_file(data + "/startgate.shp", read_file(test_data_dir() + "/startgate.shp"));
    const ContactShape* gate = shape_get("@startgate.shp");
    ASSERT_NE(gate, nullptr);
    Rider* r = default_rider(sim, 0, 256, 256);
    RideScript s = script_of("");
    ride_ticks(sim, &s, 64);
    // The gate right where the front tyre is.
    const dReal* f = dBodyGetPosition(r->body[body_front_wheel]);
    float pos[3] = {(float)f[0], 0, (float)f[2] - 0.9f};
    int bits = rider_object_contacts(r, gate, pos, nullptr);
    EXPECT_TRUE(bits & part_front_wheel) << bits;
    EXPECT_FALSE(bits & part_rider);
    dJointGroupEmpty(sim->contacts);
    // Far away: nothing.
    float away[3] = {10, 0, 10};
    EXPECT_EQ(rider_object_contacts(r, gate, away, nullptr), 0);
    EXPECT_EQ(rider_object_contacts(r, nullptr, pos, nullptr), 0);
}
