// What the race overlay shows, taken from the race: the intro, the running
// order (or the final results) with laps and gaps, the viewed rider's pit
// board and the results table.
#pragma once

#include "ui/hud.h"
#include "ui/race_overlay.h"

struct Race;
struct Sim;

// Fills F (its size and clock already set) from RACE, whose riders ride in
// SIM, on the track called TRACK_NAME; VIEWED is the watched slot (no_slot
// for none).
void race_overlay_frame(Race* race, const Sim* sim, const char* track_name, int viewed, RaceOverlayFrame* f);
// The lapping notice of the watched rider VIEWED: " number (seconds) " for
// each rider ahead in the running order that is about to lap it (empty when
// none), cut to whole entries within SIZE bytes.
void race_lapping_notice(const Race* race, int viewed, char* out, int size);

// Labels over the robots of the race: their number and name above each
// robot's rider, except over SKIP (the rider the camera rides with). Fills
// LABELS and their TEXTS (both rider_slot_count long); returns the count.
struct RiderLabelText {
    char text[96];
};
int race_robot_labels(const Race* race, const Sim* sim, int skip, WorldLabel* labels, RiderLabelText* texts);
