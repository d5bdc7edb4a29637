// The screens shown without a riding view: the title image across the top
// of the window (the title screen until the menus draw their own), the
// loading screen of a track load and the busy indicator.
#pragma once

struct Window;

// Unlit drawing in window pixels, origin at the bottom left.
void screen_begin_2d(int width, int height);
// The title image (TEXTURE, four times as wide as high) across the top of
// a WIDTH x HEIGHT window; nothing without a texture.
void draw_title(unsigned texture, int width, int height);
// One frame of the loading screen: the title, STATUS ("Loading terrain...",
// "...done") and a row of squares lit with the dots at its end. Pumps the
// window's messages first.
void draw_loading_frame(Window* window, unsigned title_texture, const char* status);
// One frame of the busy indicator: a filled circle in a ring of 32 bars
// showing the bits of COUNTER.
void draw_busy_frame(Window* window, unsigned counter);
