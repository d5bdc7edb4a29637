/*
 * Builds, once until freed, the sorted list of track directories by scanning the file index for
 * terrain.hf or terrain.hf.gz, naming each from the first line of its desc file. It also keeps a
 * null-terminated array of directory pointers for choice lists. That array points into the strings
 * held by the entries, so the entries must not change after the build; track_list_free resets both
 * together with the built flag, so the next build scans again.
 */
#include "track/track_list.h"
#include "track/loading.h"
#include "core/files.h"
#include "core/log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct TrackEntry {
    std::string dir, name;
};

struct TrackList {
    bool built = false;
    std::vector<TrackEntry> tracks;
    std::vector<const char*> dirs;  // null-terminated
};
TrackList g_tracks;

// True when s ends with suffix, setting *stem to the length before it; *stem is untouched on
// false. For "a/b/terrain.hf" and "/terrain.hf", stem is 3, giving directory "a/b".
bool ends_with(const char* s, const char* suffix, size_t* stem) {
    size_t n = strlen(s), m = strlen(suffix);
    if (n < m || strcmp(s + n - m, suffix) != 0) return false;
    *stem = n - m;
    return true;
}

// Case-insensitive ordering: the first differing lowered byte decides, otherwise the shorter
// string sorts first, so "Abc" comes before "abcd".
int compare_nocase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        int ca = tolower((unsigned char)a[i]), cb = tolower((unsigned char)b[i]);
        if (ca != cb) return ca - cb;
    }
    return (int)a.size() - (int)b.size();
}
}  // namespace

void track_name_from_desc(const char* bytes, int length, char* out, int size) {
    // The first line, without control characters but TAB (the name is
    // shown and logged).
    int n = 0;
    // Stops at length, after size - 1 output bytes, or at NUL, LF or CR; size must be at least 1
    // so the terminator fits.
    for (int i = 0; i < length && n < size - 1 && bytes[i] && bytes[i] != '\n' && bytes[i] != '\r'; i++)
        if (((unsigned char)bytes[i] >= 32 && bytes[i] != 127) || bytes[i] == '\t') out[n++] = bytes[i];
    out[n] = 0;
}

int track_list_build() {
    // A repeated call does not rescan; it reports on the list from the first build.
    if (g_tracks.built) return g_tracks.tracks.empty() ? 0 : 1;
    g_tracks.built = true;
    const char* const* list = files_build_index();
    for (int i = 0; list && list[i]; i++) {
        busy_tick();
        size_t stem;
        if (!ends_with(list[i], "/terrain.hf", &stem) && !ends_with(list[i], "/terrain.hf.gz", &stem)) continue;
        std::string dir(list[i], stem);
        // A directory holding both terrain.hf and terrain.hf.gz is listed once.
        bool seen = false;
        for (const TrackEntry& t : g_tracks.tracks)
            if (t.dir == dir) seen = true;
        if (seen) continue;
        // Without a desc file the directory doubles as the display name.
        TrackEntry entry{dir, dir};
        std::string desc = "@" + dir + "/desc";
        ZFile* f = file_open(desc.c_str(), "rb");
        if (f) {
            char bytes[256];
            // At most 256 bytes are read, so the name is whatever first line lies within them.
            int n = file_read(f, bytes, sizeof bytes);
            file_close(f);
            char name[256];
            track_name_from_desc(bytes, n, name, sizeof name);
            entry.name = name;
        }
        g_tracks.tracks.push_back(entry);
    }
    // Equal names keep their order from the file list.
    std::stable_sort(g_tracks.tracks.begin(), g_tracks.tracks.end(),
                     [](const TrackEntry& a, const TrackEntry& b) { return compare_nocase(a.name, b.name) < 0; });
    for (const TrackEntry& t : g_tracks.tracks) {
        if (g_verbose) log_printf("%s -> %s\n", t.dir.c_str(), t.name.c_str());
        // Pointers are taken only after sorting, because sorting moves the strings; they stay
        // valid since the entries are not changed again until track_list_free.
        g_tracks.dirs.push_back(t.dir.c_str());
    }
    g_tracks.dirs.push_back(nullptr);
    return g_tracks.tracks.empty() ? 0 : 1;
}

int track_count() { return (int)g_tracks.tracks.size(); }

const char* track_dir(int i) {
    return (i >= 0 && i < track_count()) ? g_tracks.tracks[i].dir.c_str() : nullptr;
}

const char* track_display_name(int i) {
    return (i >= 0 && i < track_count()) ? g_tracks.tracks[i].name.c_str() : nullptr;
}

// Null before a build; after a build the array holds at least the terminator, even with no tracks.
const char* const* track_dirs() { return g_tracks.dirs.empty() ? nullptr : g_tracks.dirs.data(); }

int track_find(const char* dir) {
    for (int i = 0; i < track_count(); i++)
        if (g_tracks.tracks[i].dir == dir) return i;
    return -1;
}

void track_list_free() { g_tracks = TrackList{}; }
