// The default bike on flat generated ground, measured: sag at rest, drops,
// acceleration through the gears, braking, the clutch, determinism.
#include "sim_fixture.h"
#include "core/alloc.h"
#include "sim/contact.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr int second = 128;

// Sag band of the default bike and setup at rest.
void expect_sag(const Rider* r) {
    EXPECT_NEAR(frame_height(r), 1.72f, 0.08f);
    EXPECT_LT(rider_fork_position(r), -0.08f);
    EXPECT_GT(rider_fork_position(r), -0.30f);
    EXPECT_LT(rider_swingarm_angle(r), -0.07f);
    EXPECT_GT(rider_swingarm_angle(r), -0.25f);
    EXPECT_NEAR(frame_pitch(r), 0.036f, 0.03f);
}
}  // namespace

TEST_F(FlatGround, BikeAtRestSettlesInItsSagWithOnlyTheTyresTouching) {
    Rider* r = default_rider(sim, 0, 256, 256);
    RideScript s = script_of("");
    ride_ticks(sim, &s, 4 * second);
    expect_sag(r);
    EXPECT_LT(rider_speed(r), 0.05f);
    EXPECT_TRUE(wheel_touching(r, 0));
    EXPECT_TRUE(wheel_touching(r, 1));
    EXPECT_FALSE(r->line_disturbed) << "a body sphere touched the ground";
    EXPECT_EQ(r->crash_counter, 0);
    // The rider body rests near its rest point on the frame.
    dVector3 rest;
    const float* p = r->record->rider_rest;
    const float* f = r->record->frame_pos;
    dBodyGetRelPointPos(r->body[body_frame], p[0] - f[0], p[1] - f[1], p[2] - f[2], rest);
    const dReal* body = dBodyGetPosition(r->body[body_rider]);
    EXPECT_LT(std::hypot(body[1] - rest[1], body[2] - rest[2]), 0.5);
}

// Each tyre carries about half the bike's weight (200 lbf) and flattens by
// about 1.3 inches under it. Tyres stiffen as they compress: the same load
// again flattens them by far less than the first did.
TEST_F(FlatGround, TyresFlattenAboutAnInchUnderTheBikeAndStiffenUnderMore) {
    Rider* r = default_rider(sim, 0, 256, 256);
    RideScript s = script_of("");
    ride_ticks(sim, &s, 3 * second);
    double mass = 0;
    for (dBodyID b : r->body) {
        dMass m;
        dBodyGetMass(b, &m);
        mass += m.mass;
    }
    float first[2];
    for (int w = 0; w < 2; w++) {
        first[w] = r->wheel[w].depth * 12;  // inches
        EXPECT_GT(first[w], 1.1f) << "wheel " << w;
        EXPECT_LT(first[w], 1.5f) << "wheel " << w;
    }
    // Twice the weight, pressed down on the frame over the wheelbase middle.
    for (int t = 0; t < 2 * second; t++) {
        dBodyAddForce(r->body[body_frame], 0, -mass * 32, 0);
        ride_ticks(sim, &s, 1);
    }
    for (int w = 0; w < 2; w++) {
        float more = r->wheel[w].depth * 12 - first[w];
        EXPECT_GT(more, 0.1f) << "wheel " << w;
        EXPECT_LT(more, 0.5f * first[w]) << "wheel " << w;
    }
}

TEST_F(FlatGround, TwoFootDropLandsAndReturnsToTheSameSag) {
    Rider* r = default_rider(sim, 0, 256, 256, false);
    rider_move(r, 0, 2, 0);
    RideScript s = script_of("0 100000 clutch=0\n");
    ride_ticks(sim, &s, 3 * second);
    EXPECT_EQ(r->crash_count, 0);
    expect_sag(r);
    // The air time was seen: left the ground falling, touched down about
    // a third of a second later (2.25 ft of fall at 32 ft/s^2).
    float air = (float)(r->touched_ground_tick - r->left_ground_tick) / second;
    EXPECT_NEAR(air, 0.37f, 0.08f);
}

TEST_F(FlatGround, VeryHighDropCrashesTheRider) {
    // (Arcade physics leave out the rider-body shock test, so it is off.)
    Rider* r = default_rider(sim, 0, 256, 256, false);
    rider_move(r, 0, 40, 0);
    RideScript s = script_of("0 100000 clutch=0\n");
    ride_ticks(sim, &s, 2 * second);
    EXPECT_EQ(r->crash_count, 1);
    EXPECT_FALSE(r->mount_attached);
}

TEST_F(FlatGround, FirstGearReachesTheSpeedOfItsGearingAndGearsRiseInOrder) {
    Rider* first = default_rider(sim, 0, 200, 480);
    Rider* shifting = default_rider(sim, 1, 300, 480);
    RideScript s1 = script_of("0 100000 auto_shift=0\n128 100000 throttle=1\n");
    RideScript s2 = script_of("128 100000 throttle=1\n");
    int reached_40 = -1, last_gear = 0, top_gear = 0;
    bool in_order = true;
    for (int t = 0; t < 8 * second; t++) {
        ride_script_apply(&s1, first, sim->tick);
        ride_script_apply(&s2, shifting, sim->tick);
        sim_step(sim);
        sim->tick++;
        if (reached_40 < 0 && rider_speed(first) >= 40) reached_40 = t;
        if (shifting->gear != last_gear) in_order = in_order && shifting->gear == last_gear + 1;
        last_gear = shifting->gear;
        top_gear = std::max(top_gear, shifting->gear);
        if (t == 4 * second) {
            // Still in first gear at the limiter: about 50 ft/s (the gearing
            // gives 59 ft/s at 14500 rpm without slip).
            EXPECT_EQ(first->gear, 0);
            EXPECT_NEAR(rider_speed(first), 52, 6);
            EXPECT_NEAR(rider_rpm(first), 14000, 800);
        }
    }
    ASSERT_GT(reached_40, 0);
    float zero_to_40 = (float)(reached_40 - second) / second;
    EXPECT_GT(zero_to_40, 1.2f);
    EXPECT_LT(zero_to_40, 3.0f);
    EXPECT_TRUE(in_order);
    EXPECT_GE(top_gear, 3);
    EXPECT_EQ(first->crash_count + shifting->crash_count, 0);
    ::testing::Test::RecordProperty("zero_to_40_s", std::to_string(zero_to_40));
}

TEST_F(FlatGround, FullBrakesFromFortyStopWithAntilockAndWithoutACrash) {
    Rider* r = default_rider(sim, 0, 256, 480);
    RideScript s = script_of("128 100000 throttle=1\n");
    int t = 0;
    while (rider_speed(r) < 40 && t++ < 6 * second) ride_ticks(sim, &s, 1);
    ASSERT_GE(rider_speed(r), 40);
    float z0 = (float)dBodyGetPosition(r->body[body_frame])[2];
    RideScript brake = script_of("0 1000000 throttle=0\n0 1000000 front_brake=1\n0 1000000 rear_brake=1\n"
                                 "0 1000000 clutch=0\n");
    int ticks = 0;
    while (rider_speed(r) > 0.5f && ticks < 5 * second) {
        ride_ticks(sim, &brake, 1);
        ticks++;
    }
    float distance = z0 - (float)dBodyGetPosition(r->body[body_frame])[2];
    EXPECT_LT(rider_speed(r), 0.5f);
    EXPECT_EQ(r->crash_count, 0);
    // About 0.8 g or better: under 35 ft from 40 ft/s.
    EXPECT_LT(distance, 35);
    EXPECT_GT(distance, 10);
}

// Coasting on flat ground from 20 ft/s with the clutch pulled and neither
// throttle nor brakes: only the tile's rolling resistance slows the bike,
// a + c (b - a) on each wheel with c its tyre's compression, so it slows
// steadily and stops where that force stops its mass. A tile with more
// resistance stops it sooner.
TEST_F(FlatGround, CoastingBikeStopsWithinTheDistanceItsTilesRollingResistanceGives) {
    struct Tile {
        const char* name;
        float a, b;
    } tiles[] = {{"packed", 5, 15}, {"sand", 20, 40}};
    float distances[2];
    for (int k = 0; k < 2; k++) {
        const Tile& t = tiles[k];
        SCOPED_TRACE(t.name);
        char tileinfo[128];
        snprintf(tileinfo, sizeof tileinfo, "name %s\nfriction 1.1 0\nfriction 0.9 20\nroll_resist %g %g 1\naddtile\n",
                 t.name, t.a, t.b);
        write_track(t.name, 8, 10, 0, tileinfo);
        sim_destroy(sim);
        sim = sim_create();
        ASSERT_TRUE(load_track(t.name));
        Rider* r = default_rider(sim, 0, 256, 480, false);
        RideScript go = script_of("0 100000 throttle=1\n");
        for (int tick = 0; rider_speed(r) < 20 && tick < 4 * second; tick++) ride_ticks(sim, &go, 1);
        ASSERT_GE(rider_speed(r), 20);
        RideScript coast = script_of("0 1000000 throttle=0\n0 1000000 clutch=0\n");
        ride_ticks(sim, &coast, second / 4);  // the clutch lever opens
        float v0 = rider_speed(r);
        float z0 = (float)dBodyGetPosition(r->body[body_frame])[2];
        double mass = 0;
        for (dBodyID b : r->body) {
            dMass m;
            dBodyGetMass(b, &m);
            mass += m.mass;
        }
        float force = 0;
        for (const WheelContact& w : r->wheel) force += t.a + std::fmin(1.0f, w.depth / w.section_radius) * (t.b - t.a);
        // Slowing steadily: by much the same amount every half second.
        std::vector<float> drops;
        float last = v0;
        int ticks = 0;
        while (rider_speed(r) > 0.2f && ticks < 30 * second) {
            ride_ticks(sim, &coast, 1);
            if (++ticks % (second / 2) == 0) {
                float v = rider_speed(r);
                if (v > 2) drops.push_back(last - v);
                last = v;
            }
        }
        float distance = z0 - (float)dBodyGetPosition(r->body[body_frame])[2];
        distances[k] = distance;
        EXPECT_LE(rider_speed(r), 0.2f) << "still rolling after 30 s";
        EXPECT_EQ(r->crash_count, 0);
        ASSERT_GE(drops.size(), 3u);
        for (float d : drops) {
            EXPECT_GT(d, 0.8f * drops[0]);
            EXPECT_LT(d, 1.2f * drops[0]);
        }
        double expected = v0 * v0 * mass / (2 * force);
        EXPECT_GT(distance, 0.9 * expected) << "expected about " << expected << " ft";
        EXPECT_LT(distance, 1.1 * expected) << "expected about " << expected << " ft";
    }
    EXPECT_LT(distances[1], 0.5f * distances[0]);
}

TEST_F(FlatGround, PulledClutchGivesNoDriveTorque) {
    Rider* r = default_rider(sim, 0, 256, 256);
    RideScript s = script_of("0 1000000 clutch=0\n0 1000000 throttle=1\n");
    ride_ticks(sim, &s, 2 * second);
    EXPECT_GT(rider_rpm(r), 10000);
    EXPECT_LT(rider_speed(r), 0.2f);
    // No wind-up is kept: each tick the engine angle starts again from the
    // wheel's and only moves by the engine's own turn of that tick.
    float a = (float)dJointGetHingeAngle(r->joint[joint_rear_axle]);
    float turn = r->engine_speed * (float)tick_seconds / overall_ratio(r);
    float windup = std::remainder(r->engine_angle - a, 6.2831853f);
    EXPECT_NEAR(windup, turn, 1e-3f);
}

TEST_F(FlatGround, TwoIdenticalRunsGiveTheSameBodyStates) {
    const std::string text =
        "0 256 clutch=0\n128 2000 throttle=1\n1000 1400 steer=0.05\n2000 2600 front_brake=1\n2600 4000 throttle=0.6\n";
    uint64_t hashes[2];
    for (uint64_t& h : hashes) {
        renew_world();
        default_rider(sim, 0, 200, 500);
        default_rider(sim, 1, 203, 500);
        RideScript s = script_of(text);
        ride_ticks(sim, &s, 30 * second);
        h = sim_state_hash(sim);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(FlatGround, StatuesWithShapesStopABikeButStartingGatesWaitForTheRace) {
    // A wall of spheres across the bike's path, 12 ft ahead, once as a track
    // statue and once as a starting gate's statue.
    const char* wall = "10\n"
                       "-4 1 0 1 1 5000 500\n-2 1 0 1 1 5000 500\n0 1 0 1 1 5000 500\n"
                       "2 1 0 1 1 5000 500\n4 1 0 1 1 5000 500\n"
                       "-4 3 0 1 1 5000 500\n-2 3 0 1 1 5000 500\n0 3 0 1 1 5000 500\n"
                       "2 3 0 1 1 5000 500\n4 3 0 1 1 5000 500\n";
    ContactShape shape{};
    ASSERT_TRUE(shape_parse(wall, (int)strlen(wall), &shape));
    for (bool gate : {false, true}) {
        TrackObjects objects;
        Statue s;
        s.shape = &shape;
        s.x = 256;
        s.z = 244;
        s.y = terrain_height_at(&terrain, s.x, s.z);
        objects.statues.push_back(s);
        if (gate) {
            StartSlot slot;
            slot.statue = 0;
            objects.start_slots.push_back(slot);
            objects.first_track_statue = 1;  // as the loader counts the gates
        }
        sim->course.objects = &objects;
        Rider* r = default_rider(sim, 0, 256, 256);
        RideScript script = script_of("0 100000 throttle=1\n");
        ride_ticks(sim, &script, 384);
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        if (gate) {
            EXPECT_LT(p[2], 236) << "the raised gate is the race's to drop";
            EXPECT_EQ(objects.statues[0].touched_tick, -1);
        } else {
            EXPECT_GT(p[2], 244) << "rode through the statue";
            EXPECT_GE(objects.statues[0].touched_tick, 0);
        }
        sim->course.objects = nullptr;
        bike_destroy(r);
    }
    zr_free(shape.spheres);
}
