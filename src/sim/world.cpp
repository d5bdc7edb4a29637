#include "sim/world.h"
#include "core/log.h"
#include "sim/boundary.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/vec.h"
#include "track/objects.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace vec;

namespace {
// The solver reports degenerate but harmless cases (a joint resting exactly
// on its stop with nothing pushing) as messages; the first few go to the
// log, the rest are counted.
int g_solver_messages = 0;
void solver_message(int number, const char* format, va_list args) {
    if (++g_solver_messages > 8) return;
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    log_printf("Solver message %d: %s\n", number, text);
}

std::once_flag g_library_started;
// Worlds alive now: the shape cache goes with the last one.
int g_live_worlds = 0;

// A rider against the track's statues with contact shapes, from statue
// FIRST on up to LAST (exclusive). Statues out of reach of the bike are
// skipped; a statue touched remembers the tick.
void rider_statue_contacts(Rider* r, TrackObjects* objects, size_t first, size_t last) {
    Sim* sim = r->sim;
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    for (size_t i = first; i < last && i < objects->statues.size(); i++) {
        Statue& s = objects->statues[i];
        if (!s.shape) continue;
        float dx = (float)p[0] - s.x, dy = (float)p[1] - s.y, dz = (float)p[2] - s.z;
        float reach = s.shape->bounding_radius + bike_reach_ft;
        if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
        float pos[3] = {s.x, s.y, s.z};
        if (rider_object_contacts(r, s.shape, pos, s.pose_flags ? nullptr : s.orientation)) s.touched_tick = sim->tick;
    }
}

// The riders of the pair pass ordered slowest first (by the speed of the
// frame; equal speeds by slot, so the order never depends on the sort).
void sort_by_speed(Rider** riders, int n) {
    float speed[rider_slot_count];
    for (int i = 0; i < n; i++) speed[riders[i]->slot] = rider_speed(riders[i]);
    std::sort(riders, riders + n, [&](const Rider* a, const Rider* b) {
        float va = speed[a->slot], vb = speed[b->slot];
        if (va != vb) return va < vb;
        return a->slot < b->slot;
    });
}
}  // namespace

int course_next_gate(const SimCourse& course, int slot) {
    return course.next_gate && slot >= 0 && slot < rider_slot_count ? course.next_gate[slot] : 0;
}

bool course_finished(const SimCourse& course, int slot) {
    return course.finished && slot >= 0 && slot < rider_slot_count && course.finished[slot];
}

void sim_library_init() {
    std::call_once(g_library_started, [] {
        dInitODE2(0);
        dSetMessageHandler(solver_message);
        // Statues take their contact shapes from the same cache as the bikes.
        statue_shape_loader = shape_get;
        atexit([] { dCloseODE(); });
    });
}

Sim* sim_create() {
    sim_library_init();
    Sim* sim = new Sim;
    sim->world = dWorldCreate();
    dWorldSetGravity(sim->world, 0, -32, 0);
    sim->contacts = dJointGroupCreate(0);
    g_live_worlds++;
    return sim;
}

void sim_destroy(Sim* sim) {
    if (!sim) return;
    bikes_destroy_all(sim);
    dJointGroupDestroy(sim->contacts);
    dWorldDestroy(sim->world);
    delete sim;
    if (--g_live_worlds == 0) shapes_free_all();
}

void sim_set_terrain(Sim* sim, const Terrain* t) { sim->terrain = t; }

dJointID spring_damper_contact(Sim* sim, dBodyID a, dBodyID b, const float pos[3], const float n[3], float depth,
                               float kp, float kd, float friction, unsigned extra_mode, const float fdir[3]) {
    float h = (float)tick_seconds;
    float denom = h * kp + kd;
    if (!(denom > 0) || !std::isfinite(denom) || !std::isfinite(depth) || !std::isfinite(friction) ||
        !vec::finite(v3(pos)) || !vec::finite(v3(n)) || (fdir && !vec::finite(v3(fdir))))
        return nullptr;
    dContact c;
    memset(&c, 0, sizeof c);
    c.surface.mode = dContactSoftERP | dContactSoftCFM | extra_mode;
    c.surface.mu = friction;
    c.surface.soft_erp = h * kp / denom;
    c.surface.soft_cfm = 1 / denom;
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = pos[i];
        c.geom.normal[i] = n[i];
    }
    c.geom.depth = depth;
    if (fdir) {
        c.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++) c.fdir1[i] = fdir[i];
    }
    dJointID j = dJointCreateContact(sim->world, sim->contacts, &c);
    dJointAttach(j, a, b);
    return j;
}

void sim_collide(Sim* sim) {
    TrackObjects* objects = sim->course.objects;
    size_t gates = objects ? (size_t)objects->first_track_statue : 0;
    Rider* riders[rider_slot_count];
    int n = 0;
    for (Rider* r : sim->riders) {
        if (!r) continue;
        riders[n++] = r;
        if (r->kind != rider_remote && r->physics_weight > 0.25f) {
            rider_ground_contacts(r, true);
            rider_boundary_contacts(r);
            if (objects) {
                size_t first = sim->course.start_gates_solid ? 0 : gates;
                rider_statue_contacts(r, objects, first, objects->statues.size());
            }
        } else if (r->kind == rider_remote && objects && sim->course.remote_start_gates_solid) {
            rider_statue_contacts(r, objects, 0, gates);
        }
    }
    // Every pair once, the slower rider first; a pair of riders that both
    // take no part in the simulation (posed remote riders) is skipped.
    sort_by_speed(riders, n);
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++)
            if (riders[a]->physics_weight > 0.25f || riders[b]->physics_weight > 0.25f)
                rider_pair_contacts(riders[a], riders[b], contact_auto);
    for (Rider* r : sim->riders)
        if (r) wheel_refresh(r);
}

void sim_world_step(Sim* sim) {
    if (!dWorldStep(sim->world, tick_seconds) && !sim->step_failed) {
        sim->step_failed = true;
        log_printf("World step failed\n");
    }
    dJointGroupEmpty(sim->contacts);
}

void sim_rider_after_step(Rider* r) {
    if (r->kind == rider_remote && r->physics_weight > 0)
        rider_set_physics_weight(r, r->physics_weight - (float)tick_seconds);
    rider_update(r);
}

// The physics of one tick, in this order:
//   1. remote riders are posed from their states (by the caller, before);
//   2. ground contacts of every simulated local and robot rider, the
//      boundary at the track's extent, and their contacts with the track's
//      statues;
//   3. rider-against-rider contacts of every pair that may touch, the
//      slower rider first;
//   4. the once-per-tick wheel information refresh;
//   5. one world step of one tick, then the contact group is emptied;
//   6. (terrain erosion under the wheels, by the caller after);
//   7. per slot: remote weight decay and the per-rider update.
void sim_step(Sim* sim) {
    sim_collide(sim);
    sim_world_step(sim);
    for (Rider* r : sim->riders)
        if (r) sim_rider_after_step(r);
}

uint64_t sim_state_hash(const Sim* sim) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const dReal* v, int n) {
        for (int i = 0; i < n; i++) {
            uint64_t bits;
            memcpy(&bits, &v[i], sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    };
    for (const Rider* r : sim->riders)
        if (r)
            for (dBodyID b : r->body) {
                mix(dBodyGetPosition(b), 3);
                mix(dBodyGetQuaternion(b), 4);
                mix(dBodyGetLinearVel(b), 3);
                mix(dBodyGetAngularVel(b), 3);
            }
    return h;
}
