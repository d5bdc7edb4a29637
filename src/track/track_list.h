// The installed tracks: every data directory holding terrain.hf (or
// terrain.hf.gz), with display names from their desc files, sorted by name.
#pragma once

// Builds the list from the file list once; 1 when at least one track exists.
int track_list_build();
int track_count();
const char* track_dir(int i);
const char* track_display_name(int i);
// The null-terminated array of directories (for the "track" choice).
const char* const* track_dirs();
// The index of the directory (exact match), or -1.
int track_find(const char* dir);
void track_list_free();
// Reads a display name from the bytes of a desc file: up to the first NUL,
// LF or CR.
void track_name_from_desc(const char* bytes, int length, char* out, int size);
