/*
 * One program-wide Mersenne Twister engine, built with the library's default seed.
 */
#include "app/random.h"

std::mt19937 g_random;
