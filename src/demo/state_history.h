// The remote state history: per rider slot a ring of the 128 newest
// {tick, compact state} entries, fed by the network client, the demo reader
// and the demo writer (which records simulated riders into their own
// slot's ring). Every remote rider is posed from its ring each race tick,
// interpolated between the two states around the tick it is seen at, or
// extrapolated at most 64 ticks past its newest state.
#pragma once

#include "core/slots.h"
#include "sim/compact_state.h"

#include <cstdint>

struct Race;
struct Sim;

constexpr int state_history_size = 128;
// A rider is extrapolated at most this far past its newest state.
constexpr int state_extrapolate_max = 64;

struct StateEntry {
    int tick = -1;  // -1: empty
    uint8_t state[compact_state_size] = {};
};

struct StateHistory {
    StateEntry entry[state_history_size];
    int newest = 0;   // ring position of the newest entry
    int unsaved = 0;  // entries added since the demo writer last wrote this slot
    int version = 5;  // the record version the states were written in
};

// Every slot's history, one per race (a session's: cleared at each race
// start and demo seek).
struct StateHistories {
    StateHistory slot[rider_slot_count];
};

void state_history_clear_all(StateHistories* histories);
// Adds a state of LENGTH bytes (26 for version 4, else 39) to SLOT's ring at
// TICK, in tick order; an equal tick is a duplicate and dropped. A slot out
// of range is reported and the state dropped. False when not stored.
bool state_history_add(StateHistories* histories, int slot, int tick, const uint8_t* state, int length);
// The ring positions around tick T (T < 0 counts as 0): A older, B newer.
// False for an empty history.
bool state_history_bracket(const StateHistory& h, int t, int* a, int* b);
// The newest tick stored for SLOT (-1: none).
int state_history_newest_tick(const StateHistories* histories, int slot);
// The record a rider seen at T is posed with, from entries A and B (ticks
// C <= D): interpolated field by field, or A's or B's record as it stands.
void state_history_blend(const StateHistory& h, int a, int b, int t, uint8_t out[compact_state_size]);
// Poses every remote rider of SIM from its history at tick T.
void state_history_pose_remote(const StateHistories* histories, const Race* race, Sim* sim, int t);
