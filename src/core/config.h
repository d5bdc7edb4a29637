// Settings and the configuration file "@config". Each setting is a record
// that is also a menu item; the table below the records fixes the file order.
#pragma once

#include "core/bindings.h"

struct ZFile;

struct NumberSetting {
    const char* caption;
    double value, step, minimum, maximum;
};

struct ChoiceSetting {
    const char* caption;
    const char* const* choices;
    int count;
    int index;
};

struct TextSetting {
    const char* caption;
    int max_length;  // at most 127
    char text[128];
};

constexpr int gate_slot_count = 40;
constexpr int server_history_count = 16;

// Every setting of the configuration file. Field names follow the keys.
struct Config {
    int xres, yres;
    int draw_fps, draw_time, draw_ping, draw_speed;
    int spy;
    // The track choice: the list is the installed tracks (known only after
    // start-up finds them), so the configured name is kept as text until then.
    ChoiceSetting track;
    char track_name[128];
    ChoiceSetting record, skill;
    NumberSetting minutes, laps;
    ChoiceSetting slots[gate_slot_count];
    NumberSetting ghost_fade_distance;
    ChoiceSetting time_trial_abort;
    ChoiceSetting video_mode;
    TextSetting server_name;
    TextSetting server_name_hist[server_history_count];
    NumberSetting ground_detail, ground_texture_detail;
    ChoiceSetting ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    NumberSetting roost_density, reshade_delay;
    ChoiceSetting lens_flare, reflections, hide_rider, rigid_camera;
    NumberSetting model_detail, model_texture_detail, fov;
    NumberSetting first_person_height, first_person_angle, first_person_gimbal;
    NumberSetting third_person_height, third_person_distance;
    NumberSetting volume, comp_volume;
    ChoiceSetting playback_mode;
    int billboard_optimize_lookahead, message_lines, demo_backups;
    float map_scale;
    NumberSetting sim_threads;  // threads stepping the world (default: one per core)
    ChoiceSetting use_fbo;  // legacy: read, never written
    Binding throttle_key, front_brake_key, rear_brake_key, left_key, right_key, clutch_key, upshift_key,
        downshift_key, dab_key, back_up_key, lean_forward_key, lean_backward_key, pause_key, step_key, rewind_key,
        skip_key, prev_key, next_key, console_key, screenshot_key;
};
extern Config g_config;

enum SettingKind { setting_int, setting_number, setting_choice, setting_text, setting_float, setting_binding };
struct SettingEntry {
    const char* key;
    SettingKind kind;
    void* record;
};
// The settings in file order (bindings last); count via config_table_size.
const SettingEntry* config_table();
int config_table_size();
const SettingEntry* config_find(const char* key);
// An int setting's value by key (for modules that only read), or the fallback.
int config_int(const char* key, int fallback);

// Restores every built-in default (start-up, and tests).
void config_defaults();
// Applies graphics preset 0..3 (Compatibility, High FPS, Normal, High Detail).
void config_apply_preset(int preset);
// The first of High Detail (3), Normal (2), High FPS (1) and Compatibility
// (0) whose values all equal the current ones, or -1 (custom).
int config_current_preset();
// Reads "@config"; a missing file keeps the defaults.
void config_read();
// Reads configuration lines from an open file (also used for setups).
void config_read_from(ZFile* f);
// Stores one key=value pair; false when the key is not a setting.
bool config_set(const char* key, const char* value);
// Writes "@config" through a temporary file; false when it could not be written.
bool config_write();

// Number settings clamp; text that does not parse (or is not finite) leaves
// the value unchanged.
void number_setting_read(NumberSetting* s, const char* text);
void number_setting_set(NumberSetting* s, double value);
bool choice_setting_read(ChoiceSetting* s, const char* text);
const char* choice_text(const ChoiceSetting* s);
// Replaces a choice's list (tracks, video modes); keeps the index in range.
void choice_set_list(ChoiceSetting* s, const char* const* choices, int count);

// Moves the server history down and puts NAME first (unless empty or equal
// to entry 0).
void config_add_server_history(const char* name);

// The rider profile (bike, name, number, paints, aids) shares the file. Its
// owner installs a reader that takes the keys it knows and a writer for its
// lines, which go between "time_trial_abort" and "video_mode".
void config_set_profile_hooks(bool (*read)(const char* key, const char* value), void (*write)(ZFile* f));

// Parses a finite number with "%f" conventions; false for nan/inf or junk.
bool parse_finite(const char* text, double* out);
