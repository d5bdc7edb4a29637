/*
 * Keeps one global loading-screen state: the status line, the spinner position and the timing of
 * updates. Every public update builds its text and passes through show_status, which records the
 * longest interval between two updates along with the status that was showing during it, stores
 * the new text and hands it to the draw hook. busy_tick keeps its own counter and throttle.
 */
#include "track/loading.h"
#include "core/asset_hooks.h"
#include "core/clock.h"
#include "core/log.h"

#include <cstdio>
#include <cstring>

void (*loading_draw_hook)(const char* status) = nullptr;
void (*busy_draw_hook)(unsigned counter) = nullptr;

namespace {
struct LoadingScreen {
    char status[80] = "";
    int spinner = 0;
    // -1 means no update since the last reset, so the first update measures no gap.
    double last_update = -1;
    double last_tick_shown = -1;
    double max_gap = 0;
    char max_gap_text[80] = "";
};
LoadingScreen g_loading;

void show_status(const char* text) {
    double now = clock_now_seconds();
    // The gap is charged to the status shown before it, i.e. the step that took long. Example:
    // "Loading lighting" at 10.0 s and the next update at 10.7 s record 0.7 s with "Loading
    // lighting" if that beats the current maximum.
    if (g_loading.last_update >= 0 && now - g_loading.last_update > g_loading.max_gap) {
        g_loading.max_gap = now - g_loading.last_update;
        snprintf(g_loading.max_gap_text, sizeof g_loading.max_gap_text, "%s", g_loading.status);
    }
    g_loading.last_update = now;
    // Texts longer than 79 characters are cut.
    snprintf(g_loading.status, sizeof g_loading.status, "%s", text);
    if (loading_draw_hook) loading_draw_hook(g_loading.status);
}
}  // namespace

void loading_begin(const char* text) {
    g_loading.spinner = 0;
    log_printf("%s\n", text);
    show_status(text);
}

void loading_tick(const char* text) {
    double now = clock_now_seconds();
    // Calls within 0.125 s of the last shown tick return at once, and the spinner does not
    // advance.
    if (g_loading.last_tick_shown >= 0 && now - g_loading.last_tick_shown < 0.125) return;
    g_loading.last_tick_shown = now;
    static const char* const dots[4] = {"", ".", "..", "..."};
    char line[80];
    // The text is cut to 64 characters so up to three dots fit in the 80-byte line; the & 3 keeps
    // the spinner cycling through 0..3.
    snprintf(line, sizeof line, "%.64s%s", text, dots[g_loading.spinner]);
    g_loading.spinner = (g_loading.spinner + 1) & 3;
    show_status(line);
}

void loading_show(const char* text) { show_status(text); }

void loading_done(const char* text) {
    char line[80];
    snprintf(line, sizeof line, "%.64s...done", text);
    show_status(line);
}

const char* loading_status() { return g_loading.status; }

unsigned long loading_texture_memory() { return g_asset_hooks.texture_memory ? g_asset_hooks.texture_memory() : 0; }

void loading_log_texture_memory(const char* when) {
    if (g_verbose) log_printf("%lu bytes texture memory used %s\n", loading_texture_memory(), when);
}

void loading_reset_delay() {
    g_loading.max_gap = 0;
    g_loading.max_gap_text[0] = 0;
    // Clearing last_update keeps the idle time before a new load out of its largest gap.
    g_loading.last_update = -1;
}

void loading_log_delay() { log_printf("Max loading delay was %f (%s)\n", g_loading.max_gap, g_loading.max_gap_text); }

void busy_tick() {
    static unsigned counter = 0;
    static double last_drawn = -1;
    // Counts even with no hook installed and between throttled draws.
    counter++;
    if (!busy_draw_hook) return;
    double now = clock_now_seconds();
    if (last_drawn >= 0 && now - last_drawn < 1.0 / 16) return;
    last_drawn = now;
    busy_draw_hook(counter);
}
