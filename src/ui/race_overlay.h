// The race overlay over the 3D view: the race intro title, the running
// order bar with its lap sign, the pit board of the viewed rider, the
// lapping notice and the results table. It draws what a RaceOverlayFrame
// says; the race session's figures reach it through race_overlay_frame
// (ui/race_view.h), so the drawing can be tested with any figures.
#pragma once

#include "core/slots.h"

struct Sim;

// One rider of the running order or of the results.
struct OverlayEntry {
    int slot = no_slot;
    char number[8] = "";
    char name[32] = "";
    int laps = 0;           // completed laps
    bool has_gap = false;   // a time behind the rider ahead / the leader is known
    float gap = 0;          // seconds
    bool finished = false;
    bool local = false;     // ridden from here: its results row in its own colour
    float best_time = 0;    // seconds, 0 = none
    int best_lap = 0;
    bool penalized = false;
    int laps_off = 0;       // laps taken off for cutting
    float penalty = 0;      // seconds added for cutting
};

struct RaceOverlayFrame {
    int width = 0, height = 0;
    double game_clock = 0;  // seconds, scrolls the running order
    // The intro: during the first 3 s of the race, the track's long name and
    // the race length text.
    double race_seconds = 0;
    char track_name[128] = "";
    char length_text[64] = "";
    // The running order (or the final results once final), leader first.
    OverlayEntry order[rider_slot_count];
    int order_count = 0;
    int leader_laps = 0, total_laps = 0;  // total 0: no laps (no timing gates)
    // The pit board of the viewed rider (when SHOW).
    struct PitBoard {
        bool show = false;
        char number[8] = "";
        bool time_trial = false;
        int lap = 0, position = 0;
        bool has_gap = false;
        float gap = 0;  // seconds: negative behind the rider ahead
        float last_lap = 0, best_lap = 0;
    } pit;
    char lapping[256] = "";  // the lapping notice's line; empty: none
    // The results table.
    bool results = false, results_final = false;
    OverlayEntry rows[rider_slot_count];
    int row_count = 0;
    float total_time = 0;  // seconds, shown when final
};

// Draws the overlay (between draw2d_begin and draw2d_end).
void race_overlay_draw(const RaceOverlayFrame& f);
// Pieces, for views that show only some of it.
void race_overlay_intro(const RaceOverlayFrame& f);
void race_overlay_order_bar(const RaceOverlayFrame& f);
void race_overlay_pit_board(const RaceOverlayFrame& f);
void race_overlay_results(const RaceOverlayFrame& f);

// "%d:%02d.%d" and "%d:%02d.%03d" of a time in seconds.
void format_tenths(float seconds, char* out, int size);
void format_millis(float seconds, char* out, int size);

// The first entry the scrolling bar draws at game clock CLOCK with COUNT
// riders, and how far left (in entry widths) the row is moved.
int order_bar_first(double clock, int count, float* shift);
