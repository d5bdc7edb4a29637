// The compact rider state: a 39-byte little-endian snapshot of one rider's
// pose and controls (26 bytes in the older version 4, read only).
#include "sim/compact_state.h"
#include "sim/contact.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/vec.h"
#include "sim/world.h"

#include <cmath>
#include <cstring>

using namespace vec;

namespace {
// Bounds for the steering range (±pi/4) and the axle range (±pi).
constexpr float pi = 3.14159265358979f;

// Quantizes V (NaN counts as 0) as floor(v * scale + 0.5) within 0..MAX.
uint32_t quantize(float v, float scale, uint32_t max) {
    // v != v is true only for NaN. The value is rounded to nearest, then clamped; quantize(0.5,
    // 255, 255) is floor(128) = 128.
    if (v != v) v = 0;
    double q = std::floor((double)v * scale + 0.5);
    if (q < 0) q = 0;
    if (q > max) q = max;
    return (uint32_t)q;
}
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0; }
// The horizontal extent positions are scaled by; writer and reader agree on
// it even for a track without a usable extent.
float position_scale(float extent) { return extent > 0 && std::isfinite(extent) ? extent : 1; }

// Low byte first, and bits above 24 are dropped. get24 and get16 reverse put24 and put16.
void put24(uint8_t* p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}
uint32_t get24(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
uint32_t get16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }

void put_quat(uint8_t* p, const dReal* q) {
    // Each component in -1..1 is shifted to 0..2 and scaled to 0..65535. A component of 0 becomes
    // 32768, which decodes to about 0.0000153.
    for (int i = 0; i < 4; i++) put16(p + 2 * i, quantize(clampf(finite_or_zero((float)q[i]), -1, 1) + 1, 32767.5f, 65535));
}
void get_quat(const uint8_t* p, float* q) {
    float len2 = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = (float)get16(p + 2 * i) / 65535.0f * 2 - 1;
        len2 += q[i] * q[i];
    }
    // Rounding leaves the length slightly off 1, so the result is renormalised. A record with all
    // components near zero becomes the identity rotation instead of dividing by zero.
    if (len2 < 1e-8f) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    float inv = 1 / std::sqrt(len2);
    for (int i = 0; i < 4; i++) q[i] *= inv;
}

// Pose of every body from a decoded state, in world coordinates.
struct Pose {
    // Filled by build_pose. compact_state_apply either writes it to the bodies through apply_pose
    // or uses it for velocities and targets.
    dVector3 pos[body_count];
    dQuaternion quat[body_count];
};

void quat_mul(const dReal* a, const dReal* b, dReal* out) {
    // Goes through a temporary, so out may be a or b.
    dQuaternion r;
    dQMultiply0(r, a, b);
    for (int i = 0; i < 4; i++) out[i] = r[i];
}

void rotate(const dReal* q, V3 v, V3* out) {
    dMatrix3 m;
    dQtoR(q, m);
    dVector3 in = {v.x, v.y, v.z, 0}, res;
    dMultiply0_331(res, m, in);
    *out = v3(res);
}

// Rest positions from the record are taken relative to the frame's rest position, turned by the
// decoded frame orientation and added to the decoded frame position. The fork parts turn with the
// steering about the steering axis through fork_upper_pos and are moved along that axis by the
// fork value. The swing-arm and rear wheel turn about x through the pivot, and each wheel adds its
// axle angle about x.
void build_pose(const Rider* r, const DecodedState& s, Pose* out) {
    const BikeRecord& d = *r->record;
    V3 frame_rest = v3(d.frame_pos);
    dQuaternion qf = {s.frame_quat[0], s.frame_quat[1], s.frame_quat[2], s.frame_quat[3]};
    V3 pf = v3(s.frame_pos);
    auto world = [&](V3 rest_point) {
        V3 w;
        rotate(qf, rest_point - frame_rest, &w);
        return pf + w;
    };
    auto set = [&](int b, V3 p, const dReal* q) {
        out->pos[b][0] = p.x, out->pos[b][1] = p.y, out->pos[b][2] = p.z;
        for (int i = 0; i < 4; i++) out->quat[b][i] = q[i];
    };
    V3 head = v3(d.fork_upper_pos);
    V3 axis = steering_axis_rest(d);
    dQuaternion qs, qsw, qa, tmp;
    dQFromAxisAndAngle(qs, axis.x, axis.y, axis.z, s.steering);
    set(body_frame, pf, qf);
    quat_mul(qf, qs, tmp);
    set(body_fork_upper, world(head), tmp);
    V3 lower_rest;
    rotate(qs, v3(d.fork_lower_pos) - head, &lower_rest);
    set(body_fork_lower, world(head + lower_rest - axis * s.fork), tmp);
    V3 front_rest;
    rotate(qs, V3{d.front.x, d.front.y, d.front.z} - head, &front_rest);
    dQFromAxisAndAngle(qa, 1, 0, 0, -s.front_axle);
    dQuaternion qw;
    quat_mul(tmp, qa, qw);
    set(body_front_wheel, world(head + front_rest - axis * s.fork), qw);

    V3 pivot = v3(d.pivot_pos);
    dQFromAxisAndAngle(qsw, 1, 0, 0, s.swingarm);
    quat_mul(qf, qsw, tmp);
    V3 arm;
    rotate(qsw, v3(d.swingarm_pos) - pivot, &arm);
    set(body_swingarm, world(pivot + arm), tmp);
    rotate(qsw, V3{d.rear.x, d.rear.y, d.rear.z} - pivot, &arm);
    dQFromAxisAndAngle(qa, 1, 0, 0, -s.rear_axle);
    quat_mul(tmp, qa, qw);
    set(body_rear_wheel, world(pivot + arm), qw);

    // Version 5 gives the rider's offset and orientation outright; the offset is in world axes and
    // is not turned by the frame. Version 4 has only a slide along the record's slide direction,
    // at the frame's orientation.
    if (s.has_rider_body) {
        dQuaternion qr = {s.rider_quat[0], s.rider_quat[1], s.rider_quat[2], s.rider_quat[3]};
        set(body_rider, pf + v3(s.rider_offset), qr);
    } else {
        V3 dir = normalized(v3(d.rider_slide_dir));
        set(body_rider, world(v3(d.rider_rest) + dir * s.rider_slide), qf);
    }

    // A rear tyre whose core circle dips under the ground lifts everything.
    V3 rear = v3(out->pos[body_rear_wheel]), down;
    // The lowest point of the rear tyre's core circle, straight down in the frame's axes.
    rotate(qf, V3{0, -d.rear.torus_radius, 0}, &down);
    V3 low = rear + down;
    float ground = terrain_height_at_safe(r->sim->terrain, low.x, low.z);
    // Only heights change, and every body moves by the same amount, so the pose keeps its shape.
    if (low.y < ground)
        for (int b = 0; b < body_count; b++) out->pos[b][1] += ground - low.y;
}

void apply_pose(Rider* r, const Pose& p) {
    for (int b = 0; b < body_count; b++) {
        // Velocities are left alone; when compact_state_apply replays, it sets them beforehand.
        dBodySetPosition(r->body[b], p.pos[b][0], p.pos[b][1], p.pos[b][2]);
        dBodySetQuaternion(r->body[b], p.quat[b]);
    }
}

// Rotation vector of q_new * q_old^-1.
V3 rotation_between(const dReal* q_old, const dReal* q_new) {
    // The conjugate serves as the inverse only for unit quaternions, which get_quat and the bodies
    // supply.
    dQuaternion inv = {q_old[0], -q_old[1], -q_old[2], -q_old[3]}, d;
    dQMultiply0(d, q_new, inv);
    // q and -q are the same rotation. A non-negative w picks the way round that is at most pi.
    if (d[0] < 0)
        for (int i = 0; i < 4; i++) d[i] = -d[i];
    float s = (float)std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    // No rotation gives a zero vector rather than 0/0.
    if (s < 1e-9f) return V3{0, 0, 0};
    float angle = 2 * std::atan2(s, (float)d[0]);
    return V3{(float)d[1], (float)d[2], (float)d[3]} * (angle / s);
}
}  // namespace

// Byte layout: 0-8 hold frame x, height above y_min and z, 24 bits each over 0..S; 9-16 the frame
// quaternion; 17 steering; 18 swing-arm; 19 fork; 20-25 the rider offset from the frame; 26-33 the
// rider quaternion; 34-35 the axle angles; 36 controls; 37-38 rpm. Positions outside 0..S clamp to
// the edges. An extent of 2000 ft gives steps of about 0.00012 ft.
void compact_state_write(const Rider* r, float extent, float y_min, CompactState* out) {
    uint8_t* b = out->bytes;
    const BikeRecord& d = *r->record;
    float S = position_scale(extent);
    y_min = finite_or_zero(y_min);
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    put24(b + 0, quantize(clampf(finite_or_zero((float)p[0]), 0, S) / S, 16777215, 16777215));
    put24(b + 3, quantize(clampf(finite_or_zero((float)p[1] - y_min), 0, S) / S, 16777215, 16777215));
    put24(b + 6, quantize(clampf(finite_or_zero((float)p[2]), 0, S) / S, 16777215, 16777215));
    put_quat(b + 9, dBodyGetQuaternion(r->body[body_frame]));
    // 162.33803 is 255 / (pi / 2), so -pi/4..pi/4 spans 0..255. compact_state_decode reverses it.
    b[17] = (uint8_t)quantize(clampf(rider_steering_angle(r), -pi / 4, pi / 4) + pi / 4, 162.33803f, 255);
    float T = d.swingarm_travel, F = d.fork_travel;
    // Angles above 0 count as 0, so (angle + T) / T maps -T..0 onto 0..1. The swing-arm byte's low
    // bit is always set and the fork byte's always clear, costing each one step of resolution.
    b[18] = (uint8_t)(quantize((std::fmin(rider_swingarm_angle(r), 0.0f) + T) / T, 255, 255) | 1);
    b[19] = (uint8_t)(quantize((std::fmin(rider_fork_position(r), 0.0f) + F) / F, 255, 255) & ~1u);
    const dReal* rp = dBodyGetPosition(r->body[body_rider]);
    // Offsets clamp to ±16 ft. 2047.9688 is 65535 / 32, a step of about 0.0005 ft.
    for (int i = 0; i < 3; i++)
        put16(b + 20 + 2 * i, quantize(clampf(finite_or_zero((float)(rp[i] - p[i])), -16, 16) + 16, 2047.9688f, 65535));
    put_quat(b + 26, dBodyGetQuaternion(r->body[body_rider]));
    float fa = (float)dJointGetHingeAngle(r->joint[joint_front_axle]);
    float ra = (float)dJointGetHingeAngle(r->joint[joint_rear_axle]);
    // 40.584507 is 255 / (2 pi), spreading -pi..pi over one byte at about 0.025 rad a step.
    b[34] = (uint8_t)quantize(clampf(fa, -pi, pi) + pi, 40.584507f, 255);
    b[35] = (uint8_t)quantize(clampf(ra, -pi, pi) + pi, 40.584507f, 255);
    int controls;
    // A crash writes gear 7, which a normal gear never takes since gears are clamped to 0..6. The
    // crash counter goes into the high nibble: 1 gives 0, 128 gives (127 * 15) / 127 = 15, and
    // larger counters stay at 15.
    if (r->crash_counter) {
        int t = ((r->crash_counter - 1) * 15) / 127;
        controls = 7 | (t < 15 ? t : 15) << 4;
    } else {
        int gear = r->gear < 0 ? 0 : r->gear > 6 ? 6 : r->gear;
        // The low three bits hold the gear and bit 3 the dab. The high nibble is floor(throttle *
        // 15), so 0.5 gives 7 and 1 gives 15.
        controls = gear | (r->dab_blend > 0 ? 8 : 0) | (int)quantize(clampf(r->throttle, 0, 1) * 15 - 0.5f, 1, 15) << 4;
    }
    b[36] = (uint8_t)controls;
    // 1.9999695 is 65535 / 32768, so rpm 0..32768 fills 16 bits in steps of half an rpm.
    put16(b + 37, quantize(clampf(rider_rpm(r), 0, 32768), 1.9999695f, 65535));
}

bool compact_state_decode(const uint8_t* b, int length, int version, float extent, float y_min, const Rider* r,
                          DecodedState* out) {
    // The length must match the version. Version 4 holds one slide byte at 20 where version 5 has
    // the rider's offset and quaternion, so its tail runs from 21 to 26 against 34 to 39.
    if (!((version == 5 && length == compact_state_size) || (version == 4 && length == compact_state_size_v4)))
        return false;
    const BikeRecord& d = *r->record;
    float S = position_scale(extent);
    y_min = finite_or_zero(y_min);
    out->frame_pos[0] = (float)get24(b + 0) / 16777215.0f * S;
    out->frame_pos[1] = (float)get24(b + 3) / 16777215.0f * S + y_min;
    out->frame_pos[2] = (float)get24(b + 6) / 16777215.0f * S;
    get_quat(b + 9, out->frame_quat);
    out->steering = (float)b[17] / 255.0f * (pi / 2) - pi / 4;
    // 255 decodes to 0 and 0 decodes to the full negative travel.
    out->swingarm = ((float)b[18] / 255.0f - 1) * d.swingarm_travel;
    out->fork = ((float)b[19] / 255.0f - 1) * d.fork_travel;
    const uint8_t* rest;
    if (version == 5) {
        out->has_rider_body = true;
        for (int i = 0; i < 3; i++) out->rider_offset[i] = (float)get16(b + 20 + 2 * i) / 65535.0f * 32 - 16;
        get_quat(b + 26, out->rider_quat);
        out->rider_slide = 0;
        rest = b + 34;
    } else {
        out->has_rider_body = false;
        // The slide runs linearly from rider_slide_min at 0 to rider_slide_max at 255.
        out->rider_slide = d.rider_slide_min + (d.rider_slide_max - d.rider_slide_min) * (float)b[20] / 255.0f;
        rest = b + 21;
    }
    out->front_axle = (float)rest[0] / 255.0f * 2 * pi - pi;
    out->rear_axle = (float)rest[1] / 255.0f * 2 * pi - pi;
    out->gear = rest[2] & 7;
    // dab comes out as 8 or 0.
    out->dab = rest[2] & 8;
    out->throttle15 = rest[2] >> 4;
    out->rpm = (float)get16(rest + 3) / 65535.0f * 32768;
    return true;
}

// NEWEST and PREVIOUS are snapshots K ticks apart. PREVIOUS serves only for velocities and the
// rates the pull damps toward.
bool compact_state_apply(Rider* r, const uint8_t* newest, const uint8_t* previous, int length, int version, int k,
                         float extent, float y_min) {
    DecodedState now, before;
    if (!compact_state_decode(newest, length, version, extent, y_min, r, &now)) return false;
    // Without a usable previous snapshot both are the same, so velocities and rates derived from
    // them come out zero.
    if (!previous || !compact_state_decode(previous, length, version, extent, y_min, r, &before)) before = now;
    if (k <= 0) k = 1;
    float dt = (float)(k * tick_seconds);
    Pose pose_now, pose_before;
    build_pose(r, now, &pose_now);
    // At low physics weight, every body is placed on the record outright, with velocities from the
    // change between the two poses over dt. Otherwise only the frame is pulled by a force and a
    // torque, and the simulation moves the rest.
    if (r->physics_weight <= 0.25f) {
        build_pose(r, before, &pose_before);
        for (int b = 0; b < body_count; b++) {
            V3 v = (v3(pose_now.pos[b]) - v3(pose_before.pos[b])) * (1 / dt);
            V3 w = rotation_between(pose_before.quat[b], pose_now.quat[b]) * (1 / dt);
            dBodySetLinearVel(r->body[b], v.x, v.y, v.z);
            dBodySetAngularVel(r->body[b], w.x, w.y, w.z);
        }
        apply_pose(r, pose_now);
    } else {
        // Following: pull the frame toward the record.
        float w = r->physics_weight, kp = 0, kd = 0;
        if (w < 0.5f) {
            // Stiffness falls as weight rises: 0.4 gives 5000 + 45000 * 0.2 = 14000. From 0.5 to
            // 0.75 it fades from 5000 to 0, and above 0.75 both gains stay 0. kd is negative
            // because it multiplies body velocity minus recorded velocity, so it opposes the
            // difference.
            kp = 5000 + 45000 * clampf((0.5f - w) * 2, 0, 1);
            kd = -500;
        } else if (w <= 0.75f) {
            float f = clampf((0.75f - w) * 4, 0, 1);
            kp = 5000 * f;
            kd = -500 * f;
        }
        dBodyID frame = r->body[body_frame];
        V3 p = v3(now.frame_pos), pdot = (p - v3(before.frame_pos)) * (1 / dt);
        V3 force = (p - body_position(frame)) * kp + (body_velocity(frame) - pdot) * kd;
        float fl = ::length(force);
        // Force and torque are each capped at a size of 2500, keeping their direction.
        if (fl > 2500) force = force * (2500 / fl);
        dBodyAddForce(frame, force.x, force.y, force.z);
        // The rotation from the frame's present orientation to the recorded one, as a rotation
        // vector for the spring term.
        V3 turn = rotation_between(dBodyGetQuaternion(frame), pose_now.quat[body_frame]);
        build_pose(r, before, &pose_before);
        V3 turn_rate = rotation_between(pose_before.quat[body_frame], pose_now.quat[body_frame]) * (1 / dt);
        V3 torque = turn * kp + (v3(dBodyGetAngularVel(frame)) - turn_rate) * kd;
        float tl = ::length(torque);
        if (tl > 2500) torque = torque * (2500 / tl);
        dBodyAddTorque(frame, torque.x, torque.y, torque.z);
        float sigma = rider_steering_angle(r), rate = (float)dJointGetHingeAngleRate(r->joint[joint_steering]);
        // Steers toward the recorded angle, compared with the current angle plus one second of its
        // present rate, so fast bar movement is held back.
        rider_set_steer(r, clampf(0.25f * (now.steering - (sigma + rate)), -1, 1));
    }
    int gear = now.gear;
    // Gear 7 marks a crash. The counter comes back from the nibble, 15 to 128 and 0 to 1.
    if (gear == 7) {
        if (r->mount_attached) rider_detach_mount(r);
        r->crash_counter = now.throttle15 * 127 / 15 + 1;
    } else {
        rider_set_gear(r, gear);
        r->throttle = std::fmin(1.0f, (float)now.throttle15 / 15);
        // Any record that is not a crash ends a crash and reattaches the rider.
        if (r->crash_counter || !r->mount_attached) {
            r->crash_counter = 0;
            rider_attach_mount(r);
        }
    }
    r->sit = now.dab ? 1 : 0;
    // Converts rpm to rad/s: 60 / (2 pi) = 9.5492966.
    r->engine_speed = now.rpm / 9.5492966f;
    return true;
}
