// The simulation tick and the game clock, read across the program (and by
// track scripts).
#pragma once

// One simulation tick: 1/128 s. A variable, not a constant, because scripts
// read it.
extern double g_tick;
// Seconds of game time, advanced by every frame step; timers compare with it.
extern double g_game_clock;
