// The game window with its GL context, the timestamped event queue, display
// modes and message boxes. On Linux this is SDL2; the window stays on the main
// thread, and the render lock and busy flag guard mode switches.
#pragma once

#include "core/clock.h"

struct Window;

// Window flags: colour bits in the low byte, full screen in 0x200.
constexpr int window_fullscreen = 0x200;

// Requested GL context (from --glversion; default 3.1 core).
enum GlDialect { gl_dialect_compatibility = 0, gl_dialect_core = 1, gl_dialect_es = 2 };
void window_request_gl(int major, int minor, GlDialect dialect);

struct DisplayMode {
    int width, height, bits, hz;
};
// Full screen: the listed mode of least width + height that holds the request,
// else the desktop (first) mode.
DisplayMode choose_fullscreen_mode(const DisplayMode* modes, int width, int height);
// The display modes, the desktop mode first, ending with a zero entry.
const DisplayMode* display_modes();

Window* window_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                    int stencil_bits, int accum_bits);
void window_close(Window* w);
// The drawable rectangle, or false when nothing is visible (no context,
// minimised) or the window is busy switching; holds the render lock on success.
bool window_begin_frame(Window* w, int* x, int* y, int* width, int* height);
// Swaps and releases the render lock; false when the swap failed.
bool window_end_frame(Window* w);
// True once the window system has taken the window away (destroyed from
// outside, connection lost). A close event has then been posted, begin frame
// returns false and the normal shutdown can run.
bool window_lost(const Window* w);
void* window_gl_function(const char* name);
void window_request_mode(Window* w, int width, int height, bool fullscreen);
bool window_is_fullscreen(const Window* w);

// Event queue: 256 events; when full, new events are dropped.
constexpr int event_queue_size = 256;
constexpr unsigned event_close = 0xDEAD;
constexpr unsigned event_released_bit = 0x80000000u;
struct Event {
    unsigned code;  // control code; the released flag is kept separately
    bool pressed;
    ClockTime time;
};
bool window_next_event(Window* w, Event* out);
// The next event only if its timestamp is not later than the given time.
bool window_next_event_until(Window* w, ClockTime until, Event* out);
void window_post_event(Window* w, unsigned code, bool pressed);
void window_post_event_at(Window* w, unsigned code, bool pressed, ClockTime time);
// Pumps pending system events into the queue (also done by next_event).
void window_pump(Window* w);
// The client size last reported.
void window_size(const Window* w, int* width, int* height);

// A bare queue for code that runs without a window (tests, tools).
struct EventQueue {
    Event events[event_queue_size];
    int head = 0;
    int count = 0;
};
bool event_queue_push(EventQueue* q, const Event& e);
bool event_queue_pop_until(EventQueue* q, const ClockTime* until, Event* out);

// Caption and text go to standard error and the log; a real box only when a
// display exists and the option "[msgbox:off]" is not set.
void message_box(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The open window (at most one), or null.
Window* window_current();
