/*
 * Wraps malloc, calloc, realloc and free, and the global new and delete operators below, so that
 * when ZR_CHECK_ALLOC holds a positive number every live block is kept in a table with its size
 * and a serial number. The mode is read from the environment on first use and cached in g_alloc.
 * In check mode, frees look the block up newest first, zero it and release it, and blocks they
 * don't know are reported and left alone. zr_alloc_report lists what remains. The out-of-memory
 * path runs the installed hooks and then exits with code 1.
 */
#include "core/alloc.h"
#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {
// Table capacity. When it fills, checking turns off for the rest of the run (mode 0), and later
// calls take the unchecked path.
constexpr int max_checked_blocks = 0x100000;

// One live block. The serial counts recorded allocations from 0 in the order they were made.
struct Record {
    void* block;
    int serial;
    size_t size;
};

struct AllocState {
    int mode = -1;  // -1 unknown, 0 off, 1 on
    Record* records = nullptr;
    int count = 0;
    int next_serial = 0;
    OutOfMemoryHooks hooks{};
};
AllocState g_alloc;
std::mutex g_alloc_lock;  // taken only in check mode (the audio thread allocates too)

// The environment is read only once. Unset, "0", negative or non-numeric text all give off; "2"
// gives on.
bool checking() {
    if (g_alloc.mode < 0) {
        const char* env = getenv("ZR_CHECK_ALLOC");
        g_alloc.mode = (env && atoi(env) > 0) ? 1 : 0;
    }
    return g_alloc.mode == 1;
}

// The table itself comes from plain malloc, so it is never recorded. If it can't be had, checking
// switches off instead of failing the caller's allocation.
void record(void* block, size_t size) {
    if (!g_alloc.records) {
        g_alloc.records = (Record*)malloc(sizeof(Record) * max_checked_blocks);
        if (!g_alloc.records) {
            g_alloc.mode = 0;
            return;
        }
    }
    if (g_alloc.count >= max_checked_blocks) {
        fprintf(stderr, "Too many allocations to check!\n");
        g_alloc.mode = 0;
        return;
    }
    // The serial advances only for blocks that are actually recorded.
    g_alloc.records[g_alloc.count++] = Record{block, g_alloc.next_serial++, size};
}

// Index of the block's record searching newest first, or -1.
int find(void* block) {
    // The cost grows with the number of live blocks.
    for (int i = g_alloc.count - 1; i >= 0; i--)
        if (g_alloc.records[i].block == block) return i;
    return -1;
}

// Shifting the tail down keeps the records in allocation order. For example, with count 5 and i 1,
// the three records 2..4 move.
void remove_at(int i) {
    memmove(&g_alloc.records[i], &g_alloc.records[i + 1], sizeof(Record) * (size_t)(g_alloc.count - i - 1));
    g_alloc.count--;
}
}  // namespace

void* zr_alloc(size_t size) {
    void* p = malloc(size);
    if (p && checking()) {
        std::lock_guard<std::mutex> hold(g_alloc_lock);
        record(p, size);
    }
    return p;
}

void* zr_alloc_zeroed(size_t count, size_t size) {
    void* p = calloc(count, size);
    if (p && checking()) {
        std::lock_guard<std::mutex> hold(g_alloc_lock);
        record(p, size);
    }
    return p;
}

void* zr_resize(void* block, size_t size) {
    if (!checking()) return realloc(block, size);
    std::lock_guard<std::mutex> hold(g_alloc_lock);
    // The old record is dropped before realloc, and the result gets a new record with a new
    // serial.
    if (block) {
        int i = find(block);
        if (i >= 0) remove_at(i);
    }
    void* p = realloc(block, size);
    if (p) record(p, size);
    return p;
}

void zr_free(void* block) {
    if (!checking()) {
        free(block);
        return;
    }
    // Null is a no-op here; on the unchecked path it goes to free.
    if (!block) return;
    std::lock_guard<std::mutex> hold(g_alloc_lock);
    int i = find(block);
    if (i < 0) {
        fprintf(stderr, "Allocation not found for %p!\n", block);
        return;
    }
    // Zeroing the recorded size first means a stale pointer reads zeros until the memory is
    // reused.
    memset(block, 0, g_alloc.records[i].size);
    remove_at(i);
    free(block);
}

void zr_alloc_report() {
    // Entries recorded before an overflow turned checking off are still printed.
    if (g_alloc.mode != 1 && !g_alloc.count) return;
    for (int i = 0; i < g_alloc.count; i++)
        fprintf(stderr, "%p:%d\n", g_alloc.records[i].block, g_alloc.records[i].serial);
}

int zr_alloc_live_count() { return g_alloc.count; }

void zr_set_out_of_memory_hooks(const OutOfMemoryHooks& hooks) { g_alloc.hooks = hooks; }

// Audio is closed before the window, then the message is shown. Each hook is skipped when null.
void zr_out_of_memory() {
    const OutOfMemoryHooks& h = g_alloc.hooks;
    if (h.close_audio) h.close_audio();
    if (h.close_window) h.close_window();
    if (h.message_box) {
        h.message_box("Error", "Out of virtual memory");
    } else {
        fprintf(stderr, "Error: Out of virtual memory\n");
        log_printf("Error: Out of virtual memory\n");
    }
    exit(1);
}

void* zr_alloc_or_die(size_t size) {
    void* p = zr_alloc(size);
    // Null is legitimate for size 0, so only a failed non-zero request counts as out of memory.
    if (!p && size) zr_out_of_memory();
    return p;
}

void* zr_alloc_zeroed_or_die(size_t count, size_t size) {
    void* p = zr_alloc_zeroed(count, size);
    if (!p && count && size) zr_out_of_memory();
    return p;
}

// Mode returns to -1, so the next allocation re-reads ZR_CHECK_ALLOC. Blocks recorded before the
// reset are forgotten.
void zr_alloc_reset_for_tests() {
    free(g_alloc.records);
    g_alloc = AllocState{};
}

// C++ allocations go through the same wrappers, so the check mode sees every
// block and running out of memory always takes the prescribed exit.
void* operator new(size_t size) {
    // Size 0 becomes 1, so each new returns a distinct non-null block. Failure exits instead of
    // throwing.
    void* p = zr_alloc(size ? size : 1);
    if (!p) zr_out_of_memory();
    return p;
}
void* operator new[](size_t size) {
    void* p = zr_alloc(size ? size : 1);
    if (!p) zr_out_of_memory();
    return p;
}
// The nothrow forms return null on failure without exiting.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return zr_alloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return zr_alloc(size ? size : 1); }
// Sized deletes ignore the size; the recorded one is used.
void operator delete(void* p) noexcept { zr_free(p); }
void operator delete[](void* p) noexcept { zr_free(p); }
void operator delete(void* p, size_t) noexcept { zr_free(p); }
void operator delete[](void* p, size_t) noexcept { zr_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zr_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zr_free(p); }
