// The GL layer: classic fixed-function comforts on a GL 3 / GLES 3 core
// context. Matrix stacks with the classic operations, an immediate-mode
// batch (begin, vertices, end) and five built-in shader programs whose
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
const GlContextFacts& zrglContext();

// Loads the entry points and reads the context facts; creates the batch
// objects (GL 3 and later), the built-in textures and identity matrix
// stacks. False when an entry point is missing.
bool zrglLoadEntryPoints();
// Frees the batch objects, the built-in textures and the programs.
void zrglShutdown();

// Built-in 1 x 1 textures (repeating): white, and a flat normal map.
unsigned zrglWhiteTexture();
unsigned zrglFlatNormalTexture();

// Shader programs, by index (0 = none).
enum ZrglProgram {
    zrgl_no_program = 0,
    zrgl_unlit = 1,
    zrgl_norm_env = 2,
    zrgl_norm_spec_lit = 3,
    zrgl_terrain_normals = 4,
    zrgl_terrain = 5,
};
constexpr int zrgl_program_count = 6;
// Builds the five programs in the dialect of the context; on any failure
// deletes what was built and returns false.
bool zrglBuildPrograms();
void zrglDeletePrograms();
void zrglUseProgram(int index);
int zrglCurrentProgram();
unsigned zrglProgramName(int index);
// The source of a built-in shader as handed to the compiler for this
// context (the desktop dialect drops the "#version 300 es" line).
const char* zrglShaderSourceForContext(const char* source);

// Uniform setters for the current program (no-ops where the program has no
// such uniform).
void zrglFogColor(const float rgb[3]);
void zrglFogDensity(float density);
void zrglAmbient(const float rgba[4]);
void zrglDiffuse(const float rgb[3]);
void zrglShininess(float shininess);
void zrglSpecularColor(const float rgb[3]);
void zrglLightPosition(const float xyz[3]);
// Bone count and, when at least one, the centres, translations and 3 x 3
// rotations (column-major) of COUNT bones.
void zrglBones(int count, const float* centres, const float* translations, const float* rotations);
// Makes norm_env current, sets its environment matrix (the transpose of the
// given column-major 3 x 3) and makes unlit current again.
void zrglEnvMatrix(const float m[9]);

// Matrix stacks: 0 modelview, 1 projection, 2..10 the texture matrices of
// units 0..8; 32 entries each, column-major floats.
constexpr int zrgl_stack_count = 11;
constexpr int zrgl_stack_depth = 32;
void zrglMatrixMode(unsigned mode);  // GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE
void zrglLoadIdentity();
void zrglLoadMatrix(const float m[16]);
void zrglMultMatrix(const float m[16]);  // top = top x M
void zrglTranslate(float x, float y, float z);
void zrglRotate(float degrees, float x, float y, float z);
void zrglScale(float x, float y, float z);
void zrglFrustum(double left, double right, double bottom, double top, double near_plane, double far_plane);
void zrglOrtho(double left, double right, double bottom, double top, double near_plane, double far_plane);
void zrglPushMatrix();
void zrglPopMatrix();
// The top of stack STACK, its depth (0..31), and the stacks still to upload.
const float* zrglMatrix(int stack);
int zrglMatrixDepth(int stack);
unsigned zrglDirtyMask();
// Classic enums the core headers lack.
constexpr unsigned zrgl_modelview = 0x1700;   // GL_MODELVIEW
constexpr unsigned zrgl_projection = 0x1701;  // GL_PROJECTION
constexpr unsigned zrgl_texture = 0x1702;     // GL_TEXTURE

// glActiveTexture that also follows the texture matrix stack (units 0..8).
void zrglActiveTexture(unsigned unit);

// Draws with the current program after uploading the dirty matrices. With no
// program current this is a programming error that ends the process.
void zrglDrawArrays(unsigned mode, int first, int count);
void zrglDrawElements(unsigned mode, int count, unsigned type, size_t offset);
void zrglDrawRangeElements(unsigned mode, unsigned start, unsigned end, int count, unsigned type, size_t offset);

// Immediate mode. Primitive types use the classic numbering.
enum ZrglPrimitive {
    zrgl_points = 0,
    zrgl_lines = 1,
    zrgl_line_loop = 2,
    zrgl_line_strip = 3,
    zrgl_triangles = 4,
    zrgl_triangle_strip = 5,
    zrgl_triangle_fan = 6,
    zrgl_quads = 7,
    zrgl_quad_strip = 8,
    zrgl_polygon = 9,
};
constexpr int zrgl_batch_vertices = 512;
constexpr int zrgl_batch_indices = 1536;
void zrglBegin(int primitive);
void zrglVertex2(float x, float y);       // (x, y, 0, 1)
void zrglVertex2Back(float x, float y);   // (x, y, -1, 1): behind 2D overlays
void zrglVertex3(float x, float y, float z);
void zrglTexCoord(float s, float t, float r = 0, float q = 1);
void zrglColor(float r, float g, float b, float a = 1);
void zrglEnd();

// Counters for tests and statistics: batch draws issued and buffer orphanings.
struct ZrglBatchStats {
    int draws = 0;
    int orphans = 0;
};
ZrglBatchStats zrglBatchStats();
