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

// Copies TEXT into OUT (as long) without the control characters that could
// drive the terminal showing the log or garble the screen: TAB and LF stay,
// as do colour sequences (ESC "[" digits and ";" ... "m"); any other escape
// sequence goes whole, every other control character alone.
void clean(const char* text, char* out) {
    const unsigned char* p = (const unsigned char*)text;
    char* o = out;
    while (*p) {
        if (*p == 27) {
            const unsigned char* q = p + 1;
            if (*q == '[') q++;
            const unsigned char* params = q;
            while (*q && ((*q >= '0' && *q <= '9') || *q == ';')) q++;
            bool colour = p[1] == '[' && *q == 'm';
            if (!colour) {
                // Parameters and intermediates up to the final character.
                q = params;
                while (*q && (*q < '@' || *q > '~')) q++;
            }
            if (!*q) break;  // cut short: nothing of it is kept
            if (colour) {
                memcpy(o, p, q + 1 - p);
                o += q + 1 - p;
            }
            p = q + 1;
            continue;
        }
        if ((*p >= 32 && *p != 127) || *p == '\t' || *p == '\n') *o++ = (char)*p;
        p++;
    }
    *o = 0;
}

void store_clean(const char* text) {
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

void store(const char* raw) {
    if (messages_hide_spam && strstr(raw, "[SPAM]")) return;
    // Texts from files and the network are logged and shown cleaned.
    size_t raw_len = strlen(raw);
    char small[1024];
    char* text = raw_len < sizeof small ? small : (char*)malloc(raw_len + 1);
    if (!text) return;
    clean(raw, text);
    store_clean(text);
    if (text != small) free(text);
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
