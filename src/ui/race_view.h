// What the race overlay shows, taken from the race: the intro, the running
// order (or the final results) with laps and gaps, the viewed rider's pit
// board and the results table.
#pragma once

#include "ui/race_overlay.h"

struct Race;
struct Sim;

// Fills F (its size and clock already set) from RACE, whose riders ride in
// SIM, on the track called TRACK_NAME; VIEWED is the watched slot (no_slot
// for none).
void race_overlay_frame(Race* race, const Sim* sim, const char* track_name, int viewed, RaceOverlayFrame* f);
