#include "ui/screens.h"
#include "platform/window.h"
#include "render/gl_layer.h"

#include <cstring>

void screen_begin_2d(int width, int height) {
    gl_use_program(gl_program_unlit);
    gl_matrix_mode(gl_projection);
    gl_load_identity();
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
    float w = width * 0.8f, h = w / 4, x0 = (width - w) / 2, top = height * 0.95f;
    gl_color(1, 1, 1, 1);
    gl_begin(gl_quads);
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
    screen_begin_2d(width, height);
    glBindTexture(GL_TEXTURE_2D, gl_white_texture());
    float size = height * 0.03f, y0 = height * 0.3f;
    gl_begin(gl_quads);
    for (int k = 0; k < 4; k++) {
        float lit = k <= dots ? 1.0f : 0.3f;
        gl_color(lit, lit, lit, 1);
        float x0 = width * 0.5f + (k - 2) * size * 1.5f;
        gl_vertex2(x0, y0);
        gl_vertex2(x0 + size, y0);
        gl_vertex2(x0 + size, y0 + size);
        gl_vertex2(x0, y0 + size);
    }
    gl_end();
    gl_color(1, 1, 1, 1);
    window_end_frame(window);
}
