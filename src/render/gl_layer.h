// The GL layer: classic fixed-function comforts on a GL 3 / GLES 3 core
// context. Matrix stacks with the classic operations, an immediate-mode
// batch (begin, vertices, end) and six built-in shader programs whose
// matrix uniforms are uploaded before every draw. All drawing goes through
// here; nothing else binds programs or uploads matrices.
#pragma once

#include "render/gl_api.h"

#include <string>

// What the driver said once the context existed ("NULL" when it gave none).
struct GlContextFacts {
    std::string vendor, renderer, version, extensions;
    int major = 0, minor = 0;
    bool es = false;          // "OpenGL ES x.y"
    bool core = false;        // a core-profile desktop context
};
const GlContextFacts& gl_context();

// Loads the entry points and reads the context facts; creates the batch
// objects (GL 3 and later), the built-in textures and identity matrix
// stacks. False when an entry point is missing.
bool gl_load_entry_points();
// Frees the batch objects, the built-in textures and the programs.
void gl_shutdown();

// A frame was handed to the driver (after the swap). The program waits here
// until the frame before it is finished, so the driver never holds more
// than one frame beyond the one being built: a driver that draws on the
// CPU (Mesa's llvmpipe) would otherwise queue frame after frame, each with
// its vertices and binned commands, up to gigabytes. Without fences in the
// context nothing waits.
void gl_frame_done();

// Built-in 1 x 1 textures (repeating): white, and a flat normal map.
unsigned gl_white_texture();
unsigned gl_flat_normal_texture();

// Shader programs, by index (0 = none).
enum GlProgram {
    gl_no_program = 0,
    gl_program_unlit = 1,
    gl_program_norm_env = 2,
    gl_program_norm_spec_lit = 3,
    gl_program_terrain_normals = 4,
    gl_program_terrain = 5,
    // The ground without specular shine (where it has no specular maps).
    gl_program_terrain_matte = 6,
};
constexpr int gl_program_count = 7;
// Builds the six programs in the dialect of the context; on any failure
// deletes what was built and returns false.
bool gl_build_programs();
void gl_delete_programs();
void gl_use_program(int index);
int gl_current_program();
// Program switches made so far (the render statistics count them per frame).
long gl_program_switches();
unsigned gl_program_name(int index);
// The source of a built-in shader as handed to the compiler for this
// context (the desktop dialect drops the "#version 300 es" line).
const char* gl_shader_source_for_context(const char* source);

// Uniform setters for the current program (no-ops where the program has no
// such uniform).
void gl_fog_color(const float rgb[3]);
void gl_fog_density(float density);
void gl_ambient(const float rgba[4]);
void gl_diffuse(const float rgb[3]);
void gl_shininess(float shininess);
void gl_specular_color(const float rgb[3]);
void gl_light_position(const float xyz[3]);
// Bone count and, when at least one, the centres, translations and 3 x 3
// rotations (column-major) of COUNT bones.
void gl_bones(int count, const float* centres, const float* translations, const float* rotations);
// Whether texture units 1 and 2 hold the built-in flat normal map and white
// texture (or nothing the program reads) for the model programs' draws from
// now on: they take builds that use those texels without sampling them.
// Whoever says yes says no again when done.
void gl_default_maps(bool yes);
// Whether the texture on unit 0 has no texel the lit model program would
// cut out (every alpha 1), for its draws from now on: they take builds
// without the test. Whoever says yes says no again when done.
void gl_no_cutout(bool yes);
// Whether unit 0 holds the built-in white texture for the unlit program's
// draws from now on: they take a build that uses its texel (1) without
// sampling it. Whoever says yes says no again when done. (Where the unlit
// program's fog density is 0 its draws take a build without the fog by
// themselves.)
void gl_plain(bool yes);
// Whether the unlit program's draws take those builds (the picture is the
// same either way; off only to compare).
extern bool gl_unlit_builds;
// Makes norm_env current, sets its environment matrix (the transpose of the
// given column-major 3 x 3) and makes unlit current again.
void gl_env_matrix(const float m[9]);

// Matrix stacks: 0 modelview, 1 projection, 2..10 the texture matrices of
// units 0..8; 32 entries each, column-major floats.
constexpr int gl_stack_count = 11;
constexpr int gl_stack_depth = 32;
void gl_matrix_mode(unsigned mode);  // GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE
void gl_load_identity();
void gl_load_matrix(const float m[16]);
void gl_mult_matrix(const float m[16]);  // top = top x M
void gl_translate(float x, float y, float z);
void gl_rotate(float degrees, float x, float y, float z);
void gl_scale(float x, float y, float z);
void gl_frustum(double left, double right, double bottom, double top, double near_plane, double far_plane);
void gl_ortho(double left, double right, double bottom, double top, double near_plane, double far_plane);
void gl_push_matrix();
void gl_pop_matrix();
// The top of stack STACK, its depth (0..31), and the stacks still to upload.
const float* gl_matrix(int stack);
int gl_matrix_depth(int stack);
unsigned gl_dirty_mask();
// Classic enums the core headers lack.
constexpr unsigned gl_modelview = 0x1700;   // GL_MODELVIEW
constexpr unsigned gl_projection = 0x1701;  // GL_PROJECTION
constexpr unsigned gl_texture = 0x1702;     // GL_TEXTURE

// glActiveTexture that also follows the texture matrix stack (units 0..8).
void gl_active_texture(unsigned unit);

// Draws with the current program after uploading the dirty matrices. With no
// program current this is a programming error that ends the process.
void gl_draw_arrays(unsigned mode, int first, int count);
void gl_draw_elements(unsigned mode, int count, unsigned type, size_t offset);
void gl_draw_range_elements(unsigned mode, unsigned start, unsigned end, int count, unsigned type, size_t offset);

// Immediate mode. Primitive types use the classic numbering.
enum GlPrimitive {
    gl_points = 0,
    gl_lines = 1,
    gl_line_loop = 2,
    gl_line_strip = 3,
    gl_triangles = 4,
    gl_triangle_strip = 5,
    gl_triangle_fan = 6,
    gl_quads = 7,
    gl_quad_strip = 8,
    gl_polygon = 9,
};
constexpr int gl_batch_vertices = 512;
constexpr int gl_batch_indices = 1536;
void gl_begin(int primitive);
void gl_vertex2(float x, float y);       // (x, y, 0, 1)
void gl_vertex2_back(float x, float y);   // (x, y, -1, 1): behind 2D overlays
void gl_vertex3(float x, float y, float z);
void gl_tex_coord(float s, float t, float r = 0, float q = 1);
void gl_color(float r, float g, float b, float a = 1);
void gl_end();

// Counters for tests and statistics: batch draws issued and buffer orphanings.
struct GlBatchStats {
    int draws = 0;
    int orphans = 0;
};
GlBatchStats gl_batch_stats();
