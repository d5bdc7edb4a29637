/*
 * Holds the global Config, its defaults, and a key table built once that maps each "@config" key
 * to a field of g_config and its kind. Reading splits each line at '=' and hands it to config_set,
 * which parses by kind and clamps, unless a profile hook claims the key first. Writing walks the
 * table, so the file's key order is build_table's order, and the profile lines go just before
 * video_mode. The track choice is special: its name is kept in track_name until choice_set_list
 * supplies the installed list. Presets set a group of graphics settings together, and
 * config_current_preset recognises one.
 */
#include "core/config.h"
#include "core/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

Config g_config;

namespace {
// ChoiceSettings keep pointers into these arrays, so they need static storage.
const char* const no_yes[] = {"No", "Yes"};
const char* const skills[] = {"Novice", "Amateur", "Expert"};
const char* const slot_choices[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char* const compress_choices[] = {"No", "Yes", "Always"};
const char* const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                      "Shaders/Direct"};
const char* const playback_modes[] = {"Playback Only", "Race Against"};
// Also used as a marker: while track.choices still points here, the installed track list has not
// been set (see the write and config_set paths).
const char* const default_track_choices[] = {"rabbithill"};
const char* const default_video_modes[] = {"Default Fullscreen", "Windowed"};
const char* const default_server = "localhost";

// The table and the settings keep pointers to these keys and captions ("slot00", "Gate 1",
// "server_name_hist00"...), so they are static.
char slot_keys[gate_slot_count][8];
char slot_captions[gate_slot_count][12];
char history_keys[server_history_count][24];

struct ProfileHooks {
    bool (*read)(const char* key, const char* value) = nullptr;
    void (*write)(ZFile* f) = nullptr;
};
ProfileHooks g_profile;

// Filled only by build_table and never grown after, so pointers returned by config_table and
// config_find stay valid.
std::vector<SettingEntry> g_table;

ChoiceSetting choice(const char* caption, const char* const* list, int count, int index) {
    return ChoiceSetting{caption, list, count, index};
}
NumberSetting number(const char* caption, double value, double step, double lo, double hi) {
    return NumberSetting{caption, value, step, lo, hi};
}
// The axis starts closed (-1). binding_read_value resets the range and the control before parsing
// the default name.
Binding binding(const char* caption, const char* control) {
    Binding b{};
    b.caption = caption;
    b.axis = -1;
    b.high = 1;
    binding_read_value(&b, control);
    return b;
}

void add(const char* key, SettingKind kind, void* record) { g_table.push_back(SettingEntry{key, kind, record}); }

// The early return makes repeated calls harmless. The records are addresses inside g_config, which
// config_defaults assigns in place, so the table stays valid across resets.
void build_table() {
    if (!g_table.empty()) return;
    Config& c = g_config;
    add("xres", setting_int, &c.xres);
    add("yres", setting_int, &c.yres);
    add("draw_fps", setting_int, &c.draw_fps);
    add("draw_time", setting_int, &c.draw_time);
    add("draw_ping", setting_int, &c.draw_ping);
    add("draw_speed", setting_int, &c.draw_speed);
    add("spy", setting_int, &c.spy);
    add("track", setting_choice, &c.track);
    add("record", setting_choice, &c.record);
    add("skill", setting_choice, &c.skill);
    add("minutes", setting_number, &c.minutes);
    add("laps", setting_number, &c.laps);
    for (int i = 0; i < gate_slot_count; i++) {
        snprintf(slot_keys[i], sizeof slot_keys[i], "slot%02d", i);
        add(slot_keys[i], setting_choice, &c.slots[i]);
    }
    add("ghost_fade_distance", setting_number, &c.ghost_fade_distance);
    add("time_trial_abort", setting_choice, &c.time_trial_abort);
    add("video_mode", setting_choice, &c.video_mode);
    add("server_name", setting_text, &c.server_name);
    for (int i = 0; i < server_history_count; i++) {
        snprintf(history_keys[i], sizeof history_keys[i], "server_name_hist%02d", i);
        add(history_keys[i], setting_text, &c.server_name_hist[i]);
    }
    add("ground_detail", setting_number, &c.ground_detail);
    add("ground_texture_detail", setting_number, &c.ground_texture_detail);
    add("ground_texture_dim", setting_choice, &c.ground_texture_dim);
    add("ground_mipmaps", setting_choice, &c.ground_mipmaps);
    add("texture_compress", setting_choice, &c.texture_compress);
    add("render_texture", setting_choice, &c.render_texture);
    add("use_shader", setting_choice, &c.use_shader);
    add("roost_density", setting_number, &c.roost_density);
    add("reshade_delay", setting_number, &c.reshade_delay);
    add("lens_flare", setting_choice, &c.lens_flare);
    add("reflections", setting_choice, &c.reflections);
    add("hide_rider", setting_choice, &c.hide_rider);
    add("rigid_camera", setting_choice, &c.rigid_camera);
    add("model_detail", setting_number, &c.model_detail);
    add("model_texture_detail", setting_number, &c.model_texture_detail);
    add("fov", setting_number, &c.fov);
    add("first_person_height", setting_number, &c.first_person_height);
    add("first_person_angle", setting_number, &c.first_person_angle);
    add("first_person_gimbal", setting_number, &c.first_person_gimbal);
    add("third_person_height", setting_number, &c.third_person_height);
    add("third_person_distance", setting_number, &c.third_person_distance);
    add("volume", setting_number, &c.volume);
    add("comp_volume", setting_number, &c.comp_volume);
    add("playback_mode", setting_choice, &c.playback_mode);
    add("billboard_optimize_lookahead", setting_int, &c.billboard_optimize_lookahead);
    add("message_lines", setting_int, &c.message_lines);
    add("demo_backups", setting_int, &c.demo_backups);
    add("map_scale", setting_float, &c.map_scale);
    add("sim_threads", setting_number, &c.sim_threads);
    add("throttle_key", setting_binding, &c.throttle_key);
    add("front_brake_key", setting_binding, &c.front_brake_key);
    add("rear_brake_key", setting_binding, &c.rear_brake_key);
    add("left_key", setting_binding, &c.left_key);
    add("right_key", setting_binding, &c.right_key);
    add("clutch_key", setting_binding, &c.clutch_key);
    add("upshift_key", setting_binding, &c.upshift_key);
    add("downshift_key", setting_binding, &c.downshift_key);
    add("dab_key", setting_binding, &c.dab_key);
    add("back_up_key", setting_binding, &c.back_up_key);
    add("lean_forward_key", setting_binding, &c.lean_forward_key);
    add("lean_backward_key", setting_binding, &c.lean_backward_key);
    add("pause_key", setting_binding, &c.pause_key);
    add("step_key", setting_binding, &c.step_key);
    add("rewind_key", setting_binding, &c.rewind_key);
    add("skip_key", setting_binding, &c.skip_key);
    add("prev_key", setting_binding, &c.prev_key);
    add("next_key", setting_binding, &c.next_key);
    add("console_key", setting_binding, &c.console_key);
    add("screenshot_key", setting_binding, &c.screenshot_key);
}

// Exact, case-sensitive match; -1 when the text is absent.
int index_of(const char* const* list, int count, const char* text) {
    for (int i = 0; i < count; i++)
        if (strcmp(list[i], text) == 0) return i;
    return -1;
}

void write_value(ZFile* f, const SettingEntry& e) {
    switch (e.kind) {
    case setting_int:
        file_printf(f, "%s=%d\n", e.key, *(int*)e.record);
        break;
    // %f writes six decimals: 5 becomes "5.000000". parse_finite reads it back unchanged.
    case setting_number:
        file_printf(f, "%s=%f\n", e.key, ((NumberSetting*)e.record)->value);
        break;
    case setting_float:
        file_printf(f, "%s=%f\n", e.key, (double)*(float*)e.record);
        break;
    case setting_choice:
        // While only the default list exists, the kept name is written, so a configured track not
        // yet listed survives a write.
        if (e.record == &g_config.track && g_config.track.choices == default_track_choices)
            file_printf(f, "%s=%s\n", e.key, g_config.track_name);
        else
            file_printf(f, "%s=%s\n", e.key, choice_text((ChoiceSetting*)e.record));
        break;
    case setting_text:
        file_printf(f, "%s=%s\n", e.key, ((TextSetting*)e.record)->text);
        break;
    // A binding with neither an axis nor a control writes no line.
    case setting_binding: {
        char value[600];
        if (binding_format_value((Binding*)e.record, value, sizeof value)) file_printf(f, "%s=%s\n", e.key, value);
        break;
    }
    }
}
}  // namespace

// Text without a leading number, inf and nan are rejected. Trailing text is ignored: "12abc" reads
// as 12.
bool parse_finite(const char* text, double* out) {
    double v;
    if (sscanf(text, "%lf", &v) != 1 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A non-finite value keeps the old one. Others clamp: fov 200 becomes 170.
void number_setting_set(NumberSetting* s, double value) {
    if (!std::isfinite(value)) return;
    if (value < s->minimum) value = s->minimum;
    if (value > s->maximum) value = s->maximum;
    s->value = value;
}

void number_setting_read(NumberSetting* s, const char* text) {
    double v;
    if (parse_finite(text, &v)) number_setting_set(s, v);
}

// Unknown text leaves the index unchanged.
bool choice_setting_read(ChoiceSetting* s, const char* text) {
    int i = index_of(s->choices, s->count, text);
    if (i < 0) return false;
    s->index = i;
    return true;
}

// An out-of-range index yields "" instead of reading past the list.
const char* choice_text(const ChoiceSetting* s) {
    if (s->index < 0 || s->index >= s->count) return "";
    return s->choices[s->index];
}

// The current text is copied before the list pointer changes, because it points into the old list.
// It is then looked up in the new list, falling back to index 0.
void choice_set_list(ChoiceSetting* s, const char* const* choices, int count) {
    const char* current = (s->index >= 0 && s->index < s->count) ? s->choices[s->index] : nullptr;
    std::string keep = current ? current : "";
    s->choices = choices;
    s->count = count;
    int i = current ? index_of(choices, count, keep.c_str()) : -1;
    s->index = i >= 0 ? i : 0;
    if (s == &g_config.track) {
        // The configured name waits for the list; a name that is not
        // installed leaves the preselection as it was.
        int t = index_of(choices, count, g_config.track_name);
        if (t >= 0) s->index = t;
        // track_name now names the real selection, so an uninstalled name is replaced on the next
        // write.
        snprintf(g_config.track_name, sizeof g_config.track_name, "%s", choice_text(s));
    }
}

void config_defaults() {
    Config& c = g_config;
    // Resets every field first; config_read afterwards overwrites these values.
    c = Config{};
    c.xres = 640;
    c.yres = 480;
    c.draw_ping = 1;
    c.track = choice("Track", default_track_choices, 1, 0);
    snprintf(c.track_name, sizeof c.track_name, "rabbithill");
    c.record = choice("Record Demo", no_yes, 2, 0);
    c.skill = choice("Robot Skill", skills, 3, 0);
    c.minutes = number("Minutes", 0, 1, 0, 60);
    c.laps = number("Laps", 5, 1, 0, 50);
    for (int i = 0; i < gate_slot_count; i++) {
        snprintf(slot_captions[i], sizeof slot_captions[i], "Gate %d", i + 1);
        int who = 0;
        // Default grid: indices 17, 18, 20, 21 and 22 ("Gate 18", "Gate 19", "Gate 21" to "Gate
        // 23") are Robot, index 19 ("Gate 20") is Human, and every other gate is Empty.
        if (i == 17 || i == 18 || i == 20 || i == 21 || i == 22) who = 2;
        if (i == 19) who = 1;
        c.slots[i] = choice(slot_captions[i], slot_choices, 5, who);
    }
    c.ghost_fade_distance = number("Ghost Fade Distance", 10, 1, 0, 40);
    c.time_trial_abort = choice("Backing Up Aborts Attempt", no_yes, 2, 1);
    c.video_mode = choice("Video Mode", default_video_modes, 2, 0);
    // max_length 127 bounds what config_set copies in with "%.*s".
    c.server_name = TextSetting{"Server", 127, {}};
    snprintf(c.server_name.text, sizeof c.server_name.text, "%s", default_server);
    for (int i = 0; i < server_history_count; i++) c.server_name_hist[i] = TextSetting{"", 127, {}};
    c.ground_detail = number("Ground Geometric Detail", 50, 1, 0, 100);
    c.ground_texture_detail = number("Ground Texture Levels", 9, 1, 0, 10);
    c.ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 6, 2);
    c.ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, 2, 1);
    c.texture_compress = choice("Compress Textures", compress_choices, 3, 1);
    c.render_texture = choice("Terrain Rendering Method", render_methods, 5, 2);
    c.use_shader = choice("Use Shader Programs", no_yes, 2, 1);
    c.roost_density = number("Roost Density", 250, 10, 0, 1000);
    c.reshade_delay = number("Reshade Delay", 0, 1, 0, 20);
    c.lens_flare = choice("Enable Lens Flares", no_yes, 2, 1);
    c.reflections = choice("Enable Reflections", no_yes, 2, 1);
    c.hide_rider = choice("Hide 1st Person Rider", no_yes, 2, 0);
    c.rigid_camera = choice("Rigid 3rd person camera", no_yes, 2, 0);
    c.model_detail = number("Model Geometric Detail", 50, 1, 0, 100);
    c.model_texture_detail = number("Model Texture Detail", 9, 1, 0, 10);
    c.fov = number("Field Of View", 110, 1, 10, 170);
    // A step of 0.03125 is 1/32, so 32 steps span the 0..1 range.
    c.first_person_height = number("1st Person Height", 0, 0.03125, 0, 1);
    c.first_person_angle = number("1st Person Angle", 0, 1, 0, 40);
    c.first_person_gimbal = number("1st Person Gimbal", 0, 1, 0, 100);
    c.third_person_height = number("3rd Person Height", 5, 1, 0, 20);
    c.third_person_distance = number("3rd Person Distance", 10, 1, 5, 40);
    c.volume = number("Volume", 10, 1, 0, 10);
    c.comp_volume = number("Competitor Volume", 8, 1, 0, 10);
    c.playback_mode = choice("Playback Mode", playback_modes, 2, 0);
    c.billboard_optimize_lookahead = 8;
    c.message_lines = 5;
    c.demo_backups = 0;
    c.map_scale = 1;
    // Threads stepping the world's islands and finding the riders' contacts
    // (the results are the same on any count): one per core. The ticks of a
    // frame run before it is drawn, while the renderer's threads wait, and
    // an idle helper sleeps within a fraction of a millisecond.
    c.sim_threads = number("Simulation Threads",
                           std::clamp((double)std::thread::hardware_concurrency(), 1.0, 16.0), 1, 1, 16);
    // Not in the table, so it is never written. Only the legacy "use_fbo" key in config_set reads
    // it.
    c.use_fbo = choice("", no_yes, 2, 0);
    c.throttle_key = binding("Throttle", "x");
    c.front_brake_key = binding("Front Brake", "c");
    c.rear_brake_key = binding("Rear Brake", "v");
    c.left_key = binding("Left", "left");
    c.right_key = binding("Right", "right");
    c.clutch_key = binding("Clutch", "z");
    c.upshift_key = binding("Upshift", "up");
    c.downshift_key = binding("Downshift", "down");
    c.dab_key = binding("Sit/Dab", "right ctrl");
    c.back_up_key = binding("Back up", "b");
    c.lean_forward_key = binding("Lean Forward", "n");
    c.lean_backward_key = binding("Lean Backward", "m");
    c.pause_key = binding("Pause", "pause");
    c.step_key = binding("Step", ".");
    c.rewind_key = binding("Rewind", "\\");
    c.skip_key = binding("Skip", "/");
    c.prev_key = binding("Previous Bike", "[");
    c.next_key = binding("Next Bike", "]");
    c.console_key = binding("Chat", "t");
    c.screenshot_key = binding("Screenshot", "s");
    build_table();
}

namespace {
void apply_preset(Config& c, int preset) {
    // Each array is indexed by preset 0..3. shader_flare_reflect drives three settings at once.
    static const double ground_detail[] = {70, 50, 70, 90};
    static const double texture_detail[] = {9, 7, 9, 10};
    static const int dim[] = {1, 1, 2, 3};
    static const int compress[] = {0, 1, 1, 0};
    static const int method[] = {0, 2, 4, 4};
    static const int shader_flare_reflect[] = {1, 0, 1, 1};
    static const double model_detail[] = {50, 25, 50, 75};
    static const double roost[] = {1000, 0, 1000, 1000};
    static const double reshade[] = {8, 10, 8, 0};
    // Out-of-range presets change nothing.
    if (preset < 0 || preset > 3) return;
    c.ground_detail.value = ground_detail[preset];
    c.ground_texture_detail.value = texture_detail[preset];
    c.model_texture_detail.value = texture_detail[preset];
    c.ground_texture_dim.index = dim[preset];
    // Mipmaps are on in every preset.
    c.ground_mipmaps.index = 1;
    c.texture_compress.index = compress[preset];
    c.render_texture.index = method[preset];
    c.use_shader.index = shader_flare_reflect[preset];
    c.lens_flare.index = shader_flare_reflect[preset];
    c.reflections.index = shader_flare_reflect[preset];
    c.model_detail.value = model_detail[preset];
    c.roost_density.value = roost[preset];
    c.reshade_delay.value = reshade[preset];
}

}  // namespace

void config_apply_preset(int preset) { apply_preset(g_config, preset); }

// Applies each preset to a full copy of g_config and compares the 13 fields a preset sets, trying
// 3 down to 0. Returns the first match, or -1 when the settings match no preset.
int config_current_preset() {
    for (int preset : {3, 2, 1, 0}) {
        Config probe = g_config;
        apply_preset(probe, preset);
        const Config& c = g_config;
        bool same = probe.ground_detail.value == c.ground_detail.value &&
                    probe.ground_texture_detail.value == c.ground_texture_detail.value &&
                    probe.model_texture_detail.value == c.model_texture_detail.value &&
                    probe.ground_texture_dim.index == c.ground_texture_dim.index &&
                    probe.ground_mipmaps.index == c.ground_mipmaps.index &&
                    probe.texture_compress.index == c.texture_compress.index &&
                    probe.render_texture.index == c.render_texture.index &&
                    probe.use_shader.index == c.use_shader.index && probe.lens_flare.index == c.lens_flare.index &&
                    probe.reflections.index == c.reflections.index &&
                    probe.model_detail.value == c.model_detail.value &&
                    probe.roost_density.value == c.roost_density.value &&
                    probe.reshade_delay.value == c.reshade_delay.value;
        if (same) return preset;
    }
    return -1;
}

// Builds the table if needed; the pointer stays valid because the table is never grown after
// building.
const SettingEntry* config_table() {
    build_table();
    return g_table.data();
}

int config_table_size() {
    build_table();
    return (int)g_table.size();
}

// Linear search with exact key match; null when the key is unknown.
const SettingEntry* config_find(const char* key) {
    build_table();
    for (const SettingEntry& e : g_table)
        if (strcmp(e.key, key) == 0) return &e;
    return nullptr;
}

// Falls back for an unknown key or one whose kind is not setting_int.
int config_int(const char* key, int fallback) {
    const SettingEntry* e = config_find(key);
    return (e && e->kind == setting_int) ? *(int*)e->record : fallback;
}

// Returns false only for unknown keys; a rejected value still returns true.
// "ground_texture_distance" is accepted and ignored.
bool config_set(const char* key, const char* value) {
    if (strcmp(key, "ground_texture_distance") == 0) return true;
    if (strcmp(key, "use_fbo") == 0) {
        if (choice_setting_read(&g_config.use_fbo, value))
            g_config.render_texture.index = g_config.use_fbo.index ? 2 : 1;
        return true;
    }
    const SettingEntry* e = config_find(key);
    if (!e) return false;
    switch (e->kind) {
    case setting_int: {
        int v;
        // No range check; text that isn't a number keeps the old value.
        if (sscanf(value, "%d", &v) == 1) *(int*)e->record = v;
        break;
    }
    case setting_number:
        number_setting_read((NumberSetting*)e->record, value);
        break;
    case setting_float: {
        double v;
        if (parse_finite(value, &v)) {
            // setting_float is clamped to 0.125..8; map_scale is the only such entry.
            if (v < 0.125) v = 0.125;
            if (v > 8) v = 8;
            *(float*)e->record = (float)v;
        }
        break;
    }
    case setting_choice:
        if (e->record == &g_config.track) {
            // Tracks are found after the file is read: keep the name, and
            // select it once the list exists.
            bool list_known = g_config.track.choices != default_track_choices;
            // Before the list is known, any name is kept even though the one-entry default list
            // rejects it. Afterwards only listed names are kept. A name too long for track_name is
            // dropped rather than cut.
            if (choice_setting_read(&g_config.track, value) || !list_known)
                if (strlen(value) < sizeof g_config.track_name)
                    snprintf(g_config.track_name, sizeof g_config.track_name, "%s", value);
        } else {
            choice_setting_read((ChoiceSetting*)e->record, value);
        }
        break;
    case setting_text: {
        TextSetting* t = (TextSetting*)e->record;
        bool history = strncmp(key, "server_name_hist", 16) == 0;
        // A history entry of 127 characters or more is skipped whole, while server_name is cut to
        // max_length.
        if (history && strlen(value) >= 127) break;
        snprintf(t->text, sizeof t->text, "%.*s", t->max_length, value);
        break;
    }
    case setting_binding:
        binding_read_value((Binding*)e->record, value);
        break;
    }
    return true;
}

// Lines longer than the 1024-byte buffer are dropped whole. A last line without a newline is still
// read, because file_peek reports end of file. Values may contain '=' since only the first one
// splits.
void config_read_from(ZFile* f) {
    char line[1024];
    bool discarding = false;
    while (file_gets(f, line, sizeof line)) {
        size_t len = strlen(line);
        bool complete = len > 0 && line[len - 1] == '\n';
        if (discarding) {
            // The rest of an over-long line: dropped whole with its start.
            if (complete) discarding = false;
            continue;
        }
        // A chunk with no newline and more input after it is the start of an over-long line.
        if (!complete && file_peek(f) != -1) {
            discarding = true;
            continue;
        }
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        const char* key = line;
        const char* value = eq + 1;
        // A profile hook that returns true consumes the key.
        if (g_profile.read && g_profile.read(key, value)) continue;
        config_set(key, value);
    }
}

void config_read() {
    ZFile* f = file_open("@config", "rb");
    // A missing file leaves the defaults in place.
    if (!f) return;
    config_read_from(f);
    file_close(f);
}

bool config_write() {
    ZFile* f = file_create_safe("@config");
    if (!f) return false;
    build_table();
    for (const SettingEntry& e : g_table) {
        // The profile lines appear once, just before the video_mode line.
        if (e.record == &g_config.video_mode && g_profile.write) g_profile.write(f);
        write_value(f, e);
    }
    // The commit's result is the write's result.
    return file_commit(f);
}

void config_add_server_history(const char* name) {
    TextSetting* h = g_config.server_name_hist;
    // An empty name, or one equal to the newest entry, changes nothing. Older duplicates are not
    // removed.
    if (!name[0] || strcmp(name, h[0].text) == 0) return;
    // Shifts every entry down one, dropping the oldest: [a, b, c] plus d gives [d, a, b].
    for (int i = server_history_count - 1; i > 0; i--) memcpy(h[i].text, h[i - 1].text, sizeof h[i].text);
    snprintf(h[0].text, sizeof h[0].text, "%.127s", name);
}

// A null pointer disables that hook.
void config_set_profile_hooks(bool (*read)(const char* key, const char* value), void (*write)(ZFile* f)) {
    g_profile.read = read;
    g_profile.write = write;
}
