// The rider's setup: the named values the Bike Setup menus edit, saved with
// the configuration and in "@setups/" files, and their mapping into a
// rider's physical parameters.
#pragma once

struct Rider;
struct Sim;
struct ZFile;

// Float keys, in file order (the choices sit between restricted_lock and
// auto_clutch_rpms in the file; see setup_write).
enum SetupValue {
    sv_stability,
    sv_leveling,
    sv_roll_damping,
    sv_roll_limit_angle,  // degrees
    sv_roll_limit_factor,
    sv_steering_damping,
    sv_steering_strength,
    sv_max_steering_force,
    sv_direct_steering,
    sv_slow_damping_speed,
    sv_slow_damping_factor,
    sv_land_damping_rampup,
    sv_land_damping_falloff,
    sv_land_damping_factor,
    sv_full_lock_speed,
    sv_restricted_lock_speed,
    sv_restricted_lock,  // degrees
    sv_auto_clutch_rpms,
    sv_brake_torque,
    sv_rear_brake_torque,
    sv_max_dab_speed,  // mph
    sv_front_sprocket_adjustment,
    sv_rear_sprocket_adjustment,
    sv_fork_compression,
    sv_fork_slow_compression,
    sv_fork_rebound,
    sv_fork_slow_rebound,
    sv_fork_spring_rate,
    sv_fork_preload,
    sv_fork_oil_level,
    sv_shock_compression,
    sv_shock_slow_compression,
    sv_shock_rebound,
    sv_shock_slow_rebound,
    sv_shock_spring_rate,
    sv_shock_preload,
    sv_rider_yspring,
    sv_rider_ydamping,
    sv_rider_zspring,
    sv_rider_zdamping,
    sv_rider_mass_distribution,
    setup_value_count
};

// The keys that choose among texts ("No"/"Yes", "Normal"/"Antilock", ...);
// Setup::choices holds the index of the chosen text.
enum SetupChoice {
    sc_arcade,            // No, Yes
    sc_front_brake,       // Normal, Antilock
    sc_rear_brake,        // Normal, Antilock
    sc_stop_wheelies,     // No, Yes, Front Only
    sc_auto_shift,        // No, Yes
    sc_auto_dab,          // No, Yes
    sc_auto_align,        // No, Yes
    sc_sticky_dab,        // No, Yes
    sc_reverse_steering,  // No, Yes
    sc_lean_indicator,    // No, Yes
    setup_choice_count
};

struct SetupRange {
    float minimum, maximum, step, fallback;
};

struct Setup {
    char bike[32];
    char name[64];
    char number[4];
    char rider_texture[1024];
    char head_texture[1024];
    char bike_texture[1024];
    char wheel_texture[1024];
    float values[setup_value_count];
    int choices[setup_choice_count];  // index into the choice's texts
};

// The local player's setup (the configuration's rider profile).
extern Setup g_setup;

// Every key at its default, with the stability presets of 100.
void setup_defaults(Setup* s);
// Range, step and default of a float key.
const SetupRange& setup_range(SetupValue v);
const char* setup_value_key(SetupValue v);
// A choice key's texts (null-terminated list) and its default index.
const char* const* setup_choice_texts(SetupChoice c);
// Sets the sixteen preset values from a stability value (0-100).
void setup_apply_stability(Setup* s, float stability);
// Menu edit of stability: presets follow when the integer part changes.
void setup_set_stability(Setup* s, float stability);
// One key=value pair; false when the key is not a setup key. Floats are
// clamped; unparsable floats and unknown option texts are ignored; "bike"
// translates the old aliases and ignores names not in the menu.
bool setup_set_key(Setup* s, const char* key, const char* value);
// The keys in file order (texts, the preset floats, the choices, the
// other floats).
int setup_key_count();
const char* setup_key(int i);
// Every key in file order, one "key=value" line each.
void setup_write(const Setup* s, ZFile* f);

// The configuration's rider profile: installs config hooks bound to
// g_setup (start-up, before the configuration is read) and sets the
// start-up defaults (bike "yz250f(2017)", rider stability).
void setup_install_profile();

// "@setups/NAME": read applies the keys in order, rebuilds the paint lists,
// re-selects the paints, reports "Setup updated" (or "Error reading setup")
// and applies the setup to the first local rider of world SIM (none when
// SIM is null). Write reports "Setup written" or "Error writing setup".
// Names with ".." or absolute paths are refused.
bool setup_read_file(Setup* s, const char* name, Sim* sim);
bool setup_write_file(const Setup* s, const char* name);

// Maps the setup into the rider's parameters. ARCADE_ALLOWED is false while
// a server has disabled arcade physics.
void setup_apply(Rider* r, const Setup* s, bool arcade_allowed);
// The same for the local rider, refused while its frame moves faster than
// 0.125 ft/s. Every refusal is remembered; one that comes less than 10 s of
// game time after the previous refusal shows "Settings not applied.  Mechanic
// can't keep up error.". True when applied.
bool setup_apply_local(Rider* r, const Setup* s, bool arcade_allowed);
// Forgets the last refusal (a new game, tests).
void setup_forget_refusal();

// Menu display values (f = adjustment / 100 clamped to 0-1).
float setup_fork_spring_kg_mm(const Setup* s, int bike);
float setup_fork_preload_mm(const Setup* s, int bike);
float setup_fork_air_gap_mm(const Setup* s, int bike);
float setup_shock_spring_kg_mm(const Setup* s, int bike);
float setup_shock_preload_mm(const Setup* s, int bike);

// Paint lists (bike, rider body, helmet, wheels): "default" (the record's own
// texture, no file) then every data file "<prefix>NAME.png" (not _norm or
// _spec) shown as NAME.
constexpr int max_paints = 256;
struct PaintList {
    int count;
    char names[max_paints][64];
    char files[max_paints][128];  // "" for "default"
};
enum PaintKind { paint_bike, paint_rider_body, paint_helmet, paint_wheels, paint_kind_count };
extern PaintList g_paints[paint_kind_count];
void paint_list_build(PaintList* list, const char* prefix);
// Builds all four lists for the setup's bike and selects the paints named in
// the setup (an unknown name selects the first entry).
void setup_rebuild_paints(Setup* s);
// The setup's paint name of a kind (1024 characters with the terminator).
char* setup_paint_text(Setup* s, PaintKind kind);
// The file of the selected paint of a kind, or "" for the record's own.
const char* setup_paint_file(const Setup* s, PaintKind kind);
