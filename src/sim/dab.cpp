/*
 * Runs the rider's feet each tick. rider_sit_and_dab may walk the bike backwards, and its
 * automatic dab can raise sit and set full brakes for this tick only, restoring the control values
 * at its end. realign turns a nearly stopped bike toward realign_target and can hold back the dab
 * push, and dab_push rights a leaning bike with a sideways force whose size comes from
 * dab_push_force and dab_push_scale. dab_blend is shared state: a dab raises it by 8 per second,
 * and rider_feet lowers it by 4 per second every tick. rider_feet sets each foot's target from the
 * pegs, blends it toward the ground by dab_blend or lets it fall as a free point while crashed,
 * then keeps it within leg reach, below the hips and inside the boundary.
 */
#include "sim/dab.h"
#include "sim/boundary.h"
#include "sim/centreline_pilot.h"
#include "sim/contact.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/vec.h"
#include "sim/world.h"
#include "track/objects.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;
constexpr float tick = (float)tick_seconds;
constexpr float walking_speed = 4;  // ft/s backwards at the top of a step

// Pulls the frame's horizontal velocity toward TARGET with up to MOST pounds,
// easing off within a quarter foot per second of it.
void pull_horizontal_velocity(dBodyID frame, V3 target, float most) {
    V3 v = body_velocity(frame);
    V3 w{v.x - target.x, 0, v.z - target.z};
    float l = length(w);
    // The negated test also returns on a NaN speed.
    if (!(l >= 0.25f)) return;
    // The force reaches MOST once the speed is 1.5 ft/s off the target; at 0.75 ft/s off it is
    // (0.5 × 0.8) = 0.4 × MOST.
    add_force(frame, w * (-most * clampf((l - 0.25f) * 0.8f, 0, 1) / l));
}

// Turns the frame about the world's vertical.
void turn_motor(Rider* r, float velocity, float max_torque) { frame_motor(r, V3{0, 1, 0}, 0, velocity, max_torque); }

// The frame's forward direction in the horizontal plane (unit; zero when
// the frame points straight up or down).
V3 horizontal_forward(const Rider* r) {
    V3 f = body_vector(r->body[body_frame], V3{0, 0, -1});
    f.y = 0;
    return normalized(f);
}

// Turns a bike standing still toward where it should go. False when the
// dab push must wait (the bike is being turned round).
bool realign(Rider* r) {
    float tx, tz;
    // Without a target nothing turns, and the push is allowed.
    if (!realign_target(r, &tx, &tz)) return true;
    dBodyID frame = r->body[body_frame];
    V3 p = body_position(frame);
    V3 to{tx - p.x, 0, tz - p.z};
    V3 forward = horizontal_forward(r), side = cross(forward, V3{0, 1, 0});
    float f = dot(to, forward), s = dot(to, side);
    // A non-finite target, or one at the frame's own position, also leaves the push allowed.
    if (!std::isfinite(f) || !std::isfinite(s) || (f == 0 && s == 0)) return true;
    // A target to the right is a turn clockwise seen from above.
    float rate = (r->reset_counter < 0 ? pi : pi / 2) * (s > 0 ? -1 : 1);
    float most = 320 * r->total_mass;
    // This is true only for targets ahead (f > 0) and within about 14 degrees of straight on. The
    // torque shrinks with the angle: s = 1, f = 8 gives half of MOST.
    if (std::fabs(s) < 0.25f * f) {
        turn_motor(r, rate, most * std::fabs(4 * s / f));
        return true;
    }
    // Well off line: the wheels are lifted so the bike can be swung round.
    for (int w = 0; w < 2; w++)
        if (wheel_touching(r, w)) add_force(r->wheel[w].body, V3{0, r->total_mass * 32, 0});
    // Behind or well to the side, each touching wheel gets an upward force equal to the bike's
    // weight (mass × 32 ft/s²), and the full torque is used.
    turn_motor(r, rate, most);
    return false;
}

void dab_push(Rider* r, float speed, float lean, float limit, bool backing) {
    // The strong target applies only to the automatic dab while reset_counter is negative.
    bool strong = (r->flags & flag_auto_dab) && r->reset_counter < 0;
    const dReal* w = dBodyGetAngularVel(r->body[body_frame]);
    dVector3 local;
    // local[2] is the roll rate about the frame's own z axis.
    dBodyVectorFromWorld(r->body[body_frame], w[0], w[1], w[2], local);
    float e = dab_push_force(lean, (float)local[2], strong);
    if (e == 0) return;
    // Pushing the top left (e < 0) rights a bike leaning right.
    float s = e < 0 ? r->steer : -r->steer;
    e *= dab_push_scale(speed, lean, s, limit, r->assists.roll_limit_angle, backing);
    // Above 5 ft/s the push is also scaled by lean_indicator.
    if (speed > 5) e *= r->lean_indicator;
    if (e == 0 || !std::isfinite(e)) return;
    dBodyID frame = r->body[body_frame];
    V3 at{0, 4, 0};
    // Tilted more than 45 degrees, the frame is only lifted straight up. Otherwise it gets a small
    // lift plus the sideways push along its own x axis, both 4 ft up.
    if (body_vector(frame, V3{0, 1, 0}).y < 0.707f) {
        add_force_at_body_point(frame, V3{0, std::fabs(e), 0}, at);
    } else {
        add_force_at_body_point(frame, V3{0, std::fabs(e) / 8, 0}, at);
        add_body_force_at_body_point(frame, V3{e, 0, 0}, at);
    }
}
}  // namespace

bool timing_gate_centre(const TrackObjects* o, int k, int last_index, float* x, float* z) {
    if (!o || o->gates.empty() || k < 0 || (last_index > 0 && k >= last_index)) return false;
    int first = (int)o->first_lap.size(), normal = (int)o->normal_lap.size();
    int entry;
    // Entries past the first lap cycle through the normal lap. With 3 first-lap entries and 5
    // normal ones, K = 9 reads normal_lap[(9 - 3) % 5] = normal_lap[1].
    if (k < first) entry = o->first_lap[(size_t)k];
    else if (normal > 0) entry = o->normal_lap[(size_t)((k - first) % normal)];
    else return false;
    // The entry is reduced modulo gate_no_learn before it is used as an index into gates.
    int gate = entry % gate_no_learn;
    if (gate < 0 || gate >= (int)o->gates.size()) return false;
    *x = o->gates[(size_t)gate].centre[0];
    *z = o->gates[(size_t)gate].centre[2];
    return std::isfinite(*x) && std::isfinite(*z);
}

bool realign_target(const Rider* r, float* x, float* z) {
    // A robot's line when it has one; the course ahead; the next gate else.
    const SimCourse& course = r->sim->course;
    // The slot is range-checked before the per-slot arrays are indexed.
    bool slot = r->slot >= 0 && r->slot < rider_slot_count;
    if (slot && course.line_point_set[r->slot]) {
        *x = course.line_point[r->slot][0];
        *z = course.line_point[r->slot][1];
        if (std::isfinite(*x) && std::isfinite(*z)) return true;
    }
    if (course.centreline) {
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        // The slot's centreline pilot position serves as a search hint, and -1 is passed when
        // there is none.
        int hint = slot && course.centreline_pilots ? course.centreline_pilots[r->slot].at : -1;
        if (centreline_ahead(*course.centreline, (float)p[0], (float)p[2], hint, 20, x, z) && std::isfinite(*x) &&
            std::isfinite(*z))
            return true;
    }
    return timing_gate_centre(course.objects, course_next_gate(course, r->slot), course.race_gates, x, z);
}

float walking_pulse(int tick_counter, int gate_drop_tick) {
    // This is the gate-drop tick rounded up to a multiple of 128: a drop at tick 200 gives 256.
    int first_step = (gate_drop_tick + 127) / 128 * 128;
    if (tick_counter < first_step && (tick_counter & 0x180)) return 0;
    // Folding the remainder this way keeps the phase in 0..127 for negative ticks too.
    int phase = ((tick_counter % 128) + 128) % 128;
    // The pulse is 0 at phases 0 and 127 and peaks at 1 near phase 64.
    return (1 - std::cos(2 * pi * (float)phase / 127)) * 0.5f;
}

float dab_push_force(float lean, float roll_rate, bool strong) {
    float a = std::fabs(lean);
    float target = (lean < 0 ? 1.0f : -1.0f) * (strong ? 3 * pi / 8 : pi / 8);
    // Below pi/16 of lean, the target roll rate shrinks in proportion to the lean.
    if (a < pi / 16) target *= a * 16 / pi;
    float e = target > 0 && roll_rate < target ? -400.0f : target < 0 && roll_rate > target ? 400.0f : 0.0f;
    // Below pi/32 of lean the push fades as well. At lean 0.05 the target is about -0.1 rad/s, so
    // a slower roll gives 400 × 0.51, about 204.
    if (a < pi / 32) e *= a * 32 / pi;
    return e;
}

float dab_push_scale(float speed, float lean, float s, float limit, float roll_limit_angle, bool backing) {
    float d = std::fabs(lean);
    if (!backing) {
        // The faster the bike, the more lean the foot needs before it pushes.
        if (speed >= limit) {
            // Subtracting 2.5 pi leaves d negative for any lean, so at or above the limit only the
            // steer term k counts.
            d -= 2.5f * pi;
        } else if (speed > 15) {
            // t runs from 0 at 15 ft/s to 1 at LIMIT, so the threshold rises from 1.25 ×
            // roll_limit_angle to 1.25 × 2 pi.
            float t = (speed * speed - 225) / (limit * limit - 225);
            d -= 1.25f * (t * (2 * pi - roll_limit_angle) + roll_limit_angle);
        } else {
            float slow = 1 - std::fmin(speed * speed / (limit * limit), 1.0f);
            // At a standstill slow is 1 and the threshold is 0. Near the limit slow^32 vanishes
            // and the threshold approaches 1.25 × roll_limit_angle.
            d -= 1.25f * roll_limit_angle * (1 - std::pow(slow, 32.0f));
        }
    }
    // c reaches 1 once the lean passes the threshold by 0.25 rad. k is 0 for steer at or below 0.5
    // and 1 from steer 1.
    float c = clampf(4 * d, 0, 1), k = clampf((s - 0.5f) * 2, 0, 1);
    // The result blends toward 1 as either the lean excess or the steer grows.
    return k * (1 - c) + c;
}

void rider_sit_and_dab(Rider* r) {
    if (r->crash_counter) return;
    // These inputs are changed within this tick and put back at the end.
    const float sit = r->sit, front = r->front_brake, rear = r->rear_brake;
    const Assists& a = r->assists;
    dBodyID frame = r->body[body_frame];
    float v = rider_speed(r), lean = rider_lean_angle(r), abs_lean = std::fabs(lean);
    bool both_touch = wheel_touching(r, 0) && wheel_touching(r, 1);
    bool backing = r->back_up > 0 && v < 5;

    if (backing) {
        // Walking the bike backwards, a step a second.
        r->sit = 1;
        float k = walking_pulse(r->sim->tick, r->sim->course.gate_drop_tick);
        V3 back = horizontal_forward(r) * -1.0f;
        pull_horizontal_velocity(frame, back * (walking_speed * k), 2000);
        turn_motor(r, -r->steer * pi / 2 * k, 2000);
    }

    float limit = a.max_dab_speed;
    // With reset_counter at or below -512, the dab works up to at least 75 ft/s.
    if (limit < 75 && r->reset_counter <= -512) limit = 75;
    if ((r->flags & flag_auto_dab) && !backing && v <= limit) {
        // Stopping (or slow and leaning): a foot goes down, fully at a stop.
        bool fast_and_upright = v > 15 && abs_lean < clampf((v - 15) / 15, 0, 1) * pi / 4;
        bool idle = r->throttle == 0 || r->clutch == 0;
        if (!fast_and_upright && (idle || v < 5 || abs_lean > pi / 16)) {
            // Sit never drops below its current value here. With LIMIT 75 at a standstill it
            // becomes 1.
            r->sit = clampf((limit - v) / limit, std::fmax(r->sit, 0.0f), 1);
            if (v < 5 && idle && both_touch) {
                r->front_brake = r->rear_brake = 1;
                // The brakes are applied at once, because the saved values are restored before the
                // next call.
                rider_brakes(r);
                pull_horizontal_velocity(frame, V3{0, 0, 0}, 1000);
            }
        }
    }

    bool push = true;
    if ((r->flags & flag_auto_align) && r->back_up <= 0 && r->sit > 0 && v < 5 && !course_finished(r->sim->course, r->slot))
        push = realign(r);

    if (r->sit > 0) {
        V3 centre = body_position(r->body[body_rider]);
        float c[3];
        store(centre, c);
        ContactPoint cp;
        // The foot can reach the ground if the front wheel touches it, or if a sphere of radius 1
        // + rider_rest[1] around the rider body meets the terrain.
        bool reach = wheel_touching(r, 0) || sphere_terrain(r->sim->terrain, c, 1 + r->record->rider_rest[1], &cp);
        bool fast_loose = v > 15 && (!both_touch || abs_lean < 0.5890486f);
        if (reach && v <= limit && !fast_loose && !a.arcade) {
            r->dab_blend = std::fmin(1.0f, r->dab_blend + 8 * tick);
            if (push) dab_push(r, v, lean, limit, r->back_up > 0 && v <= 5);
        }
    } else {
        r->dab_blend = std::fmax(0.0f, r->dab_blend - 4 * tick);
    }
    r->sit = sit;
    r->front_brake = front;
    r->rear_brake = rear;
}

void rider_feet(Rider* r) {
    r->dab_blend = std::fmax(0.0f, r->dab_blend - 4 * tick);
    const RiderPose& pose = r->record->pose;
    dBodyID frame = r->body[body_frame], rider = r->body[body_rider];
    int c = r->crash_counter;
    V3 target[2];
    // k is 1 until the crash counter falls below 128, then ramps to 0.
    float k = (float)(c < 128 ? c : 128) / 128;
    for (int f = 0; f < 2; f++) {
        V3 peg = v3(pose.feet[f]);
        if (c >= 1) {
            // A crashed rider's feet leave the pegs: out, up and back.
            float out = 0.5f * clampf(2 * k - 1, 0, 1);
            // At c = 96, k = 0.75, which moves the peg 0.25 out, 1.75 up and 1 back.
            peg = peg + V3{f == 0 ? -out : out, 1.75f * clampf(2 * k, 0, 1), clampf(4 * k / 3, 0, 1)};
        }
        target[f] = body_point(frame, peg);
        r->foot_down[f] = 0;
    }
    float R = r->dab_blend;
    // There is no dab while the crash counter is 128 or more.
    if (R > 0 && c <= 127) {
        float lean = rider_lean_angle(r);
        // Z is 0 upright and 1 from pi/4 of lean.
        float Z = clampf(std::fabs(lean) * 4 / pi, 0, 1);
        V3 hip_l = body_point(rider, v3(pose.hips[0])), hip_r = body_point(rider, v3(pose.hips[1]));
        V3 across = hip_r - hip_l;
        across.y = 0;
        V3 forward = body_vector(frame, V3{0, 0, -1});
        float speed = dot(body_velocity(frame), forward);
        forward.y = 0;
        // At a standstill the foot goes 0.625 × Z behind the hip; from 15 ft/s it goes 2.5 × Z
        // ahead.
        V3 ahead = forward * ((clampf(speed / 15, 0, 1) * 1.25f - 0.25f) * 2.5f * Z);
        auto to_ground = [&](int f, V3 point) {
            point.y = terrain_height_at_safe(r->sim->terrain, point.x, point.z) + 0.125f;
            target[f] = target[f] + (point - target[f]) * R;
            r->foot_down[f] = R;
        };
        // Near upright both feet go down. Leaning past 0.1 rad either way, only the low-side foot
        // does. Upright, a foot lands half a hip-width outside its hip, and fully leaned it lands
        // on the hip line.
        if (lean > -0.1f) to_ground(0, hip_l - across * (0.5f * (1 - Z)) + ahead);
        if (lean < 0.1f) to_ground(1, hip_r + across * (0.5f * (1 - Z)) + ahead);
    }
    for (int f = 0; f < 2; f++) {
        V3 foot = target[f], vel;
        if (!c) {
            vel = body_point_velocity(rider, foot);
        } else {
            // Free points falling onto the ground.
            r->foot_down[f] = 1;
            foot = v3(r->feet[f]);
            vel = v3(r->feet_velocity[f]);
            foot = foot + vel * tick;
            // Gravity is 32 ft/s².
            vel.y -= 32 * tick;
            float ground = terrain_height_at_safe(r->sim->terrain, foot.x, foot.z) + 0.25f;
            if (foot.y < ground) {
                foot.y = ground;
                vel = V3{0, 0, 0};
            } else {
                // An airborne free foot loses 1/16 of its velocity each tick.
                vel = vel * (15.0f / 16);
            }
            // The free point is kept while c ≥ 128. At c = 96 it sits halfway to the target, and
            // at c ≤ 64 it is almost on the target.
            foot = target[f] + (foot - target[f]) * (clampf((float)(2 * c - 128), 1, 128) / 128);
        }
        // Within a leg's length of the hip.
        V3 hip = body_point(rider, v3(pose.hips[f]));
        V3 d = foot - hip;
        float dist = length(d), leg = pose.thigh + pose.shin;
        if (dist > leg) {
            V3 n = d * (1 / dist);
            foot = hip + n * leg;
            // The along-leg velocity is replaced by the hip's, so the foot moves with the hip at
            // full reach.
            vel = vel - n * dot(n, vel) + n * dot(n, body_point_velocity(rider, hip));
        }
        // A non-finite result leaves the previous foot state in place.
        if (finite(foot) && finite(vel)) {
            store(foot, r->feet[f]);
            store(vel, r->feet_velocity[f]);
        }
    }
    // Below a plane a foot under the hips: no foot rises into the rider.
    V3 down = body_vector(rider, V3{0, -1, 0});
    // The plane lies 1 ft below the left hip, along the rider body's down direction.
    V3 plane = body_point(rider, v3(pose.hips[0])) + down;
    for (int f = 0; f < 2; f++) {
        V3 foot = v3(r->feet[f]), vel = v3(r->feet_velocity[f]);
        float side = dot(foot - plane, down);
        // Only feet above the plane (side < 0) are moved onto it.
        if (!(side < 0)) continue;
        foot = foot - down * side;
        vel = vel - down * dot(down, vel) + down * dot(down, body_point_velocity(rider, foot));
        if (finite(foot) && finite(vel)) {
            store(foot, r->feet[f]);
            store(vel, r->feet_velocity[f]);
        }
    }
    // No foot steps out of the world the bodies are kept in.
    for (int f = 0; f < 2; f++) boundary_clamp(r->sim->terrain, &r->feet[f][0], &r->feet[f][2]);
}
