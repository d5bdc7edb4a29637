// The message list: the one way every part of the program tells the player
// something. Each message is logged and kept in a 1000-entry ring; the HUD
// shows the newest few for a while.
#pragma once

constexpr int message_ring_size = 1000;
constexpr int message_max_length = 255;
// The most messages shown at once, whatever "message_lines" says.
constexpr int max_message_lines = 40;

void show_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Empties the ring (start-up).
void messages_clear();
// Once per frame: when the game clock passes the removal time, one fewer
// message is shown.
void messages_expire(double game_clock);
// The i-th newest stored message (0 = newest), or null.
const char* message_recent(int i);
// How many of the newest messages are on screen now.
int messages_shown();
// Inverts FLAG and shows "LABEL ON" / "LABEL OFF".
void message_toggle(const char* label, int* flag);
// Discards texts containing "[SPAM]" while on (default on).
extern int messages_hide_spam;
// The game clock the list reads when a message arrives.
void messages_set_clock(double game_clock);
