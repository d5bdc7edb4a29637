#include "sim/contact.h"
#include "sim/crash.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/vec.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;

struct Triangle {
    V3 p[3];
    V3 n;  // unit, upward
};

void get_triangle(const Terrain* t, int col, int row, int k, Triangle* out) {
    int c[3][2];
    terrain_triangle_corners(col, row, k, c);
    for (int i = 0; i < 3; i++)
        out->p[i] = V3{(float)c[i][0] * t->spacing, terrain_vertex_height(t, c[i][0], c[i][1]), (float)c[i][1] * t->spacing};
    V3 n = normalized(cross(out->p[1] - out->p[0], out->p[2] - out->p[0]));
    out->n = n.y < 0 ? -n : n;
}

// Both triangles of cell (col, row), as get_triangle gives them, from its
// four corners read once.
void get_cell_triangles(const Terrain* t, int col, int row, Triangle out[2]) {
    if (col < 0 || row < 0 || col + 1 >= t->verts || row + 1 >= t->verts) {
        get_triangle(t, col, row, 0, &out[0]);
        get_triangle(t, col, row, 1, &out[1]);
        return;
    }
    const float* h = t->heights.data() + (size_t)row * (size_t)t->verts + (size_t)col;
    float x0 = (float)col * t->spacing, x1 = (float)(col + 1) * t->spacing;
    float z0 = (float)row * t->spacing, z1 = (float)(row + 1) * t->spacing;
    V3 c00{x0, h[0], z0}, c10{x1, h[1], z0}, c01{x0, h[t->verts], z1}, c11{x1, h[t->verts + 1], z1};
    // The corners in terrain_triangle_corners' order.
    if (((col + row) & 1) == 0) {
        out[0].p[0] = c00, out[0].p[1] = c11, out[0].p[2] = c01;
        out[1].p[0] = c00, out[1].p[1] = c11, out[1].p[2] = c10;
    } else {
        out[0].p[0] = c10, out[0].p[1] = c01, out[0].p[2] = c00;
        out[1].p[0] = c10, out[1].p[1] = c01, out[1].p[2] = c11;
    }
    for (int k = 0; k < 2; k++) {
        Triangle& tri = out[k];
        V3 n = normalized(cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]));
        tri.n = n.y < 0 ? -n : n;
    }
}

// Closest point of the triangle to P; INSIDE when it lies in the interior
// (P projects into the triangle).
V3 closest_on_triangle(V3 p, const Triangle& tri, bool* inside) {
    V3 a = tri.p[0], b = tri.p[1], c = tri.p[2];
    V3 ab = b - a, ac = c - a, ap = p - a;
    *inside = false;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    V3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    V3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float denom = 1 / (va + vb + vc);
    *inside = true;
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Point of the circle (centre C, unit axis A, radius R) nearest Q.
V3 circle_closest(V3 c, V3 a, float R, V3 q) {
    V3 w = (q - c) - a * dot(q - c, a);
    float l = length(w);
    if (l < 1e-6f * R) {
        V3 any = std::fabs(a.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
        w = normalized(cross(a, any));
        return c + w * R;
    }
    return c + w * (R / l);
}

// The point of the core circle deepest toward a triangle's plane, its
// signed distance from the plane and whether it lies over the triangle. The
// triangle can be no nearer to the circle than that distance, which bounds
// the depth any closer test could find: r - distance.
struct TorusProbe {
    V3 deepest;
    float plane_distance;
    bool inside;
    V3 closest;
};
// False, the rest left unset, when the plane lies at least r below the
// deepest point: the tube cannot reach the triangle.
bool torus_probe(V3 c, V3 a, float R, float r, const Triangle& tri, TorusProbe* p) {
    V3 toward = tri.n - a * dot(tri.n, a);
    float tl = length(toward);
    p->deepest = tl > 1e-6f ? c - toward * (R / tl) : c;
    p->plane_distance = dot(p->deepest - tri.p[0], tri.n);
    if (!(r - p->plane_distance > 0)) return false;
    p->closest = closest_on_triangle(p->deepest, tri, &p->inside);
    return true;
}

// The contact of a ball of radius RADIUS around P with a triangle: along the
// normal when P lies over the triangle (PLANE_DISTANCE above its plane),
// else from the triangle's nearest point Q toward P.
bool ball_triangle_contact(V3 p, float radius, const Triangle& tri, bool over, float plane_distance, V3 q,
                           ContactPoint* out) {
    float depth;
    V3 normal, point;
    if (over) {
        depth = radius - plane_distance;
        normal = tri.n;
        point = p - tri.n * plane_distance;
    } else {
        V3 d = p - q;
        float dist = length(d);
        if (dist < 1e-6f) {
            normal = tri.n;
            depth = radius;
        } else {
            normal = d * (1 / dist);
            depth = radius - dist;
        }
        point = q;
    }
    if (!(depth > 0)) return false;
    store(point, out->point);
    store(normal, out->normal);
    out->depth = depth;
    return true;
}

bool torus_triangle(V3 c, V3 a, float R, float r, const Triangle& tri, const TorusProbe& probe, ContactPoint* out) {
    if (probe.inside)
        return ball_triangle_contact(probe.deepest, r, tri, true, probe.plane_distance, probe.closest, out);
    // Alternate between the nearest points of the circle and of the
    // triangle, starting from the circle's deepest point.
    V3 p = probe.deepest, q = probe.closest;
    bool inside;
    for (int i = 0; i < 3; i++) {
        p = circle_closest(c, a, R, q);
        q = closest_on_triangle(p, tri, &inside);
    }
    return ball_triangle_contact(p, r, tri, false, 0, q, out);
}

bool sphere_triangle(V3 c, float radius, const Triangle& tri, ContactPoint* out) {
    // No nearer than the plane: a sphere that clears it clears the triangle.
    float plane_distance = dot(c - tri.p[0], tri.n);
    if (plane_distance >= radius) return false;
    bool inside;
    V3 q = closest_on_triangle(c, tri, &inside);
    return ball_triangle_contact(c, radius, tri, inside, plane_distance, q, out);
}

// The cells under the square centre +- extent, and whether the lowest point
// (bottom) can reach the highest vertex there. Cells past the grid's edge
// (up to a grid's width out) continue the edge heights, as terrain_height_at
// does, so the ground does not end where the height field does.
struct CellRange {
    int col0, col1, row0, row1;
};
bool cell_range(const Terrain* t, V3 c, float extent_x, float extent_z, float bottom, CellRange* out) {
    if (!t || t->verts < 2) return false;
    int cells = t->verts - 1;
    auto cell = [&](float v) {
        float f = std::floor(v * t->inv_spacing);
        return !(f >= (float)-cells) ? -cells : f > (float)(2 * cells - 1) ? 2 * cells - 1 : (int)f;
    };
    out->col0 = cell(c.x - extent_x);
    out->col1 = cell(c.x + extent_x);
    out->row0 = cell(c.z - extent_z);
    out->row1 = cell(c.z + extent_z);
    // The highest vertex (a height that is not a number never counts).
    float top = -1e30f;
    if (out->col0 >= 0 && out->row0 >= 0 && out->col1 + 1 < t->verts && out->row1 + 1 < t->verts) {
        // Wholly inside the grid, the usual case: straight along the rows.
        const float* h = t->heights.data();
        for (int row = out->row0; row <= out->row1 + 1; row++) {
            const float* line = h + (size_t)row * (size_t)t->verts;
            for (int col = out->col0; col <= out->col1 + 1; col++)
                if (line[col] > top) top = line[col];
        }
    } else {
        for (int row = out->row0; row <= out->row1 + 1; row++)
            for (int col = out->col0; col <= out->col1 + 1; col++) {
                float v = terrain_vertex_height(t, col, row);
                if (v > top) top = v;
            }
    }
    return bottom <= top;
}

// The cells under a tyre: the core circle reaches R * sqrt(1 - a_i^2) along
// world axis i, so an upright wheel covers a narrow strip.
bool torus_cells(const Terrain* t, V3 c, V3 a, float R, float r, CellRange* out) {
    float ex = R * std::sqrt(std::fmax(0.0f, 1 - a.x * a.x)) + r;
    float ey = R * std::sqrt(std::fmax(0.0f, 1 - a.y * a.y)) + r;
    float ez = R * std::sqrt(std::fmax(0.0f, 1 - a.z * a.z)) + r;
    return cell_range(t, c, ex, ez, c.y - ey, out);
}

template <class Test>
bool deepest_over_cells(const Terrain* t, const CellRange& range, Test test, ContactPoint* out) {
    bool found = false;
    ContactPoint cp;
    Triangle cell[2];
    for (int row = range.row0; row <= range.row1; row++)
        for (int col = range.col0; col <= range.col1; col++) {
            get_cell_triangles(t, col, row, cell);
            for (const Triangle& tri : cell) {
                if (test(tri, &cp) && (!found || cp.depth > out->depth)) {
                    *out = cp;
                    found = true;
                }
            }
        }
    return found;
}

// Whether a body's spheres all clear the ground, seen from the sphere around
// the body's origin that holds them all (radius R): when that sphere's lowest
// point lies above every vertex of the cells under it, none of the spheres
// can reach a triangle, and each of their own tests would have found nothing
// (their cells lie inside these, their lowest points above this one). The
// margin covers the rounding of the spheres' world positions, so the answer
// never differs from testing every sphere.
bool shape_clears_ground(const Terrain* t, V3 origin, float R) {
    constexpr float margin = 1.0f / 16;
    CellRange range;
    return !cell_range(t, origin, R + margin, R + margin, origin.y - R - margin, &range);
}

float friction_scale(const Rider* r) {
    if (!r->assists.arcade) return 1;
    return 1 - 0.375f * clampf(4 * std::fabs(rider_lean_angle(r)) / pi, 0, 1);
}

dBodyID shape_body(const Rider* r, int shape) {
    static const int bodies[shape_count] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};
    return r->body[bodies[shape]];
}
const int shape_part_bits[shape_count] = {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_rider};

void tyre_contact(Rider* r, int w, bool create, bool* touched) {
    WheelContact& c = r->wheel[w];
    const Terrain* t = r->sim->terrain;
    float centre[3], axle[3];
    store(body_position(c.body), centre);
    store(body_vector(c.body, V3{1, 0, 0}), axle);
    ContactPoint cp;
    // The feedback tells what this tick's contact did (ruts read it): none
    // made, nothing done.
    if (create) memset(&c.feedback, 0, sizeof c.feedback);
    if (!torus_terrain(t, centre, axle, c.torus_radius, c.section_radius, &cp)) {
        if (create) {
            c.depth = 0;
            c.refresh_depth = 0;
            c.refresh_tick = r->sim->tick;
        }
        return;
    }
    *touched = true;
    if (!create) return;
    V3 point = v3(cp.point), n = v3(cp.normal), a = v3(axle), C = v3(centre);
    V3 v = body_point_velocity(c.body, point);
    store(point, c.point);
    store(n, c.normal);
    store(v, c.velocity);
    c.depth = cp.depth;
    // The deepest touching triangle serves this tick's refresh as well as
    // the first touching one would: the refresh need not search again.
    memcpy(c.refresh_point, c.point, sizeof c.point);
    memcpy(c.refresh_velocity, c.velocity, sizeof c.velocity);
    c.refresh_depth = c.depth;
    c.refresh_tick = r->sim->tick;
    c.tile = terrain_tile_at(t, point.x, point.z);
    const GroundTile* tile = terrain_tile(t, c.tile);
    int kind = ground_tile_slip_function(tile);
    float speed = length(v), s;
    if (kind == 0) {
        s = speed * speed;
    } else if (kind == 1 || speed < 0.0625f) {
        s = speed;
    } else {
        // The slip the point would have if the wheel did not spin.
        V3 omega = v3(dBodyGetAngularVel(c.body));
        V3 still = body_velocity(c.body) + cross(omega - a * dot(omega, a), point - C);
        s = clampf(dot(still, v * (1 / speed)), -speed, speed);
    }
    float mu = friction_lookup(tile->friction, s, kind) * friction_scale(r);
    float kp, kd;
    tyre_spring(cp.depth, c.section_radius, &kp, &kd);
    V3 f = cross(n, v);
    if (dot(f, f) < 1.0f / 1024) f = cross(n, a);
    float fdir[3];
    bool has_dir = length(f) > 1e-6f;
    if (has_dir) store(normalized(f), fdir);
    spring_damper_contact(r->sim, c.body, nullptr, cp.point, cp.normal, cp.depth, kp, kd, mu, dContactApprox1,
                          has_dir ? fdir : nullptr, &c.feedback);

    // Rolling resistance, fading out below 1 ft/s.
    V3 u = body_velocity(c.body);
    u = u - n * dot(u, n);
    float wspeed = length(u);
    float ra, rb;
    roll_resist_lookup(tile->roll_resist, wspeed, &ra, &rb);
    float cc = std::fmin(1.0f, cp.depth / c.section_radius);
    float magnitude = ra + cc * (rb - ra);
    V3 force = (wspeed > 1 ? u * (-1 / wspeed) : -u) * magnitude;
    dBodyAddForce(c.body, force.x, force.y, force.z);
}

// The tyre of a wheel as a sphere next to another sphere: radius r on the
// core circle at the point nearest that sphere.
ShapeSphere tyre_sphere(const Rider* r, int w, V3 other_centre, V3* world_centre) {
    const WheelContact& c = r->wheel[w];
    V3 centre = body_position(c.body), axle = body_vector(c.body, V3{1, 0, 0});
    *world_centre = circle_closest(centre, axle, c.torus_radius, other_centre);
    return ShapeSphere{{0, 0, 0}, c.section_radius, 1, 25000, 2500};
}

}  // namespace

// Two spheres: the first of part A (body BA, centre C1), the second of B.
bool sphere_pair(Sim* sim, dBodyID ba, V3 c1, const ShapeSphere& s1, dBodyID bb, V3 c2, const ShapeSphere& s2,
                 int mode, ContactPoint* out) {
    V3 d = c2 - c1;
    float dist2 = dot(d, d), rsum = s1.radius + s2.radius;
    if (dist2 >= rsum * rsum) return false;
    float rmin = std::fmin(s1.radius, s2.radius);
    if (dist2 < 1.0f / 256 && dist2 < rmin * rmin / 256) return false;
    float dist = std::sqrt(dist2);
    float depth = rsum - dist;
    V3 n = d * (1 / dist);
    V3 point = c1 + n * (s1.radius - depth / 2);
    float friction = std::fmin(s1.friction, s2.friction);
    float k = std::fmin(s1.stiffness, s2.stiffness);
    if (k * depth > 2500) k = 2500 / depth;
    float damping = std::fmin(s1.damping, s2.damping);
    float p[3], nn[3];
    store(point, p);
    store(n, nn);
    if (mode == contact_joint) {
        // The second body is pushed along n, away from the first; against a
        // static object the first body is pushed back along -n instead.
        if (bb) {
            spring_damper_contact(sim, bb, ba, p, nn, depth, k, damping, friction, dContactApprox1);
        } else {
            float back[3] = {-nn[0], -nn[1], -nn[2]};
            spring_damper_contact(sim, ba, nullptr, p, back, depth, k, damping, friction, dContactApprox1);
        }
    } else if (mode == contact_force) {
        V3 closing = (ba ? body_point_velocity(ba, point) : V3{0, 0, 0}) -
                     (bb ? body_point_velocity(bb, point) : V3{0, 0, 0});
        float F = clampf(k * depth + damping * dot(closing, n), -1000, 1000);
        V3 force = n * F;
        if (bb && dBodyIsEnabled(bb)) dBodyAddForceAtPos(bb, force.x, force.y, force.z, point.x, point.y, point.z);
        if (ba && dBodyIsEnabled(ba)) dBodyAddForceAtPos(ba, -force.x, -force.y, -force.z, point.x, point.y, point.z);
    }
    store(point, out->point);
    float back[3];
    store(-n, back);
    memcpy(out->normal, back, sizeof back);
    out->depth = depth;
    return true;
}

namespace {
// A's parts against the shapes of B (B_BODIES null: a static object at
// OBJ_POS/OBJ_ROT). Returns A's part bits that touched. BODIES_TEST_ONLY:
// A's bodies only report their touches (their contacts with B were made
// from B's side already).
int parts_against(Rider* a, const ContactShape* const* b_shapes, const dBodyID* b_bodies, int b_count,
                  const float* obj_pos, const float* obj_rot, int mode, bool remote_pass,
                  bool bodies_test_only = false) {
    // Scratch reused between calls, one per thread (riders meet statues on
    // several threads at once).
    thread_local ContactScratch scratch;
    ShapeCentres* b_cache = scratch.b;
    ShapeCentres* a_cache = scratch.a;
    int bits = 0;
    auto b_centres = [&](int k) -> const V3* {
        ShapeCentres& c = b_cache[k];
        if (!c.done) {
            const ContactShape* bs = b_shapes[k];
            c.centres.resize((size_t)bs->count);
            for (int i = 0; i < bs->count; i++) {
                V3 p = v3(bs->spheres[i].centre);
                if (b_bodies) {
                    p = body_point(b_bodies[k], p);
                } else {
                    if (obj_rot)
                        p = V3{obj_rot[0] * p.x + obj_rot[1] * p.y + obj_rot[2] * p.z,
                               obj_rot[3] * p.x + obj_rot[4] * p.y + obj_rot[5] * p.z,
                               obj_rot[6] * p.x + obj_rot[7] * p.y + obj_rot[8] * p.z};
                    p = p + v3(obj_pos);
                }
                c.centres[(size_t)i] = p;
            }
            c.done = true;
        }
        return c.centres.data();
    };
    auto a_centres = [&](int s) -> const V3* {
        ShapeCentres& c = a_cache[s];
        if (!c.done) {
            const ContactShape* as = a->shape[s];
            c.centres.resize((size_t)as->count);
            for (int i = 0; i < as->count; i++) c.centres[(size_t)i] = body_point(shape_body(a, s), v3(as->spheres[i].centre));
            c.done = true;
        }
        return c.centres.data();
    };
    for (int k = 0; k < shape_count; k++) b_cache[k].done = a_cache[k].done = false;
    V3 a_origin[shape_count];
    for (int s = 0; s < shape_count; s++) a_origin[s] = body_position(shape_body(a, s));

    for (int k = 0; k < b_count && k < shape_count; k++) {
        const ContactShape* bs = b_shapes[k];
        if (!bs) continue;
        dBodyID bb = b_bodies ? b_bodies[k] : nullptr;
        V3 bo = b_bodies ? body_position(b_bodies[k]) : v3(obj_pos);
        // Wheels.
        for (int w = 0; w < 2; w++) {
            WheelContact& wc = a->wheel[w];
            V3 centre = body_position(wc.body);
            if (length(centre - bo) >= wc.torus_radius + wc.section_radius + bs->bounding_radius) continue;
            int wmode = remote_pass ? contact_test : mode;
            const V3* bc = b_centres(k);
            ContactPoint best{};
            bool any = false;
            for (int i = 0; i < bs->count; i++) {
                V3 c1;
                ShapeSphere tyre = tyre_sphere(a, w, bc[i], &c1);
                ContactPoint cp;
                if (sphere_pair(a->sim, wc.body, c1, tyre, bb, bc[i], bs->spheres[i], wmode, &cp)) {
                    if (!any || cp.depth > best.depth) best = cp;
                    any = true;
                }
            }
            if (any) {
                bits |= w ? part_rear_wheel : part_front_wheel;
                if (!(wc.depth > 0)) {
                    memcpy(wc.point, best.point, sizeof best.point);
                    memcpy(wc.normal, best.normal, sizeof best.normal);
                    wc.depth = best.depth;
                }
            }
        }
        // Bodies.
        for (int s = 0; s < shape_count; s++) {
            const ContactShape* as = a->shape[s];
            if (!as) continue;
            if (length(a_origin[s] - bo) >= as->bounding_radius + bs->bounding_radius) continue;
            dBodyID ba = shape_body(a, s);
            int smode =
                bodies_test_only || (remote_pass && (s == shape_fork_upper || s == shape_fork_lower)) ? contact_test : mode;
            const V3* ac = a_centres(s);
            const V3* bc = b_centres(k);
            bool any = false;
            for (int i = 0; i < as->count; i++)
                for (int j = 0; j < bs->count; j++) {
                    ContactPoint cp;
                    if (sphere_pair(a->sim, ba, ac[i], as->spheres[i], bb, bc[j], bs->spheres[j], smode, &cp)) any = true;
                }
            if (any) bits |= shape_part_bits[s];
        }
    }
    return bits;
}
}  // namespace

float terrain_height_at_safe(const Terrain* t, float x, float z) {
    return t && t->verts >= 2 ? terrain_height_at(t, x, z) : 0;
}

bool torus_terrain(const Terrain* t, const float centre[3], const float axle[3], float R, float r, ContactPoint* out) {
    V3 c = v3(centre), a = normalized(v3(axle));
    CellRange range;
    if (!torus_cells(t, c, a, R, r, &range)) return false;
    // Triangles under the circle's deepest point first; the others only
    // when their bound could beat the deepest found so far (or at once when
    // there are more of them than the list holds: fine ground).
    constexpr int max_pending = 64;
    Triangle pending[max_pending];
    TorusProbe probes[max_pending];
    int count = 0;
    bool found = false;
    ContactPoint cp;
    Triangle cell[2];
    for (int row = range.row0; row <= range.row1; row++)
        for (int col = range.col0; col <= range.col1; col++) {
            get_cell_triangles(t, col, row, cell);
            for (const Triangle& tri : cell) {
                TorusProbe probe;
                if (!torus_probe(c, a, R, r, tri, &probe)) continue;
                if (!probe.inside && count < max_pending) {
                    pending[count] = tri;
                    probes[count++] = probe;
                    continue;
                }
                if (torus_triangle(c, a, R, r, tri, probe, &cp) && (!found || cp.depth > out->depth)) {
                    *out = cp;
                    found = true;
                }
            }
        }
    for (int i = 0; i < count; i++) {
        if (found && r - probes[i].plane_distance <= out->depth) continue;
        if (torus_triangle(c, a, R, r, pending[i], probes[i], &cp) && (!found || cp.depth > out->depth)) {
            *out = cp;
            found = true;
        }
    }
    return found;
}

bool torus_terrain_first(const Terrain* t, const float centre[3], const float axle[3], float R, float r,
                         ContactPoint* out) {
    V3 c = v3(centre), a = normalized(v3(axle));
    CellRange range;
    if (!torus_cells(t, c, a, R, r, &range)) return false;
    // The centre's cell (the range's first for a centre that is not a number).
    auto centre_cell = [&](float v, int lo, int hi) {
        float f = std::floor(v * t->inv_spacing);
        return !(f >= (float)lo) ? lo : f > (float)hi ? hi : (int)f;
    };
    int cc = centre_cell(c.x, range.col0, range.col1), rc = centre_cell(c.z, range.row0, range.row1);
    int rings = 0;
    for (int v : {cc - range.col0, range.col1 - cc, rc - range.row0, range.row1 - rc}) rings = v > rings ? v : rings;
    Triangle cell[2];
    for (int ring = 0; ring <= rings; ring++)
        for (int row = range.row0; row <= range.row1; row++)
            for (int col = range.col0; col <= range.col1; col++) {
                int dc = col > cc ? col - cc : cc - col, dr = row > rc ? row - rc : rc - row;
                if ((dc > dr ? dc : dr) != ring) continue;
                get_cell_triangles(t, col, row, cell);
                for (const Triangle& tri : cell) {
                    TorusProbe probe;
                    if (torus_probe(c, a, R, r, tri, &probe) && torus_triangle(c, a, R, r, tri, probe, out)) return true;
                }
            }
    return false;
}

bool sphere_terrain(const Terrain* t, const float centre[3], float radius, ContactPoint* out) {
    V3 c = v3(centre);
    CellRange range;
    if (!cell_range(t, c, radius, radius, c.y - radius, &range)) return false;
    return deepest_over_cells(
        t, range, [&](const Triangle& tri, ContactPoint* cp) { return sphere_triangle(c, radius, tri, cp); }, out);
}

float friction_lookup(const FrictionPoint* curve, float s, int kind) {
    auto speed = [&](int k) { return kind == 0 ? curve[k].slip_speed * curve[k].slip_speed : curve[k].slip_speed; };
    if (curve[0].slip_speed == friction_end_marker || s < speed(0)) return curve[0].coefficient;
    for (int k = 1; k < tile_curve_points; k++) {
        if (curve[k].slip_speed == friction_end_marker) return curve[k - 1].coefficient;
        if (speed(k) > s) {
            float span = speed(k) - speed(k - 1);
            // Equal speeds: the later point holds.
            if (!(span > 0)) return curve[k].coefficient;
            float f = clampf((s - speed(k - 1)) / span, 0, 1);
            return curve[k - 1].coefficient + f * (curve[k].coefficient - curve[k - 1].coefficient);
        }
    }
    return curve[tile_curve_points - 1].coefficient;
}

void roll_resist_lookup(const RollResistPoint* curve, float w, float* a, float* b) {
    int k = 0;
    if (curve[0].speed == 0 || w < curve[0].speed) {
        *a = curve[0].value_a;
        *b = curve[0].value_b;
        return;
    }
    for (k = 1; k < tile_curve_points; k++) {
        if (curve[k].speed == 0) break;
        if (curve[k].speed > w) {
            float span = curve[k].speed - curve[k - 1].speed;
            float f = span > 0 ? clampf((w - curve[k - 1].speed) / span, 0, 1) : 1;
            *a = curve[k - 1].value_a + f * (curve[k].value_a - curve[k - 1].value_a);
            *b = curve[k - 1].value_b + f * (curve[k].value_b - curve[k - 1].value_b);
            return;
        }
    }
    *a = curve[k - 1].value_a;
    *b = curve[k - 1].value_b;
}

void tyre_spring(float depth, float section_radius, float* kp, float* kd) {
    float c = std::fmin(1.0f, depth / section_radius);
    float c3 = c * c * c;
    *kp = 24000 * c3 + 1000;
    *kd = 2300 * c3 + 200;
}

float rider_lean_angle(const Rider* r) {
    dBodyID frame = r->body[body_frame];
    V3 up = body_vector(frame, V3{0, 1, 0});
    V3 forward = body_vector(frame, V3{0, 0, -1});
    forward.y = 0;
    forward = normalized(forward);
    V3 side = cross(forward, V3{0, 1, 0});  // the horizontal right-hand direction
    return -std::asin(clampf(dot(up, side), -1, 1));
}

bool rider_ground_contacts(Rider* r, bool create) {
    const Terrain* t = r->sim->terrain;
    bool touched = false;
    for (int w = 0; w < 2; w++) tyre_contact(r, w, create, &touched);
    if (!t) return touched;
    for (int s = 0; s < shape_count; s++) {
        const ContactShape* shape = r->shape[s];
        if (!shape) continue;
        dBodyID body = shape_body(r, s);
        if (shape_clears_ground(t, body_position(body), shape->bounding_radius)) continue;
        bool shape_touched = false;
        for (int i = 0; i < shape->count; i++) {
            const ShapeSphere& sp = shape->spheres[i];
            float centre[3];
            store(body_point(body, v3(sp.centre)), centre);
            ContactPoint cp;
            if (!sphere_terrain(t, centre, sp.radius, &cp)) continue;
            touched = shape_touched = true;
            if (create)
                spring_damper_contact(r->sim, body, nullptr, cp.point, cp.normal, cp.depth, 2500, 250, sp.friction,
                                      dContactApprox1);
        }
        if (!shape_touched || !create) continue;
        r->line_disturbed = true;
        if (s == shape_rider && !r->crash_counter && r->reset_counter >= 0 &&
            body_vector(body, V3{0, 1, 0}).y < 0 && length(body_velocity(body)) > slow_speed_threshold)
            rider_crash(r);
    }
    return touched;
}

void wheel_refresh(Rider* r) {
    for (WheelContact& c : r->wheel) {
        if (c.refresh_tick == r->sim->tick) continue;
        c.refresh_tick = r->sim->tick;
        float centre[3], axle[3];
        store(body_position(c.body), centre);
        store(body_vector(c.body, V3{1, 0, 0}), axle);
        ContactPoint cp;
        if (torus_terrain_first(r->sim->terrain, centre, axle, c.torus_radius, c.section_radius, &cp)) {
            memcpy(c.refresh_point, cp.point, sizeof cp.point);
            store(body_point_velocity(c.body, v3(cp.point)), c.refresh_velocity);
            c.refresh_depth = cp.depth;
        } else {
            c.refresh_depth = 0;
        }
    }
}

int rider_pair_contacts(Rider* a, Rider* b, int mode, bool remote_pass) {
    int tick = a->sim->tick;
    // Cheap rejection: two bikes farther apart than their reaches cannot touch.
    V3 d = body_position(a->body[body_frame]) - body_position(b->body[body_frame]);
    float reach = a->reach + b->reach;
    if (dot(d, d) > reach * reach) return 0;
    if (mode == contact_auto)
        mode = (a->last_collision_tick == tick || b->last_collision_tick == tick) ? contact_force : contact_joint;
    dBodyID b_bodies[shape_count], a_bodies[shape_count];
    for (int s = 0; s < shape_count; s++) {
        b_bodies[s] = shape_body(b, s);
        a_bodies[s] = shape_body(a, s);
    }
    // A's wheels and bodies against B's bodies; then B's wheels against A's
    // bodies. B's bodies against A's were met in the first pass: made again
    // from B's side they would be a second, identical contact between the
    // same two bodies, a system the solver cannot solve (it stops part way
    // and leaves the rest of the island unsolved for the tick). They only
    // report their touches.
    int bits_a = parts_against(a, b->shape, b_bodies, shape_count, nullptr, nullptr, mode, remote_pass);
    int bits_b =
        remote_pass ? 0 : parts_against(b, a->shape, a_bodies, shape_count, nullptr, nullptr, mode, false, true);
    if (!bits_a && !bits_b) return 0;
    a->sim->touching_pairs++;

    const int front = part_front_wheel | part_fork_lower;
    float va = rider_speed(a), vb = rider_speed(b);
    bool a_front = bits_a & front, b_front = bits_b & front;
    if (a_front && b_front) {
        if (va >= medium_speed_threshold) a->reset_counter = std::fmax(a->reset_counter, 64.0f);
        if (vb >= medium_speed_threshold) b->reset_counter = std::fmax(b->reset_counter, 64.0f);
    } else if (a_front || b_front) {
        Rider* hitter = a_front ? a : b;
        Rider* hit = a_front ? b : a;
        float vhit = a_front ? vb : va, vhitter = a_front ? va : vb;
        if (vhit >= medium_speed_threshold && vhitter >= slow_speed_threshold)
            hit->reset_counter = std::fmax(hit->reset_counter, 128.0f);
        if (hitter->reset_counter < 0) hitter->reset_counter = std::fmin(hitter->reset_counter, -640.0f);
    }
    a->last_collision_tick = b->last_collision_tick = tick;
    // A posed remote rider that is touched joins the simulation for a while.
    for (Rider* x : {a, b})
        if (x->kind == rider_remote) rider_set_physics_weight(x, x->physics_weight <= 0 ? 1.0f : std::fmax(x->physics_weight, 0.25f));
    return bits_a;
}

int rider_object_contacts(Rider* r, const ContactShape* shape, const float pos[3], const float* rot) {
    if (!shape) return 0;
    const ContactShape* shapes[1] = {shape};
    int bits = parts_against(r, shapes, nullptr, 1, pos, rot, contact_joint, false);
    if ((bits & part_rider) && !r->crash_counter && r->reset_counter >= 0 &&
        length(body_velocity(r->body[body_rider])) > 20)
        rider_crash(r);
    return bits;
}
