/*
 * Storage for the game clock, which starts at zero seconds.
 */
#include "core/game_time.h"

double g_game_clock = 0;
