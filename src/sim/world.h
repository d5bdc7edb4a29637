// The simulation's world: one rigid-body world with its contact group, the
// 160 rider slots and everything one step reads and writes (the terrain,
// the course the race set, the crash delays, contact scratch, the roost
// particles and the random generator they draw from). Every simulation
// function works on the world it is given or on the rider's own world
// (Rider::sim); several worlds live side by side in one process and step
// independently of each other.
#pragma once

#include "core/slots.h"
#include "sim/contact.h"
#include "sim/roost.h"

#include <ode/ode.h>

#include <cstdint>
#include <random>
#include <vector>

struct CentrelinePath;
struct CentrelinePilot;
struct Rider;
struct SimThreads;
struct Terrain;
struct TrackObjects;

// The race's course as the world sees it, set by the race at its start:
// where riders that fell turn their bikes to, when the gates dropped, what
// the riders collide with.
struct SimCourse {
    TrackObjects* objects = nullptr;  // timing gates and statues (null: none)
    int race_gates = 0;               // gate indices in the race (0: no end)
    int gate_drop_tick = 0;
    // Per slot, owned by the race: the index of the next timing gate to
    // pass (null: 0 for every slot) and whether the rider has finished
    // (null: nobody has).
    const int* next_gate = nullptr;
    const bool* finished = nullptr;
    // The starting gates (the statues before the track's own): simulated
    // riders collide with them while the race says so, remote riders only
    // while the gates still fall (they stop demo riders at the line too).
    bool start_gates_solid = false;
    bool remote_start_gates_solid = false;
    // Where a rider that stopped turns its bike to (sim/dab.h): a robot in
    // recovery toward the next point of its line (the robot sets it every
    // tick before the rider's update), anyone else toward the course 20 ft
    // ahead on the centreline, searched near where the rider's autopilot
    // last found it (null: not known); without either, the next timing gate.
    bool line_point_set[rider_slot_count] = {};
    float line_point[rider_slot_count][2] = {};
    const CentrelinePath* centreline = nullptr;
    const CentrelinePilot* centreline_pilots = nullptr;  // per slot
};
int course_next_gate(const SimCourse& course, int slot);
bool course_finished(const SimCourse& course, int slot);

// A rider's contacts found on a worker thread, waiting to become joints on
// the caller's thread in the fixed order (the joints' order decides the
// solver's rows, so it must not depend on which thread finished first).
struct PendingContact {
    dBodyID a, b;
    dContact contact;
    dJointFeedback* feedback;
};
struct PendingContacts {
    std::vector<PendingContact> joints;
    std::vector<int> touched_statues;
};

struct Sim {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;  // emptied after every step
    Rider* riders[rider_slot_count] = {};
    const Terrain* terrain = nullptr;  // null: no ground
    int tick = 0;                      // the race tick (the race sets and advances it)
    bool step_failed = false;
    // Extra ticks a crashed rider stays down, by how many crashes it had
    // before (the server may set them).
    int crash_delay[16] = {};
    SimCourse course;
    RoostPool roost;
    std::mt19937 random;  // draws inside the step (roost)
    // Threads finding the riders' ground contacts (null: everything on the
    // caller's thread), and per slot the contacts they found.
    SimThreads* threads = nullptr;
    PendingContacts pending[rider_slot_count];
    // Rider pairs found touching, summed over the ticks: two bikes in
    // contact are one island of the world step, dearer than two apart.
    long long touching_pairs = 0;
};

// Starts the rigid-body library once per process (any later call returns at
// once); it is closed when the process exits. sim_create calls it.
void sim_library_init();
// A new world: gravity (0, -32, 0), the library's ERP and CFM, no riders,
// no terrain. Destroying it destroys its riders; destroying the last world
// also empties the contact shape cache.
Sim* sim_create();
void sim_destroy(Sim* sim);
// The terrain every query of this world reads (null: no ground).
void sim_set_terrain(Sim* sim, const Terrain* t);
// How many threads work for this world (clamped to 1..sim_max_threads): the
// caller and count - 1 helpers. The world step's islands are stepped side by
// side, each whole on one thread in the order one thread steps it, and the
// riders' ground, boundary and statue contacts are found side by side and
// made into joints afterwards in slot order, so every count computes the
// same bits. 1 (the default) runs everything on the caller's thread; 0 or
// less: one per core.
constexpr int sim_max_threads = 16;
void sim_set_threads(Sim* sim, int count);
int sim_threads(const Sim* sim);
// The number of cores (at least 1).
int sim_core_count();

// One simulation tick (the order of work is written out in world.cpp and
// src/README.md): contacts, one world step, the per-rider updates. The race
// tick runs the same phases itself, with its own work between them.
void sim_step(Sim* sim);
// The phases of a tick. Contacts: every simulated rider against the ground
// and the track's statues (starting gates as the course says), remote
// riders against the starting gates when the course says, then every pair
// of riders once, the slower rider first; then the wheels' once-per-tick
// refresh.
void sim_collide(Sim* sim);
// One world step of one tick; the contact group is emptied.
void sim_world_step(Sim* sim);
// What follows the step for one rider: a posed remote rider that was hit
// settles back, and the per-rider update.
void sim_rider_after_step(Rider* r);

// Spring-damper contact: a soft contact joint in the world's contact group
// pushing body A along N by DEPTH with stiffness KP and damping KD (B null:
// the world), reporting into FEEDBACK when given. Nothing is made when
// h*kp + kd <= 0; false then. On a contact worker the joint waits in the
// rider's pending list instead (see sim_set_threads).
bool spring_damper_contact(Sim* sim, dBodyID a, dBodyID b, const float pos[3], const float n[3], float depth,
                           float kp, float kd, float friction = 0, unsigned extra_mode = 0,
                           const float fdir[3] = nullptr, dJointFeedback* feedback = nullptr);

// The messages the rigid-body library has reported in this process (a
// system it could not solve well, say): the first few go to the log; the
// race runner and the benchmarks print how many came during their races.
long sim_solver_messages();

// The determinism hash: FNV-1a over the bits of every body's position,
// orientation and velocities, riders in slot order. Equal hashes mean
// bit-identical simulations.
uint64_t sim_state_hash(const Sim* sim);
