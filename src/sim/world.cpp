#include "sim/world.h"
#include "core/log.h"
#include "sim/boundary.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/step_threads.h"
#include "sim/vec.h"
#include "track/objects.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>


using namespace vec;

// The threads of one world: the calling thread and COUNT - 1 helpers
// serving the rigid-body library's threaded calls (step_threads.h): the
// world step's islands go side by side with the bits of one thread, and the
// riders' contacts are found side by side before it.
//
// The riders' contacts are shared out in runs of riders that the caller and
// the helpers claim one at a time, so the caller never sits idle while work
// is left: on a busy machine a helper that gets no core in time costs
// nothing, the caller finds the contacts on its own.
struct SimThreads {
    int count = 1;  // the caller and count - 1 helpers
    StepThreads* step = nullptr;
    dThreadingImplementationID impl = nullptr;
    const dThreadingFunctionsInfo* functions = nullptr;
    bool step_shared = false;  // the world steps on these threads
    // The job of this tick, written before the claim word is published and
    // read only by whoever claimed one of its runs.
    Rider* const* riders = nullptr;
    int rider_count = 0, per_run = 1;
    // The number of runs (high half) and the next run to claim (low half):
    // a helper that finds them equal goes back to waiting.
    std::atomic<uint64_t> claim{0};
    std::atomic<int> runs_done{0};
    // Helper calls posted and not yet returned: a helper that starts late
    // serves whatever job is current, so no more than count - 1 are ever
    // queued.
    std::atomic<int> helpers_out{0};
};

namespace {
// Where this thread's contacts go: null makes joints at once; a contact
// worker points it at the rider's pending list.
thread_local PendingContacts* t_pending = nullptr;

// The solver reports degenerate but harmless cases (a joint resting exactly
// on its stop with nothing pushing) as messages; the first few go to the
// log, the rest are counted.
std::atomic<long> g_solver_messages{0};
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
        if (!rider_object_contacts(r, s.shape, pos, s.pose_flags ? nullptr : s.orientation)) continue;
        // Riders on other threads may touch the same statue: the touch is
        // written when the joints are made.
        if (t_pending)
            t_pending->touched_statues.push_back((int)i);
        else
            s.touched_tick = sim->tick;
    }
}

// What a rider meets apart from other riders: the ground, the track's
// boundary and the statues (remote riders the starting gates only, while
// the course says so). Touches only the rider's own bodies and state.
void rider_world_contacts(Rider* r) {
    Sim* sim = r->sim;
    TrackObjects* objects = sim->course.objects;
    size_t gates = objects ? (size_t)objects->first_track_statue : 0;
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

// Claims and works runs of the current job until none is left.
void work_contact_runs(SimThreads* th) {
    uint64_t c = th->claim.load(std::memory_order_acquire);
    for (;;) {
        uint64_t runs = c >> 32, next = c & 0xffffffffu;
        if (next >= runs) return;
        if (!th->claim.compare_exchange_weak(c, c + 1, std::memory_order_acquire)) continue;
        int first = (int)next * th->per_run, last = std::min(th->rider_count, first + th->per_run);
        for (int i = first; i < last; i++) {
            Rider* r = th->riders[i];
            t_pending = &r->sim->pending[r->slot];
            rider_world_contacts(r);
            t_pending = nullptr;
        }
        th->runs_done.fetch_add(1, std::memory_order_release);
        c = th->claim.load(std::memory_order_acquire);
    }
}

int contact_helper(void* context, dcallindex_t, dCallReleaseeID) {
    SimThreads* th = (SimThreads*)context;
    work_contact_runs(th);
    th->helpers_out.fetch_sub(1, std::memory_order_acq_rel);
    return 1;
}

// The contacts found by the jobs become joints, riders in slot order and
// each rider's in the order they were found: as if found on one thread.
void make_pending_contacts(Sim* sim, Rider* const* riders, int n) {
    for (int i = 0; i < n; i++) {
        PendingContacts& p = sim->pending[riders[i]->slot];
        for (PendingContact& c : p.joints) {
            dJointID j = dJointCreateContact(sim->world, sim->contacts, &c.contact);
            dJointAttach(j, c.a, c.b);
            if (c.feedback) dJointSetFeedback(j, c.feedback);
        }
        for (int s : p.touched_statues) sim->course.objects->statues[(size_t)s].touched_tick = sim->tick;
        p.joints.clear();
        p.touched_statues.clear();
    }
}

// Finds the world contacts of riders N with the helpers, the caller working
// its share, and makes the joints once every run is done.
void world_contacts_threaded(Sim* sim, Rider* const* riders, int n) {
    SimThreads* th = sim->threads;
    // A few runs per thread even out riders that cost more (in a crowd, on
    // rough ground).
    int runs = std::min(n, 4 * th->count);
    th->per_run = (n + runs - 1) / runs;
    runs = (n + th->per_run - 1) / th->per_run;
    th->riders = riders;
    th->rider_count = n;
    th->runs_done.store(0, std::memory_order_relaxed);
    th->claim.store((uint64_t)runs << 32, std::memory_order_release);
    int wake = th->count - 1 - th->helpers_out.load(std::memory_order_acquire);
    if (wake > 0) {
        th->helpers_out.fetch_add(wake, std::memory_order_acq_rel);
        for (int k = 0; k < wake; k++)
            th->functions->post_call(th->impl, nullptr, nullptr, 0, nullptr, nullptr, contact_helper, th, 0,
                                     "contacts");
    }
    work_contact_runs(th);
    // Every run is claimed; a helper may still be finishing one.
    while (th->runs_done.load(std::memory_order_acquire) < runs) std::this_thread::yield();
    th->riders = nullptr;
    make_pending_contacts(sim, riders, n);
}

void threads_free(Sim* sim, SimThreads* th) {
    if (!th) return;
    // Helpers still queued find no work and leave; none may be pending
    // when the threads go.
    while (th->helpers_out.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    dWorldSetStepThreadingImplementation(sim->world, nullptr, nullptr);
    step_threads_destroy(th->step);
    delete th;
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
    sim_set_threads(sim, 1);
    bikes_destroy_all(sim);
    dJointGroupDestroy(sim->contacts);
    dWorldDestroy(sim->world);
    delete sim;
    if (--g_live_worlds == 0) shapes_free_all();
}

void sim_set_terrain(Sim* sim, const Terrain* t) { sim->terrain = t; }

int sim_core_count() { return std::max(1, (int)std::thread::hardware_concurrency()); }

void sim_set_threads(Sim* sim, int count) {
    if (count <= 0) count = sim_core_count();
    count = std::min(count, sim_max_threads);
    if (count == sim_threads(sim)) return;
    if (sim->threads) {
        threads_free(sim, sim->threads);
        sim->threads = nullptr;
    }
    if (count == 1) return;
    StepThreads* step = step_threads_create(count);
    if (!step) {
        log_printf("Could not start %d simulation threads; simulating on one\n", count);
        return;
    }
    SimThreads* th = new SimThreads;
    th->count = count;
    th->step = step;
    th->impl = step_threads_implementation(step);
    th->functions = step_threads_functions();
    // Every thread steps islands (once there are enough riders, see
    // sim_world_step); each island is stepped whole by the thread that
    // took it.
    dWorldSetStepIslandsProcessingMaxThreadCount(sim->world, (unsigned)count);
    sim->threads = th;
}

int sim_threads(const Sim* sim) { return sim->threads ? sim->threads->count : 1; }

bool spring_damper_contact(Sim* sim, dBodyID a, dBodyID b, const float pos[3], const float n[3], float depth,
                           float kp, float kd, float friction, unsigned extra_mode, const float fdir[3],
                           dJointFeedback* feedback) {
    float h = (float)tick_seconds;
    float denom = h * kp + kd;
    if (!(denom > 0) || !std::isfinite(denom) || !std::isfinite(depth) || !std::isfinite(friction) ||
        !vec::finite(v3(pos)) || !vec::finite(v3(n)) || (fdir && !vec::finite(v3(fdir))))
        return false;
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
    if (t_pending) {
        t_pending->joints.push_back(PendingContact{a, b, c, feedback});
        return true;
    }
    dJointID j = dJointCreateContact(sim->world, sim->contacts, &c);
    dJointAttach(j, a, b);
    if (feedback) dJointSetFeedback(j, feedback);
    return true;
}

void sim_collide(Sim* sim) {
    Rider* riders[rider_slot_count];
    int n = 0;
    for (Rider* r : sim->riders)
        if (r) riders[n++] = r;
    // With threads the riders' own contacts are found side by side; too few
    // riders to share are not worth waking the threads for.
    if (sim->threads && n >= 2 * sim->threads->count) {
        world_contacts_threaded(sim, riders, n);
    } else {
        for (int i = 0; i < n; i++) rider_world_contacts(riders[i]);
    }
    // Every pair once, the slower rider first; a pair of riders that both
    // take no part in the simulation (posed remote riders) is skipped.
    sort_by_speed(riders, n);
    // Most pairs are far apart: the frames and reaches are read once, and
    // only pairs within reach go on to the test of their parts (which
    // makes the same check first).
    float frame[rider_slot_count][3], reach[rider_slot_count];
    for (int i = 0; i < n; i++) {
        store(body_position(riders[i]->body[body_frame]), frame[i]);
        reach[i] = riders[i]->reach;
    }
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            V3 d = v3(frame[a]) - v3(frame[b]);
            float both = reach[a] + reach[b];
            if (dot(d, d) > both * both) continue;
            if (riders[a]->physics_weight > 0.25f || riders[b]->physics_weight > 0.25f)
                rider_pair_contacts(riders[a], riders[b], contact_auto);
        }
    for (Rider* r : sim->riders)
        if (r) wheel_refresh(r);
}

void sim_world_step(Sim* sim) {
    // The threads step the islands when there are enough riders to share;
    // a rider or two step quicker on this thread alone (the bits are the
    // same either way).
    if (SimThreads* th = sim->threads) {
        int riders = 0;
        for (Rider* r : sim->riders) riders += r != nullptr;
        bool share = riders >= 2 * th->count;
        if (share != th->step_shared) {
            th->step_shared = share;
            if (share)
                dWorldSetStepThreadingImplementation(sim->world, th->functions, th->impl);
            else
                dWorldSetStepThreadingImplementation(sim->world, nullptr, nullptr);
        }
    }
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

long sim_solver_messages() { return g_solver_messages.load(); }
