/*
 * Finds which of the 40 tracked bike setup values changed since the last snapshot and writes one
 * mark per value. setup_report_snapshot copies the current values into a file-level buffer;
 * setup_report_text compares against that copy without updating it, so the changes it reports keep
 * adding up until the next snapshot. Before the first snapshot the buffer holds zeros, so every
 * nonzero value counts as changed.
 */
#include "app/setup_report.h"
#include "sim/setup.h"

#include <cstdio>
#include <cstring>

namespace {
// Letters repeat across entries ('d', 's', 'x' …), so in the notice a mark's position, not its
// letter, says which value changed.
struct Tracked {
    SetupValue value;
    char letter;
};

// The tracked values in the order their letters appear in the notice.
const Tracked tracked[tracked_setup_values] = {
    {sv_leveling, 'l'},           {sv_roll_damping, 'd'},          {sv_roll_limit_angle, 'a'},
    {sv_roll_limit_factor, 'x'},  {sv_steering_damping, 'd'},      {sv_steering_strength, 's'},
    {sv_max_steering_force, 'm'}, {sv_direct_steering, 'd'},       {sv_slow_damping_speed, 's'},
    {sv_slow_damping_factor, 'x'}, {sv_land_damping_rampup, 'r'},  {sv_land_damping_falloff, 'l'},
    {sv_land_damping_factor, 'x'}, {sv_full_lock_speed, 'l'},      {sv_restricted_lock_speed, 's'},
    {sv_restricted_lock, 'a'},    {sv_auto_clutch_rpms, 'c'},      {sv_brake_torque, 'f'},
    {sv_rear_brake_torque, 'r'},  {sv_max_dab_speed, 'd'},         {sv_front_sprocket_adjustment, 'g'},
    {sv_rear_sprocket_adjustment, 'g'}, {sv_fork_compression, 'C'}, {sv_fork_slow_compression, 'c'},
    {sv_fork_rebound, 'R'},       {sv_fork_slow_rebound, 'r'},     {sv_fork_spring_rate, 's'},
    {sv_fork_preload, 'p'},       {sv_fork_oil_level, 'l'},        {sv_shock_compression, 'C'},
    {sv_shock_slow_compression, 'c'}, {sv_shock_rebound, 'R'},     {sv_shock_slow_rebound, 'r'},
    {sv_shock_spring_rate, 's'},  {sv_shock_preload, 'p'},         {sv_rider_yspring, 'y'},
    {sv_rider_zspring, 'z'},      {sv_rider_ydamping, 'Y'},        {sv_rider_zdamping, 'Z'},
    {sv_rider_mass_distribution, 'm'},
};

struct SetupReport {
    // Zero-initialised; filled only by setup_report_snapshot.
    float last[tracked_setup_values] = {};
};
SetupReport g_report;
}  // namespace

void setup_report_snapshot(const Setup* s) {
    for (int i = 0; i < tracked_setup_values; i++) g_report.last[i] = s->values[tracked[i].value];
}

bool setup_report_text(const Setup* s, char* out, int size) {
    char marks[tracked_setup_values + 1];
    bool changed = false;
    // The byte comparison also counts 0.0 against -0.0 as a change.
    for (int i = 0; i < tracked_setup_values; i++) {
        // Compared bit for bit, so a NaN that stays NaN is not a change.
        bool differs = memcmp(&g_report.last[i], &s->values[tracked[i].value], sizeof(float)) != 0;
        marks[i] = differs ? tracked[i].letter : '-';
        changed |= differs;
    }
    marks[tracked_setup_values] = 0;
    // The full notice is 20 characters of prefix plus 40 marks, so SIZE needs 61 to avoid
    // truncation.
    snprintf(out, (size_t)size, "[SPAM] Setup change %s", marks);
    return changed;
}
