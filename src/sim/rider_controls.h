// What drives a bike: the rider's control inputs (clamped when set, held at
// 0 while crashed where a crashed rider cannot use them), the clutch lever's
// ramp, the sticky sit/dab latch, the rider control vector applied to a bike,
// and the per-rider assist parameters with their ranges and built values.
// Values that are not finite never get in: an input becomes its resting
// value, an assist parameter keeps the value it had.
#pragma once

struct Assists;
struct Rider;

// The rider control vector: nine values rebuilt from the control bindings
// every tick and applied to the local rider through rider_apply_controls.
enum ControlSlot {
    control_steer,
    control_throttle,
    control_front_brake,
    control_rear_brake,
    control_shift,
    control_clutch,
    control_sit,
    control_back_up,
    control_lean,
    control_slot_count
};

struct ControlVector {
    float v[control_slot_count];
};

// Inputs. Steer -1..1 (positive turns right; the caller negates it for
// reversed steering), throttle, brakes, sit/dab and back up 0..1, lean -1..1
// (positive leans the rider forward).
void rider_set_steer(Rider* r, float v);
void rider_set_throttle(Rider* r, float v);
void rider_set_front_brake(Rider* r, float v);
void rider_set_rear_brake(Rider* r, float v);
void rider_set_sit(Rider* r, float v);
void rider_set_back_up(Rider* r, float v);
void rider_set_lean(Rider* r, float v);
// Every input through its setter again: whatever wrote the record directly
// (a robot, a state from the network) cannot leave a value out of range.
void rider_clamp_inputs(Rider* r);
// The clutch engagement itself (1 = fully engaged), without the ramp.
void rider_set_clutch_engagement(Rider* r, float v);
// The clutch lever: CONTROL 0..1 pulls the clutch fully in at 7/8 of its
// travel. Letting go engages the clutch by at most 4 ticks' worth per tick
// (a quarter second from fully in to fully out), never past the target;
// pulling it in takes effect at once.
void rider_set_clutch_control(Rider* r, float control);
// The engagement the lever moves towards from CURRENT (the rule above).
float clutch_ramp(float current, float control);

// Sticky sit/dab: each rise of the control through 0.5 toggles the latch.
struct DabLatch {
    float previous = 0;
    bool down = false;
};
// The sit/dab value to apply for CONTROL (1 or 0 from the latch).
float dab_latch_value(DabLatch* latch, float control);

// How the player's controls are applied (from the player's setup).
struct ControlStyle {
    bool reverse_steering = true;
    bool sticky_dab = false;
};
// Applies the rider control vector to R in the order the bindings feed it:
// steer (negated with reversed steering), brakes, throttle, sit/dab (through
// the latch when sticky), back up, lean, the clutch lever, and the shift
// (+1 above 0.5, -1 below -0.5).
void rider_apply_controls(Rider* r, const ControlVector& v, const ControlStyle& style, DabLatch* latch);

// The assist parameters of a rider, each clamped to its range when set.
enum AssistParam {
    assist_leveling,
    assist_roll_damping,
    assist_roll_limit_angle,  // radians
    assist_roll_limit_factor,
    assist_steering_damping,
    assist_steering_strength,
    assist_max_steering_force,
    assist_direct_steering,
    assist_slow_damping_speed,  // ft/s
    assist_slow_damping_factor,
    assist_land_rampup,   // s
    assist_land_falloff,  // s
    assist_land_factor,
    assist_full_lock_speed,        // ft/s
    assist_restricted_lock_speed,  // ft/s
    assist_restricted_lock,        // radians
    assist_max_dab_speed,          // ft/s
    assist_auto_clutch_rpm,
    assist_brake_torque,       // front, lbf·ft
    assist_rear_brake_torque,  // lbf·ft
    assist_param_count
};
struct AssistRange {
    float minimum, maximum, built;
};
const AssistRange& assist_range(AssistParam p);
// Sets one parameter (clamped; a value that is not finite is ignored).
void rider_set_assist(Rider* r, AssistParam p, float v);
float rider_assist(const Rider* r, AssistParam p);
void rider_set_arcade(Rider* r, bool on);
// Every parameter at its built value, arcade off.
void assists_built(Assists* a);

// The lean indicator for the HUD (0..1, from the last steering update).
float rider_lean_indicator(const Rider* r);
