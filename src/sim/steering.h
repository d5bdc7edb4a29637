// The rider's hands on the handlebar: a layered steering torque that keeps
// the bike up and leans it where the steer input asks (normal mode), the
// arcade variant that drives the lean directly, and the damping of the
// front wheel's wobble. Runs in the per-rider update and acts through body
// torques, forces and short-lived angular motors in the next world step.
//
// Conventions: the lean is 0 upright, positive leaning left, +-pi/2 lying on
// a side; the roll rate is positive rolling to the left; the steering angle
// is positive with the bars turned left. A positive steer input leans the
// bike right and turns it right.
#pragma once

struct Assists;
struct Rider;

// What one tick of steering reads from the bike.
struct SteeringState {
    float steer;
    float speed;           // |frame velocity|, ft/s
    float ground_speed;    // front ground speed (R + r) x front spin, ft/s
    float front_spin;      // front axle rate, rad/s (positive rolling forward)
    float lean, roll_rate;
    float steering_angle;  // steering head angle
    float steering_rate;
    float castor;          // further steering that would line the front wheel up with its velocity (0 when slow)
    float front_height;    // lowest point of the front tyre above the terrain
    float friction;        // first friction coefficient of the tile under the front wheel
    bool front_touching;
    float reset_counter;
    bool direct_flag;      // the direct-steering flag bit
};

// The steering lock allowed at front ground speed U on ground of friction
// MU0: a quarter turn when slow, the restricted lock (widened on slippery
// ground) when fast.
float steering_lock(const Assists& a, float u, float mu0);
// The torque limits for the lock: +-max steering force, narrowed so that the
// bars follow the front wheel when it runs beyond the lock on the ground.
void steering_torque_limits(const Assists& a, float lock, const SteeringState& s, float* low, float* high);
// The HUD's lean indicator (0..1) for the lock.
float lean_indicator(const SteeringState& s, float lock);
// Normal steering: the torque on the steering axis. LANDING is the landing
// damping factor (raised in the air, falling back on the ground); LOCK and
// INDICATOR receive the lock and the lean indicator when not null.
float normal_steering_torque(const Assists& a, const SteeringState& s, float* landing, float* lock = nullptr,
                             float* indicator = nullptr);
// Arcade mode on the ground: the roll rate the frame is driven at (lean
// towards -pi/4 x steer) and the steering torque towards the castor angle.
float arcade_roll_rate(const Assists& a, float steer, float lean);
float arcade_steering_torque(const Assists& a, const SteeringState& s);

// Reads the steering state of a rider from its bodies and joints.
void steering_state(const Rider* r, SteeringState* out);
// Steering assists for the tick (normal or arcade; nothing while crashed).
void rider_steering(Rider* r);
// The front wheel's rotation other than its spin is damped (every tick).
void wobble_damping(Rider* r);
