/*
 * Builds the data name of one track file and checks that a line's parsed numbers are all finite.
 */
#include "track/reading.h"

#include <cmath>

std::string track_file(const std::string& track_dir, const char* file) { return "@" + track_dir + "/" + file; }

bool finite_all(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}
