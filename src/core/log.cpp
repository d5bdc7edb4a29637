/*
 * Keeps one process-wide log whose state sits behind a mutex. The first message through
 * log_vprintf decides where lines go: TROV_LOGFILE from the environment wins; failing that, a
 * first message starting with "TROV_LOGFILE=" names the file and is itself not logged; with
 * neither, no file opens and every later line is dropped. Each message is formatted outside the
 * lock, then checked against the current watch and written with a clock prefix. log_error also
 * keeps its text for log_last_error.
 */
#include "core/log.h"
#include "core/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

int g_verbose = 0;

namespace {
struct LogState {
    std::mutex lock;  // the audio thread logs too
    FILE* file = nullptr;
    bool configured = false;
    char last_error[256] = "Unknown";
    char watch[128] = "";
    bool watch_seen = false;
};
LogState g_log;

void write_prefixed(const char* text) {
    if (!g_log.file) return;
    ClockTime t = clock_now();
    // clock_now's microseconds become hundredths: 3725 s and 450000 µs print as "[1:02:05.45] ".
    int hundredths = t.microseconds / 10000;
    int s = t.seconds;
    fprintf(g_log.file, "[%d:%02d:%02d.%02d] %s", s / 3600, (s / 60) % 60, s % 60, hundredths, text);
    fflush(g_log.file);
}

// Opens the log at PATH (">>" appends, ">" or nothing truncates).
void open_log(const char* path) {
    const char* mode = "w";
    if (strncmp(path, ">>", 2) == 0) {
        mode = "a";
        path += 2;
    } else if (path[0] == '>') {
        path += 1;
    }
    // A non-empty TROV_LOGFILE_FLAGS replaces the mode taken from the ">>" or ">" prefix outright.
    const char* flags = getenv("TROV_LOGFILE_FLAGS");
    if (flags && *flags) mode = flags;
    g_log.file = fopen(path, mode);
    if (!g_log.file) return;
    char line[1100];
    snprintf(line, sizeof line, "Logfile \"%.1000s\" opened\n", path);
    write_prefixed(line);
    write_prefixed("TROV 0.31\n");
}
}  // namespace

void log_vprintf(const char* format, va_list args) {
    char stack_buf[1024];
    va_list copy;
    va_copy(copy, args);
    // Formats into a copy of ARGS, so ARGS stays usable for the second, full-length pass when the
    // text does not fit in 1024 bytes.
    int n = vsnprintf(stack_buf, sizeof stack_buf, format, copy);
    va_end(copy);
    char* text = stack_buf;
    char* heap_buf = nullptr;
    // If malloc fails, the text is kept cut at 1023 characters rather than lost.
    if (n >= (int)sizeof stack_buf) {
        heap_buf = (char*)malloc((size_t)n + 1);
        if (heap_buf) {
            vsnprintf(heap_buf, (size_t)n + 1, format, args);
            text = heap_buf;
        }
    }
    std::lock_guard<std::mutex> hold(g_log.lock);
    // Configuration is decided once, on the very first message, and under the lock.
    if (!g_log.configured) {
        g_log.configured = true;
        const char* env = getenv("TROV_LOGFILE");
        const char* prefix = "TROV_LOGFILE=";
        bool configures = strncmp(text, prefix, strlen(prefix)) == 0;
        if (env && *env) {
            open_log(env);
        } else if (configures) {
            char path[1024];
            snprintf(path, sizeof path, "%s", text + strlen(prefix));
            // Trailing CR and LF characters are stripped from the path before it is opened.
            size_t len = strlen(path);
            while (len > 0 && (path[len - 1] == '\n' || path[len - 1] == '\r')) path[--len] = 0;
            if (*path) open_log(path);
        }
        // The configuring message is consumed whether or not a file opened.
        if (configures) {
            free(heap_buf);
            return;
        }
    }
    // Only the first matching line after log_watch sets the flag, and it stays set until the next
    // log_watch.
    if (g_log.watch[0] && !g_log.watch_seen && strstr(text, g_log.watch)) g_log.watch_seen = true;
    // A text whose first byte is 19 still counts for the watch but is not written.
    if (text[0] != 19) write_prefixed(text);
    free(heap_buf);
}

void log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void log_close() {
    std::lock_guard<std::mutex> hold(g_log.lock);
    if (g_log.file) fclose(g_log.file);
    g_log.file = nullptr;
}

void log_error(const char* text) {
    log_printf("Error: %s\n", text);
    std::lock_guard<std::mutex> hold(g_log.lock);
    // The remembered text is cut to 255 characters.
    snprintf(g_log.last_error, sizeof g_log.last_error, "%s", text);
}

const char* log_last_error() { return g_log.last_error; }

void log_watch(const char* text) {
    std::lock_guard<std::mutex> hold(g_log.lock);
    snprintf(g_log.watch, sizeof g_log.watch, "%s", text ? text : "");
    g_log.watch_seen = false;
}

bool log_watch_seen() {
    std::lock_guard<std::mutex> hold(g_log.lock);
    return g_log.watch_seen;
}

bool log_is_open() {
    std::lock_guard<std::mutex> hold(g_log.lock);
    return g_log.file != nullptr;
}
