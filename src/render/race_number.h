// The race number texture every bike's plates show: the rider's number in
// the plate figures on the plate colours of the bike's paint.
#pragma once

// Reads the number fonts "@numbers.png" and "@numbers-condensed.png" (once
// at start-up); without them the plates stay plain.
void race_number_fonts_load();
void race_number_fonts_free();
// The plate colours named in a texture's info text by
// "[numberbackground:r,g,b]" and "[numberforeground:r,g,b]" (0..1 each,
// clamped); a missing or unreadable tag leaves that colour as it was.
void race_number_colours(const char* info, float background[3], float foreground[3]);
// A 128 x 128 texture (clamped, mipmapped) with TEXT (at most 7
// characters) in FOREGROUND on BACKGROUND; 0 when it cannot be made.
unsigned race_number_texture(const char* text, const float background[3], const float foreground[3]);
