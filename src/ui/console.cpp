/*
 * Edits the console's one line and decides what a finished line does. console_key changes the
 * buffer in place and keeps it NUL-terminated. Up and Down trade the shown line with history
 * entries through save_browsed and load_line, keeping the line being written in draft while
 * browsing. Only a line that console_run_line accepts is pushed to history and resets the editor.
 */
#include "ui/console.h"
#include "core/game_time.h"
#include "core/messages.h"
#include "ui/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Console g_console;
bool (*console_connected)() = nullptr;
void (*console_send_chat)(const char* text) = nullptr;

namespace {
// Copies at most console_line_max characters, so 200 characters leave 119 with the cursor at 119;
// memmove tolerates TEXT overlapping the line.
void load_line(Console* c, const char* text) {
    size_t n = strnlen(text, console_line_max);
    memmove(c->line, text, n);
    c->line[n] = 0;
    c->cursor = (int)n;
}

// The line being edited goes back where it came from before another is shown.
void save_browsed(Console* c) {
    // Edits made to a history line while browsing are thus kept in that entry.
    if (c->browse < 0) memcpy(c->draft, c->line, sizeof c->draft);
    else memcpy(c->history[c->browse], c->line, sizeof c->line);
}

void push_history(Console* c, const char* text) {
    // With a full history this moves 99 entries, so the oldest falls off and history_count stays
    // at 100.
    int n = std::min(c->history_count, console_history_max - 1);
    memmove(c->history[1], c->history[0], sizeof c->history[0] * n);
    snprintf(c->history[0], sizeof c->history[0], "%s", text);
    c->history_count = n + 1;
}
}  // namespace

void console_set_line(Console* c, const char* text) { load_line(c, text); }

void console_key(Console* c, ConsoleKey key, char ch) {
    int len = (int)strlen(c->line);
    c->cursor = std::clamp(c->cursor, 0, len);
    switch (key) {
    case console_key_char:
        // Control characters and DEL are dropped, and a 119-character line takes no more; each
        // move below carries the terminator along.
        if ((unsigned char)ch < 32 || ch == 127 || len >= console_line_max) break;
        memmove(c->line + c->cursor + 1, c->line + c->cursor, len - c->cursor + 1);
        c->line[c->cursor++] = ch;
        break;
    case console_key_backspace:
        if (c->cursor == 0) break;
        memmove(c->line + c->cursor - 1, c->line + c->cursor, len - c->cursor + 1);
        c->cursor--;
        break;
    case console_key_delete:
        if (c->cursor < len) memmove(c->line + c->cursor, c->line + c->cursor + 1, len - c->cursor);
        break;
    case console_key_left: c->cursor = std::max(0, c->cursor - 1); break;
    case console_key_right: c->cursor = std::min(len, c->cursor + 1); break;
    case console_key_home: c->cursor = 0; break;
    case console_key_end: c->cursor = len; break;
    case console_key_up:
        // Stops at the oldest entry; with an empty history Up does nothing.
        if (c->browse + 1 >= c->history_count) break;
        save_browsed(c);
        load_line(c, c->history[++c->browse]);
        break;
    case console_key_down:
        if (c->browse < 0) break;
        save_browsed(c);
        c->browse--;
        load_line(c, c->browse < 0 ? c->draft : c->history[c->browse]);
        break;
    case console_key_page_up: c->scroll = std::min(console_scroll_max, c->scroll + 1); break;
    case console_key_page_down: c->scroll = std::max(0, c->scroll - 1); break;
    case console_key_enter: {
        if (!c->line[0]) break;
        char text[console_line_max + 1];
        memcpy(text, c->line, sizeof text);
        // A refused chat line stays in the editor for another try and is not added to history.
        if (!console_run_line(text, g_game_clock)) break;
        push_history(c, text);
        c->line[0] = 0;
        c->cursor = 0;
        c->browse = -1;
        c->draft[0] = 0;
        break;
    }
    }
}

bool console_run_line(const char* text, double game_clock) {
    if (text[0] == '/' || text[0] == '\\') {
        commands_run(text + 1);
        return true;
    }
    // last_chat starts at -1e9, so the first chat line passes; a line at 11.5 after one sent at
    // 10.0 is refused.
    if (game_clock - g_console.last_chat < 2.0) {
        show_message("No one likes a spammer");
        return false;
    }
    // Only a line that went out starts the wait before the next.
    if (!console_connected || !console_connected() || !console_send_chat) {
        show_message("Not connected to server");
        return false;
    }
    g_console.last_chat = game_clock;
    console_send_chat(text);
    return true;
}

int console_page_view(const Console& c, const char* lines[console_page_lines]) {
    // Newest at the bottom; back from the offset until the log runs out.
    const char* newest_first[console_page_lines];
    int n = 0;
    // Because the list is filled newest first, the marker lands at the bottom after the reversal
    // and uses one of the 50 slots.
    if (c.scroll > 0) newest_first[n++] = "^    ^    ^    ^    ^";
    for (int i = c.scroll; n < console_page_lines; i++) {
        const char* m = message_recent(i);
        if (!m) break;
        newest_first[n++] = m;
    }
    for (int i = 0; i < n; i++) lines[i] = newest_first[n - 1 - i];
    return n;
}
