// The rider's controls and assists as numbers: the steering lock and torque
// limits, the layers of the steering torque, crash tolerance, the clutch
// lever, sticky dab, the walking pulse, the dab push, the realign target,
// and the setters that keep bad values out.
#include "sim_fixture.h"
#include "sim/crash.h"
#include "sim/dab.h"
#include "sim/drivetrain.h"
#include "sim/ride_script.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/steering.h"
#include "sim/world.h"
#include "track/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
constexpr float pi = 3.14159265f;
constexpr float deg = pi / 180;
const float nan_value = std::numeric_limits<float>::quiet_NaN();

Assists built() {
    Assists a;
    assists_built(&a);
    return a;
}

// A bike rolling on the ground, upright and straight.
SteeringState rolling(float speed) {
    SteeringState s{};
    s.speed = speed;
    s.front_spin = speed / 1.1666667f;
    s.ground_speed = speed;
    s.front_height = -0.1f;
    s.friction = 1;
    s.front_touching = true;
    s.direct_flag = true;
    return s;
}
}  // namespace

TEST(Steering, LockNarrowsWithSpeedAndWidensOnSlipperyGround) {
    Assists a = built();
    struct Case {
        float u, mu0, lock;
    } cases[] = {
        {0, 1, pi / 4},                 // standing
        {10, 1, pi / 4},                // at the full lock speed
        {200, 1, 5 * deg},              // far above the restricted lock speed
        {200, 0.5f, 10 * deg},          // slippery: the restricted lock doubles
        {200, 0.05f, 40 * deg},         // friction below 1/8 counts as 1/8
        {200, 0.01f, 40 * deg},
    };
    for (const Case& c : cases) EXPECT_NEAR(steering_lock(a, c.u, c.mu0), c.lock, 1e-4f) << c.u << " " << c.mu0;
    // In between it narrows steadily.
    float last = pi / 4;
    for (float u = 11; u < 60; u += 7) {
        float lock = steering_lock(a, u, 1);
        EXPECT_LT(lock, last) << u;
        last = lock;
    }
    // A zero restricted lock still gives the full lock when slow.
    a.restricted_lock = 0;
    EXPECT_NEAR(steering_lock(a, 5, 1), pi / 4, 1e-6f);
    EXPECT_NEAR(steering_lock(a, 500, 1), 0, 1e-6f);
}

TEST(Steering, TorqueLimitsMakeTheBarsFollowAWheelRunningWide) {
    Assists a = built();
    float lock = 5 * deg, e = 1.125f * lock + 0.015f;
    struct Case {
        float castor, height, ground_speed, low, high;
    } cases[] = {
        {0, -0.1f, 40, -400, 400},                       // gripping
        {lock * 0.99f, -0.1f, 40, -400, 400},            // within the lock
        {lock, -0.1f, 40, -400, 400},                    // at the lock (not beyond)
        {e, -0.1f, 40, 100, 400},                        // well beyond: the bars must turn with it
        {1, -0.1f, 40, 100, 400},
        {-e, -0.1f, 40, -400, -100},                     // the same to the right
        {(lock + e) / 2, -0.1f, 40, -150, 400},          // half way: low rises linearly
        {e, 0.6f, 40, -400, 400},                        // the front wheel well off the ground
        {e, -0.1f, 0.5f, -400, 400},                     // barely rolling
        {e, 0.25f, 40, -400, 400},                       // half a foot up: the lock widens to 25 deg
    };
    for (const Case& c : cases) {
        SteeringState s = rolling(c.ground_speed);
        s.castor = c.castor;
        s.front_height = c.height;
        float low, high;
        steering_torque_limits(a, lock, s, &low, &high);
        EXPECT_NEAR(low, c.low, 0.5f) << c.castor << " " << c.height;
        EXPECT_NEAR(high, c.high, 0.5f) << c.castor << " " << c.height;
    }
}

TEST(Steering, TorqueLayers) {
    Assists a = built();  // direct steering 1
    float landing = 1;
    // Direct steering: 1.5 x (steer x strength + roll damping x roll rate +
    // leveling x lean), clamped to the maximum force.
    SteeringState s = rolling(30);
    s.steer = 0.5f;
    s.roll_rate = 0.2f;
    s.lean = -0.1f;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 1.5f * (0.5f * 75 + 60 * 0.2f + 20 * -0.1f), 1e-3f);
    s.steer = 1;
    s.roll_rate = 5;
    EXPECT_FLOAT_EQ(normal_steering_torque(a, s, &landing), 400);
    s.steer = -1;
    s.roll_rate = -5;
    EXPECT_FLOAT_EQ(normal_steering_torque(a, s, &landing), -400);

    // In the air only the centring torque and the direct term.
    SteeringState air = rolling(30);
    air.front_touching = false;
    air.steering_angle = 0.2f;
    air.steer = 0.4f;
    air.roll_rate = 3;
    EXPECT_NEAR(normal_steering_torque(a, air, &landing), -75 * 0.2f + 1.5f * 0.4f * 75, 1e-3f);
    air.direct_flag = false;
    EXPECT_NEAR(normal_steering_torque(a, air, &landing), -75 * 0.2f, 1e-3f);
    // A front wheel that does not turn counts as in the air.
    SteeringState stopped = rolling(0.5f);
    stopped.steering_angle = -0.1f;
    EXPECT_NEAR(normal_steering_torque(a, stopped, &landing), 7.5f, 1e-3f);

    // Slow damping scales the balance terms below its speed.
    a.slow_damping_speed = 40;
    a.slow_damping_factor = 2;
    SteeringState slow = rolling(10);
    slow.roll_rate = 0.1f;
    landing = 1;
    EXPECT_NEAR(normal_steering_torque(a, slow, &landing), 1.5f * (60 * 0.1f) * 1.75f, 1e-3f);
    a.slow_damping_speed = 0;

    // Rolling further into a lean past the limit angle damps harder.
    SteeringState deep = rolling(30);
    deep.lean = -1.0f;
    deep.roll_rate = -0.1f;
    float balance = 60 * -0.1f * (1 + 10 * (1.0f - pi / 4)) + 20 * -1.0f;
    EXPECT_NEAR(normal_steering_torque(a, deep, &landing), 1.5f * balance, 1e-3f);
    deep.roll_rate = 0.1f;  // coming back up: no extra damping
    EXPECT_NEAR(normal_steering_torque(a, deep, &landing), 1.5f * (60 * 0.1f + 20 * -1.0f), 1e-3f);

    // After a hit the balance terms are held down.
    SteeringState hit = rolling(30);
    hit.roll_rate = 5;
    hit.reset_counter = 32;
    EXPECT_NEAR(normal_steering_torque(a, hit, &landing), 1.5f * 100, 1e-3f);
    hit.reset_counter = 64;
    EXPECT_NEAR(normal_steering_torque(a, hit, &landing), 0, 1e-3f);
}

TEST(Steering, LandingDampingBuildsInTheAirAndFadesOnTheGround) {
    Assists a = built();  // factor 2, ramp-up 1/16 s, fall-off 1/4 s
    SteeringState air = rolling(30);
    air.front_touching = false;
    float landing = 1;
    for (int t = 0; t < 4; t++) normal_steering_torque(a, air, &landing);
    EXPECT_NEAR(landing, 1.5f, 1e-5f);
    for (int t = 0; t < 8; t++) normal_steering_torque(a, air, &landing);
    EXPECT_FLOAT_EQ(landing, 2);
    // On the ground the roll damping first uses the full factor, then less.
    SteeringState ground = rolling(30);
    ground.roll_rate = 0.1f;
    EXPECT_NEAR(normal_steering_torque(a, ground, &landing), 1.5f * 60 * 2 * 0.1f, 1e-3f);
    EXPECT_NEAR(landing, 2 - 1.0f / 32, 1e-5f);
    for (int t = 0; t < 40; t++) normal_steering_torque(a, ground, &landing);
    EXPECT_FLOAT_EQ(landing, 1);
    // Zero times switch at once.
    a.land_rampup = 0;
    a.land_falloff = 0;
    normal_steering_torque(a, air, &landing);
    EXPECT_FLOAT_EQ(landing, 2);
    normal_steering_torque(a, ground, &landing);
    EXPECT_FLOAT_EQ(landing, 1);
}

TEST(Steering, RollRateTargetLeansWhereTheInputAsks) {
    Assists a = built();
    a.direct_steering = 0;
    a.leveling = 0;
    a.roll_damping = 0;
    float landing = 1;
    SteeringState s = rolling(30);
    // Steer right from upright: roll right fast (the bars pushed left).
    s.steer = 1;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 1.5f * 75, 1e-3f);
    // Rolling right just as fast as asked: inside the dead band.
    s.roll_rate = -2.5f * pi / 4;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 0, 1e-3f);
    // At the lean asked for and not rolling: nothing to do.
    s.lean = -pi / 4;
    s.roll_rate = 0;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 0, 1e-3f);
    // Slightly off: proportional.
    s.roll_rate = 0.2f;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 1.5f * 4 * 75 * (0.2f - 0.125f), 1e-3f);
    // Half direct, half roll rate.
    a.direct_steering = 0.5f;
    s.steer = 0.4f;
    s.lean = 0;
    s.roll_rate = -3;  // rolling right faster than asked
    float y = -75;
    EXPECT_NEAR(normal_steering_torque(a, s, &landing), 1.5f * ((0.4f * 75 * 0.5f - y) * 0.5f + y), 1e-3f);
}

TEST(Steering, ArcadeDrivesTheLeanAndTheBars) {
    Assists a = built();
    a.roll_damping = 80;  // the roll speed factor 1
    EXPECT_NEAR(arcade_roll_rate(a, 1, 0), -1, 1e-5f);     // lean right toward -pi/4
    EXPECT_NEAR(arcade_roll_rate(a, -1, 0), 1, 1e-5f);
    EXPECT_NEAR(arcade_roll_rate(a, 0, 0.03f), -0.48f, 1e-5f);  // slows near the target
    a.roll_damping = 40;
    EXPECT_NEAR(arcade_roll_rate(a, 1, 0), -1.5f, 1e-5f);
    // The bars are steered toward half the input (right for positive).
    SteeringState s = rolling(20);
    s.steer = 1;
    EXPECT_NEAR(arcade_steering_torque(a, s), 75 * -2.0f / 3, 1e-3f);
    s.steering_angle = -0.5f;
    EXPECT_NEAR(arcade_steering_torque(a, s), 0, 1e-3f);
    s.steering_angle = -0.5f + 0.05f;
    EXPECT_NEAR(arcade_steering_torque(a, s), 75 * 0.5f * (8 * -(0.05f - 1.0f / 32) + 1.0f / 2400), 1e-3f);
}

TEST(Steering, LeanIndicatorWarnsOfAWashingFrontAndHardLock) {
    float lock = pi / 4;
    SteeringState s = rolling(20);
    s.lean = -0.3f;  // leaning right
    EXPECT_FLOAT_EQ(lean_indicator(s, lock), 0);
    s.castor = 0.6f;  // the front sliding out to the left
    EXPECT_FLOAT_EQ(lean_indicator(s, lock), 1);
    s.castor = 0;
    s.steering_angle = -pi / 12 - pi / 24;  // bars hard right
    EXPECT_NEAR(lean_indicator(s, lock), 0.5f, 1e-5f);
    s.lean = 0.3f;
    s.steering_angle = pi / 12 + pi / 24;
    EXPECT_NEAR(lean_indicator(s, lock), 0.5f, 1e-5f);
    // No lock at all: the castor part is not judged (no division by zero).
    s.castor = 0.5f;
    s.steering_angle = 0;
    float v = lean_indicator(s, 0);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(v, 0);
}

TEST(Crash, ToleranceDropsRightAfterALongJump) {
    struct Case {
        float air, since, tolerance;
    } cases[] = {
        {0, 0, 1.5f},       {0.5f, 0, 1.5f},     // short hops change nothing
        {1, 0, 1.0f},       {2, 0, 1.0f},        // a second or more in the air: most sensitive at touchdown
        {1, 0.125f, 1.0f},  {1, 0.1875f, 1.25f}, // back to normal over the next eighth of a second
        {1, 0.25f, 1.5f},   {1, 0.3f, 1.5f},
        {0.559f + 0.063f, 0, 1.25f},
    };
    for (const Case& c : cases) EXPECT_NEAR(crash_tolerance(c.air, c.since), c.tolerance, 1e-3f) << c.air << " " << c.since;
    EXPECT_NEAR(recovery_tether_length(512), 5, 1e-3f);
    EXPECT_NEAR(recovery_tether_length(320), 2.5f, 1e-3f);
    EXPECT_NEAR(recovery_tether_length(128), 0, 1e-6f);
    EXPECT_NEAR(recovery_tether_length(700), 5, 1e-6f);
}

TEST(Controls, ClutchLeverEngagesOverAQuarterSecondAndNeverOvershoots) {
    // Released after being held fully: 32 ticks to full engagement.
    float c = clutch_ramp(1, 1);
    EXPECT_FLOAT_EQ(c, 0);
    int ticks = 0;
    while (c < 1 && ticks < 100) {
        c = clutch_ramp(c, 0);
        ticks++;
    }
    EXPECT_EQ(ticks, 32);
    EXPECT_FLOAT_EQ(c, 1);
    // Full travel at 7/8 of the lever.
    EXPECT_FLOAT_EQ(clutch_ramp(1, 0.875f), 0);
    EXPECT_NEAR(clutch_ramp(1, 0.4375f), 0.5f, 1e-6f);  // pulling in: at once
    // Rising toward a partial target stops on it.
    EXPECT_NEAR(clutch_ramp(0.49f, 0.4375f), 0.5f, 1e-6f);
    EXPECT_NEAR(clutch_ramp(0.2f, 0.4375f), 0.2f + 4.0f / 128, 1e-6f);
    // Bad values: a lever that reads nothing is released.
    EXPECT_NEAR(clutch_ramp(0, nan_value), 4.0f / 128, 1e-6f);
    EXPECT_FLOAT_EQ(clutch_ramp(nan_value, 1), 0);
    EXPECT_FLOAT_EQ(clutch_ramp(0.5f, -3), 0.5f + 4.0f / 128);
}

TEST(Controls, StickyDabTogglesOnEachPress) {
    DabLatch latch;
    // press, hold, release, wait, press again, release.
    const float controls[] = {0, 1, 1, 0, 0, 0.7f, 0.2f, 0.49f, 0.5f, 0};
    const float latched[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 1};
    for (size_t i = 0; i < sizeof controls / sizeof controls[0]; i++)
        EXPECT_FLOAT_EQ(dab_latch_value(&latch, controls[i]), latched[i]) << i;
    EXPECT_FLOAT_EQ(dab_latch_value(&latch, nan_value), 1);  // not a press
}

TEST(Controls, WalkingPulseStepsOncePerSecond) {
    EXPECT_FLOAT_EQ(walking_pulse(0, 0), 0);
    EXPECT_NEAR(walking_pulse(64, 0), 1, 1e-3f);
    EXPECT_NEAR(walking_pulse(32, 0), 0.5f, 0.02f);
    EXPECT_NEAR(walking_pulse(127, 0), 0, 1e-6f);
    EXPECT_NEAR(walking_pulse(128 * 5 + 64, 0), 1, 1e-3f);
    // Before the first whole second after the gate drop, only the ticks with
    // bits 7 and 8 clear walk.
    EXPECT_FLOAT_EQ(walking_pulse(128 + 64, 1000), 0);
    EXPECT_FLOAT_EQ(walking_pulse(384 + 64, 1000), 0);
    EXPECT_NEAR(walking_pulse(512 + 64, 1000), 1, 1e-3f);
    EXPECT_NEAR(walking_pulse(1024 + 128 + 64, 1000), 1, 1e-3f);  // after the gate drop
}

TEST(Dab, PushRightsTheBikeTowardUpright) {
    struct Case {
        float lean, roll, force;
        bool strong;
    } cases[] = {
        {-0.5f, 0, -400, false},                // leaning right: push the top left
        {0.5f, 0, 400, false},                  // leaning left: push right
        {-0.5f, 0.5f, 0, false},                // already rising faster than pi/8
        {-0.5f, 0.5f, -400, true},              // after a hit it may rise at 3pi/8
        {0.5f, -1.5f, 0, true},
        {-pi / 64, 0, -200, false},             // nearly upright: less push
        {-pi / 64, 0.2f, 0, false},             // ... and a slower target
        {0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dab_push_force(c.lean, c.roll, c.strong), c.force, 0.5f) << c.lean << " " << c.roll;
    // Standing still with the bike leaning: all of it. At speed it needs
    // the steer into the lean; at the dab limit nothing without it.
    float rla = pi / 4;
    EXPECT_FLOAT_EQ(dab_push_scale(0, 0.5f, 0, 30, rla, false), 1);
    EXPECT_FLOAT_EQ(dab_push_scale(30, 0.5f, 0, 30, rla, false), 0);
    EXPECT_FLOAT_EQ(dab_push_scale(30, 0.5f, 1, 30, rla, false), 1);
    EXPECT_FLOAT_EQ(dab_push_scale(30, 0.5f, 0.75f, 30, rla, false), 0.5f);
    EXPECT_FLOAT_EQ(dab_push_scale(20, 0.5f, 0, 30, rla, true), 1);  // walking it back
}

TEST(Dab, NextTimingGateFollowsTheLaps) {
    TrackObjects o;
    float x = -1, z = -1;
    EXPECT_FALSE(timing_gate_centre(&o, 0, 0, &x, &z));  // no gates: nowhere
    EXPECT_FALSE(timing_gate_centre(nullptr, 0, 0, &x, &z));
    for (int i = 0; i < 3; i++) {
        TimingGate g;
        g.centre[0] = 100.0f * (float)i;
        g.centre[2] = 10;
        o.gates.push_back(g);
    }
    o.first_lap = {1, 2, 0};
    o.normal_lap = {2, gate_no_learn + 1, 0};
    const int expect[] = {1, 2, 0, 2, 1, 0, 2, 1};
    for (int k = 0; k < 8; k++) {
        ASSERT_TRUE(timing_gate_centre(&o, k, 0, &x, &z)) << k;
        EXPECT_FLOAT_EQ(x, 100.0f * (float)expect[k]) << k;
        EXPECT_FLOAT_EQ(z, 10);
    }
    EXPECT_FALSE(timing_gate_centre(&o, -1, 0, &x, &z));
    EXPECT_TRUE(timing_gate_centre(&o, 5, 6, &x, &z));
    EXPECT_FALSE(timing_gate_centre(&o, 6, 6, &x, &z));  // past the race's last gate
    o.normal_lap.clear();
    EXPECT_FALSE(timing_gate_centre(&o, 3, 0, &x, &z));
}

TEST_F(SimFixture, SettersClampAndKeepBadValuesOut) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_set_steer(r, 3);
    EXPECT_FLOAT_EQ(r->steer, 1);
    rider_set_steer(r, nan_value);
    EXPECT_FLOAT_EQ(r->steer, 0);
    rider_set_lean(r, -9);
    EXPECT_FLOAT_EQ(r->lean, -1);
    rider_set_throttle(r, std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(r->throttle, 0);
    rider_set_throttle(r, 0.5f);
    rider_set_front_brake(r, nan_value);
    rider_set_rear_brake(r, 2);
    rider_set_clutch_engagement(r, nan_value);
    EXPECT_FLOAT_EQ(r->front_brake, 0);
    EXPECT_FLOAT_EQ(r->rear_brake, 1);
    EXPECT_FLOAT_EQ(r->clutch, 1);
    // A crashed rider cannot ride: throttle, sit/dab, back up, lean stay 0.
    rider_crash(r);
    rider_set_throttle(r, 1);
    rider_set_sit(r, 1);
    rider_set_back_up(r, 1);
    rider_set_lean(r, 1);
    rider_set_steer(r, 1);
    EXPECT_FLOAT_EQ(r->throttle + r->sit + r->back_up + r->lean, 0);
    EXPECT_FLOAT_EQ(r->steer, 1);

    // Assist parameters: clamped, and a bad value leaves the old one.
    for (int p = 0; p < assist_param_count; p++) {
        const AssistRange& range = assist_range((AssistParam)p);
        EXPECT_FLOAT_EQ(rider_assist(r, (AssistParam)p), range.built) << p;
        rider_set_assist(r, (AssistParam)p, 1e9f);
        EXPECT_FLOAT_EQ(rider_assist(r, (AssistParam)p), range.maximum) << p;
        rider_set_assist(r, (AssistParam)p, nan_value);
        EXPECT_FLOAT_EQ(rider_assist(r, (AssistParam)p), range.maximum) << p;
        rider_set_assist(r, (AssistParam)p, -1e9f);
        EXPECT_FLOAT_EQ(rider_assist(r, (AssistParam)p), range.minimum) << p;
    }
    EXPECT_FLOAT_EQ(assist_range(assist_restricted_lock).built, 5 * deg);
    EXPECT_FLOAT_EQ(assist_range(assist_max_dab_speed).minimum, 7);
}

TEST_F(SimFixture, ControlVectorReachesTheBikeTheWayTheBindingsMean) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    ControlVector v{};
    v.v[control_steer] = 0.5f;  // "Left" held half way
    v.v[control_throttle] = 0.8f;
    v.v[control_front_brake] = 0.3f;
    v.v[control_rear_brake] = 0.2f;
    v.v[control_lean] = -1;
    v.v[control_back_up] = 1;
    v.v[control_clutch] = 1;
    v.v[control_shift] = 0.7f;
    ControlStyle reversed;  // the profile's default
    DabLatch latch;
    rider_apply_controls(r, v, reversed, &latch);
    EXPECT_FLOAT_EQ(r->steer, -0.5f);
    EXPECT_FLOAT_EQ(r->throttle, 0.8f);
    EXPECT_FLOAT_EQ(r->front_brake, 0.3f);
    EXPECT_FLOAT_EQ(r->rear_brake, 0.2f);
    EXPECT_FLOAT_EQ(r->lean, -1);
    EXPECT_FLOAT_EQ(r->back_up, 1);
    EXPECT_FLOAT_EQ(r->clutch, 0);
    EXPECT_EQ(r->gear, 1);
    // Held: no second shift. Released and pressed down: back down.
    rider_apply_controls(r, v, reversed, &latch);
    EXPECT_EQ(r->gear, 1);
    v.v[control_shift] = -0.7f;
    rider_apply_controls(r, v, reversed, &latch);
    EXPECT_EQ(r->gear, 0);
    ControlStyle direct;
    direct.reverse_steering = false;
    direct.sticky_dab = true;
    v.v[control_sit] = 1;
    v.v[control_clutch] = 0;
    rider_apply_controls(r, v, direct, &latch);
    EXPECT_FLOAT_EQ(r->steer, 0.5f);
    EXPECT_FLOAT_EQ(r->sit, 1);
    EXPECT_NEAR(r->clutch, 4.0f / 128, 1e-6f);  // letting the lever go: the ramp
    v.v[control_sit] = 0;
    rider_apply_controls(r, v, direct, &latch);
    EXPECT_FLOAT_EQ(r->sit, 1);  // still sitting after the release
    for (float& c : v.v) c = nan_value;
    rider_apply_controls(r, v, direct, &latch);
    EXPECT_FLOAT_EQ(r->steer, 0);
    EXPECT_FLOAT_EQ(r->throttle, 0);
    EXPECT_FLOAT_EQ(r->lean, 0);
}

TEST_F(SimFixture, RideScriptsSetTheInputsAndReportBadLines) {
    std::vector<std::string> errors;
    RideScript s = ride_script_parse("0 10 steer=0.5\n0 10 clutch_lever=1\n10 20 clutch_lever=0\n5 10 back_up=1\n"
                                     "0 10 steering=1\n0 10 throttle=nan\n0 10 lean\n# a comment\n0 10 arcade=1\n"
                                     "0 10 steer=-1e300\n0 10 throttle=1e39\n",
                                     &errors);
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_NE(errors[0].find("line 5: unknown control steering"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("line 6"), std::string::npos);
    EXPECT_NE(errors[2].find("line 7"), std::string::npos);
    // Numbers a float cannot hold are bad values, not infinities.
    EXPECT_NE(errors[3].find("line 10: bad value"), std::string::npos) << errors[3];
    EXPECT_NE(errors[4].find("line 11: bad value"), std::string::npos) << errors[4];
    for (const ScriptLine& l : s.lines) EXPECT_TRUE(std::isfinite(l.value));
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    ride_script_apply(&s, r, 6);
    EXPECT_FLOAT_EQ(r->steer, 0.5f);
    EXPECT_FLOAT_EQ(r->clutch, 0);
    EXPECT_FLOAT_EQ(r->back_up, 1);
    EXPECT_EQ(r->assists.arcade, 1);
    ride_script_apply(&s, r, 10);
    EXPECT_NEAR(r->clutch, 4.0f / 128, 1e-6f);

    // Whole-number controls far out of range act as the end of the range.
    RideScript far = script_of("0 1 gear=1e30\n1 2 gear=-1e30\n2 3 gear=2.9\n");
    ride_script_apply(&far, r, 0);
    EXPECT_EQ(r->gear, best_gear(*r->record, 5));
    ride_script_apply(&far, r, 1);
    EXPECT_EQ(r->gear, 0);
    ride_script_apply(&far, r, 2);
    EXPECT_EQ(r->gear, 2);
}
