/*
 * Stores a rider's control inputs through clamping setters and keeps the table that ties each
 * assist parameter to its Assists field and range. Every setter goes through `input`, which clamps
 * a finite value and replaces NaN or infinity with a resting value; throttle, sit, back up and
 * lean are forced to 0 while crash_counter is nonzero. rider_apply_controls turns one
 * ControlVector into setter calls, the clutch ramp, the dab latch and a shift step. The assist
 * setter, getter and reset all index assist_fields by AssistParam, so the table's order has to
 * follow that enum.
 */
#include "sim/rider_controls.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/vec.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;

// Clamped, with a value that is not finite taken as REST.
float input(float v, float lo, float hi, float rest) { return std::isfinite(v) ? clampf(v, lo, hi) : rest; }

// One assist parameter: a pointer to its member of Assists, so a single loop can read, write or
// reset any parameter, plus its clamp range and built value.
struct AssistField {
    float Assists::*field;
    AssistRange range;
};
// Indexed directly by AssistParam, so entries must stay in the enum's order. Declaring the size as
// assist_param_count makes extra entries a compile error, while missing trailing entries would be
// zero-filled.
const AssistField assist_fields[assist_param_count] = {
    {&Assists::leveling, {0, 100, 20}},
    {&Assists::roll_damping, {0, 100, 60}},
    {&Assists::roll_limit_angle, {0, pi, pi / 4}},
    {&Assists::roll_limit_factor, {0, 64, 10}},
    {&Assists::steering_damping, {0, 100, 45}},
    {&Assists::steering_strength, {0, 100, 75}},
    {&Assists::max_steering_force, {0, 1000, 400}},
    {&Assists::direct_steering, {0, 1, 1}},
    {&Assists::slow_damping_speed, {0, 100, 0}},
    {&Assists::slow_damping_factor, {1, 10, 1}},
    {&Assists::land_rampup, {0, 0.5f, 0.0625f}},
    {&Assists::land_falloff, {0, 0.5f, 0.25f}},
    {&Assists::land_factor, {1, 3, 2}},
    {&Assists::full_lock_speed, {1, 100, 10}},
    {&Assists::restricted_lock_speed, {1, 100, 50}},
    {&Assists::restricted_lock, {0, pi / 4, 0.08726646f}},
    {&Assists::max_dab_speed, {7, 100, 30}},
    {&Assists::auto_clutch_rpm, {0, 5000, 5000}},
    {&Assists::brake_torque, {0, 500, 250}},
    {&Assists::rear_brake_torque, {0, 500, 250}},
};
}  // namespace

void rider_set_steer(Rider* r, float v) { r->steer = input(v, -1, 1, 0); }
// The crash check comes before the clamp, so a crashed rider gets 0 whatever V is, even NaN.
void rider_set_throttle(Rider* r, float v) { r->throttle = r->crash_counter ? 0 : input(v, 0, 1, 0); }
void rider_set_front_brake(Rider* r, float v) { r->front_brake = input(v, 0, 1, 0); }
void rider_set_rear_brake(Rider* r, float v) { r->rear_brake = input(v, 0, 1, 0); }
void rider_set_sit(Rider* r, float v) { r->sit = r->crash_counter ? 0 : input(v, 0, 1, 0); }
void rider_set_back_up(Rider* r, float v) { r->back_up = r->crash_counter ? 0 : input(v, 0, 1, 0); }
void rider_set_lean(Rider* r, float v) { r->lean = r->crash_counter ? 0 : input(v, -1, 1, 0); }
// Rests at 1 instead of 0, so a non-finite value leaves the clutch fully engaged.
void rider_set_clutch_engagement(Rider* r, float v) { r->clutch = input(v, 0, 1, 1); }

// Each field goes back through its own setter, which also zeroes throttle, sit, back up and lean
// while crashed. The clutch goes through the engagement setter, not the ramp, so it is only
// clamped.
void rider_clamp_inputs(Rider* r) {
    rider_set_steer(r, r->steer);
    rider_set_throttle(r, r->throttle);
    rider_set_front_brake(r, r->front_brake);
    rider_set_rear_brake(r, r->rear_brake);
    rider_set_sit(r, r->sit);
    rider_set_back_up(r, r->back_up);
    rider_set_lean(r, r->lean);
    rider_set_clutch_engagement(r, r->clutch);
}

float clutch_ramp(float current, float control) {
    // The lever maps linearly onto engagement: control 0 gives 1, control 0.5 gives about 0.43,
    // and control 0.875 or more gives 0.
    float target = clampf(1 - input(control, 0, 1, 0) * 1.1428571428571428f, 0, 1);
    // A non-finite current engagement is treated as fully engaged.
    current = input(current, 0, 1, 1);
    // Engaging rises by 4 * tick_seconds per call and stops at the target. Disengaging, with the
    // target at or below current, jumps straight to the target.
    if (current < target) return std::fmin(current + 4 * (float)tick_seconds, target);
    return target;
}

void rider_set_clutch_control(Rider* r, float control) { r->clutch = clutch_ramp(r->clutch, control); }

float dab_latch_value(DabLatch* latch, float control) {
    float v = input(control, 0, 1, 0);
    // Only a rising crossing toggles. Going from 0.3 to 0.6 flips the latch, holding 0.6 does not,
    // and dropping below 0.5 arms the next press. A NaN control counts as 0.
    if (latch->previous < 0.5f && v >= 0.5f) latch->down = !latch->down;
    latch->previous = v;
    return latch->down ? 1.0f : 0.0f;
}

void rider_apply_controls(Rider* r, const ControlVector& v, const ControlStyle& style, DabLatch* latch) {
    const float* c = v.v;
    rider_set_steer(r, style.reverse_steering ? -c[control_steer] : c[control_steer]);
    rider_set_front_brake(r, c[control_front_brake]);
    rider_set_rear_brake(r, c[control_rear_brake]);
    rider_set_throttle(r, c[control_throttle]);
    // The latch is neither read nor updated while sticky_dab is off. Its previous value therefore
    // stays at whatever the last sticky tick left.
    rider_set_sit(r, style.sticky_dab ? dab_latch_value(latch, c[control_sit]) : c[control_sit]);
    rider_set_back_up(r, c[control_back_up]);
    rider_set_lean(r, c[control_lean]);
    rider_set_clutch_control(r, c[control_clutch]);
    float shift = c[control_shift];
    // The shift axis becomes one step: 0.6 gives +1, -0.3 gives 0, and exactly ±0.5 gives 0. NaN
    // also gives 0 because both comparisons are false.
    rider_shift(r, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

const AssistRange& assist_range(AssistParam p) { return assist_fields[p].range; }

void rider_set_assist(Rider* r, AssistParam p, float v) {
    // A bad parameter or a non-finite value leaves the field as it was, unlike the inputs, which
    // fall back to a rest value.
    if (p < 0 || p >= assist_param_count || !std::isfinite(v)) return;
    const AssistRange& range = assist_fields[p].range;
    r->assists.*assist_fields[p].field = clampf(v, range.minimum, range.maximum);
}

float rider_assist(const Rider* r, AssistParam p) {
    // An out-of-range parameter reads as 0 instead of indexing past the table.
    return p >= 0 && p < assist_param_count ? r->assists.*assist_fields[p].field : 0;
}

void rider_set_arcade(Rider* r, bool on) { r->assists.arcade = on ? 1 : 0; }

void assists_built(Assists* a) {
    // arcade is not in the table, so it is cleared separately.
    for (const AssistField& f : assist_fields) a->*f.field = f.range.built;
    a->arcade = 0;
}

float rider_lean_indicator(const Rider* r) { return r->lean_indicator; }
