/*
 * Computes the steering-head torque each tick from a SteeringState snapshot of the rider.
 * steering_state gathers the readings, and rider_steering passes them either to the arcade path (a
 * frame roll motor, bar torque and a tail drag) or to normal_steering_torque. That function
 * combines steering_lock, steering_torque_limits and lean_indicator, and carries the rider's
 * landing_damping from tick to tick. wobble_damping is a separate torque pair between the front
 * wheel and the frame.
 */
#include "sim/steering.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/vec.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/tiles.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;
constexpr float quarter_turn = pi / 4;  // the steering head's stops
constexpr float tick = (float)tick_seconds;

// V with the band -W..W taken out (and the rest moved toward 0 by W).
float dead_band(float v, float w) { return v > w ? v - w : v < -w ? v + w : 0; }

// How far the bars would have to turn for the front wheel's velocity to
// point straight ahead of the wheel: the angle of that velocity, taken in
// the fork's frame across the steering axis, from the wheel's heading. It
// is near 0 while the front tyre grips and grows as it slides.
float castor_angle(const Rider* r) {
    // The angle is measured in the upper fork's frame against the steering axis at rest, so
    // turning the bars changes the result.
    dBodyID fork = r->body[body_fork_upper];
    V3 v = body_velocity(r->body[body_front_wheel]);
    dVector3 l;
    dBodyVectorFromWorld(fork, v.x, v.y, v.z, l);
    V3 a = steering_axis_rest(*r->record), local = v3(l);
    V3 across = local - a * dot(a, local);
    // A cross-axis velocity with squared length of 1 or less, or NaN, gives 0, so a nearly stopped
    // wheel reads as gripping.
    if (!(dot(across, across) > 1)) return 0;
    // The forward direction projected onto the plane across the axis; atan2 then gives the signed
    // angle about the axis from it to the velocity.
    V3 ahead = normalized(V3{0, 0, -1} - a * -a.z);
    float angle = std::atan2(dot(a, cross(ahead, across)), dot(ahead, across));
    return std::isfinite(angle) ? angle : 0;
}

void arcade_steering(Rider* r, const SteeringState& s) {
    const Assists& a = r->assists;
    dBodyID frame = r->body[body_frame];
    V3 p = body_position(frame), v = body_velocity(frame);
    // In the air and staying there for a while: only the bars are centred.
    float predicted = p.y + v.y - 16 - terrain_height_at_safe(r->sim->terrain, p.x + v.x, p.z + v.z);
    if (!s.front_touching && predicted >= r->record->frame_pos[1]) {
        float direct = s.direct_flag ? s.steer * a.steering_strength * a.direct_steering : 0;
        rider_apply_steering_torque(r, 1.5f * (-50 * s.steering_angle + direct));
        return;
    }
    // Drives roll about the frame's own z axis toward the rate arcade_roll_rate asks for.
    frame_motor(r, body_vector(frame, V3{0, 0, 1}), 1, arcade_roll_rate(a, s.steer, s.lean), 1000);
    rider_apply_steering_torque(r, arcade_steering_torque(a, s));
    // Weather-vane: a drag 20 ft behind the bike turns it into its path.
    V3 tail{0, 0, 20};
    V3 drag = body_point_velocity(frame, body_point(frame, tail)) * -0.25f;
    add_force_at_body_point(frame, drag, tail);
}
}  // namespace

float steering_lock(const Assists& a, float u, float mu0) {
    // Slippery ground widens the restricted lock, with mu0 floored at 0.125, but never beyond the
    // stops.
    float restricted = std::fmin(quarter_turn, a.restricted_lock / std::fmax(0.125f, mu0));
    float n = 1 / std::fmax(1 + a.full_lock_speed, a.restricted_lock_speed);
    // t falls linearly in 1/u: it is 1 up to full_lock_speed and 0 from max(1 + full_lock_speed,
    // restricted_lock_speed). Example: full 10, restricted speed 30, restricted lock 0.2, u 15
    // gives t 0.5 and a lock of about 0.49.
    float t = clampf((1 / std::fmax(1.0f, u) - n) / (1 / a.full_lock_speed - n), 0, 1);
    return restricted + t * (quarter_turn - restricted);
}

void steering_torque_limits(const Assists& a, float lock, const SteeringState& s, float* low, float* high) {
    *low = -a.max_steering_force;
    *high = a.max_steering_force;
    // Only a rolling front wheel near the ground gets limits that depend on castor.
    if (!(s.ground_speed > 1 && s.front_height < 0.5f)) return;
    // wide grows from the lock at height 0 to the stops at height 0.5.
    float wide = clampf(2 * s.front_height, 0, 1) * (quarter_turn - lock) + lock;
    float e = 1.125f * wide + 0.015f;
    // As castor goes from wide to e, the lower limit moves from -max to +0.25 max, forcing a turn
    // into the slide. Example: wide 0.4 and castor 0.4325 give -0.375 max.
    if (s.castor > wide)
        *low = (0.25f - 1.25f * clampf((s.castor - e) / (wide - e), 0, 1)) * a.max_steering_force;
    else if (s.castor < -wide)
        *high = (1.25f * clampf((s.castor + e) / (e - wide), 0, 1) - 0.25f) * a.max_steering_force;
}

float lean_indicator(const SteeringState& s, float lock) {
    // w is 0 at ground speed 5 or below and 1 at 15 or above.
    float w = clampf((s.ground_speed - 5) / (15 - 5), 0, 1);
    float c0 = 0.25f * w * lock;
    float d = (0.625f * w + 0.125f) * lock - c0;
    float sigma = s.steering_angle;
    // Without any lock the castor cannot be judged against it.
    float castor_part = 0;
    if (s.lean < 0) {
        if (d > 1e-6f) castor_part = std::fmin(1.0f, (s.castor - c0) / d);
        // The bar part is 0 at -pi/12 of steering and reaches 1 at -pi/6. The side mirrors the
        // sign of the lean.
        return clampf(std::fmax(castor_part, clampf(-(sigma + pi / 12) * 12 / pi, 0, 1)), 0, 1);
    }
    if (d > 1e-6f) castor_part = std::fmin(1.0f, -(s.castor + c0) / d);
    return clampf(std::fmax(castor_part, clampf((sigma - pi / 12) * 12 / pi, 0, 1)), 0, 1);
}

float normal_steering_torque(const Assists& a, const SteeringState& s, float* landing, float* lock_out,
                             float* indicator) {
    float lock = steering_lock(a, s.ground_speed, s.friction);
    float low, high;
    steering_torque_limits(a, lock, s, &low, &high);
    float direct = s.steer * a.steering_strength * a.direct_steering;
    float balance;
    // A front wheel spinning at pi/4 rad/s or less counts as airborne here.
    if (!s.front_touching || s.front_spin <= quarter_turn) {
        // In the air (or the front wheel not rolling): the bars centre, and
        // the landing damping builds up for the touchdown.
        *landing = a.land_rampup > 0 ? std::fmin(a.land_factor, *landing + (a.land_factor - 1) * tick / a.land_rampup)
                                     : a.land_factor;
        balance = -50 * s.steering_angle;
        if (!s.direct_flag) direct = 0;
    } else {
        // This tick uses the value from before the falloff step, so a landing gets the full factor
        // once.
        float landing_now = *landing;
        if (*landing > 1)
            *landing = a.land_falloff > 0 ? std::fmax(1.0f, *landing - (a.land_factor - 1) * tick / a.land_falloff) : 1;
        balance = a.roll_damping * landing_now * s.roll_rate;
        float level = a.leveling * s.lean;
        if (s.speed < a.slow_damping_speed) {
            // f runs linearly from slow_damping_factor at speed 0 to 1 at slow_damping_speed.
            float f = (s.speed / a.slow_damping_speed) * (1 - a.slow_damping_factor) + a.slow_damping_factor;
            balance *= f;
            level *= f;
        }
        bool rolling_in = (s.lean >= 0 && s.roll_rate >= 0) || (s.lean < 0 && s.roll_rate < 0);
        if (rolling_in && std::fabs(s.lean) > a.roll_limit_angle)
            balance *= 1 + a.roll_limit_factor * (std::fabs(s.lean) - a.roll_limit_angle);
        balance += level;
        if (a.direct_steering < 1) {
            // Steer by roll rate: aim for the lean the input asks for.
            float target = -2.5f * (s.steer * a.roll_limit_angle + s.lean);
            bool righting = (s.lean < 0 && target >= 0) || (s.lean >= 0 && target < 0);
            // A target that rolls the bike back toward upright is allowed the larger rate.
            float most = righting ? 9.817477f : 3.926991f;
            target = clampf(target, -most, most);
            float x = dead_band(s.roll_rate - target, 0.125f);
            // Saturates at the steering strength beyond 0.25 of error and is linear within, so it
            // is continuous at the ends.
            float y = x < -0.25f ? -a.steering_strength : x > 0.25f ? a.steering_strength : 4 * a.steering_strength * x;
            // direct_steering blends between the roll-rate controller (0) and the raw input (1).
            direct = (direct - y) * a.direct_steering + y;
        }
    }
    if (s.reset_counter > 0) {
        // Balance is capped at 200 * (64 - counter) / 64, so a counter of 32 allows 100 and 64 or
        // more allows none.
        float most = 200 * clampf((64 - s.reset_counter) / 64, 0, 1);
        balance = clampf(balance, -most, most);
    }
    if (lock_out) *lock_out = lock;
    if (indicator) *indicator = lean_indicator(s, lock);
    return clampf(1.5f * (balance + direct), low, high);
}

float arcade_roll_rate(const Assists& a, float steer, float lean) {
    // The target lean is pi/4 of full steer. The rate saturates once the lean is 0.0625 away from
    // it.
    float target = -quarter_turn * steer;
    float q = std::fmin(std::fabs(lean - target), 0.0625f) * 16 *
              (1.5f - 0.5f * clampf((a.roll_damping - 40) * 0.025f, 0, 1));
    return lean >= target ? -q : q;
}

float arcade_steering_torque(const Assists& a, const SteeringState& s) {
    float w = dead_band(clampf(s.castor - 0.5f * s.steer - s.steering_angle, -0.25f, 0.25f), 1.0f / 32);
    float z = dead_band(8 * w - s.steering_rate, 1.0f / 2400);
    // Proportional at 0.5 up to |z| of 4/3, then held at 2/3, which matches at the joint.
    float drive = std::fabs(z) > 4.0f / 3 ? (z > 0 ? 2.0f / 3 : -2.0f / 3) : 0.5f * z;
    return a.steering_strength * drive;
}

void steering_state(const Rider* r, SteeringState* s) {
    const BikeRecord& d = *r->record;
    dBodyID frame = r->body[body_frame];
    const WheelContact& front = r->wheel[0];
    s->steer = r->steer;
    s->speed = rider_speed(r);
    s->front_spin = (float)dJointGetHingeAngleRate(r->joint[joint_front_axle]);
    // Ground speed is the spin rate times the wheel's outer radius.
    s->ground_speed = (front.torus_radius + front.section_radius) * s->front_spin;
    s->lean = rider_lean_angle(r);
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    s->roll_rate = (float)local[2];
    s->steering_angle = rider_steering_angle(r);
    s->steering_rate = (float)dJointGetHingeAngleRate(r->joint[joint_steering]);
    s->castor = castor_angle(r);
    V3 centre = body_position(front.body);
    s->front_height = centre.y - terrain_height_at_safe(r->sim->terrain, centre.x, centre.z) - (d.front.torus_radius + d.front.section_radius);
    s->front_touching = wheel_touching(r, 0);
    s->friction = 1;
    // Friction stays 1 without a terrain holding at least two vertices. Otherwise it comes from
    // the contact tile, or from the tile under the wheel centre when there is no contact.
    if (const Terrain* t = r->sim->terrain; t && t->verts >= 2) {
        int tile = s->front_touching && front.tile >= 0 ? front.tile : terrain_tile_at(t, centre.x, centre.z);
        s->friction = terrain_tile(t, tile)->friction[0].coefficient;
    }
    s->reset_counter = r->reset_counter;
    s->direct_flag = r->flags & flag_direct_steering;
}

void rider_steering(Rider* r) {
    // A crashing rider gets no steering torque.
    if (r->crash_counter) return;
    SteeringState s;
    steering_state(r, &s);
    if (r->assists.arcade) {
        // The arcade path leaves landing_damping untouched.
        r->lean_indicator = lean_indicator(s, steering_lock(r->assists, s.ground_speed, s.friction));
        arcade_steering(r, s);
        return;
    }
    float tau = normal_steering_torque(r->assists, s, &r->landing_damping, nullptr, &r->lean_indicator);
    rider_apply_steering_torque(r, tau);
}

void wobble_damping(Rider* r) {
    dBodyID wheel = r->body[body_front_wheel];
    V3 a = body_vector(wheel, V3{1, 0, 0}), w = v3(dBodyGetAngularVel(wheel));
    // Removes the spin about the wheel's x axis and opposes the rest of its angular velocity. The
    // frame gets the reaction, so no net torque is added.
    V3 t = (a * dot(a, w) - w) * r->assists.steering_damping;
    add_torque(wheel, t);
    add_torque(r->body[body_frame], -t);
}
