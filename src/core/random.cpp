/*
 * Default-constructed, so it starts from the standard default seed until reseeded.
 */
#include "core/random.h"

std::mt19937 g_random;
