/*
 * Poses the rider from the bike's body and fork poses. It places the shoulders, hips and grips in
 * world space, finds the elbows and knees with a two-bone solve, and turns those points into nine
 * bone frames for skinned drawing. Each bone is stored as a centre, a translation and three
 * rotation columns. head_axes builds a head frame from the body axes and the velocity, and
 * drawing_lean tips the body frame forward as the shoulders come close to the grips. BodyPose
 * rotations are read with a row stride of 4, so column c of row r is at index 4 r + c.
 */
#include "render/rider_pose.h"
#include "sim/vec.h"

#include <cmath>

using namespace vec;

namespace {
// Unit vector; a zero vector stays zero rather than becoming NaN.
V3 unit(V3 a) {
    float l = length(a);
    // Lengths at or below 1e-12, and lengths that are infinite or NaN, give the zero vector
    // instead of a division.
    return l > 1e-12f && std::isfinite(l) ? a * (1 / l) : V3{0, 0, 0};
}

V3 axis(const BodyPose& b, int c) {
    // Column C of the body rotation, read with a stride of 4, is the body's local axis C in world
    // space.
    return V3{(float)b.rotation[c], (float)b.rotation[4 + c], (float)b.rotation[8 + c]};
}
V3 to_world(const BodyPose& b, V3 local) {
    // The body position plus the local coordinates taken along the three body axes.
    return V3{(float)b.position[0], (float)b.position[1], (float)b.position[2]} + axis(b, 0) * local.x +
           axis(b, 1) * local.y + axis(b, 2) * local.z;
}

void set_bone(RiderBones* out, int b, V3 centre, V3 t, V3 c0, V3 c1, V3 c2) {
    store(centre, out->centre[b]);
    store(t, out->translation[b]);
    // Each bone's 3 x 3 rotation is stored column-major, with its columns at offsets 0, 3 and 6.
    store(c0, &out->rotation[b][0]);
    store(c1, &out->rotation[b][3]);
    store(c2, &out->rotation[b][6]);
}

// The leg's bend axis: the hip-to-hip line, turned towards the knee's own
// plane as the foot goes down.
V3 leg_axis(V3 hip, V3 knee, V3 foot, V3 p, float down) {
    V3 k = cross(hip - knee, foot - knee);
    // When hip, knee and foot are almost in line, their normal is too short to use, so the hip
    // line P is returned as it is.
    if (dot(k, k) < 0.001f) return p;
    // DOWN blends linearly: 0 keeps P, 1 gives the knee-plane normal, and 0.5 gives halfway
    // between.
    return p + (k - p) * down;
}
}  // namespace

void body_point_to_world(const BodyPose& body, const float local[3], float out[3]) {
    store(to_world(body, v3(local)), out);
}

void two_bone_joint(const float root[3], const float target[3], float l1, float l2, const float hint[3],
                    float joint[3]) {
    V3 a = v3(root), t = v3(target), k = v3(hint);
    V3 to_target = t - a;
    float d = length(to_target);
    // A target sitting on the root gives a straight-down direction.
    V3 u = d > 1e-6f ? to_target * (1 / d) : V3{0, -1, 0};
    // The reach is capped at 95% of the two bones together and floored at 1e-6 for the division:
    // with l1 = l2 = 1 and a target 3 away, e = 1.9.
    float e = std::fmin(d, 0.95f * (l1 + l2));
    if (e < 1e-6f) e = 1e-6f;
    // S is how far along U the joint lies from the root (law of cosines); l1 = l2 = 1 and e = 1.9
    // give s = 0.95 and a rise of sqrt(0.0975) ≈ 0.31.
    float s = (l1 * l1 - l2 * l2 + e * e) / (2 * e);
    V3 side = k - a;
    // The part of the hint across U picks the bend side; a hint on the root-target line gives a
    // zero W, and the joint then lies on that line.
    V3 w = unit(side - u * dot(side, u));
    float rise = l1 * l1 - s * s;
    // When S exceeds L1 the rise is negative, and the joint is placed on the line with no sideways
    // offset.
    store(a + u * s + w * (rise > 0 ? std::sqrt(rise) : 0.0f), joint);
}

void rider_bones(const RiderPose& block, const BodyPose& body, const BodyPose& fork, const float feet[2][3],
                 const float foot_down[2], float throttle, RiderBones* out) {
    V3 shoulder[2], hip[2], grip[2], foot[2], elbow[2], knee[2];
    for (int side = 0; side < 2; side++) {
        shoulder[side] = to_world(body, v3(block.shoulders[side]));
        hip[side] = to_world(body, v3(block.hips[side]));
        grip[side] = to_world(fork, v3(block.grips[side]));
        foot[side] = v3(feet[side]);
    }
    // G runs from the left grip to the right. It pushes the elbow hints outwards and sets the
    // forearms' second axis.
    V3 g = grip[1] - grip[0];
    // Elbow hints: below and behind the shoulders, pushed out along the bars;
    // the lower shoulder's elbow drops, and throttle lifts the right wrist.
    const float* ls = block.shoulders[0];
    const float* rs = block.shoulders[1];
    // Only the lower shoulder's elbow drops: a right shoulder 0.2 above the left drops the left
    // elbow hint by 0.3.
    float left_drop = 1.5f * std::fmax(shoulder[1].y - shoulder[0].y, 0.0f);
    float right_drop = 1.5f * std::fmax(shoulder[0].y - shoulder[1].y, 0.0f);
    V3 elbow_hint[2] = {
        to_world(body, V3{ls[0] - 0.5f, ls[1] - 1 - left_drop, ls[2] + 2}) - g,
        to_world(body, V3{rs[0] + 0.5f, rs[1] - 0.9f - right_drop - 0.125f * throttle, rs[2] + 2}) + g,
    };
    for (int side = 0; side < 2; side++) {
        const float* h = block.hips[side];
        // The knee hint lies 0.5 outward from each hip (minus for the left, plus for the right)
        // and 2 back along the body's z, which fixes which way each knee bends.
        V3 knee_hint = to_world(body, V3{h[0] + (side ? 0.5f : -0.5f), h[1], h[2] - 2});
        // two_bone_joint takes float arrays, so the points are copied out of V3 and the results
        // back in.
        float e[3], k[3], s3[3], g3[3], h3[3], f3[3], eh[3], kh[3];
        store(shoulder[side], s3);
        store(grip[side], g3);
        store(elbow_hint[side], eh);
        two_bone_joint(s3, g3, block.upper_arm, block.forearm, eh, e);
        store(hip[side], h3);
        store(foot[side], f3);
        store(knee_hint, kh);
        two_bone_joint(h3, f3, block.thigh, block.shin, kh, k);
        elbow[side] = v3(e);
        knee[side] = v3(k);
        store(elbow[side], out->elbow[side]);
        store(knee[side], out->knee[side]);
    }
    // SPINE is the offset from the left hip to the left shoulder in the body's y-z plane, with x
    // ignored.
    V3 spine = axis(body, 1) * (ls[1] - block.hips[0][1]) + axis(body, 2) * (ls[2] - block.hips[0][2]);
    V3 p = hip[1] - hip[0];
    V3 xb = axis(body, 0);
    // Left forearm, right forearm.
    V3 c0 = unit(elbow[0] - grip[0]);
    // The first column runs along the forearm (grip to elbow on the left, elbow to grip on the
    // right); the second is perpendicular to both the bar and the forearm; the third completes the
    // frame.
    V3 c1 = unit(cross(g, grip[0] - elbow[0]));
    auto pivot = [&](int b) { return v3(block.bone_pivots[b]); };
    // The bone order is 0-1 forearms, 2-3 upper arms, 4-5 shins, 6-7 thighs and 8 pelvis, and each
    // bone takes its pivot from bone_pivots at the same index.
    set_bone(out, 0, pivot(0), elbow[0], c0, c1, cross(c0, c1));
    c0 = unit(grip[1] - elbow[1]);
    c1 = unit(cross(g, grip[1] - elbow[1]));
    set_bone(out, 1, pivot(1), elbow[1], c0, c1, cross(c0, c1));
    // Upper arms.
    c0 = unit(shoulder[0] - elbow[0]);
    // The upper arm's third column is perpendicular to both the arm and the spine, and its second
    // is built from that third column and the first.
    V3 c2 = unit(cross(shoulder[0] - elbow[0], spine));
    set_bone(out, 2, pivot(2), shoulder[0], c0, cross(c2, c0), c2);
    c0 = unit(elbow[1] - shoulder[1]);
    c2 = unit(cross(elbow[1] - shoulder[1], spine));
    set_bone(out, 3, pivot(3), shoulder[1], c0, cross(c2, c0), c2);
    // Shins and thighs.
    for (int side = 0; side < 2; side++) {
        // The shins bend about the blended axis from leg_axis, while the thighs use the hip line
        // P.
        V3 r = leg_axis(hip[side], knee[side], foot[side], p, foot_down[side]);
        c1 = unit(knee[side] - foot[side]);
        c2 = unit(cross(r, c1));
        set_bone(out, 4 + side, pivot(4 + side), knee[side], cross(c1, c2), c1, c2);
        c1 = unit(hip[side] - knee[side]);
        c2 = unit(cross(p, c1));
        set_bone(out, 6 + side, pivot(6 + side), hip[side], cross(c1, c2), c1, c2);
    }
    // Pelvis.
    V3 hip_mid = to_world(body, V3{0, block.hips[0][1], block.hips[0][2]});
    V3 shoulder_mid = to_world(body, V3{0, ls[1], ls[2]});
    c1 = unit(shoulder_mid - hip_mid);
    set_bone(out, 8, pivot(8), hip_mid, xb, c1, cross(xb, c1));
}

void head_axes(const BodyPose& body, const double velocity[3], float axes[9]) {
    V3 v{(float)velocity[0], (float)velocity[1], (float)velocity[2]};
    V3 y = axis(body, 1), z = axis(body, 2);
    // Any forward part of the velocity along z is removed, while a backward part is kept.
    if (dot(v, z) >= 0) v = v - z * dot(v, z);
    V3 l = z - v;
    float ll = dot(l, l);
    // When |L| is under 32, the velocity is scaled by |L| / 32, so |L| = 16 halves its pull.
    if (ll < 1024) l = z - v * (std::sqrt(ll) / 32);
    float h = std::sqrt(l.x * l.x + l.z * l.z);
    // The look is lifted by (60 - H) H 7 / 1200, floored at 0, plus H / 4; at H = 1 this gives 413
    // / 1200 + 0.25 ≈ 0.594.
    l.y = std::fmax((60 - h) * h * 7 / 1200, 0.0f) + 0.25f * h;
    V3 lh = unit(l);
    const float norm = 1 / std::sqrt(3.25f);
    // A and B tilt the body's y by 1.5 : 1 towards +z and -z, and 1.5² + 1 = 3.25 makes them unit
    // length for orthonormal axes.
    V3 a = (y * 1.5f + z) * norm;
    V3 b = (y * 1.5f - z) * norm;
    V3 up{0, 1, 0};
    V3 u = up;
    // The up vector is world up, or B moved 0.5 towards world up when B is more than 0.5 away from
    // it.
    if (length(b - up) > 0.5f) u = b + unit(up - b) * 0.5f;
    // F adds twice the look's component along B, is then held within 0.75 of A, and finally loses
    // two thirds of its component along B.
    V3 f = lh + b * (2 * dot(b, lh));
    V3 fa = f - a;
    float fl = length(fa);
    if (fl > 0.75f) f = a + fa * (0.75f / fl);
    f = f - b * (2.0f / 3.0f * dot(b, f));
    // The head frame is orthonormal, with z along F and x perpendicular to the up vector U.
    V3 xh = unit(cross(u, f));
    V3 yh = unit(cross(f, xh));
    V3 zh = unit(f);
    store(xh, &axes[0]);
    store(yh, &axes[3]);
    store(zh, &axes[6]);
}

BodyPose drawing_lean(const RiderPose& block, const BodyPose& body, const BodyPose& fork) {
    V3 shoulder_mid = to_world(body, V3{0, block.shoulders[0][1], block.shoulders[0][2]});
    V3 grip_mid = to_world(fork, V3{0, block.grips[0][1], block.grips[0][2]});
    // The lean is 1.25 minus the shoulder-to-grip distance, clamped to 0..1: a distance of 0.75
    // gives a = 0.5, and a distance of 1.25 or more returns the body unchanged.
    float a = 1.25f - length(shoulder_mid - grip_mid);
    a = a < 0 ? 0 : a > 1 ? 1 : a;
    if (a <= 0) return body;
    V3 x = axis(body, 0), y = axis(body, 1), z = axis(body, 2);
    // Y is tipped towards z by 0.375 a, and the frame is rebuilt around the unchanged x axis.
    V3 y1 = unit(y + z * (0.375f * a));
    V3 z1 = unit(cross(x, y1));
    V3 y2 = unit(cross(z1, x));
    BodyPose out = body;
    V3 columns[3] = {x, y2, z1};
    for (int c = 0; c < 3; c++) {
        out.rotation[c] = columns[c].x;
        out.rotation[4 + c] = columns[c].y;
        out.rotation[8 + c] = columns[c].z;
    }
    // Keep the left hip where it was.
    V3 hip_before = to_world(body, v3(block.hips[0]));
    V3 hip_after = to_world(out, v3(block.hips[0]));
    // Shifting the position by the left hip's move makes the tilt pivot about that hip.
    V3 shift = hip_before - hip_after;
    out.position[0] += shift.x;
    out.position[1] += shift.y;
    out.position[2] += shift.z;
    return out;
}
