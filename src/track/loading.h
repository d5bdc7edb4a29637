// The loading screen's progress steps: every stage of a track load announces
// itself here. Each update is logged (begin) and shown; the largest gap
// between two updates of a load is remembered with the text before it.
#pragma once

// Shows TEXT and logs "TEXT\n"; resets the spinner.
void loading_begin(const char* text);
// Shows TEXT with 0..3 cycling dots, at most every 1/8 s.
void loading_tick(const char* text);
// Shows TEXT as it is, without logging it.
void loading_show(const char* text);
// Shows "TEXT...done".
void loading_done(const char* text);
// The status line as last shown.
const char* loading_status();
// The texture memory in use (0 headless).
unsigned long loading_texture_memory();
// At verbose level logs "%lu bytes texture memory used WHEN\n".
void loading_log_texture_memory(const char* when);
// Clears the largest-gap record (start of a load) and logs it (end of a load).
void loading_reset_delay();
void loading_log_delay();
// Draws a frame of the loading screen with the current status; installed by
// the game, null headless (then nothing is drawn).
extern void (*loading_draw_hook)(const char* status);

// The busy indicator of long searches (the track list): each call counts,
// and at most every 1/16 s the hook draws a frame showing the count.
void busy_tick();
extern void (*busy_draw_hook)(unsigned counter);
