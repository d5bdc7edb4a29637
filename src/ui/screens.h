// The screens shown without a riding view: the title image across the top
// of the window (the title screen until the menus draw their own) and the
// loading screen of a track load.
#pragma once

struct Window;

// Unlit drawing in window pixels, origin at the bottom left.
void screen_begin_2d(int width, int height);
// The title image (TEXTURE, four times as wide as high) across the top of
// a WIDTH x HEIGHT window; nothing without a texture.
void draw_title(unsigned texture, int width, int height);
// One frame of the loading screen: the title and a spinner whose lit squares
// follow the dots at the end of STATUS (the status text itself joins with
// the fonts). Pumps the window's messages first.
void draw_loading_frame(Window* window, unsigned title_texture, const char* status);
