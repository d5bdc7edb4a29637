// The control bindings in play: opening them, feeding them the input events,
// reading the analogue ones, folding them into the nine-slot rider control
// vector, and binding a control by watching the axes (calibration).
#pragma once

#include "sim/rider_controls.h"

struct Binding;

// Codes the main loop and the menus look for; 0 when a name did not resolve.
struct FixedControls {
    unsigned up, down, left, right, enter, keypad_enter, esc, pause, cursor_left, cursor_right, page_up, page_down,
        close;
};
extern FixedControls g_fixed_controls;

// Opens the cursor axes, every binding and the fixed control codes.
void controls_open();
// Closes the cursor axes and every binding's axis.
void controls_close();
// The cursor position in window coordinates (from the "cursor-x"/"cursor-y" axes).
void controls_cursor(int* x, int* y);

// Resolves a binding's control code or opens its axis.
void binding_open(Binding* b);
void binding_close(Binding* b);
// A digital press or release: every binding on that control takes 1 or 0.
void controls_route_event(unsigned code, bool pressed);
// Reads every analogue binding (once per tick).
void controls_read_analogue();
// Maps a raw axis reading onto 0..1 through the binding's range; a range
// with low equal to high is inactive.
float analogue_value(int raw, float low, float high);
// The rider control vector from the current binding values.
ControlVector controls_build_vector();

// Axis calibration for binding B. The clock is the game clock.
void calibration_start(Binding* b, double clock);
bool calibration_running();
// Every tick: binds an axis that moved far enough, or a proposed key.
void calibration_tick(double clock);
// A key press during calibration: "esc" cancels, anything else is proposed.
void calibration_key(unsigned code, double clock);
