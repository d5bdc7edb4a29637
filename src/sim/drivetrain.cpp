/*
 * Drives the rear wheel and sets the brakes each tick. drivetrain_update clears a non-finite
 * engine state, runs the periodic automatic shift, and takes engine torque from the record's
 * tables. It couples the engine to the rear axle hinge through a clutch-scaled spring-damper on
 * the wind-up angle, applying equal and opposite torques to the rear wheel and the frame, and
 * integrates the engine speed and angle. Finally rider_brakes turns each axle hinge into a motor
 * with zero target speed, limited to the brake torque. Every gear change passes through best_gear,
 * which skips gears with a zero ratio.
 */
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/vec.h"
#include "sim/world.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;
constexpr float rads_to_rpm = 9.5492966f;

float wrap_pi(float a) {
    // This wraps into [-pi, pi): 4 becomes 4 - 2 pi, about -2.28.
    if (a > pi || a < -pi) a -= 2 * pi * std::floor((a + pi) / (2 * pi));
    return a;
}

// Every 32nd tick, while the rear suspension carries load and the rear tyre
// grips (or is in the air), pick the gear from the rpm the wheel implies.
void auto_shift(Rider* r) {
    if (!(r->flags & flag_auto_shift) || (r->sim->tick & 31) || r->crash_counter) return;
    if (rider_swingarm_angle(r) >= -0.01f) return;
    if (wheel_touching(r, 1) && wheel_slip_speed(r, 1) > 2) return;
    const BikeRecord& d = *r->record;
    float n = d.primary_ratio * d.gears[r->gear] * r->final_drive * rads_to_rpm *
              (float)dJointGetHingeAngleRate(r->joint[joint_rear_axle]);
    // From gear 1 or below, shifting down goes to gear 0.
    if (n < d.shift_down_rpm) r->gear = r->gear <= 1 ? 0 : best_gear(d, r->gear - 1);
    else if (n > d.shift_up_rpm) r->gear = best_gear(d, r->gear + 1 < 0 ? 0 : r->gear + 1);
}

}  // namespace

void rider_brakes(Rider* r) {
    float front = r->front_brake * r->assists.brake_torque;
    // Antilock releases a brake when its touching wheel slips faster than 2 ft/s.
    if ((r->flags & flag_front_antilock) && wheel_touching(r, 0) && wheel_slip_speed(r, 0) > 2) front = 0;
    // The front brake is also released while only the front wheel touches.
    if ((r->flags & flag_stop_wheelie_brake) && wheel_touching(r, 0) && !wheel_touching(r, 1)) front = 0;
    float rear = r->rear_brake * r->assists.rear_brake_torque;
    if (!std::isfinite(front)) front = 0;
    if (!std::isfinite(rear)) rear = 0;
    if ((r->flags & flag_rear_antilock) && wheel_touching(r, 1) && wheel_slip_speed(r, 1) > 2) rear = 0;
    // A motor with zero target speed, limited to the brake torque, acts as the brake.
    dJointSetHingeParam(r->joint[joint_front_axle], dParamVel, 0);
    dJointSetHingeParam(r->joint[joint_front_axle], dParamFMax, front);
    dJointSetHingeParam(r->joint[joint_rear_axle], dParamVel, 0);
    dJointSetHingeParam(r->joint[joint_rear_axle], dParamFMax, rear);
}

float engine_table_torque(const BikeRecord& d, float rpm, float throttle) {
    // There is one table entry per 500 rpm, clamped to the last entry: 3250 rpm gives entry 6 with
    // a fraction of 0.5.
    float s = clampf(rpm * 0.002f, 0, (float)(torque_table_size - 1));
    int i = (int)s;
    float f = s - (float)i;
    int j = i + 1 < torque_table_size ? i + 1 : torque_table_size - 1;
    float closed = d.closed_torque[i] + (d.closed_torque[j] - d.closed_torque[i]) * f;
    float open = d.open_torque[i] + (d.open_torque[j] - d.open_torque[i]) * f;
    return closed + throttle * (open - closed);
}

float engine_torque(const Rider* r) {
    float t = engine_table_torque(*r->record, rider_rpm(r), r->throttle);
    if ((r->flags & flag_stop_wheelie_engine) && !wheel_touching(r, 0) && wheel_touching(r, 1)) {
        const dReal* w = dBodyGetAngularVel(r->body[body_frame]);
        dVector3 local;
        dBodyVectorFromWorld(r->body[body_frame], w[0], w[1], w[2], local);
        // While only the rear wheel touches, positive torque is cut unless the frame rotates below
        // -0.03125 rad/s about its x axis.
        if (local[0] > -0.03125) t = std::fmin(t, 0.0f);
    }
    return t;
}

int best_gear(const BikeRecord& d, int n) {
    if (n <= 0) return 0;
    if (n > 5) n = 5;
    // This searches down at most three gears for a non-zero ratio: asking for 5 when gears[5] is 0
    // but gears[4] is not returns 4.
    for (int k = n; k >= n - 3 && k >= 0; k--)
        if (d.gears[k] > 0) return k;
    return d.gears[1] > 0 ? 1 : 0;
}

void rider_shift(Rider* r, int request) {
    r->shift_control = request;
    // A held request shifts once; a request of 0 clears last_shift so the next press acts.
    if (r->crash_counter || request == r->last_shift || request < -1 || request > 1) return;
    r->last_shift = request;
    r->gear = best_gear(*r->record, r->gear + request);
}

void rider_set_gear(Rider* r, int n) { r->gear = n <= 0 ? 0 : best_gear(*r->record, n); }

float overall_ratio(const Rider* r) {
    const BikeRecord& d = *r->record;
    return d.gears[r->gear] * d.primary_ratio * r->final_drive;
}

// The slip is the length of the wheel's stored velocity.
float wheel_slip_speed(const Rider* r, int wheel) { return length(v3(r->wheel[wheel].velocity)); }

void drivetrain_update(Rider* r) {
    // An engine state that is not finite (a damaged record) starts again.
    if (!std::isfinite(r->engine_speed) || !std::isfinite(r->engine_angle)) r->engine_speed = r->engine_angle = 0;
    auto_shift(r);
    const BikeRecord& d = *r->record;
    float te = engine_torque(r);
    dJointID axle = r->joint[joint_rear_axle];
    float a = (float)dJointGetHingeAngle(axle), ww = (float)dJointGetHingeAngleRate(axle);
    float ratio = overall_ratio(r);
    float input = r->clutch, c = input;
    float rpm = rider_rpm(r), auto_rpm = r->assists.auto_clutch_rpm;
    float windup = wrap_pi(r->engine_angle - a);
    float m = 0;
    if (ratio > 0) {
        // The automatic clutch is closed at auto_clutch_rpm + 2000 and open at auto_clutch_rpm,
        // linear between.
        if (rpm <= auto_rpm + 2000) c = std::fmin(c, clampf((rpm - auto_rpm) / 2000, 0, 1));
        m = clampf(d.drive_damping * (r->engine_speed - ww * ratio), -500, 500) + d.drive_stiffness * windup;
        // When the wheel drives the engine the automatic clutch lets it.
        if (m < 0) c = input;
    } else {
        // No such gear: nothing connects the engine to the wheel.
        c = 0;
    }
    // The engine angle may lead or lag the axle by at most pi/4 × clutch, so an open clutch holds
    // no wind-up.
    float hold = pi / 4 * c;
    if (windup > hold) r->engine_angle = a + hold;
    if (windup < -hold) r->engine_angle = a - hold;
    // Squaring the clutch softens engagement.
    m = clampf(m, -1e6f, 1e6f) * c * c;
    if (!std::isfinite(m)) m = 0;
    dBodyAddRelTorque(r->body[body_rear_wheel], -m, 0, 0);
    dBodyAddRelTorque(r->body[body_frame], m, 0, 0);
    float load = ratio > 0 ? m / ratio : 0;
    // The engine speed is integrated from the table torque minus the drive load reflected through
    // the ratio.
    r->engine_speed += (te - load) / d.engine_inertia * (float)tick_seconds;
    if (ratio > 0) r->engine_angle = wrap_pi(r->engine_angle + r->engine_speed * (float)tick_seconds / ratio);
    else r->engine_angle = a;
    rider_brakes(r);
}
