// The log. The first call configures it: the file named by TROV_LOGFILE,
// or by a first message "TROV_LOGFILE=path" (">>" appends). Every line gets
// the clock prefix "[h:mm:ss.hh] " and is flushed at once.
#pragma once

#include <cstdarg>

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char* format, va_list args);
// Closes the log file at shutdown; lines logged afterwards are dropped.
void log_close();
// Logs "Error: TEXT" and remembers TEXT as the last error.
void log_error(const char* text);
const char* log_last_error();
// True once a log file is open.
bool log_is_open();
// A watch for one line (the events script's waits): after log_watch(TEXT)
// the next line logged that contains TEXT is noted, and log_watch_seen()
// tells whether it came. A new watch replaces the last.
void log_watch(const char* text);
bool log_watch_seen();

// Verbose level: 1 with --debug, 2 with --super-debug (extra log lines).
extern int g_verbose;
