// Riding with the controls and assists: on flat generated ground turning at
// speed, tipping over and getting back on, the automatic dab, walking the
// bike backwards, realigning it toward the next gate and keeping bad values
// out. (The centreline pilot riding the default track is tested with the
// race, whose autopilot it is.)
#include "sim_fixture.h"
#include "sim/contact.h"
#include "sim/crash.h"
#include "sim/dab.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/setup.h"
#include "sim/steering.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using vec::clampf;

namespace {
constexpr int second = 128;

float heading(const Rider* r) {
    dVector3 f;
    dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, f);
    return std::atan2(-f[0], -f[2]);
}

// One tick with the throttle held near SPEED (ft/s) and the given steer.
void ride_at(Rider* r, float speed, float steer) {
    rider_set_throttle(r, clampf((speed - rider_speed(r)) * 0.25f, 0, 1));
    rider_set_steer(r, steer);
    sim_step(r->sim);
    r->sim->tick++;
}

// Frame yaw rate about world y (positive turning left).
float yaw_rate(const Rider* r) { return (float)dBodyGetAngularVel(r->body[body_frame])[1]; }

Rider* setup_rider(Sim* sim, int slot, float x, float z, bool arcade, bool auto_dab = true) {
    Rider* r = default_rider(sim, slot, x, z, arcade);
    if (!auto_dab) r->flags &= ~flag_auto_dab;
    return r;
}

// Rolls the bike about its forward axis with TORQUE for TICKS ticks, the
// throttle held for SPEED.
void knock_over(Rider* r, float torque, int ticks, float speed) {
    for (int t = 0; t < ticks; t++) {
        dVector3 ax;
        dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, ax);
        dBodyAddTorque(r->body[body_frame], ax[0] * torque, ax[1] * torque, ax[2] * torque);
        ride_at(r, speed, 0);
    }
}

bool bodies_finite(const Rider* r) {
    for (dBodyID b : r->body)
        for (const dReal* v : {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)})
            for (int i = 0; i < 3; i++)
                if (!std::isfinite(v[i])) return false;
    return true;
}
}  // namespace

TEST_F(FlatGround, SteerRightAtThirtyLeansRightAndTurnsRightReversedTheOtherWay) {
    struct Case {
        bool arcade, reverse;
        float turn;  // expected sign of the yaw rate: -1 right, +1 left
    } cases[] = {{false, false, -1}, {false, true, 1}, {true, false, -1}, {true, true, 1}};
    for (const Case& c : cases) {
        Rider* r = setup_rider(sim, 0, 256, 480, c.arcade);
        sim->tick = 0;
        for (int t = 0; t < 4 * second; t++) ride_at(r, 31, 0);
        ASSERT_NEAR(rider_speed(r), 30, 1.5f);
        float h0 = heading(r);
        ControlVector v{};
        v.v[control_steer] = 0.5f;
        ControlStyle options;
        options.reverse_steering = c.reverse;
        DabLatch latch;
        for (int t = 0; t < 2 * second; t++) {
            v.v[control_throttle] = clampf((31 - rider_speed(r)) * 0.25f, 0, 1);
            rider_apply_controls(r, v, options, &latch);
            sim_step(sim);
            sim->tick++;
        }
        // The control vector's +0.5 is "Left" half way; without reversed
        // steering it is a steer input of +0.5, a right turn.
        float lean = rider_lean_angle(r), turned = std::remainder(heading(r) - h0, 6.2831853f);
        SCOPED_TRACE(testing::Message() << "arcade " << c.arcade << " reverse " << c.reverse << " lean " << lean
                                        << " turned " << turned);
        // Leaning into the turn by the half of 45 degrees the input asks for.
        EXPECT_NEAR(lean * c.turn, 0.39f, 0.08f);
        EXPECT_GT(turned * c.turn, 0.3f);
        EXPECT_GT(yaw_rate(r) * c.turn, 0.1f);
        EXPECT_EQ(r->crash_count, 0);
        EXPECT_TRUE(r->mount_attached);
        bike_destroy(r);
    }
}

TEST_F(FlatGround, TippingOverAtSpeedCrashesAndTheRiderGetsBackOnAndRidesOn) {
    Rider* r = setup_rider(sim, 0, 256, 300, false);
    for (int t = 0; t < 4 * second; t++) ride_at(r, 31, 0);
    ASSERT_GT(rider_speed(r), 28);
    // Riding: the feet are on the pegs.
    const RiderPose& pose = r->record->pose;
    for (int f = 0; f < 2; f++) {
        dVector3 peg;
        dBodyGetRelPointPos(r->body[body_frame], pose.feet[f][0], pose.feet[f][1], pose.feet[f][2], peg);
        EXPECT_NEAR(std::hypot(std::hypot(r->feet[f][0] - peg[0], r->feet[f][1] - peg[1]), r->feet[f][2] - peg[2]), 0,
                    1e-3f);
        EXPECT_FLOAT_EQ(r->foot_down[f], 0);
    }
    knock_over(r, 2500, 24, 31);
    int crashed = -1, still = -1, back = -1, upright = -1;
    for (int t = 0; t < 12 * second && upright < 0; t++) {
        if (crashed < 0 && r->crash_counter) {
            crashed = t;
            EXPECT_EQ(r->crash_counter, 512);  // no crash delay from a server
            EXPECT_FALSE(r->mount_attached);
            EXPECT_EQ(r->crash_count, 1);
        }
        if (crashed >= 0 && still < 0 && r->crash_counter == 511) still = t;
        if (crashed >= 0 && back < 0 && !r->crash_counter) {
            back = t;
            EXPECT_TRUE(r->mount_attached);
        }
        if (back >= 0 && std::fabs(rider_lean_angle(r)) < 0.1f && rider_speed(r) < 0.5f) upright = t;
        if (r->crash_counter) {
            // The rider is off the bike: nothing it asks for reaches it.
            rider_set_throttle(r, 1);
            EXPECT_FLOAT_EQ(r->throttle, 0);
            // The feet fly free but stay within a leg's length of the hips (a
            // little more where the last step keeps them below the hips).
            for (int f = 0; f < 2; f++) {
                dVector3 hip;
                dBodyGetRelPointPos(r->body[body_rider], pose.hips[f][0], pose.hips[f][1], pose.hips[f][2], hip);
                float d = std::hypot(std::hypot(r->feet[f][0] - hip[0], r->feet[f][1] - hip[1]), r->feet[f][2] - hip[2]);
                EXPECT_LE(d, pose.thigh + pose.shin + 0.1f);
                EXPECT_FLOAT_EQ(r->foot_down[f], 1);
            }
        }
        ride_at(r, 0, 0);
    }
    ::testing::Test::RecordProperty("back_on_after_rest_ticks", back - still);
    ASSERT_GE(crashed, 0) << "the fall did not crash the rider";
    ASSERT_GT(still, crashed);
    ASSERT_GT(back, still) << "the rider never got back on";
    // The counter runs only while the rider lies still: 511 ticks from the
    // first still tick, a few more for any stirring when pulled back on.
    EXPECT_GE(back - still, 511);
    EXPECT_LT(back - still, 600);
    ASSERT_GT(upright, back) << "the bike was not stood back up";
    // Ride on.
    dVector3 start;
    memcpy(start, dBodyGetPosition(r->body[body_frame]), sizeof start);
    for (int t = 0; t < 3 * second; t++) ride_at(r, 20, 0);
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    EXPECT_GT(std::hypot(p[0] - start[0], p[2] - start[2]), 25);
    EXPECT_LT(std::fabs(rider_lean_angle(r)), 0.3f);
    EXPECT_EQ(r->crash_count, 1);
}

TEST_F(FlatGround, CrashDelayFromTheServerHoldsTheRiderDownLonger) {
    sim->crash_delay[0] = 256;
    sim->crash_delay[1] = 64;
    Rider* r = setup_rider(sim, 0, 256, 300, false);
    rider_crash(r);
    EXPECT_EQ(r->crash_counter, 512 + 256);
    r->crash_counter = 0;
    rider_attach_mount(r);
    rider_crash(r);
    EXPECT_EQ(r->crash_counter, 512 + 64);
    EXPECT_EQ(r->crash_count, 2);
}

TEST_F(FlatGround, AutoDabStopsTheBikeUprightWithAFootDown) {
    for (int dab = 1; dab >= 0; dab--) {
        Rider* r = setup_rider(sim, 0, 256, 300, false, dab);
        for (int t = 0; t < 3 * second; t++) ride_at(r, 16, 0);
        ASSERT_GT(rider_speed(r), 14);
        // Roll off the throttle onto the brakes and wait.
        rider_set_front_brake(r, 0.3f);
        rider_set_rear_brake(r, 0.3f);
        for (int t = 0; t < 3 * second; t++) ride_at(r, 0, 0);
        // Standing still, a nudge to the side.
        knock_over(r, 900, 8, 0);
        for (int t = 0; t < 4 * second; t++) ride_at(r, 0, 0);
        float lean = rider_lean_angle(r);
        EXPECT_LT(rider_speed(r), 0.3f);
        EXPECT_EQ(r->crash_count, 0);
        if (dab) {
            EXPECT_LT(std::fabs(lean), 0.15f);
            EXPECT_GT(r->dab_blend, 0.9f);
            // The feet have left the pegs for the ground (as far as the legs reach).
            const float* peg = r->record->pose.feet[0];
            dVector3 p;
            dBodyGetRelPointPos(r->body[body_frame], peg[0], peg[1], peg[2], p);
            EXPECT_LT(std::fmin(r->feet[0][1], r->feet[1][1]), p[1] - 0.5f);
            EXPECT_GT(std::fmin(r->foot_down[0], r->foot_down[1]), 0.9f);
        } else {
            EXPECT_GT(std::fabs(lean), 1.0f) << "without the dab a stopped bike falls over";
            EXPECT_FLOAT_EQ(r->dab_blend, 0);
        }
        bike_destroy(r);
    }
}

TEST_F(FlatGround, HoldingBackUpWalksTheBikeBackwardOneStepASecond) {
    Rider* r = setup_rider(sim, 0, 256, 300, false);
    RideScript settle = script_of("");
    ride_ticks(sim, &settle, second);
    dVector3 start, back;
    memcpy(start, dBodyGetPosition(r->body[body_frame]), sizeof start);
    dBodyVectorToWorld(r->body[body_frame], 0, 0, 1, back);
    float h0 = heading(r);
    float peak[4] = {0, 0, 0, 0}, trough[4] = {9, 9, 9, 9};
    for (int t = 0; t < 4 * second; t++) {
        rider_set_back_up(r, 1);
        sim_step(sim);
        sim->tick++;
        int s = t / second, phase = sim->tick % 128;
        float v = rider_speed(r);
        if (phase > 48 && phase < 80) peak[s] = std::fmax(peak[s], v);
        if (phase > 112 || phase < 8) trough[s] = std::fmin(trough[s], v);
    }
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    float moved = (float)((p[0] - start[0]) * back[0] + (p[2] - start[2]) * back[2]);
    EXPECT_GT(moved, 4);
    EXPECT_LT(moved, 12);
    for (int s = 1; s < 4; s++) {
        EXPECT_GT(peak[s], 1.5f) << s;
        EXPECT_LT(trough[s], 0.5f * peak[s]) << s;
    }
    EXPECT_NEAR(heading(r), h0, 0.05f);
    EXPECT_LT(std::fabs(rider_lean_angle(r)), 0.1f);
    // Steering while walking turns the bike.
    for (int t = 0; t < 2 * second; t++) {
        rider_set_back_up(r, 1);
        rider_set_steer(r, 1);
        sim_step(sim);
        sim->tick++;
    }
    EXPECT_LT(std::remainder(heading(r) - h0, 6.2831853f), -0.3f);  // steer right: turns clockwise
    EXPECT_EQ(r->crash_count, 0);
}

TEST_F(FlatGround, StandingBikeTurnsTowardTheNextGateAndOnlyWhenThereIsOne) {
    TrackObjects gates;
    for (int i = 0; i < 3; i++) {
        TimingGate g;
        g.centre[0] = 256 + 200.0f * (float)(i == 1);  // gate 1 lies to the right of the bike
        g.centre[2] = 300 - 200.0f * (float)(i != 1);
        gates.gates.push_back(g);
    }
    gates.first_lap = {1, 2, 0};
    gates.normal_lap = {1, 2, 0};
    struct Case {
        TrackObjects* objects;
        int passed, race_gates;
        bool finished;
        float turn;  // heading change expected (toward -pi/2 = facing +x)
    } cases[] = {
        {&gates, 0, 0, false, -1.5708f},  // next gate: to the right
        {&gates, 1, 0, false, 0},         // gate 2: straight ahead
        {nullptr, 0, 0, false, 0},        // no gates: it stays as it is
        {&gates, 3, 3, false, 0},         // past the last gate of the race
        {&gates, 0, 0, true, 0},          // finished: nowhere to go
    };
    int next_gate[rider_slot_count] = {};
    bool finished[rider_slot_count] = {};
    for (const Case& c : cases) {
        sim->course.objects = c.objects;
        sim->course.race_gates = c.race_gates;
        sim->course.next_gate = next_gate;
        sim->course.finished = finished;
        Rider* r = setup_rider(sim, 0, 256, 300, false);
        next_gate[0] = c.passed;
        finished[0] = c.finished;
        float h0 = heading(r);
        RideScript stand = script_of("");
        ride_ticks(sim, &stand, 4 * second);
        float turned = std::remainder(heading(r) - h0, 6.2831853f);
        EXPECT_NEAR(turned, c.turn, 0.2f) << c.passed;
        EXPECT_LT(std::fabs(rider_lean_angle(r)), 0.2f);
        EXPECT_EQ(r->crash_count, 0);
        bike_destroy(r);
    }
    sim->course = SimCourse{};
}

TEST_F(FlatGround, NothingNonFiniteReachesTheSolverFromTheControls) {
    const float nan_value = std::nanf("");
    for (int arcade = 0; arcade < 2; arcade++) {
        Rider* r = setup_rider(sim, 0, 256, 300, arcade);
        for (int t = 0; t < 2 * second; t++) ride_at(r, 25, 0);
        rider_set_assist(r, assist_leveling, nan_value);
        rider_set_assist(r, assist_steering_strength, std::numeric_limits<float>::infinity());
        for (int t = 0; t < 2 * second; t++) {
            // Through the setters and, as a careless caller might, straight
            // into the record.
            rider_set_steer(r, nan_value);
            rider_set_clutch_control(r, nan_value);
            if (t % 2) {
                r->steer = r->throttle = r->front_brake = r->rear_brake = nan_value;
                r->sit = r->lean = r->back_up = r->clutch = nan_value;
            }
            sim_step(sim);
            sim->tick++;
            ASSERT_TRUE(bodies_finite(r)) << "arcade " << arcade << " tick " << t;
        }
        EXPECT_TRUE(std::isfinite(rider_assist(r, assist_leveling)));
        EXPECT_FLOAT_EQ(rider_assist(r, assist_steering_strength), 75);  // unchanged
        EXPECT_TRUE(std::isfinite(r->engine_speed));
        for (int f = 0; f < 2; f++)
            for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(r->feet[f][i]));
        bike_destroy(r);
    }
}
