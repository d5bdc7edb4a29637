// Timing: what the gate histories say. Every rider's front wheel crossing a
// timing gate is recorded in its gate history (the tick per gate index, -1
// for a gate skipped); laps, lap times, the running order, the length of a
// timed race, each rider's finish, riders off course, the penalty for
// cutting the track and the final results all follow from the histories.
// Nothing here needs the physics: a test can move a "rider" from gate to
// gate by hand.
//
// Gate indices count from the start: index k is entry k of the first-lap
// sequence while k < firstlap, then entry (k - firstlap) mod normallap of the
// normal lap. The lap line gates are firstlap - 1 + n * normallap.
#pragma once

#include "race/race.h"

#include <string>

// The track has timing gates: laps, finishing and results exist.
bool race_has_timing(const Race* race);
int race_first_lap_gates(const Race* race);   // firstlap
int race_normal_lap_gates(const Race* race);  // normallap
// Timing gate (its index in the track's gate array) that gate index K
// stands for; -1 when there is none.
int race_gate_for_index(const Race* race, long long k);
bool race_is_lap_line(const Race* race, long long k);

// Gate history access, bounded both ways: the tick at INDEX (-1 when
// skipped, missing or out of range), and setting it (extending the history
// with -1 entries; false, and nothing changes, for an index below 0 or at
// or past max_gate_history, or an empty slot number).
int race_gate_tick(const Race* race, int slot, long long index);
bool race_set_gate_tick(Race* race, int slot, long long index, int tick);
// Cuts the history back to LENGTH entries and the passed count to match
// (the time trial's next lap; demo rewinds). The finish latch goes.
void race_cut_history(Race* race, int slot, int length);

// Completed laps: 0 without timing gates, with normallap 0, or on the first
// lap; else (passed - firstlap) / normallap + 1.
int race_laps_completed(const Race* race, int slot);
int race_laps_completed_at(const Race* race, int passed);
// The position within the current lap: the passed count on the first lap,
// else (passed - firstlap) mod normallap + 1.
int race_lap_position(const Race* race, int slot);
// Lap LAP's time in seconds (0 when an entry it needs is missing or -1, or
// the lap is not completed); a negative LAP means the last completed lap.
float race_lap_time(const Race* race, int slot, int lap);
// The same in ticks.
int race_lap_ticks(const Race* race, int slot, int lap);
// The fastest lap from lap 2 on (0 with fewer than 2 completed laps); the
// earliest of equal times wins.
int race_best_lap(const Race* race, int slot);

// Tests SLOT's front wheel at (x, z) against the timing gates around its
// passed count and records a gate passed (see timing.cpp for the rules);
// finishes the rider at a lap line when the race is over for it, and
// updates the standings. True when a gate was passed.
bool race_test_gates(Race* race, int slot, float front_x, float front_z);

// Rebuilds the running order, settles a timed race's length and halfway
// lap, and builds the final results (writing "@results.txt") once no
// unfinished rider can change them. Does nothing while the results are final.
void race_update_standings(Race* race);
// The rider has finished (latched once true).
bool race_finished(Race* race, int slot);
// The rider takes far longer than the others over its last gates.
bool race_off_course(const Race* race, int slot);
// Whether the rider in SLOT collides with and is drawn for the local rider.
bool race_solid(const Race* race, int slot);
// Not drawn and silent: a remote rider that is not solid or has no recent
// state; while spectating, local riders other than the watched one.
bool race_hidden(const Race* race, int slot);
// Ticks added to the rider's time for cutting the track.
int race_cut_penalty(const Race* race, int slot);
// The leader has completed the laps that end the race.
bool race_leader_done(const Race* race);
// The list the results table and the running order bar show: the final
// results when final, else the running order.
const RaceEntry* race_displayed_list(const Race* race, int* count);
// The rider STEP places after SLOT (before it for a negative STEP) in the
// running order, clamped to its first and last; the leader when SLOT is not
// in it; no_slot for an empty order.
int race_order_neighbour(const Race* race, int slot, int step);

// "%d laps", "%d minutes" or "%d minutes + %d laps".
void race_length_text(const Race* race, char* buf, int size);
// The text of "@results.txt" (CR LF line ends) with DATE in its first line.
std::string race_results_text(const Race* race, long date);
// Rewrites "@results.txt" in the home directory through a temporary file;
// a failed write keeps the old file and logs why.
bool race_write_results(const Race* race);

// The results table as drawn: rows for every rider when final, else for
// finished riders only.
struct ResultsRow {
    int slot, position, laps;
    float gap;        // seconds behind the row above (0 for the first)
    float best_time;  // seconds
    int best_lap;
};
struct ResultsPenalty {
    int slot, laps;   // laps taken off
    float seconds;
};
struct ResultsTable {
    bool shown = false;  // the first rider of the displayed list has finished
    bool final = false;  // "Final Results", else "Unofficial Results"
    int row_count = 0;
    ResultsRow rows[rider_slot_count];
    float total_time = 0;  // final only: the winner's time
    int penalty_count = 0;
    ResultsPenalty penalties[rider_slot_count];
};
void race_results_table(Race* race, ResultsTable* table);
// "m:ss.mmm" as the results show times.
void race_format_time(float seconds, char* buf, int size);
