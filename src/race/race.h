// The race: the state of one race on the loaded track, from its start to
// the next, and what works on that state alone. Its state (Race) is reset by
// one assignment. The race stands the riders on the grid behind the starting
// gates, which hold them until the gate drop and then fall; it times them
// through the timing gates (laps, standings, penalties and results live in
// race/timing.h), keeps the time trial's laps, and digs the queued ruts into
// the ground. The session (session/session.h) runs the race's start, its
// tick and its end, calling these functions in their written order.
#pragma once

#include "core/slots.h"
#include "sim/centreline_pilot.h"
#include "track/erosion.h"

#include <cstdint>
#include <random>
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

// The paints an entrant wears, in Entrant::paints.
enum EntrantPaint { entrant_paint_body, entrant_paint_helmet, entrant_paint_bike, entrant_paint_wheels,
                    entrant_paint_count };

// Who rides in a slot: shown on boards and in the results, drawn in its
// paints and written into the demos that record it.
struct Entrant {
    char number[4] = "";
    char bike[32] = "";
    char name[64] = "";
    // Rider body, helmet, bike, wheels (EntrantPaint): data file "@" names,
    // "" for the bike's own. A robot's come from the roster, the player's
    // from its setup, a demo rider's from the demo.
    char paints[entrant_paint_count][64] = {};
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
    // Online: per slot, the profile of the other player the server put
    // there (null, or an entrant without a bike: a pick_remote slot stays
    // empty).
    const Entrant* remote_entrants = nullptr;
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
    // The ghost crossed its lap line (and went back to the line's index)
    // during the player's lap: it rode the lap faster.
    bool ghost_home = false;
};

// The state of one race. Per slot arrays are indexed by rider slot.
struct Race {
    // What kind of race.
    bool online = false, spectating = false, time_trial = false, play_demo = false, record_demo = false;
    int skill = 0;
    int64_t seed = 0;
    // The race's random generator (Mersenne Twister): the line-up, the gate
    // drop and the robots draw from it, so a seeded race repeats exactly.
    std::mt19937 random;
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
// The race's start, in the order the session runs it.
// A new race for REQUEST: RACE is reset by one assignment (the erosion
// queue keeps its memory, emptied), its generator seeded (from the wall
// clock without a seed), the robots' roster shuffled, its kind set, its
// length and the gate drop drawn.
void race_begin(Race* race, const RaceStartRequest& request);
// The race is run on TRACK (loaded): its directory and objects; online the
// ground is frozen; the race clock starts (a time trial's with the gate drop
// in the past), and world SIM's tick with it.
void race_take_track(Race* race, LoadedTrack* track, Sim* sim);
// The autopilot's course: the track's centreline, else its timing gates.
void race_read_centreline(Race* race, const LoadedTrack* track);
// The picks of this race: none for a time trial (the player in slot 0);
// otherwise the requested ones with only the first "Human" kept, and a robot
// in slot 0 when nobody was picked and no demo brings riders.
void race_settle_picks(const Race* race, const RaceStartRequest& request, int picks[rider_slot_count]);
// Builds SLOT's rider for ENTRANT (KIND: SlotKind) at its place on TRACK's
// grid (online the player's at its racing slot) in world SIM and seats it in
// the race; the first local rider is watched. SETUP is what the player's own
// rider rides. False when the bike could not be built.
bool race_seat_rider(Race* race, const LoadedTrack* track, Sim* sim, int slot, int kind, const Entrant& entrant,
                     const Setup* setup, const RaceStartRequest& request);
// After the line-up: the player watches the first rider when nobody rides
// from here, and the robots' autopilots find their places on the course.
void race_line_up_done(Race* race, Sim* sim);
// The course world SIM rides (gates, statues, where a stopped rider turns
// to), the starting gates raised, the standings updated once.
void race_set_course(Race* race, LoadedTrack* track, Sim* sim);

// The race tick's steps, in the order the session runs them.
// The tick remote riders are seen at (a spectator's some ticks late).
int race_seen_tick(const Race* race);
// Before the contacts: the starting gates stand for simulated riders, and
// stop remote riders until they have had time to fall.
void race_set_gate_contacts(const Race* race, Sim* sim);
// Roost from every rider's spinning wheels, starting at a slot that moves
// on every tick so that no rider is always first.
void race_emit_roost(Race* race, Sim* sim);
// Online, before the local rider's update: a rider that leaves its place
// before the drop is held until 15 s after it.
void race_false_start(Race* race, Rider* r);
// The timing gates at R's front wheel (laps, standings and the finish).
void race_test_rider_gates(Race* race, Rider* r);
// After every rider's update: the roost particles move, the starting gates
// fall after the drop.
void race_after_riders(Race* race, Sim* sim);
// The race clock advances (the world's tick with it); online the standings
// are updated every 4 s.
void race_advance_clock(Race* race, Sim* sim);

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

// The time trial (the player in slot 0, the ghost of the fastest lap in the
// slots after it). The session closes the demos around these.
// At the start of a tick: the laps the player and the ghost have completed.
void race_time_trial_note_laps(Race* race);
// After the clock: a lap the ghost completed cuts its history back to the
// lap's start (and marks the ghost home); true when the player completed a
// lap this tick.
bool race_time_trial_lap_done(Race* race);
// The player's lap just completed: its time kept (and the best lap's);
// true when it was a whole lap that beat the ghost: the ghost, which had
// passed GHOST_PASSED gates, had not finished its lap before the player.
bool race_time_trial_score_lap(Race* race, int ghost_passed);
// The ghosts (slots 1..) go.
void race_remove_ghosts(Race* race, Sim* sim);
// A new attempt (also once at the start): the player stands at a gate
// before the finish line, one gate further back with every restart in a
// row.
void race_time_trial_new_attempt(Race* race, Sim* sim);
