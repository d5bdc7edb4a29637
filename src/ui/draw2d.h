// Drawing over the 3D view in window pixels (origin top left, y down):
// textured and plain quads share one open primitive of the GL layer's
// batch until the texture changes, so a whole HUD costs a few draws.
#pragma once

struct Rgba {
    float r = 1, g = 1, b = 1, a = 1;
};

// Starts 2D drawing on a WIDTH x HEIGHT window: the unlit program, an
// orthographic projection, blending on, depth test and culling off.
void draw2d_begin(int width, int height);
// Draws what is pending and restores depth test and culling.
void draw2d_end();
int draw2d_width();
int draw2d_height();

// Quads with TEXTURE (0 = the plain white one) from (x0, y0) to (x1, y1)
// with texture corners (s0, t0) and (s1, t1).
void draw2d_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                 const Rgba& colour);
void draw2d_rect(float x0, float y0, float x1, float y1, const Rgba& colour);
// An outline of width W inside the rectangle.
void draw2d_frame(float x0, float y0, float x1, float y1, float w, const Rgba& colour);
// TEXTURE drawn whole over the rectangle.
void draw2d_image(unsigned texture, float x0, float y0, float x1, float y1, const Rgba& colour);
// Untextured shapes: a triangle (with the quads), and, each drawn at once,
// a triangle fan around (CX, CY) through N points XY (x, y pairs) and a
// line strip.
void draw2d_triangle(float x0, float y0, float x1, float y1, float x2, float y2, const Rgba& colour);
void draw2d_fan(float cx, float cy, const float* xy, int n, const Rgba& colour);
void draw2d_line_strip(const float* xy, int n, const Rgba& colour);
// Draws the pending quads now (before any drawing that does not go through
// these functions).
void draw2d_flush();
// Quads still waiting for the next flush, and flushes so far (tests and the
// HUD benchmark).
int draw2d_pending();
int draw2d_flushes();
