// The console: one editable line after the prompt "> " with a history of
// earlier lines, and what a finished line does. A line starting with "/" or
// a backslash is a command (ui/commands.h); any other line is chat for the
// race server. The console is a menu page: while it is open the keys edit
// the line and the message log can be scrolled back.
#pragma once

constexpr int console_line_max = 119;
constexpr int console_history_max = 100;
constexpr int console_scroll_max = 950;
// The menu page number of the console (the app's menu selector).
constexpr int menu_page_console = 1000;

struct Console {
    char line[console_line_max + 1] = {};
    int cursor = 0;
    // Earlier lines, newest first; BROWSE is the one shown (-1: the line
    // being written, kept in DRAFT while browsing).
    char history[console_history_max][console_line_max + 1] = {};
    int history_count = 0;
    int browse = -1;
    char draft[console_line_max + 1] = {};
    int scroll = 0;  // message log lines scrolled back
    double last_chat = -1e9;  // game clock of the last chat line
};
extern Console g_console;

// Keys the console understands (the app maps its key codes onto these).
enum ConsoleKey {
    console_key_char,  // a printable character: CH
    console_key_enter,
    console_key_backspace,
    console_key_delete,
    console_key_left,
    console_key_right,
    console_key_home,
    console_key_end,
    console_key_up,    // older history line
    console_key_down,  // newer history line
    console_key_page_up,
    console_key_page_down,
};
// One key. Enter runs the line (console_run_line); an accepted line goes to
// the front of the history and the line is cleared.
void console_key(Console* c, ConsoleKey key, char ch = 0);
// Puts TEXT in the line (cut to the line's length) with the cursor at its end.
void console_set_line(Console* c, const char* text);

// Whether a race server connection exists (the network client installs
// this; without one chat answers "Not connected to server").
extern bool (*console_connected)();
// Sends chat text to the server (installed with the network client).
extern void (*console_send_chat)(const char* text);

// Runs one finished line: commands always count as accepted; chat within
// 2 s of game clock after the last chat line sent is refused ("No one likes
// a spammer"), without a connection "Not connected to server" (not accepted,
// and no wait starts).
bool console_run_line(const char* text, double game_clock);

// The message log as the console page shows it above the line: the last 50
// lines (scrolled back by the console's offset), oldest first; scrolled
// back, the bottom line is the marker "^    ^    ^    ^    ^". Fills LINES
// and returns how many there are.
constexpr int console_page_lines = 50;
int console_page_view(const Console& c, const char* lines[console_page_lines]);
