#include "sim_fixture.h"
#include "sim/catalogue.h"
#include "sim/crash.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Drivetrain, BestGearTakesTheHighestExistingGearAtOrBelow) {
    BikeRecord b = bike_catalogue()[bike_find("cr125")];  // five gears
    struct Case {
        float gears[6];
        int n, expect;
    } cases[] = {
        {{2, 1.8f, 1.5f, 1.3f, 1.1f, -1}, 5, 4},  {{2, 1.8f, 1.5f, 1.3f, 1.1f, -1}, 9, 4},
        {{2, 1.8f, 1.5f, 1.3f, 1.1f, -1}, 2, 2},  {{2, 1.8f, 1.5f, 1.3f, 1.1f, -1}, -3, 0},
        {{1, 0, 0, 0, 0, 0}, 3, 0},               {{-1, 2, -1, -1, -1, -1}, 5, 1},
        {{-1, -1, -1, -1, -1, 2}, 1, 0},          {{-1, -1, -1, -1, -1, 2}, 5, 5},
        {{-1, -1, -1, -1, 0, 0}, 4, 0},
    };
    for (const Case& c : cases) {
        for (int g = 0; g < 6; g++) b.gears[g] = c.gears[g];
        EXPECT_EQ(best_gear(b, c.n), c.expect) << c.n;
    }
}

// The engine tables hold a torque every 500 rpm: between two points the
// torque is interpolated, outside the table the end point holds, and the
// throttle blends from the closed to the open curve.
TEST(Drivetrain, EngineTorqueInterpolatesItsTablesAndBlendsByThrottle) {
    BikeRecord b = bike_catalogue()[0];
    for (int k = 0; k < torque_table_size; k++) {
        b.open_torque[k] = 10.0f + (float)k;
        b.closed_torque[k] = -0.5f * (float)k;
    }
    const float top = (float)(torque_table_size - 1);
    struct Case {
        float rpm, throttle, expect;
    } cases[] = {
        {0, 1, 10},          {0, 0, 0},           {500, 1, 11},          {750, 1, 11.5f},
        {10000, 1, 30},      {10250, 0, -10.25f}, {10000, 0.25f, 0},     {10000, 0.5f, 10},
        {-300, 1, 10},       {top * 500, 1, 10 + top}, {1e6f, 1, 10 + top}, {1e6f, 0, -0.5f * top},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(engine_table_torque(b, c.rpm, c.throttle), c.expect) << c.rpm << " rpm, throttle " << c.throttle;
}

TEST_F(FlatGround, HeldShiftControlShiftsOncePerPress) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    for (int i = 0; i < 5; i++) rider_shift(r, 1);
    EXPECT_EQ(r->gear, 1);
    rider_shift(r, 0);
    rider_shift(r, 1);
    EXPECT_EQ(r->gear, 2);
    rider_shift(r, 2);  // not a request
    EXPECT_EQ(r->gear, 2);
    rider_set_gear(r, 5);  // five gears: the fifth
    EXPECT_EQ(r->gear, 4);
    rider_shift(r, 0);
    rider_crash(r);
    rider_shift(r, -1);
    EXPECT_EQ(r->gear, 4);
}

namespace {
// One drive update on a bike standing still; returns the engine's change
// of speed (rad/s) and the torque it put on the wheel through the clutch.
float engine_change(Rider* r, float rpm) {
    r->engine_speed = rpm / 9.5492966f;
    r->engine_angle = (float)dJointGetHingeAngle(r->joint[joint_rear_axle]);
    float before = r->engine_speed;
    drivetrain_update(r);
    return r->engine_speed - before;
}
}  // namespace

// The automatic clutch: no drive at or below its rpm, the full drive of an
// engaged clutch well above it, and a drive rising steadily in between. The
// drive is the load the wheel puts on the engine: how much less the engine
// speeds up than it does with the clutch pulled.
TEST_F(FlatGround, AutomaticClutchTakesUpTheDriveAboveItsRpm) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(r, 256, 256, 0);
    r->flags &= ~flag_auto_shift;
    auto load = [&](float auto_rpm, float rpm) {
        r->assists.auto_clutch_rpm = auto_rpm;
        rider_set_clutch_engagement(r, 0);
        float free = engine_change(r, rpm);
        rider_set_clutch_engagement(r, 1);
        return free - engine_change(r, rpm);
    };
    for (float auto_rpm : {5000.0f, 3000.0f}) {
        SCOPED_TRACE(testing::Message() << "automatic clutch at " << auto_rpm << " rpm");
        // Without it (automatic clutch at 0 rpm) the clutch drives fully.
        auto fraction = [&](float rpm) { return load(auto_rpm, rpm) / load(0, rpm); };
        for (float below : {auto_rpm - 1000, auto_rpm - 1, auto_rpm}) EXPECT_EQ(fraction(below), 0) << below;
        for (float above : {auto_rpm + 2000, auto_rpm + 2500, auto_rpm + 4000})
            EXPECT_NEAR(fraction(above), 1, 1e-5f) << above;
        float previous = 0;
        for (float rpm = auto_rpm + 100; rpm < auto_rpm + 2000; rpm += 100) {
            float f = fraction(rpm);
            EXPECT_GT(f, previous) << rpm;
            EXPECT_LT(f, 1) << rpm;
            previous = f;
        }
        float half = fraction(auto_rpm + 1000);
        EXPECT_GT(half, 0.1f);
        EXPECT_LT(half, 0.9f);
    }
}

TEST_F(FlatGround, AMissingGearDrivesNothing) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    rider_place(r, 256, 256, 0);
    r->gear = 5;  // cr125 has five gears
    const BikeRecord& d = *r->record;
    float te = engine_table_torque(d, 9000, 1);
    r->throttle = 1;
    EXPECT_NEAR(engine_change(r, 9000), te / d.engine_inertia * (float)tick_seconds, 1e-3f);
    EXPECT_TRUE(std::isfinite(r->engine_angle));
    const dReal* t = dBodyGetTorque(r->body[body_rear_wheel]);
    EXPECT_EQ(t[0], 0);
}

TEST_F(FlatGround, StopWheeliesCutsTheEngineAndAntilockReleasesTheBrake) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(r, 256, 256, 0);
    r->flags |= flag_stop_wheelie_engine;
    r->engine_speed = 9000 / 9.5492966f;
    r->throttle = 1;
    r->wheel[0].depth = 0;  // front up, rear down
    r->wheel[1].depth = 0.1f;
    EXPECT_LE(engine_torque(r), 0);
    r->throttle = 0;
    EXPECT_LT(engine_torque(r), 0);  // engine braking stays
    dBodySetAngularVel(r->body[body_frame], -1, 0, 0);  // pitching down: no cut
    r->throttle = 1;
    EXPECT_GT(engine_torque(r), 0);

    r->wheel[0].depth = 0.1f;
    r->wheel[0].velocity[0] = 0;
    r->wheel[0].velocity[2] = 3;  // sliding at 3 ft/s
    r->front_brake = 1;
    r->flags |= flag_front_antilock;
    drivetrain_update(r);
    EXPECT_EQ(dJointGetHingeParam(r->joint[joint_front_axle], dParamFMax), 0);
    r->wheel[0].velocity[2] = 1;
    drivetrain_update(r);
    EXPECT_EQ(dJointGetHingeParam(r->joint[joint_front_axle], dParamFMax), r->assists.brake_torque);
}
