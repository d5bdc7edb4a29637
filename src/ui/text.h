// Text: the three bitmap fonts and the text primitives. Text is laid out in
// glyph heights from its origin: each glyph is a quad one high and its
// advance wide; a space advances like "-"; CR returns to the line start, LF
// also moves one line down, TAB moves to the next multiple of 8 spaces.
// Escape sequences (ESC, an optional "[", parameters, a final character in
// "@".."~") are never drawn; ESC "[" n;n;... "m" changes the colour: none
// or 0 back to the given colour, 1 / 22 bright on / off (+0.25 a channel),
// 30-37 a table colour for the glyphs, 40-47 one for the shadow.
#pragma once

#include "image/font_atlas.h"
#include "ui/draw2d.h"

enum FontId { font_text = 0, font_numbers = 1, font_numbers_condensed = 2, font_count = 3 };

// What layout needs of a font (no GL).
struct FontMetrics {
    bool present[256] = {};
    float advance[256];
    float space_advance = font_default_advance;
};
FontMetrics font_metrics_of(const FontAtlas& atlas);

// The colour table of the escape sequences.
extern const float text_colour_table[16][3];

// One drawn glyph of a laid-out text: its character, its top-left corner in
// glyph heights (y down), its advance and colour.
struct TextGlyph {
    unsigned char c;
    float x, y, advance;
    Rgba colour;
};

// Walks a text glyph by glyph. The shadow pass starts black at half the
// given alpha and obeys only the shadow colour codes (and 0).
struct TextWalk {
    const FontMetrics* font = nullptr;
    const unsigned char* p = nullptr;
    float x = 0, y = 0;
    float widest = 0;  // of the lines ended so far
    Rgba given, current;
    bool bright = false, shadow_pass = false;
};
void text_walk_begin(TextWalk* w, const FontMetrics* font, const char* text, const Rgba& colour, bool shadow_pass);
// The next glyph to draw; false at the end of the text.
bool text_walk_next(TextWalk* w, TextGlyph* out);
// The widest line of TEXT in glyph heights (escape sequences, TAB, CR and
// LF as when drawing).
float text_measure(const FontMetrics* font, const char* text);

// Loads "@font.png", "@numbers.png" and "@numbers-condensed.png" (after the
// GL context exists). A missing image is reported ("Can't open font ...")
// and leaves that font unusable: text in it is not drawn.
void fonts_load();
void fonts_free();
bool font_usable(int font);
const FontMetrics* font_metrics(int font);

// Drawing (between draw2d_begin and draw2d_end), window pixels, (X, Y) the
// top left of the first line, glyphs SIZE pixels high. Glyphs wholly
// outside the window are skipped.
void text_draw(int font, const char* text, float x, float y, float size, const Rgba& colour);
// First a black shadow pass at half alpha, 1/16 of a glyph right and down.
void text_draw_shadowed(int font, const char* text, float x, float y, float size, const Rgba& colour);
// Shadowed, centred between X_LEFT and X_RIGHT, or ending at X_RIGHT.
void text_draw_centred(int font, const char* text, float x_left, float x_right, float y, float size,
                       const Rgba& colour);
void text_draw_right(int font, const char* text, float x_right, float y, float size, const Rgba& colour);
// Width in pixels of TEXT at SIZE.
float text_width(int font, const char* text, float size);

// Copies TEXT into OUT (at most OUT_SIZE bytes with the terminator),
// dropping every control character but TAB (ESC included, so nothing from
// outside drives the terminal that shows the log): for text that came from
// files or the network before it is logged or shown.
void text_strip_controls(const char* text, char* out, int out_size);
