/*
 * Opens one SDL window with an OpenGL context and turns SDL input into the game's event codes:
 * keys as 0x1000 plus a set-1 scan code, mouse buttons from 0x2000, and characters below 256 by
 * their own code. Events go into a fixed-size ring queue guarded by queue_lock. window_pump fills
 * it from SDL and from an optional events script, and window_next_event takes events out, polling
 * the input devices when the queue is empty. A true window_begin_frame returns holding
 * render_lock, which window_end_frame releases after the swap; size changes and mode requests take
 * the same lock. Display modes are listed once and cached, with the desktop mode first and a zero
 * entry at the end.
 */
#include "platform/window.h"
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/input.h"
#include "platform/keymap.h"
#include "platform/x_trouble.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
// One "seconds code pressed" line of the events script; its code is posted through
// window_post_event_at like any other event.
struct ScriptedEvent {
    double seconds;  // after the start of its part of the script
    unsigned code;
    bool pressed;
    // Events are posted only while the script is in their part, so a "wait" line holds back every
    // event below it.
    int part;        // the number of "wait" lines above it
};
// A "wait LIMIT TEXT" line of the events script: the part below it begins
// once a line containing TEXT is logged, or LIMIT seconds after the part
// above began.
struct ScriptWait {
    double limit;
    std::string text;
};

// What window_request_gl asked for. The glmajor, glminor, gles and glcore options override it when
// make_context sets the attributes.
struct GlRequest {
    int major = 3, minor = 1;
    GlDialect dialect = gl_dialect_core;
};
GlRequest g_gl_request;

struct ModeList {
    // Stays true after the first call, so the modes are listed once, even when video fails and
    // only the zero entry is there.
    bool built = false;
    std::vector<DisplayMode> modes;  // zero entry at the end
};
ModeList g_modes;

// The options are logged once per process, by the first window_open.
bool g_options_logged = false;
// The last window opened and not yet closed; message_box uses it as the parent of its dialog.
Window* g_current = nullptr;


// A 24-bit format stored in 4 bytes a pixel counts as 32 bits; every other format keeps SDL's bit
// count.
int sdl_bits(Uint32 format) {
    int bits = SDL_BITSPERPIXEL(format);
    return bits == 24 && SDL_BYTESPERPIXEL(format) == 4 ? 32 : bits;
}

// Starts the video subsystem on first use, so display_modes works before any window opens.
bool video_up() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}
}  // namespace

struct Window {
    SDL_Window* sdl = nullptr;
    SDL_GLContext context = nullptr;
    int width = 0, height = 0;
    bool fullscreen = false;
    // Set from window events; window_begin_frame also checks SDL's own minimised flag.
    bool minimised = false;
    // window_begin_frame refuses to start a frame while this is set.
    bool busy = false;
    bool lost = false;  // the window system took the window away
    // Held from a true window_begin_frame until window_end_frame, and also by size updates and
    // mode requests.
    std::mutex render_lock;
    // Guards queue; every push and pop takes it.
    std::mutex queue_lock;
    EventQueue queue;
    // The [events:FILE] test hook: events posted at fixed times after opening,
    // or after a line the game logged.
    std::vector<ScriptedEvent> scripted;
    std::vector<ScriptWait> script_waits;
    // Index of the first scripted event not yet posted. The events are sorted, so everything
    // before it has been posted.
    size_t next_scripted = 0;
    bool scripted_frame = true;  // a frame began since the last batch
    double opened_at = 0;
    // The number of waits passed; it equals script_waits.size() once the last wait is over.
    int script_part = 0;
    // Clock time the current part began; the event times of that part count from it.
    double part_began = 0;
};

// Takes effect at the next window_open, when make_context reads it.
void window_request_gl(int major, int minor, GlDialect dialect) {
    g_gl_request.major = major;
    g_gl_request.minor = minor;
    g_gl_request.dialect = dialect;
}

const DisplayMode* display_modes() {
    if (g_modes.built) return g_modes.modes.data();
    g_modes.built = true;
    if (video_up()) {
        SDL_DisplayMode desktop;
        // The desktop mode goes in first, so modes[0] is the fallback size for window_open and
        // window_request_mode.
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            DisplayMode m{desktop.w, desktop.h, sdl_bits(desktop.format), desktop.refresh_rate};
            log_printf("Registry mode is %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.hz);
            g_modes.modes.push_back(m);
        }
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; i++) {
            SDL_DisplayMode sm;
            if (SDL_GetDisplayMode(0, i, &sm) != 0) continue;
            DisplayMode m{sm.w, sm.h, sdl_bits(sm.format), sm.refresh_rate};
            if (m.width <= 0 || m.height <= 0) continue;
            if (m.bits != 16 && m.bits != 24 && m.bits != 32) {
                log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.hz);
                continue;
            }
            bool listed = false;
            // Modes that differ only in refresh rate count as one; the first one SDL reports is
            // kept.
            for (const DisplayMode& o : g_modes.modes)
                if (o.width == m.width && o.height == m.height && o.bits == m.bits) listed = true;
            if (listed) continue;
            log_printf("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.hz);
            g_modes.modes.push_back(m);
        }
    }
    // The zero entry marks the end for loops such as the one in choose_fullscreen_mode. When video
    // can't start, it is the only entry.
    g_modes.modes.push_back(DisplayMode{0, 0, 0, 0});
    return g_modes.modes.data();
}

// Picks the mode with the smallest width + height that covers the request. With modes 1920x1080,
// 1280x720 and 800x600, a request for 1024x768 gets 1920x1080 (720 is too short), and 800x600 gets
// 800x600. With nothing large enough the first (desktop) mode is used, and with no modes at all
// 640x480.
DisplayMode choose_fullscreen_mode(const DisplayMode* modes, int width, int height) {
    const DisplayMode* best = nullptr;
    for (const DisplayMode* m = modes; m->width; m++)
        if (m->width >= width && m->height >= height && (!best || m->width + m->height < best->width + best->height))
            best = m;
    if (best) return *best;
    if (modes[0].width) return modes[0];
    return DisplayMode{640, 480, 32, 60};
}

namespace {
// What the X handlers noted becomes a lost window and a close request.
void check_x_trouble(Window* w) {
    const char* reason = x_trouble_reason();
    // The lost flag makes this act once per window; the close event lets the game shut down along
    // its usual path.
    if (!reason || w->lost) return;
    w->lost = true;
    log_printf("%s\n", reason);
    if (x_trouble_on_window()) log_printf("Unexpected destroy message!\n");
    window_post_event(w, event_close, true);
}

void load_scripted_events(Window* w) {
    char path[1024];
    // The path comes from the "events" platform option; without it the window has no script.
    if (!platform_option_text("events", path, sizeof path)) return;
    FILE* f = fopen(path, "r");
    if (!f) {
        log_printf("Can't open event script '%s'\n", path);
        return;
    }
    char line[256];
    int line_number = 0;
    while (fgets(line, sizeof line, f)) {
        line_number++;
        double seconds;
        unsigned code;
        int pressed, text_at = 0;
        line[strcspn(line, "\r\n")] = 0;
        // %n records where the text starts after the spaces, so "wait 30 Track ready" waits up to
        // 30 seconds for "Track ready". The text must not be empty, and the limit must lie in
        // 0..1e6.
        if (sscanf(line, "wait %lf %n", &seconds, &text_at) == 1 && text_at > 0 && line[text_at] && seconds >= 0 &&
            seconds < 1e6)
            w->script_waits.push_back(ScriptWait{seconds, line + text_at});
        else if (sscanf(line, "%lf %i %d", &seconds, (int*)&code, &pressed) == 3 && seconds >= 0 && seconds < 1e6)
            w->scripted.push_back(ScriptedEvent{seconds, code, pressed != 0, (int)w->script_waits.size()});
        else if (line[strspn(line, " \t")])
            log_printf("Event script '%s' line %d ignored: not \"seconds code pressed\" or \"wait limit text\"\n",
                       path, line_number);
    }
    fclose(f);
    // Posted in time order within each part, whatever the order of the lines.
    std::stable_sort(w->scripted.begin(), w->scripted.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) {
        return a.part != b.part ? a.part < b.part : a.seconds < b.seconds;
    });
    log_printf("Event script '%s': %d events, %d waits\n", path, (int)w->scripted.size(),
               (int)w->script_waits.size());
    // window_open sets opened_at before this runs, so the first part's times count from the window
    // opening.
    w->part_began = w->opened_at;
    // Starts watching the log for the first wait's text, so a line logged before the part's events
    // finish still counts.
    if (!w->script_waits.empty()) log_watch(w->script_waits[0].text.c_str());
}

// The next part of the script begins once every event of this one is
// posted and its wait is over.
void next_script_part(Window* w) {
    if (w->script_part >= (int)w->script_waits.size()) return;
    // The script stays in this part while any of its events are unposted.
    if (w->next_scripted < w->scripted.size() && w->scripted[w->next_scripted].part == w->script_part) return;
    double now = clock_now_seconds();
    const ScriptWait& wait = w->script_waits[(size_t)w->script_part];
    bool seen = log_watch_seen();
    // With "wait 30 Track ready", the next part begins when the text is seen or 30 seconds after
    // this part began, whichever comes first.
    if (!seen && now < w->part_began + wait.limit) return;
    log_printf("Event script: %s \"%s\"\n", seen ? "saw" : "gave up waiting for", wait.text.c_str());
    w->script_part++;
    // The next part's event times count from here.
    w->part_began = now;
    if (w->script_part < (int)w->script_waits.size()) log_watch(w->script_waits[(size_t)w->script_part].text.c_str());
}

// One batch of due events a frame (those within a quarter second of the
// first), and only once the game took the last: events a script spaces
// apart then reach the game in different frames however slowly the frames
// come (a busy machine, a track loading), as a player's presses would.
void post_due_scripted(Window* w) {
    next_script_part(w);
    // window_begin_frame sets scripted_frame and the loop below clears it, so at most one batch
    // goes out per frame.
    if (!w->scripted_frame || w->next_scripted >= w->scripted.size()) return;
    if (w->scripted[w->next_scripted].part != w->script_part) return;
    {
        std::lock_guard<std::mutex> hold(w->queue_lock);
        // Waits until the game has taken every queued event, real or scripted.
        if (w->queue.count > 0) return;
    }
    double elapsed = clock_now_seconds() - w->part_began;
    double batch_end = -1;
    while (w->next_scripted < w->scripted.size() && w->scripted[w->next_scripted].part == w->script_part &&
           w->scripted[w->next_scripted].seconds <= elapsed) {
        const ScriptedEvent& e = w->scripted[w->next_scripted];
        // For events at 1.0, 1.1 and 1.4 seconds, all due: batch_end is 1.25, so 1.0 and 1.1 are
        // posted and 1.4 waits for a later frame.
        if (batch_end < 0) batch_end = e.seconds + 0.25;
        else if (e.seconds > batch_end) break;
        w->next_scripted++;
        w->scripted_frame = false;
        // Stamped with the scripted time, not the time of posting, so late frames don't stretch
        // the gaps the game sees.
        double t = w->part_began + e.seconds;
        ClockTime stamp{(int)t, (int)((t - (int)t) * 1e6)};
        if (e.code == event_close && e.pressed) log_printf("Event script: closing the window\n");
        window_post_event_at(w, e.code, e.pressed, stamp);
    }
}

// SDL's event stamps are milliseconds on its own clock; move them onto ours.
ClockTime sdl_stamp(Uint32 timestamp) {
    Uint32 now_ms = SDL_GetTicks();
    // A stamp ahead of SDL's clock is given age 0. With ticks at 5000 and a stamp of 4980, the
    // event lands 0.02 s before clock_now_seconds.
    double age = now_ms >= timestamp ? (now_ms - timestamp) * 0.001 : 0;
    double t = clock_now_seconds() - age;
    if (t < 0) t = 0;
    return ClockTime{(int)t, (int)((t - (int)t) * 1e6)};
}

// Bytes below 0x80 pass unchanged. Of the longer UTF-8 sequences only two-byte ones are decoded:
// "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9. Other sequences are skipped along with their
// continuation bytes.
void post_text(Window* w, const char* utf8, ClockTime stamp) {
    const unsigned char* p = (const unsigned char*)utf8;
    while (*p) {
        unsigned c = *p++;
        if (c >= 0x80) {
            // Only Latin-1 characters have codes below 256.
            if ((c & 0xe0) == 0xc0 && (*p & 0xc0) == 0x80) {
                c = ((c & 0x1f) << 6) | (*p++ & 0x3f);
            } else {
                while ((*p & 0xc0) == 0x80) p++;
                continue;
            }
        }
        // Two-byte sequences reach up to 0x7FF, and only those below 256 are posted.
        if (c < 256) window_post_event_at(w, c, true, stamp);
    }
}

void handle_sdl_event(Window* w, const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_QUIT:
        window_post_event(w, event_close, true);
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            window_post_event(w, event_close, true);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Taken so width and height don't change while a frame holds the lock.
            std::lock_guard<std::mutex> hold(w->render_lock);
            SDL_GL_GetDrawableSize(w->sdl, &w->width, &w->height);
            log_printf("WM_SIZE message %dx%d\n", w->width, w->height);
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            w->minimised = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
            w->minimised = false;
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int scan = keymap_sdl_to_scan(ev.key.keysym.scancode);
        ClockTime stamp = sdl_stamp(ev.key.timestamp);
        bool down = ev.type == SDL_KEYDOWN;
        // A key with no entry in the keymap (scan 0) posts no key event, though a control
        // character below may still be posted.
        if (scan > 0) window_post_event_at(w, 0x1000u + (unsigned)scan, down, stamp);
        if (down) {
            // SDL's text input does not produce these control characters.
            switch (ev.key.keysym.sym) {
            case SDLK_TAB: window_post_event_at(w, 9, true, stamp); break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: window_post_event_at(w, 13, true, stamp); break;
            case SDLK_BACKSPACE: window_post_event_at(w, 8, true, stamp); break;
            case SDLK_ESCAPE: window_post_event_at(w, 27, true, stamp); break;
            default: break;
            }
        }
        break;
    }
    case SDL_TEXTINPUT:
        post_text(w, ev.text.text, sdl_stamp(ev.text.timestamp));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        unsigned code = 0;
        // Other buttons post nothing.
        if (ev.button.button == SDL_BUTTON_LEFT) code = 0x2000;
        else if (ev.button.button == SDL_BUTTON_MIDDLE) code = 0x2001;
        else if (ev.button.button == SDL_BUTTON_RIGHT) code = 0x2002;
        if (code) window_post_event_at(w, code, ev.type == SDL_MOUSEBUTTONDOWN, sdl_stamp(ev.button.timestamp));
        break;
    }
    default:
        break;
    }
}

// Sets the attributes SDL reads when the window and context are created, so it runs before
// SDL_CreateWindow. Colour of 16 bits or fewer asks for 5-6-5; anything deeper asks for 8 bits a
// channel.
bool make_context(int colour_bits, int depth_bits, int stencil_bits, int alpha_bits) {
    int major = platform_option_number("glmajor", g_gl_request.major);
    int minor = platform_option_number("glminor", g_gl_request.minor);
    bool es = platform_option_flag("gles", g_gl_request.dialect == gl_dialect_es);
    bool core = platform_option_flag("glcore", g_gl_request.dialect == gl_dialect_core);
    int rgb = colour_bits <= 16 ? 5 : 8;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, rgb);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour_bits <= 16 ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, rgb);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    // gles wins over glcore; with neither set, the compatibility profile is requested.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es     ? SDL_GL_CONTEXT_PROFILE_ES
                                                     : core ? SDL_GL_CONTEXT_PROFILE_CORE
                                                            : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    return true;
}
}  // namespace

Window* window_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                    int stencil_bits, int /*accum_bits*/) {
    if (!g_options_logged) {
        g_options_logged = true;
        log_printf("Options:\n");
        log_printf("%10s [%s]\n", "threaded:", platform_option_flag("threaded", 0) ? "on" : "off");
    }
    if (!video_up()) {
        log_printf("Can't create window!\n");
        log_error(SDL_GetError());
        return nullptr;
    }
    const DisplayMode* modes = display_modes();
    // Fullscreen comes from the flags or from the "fullscreen" option.
    bool fullscreen = (flags & window_fullscreen) || platform_option_flag("fullscreen", 0);
    // A zero or negative size means the desktop mode's size, or 640x480 when no mode is known.
    if (width <= 0 || height <= 0) {
        width = modes[0].width ? modes[0].width : 640;
        height = modes[0].height ? modes[0].height : 480;
    }
    // The low byte of flags is the colour depth; 32 becomes 24, because the alpha bits are
    // requested separately.
    int colour_bits = flags & 0xff;
    if (colour_bits == 32) colour_bits = 24;
    Window* w = new Window;
    make_context(colour_bits, depth_bits, stencil_bits, alpha_bits);
    log_printf("Creating window\n");
    Uint32 sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    int create_w = width, create_h = height;
    if (fullscreen) {
        // Fullscreen creates the window at the chosen mode's size, not at the requested size.
        DisplayMode m = choose_fullscreen_mode(modes, width, height);
        create_w = m.width;
        create_h = m.height;
        sdl_flags |= SDL_WINDOW_FULLSCREEN;
    }
    w->sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, create_w, create_h, sdl_flags);
    if (!w->sdl) {
        log_printf("Can't create window!\n");
        log_error(SDL_GetError());
        delete w;
        return nullptr;
    }
    w->fullscreen = fullscreen;
    log_printf("Creating OpenGL context\n");
    w->context = SDL_GL_CreateContext(w->sdl);
    if (!w->context) {
        log_printf("Couldn't create OpenGL context with attributes\n");
        log_error(SDL_GetError());
        SDL_DestroyWindow(w->sdl);
        delete w;
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->sdl, w->context);
    // After the context: SDL swaps in handlers of its own while creating it.
    x_trouble_watch(w->sdl);
    // With swap interval 0, swaps don't wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    SDL_GL_GetDrawableSize(w->sdl, &w->width, &w->height);
    // Without this, SDL sends no SDL_TEXTINPUT events and post_text never runs.
    SDL_StartTextInput();
    input_discover();
    // Set before load_scripted_events, which starts the first part from it.
    w->opened_at = clock_now_seconds();
    load_scripted_events(w);
    g_current = w;
    return w;
}

void window_close(Window* w) {
    if (!w) return;
    // Without a connection there is nothing left to delete on the server.
    if (x_connection_lost()) w->context = nullptr;
    if (w->context) {
        log_printf("Deleting OpenGL context\n");
        SDL_GL_DeleteContext(w->context);
    }
    log_printf("Closing input devices\n");
    input_shutdown();
    log_printf("Destroying window\n");
    // With the connection gone, the window is not destroyed either.
    if (!x_connection_lost()) SDL_DestroyWindow(w->sdl);
    if (g_current == w) g_current = nullptr;
    delete w;
}

Window* window_current() { return g_current; }

// On true the caller holds render_lock and must call window_end_frame; on false the lock is not
// held. scripted_frame is set before the pump, so one scripted batch may go out during this call.
bool window_begin_frame(Window* w, int* x, int* y, int* width, int* height) {
    if (!w || !w->context) return false;
    w->scripted_frame = true;
    window_pump(w);
    if (w->lost) return false;
    Uint32 flags = SDL_GetWindowFlags(w->sdl);
    if (w->minimised || (flags & SDL_WINDOW_MINIMIZED)) return false;
    w->render_lock.lock();
    if (w->busy) {
        w->render_lock.unlock();
        return false;
    }
    // Re-read each frame so the caller gets the current drawable size.
    SDL_GL_GetDrawableSize(w->sdl, &w->width, &w->height);
    *x = 0;
    *y = 0;
    *width = w->width;
    *height = w->height;
    return true;
}

// Must follow a true window_begin_frame, because it releases render_lock.
bool window_end_frame(Window* w) {
    if (!w) return false;
    if (!w->lost) SDL_GL_SwapWindow(w->sdl);
    w->render_lock.unlock();
    // The swap is where a vanished window shows first.
    check_x_trouble(w);
    return !w->lost;
}

bool window_lost(const Window* w) { return w && w->lost; }

void* window_gl_function(const char* name) { return SDL_GL_GetProcAddress(name); }

// Holds render_lock so that no frame runs while the mode changes.
void window_request_mode(Window* w, int width, int height, bool fullscreen) {
    if (!w) return;
    std::lock_guard<std::mutex> hold(w->render_lock);
    w->busy = true;
    if (fullscreen) {
        DisplayMode m = choose_fullscreen_mode(display_modes(), width, height);
        // Only the size is filled in; the rest of the SDL mode stays zero.
        SDL_DisplayMode sm{};
        sm.w = m.width;
        sm.h = m.height;
        SDL_SetWindowDisplayMode(w->sdl, &sm);
        SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
    } else {
        SDL_SetWindowFullscreen(w->sdl, 0);
        const DisplayMode* modes = display_modes();
        if (width <= 0 || height <= 0) {
            width = modes[0].width ? modes[0].width : 640;
            height = modes[0].height ? modes[0].height : 480;
        }
        SDL_SetWindowSize(w->sdl, width, height);
    }
    w->fullscreen = fullscreen;
    SDL_GL_GetDrawableSize(w->sdl, &w->width, &w->height);
    w->busy = false;
}

bool window_is_fullscreen(const Window* w) { return w && w->fullscreen; }

void window_size(const Window* w, int* width, int* height) {
    *width = w ? w->width : 0;
    *height = w ? w->height : 0;
}

// X trouble is checked before any polling, and SDL is not polled once the connection is gone.
// Scripted events come after the SDL events and wait for an empty queue.
void window_pump(Window* w) {
    if (!w) return;
    check_x_trouble(w);
    SDL_Event ev;
    if (!x_connection_lost())
        while (SDL_PollEvent(&ev)) handle_sdl_event(w, ev);
    post_due_scripted(w);
}

// A ring of event_queue_size entries, where the free slot is head + count, wrapped. When the ring
// is full the event is dropped and false is returned.
bool event_queue_push(EventQueue* q, const Event& e) {
    if (q->count >= event_queue_size) return false;
    q->events[(q->head + q->count) % event_queue_size] = e;
    q->count++;
    return true;
}

// Only the oldest event is looked at. If it is stamped later than until, false is returned and the
// event stays for a later call.
bool event_queue_pop_until(EventQueue* q, const ClockTime* until, Event* out) {
    if (q->count == 0) return false;
    const Event& e = q->events[q->head];
    if (until && clock_seconds(e.time) > clock_seconds(*until)) return false;
    *out = e;
    q->head = (q->head + 1) % event_queue_size;
    q->count--;
    return true;
}

void window_post_event_at(Window* w, unsigned code, bool pressed, ClockTime time) {
    if (!w) return;
    std::lock_guard<std::mutex> hold(w->queue_lock);
    // The released bit is cleared from the code, and the press state travels in pressed. A full
    // queue drops the event without notice.
    event_queue_push(&w->queue, Event{code & ~event_released_bit, pressed, time});
}

// Stamped with the clock at the time of posting.
void window_post_event(Window* w, unsigned code, bool pressed) { window_post_event_at(w, code, pressed, clock_now()); }

namespace {
// Takes the next event; when the queue is empty the input devices are polled
// and the queue looked at once more.
bool next_event(Window* w, const ClockTime* until, Event* out) {
    if (!w) return false;
    // Pumping first lets SDL and scripted events in before the queue is read.
    window_pump(w);
    {
        std::lock_guard<std::mutex> hold(w->queue_lock);
        if (w->queue.count > 0) return event_queue_pop_until(&w->queue, until, out);
    }
    // queue_lock is not held while the devices are polled.
    input_poll_devices(w);
    std::lock_guard<std::mutex> hold(w->queue_lock);
    return event_queue_pop_until(&w->queue, until, out);
}
}  // namespace

bool window_next_event_until(Window* w, ClockTime until, Event* out) { return next_event(w, &until, out); }

bool window_next_event(Window* w, Event* out) { return next_event(w, nullptr, out); }

// Formats into 1024 bytes, truncating longer text, and writes the message to stderr and the log,
// adding a newline when it is missing.
void message_box(const char* caption, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s%s", caption, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    log_printf("%s: %s%s", caption, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    const char* driver = getenv("SDL_VIDEODRIVER");
    bool headless_driver = driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"));
    bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
    // The dialog appears only when DISPLAY or WAYLAND_DISPLAY is set, the video driver is neither
    // offscreen nor dummy, and the msgbox option is on, which is its default. Its parent is the
    // current window, if there is one.
    if (display && !headless_driver && platform_option_flag("msgbox", 1))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, g_current ? g_current->sdl : nullptr);
}
