// The one shared random generator (Mersenne Twister): race set-up, robots
// and roost all draw from it, so a seeded run repeats exactly.
#pragma once

#include <random>

extern std::mt19937 g_random;
