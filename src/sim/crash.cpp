#include "sim/crash.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/vec.h"
#include "sim/world.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float tick = (float)tick_seconds;
// The counter of a fresh crash; at or below the recovery limit the rider is
// pulled back onto the bike.
constexpr int crash_start = 512;
constexpr int recovery_limit = 511;

// While crashed the rider's own frame and fork collide with the rider.
void rider_against_own_bike(Rider* r) {
    const ContactShape* rider = r->shape[shape_rider];
    if (!rider) return;
    dBodyID rb = r->body[body_rider];
    const int parts[2][2] = {{shape_frame, body_frame}, {shape_fork_upper, body_fork_upper}};
    for (const auto& part : parts) {
        const ContactShape* bike = r->shape[part[0]];
        if (!bike) continue;
        dBodyID bb = r->body[part[1]];
        if (length(body_position(rb) - body_position(bb)) >= rider->bounding_radius + bike->bounding_radius) continue;
        for (int i = 0; i < bike->count; i++) {
            V3 ci = body_point(bb, v3(bike->spheres[i].centre));
            for (int j = 0; j < rider->count; j++) {
                ContactPoint cp;
                sphere_pair(r->sim, bb, ci, bike->spheres[i], rb, body_point(rb, v3(rider->spheres[j].centre)),
                            rider->spheres[j], contact_joint, &cp);
            }
        }
    }
}

// The foot on the low side of the bike steps back up toward its peg.
void pull_low_foot(Rider* r) {
    int f = rider_lean_angle(r) >= 0 ? 0 : 1;
    const float* peg = r->record->pose.feet[f];
    V3 target = body_point(r->body[body_frame], V3{peg[0], peg[1] + 3, peg[2] + 1});
    V3 offset = target - v3(r->feet[f]);
    V3 v = length(offset) * 32 > 1 ? normalized(offset) * 4 : offset * 128;
    if (finite(v)) store(v, r->feet_velocity[f]);
}
}  // namespace

float crash_tolerance(float air_time, float since_touchdown) {
    if (!(air_time > 0.559f && since_touchdown < 0.25f)) return 1.5f;
    return 1.5f - 0.5f * clampf((air_time - 0.559f) * 7.9365087f, 0, 1) * clampf((0.25f - since_touchdown) * 8, 0, 1);
}

bool tether(Sim* sim, dBodyID a, V3 pa, dBodyID b, V3 pb, float length_ft) {
    V3 d = pb - pa;
    float dist = length(d);
    if (!(dist > length_ft) || !finite(d)) return false;
    float p[3], n[3];
    store(pa, p);
    store(d * (1 / dist), n);
    return spring_damper_contact(sim, a, b, p, n, dist - length_ft, 5000, 500);
}

float recovery_tether_length(int counter) { return clampf((float)(counter - 128) * 0.0026041667f, 0, 1) * 5; }

void rider_crash(Rider* r) {
    if (r->crash_counter) return;
    rider_detach_mount(r);
    const BikeRecord& d = *r->record;
    for (int f = 0; f < 2; f++) {
        V3 p = body_point(r->body[body_frame], v3(d.pose.feet[f]));
        V3 v = body_point_velocity(r->body[body_rider], p);
        store(p, r->feet[f]);
        store(finite(v) ? v : V3{0, 0, 0}, r->feet_velocity[f]);
    }
    r->crash_counter = crash_start + r->sim->crash_delay[r->crash_count < 15 ? r->crash_count : 15];
    r->crash_count++;
    r->throttle = r->sit = r->back_up = r->lean = 0;
}

void crash_detection(Rider* r) {
    if (r->crash_counter || r->assists.arcade || r->reset_counter < 0) return;
    float air = (float)(r->touched_ground_tick - r->left_ground_tick) * tick;
    float since = (float)(r->sim->tick - r->touched_ground_tick) * tick;
    float o = crash_tolerance(air, since);
    dBodyID rider = r->body[body_rider];
    V3 rp = body_position(rider), rv = body_velocity(rider);
    // The rider body torn along the frame...
    V3 slip = rv - body_point_velocity(r->body[body_frame], rp);
    if (dot(slip, slip) > (31 * o) * (31 * o)) {
        rider_crash(r);
        return;
    }
    // ... or shaken harder than a body holds on through (gravity removed).
    V3 old = v3(r->body_velocity_history[r->sim->tick & 3]);
    V3 accel = (rv - old) * (float)(1 / (4 * tick_seconds)) + V3{0, 32, 0};
    if (dot(accel, accel) > (1376 * o) * (1376 * o)) rider_crash(r);
}

void crash_recovery(Rider* r) {
    if (r->crash_counter <= 0) return;
    r->throttle = r->sit = r->back_up = r->lean = 0;
    r->dab_blend = std::fmin(1.0f, r->dab_blend + 8 * tick);
    dBodyID rider = r->body[body_rider], frame = r->body[body_frame], fork = r->body[body_fork_upper];
    V3 v = body_velocity(rider);
    bool still = dot(v, v) < 4;
    if (still) r->crash_counter--;
    if (r->crash_counter <= 0) {
        r->crash_counter = 0;
        rider_attach_mount(r);
        return;
    }
    rider_against_own_bike(r);
    const RiderPose& pose = r->record->pose;
    if (!still) {
        // The hands keep hold of the grips, and early on the rider is kept
        // from flying far ahead of the bars.
        float arm = 0.875f * (pose.upper_arm + pose.forearm);
        for (int side = 0; side < 2; side++)
            tether(r->sim, rider, body_point(rider, v3(pose.shoulders[side])), fork, body_point(fork, v3(pose.grips[side])),
                   arm);
        if (r->crash_counter > recovery_limit) {
            V3 bars = body_point(fork, (v3(pose.grips[0]) + v3(pose.grips[1])) * 0.5f);
            V3 behind = bars + body_vector(frame, V3{0, 0, 10});
            tether(r->sim, rider, body_position(rider), fork, behind, 8);
        }
    }
    if (r->crash_counter <= recovery_limit) {
        // Back onto the bike: the rest point and two points either side of
        // it, so that both the place and the orientation come back.
        float len = recovery_tether_length(r->crash_counter);
        V3 rest = v3(r->record->rider_rest);
        const V3 offsets[3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
        for (const V3& o : offsets)
            tether(r->sim, rider, body_point(rider, o), frame, rider_frame_point(r, rest + o), len);
        if (r->crash_counter < 320) pull_low_foot(r);
    }
}
