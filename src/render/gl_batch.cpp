// The immediate-mode batch: vertices collect in a 512-vertex buffer that
// several primitives share; each primitive is drawn at gl_end. A primitive
// that fills the buffer by itself is drawn so far and continues in a fresh
// (orphaned) buffer, carrying the vertices its type needs to go on.
#include "render/gl_layer.h"
#include "render/gl_layer_internal.h"

#include <cstring>

namespace {
constexpr int floats_per_vertex = 12;  // position xyzw, texcoord strq, colour rgba
constexpr int vertex_bytes = floats_per_vertex * 4;

struct Batch {
    bool created = false;
    GLuint vao = 0, vbo = 0, ibo = 0;
    float vertices[gl_batch_vertices * floats_per_vertex];
    uint16_t indices[gl_batch_indices];
    int count = 0;       // vertices in the buffer
    int index_used = 0;  // indices in the index buffer since it was orphaned
    // The primitive being built.
    bool active = false;
    int type = 0;  // a split line loop goes on as a line strip
    int start = 0;
    bool loop_split = false;
    float loop_first[floats_per_vertex];
    float texcoord[4] = {0, 0, 0, 1};
    float colour[4] = {1, 1, 1, 1};
    GlBatchStats stats;
};
Batch g_batch;

const GLenum native_modes[] = {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                               GL_TRIANGLE_FAN};

int minimum_vertices(int type) {
    switch (type) {
    case gl_points: return 1;
    case gl_lines:
    case gl_line_loop:
    case gl_line_strip: return 2;
    case gl_quads:
    case gl_quad_strip: return 4;
    default: return 3;
    }
}

void orphan() {
    Batch& b = g_batch;
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof b.vertices, nullptr, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof b.indices, nullptr, GL_STREAM_DRAW);
    b.index_used = 0;
    b.stats.orphans++;
    gl_bind_default_vertex_array();
}

// Triangles for the types the core profile lacks, as indices into the batch.
int triangulate(int type, int first, int n, uint16_t* out) {
    int k = 0;
    auto tri = [&](int a, int b, int c) {
        out[k++] = (uint16_t)(first + a);
        out[k++] = (uint16_t)(first + b);
        out[k++] = (uint16_t)(first + c);
    };
    if (type == gl_quads) {
        for (int v = 0; v + 3 < n; v += 4) {
            tri(v, v + 1, v + 3);
            tri(v + 3, v + 1, v + 2);
        }
    } else if (type == gl_quad_strip) {
        for (int i = 0; i + 3 < n; i += 2) {
            tri(i, i + 1, i + 2);
            tri(i + 1, i + 3, i + 2);
        }
    } else {  // polygon: a fan
        for (int i = 2; i < n; i++) tri(0, i - 1, i);
    }
    return k;
}

// Uploads vertices [first, first + n) and draws them as TYPE.
void draw_range(int type, int first, int n) {
    Batch& b = g_batch;
    if (n < minimum_vertices(type)) return;
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)first * vertex_bytes, (GLsizeiptr)n * vertex_bytes,
                    b.vertices + (size_t)first * floats_per_vertex);
    if (type <= gl_triangle_fan) {
        gl_draw_arrays(native_modes[type], first, n);
    } else {
        uint16_t triangles[gl_batch_indices];
        int count = triangulate(type, first, n, triangles);
        if (b.index_used + count > gl_batch_indices) {
            orphan();
            glBindVertexArray(b.vao);
            // Orphaning dropped the vertices too: upload them again.
            glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)first * vertex_bytes, (GLsizeiptr)n * vertex_bytes,
                            b.vertices + (size_t)first * floats_per_vertex);
        }
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, (GLintptr)b.index_used * 2, (GLsizeiptr)count * 2, triangles);
        gl_draw_range_elements(GL_TRIANGLES, (unsigned)first, (unsigned)(first + n - 1), count, GL_UNSIGNED_SHORT,
                              (size_t)b.index_used * 2);
        b.index_used += count;
    }
    b.stats.draws++;
    gl_bind_default_vertex_array();
}

float* vertex_at(int i) { return g_batch.vertices + (size_t)i * floats_per_vertex; }

// The batch is full: make room for one more vertex of the current primitive.
void make_room() {
    Batch& b = g_batch;
    if (b.start > 0) {
        // Earlier primitives hold the front: move this one there.
        int n = b.count - b.start;
        orphan();
        memmove(b.vertices, vertex_at(b.start), (size_t)n * vertex_bytes);
        b.start = 0;
        b.count = n;
        return;
    }
    // This primitive alone fills the batch: draw it so far, then go on in a
    // fresh batch from the vertices it still needs: the last one of a line
    // strip, the last two of triangles (a partial triangle) and strips, the
    // centre and the last one of a fan; nothing for whole primitives.
    int type = b.type, n = b.count, drawn = n;
    int keep[2], carry = 0;
    switch (type) {
    case gl_line_loop:
        memcpy(b.loop_first, vertex_at(0), vertex_bytes);
        b.loop_split = true;
        b.type = type = gl_line_strip;
        [[fallthrough]];
    case gl_line_strip:
        keep[carry++] = n - 1;
        break;
    case gl_triangles:
        drawn = n - 2;
        [[fallthrough]];
    case gl_triangle_strip:
    case gl_quad_strip:
        keep[carry++] = n - 2;
        keep[carry++] = n - 1;
        break;
    case gl_triangle_fan:
    case gl_polygon:
        keep[carry++] = 0;
        keep[carry++] = n - 1;
        break;
    default:  // points, lines, quads
        break;
    }
    draw_range(type, 0, drawn);
    float carried[2][floats_per_vertex];
    for (int k = 0; k < carry; k++) memcpy(carried[k], vertex_at(keep[k]), vertex_bytes);
    orphan();
    memcpy(b.vertices, carried, (size_t)carry * vertex_bytes);
    b.start = 0;
    b.count = carry;
}

void add_vertex(float x, float y, float z, float w) {
    Batch& b = g_batch;
    if (!b.active) return;
    if (b.count == gl_batch_vertices) make_room();
    float* v = vertex_at(b.count++);
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
    memcpy(v + 4, b.texcoord, sizeof b.texcoord);
    memcpy(v + 8, b.colour, sizeof b.colour);
}
}  // namespace

void gl_batch_create() {
    Batch& b = g_batch;
    if (b.created) return;
    glGenVertexArrays(1, &b.vao);
    glGenBuffers(1, &b.vbo);
    glGenBuffers(1, &b.ibo);
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof b.vertices, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof b.indices, nullptr, GL_STREAM_DRAW);
    const struct {
        GLuint location;
        size_t offset;
    } attributes[] = {{0, 0}, {8, 16}, {3, 32}};
    for (const auto& a : attributes) {
        glVertexAttribPointer(a.location, 4, GL_FLOAT, GL_FALSE, vertex_bytes, (const void*)a.offset);
        glEnableVertexAttribArray(a.location);
    }
    gl_bind_default_vertex_array();
    b.created = true;
    b.count = 0;
    b.index_used = 0;
}

void gl_batch_destroy() {
    Batch& b = g_batch;
    if (!b.created) return;
    glDeleteBuffers(1, &b.vbo);
    glDeleteBuffers(1, &b.ibo);
    glDeleteVertexArrays(1, &b.vao);
    b.created = false;
    b.active = false;
    b.count = 0;
}

void gl_begin(int primitive) {
    Batch& b = g_batch;
    if (primitive < gl_points || primitive > gl_polygon) return;
    gl_batch_create();
    b.active = true;
    b.type = primitive;
    b.start = b.count;
    b.loop_split = false;
}

void gl_vertex2(float x, float y) { add_vertex(x, y, 0, 1); }
void gl_vertex2_back(float x, float y) { add_vertex(x, y, -1, 1); }
void gl_vertex3(float x, float y, float z) { add_vertex(x, y, z, 1); }

void gl_tex_coord(float s, float t, float r, float q) {
    float* c = g_batch.texcoord;
    c[0] = s;
    c[1] = t;
    c[2] = r;
    c[3] = q;
}

void gl_color(float r, float g, float b, float a) {
    float* c = g_batch.colour;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void gl_end() {
    Batch& b = g_batch;
    if (!b.active) return;
    if (b.loop_split) {
        // Close the loop that went on as a strip.
        if (b.count == gl_batch_vertices) make_room();
        memcpy(vertex_at(b.count++), b.loop_first, vertex_bytes);
    }
    int n = b.count - b.start;
    if (b.type == gl_quads) n -= n % 4;
    if (b.type == gl_quad_strip) n -= n % 2;
    draw_range(b.type, b.start, n);
    b.active = false;
    b.loop_split = false;
}

GlBatchStats gl_batch_stats() { return g_batch.stats; }
