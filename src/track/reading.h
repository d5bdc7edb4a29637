// What the readers of a track's files share.
#pragma once

#include "core/files.h"

#include <string>

// "@TRACK_DIR/FILE": the data name of one file of a track.
std::string track_file(const std::string& track_dir, const char* file);
// Whether the N numbers a line gave are all finite; a line with any other is
// unreadable.
bool finite_all(const float* v, int n);

// Runs READ(ZFile*) on "@TRACK_DIR/FILE" when that file exists.
template <typename Read>
void read_track_file(const std::string& track_dir, const char* file, Read read) {
    if (ZFile* f = file_open(track_file(track_dir, file).c_str(), "rb")) {
        read(f);
        file_close(f);
    }
}
