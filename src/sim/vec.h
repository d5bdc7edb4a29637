// Small 3-vector helpers for the simulation (floats, as the rider record
// keeps them) and conversions to and from the rigid-body library's vectors,
// in namespace vec (source files of the simulation say "using namespace
// vec"; headers name vec::V3).
#pragma once

#include <ode/ode.h>

#include <cmath>

namespace vec {

struct V3 {
    float x, y, z;
};

inline V3 v3(const dReal* p) { return V3{(float)p[0], (float)p[1], (float)p[2]}; }
inline V3 v3(const float* p) { return V3{p[0], p[1], p[2]}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalized(V3 a) {
    float l = length(a);
    return l > 0 ? a * (1 / l) : V3{0, 0, 0};
}
inline void store(V3 a, float* out) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Body-relative point and vector into world coordinates, and the velocity of
// a world point of a body.
inline V3 body_point(dBodyID b, V3 local) {
    dVector3 out;
    dBodyGetRelPointPos(b, local.x, local.y, local.z, out);
    return v3(out);
}
inline V3 body_vector(dBodyID b, V3 local) {
    dVector3 out;
    dBodyVectorToWorld(b, local.x, local.y, local.z, out);
    return v3(out);
}
inline V3 body_point_velocity(dBodyID b, V3 world) {
    dVector3 out;
    dBodyGetPointVel(b, world.x, world.y, world.z, out);
    return v3(out);
}
inline V3 body_position(dBodyID b) { return v3(dBodyGetPosition(b)); }
inline V3 body_velocity(dBodyID b) { return v3(dBodyGetLinearVel(b)); }

// Forces and torques for the next step; anything not finite is dropped so
// that no NaN reaches the solver.
inline void add_force(dBodyID b, V3 f) {
    if (finite(f)) dBodyAddForce(b, f.x, f.y, f.z);
}
inline void add_torque(dBodyID b, V3 t) {
    if (finite(t)) dBodyAddTorque(b, t.x, t.y, t.z);
}
// A world force at a point given in body coordinates.
inline void add_force_at_body_point(dBodyID b, V3 f, V3 local) {
    if (finite(f) && finite(local)) dBodyAddForceAtRelPos(b, f.x, f.y, f.z, local.x, local.y, local.z);
}
// A body-relative force at a point given in body coordinates.
inline void add_body_force_at_body_point(dBodyID b, V3 f, V3 local) {
    if (finite(f) && finite(local)) dBodyAddRelForceAtRelPos(b, f.x, f.y, f.z, local.x, local.y, local.z);
}

}  // namespace vec
