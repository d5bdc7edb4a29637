// The race: who rides in which slot and how the riders are built and stood
// behind the starting gates, and the race tick that moves them. The race
// session (gate drop, timing gates, laps, results) grows here.
#pragma once

#include "track/track.h"

struct Rider;
struct Setup;
struct Sim;
struct TrackObjects;

// The gate slot whose rider faces the first timing gate most squarely, so a
// rider waiting there (and realigning towards that gate) stays pointed down
// the start straight. Slot 0 without gates.
int straightest_start_slot(const TrackObjects* objects);

// The line-up of an ordinary race into SLOTS[160]. Until the race session
// builds it from the gate picks and the robot roster, the player rides
// alone, from the gate that faces the first timing gate.
void race_default_slots(const TrackObjects* objects, SlotRequest* slots);

// Builds the rider REQUEST asks for in SLOT of world SIM and stands it at
// (x, z) facing HEADING, lifted until it no longer touches the ground. The
// player's own rider rides SETUP. Null when the bike could not be built.
Rider* race_create_rider(Sim* sim, int slot, const SlotRequest& request, const Setup* setup, float x, float z,
                         float heading);

// One race tick. The race session will add the gate drop, timing gates,
// laps, robots and demos; until it does, the riders are simply simulated:
// contacts, the world step and the per-rider updates.
void race_tick(Sim* sim);
