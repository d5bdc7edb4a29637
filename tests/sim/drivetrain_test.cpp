#include "sim_fixture.h"
#include "sim/crash.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"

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

TEST_F(FlatGround, HeldShiftControlShiftsOncePerPress) {
    Rider* r = bike_build(0, "cr125", "1");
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

TEST_F(FlatGround, AutomaticClutchEngagesLinearlyAboveItsRpm) {
    Rider* r = bike_build(0, "yz250f(2017)", "1");
    rider_place(r, 256, 256, 0);
    r->flags &= ~flag_auto_shift;
    const BikeRecord& d = *r->record;
    float ratio = overall_ratio(r);
    for (float rpm : {4000.0f, 5000.0f, 6000.0f, 6500.0f, 7000.0f, 9000.0f}) {
        float te = engine_table_torque(d, rpm, 0);
        float omega = rpm / 9.5492966f;
        float c = std::fmin(1.0f, std::fmax(0.0f, (rpm - 5000) / 2000));
        if (rpm > 7000) c = 1;
        float m = std::fmin(500.0f, d.drive_damping * omega) * c * c;
        float expect = (te - m / ratio) / d.engine_inertia * (float)tick_seconds;
        EXPECT_NEAR(engine_change(r, rpm), expect, 1e-3f * std::fabs(expect) + 1e-3f) << rpm;
    }
    // With the clutch pulled the engine only feels its own torque.
    rider_set_clutch_engagement(r, 0);
    float te = engine_table_torque(d, 9000, 0);
    EXPECT_NEAR(engine_change(r, 9000), te / d.engine_inertia * (float)tick_seconds, 1e-3f);
}

TEST_F(FlatGround, AMissingGearDrivesNothing) {
    Rider* r = bike_build(0, "cr125", "1");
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
    Rider* r = bike_build(0, "yz250f(2017)", "1");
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
