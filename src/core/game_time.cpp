#include "core/game_time.h"

double g_tick = 1.0 / 128.0;
double g_game_clock = 0;
