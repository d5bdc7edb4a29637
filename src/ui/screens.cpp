/*
 * Draws whole frames for moments outside normal play: the title image, a loading frame with a
 * status line and dot squares, and a busy frame showing a counter's bits as a ring of bars. Each
 * frame pumps the window's events, begins a frame and returns without drawing if that fails. It
 * then clears the buffers, draws, ends the frame and calls gl_frame_done. screen_begin_2d sets a
 * pixel projection with the origin at the bottom left.
 */
#include "ui/screens.h"
#include "platform/window.h"
#include "render/gl_layer.h"
#include "ui/draw2d.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>

#include <cstring>

void screen_begin_2d(int width, int height) {
    gl_use_program(gl_program_unlit);
    gl_matrix_mode(gl_projection);
    gl_load_identity();
    // One unit per pixel, with y growing upward from the bottom edge.
    gl_ortho(0, width, 0, height, -1, 1);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
}

void draw_title(unsigned texture, int width, int height) {
    if (!texture) return;
    screen_begin_2d(width, height);
    gl_active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The image is 80% of the width at a 4:1 ratio, with its top at 95% of the height. For
    // example, 1000 wide gives an 800 × 200 quad starting at x 100.
    float w = width * 0.8f, h = w / 4, x0 = (width - w) / 2, top = height * 0.95f;
    gl_color(1, 1, 1, 1);
    gl_begin(gl_quads);
    // The texture's v coordinate runs opposite to the upward y axis, so row 0 of the image lands
    // at the top.
    gl_tex_coord(0, 1);
    gl_vertex2(x0, top - h);
    gl_tex_coord(1, 1);
    gl_vertex2(x0 + w, top - h);
    gl_tex_coord(1, 0);
    gl_vertex2(x0 + w, top);
    gl_tex_coord(0, 0);
    gl_vertex2(x0, top);
    gl_end();
    glDisable(GL_BLEND);
}

void draw_loading_frame(Window* window, unsigned title_texture, const char* status) {
    window_pump(window);
    int x, y, width, height;
    if (!window_begin_frame(window, &x, &y, &width, &height)) return;
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_title(title_texture, width, height);
    size_t n = strlen(status);
    int dots = 0;
    while (dots < 3 && n > (size_t)dots && status[n - 1 - dots] == '.') dots++;
    draw2d_begin(width, height);
    // The status text, and under it a row of squares lit with its dots.
    float text_size = std::max(14.0f, height / 22.0f);
    text_draw_centred(font_text, status, 0, (float)width, height * 0.58f, text_size, Rgba{1, 1, 1, 1});
    float size = height * 0.03f, y0 = height * 0.7f - size;
    // The first square is always lit, and each dot lights one more; "Loading.." lights three of
    // the four.
    for (int k = 0; k < 4; k++) {
        float lit = k <= dots ? 1.0f : 0.3f;
        // k − 2 runs from −2 to 1, spacing the squares 1.5 sizes apart around the centre.
        float x0 = width * 0.5f + (k - 2) * size * 1.5f + size * 0.25f;
        draw2d_rect(x0, y0, x0 + size, y0 + size, Rgba{lit, lit, lit, 1});
    }
    draw2d_end();
    window_end_frame(window);
    gl_frame_done();
}

void draw_busy_frame(Window* window, unsigned counter) {
    window_pump(window);
    int x, y, width, height;
    if (!window_begin_frame(window, &x, &y, &width, &height)) return;
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw2d_begin(width, height);
    const float pi = 3.14159265f;
    float cx = width / 2.0f, cy = height / 2.0f, r = height * 0.05f;
    // A filled circle of 16 segments inside a ring of 32 bars, bar k lit
    // when bit k of the count is set.
    float circle[2 * 17];
    // 17 points, with the last repeating the first, close the fan's 16 segments.
    for (int k = 0; k <= 16; k++) {
        circle[2 * k] = cx + r * std::cos(k * 2 * pi / 16);
        circle[2 * k + 1] = cy + r * std::sin(k * 2 * pi / 16);
    }
    draw2d_fan(cx, cy, circle, 17, Rgba{0.95f, 0.6f, 0.15f, 1});
    for (int k = 0; k < 32; k++) {
        // Bar 0 starts a quarter turn back from the positive x axis; each bar is 0.18 r wide and
        // runs from 1.3 r to 1.9 r.
        float a = k * 2 * pi / 32 - pi / 2, dx = std::cos(a), dy = std::sin(a), half = r * 0.09f;
        float inner = r * 1.3f, outer = r * 1.9f;
        // Bit k of the counter picks the colour, so a counter of 5 lights bars 0 and 2.
        Rgba c = counter >> k & 1 ? Rgba{1, 1, 1, 1} : Rgba{0.2f, 0.25f, 0.3f, 1};
        // Two triangles make each bar's quadrilateral.
        draw2d_triangle(cx + dx * inner - dy * half, cy + dy * inner + dx * half, cx + dx * outer - dy * half,
                        cy + dy * outer + dx * half, cx + dx * outer + dy * half, cy + dy * outer - dx * half, c);
        draw2d_triangle(cx + dx * inner - dy * half, cy + dy * inner + dx * half, cx + dx * outer + dy * half,
                        cy + dy * outer - dx * half, cx + dx * inner + dy * half, cy + dy * inner - dx * half, c);
    }
    draw2d_end();
    window_end_frame(window);
    gl_frame_done();
}
