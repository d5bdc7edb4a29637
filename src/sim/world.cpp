#include "sim/world.h"
#include "core/log.h"
#include "sim/boundary.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/vec.h"
#include "track/objects.h"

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

// A simulated rider against the track's statues with contact shapes.
// Statues out of reach of the bike are skipped. The starting gates (the
// statues before the track's own, counted once at track load) are left to
// the race session, which raises them and drops them at the start; until it
// runs they would hold every rider at the line.
void rider_track_object_contacts(Rider* r) {
    Sim* sim = r->sim;
    TrackObjects* objects = sim->course.objects;
    if (!objects) return;
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    for (size_t i = (size_t)objects->first_track_statue; i < objects->statues.size(); i++) {
        Statue& s = objects->statues[i];
        if (!s.shape) continue;
        float dx = (float)p[0] - s.x, dy = (float)p[1] - s.y, dz = (float)p[2] - s.z;
        float reach = s.shape->bounding_radius + bike_reach_ft;
        if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
        float pos[3] = {s.x, s.y, s.z};
        if (rider_object_contacts(r, s.shape, pos, s.pose_flags ? nullptr : s.orientation)) s.touched_tick = sim->tick;
    }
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

// The physics of one race tick, in this order:
//   1. remote riders are posed from their states (by the caller, before);
//   2. ground contacts of every simulated local and robot rider, the
//      boundary at the track's extent, and their contacts with the track's
//      statues;
//   3. rider-against-rider contacts of every pair that may touch;
//   4. the once-per-tick wheel information refresh;
//   5. one world step of one tick, then the contact group is emptied;
//   6. (terrain erosion under the wheels, by the caller after);
//   7. per slot: remote weight decay and the per-rider update.
void sim_step(Sim* sim) {
    for (Rider* r : sim->riders)
        if (r && r->kind != rider_remote && r->physics_weight > 0.25f) {
            rider_ground_contacts(r, true);
            rider_boundary_contacts(r);
            rider_track_object_contacts(r);
        }
    for (int a = 0; a < rider_slot_count; a++) {
        Rider* ra = sim->riders[a];
        if (!ra || ra->physics_weight <= 0.25f) continue;
        for (int b = a + 1; b < rider_slot_count; b++) {
            Rider* rb = sim->riders[b];
            if (rb) rider_pair_contacts(ra, rb, contact_auto);
        }
    }
    for (Rider* r : sim->riders)
        if (r) wheel_refresh(r);
    if (!dWorldStep(sim->world, tick_seconds) && !sim->step_failed) {
        sim->step_failed = true;
        log_printf("World step failed\n");
    }
    dJointGroupEmpty(sim->contacts);
    for (Rider* r : sim->riders) {
        if (!r) continue;
        if (r->kind == rider_remote && r->physics_weight > 0)
            rider_set_physics_weight(r, r->physics_weight - (float)tick_seconds);
        rider_update(r);
    }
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
