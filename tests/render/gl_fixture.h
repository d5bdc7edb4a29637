// A real Mesa context (offscreen, no X server) for the GL layer tests, the
// log captured to a file, and a few GL calls the game itself never makes.
#pragma once

#include "core/log.h"
#include "platform/window.h"
#include "render/texture.h"
#include "render/gl_layer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// The log of this test process, read back by the tests.
inline const std::string& gl_test_log_path() {
    static std::string path = [] {
        std::string p = "/tmp/zr_gl_test_" + std::to_string(getpid()) + ".log";
        setenv("TROV_LOGFILE", p.c_str(), 1);
        atexit([] { unlink(gl_test_log_path().c_str()); });
        return p;
    }();
    return path;
}

// The log text written since the watch was made.
struct LogWatch {
    size_t start;
    LogWatch() : start(read_file(gl_test_log_path()).size()) {}
    std::string text() const { return read_file(gl_test_log_path()).substr(start); }
};

struct GlWindow {
    Window* window = nullptr;
    GlWindow(GlDialect dialect, int width, int height) {
        gl_test_log_path();
        log_printf("GL test window\n");
        window_request_gl(3, 1, dialect);
        window = window_open("gl test", width, height, 24, 8, 16, 0, 0);
        if (window) loaded = gl_load_entry_points();
    }
    ~GlWindow() {
        texture_collect(true);
        gl_shutdown();
        if (window) window_close(window);
        window_request_gl(3, 1, gl_dialect_core);
    }
    bool loaded = false;
    // Looks up a GL function the game does not load.
    template <typename F>
    F extra(const char* name) {
        return (F)window_gl_function(name);
    }
};
