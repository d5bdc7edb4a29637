// The program's spine: start-up in a fixed order, the single-threaded main
// loop (draw a frame, pace it, run whole 1/128 s ticks) and the shutdown in
// reverse order.
#pragma once

#include "app/cmdline.h"
#include "app/pacing.h"
#include "core/slots.h"
#include "core/version.h"
#include "platform/controls.h"
#include "render/free_camera.h"
#include "sim/rider_controls.h"

struct Window;
struct Event;
struct AudioDevice;
struct ZFile;
struct Rider;
struct Session;

// View states of the main loop.
enum ViewState {
    view_riding = 0,
    view_editor = 2,
    view_chase = 3,
    view_tv = 4,
    view_no_track = 5,
};

constexpr int max_servers_history = 16;
// The fixed-file digest of the project's own generated shape files.
extern const char* const project_shape_digest;

// State that lives for the whole run.
struct App {
    CommandLine command_line;
    Window* window = nullptr;
    // The game's session: the world, the loaded track, the race, robots and
    // demos, from start-up to shutdown.
    Session* session = nullptr;
    int view_state = view_no_track;
    bool quit = false;
    bool paused = false;
    Pacing pacing;
    double now = 0;
    bool mouse_held = false;
    int cursor_x = -1, cursor_y = -1;  // the pointer at the last frame (menus)
    // Chase camera orbit (remote viewed riders).
    float chase_angle = 0, chase_distance = 10, chase_height = 5;
    // TV camera.
    int tv_camera = -1;
    bool tv_auto_switch = false;
    bool tv_sit_held = false;  // the sit/dab control was above 0.5 last tick
    float tv_zoom_speed = 0;
    FreeCamera free_camera;
    int screenshot_counter = 0;
    bool screenshot_wanted = false;  // taken after the next frame is drawn
    unsigned title_texture = 0;  // 0 when missing
    bool force_reload = false;   // the next race start reloads the track
    double frame_period = 0;     // the last frame's step (0 before the first)
    // Stutter monitor: threshold (0 = off) and the last checkpoint.
    double stutter_threshold = 0;
    double stutter_last = 0;
    bool fixed_files_ok = false;
    int frame_width = 0, frame_height = 0;
    double next_setup_report = 5;
    // The line-up of the current race (gate picks, race/race.h): the
    // start-up race has none; the menus set it; a warp run rotates it.
    int lineup[rider_slot_count] = {};
    ControlVector controls{};
    DabLatch dab_latch;  // the sticky sit/dab of the local rider
    // Audio output (null with --nosound or without a device) and the
    // --record-audio file that takes one captured fragment per tick.
    AudioDevice* audio = nullptr;
    ZFile* record_audio = nullptr;
};
extern App g_app;

// Runs the whole program; returns the process exit code.
int app_main(int argc, char** argv);

// The rider in the viewed slot (null when the slot is empty or out of
// range), and whether it is ridden from here rather than by a robot or over
// the network.
Rider* viewed_rider();
bool viewed_rider_is_local();

// The next input event for the tick whose wall-clock time is TICK_TIME in a
// frame read at NOW.
bool tick_take_event(Window* w, double tick_time, double now, Event* out);
// Engine-sound master gain for this frame: silent while paused or editing,
// full with no menu open, silent behind a menu over the local rider, a
// quarter behind a menu while watching someone else.
float engine_master_gain();
// Frames per captured fragment for --record-audio: one tick at 88320 Hz.
constexpr int record_audio_rate = 88320;

// Stutter monitor checkpoint: reports gaps above the threshold.
void stutter_checkpoint(const char* label);
// The fixed-file check over the seven contact shape files.
bool fixed_files_check(char digest_hex[41]);
// The demo file list built at start-up (display name, file name).
int demo_list_count();
const char* demo_list_name(int i);
const char* demo_list_file(int i);
