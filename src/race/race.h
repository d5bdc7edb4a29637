// The race: one race on the loaded track, from its start to the next. Its
// state (Race) is reset by one assignment when a race starts; starting a
// race also loads the track when it changed, builds the riders the slot
// table asks for and stands them behind the starting gates. The race tick
// moves everything on by one tick. The race session (gate drop, timing
// gates, laps, results) grows here.
#pragma once

#include "core/slots.h"

#include <string>

struct LoadedTrack;
struct Rider;
struct Setup;
struct Sim;
struct TrackObjects;

constexpr int robot_personality_count = 80;
// Laps of a race limited by time instead.
constexpr int unlimited_laps = 1000000;

// What one of the 160 rider slots holds for a race.
enum SlotKind { slot_empty, slot_local, slot_robot, slot_network };
struct SlotRequest {
    int kind = slot_empty;
    int robot_kind = 0;  // skill class of a robot
};

struct RaceStartRequest {
    // 160 entries (online table, series table); null for an ordinary race,
    // whose line-up the race builds.
    const SlotRequest* slots = nullptr;
    bool online = false;
    bool force_reload = false;
    // The track: the server's, the demo's or the one chosen in the menus.
    const char* track_dir = nullptr;
    int minutes = 0;  // > 0: the race is limited by time
    int laps = 0;
    int countdown_ticks = -1;  // online: the server's countdown to the gate drop
    int erosion_setting = 0;   // erosion rate × 1024 for offline races
    bool editor = false;
    const Setup* local_setup = nullptr;  // what the player's own rider rides (null: the defaults)
};

// The state of one race. Per slot arrays are indexed by rider slot.
struct Race {
    bool online = false;
    int minutes = 0, laps = 0, half_race_laps = 0;
    int countdown_ticks = 0;  // from the start to the gate drop
    int gate_drop_tick = 0;
    int erosion_rate = 0;  // × 1024; -1 = no erosion (online until the server says)
    int robot_personalities[robot_personality_count] = {};
    int slot_kind[rider_slot_count] = {};  // SlotKind
    int viewed_slot = no_slot;             // whose race the player watches
    // Progress: the index of the next timing gate each rider must pass, and
    // whether it has finished.
    int next_gate[rider_slot_count] = {};
    bool finished[rider_slot_count] = {};
};
// The game's race.
extern Race g_race;

// What the other modules do at each step of a race start; every pointer
// may be null (the modules install themselves).
struct RaceStartHooks {
    void (*remember_lines)();       // save the robot lines learned on the previous track, release them
    void (*release_race_state)();   // script objects and per-race state
    void (*prepare_timing)();       // the race's timing state (while the track loads)
    void (*prepare_editor)();       // editor mode only (while the track loads)
    void (*load_robot_lines)(const char* track_dir);
    void (*reset_rider_records)();  // per-rider race records
    void (*load_script)(const char* track_dir);
    void (*reset_timing_gates)();
    void (*hand_over)();            // the race logic takes over (pending settings)
    void (*unload_extra)();         // editor state and robot lines of the track being unloaded
};
extern RaceStartHooks g_race_hooks;

// Starts a race: resets RACE, unloads TRACK and loads the requested one when
// the track changes (or the race is online, or a reload is forced), builds
// the riders in world SIM at their start positions and hands SIM the
// race's course. 1 when a track is loaded afterwards; 0 when the load failed
// (no track is loaded then).
int race_start(Race* race, LoadedTrack* track, Sim* sim, const RaceStartRequest& request);
// Unloads TRACK with what other modules keep for it (editor state, robot
// lines).
void race_unload_track(LoadedTrack* track);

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
