// The GL layer on a real Mesa context: programs in both dialects, uniforms,
// matrix stacks against a double-precision reference, the draw wrappers and
// the immediate-mode batch with its split rules (checked by reading pixels),
// and reading pixels back into exactly the bytes asked for.
#include "gl_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
using GetShaderSource = void(APIENTRYP)(GLuint, GLsizei, GLsizei*, GLchar*);
using GetAttachedShaders = void(APIENTRYP)(GLuint, GLsizei, GLsizei*, GLuint*);
using GetAttribLocation = GLint(APIENTRYP)(GLuint, const GLchar*);
using GetUniformiv = void(APIENTRYP)(GLuint, GLint, GLint*);
using GetUniformfv = void(APIENTRYP)(GLuint, GLint, GLfloat*);

// Test parameter: the dialect the window asks for, and the line every shader source built for it
// must begin with.
struct Dialect {
    GlDialect dialect;
    const char* first_line;
};

// Googletest calls this to name a parameter in failure messages, so a failure shows the version
// line rather than the raw bytes of the struct.
void PrintTo(const Dialect& d, std::ostream* os) { *os << d.first_line; }

// Fixture without state; each test opens its own window in the dialect under test.
class GlPrograms : public ::testing::TestWithParam<Dialect> {};

// A double-precision column-major 4x4 matrix.
struct M4 {
    // Column-major like GL: the element at row r, column c sits at m[c * 4 + r], so the
    // translation is in m[12], m[13] and m[14].
    double m[16];
    // i * 5 visits 0, 5, 10 and 15, which are the diagonal in this layout.
    static M4 identity() {
        M4 r{};
        for (int i = 0; i < 4; i++) r.m[i * 5] = 1;
        return r;
    }
    // Returns this * b: column c of the result is this matrix applied to column c of b. The tests
    // build references as want = want * op, because each GL-style call composes its matrix onto
    // the right of the current one.
    M4 operator*(const M4& b) const {
        M4 r{};
        for (int c = 0; c < 4; c++)
            for (int row = 0; row < 4; row++)
                for (int k = 0; k < 4; k++) r.m[c * 4 + row] += m[k * 4 + row] * b.m[c * 4 + k];
        return r;
    }
    // Treats IN as a column vector: out[row] sums the row of the matrix times IN.
    void apply(const double in[4], double out[4]) const {
        for (int row = 0; row < 4; row++) {
            out[row] = 0;
            for (int k = 0; k < 4; k++) out[row] += m[k * 4 + row] * in[k];
        }
    }
};

// Rotation by Rodrigues' formula: R = cI + s[k]x + (1 - c)kk^T.
M4 rodrigues(double degrees, double x, double y, double z) {
    // Normalises the axis first, so axes such as (1, 2, -0.5) or (0, 0, 2) still give a pure
    // rotation.
    double l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double k[3] = {x, y, z};
    // The skew-symmetric matrix [k]x, for which [k]x * v equals k cross v.
    double cross[3][3] = {{0, -z, y}, {z, 0, -x}, {-y, x, 0}};
    M4 r = M4::identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[j * 4 + i] = (i == j ? c : 0) + s * cross[i][j] + (1 - c) * k[i] * k[j];
    return r;
}

// The tolerance grows with the size of the expected value: 1e-5 up to magnitude 1, and 1e-4 for an
// element of 10 such as a translation.
void expect_matrix_near(const float* got, const M4& want, const char* what) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(got[i], want.m[i], 1e-5 * std::max(1.0, std::fabs(want.m[i]))) << what << " element " << i;
}

// Projects a point through a column-major float matrix to NDC.
void project(const float* m, double x, double y, double z, double ndc[3]) {
    // Widens the float matrix so the check itself adds no float rounding.
    M4 p;
    for (int i = 0; i < 16; i++) p.m[i] = m[i];
    double in[4] = {x, y, z, 1}, out[4];
    p.apply(in, out);
    // Perspective divide by w; for the ortho and rotation checks w stays 1.
    for (int i = 0; i < 3; i++) ndc[i] = out[i] / out[3];
}

struct Pixels {
    int width, height;
    std::vector<uint8_t> rgb;
    // Rows bottom first, as read back. Only the red channel is tested; white draws give 255 and
    // the cleared background 0.
    bool lit(int x, int y) const { return rgb[((size_t)y * width + x) * 3] > 128; }
};

Pixels read_back(int width, int height) {
    return Pixels{width, height, read_rgb(0, 0, width, height)};
}

// White on black, pixel coordinates with y up.
void prepare_drawing(int size) {
    // Sets a state in which an unlit draw comes out exactly the current colour: no fog, the white
    // texture multiplying by 1, and an ortho projection that puts vertex (x, y) on pixel (x, y).
    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    gl_use_program(gl_program_unlit);
    float black[3] = {0, 0, 0};
    gl_fog_color(black);
    gl_fog_density(0);
    gl_active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_white_texture());
    gl_matrix_mode(gl_projection);
    gl_load_identity();
    gl_ortho(0, size, 0, size, -1, 1);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    gl_color(1, 1, 1, 1);
}
}  // namespace

TEST_P(GlPrograms, AllFiveBuildWithTheirBindingsAndDialect) {
    GlWindow gl(GetParam().dialect, 64, 64);
    ASSERT_NE(gl.window, nullptr);
    ASSERT_TRUE(gl.loaded);
    const GlContextFacts& facts = gl_context();
    EXPECT_EQ(facts.es, GetParam().dialect == gl_dialect_es) << facts.version;
    // At least the 3.1 that GlWindow requests through window_request_gl.
    EXPECT_TRUE(facts.major > 3 || (facts.major == 3 && facts.minor >= 1)) << facts.version;
    EXPECT_NE(facts.extensions, "NULL");
    EXPECT_NE(facts.extensions.find("GL_"), std::string::npos);

    LogWatch log;
    ASSERT_TRUE(gl_build_programs()) << log.text();
    auto get_source = gl.extra<GetShaderSource>("glGetShaderSource");
    auto get_attached = gl.extra<GetAttachedShaders>("glGetAttachedShaders");
    auto get_attrib = gl.extra<GetAttribLocation>("glGetAttribLocation");
    auto get_uniform = gl.extra<GetUniformiv>("glGetUniformiv");
    // Indexed by program number; slot 0 has no program, so the loop starts at 1.
    const char* names[] = {"", "unlit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain", "terrain_matte"};
    for (int p = 1; p < gl_program_count; p++) {
        GLuint program = gl_program_name(p);
        ASSERT_NE(program, 0u) << names[p];
        // The layer logs one creation line per program, with the name in quotes.
        EXPECT_NE(log.text().find(std::string("Creating \"") + names[p] + "\" shader\n"), std::string::npos);
        GLuint shaders[2];
        GLsizei count = 0;
        get_attached(program, 2, &count, shaders);
        ASSERT_EQ(count, 2);
        for (GLuint s : shaders) {
            // Only the first 64 bytes are fetched, enough for the version line and its newline;
            // the newline check makes sure the line really ends there.
            char source[64];
            get_source(s, sizeof source, nullptr, source);
            EXPECT_EQ(std::string(source).substr(0, strlen(GetParam().first_line) + 1),
                      std::string(GetParam().first_line) + "\n")
                << names[p];
        }
        // Attribute locations the layer binds; inactive ones read -1.
        const std::pair<const char*, int> attributes[] = {{"vattr_position", 0}, {"vattr_normal", 2},
                                                          {"vattr_color", 3},    {"vattr_texcoord", 8},
                                                          {"vattr_tangent", 9},  {"vattr_weights", 10},
                                                          {"vattr_bones", 11}};
        // The driver may drop unused attributes, which read -1; only active ones are held to their
        // location.
        for (auto& a : attributes) {
            GLint location = get_attrib(program, a.first);
            if (location != -1) {
                EXPECT_EQ(location, a.second) << names[p] << " " << a.first;
            }
        }
    }
    // Two attributes that must be active, so the loop above cannot pass by finding every attribute
    // inactive.
    EXPECT_EQ(get_attrib(gl_program_name(gl_program_norm_spec_lit), "vattr_bones"), 11);
    EXPECT_EQ(get_attrib(gl_program_name(gl_program_unlit), "vattr_color"), 3);
    // Sampler units.
    const struct {
        int program;
        const char* sampler;
        int unit;
    } samplers[] = {{gl_program_unlit, "u_tex", 0},         {gl_program_norm_env, "u_nmap", 1},
                    {gl_program_norm_spec_lit, "u_smap", 2}, {gl_program_norm_spec_lit, "u_nmap", 1},
                    {gl_program_terrain_normals, "u_base", 1}, {gl_program_terrain, "u_smap", 2},
                    {gl_program_terrain, "u_tex", 0},        {gl_program_terrain_matte, "u_nmap", 1}};
    for (auto& s : samplers) {
        GLuint program = gl_program_name(s.program);
        GLint value = -1;
        // A sampler uniform holds the number of its texture unit, so each one reads back as the
        // unit the layer assigned it.
        get_uniform(program, glGetUniformLocation(program, s.sampler), &value);
        EXPECT_EQ(value, s.unit) << names[s.program] << " " << s.sampler;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // After deletion the layer reports 0 for every program name, checked here for unlit.
    gl_delete_programs();
    EXPECT_EQ(gl_program_name(gl_program_unlit), 0u);
}

// Runs the suite once per dialect; the name generator gives the instances readable suffixes,
// "desktop" and "es".
INSTANTIATE_TEST_SUITE_P(Dialects, GlPrograms,
                         ::testing::Values(Dialect{gl_dialect_core, "#version 150"},
                                           Dialect{gl_dialect_es, "#version 300 es"}),
                         [](const auto& info) { return info.param.dialect == gl_dialect_es ? "es" : "desktop"; });

TEST(GlContext, VersionStringsOfBothKindsParse) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor;
        bool es;
    };
    // Mesa-style strings: ES strings carry an "OpenGL ES" prefix before the numbers, desktop
    // strings start with them. The old ES-CM form and the empty string must be refused.
    const Case cases[] = {{"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2, true},
                          {"4.5 (Core Profile) Mesa 22.3.6", true, 4, 5, false},
                          {"3.0 Mesa 22.3.6", true, 3, 0, false},
                          {"OpenGL ES-CM 1.1", false, 0, 0, false},
                          {"", false, 0, 0, false}};
    for (const Case& c : cases) {
        int major = 0, minor = 0;
        // Starts true so that a desktop string can be seen to clear the flag.
        bool es = true;
        EXPECT_EQ(gl_parse_version(c.text, &major, &minor, &es), c.ok) << c.text;
        // On refusal the outputs are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(es, c.es) << c.text;
    }
}

TEST(GlMatrices, StackLimitsLogTheirErrorsAndChangeNothing) {
    GlWindow gl(gl_dialect_core, 32, 32);
    ASSERT_TRUE(gl.loaded);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    gl_translate(1, 2, 3);
    // 31 pushes fill the modelview stack; the push after them must fail.
    for (int i = 0; i < 31; i++) gl_push_matrix();
    EXPECT_EQ(gl_matrix_depth(0), 31);
    gl_scale(2, 2, 2);
    float before[16];
    // A snapshot of the top after the scale, to show that the failed push left it alone.
    memcpy(before, gl_matrix(0), sizeof before);
    LogWatch log;
    gl_push_matrix();
    EXPECT_EQ(gl_matrix_depth(0), 31);
    EXPECT_EQ(0, memcmp(before, gl_matrix(0), sizeof before));
    EXPECT_NE(log.text().find("Error: gl_push_matrix overflowed\n"), std::string::npos);
    for (int i = 0; i < 31; i++) gl_pop_matrix();
    EXPECT_EQ(gl_matrix_depth(0), 0);
    // The 31 pops go back to the matrix pushed first, translate(1, 2, 3), whose y translation is
    // element 13; the scale went away with the popped copy.
    EXPECT_FLOAT_EQ(gl_matrix(0)[13], 2);  // the translation pushed first is back
    LogWatch empty;
    gl_matrix_mode(gl_projection);
    gl_pop_matrix();
    // Stack indices: 0 is modelview, 1 projection, 2 + unit the texture stack of that unit.
    EXPECT_EQ(gl_matrix_depth(1), 0);
    EXPECT_NE(empty.text().find("Error: gl_pop_matrix with empty stack\n"), std::string::npos);
    expect_matrix_near(gl_matrix(1), M4::identity(), "projection after the failed pop");
    // The other stacks were not touched.
    EXPECT_EQ(gl_matrix_depth(2), 0);
}

TEST(GlMatrices, OperationsMatchADoublePrecisionReference) {
    GlWindow gl(gl_dialect_core, 32, 32);
    ASSERT_TRUE(gl.loaded);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    M4 want = M4::identity();
    gl_translate(3.5f, -2, 10);
    M4 t = M4::identity();
    // A reference translation built by hand in column 3.
    t.m[12] = 3.5, t.m[13] = -2, t.m[14] = 10;
    want = want * t;
    gl_rotate(37, 1, 2, -0.5f);
    want = want * rodrigues(37, 1, 2, -0.5);
    gl_scale(2, 0.5f, -3);
    M4 s = M4::identity();
    s.m[0] = 2, s.m[5] = 0.5, s.m[10] = -3;
    want = want * s;
    const float arbitrary[16] = {1, 0.5f, 0, 0, -0.25f, 2, 0.125f, 0, 0, 1, 1, 0, 4, 5, 6, 1};
    gl_mult_matrix(arbitrary);
    M4 a;
    for (int i = 0; i < 16; i++) a.m[i] = arbitrary[i];
    want = want * a;
    expect_matrix_near(gl_matrix(0), want, "modelview");

    // Projections map the corners of their volumes onto the NDC cube.
    double ndc[3];
    gl_matrix_mode(gl_projection);
    gl_load_identity();
    // Near 0.5, far 100. The near corner (-2, -1) at z = -0.5 maps to (-1, -1, -1); the far corner
    // is the near one scaled by far / near = 200, so (600, 300, -100) maps to (1, 1, 1).
    gl_frustum(-2, 3, -1, 1.5, 0.5, 100);
    project(gl_matrix(1), -2, -1, -0.5, ndc);
    EXPECT_NEAR(ndc[0], -1, 1e-5);
    EXPECT_NEAR(ndc[1], -1, 1e-5);
    EXPECT_NEAR(ndc[2], -1, 1e-5);
    project(gl_matrix(1), 3 * 200, 1.5 * 200, -100, ndc);
    EXPECT_NEAR(ndc[0], 1, 1e-4);
    EXPECT_NEAR(ndc[1], 1, 1e-4);
    EXPECT_NEAR(ndc[2], 1, 1e-4);
    gl_load_identity();
    // Near -1 puts the near plane at eye z = +1, which maps to NDC -1; far 7 puts z = -7 at +1.
    gl_ortho(10, 20, -5, 5, -1, 7);
    project(gl_matrix(1), 10, -5, 1, ndc);
    EXPECT_NEAR(ndc[0], -1, 1e-6);
    EXPECT_NEAR(ndc[1], -1, 1e-6);
    EXPECT_NEAR(ndc[2], -1, 1e-6);
    project(gl_matrix(1), 20, 5, -7, ndc);
    EXPECT_NEAR(ndc[2], 1, 1e-6);
    // A quarter turn about z takes x to y.
    gl_load_identity();
    // The axis (0, 0, 2) is not unit length, so this also checks that gl_rotate normalises it. It
    // runs on the projection stack, which is fine for a matrix check.
    gl_rotate(90, 0, 0, 2);
    project(gl_matrix(1), 1, 0, 0, ndc);
    EXPECT_NEAR(ndc[0], 0, 1e-6);
    EXPECT_NEAR(ndc[1], 1, 1e-6);
}

TEST(GlMatrices, TextureStacksFollowTheActiveUnit) {
    GlWindow gl(gl_dialect_core, 32, 32);
    ASSERT_TRUE(gl.loaded);
    gl_active_texture(GL_TEXTURE3);
    gl_matrix_mode(gl_texture);
    gl_scale(5, 5, 5);
    // The texture stack of unit 3 is index 2 + 3.
    EXPECT_FLOAT_EQ(gl_matrix(2 + 3)[0], 5);
    gl_active_texture(GL_TEXTURE1);  // the texture stack moves with the unit
    gl_scale(7, 7, 7);
    EXPECT_FLOAT_EQ(gl_matrix(2 + 1)[0], 7);
    LogWatch log;
    // Unit 9 is refused and logged, and the active unit stays 1, so the next scale compounds to 7
    // * 2 = 14 on unit 1's stack.
    gl_active_texture(GL_TEXTURE0 + 9);
    EXPECT_NE(log.text().find("Error: glActiveTexture out of range\n"), std::string::npos);
    gl_scale(2, 2, 2);
    EXPECT_FLOAT_EQ(gl_matrix(2 + 1)[0], 14);  // still unit 1
    gl_matrix_mode(gl_modelview);
    // Texture-stack scaling never reached modelview, which is still identity.
    EXPECT_FLOAT_EQ(gl_matrix(0)[0], 1);
    // Drains any GL errors the refused unit left, so none carry past this test.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(GlDraw, SwitchingProgramsUploadsEveryMatrixAgain) {
    GlWindow gl(gl_dialect_core, 32, 32);
    ASSERT_TRUE(gl.loaded);
    ASSERT_TRUE(gl_build_programs());
    auto get_uniform = gl.extra<GetUniformfv>("glGetUniformfv");
    gl_use_program(gl_program_unlit);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    gl_translate(4, 5, 6);
    gl_begin(gl_points);
    gl_vertex2(0, 0);
    gl_end();
    // A draw uploads every dirty matrix, so after it nothing is pending for unlit.
    EXPECT_EQ(gl_dirty_mask(), 0u);
    // terrain has never seen the modelview, and nothing changed since.
    gl_use_program(gl_program_terrain);
    // Each bit stands for one matrix stack. A program that has never been drawn with has every bit
    // set, even though no matrix changed.
    EXPECT_EQ(gl_dirty_mask(), (1u << gl_stack_count) - 1);
    // A zero-vertex draw still uploads the pending matrices, as reading u_modelview back shows.
    gl_draw_arrays(GL_POINTS, 0, 0);
    GLuint program = gl_program_name(gl_program_terrain);
    float m[16];
    get_uniform(program, glGetUniformLocation(program, "u_modelview"), m);
    // Elements 12 and 14 hold the x and z of translate(4, 5, 6).
    EXPECT_FLOAT_EQ(m[12], 4);
    EXPECT_FLOAT_EQ(m[14], 6);
    // Setters reach the current program; missing uniforms are no-ops.
    gl_fog_density(0.25f);
    float density = 0;
    get_uniform(program, glGetUniformLocation(program, "u_fog_density"), &density);
    EXPECT_FLOAT_EQ(density, 0.25f);
    // Terrain has no u_shininess; the call must raise no GL error, which the final glGetError
    // check covers.
    gl_shininess(3);  // terrain has no u_shininess
    float bones[3 * 32] = {};
    float rotations[9 * 32] = {};
    gl_use_program(gl_program_norm_spec_lit);
    // Zero-filled arrays sized for 32 bones, used here for 2.
    gl_bones(2, bones, bones, rotations);
    // An unknown program number changes nothing.
    gl_use_program(99);  // ignored
    EXPECT_EQ(gl_current_program(), gl_program_norm_spec_lit);
    const float env[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The test expects the matrix to land in norm_env and unlit to be the current program
    // afterwards.
    gl_env_matrix(env);
    EXPECT_EQ(gl_current_program(), gl_program_unlit);
    GLuint norm_env = gl_program_name(gl_program_norm_env);
    float uploaded[9];
    get_uniform(norm_env, glGetUniformLocation(norm_env, "u_envmat"), uploaded);
    // Uploaded transposed: env[3] = 4 reads back at index 1, and env[1] = 2 at index 3.
    EXPECT_FLOAT_EQ(uploaded[1], 4);  // transposed
    EXPECT_FLOAT_EQ(uploaded[3], 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The unlit program's builds without the white texture's sample and
// without the fog draw exactly what the full program draws, and are the
// ones bound where they apply; a uniform set while one of them is bound
// reaches the others before their next draw.
TEST(GlDraw, UnlitBuildsLeaveOutOnlyWhatChangesNothing) {
    const int size = 32;
    GlWindow gl(gl_dialect_core, size, size);
    ASSERT_TRUE(gl.loaded);
    ASSERT_TRUE(gl_build_programs());
    prepare_drawing(size);
    // Blending with partial alphas makes the output depend on alpha as well as colour, so any
    // difference between builds in either one shows in the pixels.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Magenta fog, so any fog a build wrongly applies or leaves out changes the red and blue
    // channels.
    const float fog_colour[3] = {1, 0, 1};
    gl_fog_color(fog_colour);
    // Asks GL which program is really bound, not the layer's own record.
    auto bound = [] {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return (GLuint)program;
    };
    // Overlapping quads of odd colours and alphas over a grey ground.
    auto frame = [&](bool plain, float density, GLuint* program) {
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl_fog_density(density);
        gl_plain(plain);
        const float quads[][8] = {{2, 2, 20, 24, 0.9f, 0.1f, 0.35f, 1}, {8, 5, 30, 30, 0.2f, 0.7f, 0.55f, 0.6f},
                                  {0, 14, 28, 18, 1, 1, 0.05f, 0.33f}};
        for (const auto& q : quads) {
            gl_color(q[4], q[5], q[6], q[7]);
            gl_begin(gl_quads);
            gl_vertex2(q[0], q[1]);
            gl_vertex2(q[2], q[1]);
            gl_vertex2(q[2], q[3]);
            gl_vertex2(q[0], q[3]);
            gl_end();
        }
        *program = bound();
        // Resets gl_plain so the next frame starts from sampled drawing.
        gl_plain(false);
        return read_rgb(0, 0, size, size);
    };
    GLuint full = gl_program_name(gl_program_unlit), plain_no_fog, sampled_no_fog, plain_fog, sampled_fog, program;
    // Density 0 exercises the builds without fog, and 0.002 the ones with it.
    for (float density : {0.0f, 0.002f}) {
        gl_unlit_builds = false;
        std::vector<uint8_t> reference = frame(true, density, &program);
        gl_unlit_builds = true;
        // With the builds off, even a plain draw uses the full program.
        EXPECT_EQ(program, full);
        EXPECT_TRUE(frame(true, density, density > 0 ? &plain_fog : &plain_no_fog) == reference) << density;
        EXPECT_TRUE(frame(false, density, density > 0 ? &sampled_fog : &sampled_no_fog) == reference) << density;
    }
    // A sampled draw with fog needs everything, so it binds the full program; the other three
    // combinations must each bind a program of their own.
    EXPECT_EQ(sampled_fog, full);
    const GLuint builds[] = {full, plain_fog, sampled_no_fog, plain_no_fog};
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++) EXPECT_NE(builds[a], builds[b]) << a << " " << b;

    // The plain build reads no texture: with a black one bound it still
    // draws the colour, which shows that it is the one bound.
    const uint8_t black[4] = {0, 0, 0, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    GLuint ignored;
    std::vector<uint8_t> unsampled = frame(true, 0, &ignored);
    std::vector<uint8_t> sampled = frame(false, 0, &ignored);
    // Pixel (4, 16) in the row-major RGB layout; it lies inside the first and third quads.
    size_t centre = ((size_t)(size / 2) * size + 4) * 3;
    // Under sampling, the black texture zeroes the red channel of every quad there.
    EXPECT_EQ(sampled[centre], 0) << "the black texture darkens the quads";
    EXPECT_GT(unsampled[centre], 150);
    glBindTexture(GL_TEXTURE_2D, gl_white_texture());
    glDeleteTextures(1, &texture);

    // Set while the build without fog is bound, the fog colour and density
    // still reach the full program: thick fog paints every quad its colour.
    const float green[3] = {0, 1, 0};
    // The last frame left the sampled build without fog bound, so the green colour is set while
    // that build is bound.
    gl_fog_color(green);
    // Sampled with fog binds the full program; density 1000 turns the quads fully fog-green.
    std::vector<uint8_t> fogged = frame(false, 1000, &ignored);
    EXPECT_EQ(bound(), full);
    EXPECT_EQ(fogged[centre], 0);
    EXPECT_GT(fogged[centre + 1], 200);
    glDisable(GL_BLEND);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// EXPECT_EXIT runs the call in a child process. No window or program exists there, and the layer
// must exit with code 1 and the quoted message.
TEST(GlDraw, DrawingWithoutAProgramEndsTheProcess) {
    EXPECT_EXIT(gl_draw_arrays(GL_TRIANGLES, 0, 3), ::testing::ExitedWithCode(1), "Error: Fixed shader used");
}

TEST(GlBatch, ThousandVertexFanCoversItsDiscAcrossTheSplit) {
    const int size = 256;
    GlWindow gl(gl_dialect_core, size, size);
    ASSERT_TRUE(gl.loaded);
    ASSERT_TRUE(gl_build_programs());
    prepare_drawing(size);
    const double cx = 128, cy = 128, r = 100;
    int draws = gl_batch_stats().draws;
    gl_begin(gl_triangle_fan);
    // The hub, followed by 999 rim points. i / 998 makes the last rim point coincide with the
    // first, so the fan closes the disc.
    gl_vertex2((float)cx, (float)cy);
    for (int i = 0; i < 999; i++) {
        double a = 2 * M_PI * i / 998;
        gl_vertex2((float)(cx + r * std::cos(a)), (float)(cy + r * std::sin(a)));
    }
    gl_end();
    // Two draws mean the batch split once, so the fan must carry its hub and last rim vertex into
    // the second draw.
    EXPECT_EQ(gl_batch_stats().draws - draws, 2);  // split once
    Pixels p = read_back(size, size);
    int holes = 0, spills = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Distance from each pixel centre. A 1.5-pixel band at the edge is left unchecked for
            // rasterisation rounding.
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d < r - 1.5 && !p.lit(x, y)) holes++;
            if (d > r + 1.5 && p.lit(x, y)) spills++;
        }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(spills, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Each primitive type is drawn with 600 vertices, most of them in a tiny
// corner, except the ones around vertex 512 that form large shapes: a wrong
// carry across the split leaves those shapes unlit.
TEST(GlBatch, EveryPrimitiveTypeContinuesAcrossTheSplit) {
    const int size = 256;
    GlWindow gl(gl_dialect_core, size, size);
    ASSERT_TRUE(gl.loaded);
    ASSERT_TRUE(gl_build_programs());
    struct Placed {
        int index;
        float x, y;
    };
    struct Case {
        int type;
        std::vector<Placed> placed;
        std::vector<std::pair<int, int>> lit;  // pixels the big shapes cover
    };
    // Indices 510 to 513 straddle vertex 512, so both strip kinds must carry vertices across the
    // split.
    const std::vector<Placed> square = {{510, 10, 10}, {511, 120, 10}, {512, 10, 120}, {513, 120, 120}};
    const Case cases[] = {
        {gl_points, {{511, 40.5f, 40.5f}, {512, 90.5f, 90.5f}}, {{40, 40}, {90, 90}}},
        {gl_lines, {{510, 10, 50.5f}, {511, 120, 50.5f}, {512, 10, 100.5f}, {513, 120, 100.5f}},
         {{30, 50}, {100, 50}, {30, 100}, {100, 100}}},
        {gl_line_strip, {{511, 10, 50.5f}, {512, 120, 50.5f}}, {{30, 50}, {100, 50}}},
        {gl_line_loop, {{0, 10.5f, 100.5f}, {511, 10.5f, 50.5f}, {512, 120.5f, 50.5f}, {599, 120.5f, 100.5f}},
         {{60, 50}, {60, 100}}},  // across the split, and the closing segment
        {gl_triangles, {{510, 10, 10}, {511, 120, 10}, {512, 10, 120}}, {{30, 30}}},
        {gl_triangle_strip, square, {{30, 30}, {100, 100}}},
        {gl_triangle_fan, {{0, 10, 10}, {511, 120, 10}, {512, 10, 120}}, {{30, 30}}},
        {gl_quads,
         {{508, 10, 10}, {509, 60, 10}, {510, 60, 60}, {511, 10, 60},
          {512, 70, 70}, {513, 120, 70}, {514, 120, 120}, {515, 70, 120}},
         {{35, 35}, {95, 95}}},
        {gl_quad_strip, square, {{30, 30}, {100, 100}}},
        {gl_polygon, {{0, 10, 10}, {511, 120, 10}, {512, 10, 120}}, {{30, 30}}},
    };
    for (bool after_another : {false, true})
        for (const Case& c : cases) {
            prepare_drawing(size);
            GlBatchStats before = gl_batch_stats();
            if (after_another) {
                // A primitive ahead in the batch: the next one is moved to
                // the front of fresh buffers first.
                gl_begin(gl_points);
                // The earlier points land on pixel 250, away from every pixel checked here.
                for (int i = 0; i < 100; i++) gl_vertex2(250.5f, 250.5f);
                gl_end();
            }
            std::vector<std::pair<float, float>> v(600, {3.5f, 3.5f});
            // Filler vertices cycle within pixels 2 to 5, so on their own they light nothing that
            // is checked.
            for (int i = 0; i < 600; i++) v[i] = {2.5f + (i % 3), 2.5f + (i % 4)};
            // For fans and polygons the big shape uses vertex 0, so the hub must survive the
            // split. The line loop uses 0 and 599, so its closing segment, lit at (60, 100), must
            // as well.
            for (const Placed& p : c.placed) v[p.index] = {p.x, p.y};
            gl_begin(c.type);
            for (auto& xy : v) gl_vertex2(xy.first, xy.second);
            gl_end();
            if (after_another) {
                // The layer's count of buffer orphanings; the test expects at least 2 when another
                // primitive came first.
                EXPECT_GE(gl_batch_stats().orphans - before.orphans, 2) << c.type;
            }
            Pixels p = read_back(size, size);
            for (auto& px : c.lit) EXPECT_TRUE(p.lit(px.first, px.second)) << "type " << c.type << " at " << px.first
                                                                           << "," << px.second << " after "
                                                                           << after_another;
            // No shape covers (200, 200), so stray geometry from a wrong carry lights it.
            EXPECT_FALSE(p.lit(200, 200)) << c.type;
        }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlBatch, SmallPrimitivesTriangulateAndShortOnesDrawNothing) {
    const int size = 64;
    GlWindow gl(gl_dialect_core, size, size);
    ASSERT_TRUE(gl.loaded);
    ASSERT_TRUE(gl_build_programs());
    prepare_drawing(size);
    // A quad strip of five vertices is one quad: the fifth is ignored.
    gl_begin(gl_quad_strip);
    gl_vertex2(0, 0);
    gl_vertex2(32, 0);
    gl_vertex2(0, 32);
    gl_vertex2(32, 32);
    // If the fifth vertex were used it would form the triangle (0, 32), (32, 32), (64, 64), which
    // contains (40, 50).
    gl_vertex2(64, 64);
    gl_end();
    Pixels p = read_back(size, size);
    EXPECT_TRUE(p.lit(5, 5));
    EXPECT_TRUE(p.lit(28, 28));
    EXPECT_FALSE(p.lit(40, 50));
    int draws = gl_batch_stats().draws;
    // A two-vertex polygon and a three-vertex quad are too short for a shape. Neither may issue a
    // draw, and the triangle the quad's vertices would span, around (55, 45), stays dark.
    gl_begin(gl_polygon);
    gl_vertex2(40, 40);
    gl_vertex2(60, 40);
    gl_end();
    gl_begin(gl_quads);
    gl_vertex2(40, 40);
    gl_vertex2(60, 40);
    gl_vertex2(60, 60);
    gl_end();
    EXPECT_EQ(gl_batch_stats().draws, draws);
    EXPECT_FALSE(read_back(size, size).lit(55, 45));
}

// Pixels come back tightly packed into exactly the bytes asked for,
// whatever pack state other code left behind (a 1-pixel column under the
// default alignment of 4 would take 4 bytes a row, not 3).
TEST(GlReadBack, OddRectanglesFillExactlyTheirBytesWhateverThePackState) {
    const int width = 160, height = 120;
    GlWindow gl(gl_dialect_core, width, height);
    ASSERT_TRUE(gl.loaded);
    // Black, with the column x = 2 white.
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissored clear paints only column x = 2 white.
    glScissor(2, 0, 1, height);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    struct PackState {
        int alignment, row_length, skip_pixels, skip_rows;
    };
    // The default alignment, a stricter alignment, and a row length of 300 with skips. Any of
    // these, if honoured, would move or pad the rows.
    const PackState left_behind[] = {{4, 0, 0, 0}, {8, 0, 0, 0}, {1, 300, 5, 2}};
    struct Rect {
        int x, y, w, h;
    };
    // A one-pixel column (3 bytes a row, not a multiple of 4), odd small rectangles and one nearly
    // full-width strip. The first covers only the white column.
    const Rect rects[] = {{2, 0, 1, height}, {0, 3, 5, 9}, {0, 7, 7, 1}, {1, 1, 157, 3}};
    for (const PackState& s : left_behind)
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << "alignment " << s.alignment << ", row length " << s.row_length << ": "
                                            << r.w << "x" << r.h << " at " << r.x << "," << r.y);
            glPixelStorei(GL_PACK_ALIGNMENT, s.alignment);
            glPixelStorei(GL_PACK_ROW_LENGTH, s.row_length);
            glPixelStorei(GL_PACK_SKIP_PIXELS, s.skip_pixels);
            glPixelStorei(GL_PACK_SKIP_ROWS, s.skip_rows);
            std::vector<uint8_t> rgb = read_rgb(r.x, r.y, r.w, r.h);
            ASSERT_EQ(rgb.size(), (size_t)r.w * r.h * 3);
            int misplaced = 0;
            for (int y = 0; y < r.h; y++)
                for (int x = 0; x < r.w; x++) {
                    uint8_t want = r.x + x == 2 ? 255 : 0;
                    for (int c = 0; c < 3; c++) misplaced += rgb[((size_t)y * r.w + x) * 3 + c] != want;
                }
            EXPECT_EQ(misplaced, 0);
        }
    // A buffer one byte short is refused and left alone.
    GuardedBytes short_buffer(5 * 5 * 3 - 1);
    EXPECT_FALSE(frame_read_rgb(0, 0, 5, 5, short_buffer.data, short_buffer.size));
    EXPECT_EQ(short_buffer.overrun(), 0u);
    for (size_t i = 0; i < short_buffer.size; i++) ASSERT_EQ(short_buffer.data[i], 0) << i;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
