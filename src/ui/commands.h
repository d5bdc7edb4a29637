// The console's command table. A command line (without its "/" or
// backslash) is matched against the table in order: exact commands must be
// the whole line, word commands must be followed by a space or the end, and
// prefix commands match their leading letters and read their arguments
// from whatever follows ("/fovx 3" is fov with the argument "x 3"). A line
// matching nothing is ignored. The console also owns the camera keyframes
// of the key-framed camera and the position log.
#pragma once

#include "render/camera.h"

#include <vector>

struct FreeCamera;
struct LoadedTrack;
struct Sim;

enum CommandMatch { match_exact, match_word, match_prefix };
struct ConsoleCommand {
    const char* name;
    CommandMatch match;
    void (*run)(const char* args);
};

// The entry of TABLE (COUNT entries) that LINE names, with *ARGS pointing
// at its arguments; null when none does.
const ConsoleCommand* command_find(const ConsoleCommand* table, int count, const char* line, const char** args);
// The game's table.
const ConsoleCommand* console_commands(int* count);
// Runs LINE through the game's table.
void commands_run(const char* line);

// What the commands reach above this library; the app fills it at start-up
// (a null member makes its commands report that they cannot act).
struct CommandHooks {
    Sim* sim = nullptr;
    const LoadedTrack* track = nullptr;  // the game's (loaded or not)
    FreeCamera* free_camera = nullptr;
    unsigned* frame_histogram = nullptr;     // 8 buckets, fastest first
    std::vector<float>* frame_log = nullptr;  // measured frame periods
    double* stutter_threshold = nullptr;
    bool* force_reload = nullptr;
    // The demo writer's new name for the recording; false with no
    // recording to name.
    bool (*name_demo)(const char* name) = nullptr;
    // Rebuilds the whole terrain texture (decals shown or hidden).
    void (*rebuild_terrain_texture)() = nullptr;
    // The viewed rider's exhaust pipe: length, width, gain, first and last
    // tap; false when no rider is viewed.
    bool (*set_pipe)(float length, float width, float gain, int first, int last) = nullptr;
    // The viewed rider's engine kind ("250f", "450f", ...), or null.
    const char* (*viewed_engine)() = nullptr;
};
extern CommandHooks g_command_hooks;

// The key-framed camera: keys kept sorted by tick; while on, the 3D views
// follow the path at the race tick instead of their own cameras.
struct KeyCam {
    int on = 0;
    std::vector<CameraKey> keys;
};
extern KeyCam g_keycam;
// Adds KEY after the keys of the same or an earlier tick.
void keycam_add(const CameraKey& key);

struct ConsoleState {
    int hide_decals = 0;
    // The position log: points with their texts, bit 0 of the flags records
    // the wheels' deformation details, every SPACING feet.
    struct LogPoint {
        float x, y, z;
        char text[1024];
    };
    std::vector<LogPoint> log_points;
    int log_flags = 0;
    float log_spacing = 10;
};
extern ConsoleState g_console_state;

// While bit 0 of the log flags is set: adds a point for rider R when its
// frame is more than the spacing away from the last one, with the wheels'
// ground details as its text (once per tick).
struct Rider;
void position_log_record(const Rider* r);

// Reads camera keys from the lines of FILE_TEXT into KEYS; false (and KEYS
// untouched) when any line is not nine readable numbers.
bool camera_keys_parse(const char* file_text, std::vector<CameraKey>* keys);
