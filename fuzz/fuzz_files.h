// What the targets for file readers share: a data directory of the fuzzing
// process's own under /tmp, where each input is written as a track file so
// the readers see it through the file layer, as they do in the game.
#pragma once

#include "core/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The data directory, made on first use with the folders "t" (a track) and
// "setups", and set as both the home and the data directory; removed at exit.
inline const std::string& fuzz_data_dir() {
    static std::string dir = [] {
        std::string d = "/tmp/zr_fuzz_" + std::to_string((long)getpid());
        mkdir(d.c_str(), 0755);
        mkdir((d + "/t").c_str(), 0755);
        mkdir((d + "/setups").c_str(), 0755);
        files_set_search_dirs(d.c_str(), d.c_str());  // home too: the configuration is written there
        // The exit handler runs after the string is destroyed: it keeps a copy of its own.
        static char removal[128];
        snprintf(removal, sizeof removal, "rm -rf '%s'", d.c_str());
        atexit([] { std::system(removal); });
        return d;
    }();
    return dir;
}

// Writes BYTES to RELATIVE ("t/terrain.hf") in the data directory; its data
// name ("@t/terrain.hf").
inline std::string fuzz_put(const char* relative, const uint8_t* data, size_t size) {
    std::string path = fuzz_data_dir() + "/" + relative;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    return std::string("@") + relative;
}
inline std::string fuzz_put(const char* relative, const std::string& text) {
    return fuzz_put(relative, (const uint8_t*)text.data(), text.size());
}
