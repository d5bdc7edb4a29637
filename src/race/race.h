// The race: one race on the loaded track, from its reset to the next. Its
// state (Race) is reset by one assignment; resetting also loads the track
// when it changed, fills the 160 rider slots from the gate picks and stands
// the riders behind the starting gates, which hold them until the gate drop
// and then fall. The race tick moves everything on by one tick: contacts,
// the world step, the ruts the wheels dig, robots, the per-rider updates,
// the timing gates (laps, standings and results live in race/timing.h), the
// starting gates and the time trial's laps. Later subsystems (scripts,
// demos, the network, robots) attach through the hooks below.
#pragma once

#include "core/slots.h"
#include "race/centreline_pilot.h"
#include "track/erosion.h"

#include <cstdint>
#include <string>
#include <vector>

struct LoadedTrack;
struct Rider;
struct Setup;
struct Sim;
struct Terrain;
struct TrackObjects;

constexpr int robot_personality_count = 80;
// Laps of a race limited by time (until its length is settled), and its
// halfway lap until the leader reaches half time.
constexpr int unlimited_laps = 1000000;
// The current tick of a time trial at its reset: the gate drop lies in the
// past, so nobody waits at a gate.
constexpr int time_trial_start_tick = 38400;
// The laps of a time trial (it never gets there).
constexpr int time_trial_laps = 1000;
// A gate history never holds more entries than this (an index from a demo
// or a packet beyond it is refused).
constexpr int max_gate_history = 1 << 18;

// Gate picks: what the line-up asks for in one slot.
enum GatePick {
    pick_empty = 0,   // a demo rider while the demo has riders left, else nobody
    pick_human = 1,   // the player
    pick_robot = 2,
    pick_robot_2_stroke = 3,
    pick_robot_4_stroke = 4,
    pick_remote = 5,  // another player of a multiplayer race
    pick_robot_number = 1000,  // and above: the robot numbered (pick - 1000)
};

// What a slot holds in this race.
enum SlotKind { slot_empty, slot_local, slot_robot, slot_remote };

// Who rides in a slot: shown on boards and in the results.
struct Entrant {
    char number[4] = "";
    char bike[32] = "";
    char name[64] = "";
    // A robot's paints from the roster: rider body, helmet, bike, wheels
    // (data file names; "": the bike's own).
    char paints[4][48] = {};
};

// A line of the running order and of the final results.
struct RaceEntry {
    int slot = no_slot;
    int passed = 0;  // gates passed (with the cut penalty in the results: see timing.h)
    int tick = 0;    // the tick of the last gate passed; 0 without one
};

struct RaceStartRequest {
    // 160 gate picks (GatePick); null: a time trial (the player alone, in
    // slot 0). Picks all empty (and no demo) give a robot in slot 0.
    const int* picks = nullptr;
    bool online = false;
    bool spectating = false;       // online without a racing slot
    int racing_slot = no_slot;     // online: the player's slot on the grid
    bool force_reload = false;
    // A demo is played (a Playback Race, or a demo named on the command
    // line): empty picks take its riders, and nobody is added for them.
    bool play_demo = false;
    bool record_demo = false;
    int skill = 0;                 // robot skill: 0 Novice, 1 Amateur, 2 Expert
    // The track: the server's, the demo's or the one chosen in the menus.
    const char* track_dir = nullptr;
    int time_limit_ticks = 0;      // > 0: the race is limited by time
    int laps = 0;                  // lap race: laps; timed race: extra laps after the limit
    int gate_drop_tick = -1;       // online (and demos): the given gate drop
    int erosion_setting = 0;       // erosion rate × 1024 for offline races
    int roost_density = 0;         // roost emission passes in percent
    // -1: the random generator is seeded from the wall clock, as the game
    // does; tools and tests give a seed so a race repeats exactly.
    int64_t seed = -1;
    bool editor = false;
    const Setup* local_setup = nullptr;  // what the player's own rider rides (null: the defaults)
};

// Time trial bookkeeping (ticks).
struct TimeTrial {
    int last_lap = 0, best_lap = 0;
    int attempt = 2;          // grows with each restart; 2 again on the throttle
    bool backing = false;     // the back-up control was above 0.5 last tick
    int player_laps = 0, ghost_laps = 0;  // completed laps noted at the start of the tick
    bool restart_wanted = false;
};

// The state of one race. Per slot arrays are indexed by rider slot.
struct Race {
    // What kind of race.
    bool online = false, spectating = false, time_trial = false, play_demo = false, record_demo = false;
    int skill = 0;
    int64_t seed = 0;
    std::string track_dir;
    TrackObjects* objects = nullptr;  // the loaded track's (timing gates, starting gates)

    // Its length: the time limit (ticks, 0 for a lap race), the race laps
    // (a timed race's extra laps), the laps that end it and the lap the
    // halfway sign shows on.
    int time_limit = 0;
    int laps = 0;
    int total_laps = 0;
    int halfway_lap = 0;
    int gate_drop_tick = 0;
    int spectator_delay = 0;  // remote riders are posed this many ticks late
    int now = 0;              // the race clock; the world's tick follows it
    bool results_final = false;
    int erosion_rate = 0;  // × 1024; -1 = no erosion (online until the server says)
    // The ruts waiting to be dug into the ground (emptied at each reset).
    ErosionQueue erosion;
    int roost_density = 0;
    int robot_personalities[robot_personality_count] = {};

    // The slots.
    int slot_kind[rider_slot_count] = {};  // SlotKind
    Entrant entrant[rider_slot_count];
    int viewed_slot = no_slot;  // whose race the player watches
    // Per slot: the tick each timing gate index was passed (-1: skipped),
    // the passed count (the index of the next gate to pass) and whether the
    // rider has finished (latched).
    std::vector<int> gate_ticks[rider_slot_count];
    int next_gate[rider_slot_count] = {};
    bool finished[rider_slot_count] = {};
    // The tick of the newest state a remote rider has received or read
    // (the tick it entered until then; -1: no remote rider); set by the
    // network client and the demo player.
    int remote_state_tick[rider_slot_count];

    // Standings (race/timing.h).
    RaceEntry order[rider_slot_count];
    int order_count = 0;
    RaceEntry results[rider_slot_count];
    int result_count = 0;

    // The starting gates: 1 raised .. 0 down, how fast each falls, and the
    // orientation its statue was placed with.
    int start_gate_count = 0;
    float gate_angle[rider_slot_count] = {};
    float gate_fall_speed[rider_slot_count] = {};
    float gate_placed[rider_slot_count][9] = {};

    // The local rider's false start (online only): where it was placed and
    // the ticks of the hold still to serve.
    float start_position[3] = {};
    int false_start_hold = 0;
    // A rider is off course when it takes this much longer than others over
    // the same gates (the server may change both).
    float off_course_scale = 1.5f, off_course_bias = 10.0f;

    TimeTrial trial;
    // The autopilot of robot slots (until robots have lines of their own).
    CentrelinePath pilot_path;
    CentrelinePilot pilot[rider_slot_count];

    Race() {
        for (int& t : remote_state_tick) t = -1;
    }
};
// The game's race.
extern Race g_race;

// Where other modules attach; every pointer may be null.
struct RaceHooks {
    // Race start steps.
    void (*remember_lines)();       // save the robot lines learned on the previous track, release them
    void (*release_race_state)();   // script objects and per-race state
    void (*prepare_timing)();       // while the track loads
    void (*prepare_editor)();       // editor mode only (while the track loads)
    void (*load_robot_lines)(const char* track_dir);
    void (*reset_rider_records)();  // per-rider race records
    void (*load_script)(const char* track_dir);
    void (*hand_over)();            // the race logic takes over (pending settings)
    void (*unload_extra)();         // editor state and robot lines of the track being unloaded
    // The line-up. A robot for PICK (pick_robot.. or pick_robot_number+n)
    // at SKILL into ENTRANT; false when the roster has none. Null: a
    // stand-in roster of catalogue bikes.
    bool (*robot_entrant)(Race* race, int pick, Entrant* entrant);
    // The next demo rider not yet placed (false when the demo has none
    // left), and another player's profile (multiplayer).
    bool (*demo_entrant)(Race* race, Entrant* entrant);
    bool (*remote_entrant)(Race* race, int slot, Entrant* entrant);
    // Clears the remote state histories at the reset.
    void (*clear_remote_states)();
    // The riders stand on the grid: a demo being played maps its riders to
    // their slots and reads its first states, a recording starts.
    void (*demo_race_started)(Race* race, Sim* sim);

    // The race tick, in its order.
    void (*script_tic)(int tick);                       // the track script's tic handler
    // Remote riders from their state history, posed at TICK: where this
    // tick's step ends (one after the tick they are seen at).
    void (*pose_remote)(Race* race, Sim* sim, int tick);
    // A stroke of ruts (a compact payload) dug by a local or robot rider:
    // online it goes to the server, which hands it back to every rider.
    // Null: it goes straight into the race's erosion queue.
    void (*send_stroke)(Race* race, const uint8_t* payload, int size);
    // A robot's controls for this tick (null: the centreline autopilot).
    void (*robot_control)(Race* race, Rider* r);
    // Beside the timing-gate test: PASSED_BEFORE is the passed count before
    // this tick's test (robot line learning).
    void (*gate_bookkeeping)(Race* race, Rider* r, int passed_before);
    void (*demo_tick)(Race* race, Sim* sim);            // record this tick, read due playback
    void (*after_tick)(Race* race, Sim* sim);           // displays that sample every tick
    // The final results are built (the points series stores them).
    void (*results_final)(Race* race);

    // The time trial's demos: close the demo being written and the ghost;
    // open "fastlap" as the ghost and create its riders (slots 1..), their
    // gate histories cut back; start recording "lastlap".
    void (*trial_close_demos)(Race* race, Sim* sim);
    void (*trial_open_ghost)(Race* race, Sim* sim);
    void (*trial_start_recording)(Race* race, Sim* sim);
};
extern RaceHooks g_race_hooks;

// Resets RACE and starts it: seeds the random generator, sets the length
// and the gate drop, unloads TRACK and loads the requested one when the
// track changes (or the race is online, or a reload is forced), fills the
// slots from the picks, builds the riders in world SIM behind the starting
// gates, raises the gates and updates the standings once. 1 when a track is
// loaded afterwards; 0 when the load failed (no track is loaded then).
int race_reset(Race* race, LoadedTrack* track, Sim* sim, const RaceStartRequest& request);
// Unloads TRACK with what other modules keep for it (editor state, robot
// lines).
void race_unload_track(LoadedTrack* track);

// One race tick.
void race_tick(Race* race, Sim* sim);

// Once per frame after the ticks, while the erosion rate is positive: digs
// a frame's share of the queued ruts into TERRAIN, holding back those near
// the first local rider of SIM. What it did.
ErosionFrame race_erosion_frame(Race* race, Terrain* terrain, const Sim* sim);

// The gate drop and the starting gates.
bool race_gates_dropped(const Race* race);  // the race clock has started
// Sets starting gate G's angle (1 raised .. 0 down) and tilts its statue.
void race_set_gate_angle(Race* race, int g, float angle);

// Builds the rider of SLOT for ENTRANT (KIND: SlotKind) in world SIM and
// stands it at (x, z) facing HEADING, lifted until it no longer touches the
// ground. The player's own rider rides SETUP. Null when the bike could not
// be built.
Rider* race_create_rider(Sim* sim, int slot, int kind, const Entrant& entrant, const Setup* setup, float x, float z,
                         float heading);

// Moves every pick one slot on (slot 159's to slot 0): the next race of a
// warp run.
void race_rotate_picks(int picks[rider_slot_count]);

// Time trial: restarts the attempt (also run once at the reset): the
// demos close, the ghosts go, and the player stands at a gate before the
// finish line, one gate further back with every restart in a row.
void race_time_trial_restart(Race* race, Sim* sim);
// The time-trial abort: with "Backing Up Aborts Attempt" on, a back-up
// control rising through 0.5 restarts the attempt (once per press).
void race_time_trial_abort_check(Race* race, Sim* sim, float back_up, bool enabled);
