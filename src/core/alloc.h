// Checked allocation. All of the program's own C-heap blocks go through these
// wrappers; with ZR_CHECK_ALLOC set to a positive number they keep a table of
// live blocks so bad frees are caught and leaks listed at exit.
#pragma once

#include <cstddef>

void* zr_alloc(size_t size);
void* zr_alloc_zeroed(size_t count, size_t size);
void* zr_resize(void* block, size_t size);
void zr_free(void* block);
// Prints "%p:%d" for every block still recorded (check mode only).
void zr_alloc_report();
// Number of blocks recorded in check mode (for tests).
int zr_alloc_live_count();

// The program-wide rule for an allocation that must not fail: close audio and
// the window, show "Error" / "Out of virtual memory", exit with code 1.
[[noreturn]] void zr_out_of_memory();
// Allocators that follow the rule above instead of returning null.
void* zr_alloc_or_die(size_t size);
void* zr_alloc_zeroed_or_die(size_t count, size_t size);

// What the out-of-memory path calls before it exits, installed by the game at
// start-up; any may be null. Without a message box the caption and text go
// to standard error and the log.
struct OutOfMemoryHooks {
    void (*close_audio)();
    void (*close_window)();
    void (*message_box)(const char* caption, const char* text);
};
void zr_set_out_of_memory_hooks(const OutOfMemoryHooks& hooks);
// Tests re-read ZR_CHECK_ALLOC and empty the table.
void zr_alloc_reset_for_tests();
