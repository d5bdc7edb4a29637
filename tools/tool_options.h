// What every program of the project answers before anything else:
// "--help" prints its usage on standard output and "--version" its version,
// and the program ends with code 0.
#pragma once

#include "core/version.h"

#include <cstdio>
#include <cstring>

// True when ARGV asked for help or the version (answered then).
inline bool tool_help_or_version(int argc, char** argv, const char* name, const char* usage) {
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(usage, stdout);
            return true;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("%s (Scrubwerk %s)\n", name, scrubwerk_version);
            return true;
        }
    }
    return false;
}
