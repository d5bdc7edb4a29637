// Keys are named by PC set-1 scan codes (0x100 marks the extended keys), so
// bindings in "@config" mean the same keys on every system. This table maps
// SDL's scan codes onto them.
#pragma once

// The set-1 scan code for an SDL_Scancode value, or 0 when it has none.
int keymap_sdl_to_scan(int sdl_scancode);
// The SDL_Scancode for a set-1 scan code, or 0 (SDL_SCANCODE_UNKNOWN).
int keymap_scan_to_sdl(int scan);
