/*
 * Batches 2D drawing into the GL layer's begin/end primitives. g_draw2d remembers whether a quads
 * primitive is open and which texture unit 0 holds for it. Quads, rectangles and triangles add
 * four vertices each through use_texture, which ends the primitive only when the texture changes.
 * Fans and line strips cannot join quads, so they flush, draw their own primitive on the white
 * texture and end it at once. draw2d_begin sets the projection and blending first, and draw2d_end
 * flushes and restores the 3D state.
 */
#include "ui/draw2d.h"
#include "render/gl_layer.h"

namespace {
struct Draw2d {
    int width = 0, height = 0;
    bool open = false;  // a quads primitive is being built
    unsigned texture = 0;  // bound for the open primitive
    // pending counts quads added since the last flush; flushes is never reset.
    int pending = 0, flushes = 0;
};
Draw2d g_draw2d;

// Ends the primitive with the unlit program's build for the white
// texture when that is what unit 0 holds.
void end_primitive(unsigned texture) {
    bool plain = texture == gl_white_texture();
    if (plain) gl_plain(true);
    gl_end();
    if (plain) gl_plain(false);
}

void use_texture(unsigned texture) {
    Draw2d& d = g_draw2d;
    if (!texture) texture = gl_white_texture();
    // With the same texture the quad joins the open primitive; a rect, an image and another rect
    // make three primitives.
    if (d.open && d.texture == texture) return;
    draw2d_flush();
    gl_active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    d.texture = texture;
    gl_begin(gl_quads);
    d.open = true;
}
}  // namespace

void draw2d_begin(int width, int height) {
    g_draw2d.width = width;
    g_draw2d.height = height;
    g_draw2d.open = false;
    g_draw2d.texture = 0;
    gl_use_program(gl_program_unlit);
    gl_matrix_mode(gl_projection);
    gl_load_identity();
    // Top 0 and bottom HEIGHT flip y, so the origin is the top left corner.
    gl_ortho(0, width, height, 0, -1, 1);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void draw2d_end() {
    // Pending quads are drawn while blending is still on.
    draw2d_flush();
    gl_color(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

int draw2d_width() { return g_draw2d.width; }
int draw2d_height() { return g_draw2d.height; }

void draw2d_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                 const Rgba& c) {
    use_texture(texture);
    gl_color(c.r, c.g, c.b, c.a);
    gl_tex_coord(s0, t0);
    gl_vertex2(x0, y0);
    gl_tex_coord(s0, t1);
    gl_vertex2(x0, y1);
    gl_tex_coord(s1, t1);
    gl_vertex2(x1, y1);
    gl_tex_coord(s1, t0);
    gl_vertex2(x1, y0);
    g_draw2d.pending++;
}

void draw2d_rect(float x0, float y0, float x1, float y1, const Rgba& c) {
    // All four corners sample the centre of the white texture, which gives a flat colour.
    draw2d_quad(0, x0, y0, x1, y1, 0.5f, 0.5f, 0.5f, 0.5f, c);
}

void draw2d_frame(float x0, float y0, float x1, float y1, float w, const Rgba& c) {
    // The side strips run between the top and bottom ones, so no corner is covered twice, which
    // would darken a translucent colour.
    draw2d_rect(x0, y0, x1, y0 + w, c);
    draw2d_rect(x0, y1 - w, x1, y1, c);
    draw2d_rect(x0, y0 + w, x0 + w, y1 - w, c);
    draw2d_rect(x1 - w, y0 + w, x1, y1 - w, c);
}

void draw2d_image(unsigned texture, float x0, float y0, float x1, float y1, const Rgba& c) {
    // A zero texture would otherwise become the white one and draw a solid rectangle.
    if (!texture) return;
    draw2d_quad(texture, x0, y0, x1, y1, 0, 0, 1, 1, c);
}

namespace {
void begin_plain(int primitive, const Rgba& c) {
    // The primitive begun here is not marked open, so its caller must end it and nothing batches
    // into it.
    draw2d_flush();
    if (g_draw2d.texture != gl_white_texture()) {
        gl_active_texture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gl_white_texture());
        g_draw2d.texture = gl_white_texture();
    }
    gl_begin(primitive);
    gl_color(c.r, c.g, c.b, c.a);
    gl_tex_coord(0.5f, 0.5f);
}
}  // namespace

void draw2d_triangle(float x0, float y0, float x1, float y1, float x2, float y2, const Rgba& c) {
    // A quad with its last corner doubled: it joins the open quads.
    use_texture(0);
    gl_color(c.r, c.g, c.b, c.a);
    gl_tex_coord(0.5f, 0.5f);
    gl_vertex2(x0, y0);
    gl_vertex2(x1, y1);
    gl_vertex2(x2, y2);
    gl_vertex2(x2, y2);
    g_draw2d.pending++;
}


void draw2d_fan(float cx, float cy, const float* xy, int n, const Rgba& c) {
    // Fewer than two rim points make no triangle.
    if (n < 2) return;
    begin_plain(gl_triangle_fan, c);
    gl_vertex2(cx, cy);
    for (int i = 0; i < n; i++) gl_vertex2(xy[2 * i], xy[2 * i + 1]);
    end_primitive(g_draw2d.texture);
}

void draw2d_line_strip(const float* xy, int n, const Rgba& c) {
    if (n < 2) return;
    begin_plain(gl_line_strip, c);
    for (int i = 0; i < n; i++) gl_vertex2(xy[2 * i], xy[2 * i + 1]);
    end_primitive(g_draw2d.texture);
}

void draw2d_flush() {
    Draw2d& d = g_draw2d;
    if (!d.open) return;
    end_primitive(d.texture);
    d.open = false;
    d.pending = 0;
    d.flushes++;
}

int draw2d_pending() { return g_draw2d.pending; }
int draw2d_flushes() { return g_draw2d.flushes; }
