/*
 * Turns the fork slider's and swing-arm pivot's position and rate into spring-plus-damper forces
 * each tick and applies them as joint motors. Both share one damper law; the shock first maps
 * pivot angle through a two-piece linkage curve.
 */
#include "sim/suspension.h"
#include "sim/catalogue.h"
#include "sim/rider.h"
#include "sim/vec.h"

#include <cmath>

using namespace vec;

namespace {
// Damping of a fork or shock moving at V (negative = compressing).
float damping_force(const Suspension& s, float v) {
    // The damper always opposes motion, held within 1/8 to 8 times the linear term. For example, v
    // = -2 with compression 10 and slow_compression 5 gives u = 20 and a force of 25, inside [2.5,
    // 160].
    if (v < 0) {
        float u = -v * s.compression;
        return clampf(s.slow_compression + u, u / 8, 8 * u);
    }
    float u = v * s.rebound;
    return -clampf(s.slow_rebound + u, u / 8, 8 * u);
}
}  // namespace

float fork_force(const Suspension& s, float position, float rate, float travel) {
    float force = damping_force(s, rate);
    force += (s.preload - position) * s.spring_rate;
    if (position <= 0) {
        // Air spring: the gap shrinks by the compression c, capped at travel so the denominator
        // stays at g or more.
        float g = s.air_gap, c = std::fmin(-position, travel);
        force += (std::pow((g + travel) / (g + travel - c), 1.4f) - 1) * 82.46169f;
    }
    // Fades the force in over the first 1/32 of travel and gives zero at full extension; with
    // travel 8, it reaches full strength at -0.25.
    return force * clampf(-32 * position / travel, 0, 1);
}

void linkage_curve(const BikeRecord& d, float x, float* c, float* slope) {
    float x0, w, p0, p1, m0, m1;
    // A Hermite cubic on each side of link_k3, passing 0, link_k0, link_k1 at x = 0, link_k3, 1
    // with slopes link_k4, link_k5, link_k6.
    if (x <= d.link_k3) {
        x0 = 0, w = d.link_k3, p0 = 0, p1 = d.link_k0, m0 = d.link_k4, m1 = d.link_k5;
    } else {
        x0 = d.link_k3, w = 1 - d.link_k3, p0 = d.link_k0, p1 = d.link_k1, m0 = d.link_k5, m1 = d.link_k6;
    }
    float t = (x - x0) / w, t2 = t * t, t3 = t2 * t;
    *c = (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * w * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * w * m1;
    float dt = (6 * t2 - 6 * t) * p0 + (3 * t2 - 4 * t + 1) * w * m0 + (-6 * t2 + 6 * t) * p1 + (3 * t2 - 2 * t) * w * m1;
    *slope = dt / w;
}

float shock_torque(const BikeRecord& d, const Suspension& s, float angle, float rate) {
    float A = d.swingarm_travel;
    float x = clampf(-angle / A, 0, 1);
    float c, slope;
    linkage_curve(d, x, &c, &slope);
    // The shock's own rate is the pivot rate scaled by the curve's slope.
    float damping = damping_force(s, rate * slope);
    return clampf(-32 * angle / A, 0, 1) * slope * ((s.preload + c) * s.spring_rate + damping);
}

void suspension_forces(Rider* r) {
    const BikeRecord& d = *r->record;
    dJointID fork = r->joint[joint_fork_slider];
    float f = fork_force(r->fork, (float)dJointGetSliderPosition(fork), (float)dJointGetSliderPositionRate(fork),
                         d.fork_travel);
    // For f >= 0 the motor drives towards velocity 100 with up to f; otherwise it holds velocity 0
    // with up to |f|.
    dJointSetSliderParam(fork, dParamVel, f >= 0 ? 100 : 0);
    dJointSetSliderParam(fork, dParamFMax, std::fabs(f));

    dJointID pivot = r->joint[joint_swingarm_pivot];
    float t = shock_torque(d, r->shock, (float)dJointGetHingeAngle(pivot), (float)dJointGetHingeAngleRate(pivot));
    dJointSetHingeParam(pivot, dParamVel, t >= 0 ? 100 : 0);
    dJointSetHingeParam(pivot, dParamFMax, std::fabs(t));
}
