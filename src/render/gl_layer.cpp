#include "render/gl_layer.h"
#include "core/log.h"
#include "render/gl_layer_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Uniforms the layer sets, looked up once per program.
enum Uniform {
    u_modelview,
    u_projection,
    u_texture0,  // ... u_texture7 follow
    u_fog_color = u_texture0 + 8,
    u_fog_density,
    u_ambient,
    u_diffuse,
    u_shininess,
    u_specular_color,
    u_light_position,
    u_nbones,
    u_bone_c,
    u_bone_t,
    u_bone_r,
    u_envmat,
    u_tex,
    u_nmap,
    u_smap,
    u_base,
    uniform_count
};
const char* const uniform_names[uniform_count] = {
    "u_modelview", "u_projection", "u_texture0",  "u_texture1",     "u_texture2",       "u_texture3",
    "u_texture4",  "u_texture5",   "u_texture6",  "u_texture7",     "u_fog_color",      "u_fog_density",
    "u_ambient",   "u_diffuse",    "u_shininess", "u_specular_color", "u_light_position", "u_nbones",
    "u_bone_c",    "u_bone_t",     "u_bone_r",    "u_envmat",       "u_tex",            "u_nmap",
    "u_smap",      "u_base"};
constexpr int location_unknown = -2;
constexpr int max_bones = 32;

// The last value set for a uniform the programs share (not the bones).
struct UniformValue {
    float v[9] = {};
    int kind = 0;  // uniform_float, uniform_vec3, uniform_vec4 or uniform_mat3_transposed
};
enum { uniform_float = 1, uniform_vec3, uniform_vec4, uniform_mat3_transposed };

// A program, and for the model programs more builds of it: without the
// skinning, for whatever has no bones (a software renderer runs every
// vertex through the bone loop otherwise, weights or not); without reading
// the normal and specular maps, for the built-in flat and white ones (their
// texels are constants then; a software renderer samples a 1 x 1 texture as
// dearly as any other); and without the cut-out test, for textures with
// nothing to cut out (a software renderer tests the depth before shading
// only where no fragment can be discarded). Each draw binds the build it
// needs; a uniform set while another build is bound reaches that one
// before its next draw, and so do the bones. The unlit program has builds
// of its own under the same bits: without sampling unit 0 for the built-in
// white texture, and without the fog where its density is 0.
constexpr int build_rigid = 1, build_default_maps = 2, build_no_cutout = 4, build_count = 8;
constexpr int build_plain = 2, build_no_fog = 4;
struct ProgramRecord {
    GLuint builds[build_count] = {};  // build 0 is the program itself
    GLuint vertex[2] = {};            // skinned, rigid
    GLuint fragment[4] = {};          // by the build's other two bits
    int locations[build_count][uniform_count];
    int bound = 0;  // the build in use
    int bones = 0;  // the bone count set last
    // The bones set last, and the builds that have them.
    float bone_c[max_bones * 3] = {}, bone_t[max_bones * 3] = {}, bone_r[max_bones * 9] = {};
    uint32_t bones_current = 0;
    UniformValue values[uniform_count];
    uint32_t stale[build_count] = {};  // per build: uniforms set since it was bound
    ProgramRecord() {
        for (auto& build : locations)
            for (int& l : build) l = location_unknown;
    }
    GLuint object(int build) const { return builds[build]; }
    bool model() const { return builds[build_rigid] != 0; }
    GLuint vertex_of(int build) const { return vertex[build & build_rigid ? 1 : 0]; }
    GLuint fragment_of(int build) const { return fragment[build >> 1]; }
};

struct MatrixStack {
    float entries[gl_stack_depth][16];
    int depth = 0;
};

struct GlState {
    GlContextFacts facts;
    ProgramRecord programs[gl_program_count];
    int current_program = 0;
    long program_switches = 0;  // for the render statistics display
    MatrixStack stacks[gl_stack_count];
    int current_stack = 0;
    int texture_unit = 0;
    unsigned dirty = 0;
    GLuint default_vao = 0;
    GLuint white_texture = 0, flat_normal_texture = 0;
    bool default_maps = false;  // units 1 and 2 hold the built-in maps
    bool no_cutout = false;     // unit 0's texture has nothing to cut out
    bool plain = false;         // unit 0 holds the built-in white texture
};
GlState g_gl_layer;

#include "render/shader_sources.inc"

struct ProgramSource {
    const char* name;
    const char* vertex;
    const char* fragment;
    const char* fragment_define = nullptr;  // a build of a shared fragment shader
};
// The model programs' vertex shader leaves out its skinning where this is
// defined, and their fragment shaders the reads of the normal and specular
// maps.
const char* const rigid_define = "#define RIGID\n";
const char* const fragment_defines[4] = {nullptr, "#define DEFAULT_MAPS\n", "#define NO_CUTOUT\n",
                                         "#define DEFAULT_MAPS\n#define NO_CUTOUT\n"};
const char* const unlit_fragment_defines[4] = {nullptr, "#define PLAIN\n", "#define NO_FOG\n",
                                               "#define PLAIN\n#define NO_FOG\n"};
const ProgramSource program_sources[gl_program_count] = {
    {nullptr, nullptr, nullptr},
    {"unlit", shader_unlit_vert, shader_unlit_frag},
    {"norm_env", shader_skinned_vert, shader_norm_env_frag},
    {"norm_spec_lit", shader_skinned_vert, shader_norm_spec_lit_frag},
    {"terrain_normals", shader_terrain_normals_vert, shader_terrain_normals_frag},
    {"terrain", shader_terrain_vert, shader_terrain_frag},
    {"terrain_matte", shader_terrain_vert, shader_terrain_frag, "#define MATTE\n"},
};

const struct {
    const char* name;
    GLuint location;
} attribute_locations[] = {{"vattr_position", 0}, {"vattr_normal", 2}, {"vattr_color", 3}, {"vattr_texcoord", 8},
                           {"vattr_tangent", 9},  {"vattr_weights", 10}, {"vattr_bones", 11}};

void identity(float m[16]) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void reset_stacks() {
    for (MatrixStack& s : g_gl_layer.stacks) {
        s.depth = 0;
        identity(s.entries[0]);
    }
    g_gl_layer.current_stack = 0;
    g_gl_layer.dirty = (1u << gl_stack_count) - 1;
}

float* top() {
    MatrixStack& s = g_gl_layer.stacks[g_gl_layer.current_stack];
    return s.entries[s.depth];
}

// top = top x M, computed in double precision.
void multiply_top(const double m[16]) {
    float* t = top();
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += (double)t[k * 4 + row] * m[c * 4 + k];
            r[c * 4 + row] = (float)sum;
        }
    memcpy(t, r, sizeof r);
    g_gl_layer.dirty |= 1u << g_gl_layer.current_stack;
}

// top = top x M for M given by rows.
void multiply_top_rows(const double rows[4][4]) {
    double m[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[c * 4 + r] = rows[r][c];
    multiply_top(m);
}

std::string context_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? (const char*)s : "NULL";
}

// GL 3 and ES 3 list extensions one by one; older contexts in one string.
std::string context_extensions() {
    std::string list;
    GLint count = 0;
    if (g_gl_layer.facts.major >= 3) glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; i++) {
        const GLubyte* e = glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (!e) continue;
        if (!list.empty()) list += ' ';
        list += (const char*)e;
    }
    if (count <= 0) list = context_string(GL_EXTENSIONS);
    while (glGetError() != GL_NO_ERROR) {
    }
    return list.empty() ? "NULL" : list;
}

GLuint make_pixel_texture(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t pixel[4] = {r, g, b, 0};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// UNIFORM's location in the bound build of the current program.
int uniform_location(int uniform) {
    if (g_gl_layer.current_program <= 0) return -1;
    ProgramRecord& p = g_gl_layer.programs[g_gl_layer.current_program];
    GLuint object = p.object(p.bound);
    if (!object) return -1;
    int& location = p.locations[p.bound][uniform];
    if (location == location_unknown) location = glGetUniformLocation(object, uniform_names[uniform]);
    return location;
}

void upload_value(int location, const UniformValue& u) {
    if (location < 0) return;
    if (u.kind == uniform_float) glUniform1f(location, u.v[0]);
    else if (u.kind == uniform_vec3) glUniform3fv(location, 1, u.v);
    else if (u.kind == uniform_vec4) glUniform4fv(location, 1, u.v);
    else if (u.kind == uniform_mat3_transposed) glUniformMatrix3fv(location, 1, GL_TRUE, u.v);
}

// Sets UNIFORM of the current program: in the bound build now, in the
// other before it next draws.
void set_uniform(int uniform, int kind, const float* v, int count) {
    if (g_gl_layer.current_program <= 0) return;
    ProgramRecord& p = g_gl_layer.programs[g_gl_layer.current_program];
    UniformValue& u = p.values[uniform];
    u.kind = kind;
    memcpy(u.v, v, (size_t)count * sizeof(float));
    for (int b = 0; b < build_count; b++)
        if (b != p.bound) p.stale[b] |= 1u << uniform;
    upload_value(uniform_location(uniform), u);
}

void set_vec3(int uniform, const float v[3]) { set_uniform(uniform, uniform_vec3, v, 3); }
void set_float(int uniform, float v) { set_uniform(uniform, uniform_float, &v, 1); }

// Binds build BUILD of the current program with every uniform set meanwhile.
void bind_build(ProgramRecord& p, int build) {
    if (p.bound == build || !p.object(build)) return;
    glUseProgram(p.object(build));
    p.bound = build;
    for (int u = 0; u < uniform_count; u++)
        if (p.stale[build] & (1u << u)) upload_value(uniform_location(u), p.values[u]);
    p.stale[build] = 0;
    // A build of its own: every matrix goes up again before the draw.
    g_gl_layer.dirty = (1u << gl_stack_count) - 1;
}

// The bones set last into the bound (skinned) build, unless it has them.
void upload_bones(ProgramRecord& p) {
    if (p.bound & build_rigid || p.bones_current & (1u << p.bound)) return;
    p.bones_current |= 1u << p.bound;
    int l = uniform_location(u_nbones);
    if (l >= 0) glUniform1i(l, p.bones);
    if (p.bones < 1) return;
    if ((l = uniform_location(u_bone_c)) >= 0) glUniform3fv(l, p.bones, p.bone_c);
    if ((l = uniform_location(u_bone_t)) >= 0) glUniform3fv(l, p.bones, p.bone_t);
    if ((l = uniform_location(u_bone_r)) >= 0) glUniformMatrix3fv(l, p.bones, GL_FALSE, p.bone_r);
}

void upload_dirty_matrices() {
    for (int s = 0; s < 10; s++) {
        if (!(g_gl_layer.dirty & (1u << s))) continue;
        int location = uniform_location(s == 0 ? u_modelview : s == 1 ? u_projection : u_texture0 + s - 2);
        if (location >= 0) {
            const MatrixStack& st = g_gl_layer.stacks[s];
            glUniformMatrix4fv(location, 1, GL_FALSE, st.entries[st.depth]);
        }
    }
    // The texture matrix of unit 8 has no uniform and is never uploaded.
    g_gl_layer.dirty = 0;
}

void before_draw() {
    if (g_gl_layer.current_program == 0) {
        log_printf("Error: Fixed shader used\n");
        fputs("Error: Fixed shader used\n", stderr);
        exit(1);
    }
    // Draws without bones take a rigid build, those with the built-in maps
    // one that reads none (the model programs).
    ProgramRecord& p = g_gl_layer.programs[g_gl_layer.current_program];
    if (p.model()) {
        int build = (p.bones > 0 ? 0 : build_rigid) | (g_gl_layer.default_maps ? build_default_maps : 0) |
                    (g_gl_layer.no_cutout ? build_no_cutout : 0);
        // A program that cuts nothing out has no builds without the test.
        if (!p.object(build)) build &= ~build_no_cutout;
        bind_build(p, build);
        upload_bones(p);
    } else if (p.object(build_plain)) {
        int build = (g_gl_layer.plain ? build_plain : 0) | (p.values[u_fog_density].v[0] == 0 ? build_no_fog : 0);
        bind_build(p, gl_unlit_builds ? build : 0);
    }
    // A core context draws nothing without a vertex array object.
    if (g_gl_layer.default_vao) {
        GLint bound = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        if (!bound) glBindVertexArray(g_gl_layer.default_vao);
    }
    upload_dirty_matrices();
}

// Compiles one stage; the info log is logged when not empty.
GLuint compile_stage(GLenum kind, const char* source, const char* program_name, const char* define = nullptr) {
    GLuint shader = glCreateShader(kind);
    std::string text = gl_shader_source_for_context(source);
    // A definition goes right after the version line.
    if (define) text.insert(text.find('\n') + 1, define);
    const char* texts[1] = {text.c_str()};
    glShaderSource(shader, 1, texts, nullptr);
    glCompileShader(shader);
    GLint status = 0, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::string info((size_t)length, '\0');
        glGetShaderInfoLog(shader, length, nullptr, info.data());
        info.resize(strlen(info.c_str()));
        if (!info.empty())
            log_printf("%s for %s:\n%s\n", kind == GL_VERTEX_SHADER ? "vertex shader status" : "fragment shader status",
                       program_name, info.c_str());
    }
    if (!status) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint link_program(GLuint vertex, GLuint fragment, const char* name) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    for (const auto& a : attribute_locations) glBindAttribLocation(program, a.location, a.name);
    glLinkProgram(program);
    GLint status = 0, length = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::string info((size_t)length, '\0');
        glGetProgramInfoLog(program, length, nullptr, info.data());
        info.resize(strlen(info.c_str()));
        if (!info.empty()) log_printf("%s for %s:\n%s\n", "link status", name, info.c_str());
    }
    return status != 0 ? program : 0;
}

bool build_program(int index) {
    const ProgramSource& src = program_sources[index];
    ProgramRecord& p = g_gl_layer.programs[index];
    log_printf("Creating \"%s\" shader\n", src.name);
    p.vertex[0] = compile_stage(GL_VERTEX_SHADER, src.vertex, src.name);
    if (!p.vertex[0]) return false;
    p.fragment[0] = compile_stage(GL_FRAGMENT_SHADER, src.fragment, src.name, src.fragment_define);
    if (!p.fragment[0]) return false;
    p.builds[0] = link_program(p.vertex[0], p.fragment[0], src.name);
    if (!p.builds[0]) return false;
    if (index == gl_program_unlit) {
        for (int f = 1; f < 4; f++) {
            p.fragment[f] = compile_stage(GL_FRAGMENT_SHADER, src.fragment, src.name, unlit_fragment_defines[f]);
            if (!p.fragment[f]) return false;
            p.builds[2 * f] = link_program(p.vertex[0], p.fragment[f], src.name);
            if (!p.builds[2 * f]) return false;
        }
        return true;
    }
    if (src.vertex != shader_skinned_vert) return true;
    p.vertex[1] = compile_stage(GL_VERTEX_SHADER, src.vertex, src.name, rigid_define);
    if (!p.vertex[1]) return false;
    bool cuts_out = strstr(src.fragment, "discard") != nullptr;
    for (int f = 1; f < (cuts_out ? 4 : 2); f++) {
        p.fragment[f] = compile_stage(GL_FRAGMENT_SHADER, src.fragment, src.name, fragment_defines[f]);
        if (!p.fragment[f]) return false;
    }
    for (int b = 1; b < build_count; b++) {
        if (!p.fragment_of(b)) continue;
        p.builds[b] = link_program(p.vertex_of(b), p.fragment_of(b), src.name);
        if (!p.builds[b]) return false;
    }
    return true;
}

// Samplers are set once, in every build of PROGRAM.
void set_sampler(int program, int uniform, int unit) {
    int saved = g_gl_layer.current_program;
    g_gl_layer.current_program = program;
    ProgramRecord& p = g_gl_layer.programs[program];
    for (int build = 0; build < build_count; build++) {
        if (!p.object(build)) continue;
        glUseProgram(p.object(build));
        p.bound = build;
        int location = uniform_location(uniform);
        if (location >= 0) glUniform1i(location, unit);
    }
    p.bound = 0;
    g_gl_layer.current_program = saved;
}
}  // namespace

const GlContextFacts& gl_context() { return g_gl_layer.facts; }

bool gl_load_entry_points() {
    if (!gl_load_functions()) return false;
    GlContextFacts& f = g_gl_layer.facts;
    f.vendor = context_string(GL_VENDOR);
    f.renderer = context_string(GL_RENDERER);
    f.version = context_string(GL_VERSION);
    gl_parse_version(f.version.c_str(), &f.major, &f.minor, &f.es);
    f.core = false;
    if (!f.es && (f.major > 3 || (f.major == 3 && f.minor >= 2))) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        f.core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    f.extensions = context_extensions();
    if (f.major >= 3) {
        if (!g_gl_layer.default_vao) glGenVertexArrays(1, &g_gl_layer.default_vao);
        glBindVertexArray(g_gl_layer.default_vao);
        gl_batch_create();
    }
    if (!g_gl_layer.white_texture) g_gl_layer.white_texture = make_pixel_texture(255, 255, 255);
    if (!g_gl_layer.flat_normal_texture) g_gl_layer.flat_normal_texture = make_pixel_texture(128, 128, 255);
    reset_stacks();
    g_gl_layer.texture_unit = 0;
    return true;
}

namespace {
// The fence set after the last frame handed to the driver.
GLsync g_frame_fence = nullptr;
}  // namespace

void gl_frame_done() {
    if (!glFenceSync || !glClientWaitSync || !glDeleteSync) return;
    GLsync previous = g_frame_fence;
    g_frame_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!previous) return;
    // A second at most: a driver that never signals must not hang the game.
    glClientWaitSync(previous, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    glDeleteSync(previous);
}

void gl_shutdown() {
    if (g_frame_fence && glDeleteSync) glDeleteSync(g_frame_fence);
    g_frame_fence = nullptr;
    gl_delete_programs();
    gl_batch_destroy();
    if (g_gl_layer.default_vao) glDeleteVertexArrays(1, &g_gl_layer.default_vao);
    g_gl_layer.default_vao = 0;
    GLuint textures[2] = {g_gl_layer.white_texture, g_gl_layer.flat_normal_texture};
    if (textures[0] || textures[1]) glDeleteTextures(2, textures);
    g_gl_layer.white_texture = g_gl_layer.flat_normal_texture = 0;
}

void gl_bind_default_vertex_array() {
    if (g_gl_layer.default_vao) glBindVertexArray(g_gl_layer.default_vao);
}

unsigned gl_white_texture() { return g_gl_layer.white_texture; }
unsigned gl_flat_normal_texture() { return g_gl_layer.flat_normal_texture; }

const char* gl_shader_source_for_context(const char* source) {
    // Built-in sources start "#version 300 es\n//#version 150": desktop GL
    // takes them from the commented alternative on.
    const char* es_header = "#version 300 es\n//";
    if (!g_gl_layer.facts.es && strncmp(source, es_header, 18) == 0) return source + 18;
    return source;
}

bool gl_build_programs() {
    gl_delete_programs();
    for (int i = 1; i < gl_program_count; i++) {
        if (!build_program(i)) {
            gl_delete_programs();
            return false;
        }
    }
    static const struct {
        int program, uniform, unit;
    } samplers[] = {{gl_program_unlit, u_tex, 0},
                    {gl_program_norm_env, u_tex, 0},
                    {gl_program_norm_env, u_nmap, 1},
                    {gl_program_norm_spec_lit, u_tex, 0},
                    {gl_program_norm_spec_lit, u_nmap, 1},
                    {gl_program_norm_spec_lit, u_smap, 2},
                    {gl_program_terrain_normals, u_tex, 0},
                    {gl_program_terrain_normals, u_base, 1},
                    {gl_program_terrain, u_tex, 0},
                    {gl_program_terrain, u_nmap, 1},
                    {gl_program_terrain, u_smap, 2},
                    {gl_program_terrain_matte, u_tex, 0},
                    {gl_program_terrain_matte, u_nmap, 1}};
    for (const auto& s : samplers) set_sampler(s.program, s.uniform, s.unit);
    glUseProgram(0);
    g_gl_layer.current_program = 0;
    return true;
}

void gl_delete_programs() {
    for (int i = 1; i < gl_program_count; i++) {
        ProgramRecord& p = g_gl_layer.programs[i];
        for (int b = 0; b < build_count; b++) {
            if (!p.builds[b]) continue;
            GLuint vertex = p.vertex_of(b), fragment = p.fragment_of(b);
            if (vertex) glDetachShader(p.builds[b], vertex);
            if (fragment) glDetachShader(p.builds[b], fragment);
            glDeleteProgram(p.builds[b]);
        }
        for (GLuint shader : {p.vertex[0], p.vertex[1], p.fragment[0], p.fragment[1], p.fragment[2], p.fragment[3]})
            if (shader) glDeleteShader(shader);
        p = ProgramRecord{};
    }
    if (g_gl_layer.current_program) glUseProgram(0);
    g_gl_layer.current_program = 0;
}

void gl_use_program(int index) {
    if (index < 0 || index >= gl_program_count || index == g_gl_layer.current_program) return;
    const ProgramRecord& p = g_gl_layer.programs[index];
    glUseProgram(p.object(p.bound));
    g_gl_layer.current_program = index;
    g_gl_layer.program_switches++;
    // A program switch uploads every matrix again before the next draw.
    g_gl_layer.dirty = (1u << gl_stack_count) - 1;
}

int gl_current_program() { return g_gl_layer.current_program; }
long gl_program_switches() { return g_gl_layer.program_switches; }

unsigned gl_program_name(int index) {
    return index >= 1 && index < gl_program_count ? g_gl_layer.programs[index].builds[0] : 0;
}

void gl_fog_color(const float rgb[3]) { set_vec3(u_fog_color, rgb); }
void gl_fog_density(float density) { set_float(u_fog_density, density); }
void gl_ambient(const float rgba[4]) { set_uniform(u_ambient, uniform_vec4, rgba, 4); }
void gl_diffuse(const float rgb[3]) { set_vec3(u_diffuse, rgb); }
void gl_shininess(float shininess) { set_float(u_shininess, shininess); }
void gl_specular_color(const float rgb[3]) { set_vec3(u_specular_color, rgb); }
void gl_light_position(const float xyz[3]) { set_vec3(u_light_position, xyz); }

void gl_bones(int count, const float* centres, const float* translations, const float* rotations) {
    if (g_gl_layer.current_program < 1) return;
    if (count < 0) count = 0;
    if (count > max_bones) count = max_bones;
    // Bones live in the skinned builds, which take them before their next
    // draw; without bones a rigid build draws.
    ProgramRecord& p = g_gl_layer.programs[g_gl_layer.current_program];
    p.bones = count;
    p.bones_current = 0;
    if (count > 0) {
        memcpy(p.bone_c, centres, (size_t)count * 3 * sizeof(float));
        memcpy(p.bone_t, translations, (size_t)count * 3 * sizeof(float));
        memcpy(p.bone_r, rotations, (size_t)count * 9 * sizeof(float));
    }
    // A program without the rigid builds (none of the built-in ones) takes
    // them now.
    if (!p.model()) upload_bones(p);
}

void gl_default_maps(bool yes) { g_gl_layer.default_maps = yes; }
void gl_no_cutout(bool yes) { g_gl_layer.no_cutout = yes; }
void gl_plain(bool yes) { g_gl_layer.plain = yes; }
bool gl_unlit_builds = true;

void gl_env_matrix(const float m[9]) {
    gl_use_program(gl_program_norm_env);
    set_uniform(u_envmat, uniform_mat3_transposed, m, 9);
    gl_use_program(gl_program_unlit);
}

void gl_matrix_mode(unsigned mode) {
    if (mode == gl_modelview) g_gl_layer.current_stack = 0;
    else if (mode == gl_projection) g_gl_layer.current_stack = 1;
    else if (mode == gl_texture) g_gl_layer.current_stack = 2 + g_gl_layer.texture_unit;
}

void gl_load_identity() {
    identity(top());
    g_gl_layer.dirty |= 1u << g_gl_layer.current_stack;
}

void gl_load_matrix(const float m[16]) {
    memcpy(top(), m, 16 * sizeof(float));
    g_gl_layer.dirty |= 1u << g_gl_layer.current_stack;
}

void gl_mult_matrix(const float m[16]) {
    double d[16];
    for (int i = 0; i < 16; i++) d[i] = m[i];
    multiply_top(d);
}

void gl_translate(float x, float y, float z) {
    const double rows[4][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}};
    multiply_top_rows(rows);
}

void gl_rotate(float degrees, float ax, float ay, float az) {
    double length = std::sqrt((double)ax * ax + (double)ay * ay + (double)az * az);
    if (!(length > 0) || !std::isfinite(length)) return;
    double x = ax / length, y = ay / length, z = az / length;
    double a = degrees * 0.017453292519943295, c = std::cos(a), s = std::sin(a), k = 1 - c;
    const double rows[4][4] = {{x * x * k + c, x * y * k - z * s, x * z * k + y * s, 0},
                               {y * x * k + z * s, y * y * k + c, y * z * k - x * s, 0},
                               {x * z * k - y * s, y * z * k + x * s, z * z * k + c, 0},
                               {0, 0, 0, 1}};
    multiply_top_rows(rows);
}

void gl_scale(float x, float y, float z) {
    const double rows[4][4] = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}};
    multiply_top_rows(rows);
}

void gl_frustum(double l, double r, double b, double t, double n, double f) {
    // Degenerate volumes change nothing, as in classic GL.
    if (r == l || t == b || n == f) return;
    const double rows[4][4] = {{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                               {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                               {0, 0, (f + n) / (n - f), 2 * f * n / (n - f)},
                               {0, 0, -1, 0}};
    multiply_top_rows(rows);
}

void gl_ortho(double l, double r, double b, double t, double n, double f) {
    if (r == l || t == b || n == f) return;
    const double rows[4][4] = {{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                               {0, 2 / (t - b), 0, -(t + b) / (t - b)},
                               {0, 0, -2 / (f - n), -(f + n) / (f - n)},
                               {0, 0, 0, 1}};
    multiply_top_rows(rows);
}

void gl_push_matrix() {
    MatrixStack& s = g_gl_layer.stacks[g_gl_layer.current_stack];
    if (s.depth >= gl_stack_depth - 1) {
        log_printf("Error: gl_push_matrix overflowed\n");
        return;
    }
    memcpy(s.entries[s.depth + 1], s.entries[s.depth], sizeof s.entries[0]);
    s.depth++;
}

void gl_pop_matrix() {
    MatrixStack& s = g_gl_layer.stacks[g_gl_layer.current_stack];
    if (s.depth <= 0) {
        log_printf("Error: gl_pop_matrix with empty stack\n");
        return;
    }
    s.depth--;
    g_gl_layer.dirty |= 1u << g_gl_layer.current_stack;
}

const float* gl_matrix(int stack) {
    const MatrixStack& s = g_gl_layer.stacks[stack];
    return s.entries[s.depth];
}

int gl_matrix_depth(int stack) { return g_gl_layer.stacks[stack].depth; }
unsigned gl_dirty_mask() { return g_gl_layer.dirty; }

void gl_active_texture(unsigned unit) {
    glActiveTexture(unit);
    if (unit < GL_TEXTURE0 || unit > GL_TEXTURE0 + 8) {
        log_printf("Error: glActiveTexture out of range\n");
        return;
    }
    g_gl_layer.texture_unit = (int)(unit - GL_TEXTURE0);
    if (g_gl_layer.current_stack >= 2) g_gl_layer.current_stack = 2 + g_gl_layer.texture_unit;
}

void gl_draw_arrays(unsigned mode, int first, int count) {
    before_draw();
    glDrawArrays(mode, first, count);
}

void gl_draw_elements(unsigned mode, int count, unsigned type, size_t offset) {
    before_draw();
    glDrawElements(mode, count, type, (const void*)offset);
}

void gl_draw_range_elements(unsigned mode, unsigned start, unsigned end, int count, unsigned type, size_t offset) {
    before_draw();
    glDrawRangeElements(mode, start, end, count, type, (const void*)offset);
}
