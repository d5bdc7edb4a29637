/*
 * Records the first X error or loss of the X connection instead of letting Xlib end the process.
 * x_trouble_watch takes the game window's X handle from SDL and installs the three handlers.
 * on_x_error and on_x_io_error fill one shared file-scope record. The query functions read that
 * record, gated by its atomic flags.
 */
#include "platform/x_trouble.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace {
struct XTrouble {
    std::atomic<bool> happened{false};
    std::atomic<bool> connection_lost{false};
    bool on_our_window = false;
    unsigned long our_window = 0;
    char reason[192] = "";
};
XTrouble g_x;

int on_x_error(Display* display, XErrorEvent* e) {
    // Only the first error is kept, so the reason string stays stable once readers can see it.
    if (g_x.happened.load()) return 0;
    char text[96];
    XGetErrorText(display, e->error_code, text, sizeof text);
    snprintf(g_x.reason, sizeof g_x.reason, "X error %s (request %d, resource 0x%lx)", text, e->request_code,
             e->resourceid);
    g_x.on_our_window = e->resourceid == g_x.our_window;
    // Set only after reason is written, so a reader that sees the flag finds the text complete.
    g_x.happened = true;
    return 0;
}

int on_x_io_error(Display*) {
    if (!g_x.happened.load()) {
        snprintf(g_x.reason, sizeof g_x.reason, "X connection lost");
        g_x.happened = true;
    }
    // Set even after an earlier ordinary error, so a lost connection is always reported.
    g_x.connection_lost = true;
    return 0;
}

// Returning (where Xlib's own would exit) leaves the display marked dead:
// every later call on it returns at once, so the shutdown can still run.
void on_x_io_exit(Display*, void*) {}
}  // namespace

void x_trouble_watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Other window systems keep their default handlers.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_x.our_window = info.info.x11.window;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_x_io_exit, nullptr);
}

const char* x_trouble_reason() { return g_x.happened.load() ? g_x.reason : nullptr; }
bool x_trouble_on_window() { return g_x.happened.load() && g_x.on_our_window; }
bool x_connection_lost() { return g_x.connection_lost.load(); }
