#include "core/messages.h"
#include "core/config.h"
#include "core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int messages_hide_spam = 1;

namespace {
struct MessageStore {
    char ring[message_ring_size][message_max_length + 1];
    int next = 0;
    int stored = 0;
    int shown = 0;
    double removal_time = 0;
    double clock = 0;
};
MessageStore g_messages;

void store(const char* text) {
    if (messages_hide_spam && strstr(text, "[SPAM]")) return;
    size_t len = strlen(text);
    bool has_escape = strchr(text, 27) != nullptr;
    bool has_newline = len > 0 && text[len - 1] == '\n';
    log_printf("%s%s%s", text, has_escape ? "\033[0m" : "", has_newline ? "" : "\n");
    char* slot = g_messages.ring[g_messages.next];
    snprintf(slot, message_max_length + 1, "%s", text);
    size_t slot_len = strlen(slot);
    if (slot_len && slot[slot_len - 1] == '\n') slot[slot_len - 1] = 0;
    g_messages.next = (g_messages.next + 1) % message_ring_size;
    if (g_messages.stored < message_ring_size) g_messages.stored++;
    int limit = std::clamp(config_int("message_lines", 5), 0, max_message_lines);
    if (g_messages.shown < limit) g_messages.shown++;
    if (g_messages.shown > limit) g_messages.shown = limit;
    g_messages.removal_time = g_messages.clock + 2.0;
}
}  // namespace

void show_message(const char* format, ...) {
    char stack_buf[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(stack_buf, sizeof stack_buf, format, args);
    va_end(args);
    if (n < (int)sizeof stack_buf) {
        store(stack_buf);
        return;
    }
    // Long texts reach the log whole; the ring keeps the first 255 characters.
    char* big = (char*)malloc((size_t)n + 1);
    if (!big) {
        store(stack_buf);
        return;
    }
    va_start(args, format);
    vsnprintf(big, (size_t)n + 1, format, args);
    va_end(args);
    store(big);
    free(big);
}

void messages_clear() {
    g_messages.next = 0;
    g_messages.stored = 0;
    g_messages.shown = 0;
    memset(g_messages.ring, 0, sizeof g_messages.ring);
}

void messages_set_clock(double game_clock) { g_messages.clock = game_clock; }

void messages_expire(double game_clock) {
    g_messages.clock = game_clock;
    if (g_messages.shown > 0 && game_clock > g_messages.removal_time) {
        g_messages.shown--;
        g_messages.removal_time = game_clock + 5.0;
    }
}

const char* message_recent(int i) {
    if (i < 0 || i >= g_messages.stored) return nullptr;
    int index = ((g_messages.next - 1 - i) % message_ring_size + message_ring_size) % message_ring_size;
    return g_messages.ring[index];
}

int messages_shown() { return g_messages.shown; }

void message_toggle(const char* label, int* flag) {
    *flag = !*flag;
    show_message("%.60s %s", label, *flag ? "ON" : "OFF");
}
