// Starting a race on a track: the one operation that resets the race and,
// when the track changed, unloads the old track and loads every file of the
// new one in a fixed order behind the loading screen, computes the track
// digest that identifies the track to servers and demos, and creates the
// riders at their start positions. What the race logic, robots, bikes and
// the track script do at each step reaches them through TrackStartHooks
// (null until those modules install themselves).
#pragma once

#include "core/asset_hooks.h"

#include <cstdint>
#include <string>

struct Terrain;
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

struct TrackStartRequest {
    // 160 entries (online table, series table); null for an ordinary race,
    // whose line-up the race logic builds.
    const SlotRequest* slots = nullptr;
    bool online = false;
    bool force_reload = false;
    // The server's or the demo's track; null = the track selected in the list.
    const char* track_dir = nullptr;
    int minutes = 0;  // > 0: the race is limited by time
    int laps = 0;
    int countdown_ticks = -1;  // online: the server's countdown to the gate drop
    int erosion_setting = 0;   // erosion rate × 1024 for offline races
    bool editor = false;
};

// The loaded track and the race set-up it was started with.
struct TrackState {
    bool loaded = false;
    std::string dir, name;
    uint8_t digest[20] = {};
    bool online = false;
    int race_tick = 0;
    int minutes = 0, laps = 0, half_race_laps = 0;
    int countdown_ticks = 0;
    int erosion_rate = 0;  // × 1024; -1 = no erosion (online until the server says)
    int robot_personalities[robot_personality_count] = {};
    TextureRef map;  // the HUD map
};
extern TrackState g_track;

// The other modules' parts of the sequence; every pointer may be null.
struct TrackStartHooks {
    void (*remember_lines)();          // save the robot lines learned on the previous track, release them
    void (*free_riders)();             // free every rider and bike
    void (*release_race_state)();      // script objects and per-race state
    void (*prepare_timing)();          // the race's timing state
    void (*prepare_editor)();          // editor mode only
    void (*load_robot_lines)(const char* track_dir);
    // The line-up of an ordinary race (REQUEST.slots null) into SLOTS[160].
    void (*default_slots)(SlotRequest* slots);
    // Creates the rider of SLOT and places it at (x, z) facing HEADING on the
    // nearest vertex height, lifted until its bike no longer touches the ground.
    void (*create_rider)(int slot, const SlotRequest& request, float x, float z, float heading);
    void (*reset_rider_records)();     // per-rider race records
    void (*load_script)(const char* track_dir);
    void (*reset_timing_gates)();
    void (*hand_over)();               // the race logic takes over (viewed rider, pending settings)
    void (*unload_extra)();            // editor state and robot lines of the track being unloaded
    void (*collect_textures)();        // textures the new track did not request
    void (*reset_texture_memory)();    // the texture memory count restarts with a new track
};
extern TrackStartHooks g_track_hooks;

// Resets the race and (re)loads the track. 1 when a track is loaded
// afterwards; 0 when the load failed (no track is loaded then).
int track_start(const TrackStartRequest& request);
// Releases the loaded track: editor state, robot lines, statues, billboards,
// gates, flaggers and the terrain.
void track_unload();

// The start position of rider slot K: behind gate slot k mod g, one row of
// 10 units further back for every g riders; without gates, along x from the
// middle of the field.
void track_start_position(const TrackObjects* objects, const Terrain* terrain, int k, float* x, float* z,
                          float* heading);
// The digest as 40 hex digits.
std::string track_digest_hex();
