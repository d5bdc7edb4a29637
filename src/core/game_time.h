// Time in the game: the length of one simulation tick, the unit of every
// race, demo and network time, and the game clock the frames advance.
#pragma once

// One simulation tick: 1/128 s. Race, demo and network times are whole
// tick counts.
constexpr double tick_seconds = 1.0 / 128.0;
// Seconds of game time, advanced by every frame step; timers compare with it.
extern double g_game_clock;
