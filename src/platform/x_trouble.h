// Errors of the X connection under the game's window. Xlib's own handlers
// end the process on any error, so a window destroyed from outside (a
// crashed window manager, "xdotool windowclose") would take the player's
// settings with it. These handlers only note what happened; the window turns
// that into a close request and the game shuts down as usual.
#pragma once

struct SDL_Window;

// Installs the handlers when WINDOW lives on X (nothing otherwise). Call it
// after the GL context exists: SDL swaps in handlers of its own meanwhile.
void x_trouble_watch(SDL_Window* window);
// The first error seen ("X error BadWindow ... (request 3, resource 0x...)",
// "X connection lost"), or null while there has been none.
const char* x_trouble_reason();
// Whether that error named the game's own window.
bool x_trouble_on_window();
// The connection is gone: nothing may be asked of the X server any more.
bool x_connection_lost();
