// A real Mesa context (offscreen, no X server) for the GL layer tests, the
// log captured to a file, a few GL calls the game itself never makes, and
// read-backs that show a driver writing past the buffer it was given.
#pragma once

#include "core/log.h"
#include "platform/window.h"
#include "render/gl_layer.h"
#include "render/screenshot.h"
#include "render/texture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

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

// Memory for a read-back that catches writes past its end even when they
// come from the driver, which the sanitizers do not instrument: SIZE bytes
// end right where guard bytes of a known pattern begin, and those end right
// before a page the process may not touch.
struct GuardedBytes {
    static constexpr size_t guard_size = 256;
    static constexpr uint8_t pattern = 0xa5;
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit GuardedBytes(size_t n) : size(n) {
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        mapped_size = (n + guard_size + page - 1) / page * page + page;
        void* p = mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "no memory for a read-back of " << n << " bytes";
            return;
        }
        mapped = (uint8_t*)p;
        uint8_t* fence = mapped + mapped_size - page;
        mprotect(fence, page, PROT_NONE);
        data = fence - guard_size - n;
        memset(mapped, 0, (size_t)(fence - mapped));
        memset(data + n, pattern, guard_size);
    }
    ~GuardedBytes() {
        if (mapped) munmap(mapped, mapped_size);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    // How many guard bytes were overwritten (counting to the last one touched).
    size_t overrun() const {
        size_t last = 0;
        for (size_t i = 0; i < guard_size; i++)
            if (data[size + i] != pattern) last = i + 1;
        return last;
    }

private:
    uint8_t* mapped = nullptr;
    size_t mapped_size = 0;
};

// The RGB pixels of a rectangle of the frame buffer (rows bottom first, no
// padding) through the game's own read-back, into guarded memory: a write
// past the rectangle fails the test.
inline std::vector<uint8_t> read_rgb(int x, int y, int width, int height) {
    size_t n = (size_t)width * height * 3;
    GuardedBytes memory(n);
    if (!memory.data) return {};
    EXPECT_TRUE(frame_read_rgb(x, y, width, height, memory.data, n)) << width << "x" << height;
    size_t overrun = memory.overrun();
    EXPECT_EQ(overrun, 0u) << "reading " << width << "x" << height << " wrote " << overrun << " bytes past the end";
    return std::vector<uint8_t>(memory.data, memory.data + n);
}

// The RGB texels of LEVEL of a texture (WIDTH x HEIGHT), bottom row first,
// read back through a frame buffer.
inline std::vector<uint8_t> read_texture_level(unsigned id, int level, int width, int height) {
    GLuint fbo;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, level);
    std::vector<uint8_t> texels = read_rgb(0, 0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return texels;
}
