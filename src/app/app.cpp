#include "app/app.h"
#include "app/setup_report.h"
#include "app/views.h"
#include "core/alloc.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/timing.h"
#include "render/camera.h"
#include "render/flaggers.h"
#include "render/free_camera.h"
#include "render/gl_api.h"
#include "render/gl_layer.h"
#include "render/model_draw.h"
#include "render/race_number.h"
#include "render/render_params.h"
#include "render/scene.h"
#include "render/screenshot.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "sound/engine_sound.h"
#include "sound/rider_sound.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"
#include "ui/commands.h"
#include "ui/console.h"
#include "ui/draw2d.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/menu_pages.h"
#include "ui/menu_setup.h"
#include "ui/race_view.h"
#include "ui/screens.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The digest of the seven contact shape files our data generator writes
// (checked by a test against the generator's output).
const char* const project_shape_digest = "f8e94f8f60ffe4068d4b34cc7d3c7df7eda79214";

App g_app;

namespace {
// The digests of the seven fixed contact shape files that permit joining a
// server: the three the servers know, and our own generated set.
const char* const accepted_shape_digests[] = {
    "ee2bd2db0c54d7bd8fc462236101c0e504397245",
    "b415fe951efef9ad61196884906535c832dbc6f4",
    "c3a9426047a7a18c235dae0208b6f22a206890a3",
    project_shape_digest,
};

struct DemoEntry {
    std::string name, file;
};

// Lists built at start-up and freed at shutdown.
struct StartupLists {
    std::vector<std::string> video_mode_texts;
    std::vector<const char*> video_modes;
    std::vector<DemoEntry> demos;
};
StartupLists g_lists;

// The video mode choices: "Default Fullscreen", "Windowed", then every
// display mode of the first mode's depth.
void build_video_modes() {
    g_lists.video_mode_texts = {"Default Fullscreen", "Windowed"};
    const DisplayMode* modes = display_modes();
    for (const DisplayMode* m = modes; m->width; m++) {
        if (m->bits != modes[0].bits) continue;
        char text[32];
        snprintf(text, sizeof text, "%dx%d", m->width, m->height);
        bool listed = false;
        for (const std::string& t : g_lists.video_mode_texts)
            if (t == text) listed = true;
        if (!listed) g_lists.video_mode_texts.push_back(text);
    }
    for (const std::string& t : g_lists.video_mode_texts) g_lists.video_modes.push_back(t.c_str());
    choice_set_list(&g_config.video_mode, g_lists.video_modes.data(), (int)g_lists.video_modes.size());
}

// Rendering parameters from the settings, then the command line's overrides.
void derive_render_params(const CommandLine& o) {
    RenderParams& r = g_render_params;
    const Config& c = g_config;
    r.ground_detail_scale = c.ground_detail.value > 0 ? 0.125 / c.ground_detail.value : 0.125;
    r.ground_texture_reduction = (int)std::clamp(10 - c.ground_texture_detail.value, 0.0, 10.0);
    r.model_texture_reduction = (int)std::clamp(10 - c.model_texture_detail.value, 0.0, 10.0);
    r.terrain_texture_size = 32 << c.ground_texture_dim.index;
    double scale = std::clamp(100 - c.model_detail.value, 0.0, 100.0) * 0.02;
    r.lod_scale = scale > 1 ? scale * scale * scale : scale;
    r.lod_bias = 50 - 50 * std::clamp((c.model_detail.value - 10) * 0.05, 0.0, 1.0);
    if (o.texture_detail >= 0) r.model_texture_reduction = o.texture_detail;
    if (o.ground_texture_detail >= 0) r.ground_texture_reduction = o.ground_texture_detail;
    if (o.detail_given) r.ground_detail_scale = o.detail;
    if (o.max_detail_given) {
        r.max_detail_given = true;
        r.max_detail_distance = o.max_detail_distance;
        r.detail_fade_distance = o.max_detail_distance + 5;
    }
    if (o.lod_scale_given) r.lod_scale = o.lod_scale;
    if (o.lod_bias_given) r.lod_bias = o.lod_bias;
    r.fugly = o.fugly;
    r.print_orientation = o.print_orientation;
}

// Window size from the video mode; absurd sizes from a damaged configuration
// fall back to 640 x 480 so they cannot stop every later start.
void window_request_size(int* width, int* height, bool* fullscreen) {
    const char* mode = choice_text(&g_config.video_mode);
    *fullscreen = false;
    if (!strcmp(mode, "Windowed")) {
        *width = g_config.xres;
        *height = g_config.yres;
    } else if (!strcmp(mode, "Default Fullscreen") || sscanf(mode, "%dx%d", width, height) != 2) {
        *width = 0;
        *height = 0;
        *fullscreen = true;
        return;
    } else {
        *fullscreen = true;
    }
    if (*width < 64 || *height < 64 || *width > 16384 || *height > 16384) {
        *width = 640;
        *height = 480;
    }
}

void build_demo_list() {
    const char* const* list = files_list();
    for (int i = 0; list && list[i]; i++) {
        const char* name = list[i];
        size_t n = strlen(name);
        if (strncmp(name, "demos/", 6) != 0 || n < 7 + 6 || strcasecmp(name + n - 7, ".zrdemo") != 0) continue;
        const char* base = strrchr(name, '/') + 1;
        DemoEntry e{std::string(base, name + n - 7 - base), name};
        if (g_verbose) log_printf("%s -> %s\n", e.name.c_str(), e.file.c_str());
        g_lists.demos.push_back(e);
    }
}

bool is_pressed_control(const Event& e, const Binding& b) {
    return e.pressed && b.control_code && e.code == b.control_code;
}

// Keys the console reads besides the fixed controls.
struct ConsoleKeyCodes {
    unsigned home = 0, end = 0, del = 0, insert = 0;
    bool swallow_char = false;  // the character of the key that opened it
};
ConsoleKeyCodes g_console_keys;

void console_open() {
    g_menu.page = menu_page_console;
    g_console_keys.swallow_char = true;
}

// A key press while the console is open: characters edit the line, Esc
// closes it, the arrows, Home, End, Delete and the page keys move around.
void console_event(const Event& e) {
    const FixedControls& k = g_fixed_controls;
    unsigned code = e.code;
    if (code >= 0x1000) g_console_keys.swallow_char = false;
    if (code == 27 || (k.esc && code == k.esc)) {
        g_menu.page = menu_page_none;
        return;
    }
    struct {
        unsigned code;
        ConsoleKey key;
    } keys[] = {{k.up, console_key_up},           {k.down, console_key_down},
                {k.left, console_key_left},       {k.right, console_key_right},
                {k.page_up, console_key_page_up}, {k.page_down, console_key_page_down},
                {g_console_keys.home, console_key_home}, {g_console_keys.end, console_key_end},
                {g_console_keys.del, console_key_delete}};
    for (const auto& key : keys)
        if (key.code && code == key.code) {
            console_key(&g_console, key.key);
            return;
        }
    if (code == 13) {
        console_key(&g_console, console_key_enter);
    } else if (code == 8) {
        console_key(&g_console, console_key_backspace);
    } else if (code >= 32 && code < 256 && code != 127) {
        if (g_console_keys.swallow_char) g_console_keys.swallow_char = false;
        else console_key(&g_console, console_key_char, (char)code);
    }
}

// A press while a menu page is open, as the menus understand it: the
// arrows, Enter and keypad Enter, the page keys, Delete and Insert, the
// controller's D-pad, A and B, typed characters (Backspace and Tab among
// them), a left click at the pointer; anything else is "another key".
void menu_event(const Event& e) {
    const FixedControls& k = g_fixed_controls;
    unsigned code = e.code;
    if (k.cursor_left && code == k.cursor_left) {
        int x, y;
        controls_cursor(&x, &y);
        menu_click(x, y, g_app.frame_width, g_app.frame_height);
        return;
    }
    struct {
        unsigned code;
        MenuKey key;
    } keys[] = {{k.up, menu_key_up},
                {k.down, menu_key_down},
                {k.left, menu_key_left},
                {k.right, menu_key_right},
                {k.enter, menu_key_activate},
                {k.keypad_enter, menu_key_activate},
                {k.page_up, menu_key_page_up},
                {k.page_down, menu_key_page_down},
                {g_console_keys.del, menu_key_delete},
                {g_console_keys.insert, menu_key_insert}};
    for (const auto& key : keys)
        if (key.code && code == key.code) {
            menu_key(MenuKeyEvent{key.key});
            return;
        }
    switch (pad_button(code)) {
    case pad_dpad_up: menu_key(MenuKeyEvent{menu_key_up}); return;
    case pad_dpad_down: menu_key(MenuKeyEvent{menu_key_down}); return;
    case pad_dpad_left: menu_key(MenuKeyEvent{menu_key_left}); return;
    case pad_dpad_right: menu_key(MenuKeyEvent{menu_key_right}); return;
    case pad_a: menu_key(MenuKeyEvent{menu_key_activate}); return;
    case pad_b: menu_key(MenuKeyEvent{menu_key_back}); return;
    default: break;
    }
    // The characters of Enter and Esc come with their keys, which count.
    if (code == 8) menu_key(MenuKeyEvent{menu_key_backspace});
    else if (code == 9) menu_key(MenuKeyEvent{menu_key_tab});
    else if (code >= 32 && code < 256 && code != 127) menu_key(MenuKeyEvent{menu_key_char, (unsigned char)code});
    else if (code >= 256) menu_key(MenuKeyEvent{menu_key_other});
}

// Values changed in the menus go to "@config" once the menus close, so a
// crash later keeps them.
void save_menu_values() {
    if (menu_is_open() || !g_menu.values_changed) return;
    g_menu.values_changed = false;
    if (!config_write()) log_printf("Can't write config file\n");
}

// Routes one input event: the close control, the bindings, calibration, and
// the keys of the main loop.
void route_event(const Event& e) {
    if ((e.code == event_close || (g_fixed_controls.close && e.code == g_fixed_controls.close)) && e.pressed) {
        g_app.quit = true;
        return;
    }
    controls_route_event(e.code, e.pressed);
    if (g_fixed_controls.cursor_left && e.code == g_fixed_controls.cursor_left) g_app.mouse_held = e.pressed;
    if (calibration_running()) {
        if (e.pressed) calibration_key(e.code, g_game_clock);
        return;
    }
    // The console is a menu page: presses edit its line, releases are dropped.
    if (g_menu.page == menu_page_console) {
        if (e.pressed) console_event(e);
        return;
    }
    // Esc (or a controller's Start) opens the main menu, or closes every
    // menu; while a page is open it has the presses (not after its page
    // changed in this frame) and releases go nowhere.
    bool esc = e.pressed && ((g_fixed_controls.esc && e.code == g_fixed_controls.esc) || pad_button(e.code) == pad_start);
    if (esc) {
        menu_escape(g_app.view_state != view_no_track);
        save_menu_values();
        return;
    }
    if (menu_is_open()) {
        // A screenshot of a page, unless the key is typing into an item.
        if (is_pressed_control(e, g_config.screenshot_key) && !menu_takes_typing()) g_app.screenshot_wanted = true;
        if (e.pressed && !g_menu.page_changed) menu_event(e);
        save_menu_values();
        return;
    }
    // The editor's keys join here.
    if (is_pressed_control(e, g_config.console_key)) {
        console_open();
        return;
    }
    // Screenshots also work on the title screen (without a track).
    if (is_pressed_control(e, g_config.screenshot_key) && g_app.view_state != view_editor)
        g_app.screenshot_wanted = true;
    if (g_app.view_state == view_no_track) return;
    // Pause (not online); the step key runs one tick while paused.
    if (is_pressed_control(e, g_config.pause_key) && !g_app.session->race.online) g_app.paused = !g_app.paused;
    if (is_pressed_control(e, g_config.step_key)) view_step_tick();
    // Tab cycles the views; a digit picks a track camera.
    if (e.pressed && e.code == 9) view_cycle();
    if (e.pressed && e.code >= '0' && e.code <= '9') view_select_camera(e.code - '0');
    // The rewind and skip keys seek the demo being played by a second.
    if (is_pressed_control(e, g_config.rewind_key) && g_app.session->track.loaded) session_demo_seek(g_app.session, -1.0);
    if (is_pressed_control(e, g_config.skip_key) && g_app.session->track.loaded) session_demo_seek(g_app.session, 1.0);
    // The previous-bike and next-bike keys walk the running order.
    if (is_pressed_control(e, g_config.prev_key)) view_step_rider(-1);
    if (is_pressed_control(e, g_config.next_key)) view_step_rider(1);
}

void take_tick_events(double tick_time) {
    Event e;
    while (tick_take_event(g_app.window, tick_time, g_app.now, &e)) {
        stutter_checkpoint("getmessage");
        route_event(e);
    }
}

// The recording (capture mode) with --record-audio, none with --nosound,
// else the normal output.
void open_audio(const CommandLine& o) {
    if (!o.record_audio.empty()) {
        g_app.record_audio = file_create_safe(o.record_audio.c_str());
        if (!g_app.record_audio) log_printf("Can't create '%s' for the audio recording\n", o.record_audio.c_str());
        g_app.audio = audio_open_capture(g_app.window, record_audio_rate, (int)(record_audio_rate * tick_seconds));
    } else if (!o.nosound) {
        g_app.audio = audio_open(g_app.window);
    }
    if (!g_app.audio && !o.nosound) log_printf("Running without sound\n");
}

// With --record-audio every tick mixes one fragment (1380 bytes of 8-bit
// stereo) and appends it to the file.
void record_audio_tick() {
    if (!g_app.record_audio || !g_app.audio) return;
    if (const uint8_t* fragment = audio_captured_fragment(g_app.audio))
        file_write(g_app.record_audio, fragment, audio_fragment_bytes(g_app.audio));
}

// Closes the device (also the first thing given up when memory runs out).
void close_audio_device() {
    if (!g_app.audio) return;
    AudioDevice* device = g_app.audio;
    g_app.audio = nullptr;
    audio_close(device);
}

void close_audio_at_exit() {
    // The back end logs the closing; without one the log still says it.
    if (!g_app.audio) log_printf("Closing audio\n");
    close_audio_device();
    if (g_app.record_audio && !file_commit(g_app.record_audio))
        log_printf("Can't write the audio recording '%s'\n", g_app.command_line.record_audio.c_str());
    g_app.record_audio = nullptr;
}

// Once a frame, after the swap: every rider's engine note, then the audio pump.
void update_sound() {
    if (!g_app.audio) return;
    // The scene drawing places the listener at its camera.
    int viewed = g_app.session->race.viewed_slot;
    EngineLevels levels{engine_master_gain(), (float)g_config.volume.value, (float)g_config.comp_volume.value};
    // Hidden riders and demo riders cut short by the end of their file are
    // not heard.
    static bool silent[rider_slot_count];
    for (int slot = 0; slot < rider_slot_count; slot++)
        silent[slot] = race_hidden(&g_app.session->race, slot) || demo_rider_silent(&g_app.session->demo, slot);
    rider_engine_sounds_update(g_app.session->sim, levels, viewed, g_setup.bike_texture, silent);
    audio_pump(g_app.audio);
}

// The control vector drives the viewed bike when it is ridden from here.
void apply_controls_to_viewed_rider() {
    if (!viewed_rider_is_local()) return;
    ControlStyle style;
    style.reverse_steering = g_setup.choices[sc_reverse_steering];
    style.sticky_dab = g_setup.choices[sc_sticky_dab];
    rider_apply_controls(viewed_rider(), g_app.controls, style, &g_app.dab_latch);
}

// The TV camera's auto-switch: the sit/dab control turns it on and off;
// while on, the track's camera table picks the camera for the viewed
// rider's place in its lap.
void tv_auto_switch_tick(float sit) {
    bool held = sit > 0.5f;
    if (held && !g_app.tv_sit_held) g_app.tv_auto_switch = !g_app.tv_auto_switch;
    g_app.tv_sit_held = held;
    if (!g_app.tv_auto_switch || !viewed_rider()) return;
    int camera = camera_for_lap_position(&g_app.session->track.objects, race_lap_position(&g_app.session->race, g_app.session->race.viewed_slot));
    if (camera >= 0) g_app.tv_camera = camera;
}

// The local rider (the first of its kind in the world), or null.
Rider* local_rider() {
    for (int k = 0; g_app.session && k < rider_slot_count; k++)
        if (Rider* r = g_app.session->sim->riders[k]; r && r->kind == rider_local) return r;
    return nullptr;
}

// A setup change from the menus goes to the local rider unless it is moving;
// a refused change waits until the bike stands still, so the bike never
// rides on values the menus no longer show.
bool g_setup_pending = false;
void offer_setup_to_local_rider() {
    Rider* r = local_rider();
    g_setup_pending = r && !setup_apply_local(r, &g_setup, true);
}
void apply_pending_setup() {
    if (!g_setup_pending) return;
    Rider* r = local_rider();
    if (r && rider_speed(r) > 0.125f) return;
    if (r) setup_apply(r, &g_setup, true);
    g_setup_pending = false;
}

// One simulation tick (1/128 s of game time).
void run_tick() {
    take_tick_events(g_app.now - g_app.pacing.target_time + g_app.pacing.sim_time);
    stutter_checkpoint("processmessage");
    // A binding captured from Customize Controls is saved with the menus' values.
    bool calibrating = calibration_running();
    calibration_tick(g_game_clock);
    if (calibrating && !calibration_running()) g_menu.values_changed = true;
    apply_pending_setup();
    controls_read_analogue();
    g_app.controls = controls_build_vector();
    // A local viewed rider rides on the controls; otherwise they fly the
    // cameras.
    if (g_menu.page < 0 && g_app.view_state != view_no_track && g_app.view_state != view_editor &&
        viewed_rider_is_local()) {
        session_time_trial_abort_check(g_app.session, g_app.controls.v[control_back_up],
                                    !strcmp(choice_text(&g_config.time_trial_abort), "Yes"));
        apply_controls_to_viewed_rider();
    }
    if (g_menu.page < 0 && g_app.view_state == view_tv && !viewed_rider_is_local()) {
        const float* c = g_app.controls.v;
        tv_auto_switch_tick(c[control_sit]);
        g_app.free_camera.fov = (float)g_config.fov.value;
        free_camera_zoom_tick(&g_app.free_camera, &g_app.tv_zoom_speed, c[control_throttle], c[control_front_brake],
                              &g_app.session->track.terrain, tick_seconds);
    }
    if (g_menu.page < 0 && g_app.view_state == view_chase && !viewed_rider_is_local()) {
        const float* c = g_app.controls.v;
        chase_orbit_tick(c[control_steer], c[control_throttle], c[control_front_brake], c[control_shift], tick_seconds);
    }
    stutter_checkpoint("action");
    // An open menu freezes an offline race ridden from here.
    if (g_menu.page >= 0 && viewed_rider_is_local()) return;
    if (!g_app.paused && g_app.view_state != view_no_track) {
        session_tick(g_app.session);
        hud_graph_sample(viewed_rider());
        position_log_record(viewed_rider());
        stutter_checkpoint("tic");
        record_audio_tick();
    }
}

// What the console's commands reach in the app.
void install_command_hooks() {
    CommandHooks& h = g_command_hooks;
    h.sim = g_app.session->sim;
    h.track = &g_app.session->track;
    h.free_camera = &g_app.free_camera;
    h.frame_histogram = g_app.pacing.stats.histogram;
    h.frame_log = &g_app.pacing.stats.frame_log;
    h.stutter_threshold = &g_app.stutter_threshold;
    h.force_reload = &g_app.force_reload;
    h.rebuild_terrain_texture = [] {
        terrain_hide_decals = g_console_state.hide_decals != 0;
        int n = g_app.session->track.terrain.verts;
        if (n > 0) terrain_render_ground_changed(&g_app.session->track.terrain, 0, 0, n - 1, n - 1);
    };
    h.viewed_engine = []() -> const char* {
        const Rider* r = viewed_rider();
        return r && r->record ? r->record->engine_class : nullptr;
    };
    h.set_pipe = [](float length, float width, float gain, int first, int last) {
        EngineSound* e = engine_sound_in_slot(g_app.session->race.viewed_slot);
        if (!e || !viewed_rider()) return false;
        engine_sound_set_pipe(e, length, width, gain, first, last);
        return true;
    };
    h.name_demo = [](const char* name) {
        show_message("%s", demo_set_name(&g_app.session->demo, name, g_app.session->race.time_trial));
        return true;
    };
    g_console_keys.home = control_code("home");
    g_console_keys.end = control_code("end");
    g_console_keys.del = control_code("delete");
    g_console_keys.insert = control_code("insert");
}

// What the HUD draws this frame.
HudFrame hud_frame(int width, int height) {
    static int order[rider_slot_count];
    HudFrame f;
    f.width = width;
    f.height = height;
    f.frame_time = g_app.frame_period;
    f.sim = g_app.session->sim;
    f.track = g_app.session->track.loaded ? &g_app.session->track : nullptr;
    f.gate_drop_tick = g_app.session->race.gate_drop_tick;
    f.viewed = viewed_rider() ? g_app.session->race.viewed_slot : no_slot;
    f.dabbing = viewed_rider_is_local() && g_setup.choices[sc_sticky_dab] && g_app.dab_latch.down;
    f.lean_indicator = g_setup.choices[sc_lean_indicator] != 0;
    f.map_scale = g_config.map_scale;
    // This frame's counts: the scene's, and the running counters' growth
    // since the last frame.
    static long model_triangles = 0, program_switches = 0;
    const SceneFrameStats& stats = scene_frame_stats();
    f.stats.billboards = stats.billboards_drawn;
    f.stats.texture_changes = stats.texture_changes;
    f.stats.ground_polygons = terrain_render_stats().triangles;
    f.stats.model_polygons = (int)(g_model_draw_stats.triangles - model_triangles);
    f.stats.shader_changes = (int)(gl_program_switches() - program_switches);
    model_triangles = g_model_draw_stats.triangles;
    program_switches = gl_program_switches();
    if (g_app.session->track.loaded) {
        f.terrain_texture_age = terrain_render_texture_age(&g_app.session->track.terrain);
        f.reshades_pending = terrain_render_reshades_pending(&g_app.session->track.terrain);
    }
    f.erode_buffered = g_app.session->race.erosion.count;
    // The running order (the final results once final).
    int n;
    const RaceEntry* list = race_displayed_list(&g_app.session->race, &n);
    f.order = order;
    f.order_count = 0;
    for (int i = 0; i < n; i++)
        if (g_app.session && g_app.session->sim->riders[list[i].slot]) order[f.order_count++] = list[i].slot;
    f.finished = g_app.session->race.finished;
    static bool hidden[rider_slot_count];
    for (int slot = 0; slot < rider_slot_count; slot++) hidden[slot] = race_hidden(&g_app.session->race, slot);
    f.hidden = hidden;
    return f;
}

// The robots' numbers and names over their heads (not over the viewed
// rider in the riding and chase views: the HUD is about that one).
void draw_robot_labels(const Camera& camera, int height) {
    static WorldLabel labels[rider_slot_count];
    static RiderLabelText texts[rider_slot_count];
    int state = g_app.view_state;
    int skip = state == view_riding || state == view_chase ? g_app.session->race.viewed_slot : no_slot;
    int n = race_robot_labels(&g_app.session->race, g_app.session->sim, skip, labels, texts);
    for (int i = 0; i < n; i++) labels[i].max_size = hud_line_size(height);
    hud_draw_world_labels(camera, scene_projection(), labels, n);
}

void draw_frame(int width, int height) {
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view_update_paints();
    view_draw(width, height);
    // Without a track the title shows, unless a page covers it (the main
    // menu draws the title itself).
    if (g_app.view_state == view_no_track && !menu_current())
        draw_title(g_app.title_texture, width, height);
    // The HUD over the scene by view state, then "Paused", then the console.
    draw2d_begin(width, height);
    Camera camera;
    if (view_last_camera(&camera)) {
        hud_draw_position_log(camera, scene_projection());
        if (!g_app.command_line.hidden_hud) draw_robot_labels(camera, height);
    }
    if (!g_app.command_line.hidden_hud) {
        HudFrame f = hud_frame(width, height);
        int state = g_app.view_state;
        if (state == view_riding || state == view_chase) {
            hud_draw(f);
        } else {
            const Rider* r = viewed_rider();
            const char* name = r ? g_app.session->race.entrant[g_app.session->race.viewed_slot].name : "";
            if (state == view_tv && g_app.tv_auto_switch && !viewed_rider_is_local() && name[0])
                hud_draw_rider_name(name, width, height);
            hud_draw_text_lines(f);
        }
        if (g_app.session->track.loaded) {
            static RaceOverlayFrame overlay;
            overlay.width = width;
            overlay.height = height;
            overlay.game_clock = g_game_clock;
            race_overlay_frame(&g_app.session->race, g_app.session->sim, g_app.session->track.name.c_str(), viewed_rider() ? g_app.session->race.viewed_slot : no_slot,
                               &overlay);
            race_overlay_draw(overlay);
        }
    }
    if (g_app.paused && !g_app.command_line.hidden_pause) hud_draw_centre_text("Paused", 30, width, height);
    if (menu_current()) menu_draw(width, height);
    if (g_menu.page == menu_page_console) console_draw(g_console, width, height);
    draw2d_end();
}

// The loading screen of a track load.
void draw_loading_screen(const char* status) {
    if (g_app.window) draw_loading_frame(g_app.window, g_app.title_texture, status);
}

void install_track_hooks() {
    terrain_render_install();
    g_scene_terrain.paint = [](const Camera& c) { terrain_render_paint(&g_app.session->track.terrain, c); };
    g_scene_terrain.draw = [](const Camera& c) { terrain_render_mesh(&g_app.session->track.terrain, &g_app.session->track.objects.lighting, c); };
    loading_draw_hook = draw_loading_screen;
    busy_draw_hook = [](unsigned counter) {
        if (g_app.window) draw_busy_frame(g_app.window, counter);
    };
}

// Resets the race on track DIR (null: the selected one) with the line-up
// and length given, the player riding the profile's setup; a new track puts
// the free TV camera at its default place.
void start_race(const char* dir, const int* picks, int time_limit_ticks, int laps, bool record_demo) {
    std::string before = g_app.session->track.loaded ? g_app.session->track.dir : "";
    RaceStartRequest request;
    request.track_dir = dir;
    request.picks = picks;
    request.time_limit_ticks = time_limit_ticks;
    request.laps = laps;
    request.record_demo = record_demo;
    request.skill = g_config.skill.index;
    request.erosion_setting = g_app.command_line.erode;
    request.roost_density =
        g_app.command_line.roost_frequency >= 0 ? g_app.command_line.roost_frequency : (int)g_config.roost_density.value;
    request.editor = g_app.command_line.editor;
    request.local_setup = &g_setup;
    request.force_reload = g_app.force_reload;
    g_app.force_reload = false;
    bool started = session_start_race(g_app.session, request);
    g_app.dab_latch = DabLatch();
    if (started && g_app.session->track.dir != before)
        free_camera_place_default(&g_app.free_camera, &g_app.session->track.objects, &g_app.session->track.terrain);
    g_app.free_camera.fov = (float)g_config.fov.value;
}

// The race of a track set at start: the line-up is empty, so a robot rides
// slot 0 and the player watches it (a demo named on the command line will
// bring its own riders and length).
void start_startup_race(const char* dir) {
    for (int& pick : g_app.lineup) pick = pick_empty;
    start_race(dir, g_app.lineup, 0, 1000, false);
}

// A demo being played (named on the command line or chosen in the menus):
// its track, length and gate drop, its riders in the empty line-up, watched
// from the first of them; racing against it, the player rides from gate
// HUMAN_GATE (and records when asked to).
void start_demo_race(const DemoHeader& h, int human_gate = -1, bool record_demo = false) {
    for (int& pick : g_app.lineup) pick = pick_empty;
    if (human_gate >= 0 && human_gate < rider_slot_count) g_app.lineup[human_gate] = pick_human;
    RaceStartRequest request;
    request.record_demo = record_demo;
    request.track_dir = h.track;
    request.picks = g_app.lineup;
    request.time_limit_ticks = h.time_limit;
    request.laps = h.laps;
    request.gate_drop_tick = h.gate_drop;
    request.play_demo = true;
    request.skill = g_config.skill.index;
    request.roost_density = (int)g_config.roost_density.value;
    request.local_setup = &g_setup;
    if (session_start_race(g_app.session, request))
        free_camera_place_default(&g_app.free_camera, &g_app.session->track.objects, &g_app.session->track.terrain);
}

// The track chosen in the menus (the list's first when the choice is out
// of it).
const char* menu_track_dir() {
    return track_dir(std::clamp(g_config.track.index, 0, std::max(track_count() - 1, 0)));
}

bool record_demo_chosen() { return g_config.record.index == 1; }

// "Start" on New Race: the gates' picks, laps, minutes and skill; after the
// start the picks move on by the rotate-lineup option.
void menu_start_new_race() {
    menu_close();
    demo_close_playback(&g_app.session->demo);
    new_race_picks(g_config.slots, g_app.lineup);
    int minutes = (int)g_config.minutes.value;
    start_race(menu_track_dir(), g_app.lineup, (int)(60 * minutes / tick_seconds), (int)g_config.laps.value,
               record_demo_chosen());
    new_race_rotate_gates(g_config.slots, g_app.command_line.rotate_lineup);
}

void menu_start_time_trial() {
    menu_close();
    demo_close_playback(&g_app.session->demo);
    start_race(menu_track_dir(), nullptr, 0, 1000, false);
}

// A demo of the Playback Race page: watched, or raced against from the
// gate of the first "Human" of New Race (recording as New Race says; the
// demo layer refuses to record over the file being played).
void menu_start_playback(int demo, bool race_against) {
    char name[1100];
    snprintf(name, sizeof name, "@%s", demo_list_file(demo));
    DemoHeader h;
    if (!demo_open_playback(&g_app.session->demo, name, &h)) {
        show_message("Can't play demo '%.900s'", demo_list_name(demo));
        return;
    }
    menu_close();
    if (race_against) start_demo_race(h, race_against_gate(g_config.slots), record_demo_chosen());
    else start_demo_race(h);
}

// "Switch To Selected Mode Now": the window takes the chosen mode (the GL
// context stays).
void switch_to_chosen_video_mode() {
    int width, height;
    bool fullscreen;
    window_request_size(&width, &height, &fullscreen);
    window_request_mode(g_app.window, width, height, fullscreen);
}

void install_setup_menus() {
    MenuSetupHooks hooks;
    hooks.setup_changed = offer_setup_to_local_rider;
    hooks.switch_video_mode = switch_to_chosen_video_mode;
    // Detail and camera values follow at once; textures wait for a restart.
    hooks.graphics_changed = [] { derive_render_params(g_app.command_line); };
    hooks.driver_text = [](int line) {
        const GlContextFacts& gl = gl_context();
        return line == 0 ? gl.vendor.c_str() : line == 1 ? gl.renderer.c_str() : gl.version.c_str();
    };
    menu_setup_install(hooks);
}

void install_menus() {
    install_setup_menus();
    MenuPageHooks hooks;
    hooks.start_new_race = menu_start_new_race;
    hooks.start_time_trial = menu_start_time_trial;
    hooks.start_playback = menu_start_playback;
    hooks.quit = [] { g_app.quit = true; };
    hooks.demo_count = demo_list_count;
    hooks.demo_name = demo_list_name;
    menu_pages_install(hooks);
    g_menu_hooks.title_texture = g_app.title_texture;
    g_menu_hooks.clock = [] { return g_game_clock; };
}

// The pointer over an open page: moving selects what it is over, moving
// with the button held drags a slider.
void menu_pointer() {
    int x, y;
    controls_cursor(&x, &y);
    bool moved = x != g_app.cursor_x || y != g_app.cursor_y;
    g_app.cursor_x = x;
    g_app.cursor_y = y;
    if (!moved || !menu_current()) return;
    if (g_app.mouse_held) menu_drag(x, y, g_app.frame_width, g_app.frame_height);
    else if (!calibration_running()) menu_hover(x, y, g_app.frame_width, g_app.frame_height);
}

// With --warp (offline), a race whose leader has completed its laps makes
// way for a New Race with the current settings, the line-up moved on by one.
void warp_restart() {
    if (!g_app.command_line.warp || g_app.session->race.online || !race_leader_done(&g_app.session->race)) return;
    race_rotate_picks(g_app.lineup);
    int minutes = (int)g_config.minutes.value;
    start_race(g_app.session->track.dir.c_str(), g_app.lineup, (int)(60 * minutes / tick_seconds), (int)g_config.laps.value,
               !strcmp(choice_text(&g_config.record), "Yes"));
}

// The view state for this frame: a track appearing leaves the title for the
// riding view (with a viewed rider) or the TV camera; a local viewed rider
// forces the riding view unless spying from the TV camera, editing or
// chasing; without a track only the title remains.
void update_view_state() {
    int state = g_app.view_state;
    bool track = g_app.session->track.loaded;
    bool viewed = viewed_rider() != nullptr;
    if (state == view_no_track && track) {
        state = viewed ? view_riding : view_tv;
    } else if (!(g_config.spy && state == view_tv) && viewed_rider_is_local() && state != view_editor &&
               state != view_chase) {
        state = view_riding;
    }
    if (!track)
        state = view_no_track;
    else if (!viewed)
        state = view_tv;
    g_app.view_state = state;
}

// A windowed game's size goes into the settings as the window last
// reported it, drawn at or not (a resize just before the window vanishes).
void keep_window_size() {
    if (!g_app.window || window_is_fullscreen(g_app.window)) return;
    int width, height;
    window_size(g_app.window, &width, &height);
    if (width <= 0 || height <= 0) return;
    g_config.xres = width;
    g_config.yres = height;
}

void shutdown_game(int stage_from_audio_only) {
    if (!stage_from_audio_only) {
        if (g_app.session)
            for (const Rider* r : g_app.session->sim->riders)
                if (r && g_verbose) rider_log(r, "finished");
        rider_engine_sounds_free();
        session_destroy(g_app.session);
        g_app.session = nullptr;
        log_printf("Freeing memory (1)\n");
        log_printf("Closing input devices\n");
        controls_close();
    }
    close_audio_at_exit();
    sound_tables_free();
    log_printf("Writing config files\n");
    keep_window_size();
    if (!config_write()) log_printf("Can't write config file\n");
    log_printf("Freeing memory (2)\n");
    track_list_free();
    log_printf("Freeing memory (3)\n");
    g_lists = StartupLists{};
    log_printf("Freeing file list\n");
    files_free_index();
    log_printf("Freeing memory (4)\n");
    gl_shutdown();
    log_printf("Deleting textures\n");
    fonts_free();
    race_number_fonts_free();
    texture_collect(true);
    log_printf("Deleting models\n");
    model_collect(true);
    window_close(g_app.window);
    g_app.window = nullptr;
    log_printf("Frame steps: min %.9f max %.9f\n", g_app.pacing.stats.min_step, g_app.pacing.stats.max_step);
    log_close();
    zr_alloc_report();
}

void close_window_for_oom() {
    if (g_app.window) window_close(g_app.window);
    g_app.window = nullptr;
}

// Every 5 s of game clock, announce which setup values changed (to the
// server as chat once the network client exists; to the console here).
void report_setup_changes() {
    if (g_game_clock < g_app.next_setup_report) return;
    g_app.next_setup_report = g_game_clock + 5;
    char text[80];
    if (!setup_report_text(&g_setup, text, sizeof text)) return;
    show_message("%s", text);
    setup_report_snapshot(&g_setup);
}

void main_loop() {
    PacingClock clock = platform_pacing_clock();
    g_app.pacing.last_frame_time = clock_now_seconds();
    g_app.now = g_app.pacing.last_frame_time;
    while (!g_app.quit) {
        g_menu.page_changed = false;
        update_view_state();
        int x, y, width, height;
        if (window_begin_frame(g_app.window, &x, &y, &width, &height)) {
            g_app.frame_width = width;
            g_app.frame_height = height;
            keep_window_size();
            draw_frame(width, height);
            // The frame as drawn, before the swap: screenshots and video.
            if (g_app.screenshot_wanted) {
                g_app.screenshot_wanted = false;
                screenshot_take(width, height, &g_app.screenshot_counter);
            }
            if (g_app.command_line.record_video && !g_app.paused && g_app.view_state != view_no_track)
                record_video_frame(stdout, width, height);
            stutter_checkpoint("draw");
            if (g_app.command_line.glfinish) glFinish();
            if (!window_end_frame(g_app.window)) break;
            gl_frame_done();
            stutter_checkpoint("flip");
        }
        update_sound();
        stutter_checkpoint("sound");
        PacingRules rules;
        rules.lock_fps = g_app.command_line.lock_fps;
        rules.warp = g_app.command_line.warp;
        double now;
        double step = pace_frame(&g_app.pacing, rules, clock, tick_seconds, &now);
        g_app.frame_period = step;
        g_app.now = now;
        g_app.pacing.target_time += step;
        g_game_clock += step;
        messages_set_clock(g_game_clock);
        menu_pointer();
        while (g_app.pacing.sim_time < g_app.pacing.target_time && !g_app.quit) {
            g_app.pacing.sim_time += tick_seconds;
            run_tick();
        }
        if (g_app.view_state != view_no_track) {
            warp_restart();
            if (g_app.session->race.erosion_rate > 0 && g_app.session->track.loaded) {
                session_erosion_frame(g_app.session);
                stutter_checkpoint("erode");
            }
            // One low-detail block is reshaded every 2^reshade_delay frames
            // (every frame in the editor).
            int delay = std::clamp((int)g_config.reshade_delay.value, 0, 20);
            terrain_render_reshade(&g_app.session->track.terrain, g_app.view_state == view_editor ? 0 : (1 << delay) - 1);
            stutter_checkpoint("update");
        }
        messages_expire(g_game_clock);
        report_setup_changes();
    }
}
}  // namespace

Rider* viewed_rider() {
    int v = g_app.session->race.viewed_slot;
    return g_app.session && v >= 0 && v < rider_slot_count ? g_app.session->sim->riders[v] : nullptr;
}

bool viewed_rider_is_local() { return viewed_rider() && g_app.session->race.slot_kind[g_app.session->race.viewed_slot] == slot_local; }

bool tick_take_event(Window* w, double tick_time, double now, Event* out) {
    // Events stamped up to this tick's wall-clock time belong to it; the
    // last tick of a frame takes everything that is left.
    if (tick_time >= now) return window_next_event(w, out);
    ClockTime until{(int)tick_time, (int)((tick_time - (int)tick_time) * 1e6)};
    return window_next_event_until(w, until, out);
}

float engine_master_gain() {
    if (g_app.paused || g_app.view_state == view_editor) return 0;
    if (g_menu.page < 0) return 1;
    return viewed_rider_is_local() ? 0 : 0.25f;
}

void stutter_checkpoint(const char* label) {
    if (g_app.stutter_threshold <= 0) return;
    double now = clock_now_seconds();
    if (g_app.stutter_last > 0 && now - g_app.stutter_last > g_app.stutter_threshold)
        show_message("Stutter in %s - %f seconds", label, now - g_app.stutter_last);
    g_app.stutter_last = now;
}

bool fixed_files_check(char digest_hex[41]) {
    static const char* const shapes[] = {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
                                         "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp",
                                         "@generic_rider.shp"};
    Sha1 sha;
    sha1_begin(&sha);
    for (const char* name : shapes) sha1_add_file(&sha, name);
    uint8_t digest[20];
    sha1_finish(&sha, digest);
    sha1_hex(digest, digest_hex);
    for (const char* accepted : accepted_shape_digests)
        if (!strcmp(digest_hex, accepted)) return true;
    return false;
}

int demo_list_count() { return (int)g_lists.demos.size(); }
const char* demo_list_name(int i) { return g_lists.demos[i].name.c_str(); }
const char* demo_list_file(int i) { return g_lists.demos[i].file.c_str(); }

int app_main(int argc, char** argv) {
    // "--help" and "--version" print and touch nothing else.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(command_line_usage(), stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("Scrubwerk %s\n", scrubwerk_version);
            return 0;
        }
    }
    // Exactly "--open-home": nothing else is touched.
    if (argc == 2 && !strcmp(argv[1], "--open-home")) {
        files_open_home_in_browser();
        return 0;
    }
    messages_clear();
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    if (!files_locate_game_data()) {
        message_box("Problem starting Scrubwerk", "Can't find game data\n");
        return 1;
    }
    log_printf("Scrubwerk version %s\n", scrubwerk_version);

    config_defaults();
    for (TextSetting& h : g_config.server_name_hist) h.text[0] = 0;
    build_video_modes();
    // Defaults the file may override: the rider profile (bike
    // "yz250f(2017)", rider stability) and graphics preset 0.
    setup_install_profile();
    config_apply_preset(0);
    config_read();
    setup_report_snapshot(&g_setup);

    std::string error;
    ParseResult parsed = parse_command_line(argc, argv, &g_app.command_line, &error);
    if (parsed == parse_error) {
        fputs(error.c_str(), stderr);
        return 1;
    }
    if (parsed == parse_open_home) {
        files_open_home_in_browser();
        return 0;
    }
    CommandLine& o = g_app.command_line;
    if (o.verbose) g_verbose = o.verbose;
    if (!o.connect.empty()) o.track.clear();
    window_request_gl(o.gl_major, o.gl_minor, (GlDialect)o.gl_dialect);
    derive_render_params(o);

    // Controller mappings of the home directory (SDL reads
    // SDL_GAMECONTROLLERCONFIG itself) before the devices are found.
    char mappings[1100];
    if (file_home_path("@gamecontrollerdb.txt", mappings, sizeof mappings)) input_add_controller_mappings(mappings);

    int width, height;
    bool fullscreen;
    window_request_size(&width, &height, &fullscreen);
    g_app.window = window_open("Scrubwerk", width, height, (o.depth & 0xff) | (fullscreen ? window_fullscreen : 0),
                               0, o.zdepth, 0, 0);
    if (!g_app.window) {
        fprintf(stderr, "Can't create window: %s\n", log_last_error());
        return 1;
    }
    zr_set_out_of_memory_hooks(OutOfMemoryHooks{close_audio_device, close_window_for_oom, [](const char* caption, const char* text) {
        message_box(caption, "%s", text);
    }});

    if (!gl_load_entry_points()) {
        fputs("Can't initialize OpenGL\n", stderr);
        window_close(g_app.window);
        return 1;
    }
    const GlContextFacts& gl = gl_context();
    log_printf("GL_VENDOR: %s\n", gl.vendor.c_str());
    log_printf("GL_RENDERER: %s\n", gl.renderer.c_str());
    log_printf("GL_VERSION: %s\n", gl.version.c_str());
    log_printf("GL_EXTENSIONS: %s\n", gl.extensions.c_str());
    if (gl.major < 3 || (gl.major == 3 && gl.minor < 1)) {
        log_printf("OpenGL version too old\n");
        shutdown_game(1);
        return 1;
    }
    if (!gl_build_programs()) {
        fputs("Can't initialize shaders\n", stderr);
        gl_shutdown();
        window_close(g_app.window);
        log_close();
        return 1;
    }

    texture_init();
    scene_init();
    install_track_hooks();
    files_build_index();
    char shapes_hex[41];
    g_app.fixed_files_ok = fixed_files_check(shapes_hex);
    if (g_verbose) log_printf("Fixed files %s %s\n", shapes_hex, g_app.fixed_files_ok ? "ok" : "mismatch");
    // Paint lists for the rider menus, with the configured paints selected.
    setup_rebuild_paints(&g_setup);

    if (!track_list_build()) {
        fputs("No tracks found\n", stderr);
        log_printf("No tracks found\n");
        window_close(g_app.window);
        log_close();
        return 1;
    }
    build_demo_list();
    // Series files are parsed here.
    choice_set_list(&g_config.track, track_dirs(), track_count());
    if (!o.track.empty()) {
        int i = track_find(o.track.c_str());
        if (i >= 0) {
            g_config.track.index = i;
            snprintf(g_config.track_name, sizeof g_config.track_name, "%s", track_dir(i));
        }
    }
    open_audio(o);
    // The game's session: its world and the track it loads. Robots ride the
    // robot slots; --learn writes the lines they learn back.
    g_app.session = session_create((int)g_config.sim_threads.value);
    g_app.session->robots.practice = o.practice;
    if (o.learn >= 0) g_app.session->robots.learn = o.learn == 1;
    g_app.session->demo.accurate_skip = o.accurate_skip;
    scene_attach(&g_app.session->track, &g_app.session->robots.lines);

    int x, y;
    while (!window_begin_frame(g_app.window, &x, &y, &width, &height)) {
        Event e;
        while (window_next_event(g_app.window, &e)) route_event(e);
        if (g_app.quit) break;
        clock_sleep(0, 62500);
    }
    if (!g_app.quit) {
        glClearColor(0.196078f, 0.6f, 0.8f, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        fonts_load();
        race_number_fonts_load();
        hud_load_images();
        g_app.title_texture = texture_load("!@title.png");
        if (window_end_frame(g_app.window)) controls_open();
    }
    install_command_hooks();
    g_hud.render_stats = o.draw_render_stats;
    // The --track given: load it and reset the race; without a track the
    // loop starts at the title.
    // A demo file given plays with its own track.
    DemoHeader demo;
    bool playing = !g_app.quit && !o.file.empty() && demo_open_playback(&g_app.session->demo, o.file.c_str(), &demo);
    if (!o.file.empty() && !playing) log_printf("Can't play demo '%s'\n", o.file.c_str());
    install_menus();
    if (playing)
        start_demo_race(demo);
    else if (!g_app.quit && !o.track.empty())
        start_startup_race(o.track.c_str());
    else
        menu_open(menu_page_main);  // the title with the main menu
    if (g_verbose) log_printf("Main loop: %s\n", menu_is_open() ? "menus open" : "menus closed");
    main_loop();
    // A window taken away from outside still ends with the normal shutdown
    // (settings written), but not with the exit code of a clean quit.
    bool window_gone = window_lost(g_app.window);
    shutdown_game(0);
    clock_sleep(1, 0);
    return window_gone ? 1 : 0;
}
