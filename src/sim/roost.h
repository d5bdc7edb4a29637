// Roost: the dirt and water the wheels throw up. Each wheel's contact emits
// particles by the roost types of the ground tile under it; the particles
// fly under gravity and drag as the first 2000 billboards of the track (the
// effect pool) until they fall back under the ground.
#pragma once

#include <random>

struct Rider;
struct RoostType;
struct Terrain;
struct TrackObjects;

constexpr int roost_particle_count = 2000;

// The particles of one world (Sim::roost): each flies as one billboard of
// the effect pool, on the list of particles in flight or of free ones.
struct RoostParticle {
    float pos[3], vel[3];
    int billboard;
    const RoostType* type;
    int next;  // -1 ends a list
};
struct RoostPool {
    RoostParticle particles[roost_particle_count];
    int free_head = -1, active_head = -1, active = 0;
    bool ready = false;  // after the first reset
};

// Empties the active list and hides every pool billboard (race reset).
void roost_reset(RoostPool* pool, TrackObjects* objects);
// Spawns one particle; false when the pool is used up.
bool roost_spawn(RoostPool* pool, TrackObjects* objects, const float pos[3], const float vel[3],
                 const RoostType* type);
// Moves every particle by one tick and retires those under the ground.
void roost_move(RoostPool* pool, TrackObjects* objects, const Terrain* terrain);
// Emits both wheels' roost for this tick (after the wheel refresh), with
// DENSITY percent emission passes, into the pool of the rider's world.
void roost_emit(Rider* r, TrackObjects* objects, const Terrain* terrain, float density, std::mt19937& random);
// Number of particles in flight.
int roost_active_count(const RoostPool* pool);
