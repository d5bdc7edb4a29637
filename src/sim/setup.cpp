/*
 * Holds the player's setup (g_setup): bike, name, number, paint names, numeric values and menu
 * choices, all read and written as key=value lines, both for the config profile and for setup
 * files. setup_set_key is the one parser for every key, and a stability value also rewrites
 * sixteen preset values by interpolation. setup_apply turns a setup into one rider's assists,
 * flags, gearing, suspension and rider springs; setup_apply_local refuses while the bike moves.
 * g_paints holds paint lists built from the file list, which setup_rebuild_paints uses to
 * normalise paint names and setup_paint_file uses to map a name to its file.
 */
#include "sim/setup.h"
#include "core/config.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/messages.h"
#include "sim/catalogue.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/vec.h"
#include "sim/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace vec;

Setup g_setup;
PaintList g_paints[paint_kind_count];

namespace {
constexpr float pi = 3.14159265358979f;

// Indexed by SetupValue. setup_write and setup_key also rely on sv_restricted_lock and
// sv_auto_clutch_rpms to split this list around the choice keys.
const char* const value_keys[setup_value_count] = {
    "stability", "leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor", "steering_damping",
    "steering_strength", "max_steering_force", "direct_steering", "slow_damping_speed", "slow_damping_factor",
    "land_damping_rampup", "land_damping_falloff", "land_damping_factor", "full_lock_speed",
    "restricted_lock_speed", "restricted_lock", "auto_clutch_rpms", "brake_torque", "rear_brake_torque",
    "max_dab_speed", "front_sprocket_adjustment", "rear_sprocket_adjustment", "fork_compression_adjustment",
    "fork_slow_compression_adjustment", "fork_rebound_adjustment", "fork_slow_rebound_adjustment",
    "fork_spring_rate_adjustment", "fork_preload_adjustment", "fork_oil_level_adjustment",
    "shock_compression_adjustment", "shock_slow_compression_adjustment", "shock_rebound_adjustment",
    "shock_slow_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment", "rider_yspring",
    "rider_ydamping", "rider_zspring", "rider_zdamping", "rider_mass_distribution"};

// minimum, maximum, step, default (the preset keys' defaults are those of
// stability 100), in SetupValue order.
const SetupRange ranges[setup_value_count] = {
    {0, 100, 1, 100},                // stability
    {0, 100, 1, 20},                 // leveling
    {0, 100, 1, 80},                 // roll_damping
    {0, 180, 1, 45},                 // roll_limit_angle
    {0, 64, 1, 32},                  // roll_limit_factor
    {0, 100, 1, 60},                 // steering_damping
    {0, 100, 1, 75},                 // steering_strength
    {0, 1000, 5, 400},               // max_steering_force
    {0, 1, 0.125f, 0.125f},          // direct_steering
    {0, 100, 1, 40},                 // slow_damping_speed
    {1, 10, 0.25f, 2},               // slow_damping_factor
    {0, 0.5f, 0.0078125f, 0.0625f},  // land_damping_rampup
    {0, 0.5f, 0.0625f, 0.25f},       // land_damping_falloff
    {1, 3, 0.25f, 2},                // land_damping_factor
    {1, 100, 1, 10},                 // full_lock_speed
    {1, 100, 1, 50},                 // restricted_lock_speed
    {0, 45, 0.125f, 1},              // restricted_lock
    {0, 5000, 100, 5000},            // auto_clutch_rpms
    {0, 500, 10, 500},               // brake_torque
    {0, 500, 10, 250},               // rear_brake_torque
    {5, 60, 1, 60},                  // max_dab_speed
    {-2, 2, 1, 0},                   // front_sprocket_adjustment
    {-2, 2, 1, 0},                   // rear_sprocket_adjustment
    {0, 100, 1, 50},                 // fork_compression_adjustment
    {0, 100, 1, 50},                 // fork_slow_compression_adjustment
    {0, 100, 1, 50},                 // fork_rebound_adjustment
    {0, 100, 1, 50},                 // fork_slow_rebound_adjustment
    {0, 100, 1, 50},                 // fork_spring_rate_adjustment
    {0, 100, 1, 50},                 // fork_preload_adjustment
    {0, 100, 1, 50},                 // fork_oil_level_adjustment
    {0, 100, 1, 75},                 // shock_compression_adjustment
    {0, 100, 1, 50},                 // shock_slow_compression_adjustment
    {0, 100, 1, 75},                 // shock_rebound_adjustment
    {0, 100, 1, 50},                 // shock_slow_rebound_adjustment
    {0, 100, 1, 50},                 // shock_spring_rate_adjustment
    {0, 100, 1, 50},                 // shock_preload_adjustment
    {0, 100, 1, 50},                 // rider_yspring
    {0, 100, 1, 50},                 // rider_ydamping
    {0, 100, 1, 50},                 // rider_zspring
    {0, 100, 1, 50},                 // rider_zdamping
    {0.33f, 0.5f, 0.01f, 0.33f},     // rider_mass_distribution
};

// Each list is null-terminated, and a choice is stored as an index into its list.
const char* const no_yes[] = {"No", "Yes", nullptr};
const char* const brake_modes[] = {"Normal", "Antilock", nullptr};
const char* const wheelie_modes[] = {"No", "Yes", "Front Only", nullptr};
// One menu choice: its key, its allowed texts, and the index used by defaults.
struct ChoiceKey {
    const char* key;
    const char* const* texts;
    int fallback;
};
// Indexed by SetupChoice. For example, front_brake falls back to index 1 ("Antilock") and
// rear_brake to 0 ("Normal").
const ChoiceKey choice_keys[setup_choice_count] = {
    {"arcade", no_yes, 1},           {"front_brake", brake_modes, 1}, {"rear_brake", brake_modes, 0},
    {"stop_wheelies", wheelie_modes, 1}, {"auto_shift", no_yes, 1}, {"auto_dab", no_yes, 1},
    {"auto_align", no_yes, 1},       {"sticky_dab", no_yes, 0},      {"reverse_steering", no_yes, 1},
    {"lean_indicator", no_yes, 1}};

// Stability presets: columns at stability 0, 20, 40, 60, 80, 100.
struct Preset {
    SetupValue value;
    // at[k] is the value at stability 20 * k.
    float at[6];
};
// Only these sixteen values follow stability. Torques, auto clutch, dab speed, gearing and
// suspension keep their own values.
const Preset presets[16] = {
    {sv_leveling, {20, 20, 20, 20, 20, 20}},
    {sv_roll_damping, {40, 50, 60, 70, 75, 80}},
    {sv_roll_limit_angle, {90, 45, 45, 45, 45, 45}},
    {sv_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {sv_steering_damping, {45, 45, 45, 45, 50, 60}},
    {sv_steering_strength, {75, 75, 75, 75, 75, 75}},
    {sv_direct_steering, {1, 1, 1, 1, 1, 0.125f}},
    {sv_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {sv_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {sv_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {sv_land_damping_rampup, {0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f}},
    {sv_land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {sv_land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {sv_full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {sv_restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {sv_restricted_lock, {45, 15, 10, 5, 2.5f, 1}},
};

// Writes the lines between "time_trial_abort" and "video_mode" of "@config".
void profile_write(ZFile* f) { setup_write(&g_setup, f); }
// Returns setup_set_key's result, which is false only for a key it does not know.
bool profile_read(const char* key, const char* value) { return setup_set_key(&g_setup, key, value); }


struct LocalRefusal {
    // Game clock time of the last refusal. -1e9 puts it far enough back that the first refusal
    // stays silent.
    double last = -1e9;
};
LocalRefusal g_refusal;
}  // namespace

const SetupRange& setup_range(SetupValue v) { return ranges[v]; }
const char* setup_value_key(SetupValue v) { return value_keys[v]; }
const char* const* setup_choice_texts(SetupChoice c) { return choice_keys[c].texts; }

// u = stability / 20, with i capped at 4 so that 100 uses column 5 at fraction 1. At stability 50,
// u is 2.5 and roll_damping becomes 60 + 0.5 * (70 - 60) = 65.
void setup_apply_stability(Setup* s, float stability) {
    float u = clampf(stability * 0.05f, 0, 5);
    int i = (int)std::floor(u);
    if (i > 4) i = 4;
    for (const Preset& p : presets) s->values[p.value] = p.at[i] + (u - (float)i) * (p.at[i + 1] - p.at[i]);
}

void setup_set_stability(Setup* s, float stability) {
    stability = clampf(stability, 0, 100);
    // Presets are rewritten only when the whole-number part changes. Moving from 40.2 to 40.7
    // keeps hand-tuned values, while moving to 41 overwrites them.
    bool changed = std::floor(stability) != std::floor(s->values[sv_stability]);
    s->values[sv_stability] = stability;
    if (changed) setup_apply_stability(s, stability);
}

void setup_defaults(Setup* s) {
    // Zeroing first leaves paint texts other than the bike's empty and every field defined.
    memset(s, 0, sizeof *s);
    snprintf(s->bike, sizeof s->bike, "yz250f(2017)");
    snprintf(s->name, sizeof s->name, "Joe Motocross");
    snprintf(s->number, sizeof s->number, "999");
    snprintf(s->bike_texture, sizeof s->bike_texture, "default");
    for (int i = 0; i < setup_value_count; i++) s->values[i] = ranges[i].fallback;
    for (int i = 0; i < setup_choice_count; i++) s->choices[i] = choice_keys[i].fallback;
    // Overwrites the preset keys' fallbacks with the stability-100 column. The ranges table is
    // written so that the two agree.
    setup_apply_stability(s, s->values[sv_stability]);
}

bool setup_set_key(Setup* s, const char* key, const char* value) {
    if (!strcmp(key, "bike")) {
        const char* name = bike_alias(value);
        // An unknown bike leaves the current one, but the key still counts as handled.
        if (bike_menu_find(name) >= 0) snprintf(s->bike, sizeof s->bike, "%s", name);
        return true;
    }
    if (!strcmp(key, "name")) {
        // Over-long names and numbers are truncated, to 63 and 3 characters.
        snprintf(s->name, sizeof s->name, "%.63s", value);
        return true;
    }
    if (!strcmp(key, "number")) {
        snprintf(s->number, sizeof s->number, "%.3s", value);
        return true;
    }
    static const struct {
        const char* key;
        PaintKind kind;
    } paints[] = {{"rider_texture", paint_rider_body},
                  {"head_texture", paint_helmet},
                  {"bike_texture", paint_bike},
                  {"wheel_texture", paint_wheels}};
    for (const auto& p : paints)
        if (!strcmp(key, p.key)) {
            // The name is stored as given; setup_rebuild_paints later turns any name not in its
            // list into "default".
            snprintf(setup_paint_text(s, p.kind), 1024, "%.1023s", value);
            return true;
        }
    for (int i = 0; i < setup_value_count; i++) {
        if (strcmp(key, value_keys[i]) != 0) continue;
        double v;
        // An unparsable or non-finite value keeps the old one, and the key still counts as
        // handled.
        if (!parse_finite(value, &v)) return true;
        float f = clampf((float)v, ranges[i].minimum, ranges[i].maximum);
        s->values[i] = f;
        // Unlike setup_set_stability, this always reapplies the presets. Because setup_write puts
        // stability first, the preset keys after it in a file override the interpolated values on
        // reading.
        if (i == sv_stability) setup_apply_stability(s, f);
        return true;
    }
    for (int i = 0; i < setup_choice_count; i++) {
        if (strcmp(key, choice_keys[i].key) != 0) continue;
        // Case-sensitive exact match; unknown text leaves the choice unchanged.
        for (int k = 0; choice_keys[i].texts[k]; k++)
            if (!strcmp(value, choice_keys[i].texts[k])) s->choices[i] = k;
        return true;
    }
    return false;
}

namespace {
// Same order as the first seven lines of setup_write; text_key_count must equal this array's
// length.
const char* const text_keys[] = {"bike", "name", "number", "rider_texture", "head_texture", "bike_texture",
                                 "wheel_texture"};
constexpr int text_key_count = 7;
}  // namespace

int setup_key_count() { return text_key_count + setup_value_count + setup_choice_count; }

// Key order follows setup_write: texts, values through restricted_lock, choices, then the
// remaining values. The index text_key_count + sv_restricted_lock + 1 gives the first choice key,
// "arcade".
const char* setup_key(int i) {
    if (i < 0 || i >= setup_key_count()) return nullptr;
    if (i < text_key_count) return text_keys[i];
    i -= text_key_count;
    if (i <= sv_restricted_lock) return value_keys[i];
    i -= sv_restricted_lock + 1;
    if (i < setup_choice_count) return choice_keys[i].key;
    // Maps back past the choices to the value that follows restricted_lock.
    return value_keys[i - setup_choice_count + sv_restricted_lock + 1];
}

void setup_write(const Setup* s, ZFile* f) {
    file_printf(f, "bike=%s\n", s->bike);
    file_printf(f, "name=%s\n", s->name);
    file_printf(f, "number=%s\n", s->number);
    file_printf(f, "rider_texture=%s\n", s->rider_texture);
    file_printf(f, "head_texture=%s\n", s->head_texture);
    file_printf(f, "bike_texture=%s\n", s->bike_texture);
    file_printf(f, "wheel_texture=%s\n", s->wheel_texture);
    // %f writes six decimal places, so fractional steps such as 0.0078125 survive a round trip.
    for (int i = 0; i <= sv_restricted_lock; i++) file_printf(f, "%s=%f\n", value_keys[i], (double)s->values[i]);
    for (int i = 0; i < setup_choice_count; i++)
        file_printf(f, "%s=%s\n", choice_keys[i].key, choice_keys[i].texts[s->choices[i]]);
    for (int i = sv_auto_clutch_rpms; i < setup_value_count; i++)
        file_printf(f, "%s=%f\n", value_keys[i], (double)s->values[i]);
}

// Defaults come first, so keys missing from the profile keep their defaults once the hooks read
// it.
void setup_install_profile() {
    setup_defaults(&g_setup);
    config_set_profile_hooks(profile_read, profile_write);
}

bool setup_read_file(Setup* s, const char* name, Sim* sim) {
    char path[600];
    ZFile* f = nullptr;
    // Unsafe names, and paths that would not fit, fail like a missing file.
    if (file_name_is_safe(name) && snprintf(path, sizeof path, "@setups/%s", name) < (int)sizeof path)
        f = file_open(path, "rb");
    if (!f) {
        show_message("Error reading setup");
        return false;
    }
    char line[2048];
    bool discarding = false;
    while (file_gets(f, line, sizeof line)) {
        size_t len = strlen(line);
        bool complete = len > 0 && line[len - 1] == '\n';
        // A chunk without a trailing newline that is not at end of file belongs to an over-long
        // line. Discarding continues through the chunk that finally ends it. A last line without a
        // newline at end of file is kept.
        if (discarding || (!complete && file_peek(f) != -1)) {
            // An over-long line is dropped whole.
            discarding = !complete;
            continue;
        }
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        setup_set_key(s, line, eq + 1);
    }
    file_close(f);
    // Normalises paint names loaded from the file against the current bike's lists.
    setup_rebuild_paints(s);
    show_message("Setup updated");
    // Applies only to the first local rider. setup_apply_local may still refuse if that bike is
    // moving.
    for (int k = 0; sim && k < rider_slot_count; k++)
        if (Rider* r = sim->riders[k]; r && r->kind == rider_local) {
            setup_apply_local(r, s, true);
            break;
        }
    return true;
}

bool setup_write_file(const Setup* s, const char* name) {
    char path[600], real[1024];
    ZFile* f = nullptr;
    // The directories are created from the home path before the file is created.
    if (file_name_is_safe(name) && snprintf(path, sizeof path, "@setups/%s", name) < (int)sizeof path &&
        file_home_path(path, real, sizeof real)) {
        files_make_dirs_for(real);
        f = file_create_safe(path);
    }
    if (!f) {
        show_message("Error writing setup");
        return false;
    }
    setup_write(s, f);
    if (!file_commit(f)) {
        show_message("Error writing setup");
        return false;
    }
    show_message("Setup written");
    return true;
}

void setup_apply(Rider* r, const Setup* s, bool arcade_allowed) {
    const float* v = s->values;
    // Each value goes through the rider's clamped setter (angles and the
    // dab speed converted first).
    static const struct {
        AssistParam param;
        SetupValue value;
        float scale;
    } assist_values[] = {
        {assist_leveling, sv_leveling, 1},
        {assist_roll_damping, sv_roll_damping, 1},
        {assist_roll_limit_angle, sv_roll_limit_angle, pi / 180},
        {assist_roll_limit_factor, sv_roll_limit_factor, 1},
        {assist_steering_damping, sv_steering_damping, 1},
        {assist_steering_strength, sv_steering_strength, 1},
        {assist_max_steering_force, sv_max_steering_force, 1},
        {assist_direct_steering, sv_direct_steering, 1},
        {assist_slow_damping_speed, sv_slow_damping_speed, 1},
        {assist_slow_damping_factor, sv_slow_damping_factor, 1},
        {assist_land_rampup, sv_land_damping_rampup, 1},
        {assist_land_falloff, sv_land_damping_falloff, 1},
        {assist_land_factor, sv_land_damping_factor, 1},
        {assist_full_lock_speed, sv_full_lock_speed, 1},
        {assist_restricted_lock_speed, sv_restricted_lock_speed, 1},
        {assist_restricted_lock, sv_restricted_lock, pi / 180},
        {assist_auto_clutch_rpm, sv_auto_clutch_rpms, 1},
        {assist_brake_torque, sv_brake_torque, 1},
        {assist_rear_brake_torque, sv_rear_brake_torque, 1},
        {assist_max_dab_speed, sv_max_dab_speed, 1.4666667f},
    };
    // Angle values go from degrees to radians, so roll_limit_angle 45 becomes pi/4. Every value is
    // clamped again to the assist ranges by rider_set_assist.
    for (const auto& a : assist_values) rider_set_assist(r, a.param, v[a.value] * a.scale);
    rider_set_arcade(r, arcade_allowed && s->choices[sc_arcade]);

    // Only flag_direct_steering carries over. Every other flag is rebuilt from the choices, so a
    // choice turned off clears its flag.
    unsigned flags = r->flags & flag_direct_steering;
    if (s->choices[sc_front_brake]) flags |= flag_front_antilock;
    if (s->choices[sc_rear_brake]) flags |= flag_rear_antilock;
    // Index 1 sets both wheelie flags, and index 2 sets only the brake flag.
    if (s->choices[sc_stop_wheelies] == 1) flags |= flag_stop_wheelie_engine | flag_stop_wheelie_brake;
    if (s->choices[sc_stop_wheelies] == 2) flags |= flag_stop_wheelie_brake;
    if (s->choices[sc_auto_shift]) flags |= flag_auto_shift;
    if (s->choices[sc_auto_dab]) flags |= flag_auto_dab;
    if (s->choices[sc_auto_align]) flags |= flag_auto_align;
    r->flags = flags;

    const BikeRecord& d = *r->record;
    // Adjustment is clamped to ±2 and floored, and each tooth count is at least 3. Rear 48 + 1.5
    // gives 49; front 13 - 2 gives 11; the ratio is then about 4.45.
    float rear = std::floor(d.rear_teeth + clampf(v[sv_rear_sprocket_adjustment], -2, 2));
    float front = std::floor(d.front_teeth + clampf(v[sv_front_sprocket_adjustment], -2, 2));
    r->final_drive = (rear < 3 ? 3 : rear) / (front < 3 ? 3 : front);

    // factor is 2^(0.04a - 2): a = 0 gives 0.25, 50 gives 1, and 100 gives 4. slow runs from -1 to
    // 1 with 0 at 50, and fraction is a / 100.
    auto factor = [](float adjustment) { return clampf(std::exp2(0.04f * adjustment - 2), 0.25f, 4); };
    auto slow = [](float adjustment) { return clampf(0.02f * adjustment - 1, -1, 1); };
    auto fraction = [](float adjustment) { return clampf(adjustment * 0.01f, 0, 1); };
    auto between = [](const float range[2], float f) { return range[0] + f * (range[1] - range[0]); };

    // At the default of 50 the record's damping is used unchanged. The shock's default of 75
    // doubles compression and rebound.
    r->fork.compression = d.fork_damping.compression * factor(v[sv_fork_compression]);
    r->fork.slow_compression = d.fork_damping.slow_compression * slow(v[sv_fork_slow_compression]);
    r->fork.rebound = d.fork_damping.rebound * factor(v[sv_fork_rebound]);
    r->fork.slow_rebound = d.fork_damping.slow_rebound * slow(v[sv_fork_slow_rebound]);
    r->fork.spring_rate = between(d.fork_rate, fraction(v[sv_fork_spring_rate]));
    r->fork.preload = between(d.fork_preload, fraction(v[sv_fork_preload]));
    r->fork.air_gap = between(d.fork_air_gap, fraction(v[sv_fork_oil_level]));

    r->shock.compression = d.shock_damping.compression * factor(v[sv_shock_compression]);
    r->shock.slow_compression = d.shock_damping.slow_compression * slow(v[sv_shock_slow_compression]);
    r->shock.rebound = d.shock_damping.rebound * factor(v[sv_shock_rebound]);
    r->shock.slow_rebound = d.shock_damping.slow_rebound * slow(v[sv_shock_slow_rebound]);
    r->shock.spring_rate = between(d.shock_rate, fraction(v[sv_shock_spring_rate]));
    r->shock.preload = between(d.shock_preload, fraction(v[sv_shock_preload]));
    // The shock has no air-gap setting, so it is always 0.
    r->shock.air_gap = 0;

    r->rider_yspring = clampf(v[sv_rider_yspring] * 0.01f, 0, 1);
    r->rider_ydamping = clampf(v[sv_rider_ydamping] * 0.01f, 0, 1);
    r->rider_zspring = clampf(v[sv_rider_zspring] * 0.01f, 0, 1);
    r->rider_zdamping = clampf(v[sv_rider_zdamping] * 0.01f, 0, 1);
    rider_set_mass_distribution(r, v[sv_rider_mass_distribution]);
}

bool setup_apply_local(Rider* r, const Setup* s, bool arcade_allowed) {
    // Refused while the bike moves faster than 0.125. A refusal within 10 s of the previous one
    // shows the message, and every refusal restarts that window. The since >= 0 check keeps a
    // clock that went backwards silent.
    if (rider_speed(r) > 0.125f) {
        // The first refusal passes quietly; a rider who keeps trying within
        // 10 s hears about it.
        double since = g_game_clock - g_refusal.last;
        if (since >= 0 && since < 10) show_message("Settings not applied.  Mechanic can't keep up error.");
        g_refusal.last = g_game_clock;
        return false;
    }
    setup_apply(r, s, arcade_allowed);
    return true;
}

// Clears the last refusal time, so the next refusal passes silently.
void setup_forget_refusal() { g_refusal = LocalRefusal{}; }

namespace {
// A range of the bike record at the setup's fraction of KEY, times SCALE.
using RecordRange = float[2];
float display_value(const Setup* s, int bike, SetupValue key, RecordRange BikeRecord::*range, float scale) {
    // Uses the given bike index, otherwise looks the bike up by name. An unknown bike falls back
    // to catalogue entry 0.
    int b = bike >= 0 ? bike : bike_find(s->bike);
    const BikeRecord& d = bike_catalogue()[b >= 0 ? b : 0];
    const float* r = d.*range;
    // The 0..100 value becomes a fraction across the record's range before scaling: 50 gives its
    // midpoint.
    float f = clampf(s->values[key] * 0.01f, 0, 1);
    return (r[0] + f * (r[1] - r[0])) * scale;
}
}  // namespace

float setup_fork_spring_kg_mm(const Setup* s, int bike) {
    return display_value(s, bike, sv_fork_spring_rate, &BikeRecord::fork_rate, 0.00074408197f);
}
float setup_fork_preload_mm(const Setup* s, int bike) {
    return display_value(s, bike, sv_fork_preload, &BikeRecord::fork_preload, 304.8f);
}
float setup_fork_air_gap_mm(const Setup* s, int bike) {
    return display_value(s, bike, sv_fork_oil_level, &BikeRecord::fork_air_gap, 304.8f);
}
float setup_shock_spring_kg_mm(const Setup* s, int bike) {
    return display_value(s, bike, sv_shock_spring_rate, &BikeRecord::shock_rate, 0.0014881639f);
}
float setup_shock_preload_mm(const Setup* s, int bike) {
    return display_value(s, bike, sv_shock_preload, &BikeRecord::shock_preload, 304.8f);
}

void paint_list_build(PaintList* list, const char* prefix) {
    // Entry 0 is always "default" with an empty file, which is why setup_paint_file yields "" for
    // it.
    list->count = 1;
    snprintf(list->names[0], sizeof list->names[0], "default");
    list->files[0][0] = 0;
    size_t plen = strlen(prefix);
    const char* const* files = files_list();
    for (int i = 0; files && files[i] && list->count < max_paints; i++) {
        const char* name = files[i];
        const char* slash = strrchr(name, '/');
        const char* base = slash ? slash + 1 : name;
        size_t n = strlen(base);
        // Keeps .png files that start with the prefix and skips their _norm and _spec variants.
        // With prefix "wheels-", "dir/wheels-red.png" is listed as "red" with file
        // "@dir/wheels-red.png".
        if (n < 4 || strcmp(base + n - 4, ".png") != 0) continue;
        if ((n >= 9 && !strcmp(base + n - 9, "_norm.png")) || (n >= 9 && !strcmp(base + n - 9, "_spec.png"))) continue;
        if (strncmp(base, prefix, plen) != 0) continue;
        int shown = (int)(n - 4 - plen);
        // A name or path that would not fit is skipped, not truncated; the file slot needs room
        // for '@' and the terminator.
        if (shown >= (int)sizeof list->names[0] || strlen(name) + 2 > sizeof list->files[0]) continue;
        snprintf(list->names[list->count], sizeof list->names[0], "%.*s", shown, base + plen);
        snprintf(list->files[list->count], sizeof list->files[0], "@%s", name);
        list->count++;
    }
}

void setup_rebuild_paints(Setup* s) {
    int bike = bike_find(s->bike);
    // The bike paint prefix comes from the bike, with entry 0 used when the bike is unknown.
    paint_list_build(&g_paints[paint_bike], bike_paint_prefix(bike >= 0 ? bike : 0));
    paint_list_build(&g_paints[paint_rider_body], "rider_body-");
    paint_list_build(&g_paints[paint_helmet], "rider_head-");
    paint_list_build(&g_paints[paint_wheels], "wheels-");
    for (int k = 0; k < paint_kind_count; k++) {
        char* text = setup_paint_text(s, (PaintKind)k);
        const PaintList& list = g_paints[k];
        int found = 0;
        for (int i = 0; i < list.count; i++)
            if (!strcmp(list.names[i], text)) found = i;
        snprintf(text, 1024, "%s", list.names[found]);
    }
}

char* setup_paint_text(Setup* s, PaintKind kind) {
    switch (kind) {
    case paint_bike: return s->bike_texture;
    case paint_rider_body: return s->rider_texture;
    case paint_helmet: return s->head_texture;
    // Wheels, and any other kind, use the wheel texture.
    default: return s->wheel_texture;
    }
}

const char* setup_paint_file(const Setup* s, PaintKind kind) {
    // The cast only reuses the selector; the text is read, never written.
    const char* text = setup_paint_text(const_cast<Setup*>(s), kind);
    const PaintList& list = g_paints[kind];
    for (int i = 0; i < list.count; i++)
        if (!strcmp(list.names[i], text)) return list.files[i];
    // Also returned for a name no longer in the list.
    return "";
}
