/*
 * Turns configured bindings into rider controls. Each binding is either a digital control code,
 * set to 0 or 1 by routed key events, or an analogue axis read and scaled into 0..1 on demand.
 * controls_build_vector sums those values into control-vector slots through a table of signed
 * scales. controls_open must run before events or reads, since it resolves names to codes and
 * opens axes, and controls_close releases them. Calibration rebinds one binding to whichever axis
 * moves far enough or whichever non-character key is pressed, settled in calibration_tick once the
 * choice has held for a quarter second.
 */
#include "platform/controls.h"
#include "core/bindings.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/input.h"

#include <cmath>
#include <cstdio>

// Codes of the fixed menu keys, filled from their names by controls_open.
FixedControls g_fixed_controls;

namespace {
// A member pointer to one binding in Config, the vector slot it feeds, and the signed scale its
// value is multiplied by.
struct BindingSlot {
    Binding Config::*binding;
    int slot;
    float scale;
};

// Which rider action feeds which slot of the control vector.
const BindingSlot vector_table[] = {
    {&Config::left_key, control_steer, +1},         {&Config::right_key, control_steer, -1},
    {&Config::throttle_key, control_throttle, +1},  {&Config::front_brake_key, control_front_brake, +1},
    {&Config::rear_brake_key, control_rear_brake, +1}, {&Config::upshift_key, control_shift, +1},
    {&Config::downshift_key, control_shift, -1},    {&Config::clutch_key, control_clutch, +1},
    {&Config::dab_key, control_sit, +1},            {&Config::back_up_key, control_back_up, +1},
    {&Config::lean_forward_key, control_lean, -1},  {&Config::lean_backward_key, control_lean, +1},
};

// The control name behind each fixed code.
const struct FixedControlName {
    // Member pointer to the FixedControls field that receives the code for name.
    unsigned FixedControls::*code;
    const char* name;
} fixed_control_names[] = {
    {&FixedControls::up, "up"},
    {&FixedControls::down, "down"},
    {&FixedControls::left, "left"},
    {&FixedControls::right, "right"},
    {&FixedControls::enter, "enter"},
    {&FixedControls::keypad_enter, "keypad enter"},
    {&FixedControls::esc, "esc"},
    {&FixedControls::pause, "pause"},
    {&FixedControls::cursor_left, "cursor-left"},
    {&FixedControls::cursor_right, "cursor-right"},
    {&FixedControls::page_up, "page up"},
    {&FixedControls::page_down, "page down"},
    {&FixedControls::close, "close"},
};

// rest is the reading when watching began and extreme the reading farthest from it so far, both
// raw/32768 (about -1..1). moved_at is the clock when extreme last moved.
struct WatchedAxis {
    const char* name;
    int handle;
    float rest, extreme;
    double moved_at;
};

// Up to 64 watched axes, count of them in use. proposed_code is a pending key (0 for none), chosen
// at proposed_at.
struct Calibration {
    bool running = false;
    Binding* binding = nullptr;
    WatchedAxis axes[64];
    int count = 0;
    unsigned proposed_code = 0;
    double proposed_at = 0;
};

struct ControlsState {
    // Cursor axis handles, -1 while closed.
    int cursor_x = -1, cursor_y = -1;
    Calibration calibration;
};
ControlsState g_controls;

// Every binding record in the configuration.
template <typename F>
void for_each_binding(F f) {
    // Visits only settings of kind setting_binding, whose record is taken as a Binding.
    const SettingEntry* table = config_table();
    for (int i = 0; i < config_table_size(); i++)
        if (table[i].kind == setting_binding) f((Binding*)table[i].record);
}

// Closes every watched axis except index keep, whose handle has passed to the binding; -1 keeps
// none. Any pending key is dropped too.
void end_calibration(int keep) {
    Calibration& c = g_controls.calibration;
    for (int i = 0; i < c.count; i++)
        if (i != keep) axis_close(c.axes[i].handle);
    c.count = 0;
    c.running = false;
    c.proposed_code = 0;
    if (g_verbose) log_printf("Done watching pots\n");
}
}  // namespace

float analogue_value(int raw, float low, float high) {
    if (low == high || !std::isfinite(low) || !std::isfinite(high)) return 0;
    float v = raw / 32768.0f;
    float value = (v - low) / (high - low);
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

void binding_open(Binding* b) {
    // The name is resolved again on every open, and an axis left open is closed before reopening,
    // so opening twice does not hold two handles.
    b->control_code = b->control_name ? control_code(b->control_name) : 0;
    if (b->axis >= 0) axis_close(b->axis);
    b->axis = b->axis_name ? axis_open(b->axis_name) : -1;
    b->value = 0;
}

void binding_close(Binding* b) {
    if (b->axis >= 0) axis_close(b->axis);
    b->axis = -1;
}

void controls_open() {
    g_controls.cursor_x = axis_open("cursor-x");
    g_controls.cursor_y = axis_open("cursor-y");
    for_each_binding(binding_open);
    // Fixed codes are looked up by name each time the controls open.
    for (const FixedControlName& f : fixed_control_names) g_fixed_controls.*(f.code) = control_code(f.name);
}

void controls_close() {
    axis_close(g_controls.cursor_x);
    axis_close(g_controls.cursor_y);
    g_controls.cursor_x = g_controls.cursor_y = -1;
    for_each_binding(binding_close);
    // An unfinished calibration is ended so that its watched axes are closed too.
    if (g_controls.calibration.running) end_calibration(-1);
}

void controls_cursor(int* x, int* y) {
    *x = axis_read(g_controls.cursor_x);
    *y = axis_read(g_controls.cursor_y);
}

void controls_route_event(unsigned code, bool pressed) {
    for_each_binding([&](Binding* b) {
        // Only digital bindings are affected: one with an axis name gets its value from
        // controls_read_analogue, and code 0 (unresolved) matches nothing. Every binding with the
        // matching code receives the event.
        if (b->control_code && b->control_code == code && !b->axis_name) b->value = pressed ? 1.0f : 0.0f;
    });
}

void controls_read_analogue() {
    for_each_binding([](Binding* b) {
        // A binding whose axis did not open (handle -1) keeps its last value.
        if (b->axis >= 0) b->value = analogue_value(axis_read(b->axis), b->low, b->high);
    });
}

ControlVector controls_build_vector() {
    ControlVector v{};
    // Bindings that feed one slot add up: left 1 and right 1 give steer 1 − 1 = 0, and upshift and
    // downshift cancel the same way.
    for (const BindingSlot& s : vector_table) v.v[s.slot] += (g_config.*(s.binding)).value * s.scale;
    return v;
}

void calibration_start(Binding* b, double clock) {
    Calibration& c = g_controls.calibration;
    // A calibration already running is ended first, so its axes are closed before the state is
    // reset.
    if (c.running) end_calibration(-1);
    if (g_verbose) log_printf("Watching pots\n");
    c = Calibration{};
    c.running = true;
    c.binding = b;
    // Every named axis that opens is watched, up to 64; ones that fail to open are logged and
    // skipped.
    for (int i = 0; i < axis_name_count() && c.count < 64; i++) {
        const char* name = axis_name(i);
        int h = axis_open(name);
        if (g_verbose) log_printf("\t%s %s\n", name, h >= 0 ? "Ok" : "Failed");
        if (h < 0) continue;
        float v = axis_read(h) / 32768.0f;
        c.axes[c.count++] = WatchedAxis{name, h, v, v, clock};
    }
}

bool calibration_running() { return g_controls.calibration.running; }

void calibration_tick(double clock) {
    Calibration& c = g_controls.calibration;
    if (!c.running) return;
    for (int i = 0; i < c.count; i++) {
        WatchedAxis& a = c.axes[i];
        float v = axis_read(a.handle) / 32768.0f;
        // extreme moves only outward: a reading replaces it only when farther from rest, and each
        // such move restarts the quarter-second wait.
        if (std::fabs(v - a.rest) > std::fabs(a.extreme - a.rest)) {
            a.extreme = v;
            a.moved_at = clock;
        }
        float travel = a.extreme - a.rest;
        // An axis is chosen once its travel exceeds 0.5 and its extreme has held for more than
        // 0.25 s. Axes are checked in order, so the first one that qualifies wins.
        if (clock > a.moved_at + 0.25 && std::fabs(travel) > 0.5f) {
            Binding* b = c.binding;
            binding_close(b);
            b->control_name = nullptr;
            b->control_code = 0;
            b->axis_name = intern_text(a.name);
            // The bounds sit 1/16 inside each end of the travel. Example: rest 0 and extreme 0.8
            // give low 0.05 and high 0.75, so the value reaches 1 before the axis reaches its
            // extreme.
            b->low = a.rest + travel / 16;
            b->high = a.rest + 15 * travel / 16;
            // The watched handle passes to the binding, which is why end_calibration keeps index i
            // open.
            b->axis = a.handle;
            b->value = 0;
            end_calibration(i);
            return;
        }
    }
    // A key is applied only if no axis won this tick and it has held for 0.25 s. A later key
    // arriving before then replaces it and restarts the wait.
    if (c.proposed_code && clock >= c.proposed_at + 0.25) {
        Binding* b = c.binding;
        char name[1100];
        binding_close(b);
        b->axis_name = nullptr;
        b->low = 0;
        b->high = 1;
        b->control_name = intern_text(control_name(c.proposed_code, name, sizeof name));
        b->control_code = c.proposed_code;
        b->value = 0;
        end_calibration(-1);
    }
}

void calibration_key(unsigned code, double clock) {
    Calibration& c = g_controls.calibration;
    // Typed characters (codes below 256, the Enter that began the capture
    // among them) come beside their keys and are no controls.
    if (!c.running || code < 256) return;
    // Esc cancels calibration and leaves the binding as it was.
    if (code == g_fixed_controls.esc && code) {
        end_calibration(-1);
        return;
    }
    // Any other key becomes the pending choice, which calibration_tick applies once it has held.
    c.proposed_code = code;
    c.proposed_at = clock;
}
