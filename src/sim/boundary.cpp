#include "sim/boundary.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <cmath>

namespace {
// Per unit of body mass: stiffness (1/s^2) and damping (1/s), critically
// damped at about 7 Hz. Head on at top speed a body sinks well under a foot
// into the cushion.
constexpr float cushion_stiffness = 2000;
constexpr float cushion_damping = 89.4f;
// Deeper than this the push grows no further (a body put far outside comes
// back at a bounded speed).
constexpr float max_depth = 2 * boundary_inset;
}  // namespace

void rider_boundary_contacts(Rider* r) {
    const Terrain* t = r->sim->terrain;
    if (!t || t->verts < 2) return;
    float size = t->world_size;
    for (dBodyID b : r->body) {
        if (!b || !dBodyIsEnabled(b)) continue;
        const dReal* p = dBodyGetPosition(b);
        dMass mass;
        dBodyGetMass(b, &mass);
        float kp = cushion_stiffness * (float)mass.mass, kd = cushion_damping * (float)mass.mass;
        float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        // The four sides: the distance inside each and its inward normal.
        const struct {
            float inside;
            float normal[3];
        } sides[4] = {{pos[0], {1, 0, 0}}, {size - pos[0], {-1, 0, 0}}, {pos[2], {0, 0, 1}}, {size - pos[2], {0, 0, -1}}};
        for (const auto& side : sides) {
            float depth = boundary_inset - side.inside;
            if (!(depth > 0)) continue;
            spring_damper_contact(r->sim, b, nullptr, pos, side.normal, std::fmin(depth, max_depth), kp, kd);
        }
    }
}

void boundary_clamp(const Terrain* t, float* x, float* z) {
    if (!t || t->verts < 2) return;
    *x = std::fmax(0.0f, std::fmin(*x, t->world_size));
    *z = std::fmax(0.0f, std::fmin(*z, t->world_size));
}
