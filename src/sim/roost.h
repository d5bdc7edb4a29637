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

// Empties the active list and hides every pool billboard (race reset).
void roost_reset(TrackObjects* objects);
// Spawns one particle; false when the pool is used up.
bool roost_spawn(TrackObjects* objects, const float pos[3], const float vel[3], const RoostType* type);
// Moves every particle by one tick and retires those under the ground.
void roost_move(TrackObjects* objects, const Terrain* terrain);
// Emits both wheels' roost for this tick (after the wheel refresh), with
// DENSITY percent emission passes.
void roost_emit(Rider* r, TrackObjects* objects, const Terrain* terrain, float density, std::mt19937& random);
// Number of particles in flight.
int roost_active_count();
