/*
 * Camera maths without GL calls: projection extents and their frustum matrix, depth linearisation
 * and the remote-rider fade. A Camera can be filled three ways: from the rider's body, from a
 * Hermite path through key frames, or as a chase view built on camera_look_at. Camera.axes holds
 * right, up and back as three columns, and camera_view_matrix combines them with the position.
 * riding_camera reads and updates a FirstPersonState, so the same state must be passed every
 * frame.
 */
#include "render/camera.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr double pi = 3.14159265358979323846;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void normalise(float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0 && std::isfinite(len)) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Column C of ODE's 3x4 row-major rotation: body axis C in world coordinates.
void body_axis(const double r[12], int c, float out[3]) {
    out[0] = (float)r[c];
    out[1] = (float)r[4 + c];
    out[2] = (float)r[8 + c];
}

// Cubic Hermite from A to B at U in [0, 1]. Each end's slope averages the neighbouring segment,
// rescaled to this segment's length D, with this segment, and is 0 without a neighbour. u = 0
// gives A and u = 1 gives B.
double hermite(double p, double a, double b, double n, bool has_p, bool has_n, double d, double dp, double dn,
               double u) {
    double ma = has_p ? ((a - p) * d / dp + (b - a)) / 2 : 0;
    double mb = has_n ? ((n - b) * d / dn + (b - a)) / 2 : 0;
    return a + ma * u + (3 * (b - a) - 2 * ma - mb) * u * u + (2 * (a - b) + ma + mb) * u * u * u;
}
}  // namespace

bool projection_compute(int width, int height, float fov_degrees, float near_plane, float far_plane,
                        Projection* out) {
    if (width <= 0 || height <= 0 || !(fov_degrees > 0 && fov_degrees < 180)) return false;
    if (!(near_plane > 0) || !(far_plane > near_plane) || !std::isfinite(far_plane)) return false;
    float t = (float)std::tan(fov_degrees * pi / 360);
    Projection p;
    // A 1600x900 window gives ty = 0.75t and tx = 1.333t; 800x600 takes the else branch with tx =
    // t and ty = 0.75t, the same.
    if (width * 3 > height * 4) {
        p.ty = 0.75f * t;
        p.tx = p.ty * width / height;
    } else {
        p.tx = t;
        p.ty = t * height / width;
    }
    p.near_plane = near_plane;
    p.far_plane = far_plane;
    p.width = width;
    p.height = height;
    *out = p;
    return true;
}

void projection_matrix(const Projection& p, float m[16]) {
    float n = p.near_plane, f = p.far_plane;
    // A symmetric frustum, so m[0] reduces to 1/tx and m[5] to 1/ty.
    float r = p.tx * n, t = p.ty * n;
    for (int i = 0; i < 16; i++) m[i] = 0;
    m[0] = n / r;
    m[5] = n / t;
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
}

float linear_depth(float d, float n, float f) {
    if (!(f > n)) return 0;
    // Inverts perspective depth: d = 0 gives 0 at the near plane and d = 1 gives 1 at the far
    // plane.
    return (-(f * n) / (d * (f - n) - f) - n) / (f - n);
}

float ghost_fade(float distance, float fade_distance) {
    if (!(fade_distance > 0)) return 1;
    float half = fade_distance / 2;
    // A linear ramp from half the fade distance to all of it: with 100, a distance of 75 gives
    // 0.5.
    return clampf((distance - half) / (fade_distance - half), 0, 1);
}

void riding_camera(const double body_position[3], const double r[12], const RidingCameraSettings& s,
                   double race_time, FirstPersonState* state, Camera* out) {
    float x[3], y[3], z[3];
    body_axis(r, 0, x);
    body_axis(r, 1, y);
    body_axis(r, 2, z);
    float hf = clampf(s.height, 0, 1);
    float local[3] = {0, hf * 0.558383f + 0.5f, hf * -0.79336953f - 0.4f};
    for (int i = 0; i < 3; i++)
        out->position[i] = (float)body_position[i] + x[i] * local[0] + y[i] * local[1] + z[i] * local[2];
    if (s.gimbal > 0.5f) {
        float* v = state->back;
        // Angle of the kept back vector from body z towards body y, clamped to 45 degrees either
        // way.
        float a = std::atan2(dot(v, y), dot(v, z));
        a = clampf(a, (float)(-pi / 4), (float)(pi / 4));
        float a2 = a;
        // Decays only when race time moves on, so repeated frames at one time don't pull further;
        // the first call uses dt = 0.
        if (state->last_time < 0 || race_time > state->last_time) {
            float w = 1 - s.gimbal * 0.01f;
            double dt = state->last_time < 0 ? 0 : std::fmin(race_time - state->last_time, 0.125);
            // Shrinks at (100w^3 + 5) per second: gimbal 50 gives w = 0.5 and rate 17.5, so dt =
            // 0.02 keeps 65% of the angle.
            a2 = (float)((1 - (100 * w * w * w + 5) * dt) * a);
            // A long dt could carry the angle past zero; it stops at 0 instead.
            if ((a2 < 0) != (a < 0) && a2 != 0) a2 = 0;
            float t = std::tan(a2);
            for (int i = 0; i < 3; i++) v[i] = z[i] + y[i] * t;
            normalise(v);
            state->last_time = race_time;
        }
        for (int i = 0; i < 3; i++) z[i] = v[i];
        // V lies in the body y-z plane, so it stays perpendicular to x, and z cross x gives the
        // matching up axis.
        cross(z, x, y);
        normalise(y);
    }
    float alpha = (float)(s.angle * pi / 180);
    float ca = std::cos(alpha), sa = std::sin(alpha);
    float y2[3], z2[3];
    for (int i = 0; i < 3; i++) {
        y2[i] = ca * y[i] - sa * z[i];
        z2[i] = sa * y[i] + ca * z[i];
    }
    for (int i = 0; i < 3; i++) {
        out->axes[i] = x[i];
        out->axes[3 + i] = y2[i];
        out->axes[6 + i] = z2[i];
    }
}

void quaternion_to_axes(const float q[4], float m[9]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float len = std::sqrt(x * x + y * y + z * z + w * w);
    // A zero or non-finite quaternion becomes the identity rotation.
    if (!(len > 0) || !std::isfinite(len)) {
        x = y = z = 0;
        w = 1;
    } else {
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    }
    // Columns: the rotated x, y and z axes.
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[3] = 2 * (x * y - w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z + w * x);
    m[6] = 2 * (x * z + w * y);
    m[7] = 2 * (y * z - w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

bool keyframe_camera(const CameraKey* keys, int count, double tick, float position[3], float rotation[4],
                     float* fov) {
    if (!keys || count <= 0) return false;
    int b = 0;
    while (b < count && keys[b].tick <= tick) b++;
    auto take = [&](const CameraKey& k) {
        for (int i = 0; i < 3; i++) position[i] = k.position[i];
        for (int i = 0; i < 4; i++) rotation[i] = k.rotation[i];
        *fov = k.fov;
    };
    if (b == 0) {
        take(keys[0]);
        return true;
    }
    if (b == count) {
        take(keys[count - 1]);
        return true;
    }
    const CameraKey& A = keys[b - 1];
    const CameraKey& B = keys[b];
    double d = (double)B.tick - A.tick;
    // Two keys on one tick: A is held instead of dividing by zero.
    if (d <= 0) {
        take(A);
        return true;
    }
    bool has_p = b - 2 >= 0, has_n = b + 1 < count;
    const CameraKey& P = has_p ? keys[b - 2] : A;
    const CameraKey& N = has_n ? keys[b + 1] : B;
    double dp = has_p ? (double)A.tick - P.tick : 1;
    double dn = has_n ? (double)N.tick - B.tick : 1;
    // Keys sharing a tick give no slope.
    if (dp <= 0) has_p = false;
    if (dn <= 0) has_n = false;
    double u = (tick - A.tick) / d;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    for (int i = 0; i < 3; i++)
        position[i] = (float)hermite(P.position[i], A.position[i], B.position[i], N.position[i], has_p, has_n, d,
                                     dp, dn, u);
    // Quaternions on B's side of the sphere, so the path takes the short way.
    float qp[4], qa[4], qn[4];
    auto aligned = [&](const float* q, float* out) {
        float s = q[0] * B.rotation[0] + q[1] * B.rotation[1] + q[2] * B.rotation[2] + q[3] * B.rotation[3];
        for (int i = 0; i < 4; i++) out[i] = s < 0 ? -q[i] : q[i];
    };
    aligned(P.rotation, qp);
    aligned(A.rotation, qa);
    aligned(N.rotation, qn);
    float len = 0;
    for (int i = 0; i < 4; i++) {
        rotation[i] = (float)hermite(qp[i], qa[i], B.rotation[i], qn[i], has_p, has_n, d, dp, dn, u);
        len += rotation[i] * rotation[i];
    }
    len = std::sqrt(len);
    if (len > 0 && std::isfinite(len)) {
        for (int i = 0; i < 4; i++) rotation[i] /= len;
    } else {
        rotation[0] = rotation[1] = rotation[2] = 0;
        rotation[3] = 1;
    }
    *fov = (float)(A.fov + u * (B.fov - A.fov));
    return true;
}

void camera_look_at(Camera* c, const float target[3]) {
    // Z runs from the target to the eye, because the camera looks along -z.
    float z[3] = {c->position[0] - target[0], c->position[1] - target[1], c->position[2] - target[2]};
    float len = std::sqrt(dot(z, z));
    if (!(len > 1e-6f)) return;
    normalise(z);
    float up[3] = {0, 1, 0};
    float x[3];
    cross(up, z, x);
    if (dot(x, x) < 1e-12f) {
        // Straight down or up: keep the previous right axis.
        for (int i = 0; i < 3; i++) x[i] = c->axes[i];
    }
    normalise(x);
    float y[3];
    cross(z, x, y);
    for (int i = 0; i < 3; i++) {
        c->axes[i] = x[i];
        c->axes[3 + i] = y[i];
        c->axes[6 + i] = z[i];
    }
}

void chase_camera(const float centre[3], const float direction[3], float distance, float height,
                  float (*ground_at)(float x, float z, void* ctx), void* ctx, Camera* out) {
    float dir[3] = {direction[0], 0, direction[2]};
    // A zero horizontal direction becomes +z, which puts the eye on the +z side looking along -z.
    if (dir[0] * dir[0] + dir[2] * dir[2] < 1e-12f) dir[2] = 1;
    normalise(dir);
    for (int i = 0; i < 3; i++) out->position[i] = centre[i] + dir[i] * distance;
    // Ground 10, centre y 3 and height 4 give a lowest eye height of max(15, 7) = 15; without a
    // callback only the height floor applies.
    float ground = ground_at ? ground_at(out->position[0], out->position[2], ctx) : -1e30f;
    float lowest = std::fmax(ground + 5, centre[1] + height);
    if (out->position[1] < lowest) out->position[1] = lowest;
    camera_look_at(out, centre);
}

void camera_view_matrix(const Camera& c, float m[16]) {
    const float* x = &c.axes[0];
    const float* y = &c.axes[3];
    const float* z = &c.axes[6];
    const float* p = c.position;
    for (int k = 0; k < 3; k++) {
        m[4 * k + 0] = x[k];
        m[4 * k + 1] = y[k];
        m[4 * k + 2] = z[k];
        m[4 * k + 3] = 0;
    }
    // The translation is the rotated position negated, so the eye maps to the origin.
    m[12] = -(x[0] * p[0] + x[1] * p[1] + x[2] * p[2]);
    m[13] = -(y[0] * p[0] + y[1] * p[1] + y[2] * p[2]);
    m[14] = -(z[0] * p[0] + z[1] * p[1] + z[2] * p[2]);
    m[15] = 1;
}
