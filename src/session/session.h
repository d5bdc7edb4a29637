// A session: one race and everything it runs on, as a value. It holds the
// world (Sim), the loaded track, the race, the robots, the remote riders'
// state histories and the demo reader and writer, and runs the race from
// here: its start (track load, line-up, riders, demos), its tick in the
// order written out in session_tick, and its end. Each library below is
// called directly; nothing below calls back up.
//
// Sessions are independent: several live side by side in one process (the
// game has one; a race server, a test of a server and its clients, or the
// line maker may run more), each with its own world and track, and a
// seeded race gives the same results whatever else runs beside it.
#pragma once

#include "demo/demo.h"
#include "demo/state_history.h"
#include "race/race.h"
#include "robots/robot.h"
#include "track/erosion.h"
#include "track/track.h"

struct Sim;

struct Session {
    Sim* sim = nullptr;   // the world the riders ride in (reads the track's terrain)
    LoadedTrack track;    // from one track load to the next unload
    Race race;            // from one race start to the next
    Robots robots;        // the robots' lines (per race set-up) and riding state (per race)
    StateHistories histories;  // remote riders' states (and the states being recorded)
    Demo demo;            // the demo being played and the one being written
};

// A new session: an empty world (SIM_THREADS threads: see sim_set_threads)
// reading the session's track, no track loaded, no race.
Session* session_create(int sim_threads = 1);
// Ends the session: the recording is finished, the riders go, the world
// goes, the demo being played is closed and the track unloaded (the robots'
// learned lines remembered). Null is allowed.
void session_destroy(Session* session);

// Starts a race for REQUEST: the race is reset (its random generator seeded,
// its kind and length set, the gate drop drawn); the recording of the last
// race is finished; the track is loaded when it changes (or online, or when
// a reload is forced); the robot lines are read; the riders the picks ask
// for stand behind the starting gates (robots from the roster, demo riders
// in the empty slots, the player on SETUP); the demo being played sets the
// clock and a recording starts. 1 when a track is loaded afterwards; 0 when
// the load failed (no track is loaded then).
int session_start_race(Session* session, const RaceStartRequest& request);
// Unloads the session's track with what is kept for it (the robots' lines).
void session_unload_track(Session* session);

// One race tick (1/128 s). The order of work is written out in the function.
void session_tick(Session* session);

// Once per frame after the ticks: a frame's share of the queued ruts dug
// into the ground (race_erosion_frame).
ErosionFrame session_erosion_frame(Session* session);

// Seeks the demo being played by SECONDS (-1 or +1 from the keys); false
// when it may not be sought (see demo_seek). Forward it may race on by
// whole ticks, without roost.
bool session_demo_seek(Session* session, double seconds);

// Time trial: restarts the attempt: the demos close, the ghosts go, and the
// player stands at a gate before the finish line, one further back with
// every restart in a row.
void session_time_trial_restart(Session* session);
// The time-trial abort: with "Backing Up Aborts Attempt" on (ENABLED), a
// back-up control rising through 0.5 restarts the attempt (once per press).
void session_time_trial_abort_check(Session* session, float back_up, bool enabled);
