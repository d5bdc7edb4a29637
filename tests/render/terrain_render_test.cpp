// The ground on a real (offscreen Mesa) context: placeholders until the
// pyramid is painted, tiles painted where the tilemap puts them, no cracks
// in the mesh, hills shaded by the sun, single-level textures without
// mipmaps, height changes reaching the textures, and small fields.
#include "core/config.h"
#include "core/files.h"
#include "gl_fixture.h"
#include "render/camera.h"
#include "render/render_params.h"
#include "render/terrain_pyramid.h"
#include "render/terrain_render.h"
#include "track/lighting.h"
#include "track/terrain.h"

#include <algorithm>
#include <sys/stat.h>
#include <cmath>
#include <vector>

namespace {
constexpr int view_width = 320, view_height = 240;

struct GroundFixture : ::testing::Test {
    TempDir home;
    GlWindow gl{gl_dialect_core, view_width, view_height};
    Terrain t;
    Lighting lighting;
    void SetUp() override {
        ASSERT_TRUE(gl.loaded);
        ASSERT_TRUE(gl_build_programs());
        texture_init();
        terrain_render_install();
        config_defaults();
        config_apply_preset(0);
        g_render_params.ground_detail_scale = 0.125 / g_config.ground_detail.value;
        g_render_params.ground_texture_reduction = 1;
        g_render_params.terrain_texture_size = 32 << g_config.ground_texture_dim.index;
        glEnable(GL_CULL_FACE);
    }
    void TearDown() override {
        terrain_free(&t);
        g_terrain_renderer = TerrainRendererHooks{};
        files_free_index();
    }
    void load(const std::string& data, const char* dir) {
        files_set_search_dirs(home.path.c_str(), data.c_str());
        lighting_load(&lighting, dir);
        ASSERT_EQ(terrain_load(&t, dir), 1);
    }
    Camera camera_at(float x, float height_above, float z, float yaw, float pitch) {
        Camera c{};
        c.position[0] = x;
        c.position[1] = terrain_height_at(&t, x, z) + height_above;
        c.position[2] = z;
        c.fov = 90;
        c.axes[0] = c.axes[4] = c.axes[8] = 1;
        float d[3] = {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
        float target[3] = {x + d[0], c.position[1] + d[1], z + d[2]};
        camera_look_at(&c, target);
        return c;
    }
    // One frame on a magenta background (nothing on the ground is magenta).
    TerrainFrameStats draw(const Camera& c) {
        glViewport(0, 0, view_width, view_height);
        glClearColor(1, 0, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Projection p;
        projection_compute(view_width, view_height, c.fov, 0.25f, 5000, &p);
        float m[16];
        projection_matrix(p, m);
        gl_matrix_mode(gl_projection);
        gl_load_matrix(m);
        glEnable(GL_DEPTH_TEST);
        terrain_render_draw(&t, &lighting, c);
        glDisable(GL_DEPTH_TEST);
        return terrain_render_stats();
    }
    int settle(const Camera& c) {
        for (int frame = 1; frame <= 60; frame++)
            if (draw(c).settled) return frame;
        return -1;
    }
    std::vector<uint8_t> screen() { return read_rgb(0, 0, view_width, view_height); }
    // Where world point P lands on the screen (GL window coordinates).
    bool project(const Camera& c, const float p[3], int* px, int* py) {
        Projection proj;
        projection_compute(view_width, view_height, c.fov, 0.25f, 5000, &proj);
        float d[3] = {p[0] - c.position[0], p[1] - c.position[1], p[2] - c.position[2]};
        float ex = d[0] * c.axes[0] + d[1] * c.axes[1] + d[2] * c.axes[2];
        float ey = d[0] * c.axes[3] + d[1] * c.axes[4] + d[2] * c.axes[5];
        float ez = d[0] * c.axes[6] + d[1] * c.axes[7] + d[2] * c.axes[8];
        if (ez >= -1) return false;
        *px = (int)((ex / -ez / proj.tx * 0.5f + 0.5f) * view_width);
        *py = (int)((ey / -ez / proj.ty * 0.5f + 0.5f) * view_height);
        return *px >= 0 && *py >= 0 && *px < view_width && *py < view_height;
    }
};

// The texels of a texture's first level, bottom row first.
std::vector<uint8_t> read_texture(unsigned id, int width, int height) { return read_texture_level(id, 0, width, height); }

// The fraction of texels that match the placeholder checkerboard of LEVEL.
double checkerboard_match(const std::vector<uint8_t>& texels, int dim, int level) {
    int square = std::max(1, 64 >> level);
    int bright = (1530 - 255 * level) / 6;
    size_t same = 0;
    for (int y = 0; y < dim; y++)
        for (int x = 0; x < dim; x++) {
            int expect = ((x / square + y / square) & 1) ? bright : 0;
            const uint8_t* p = &texels[3 * ((size_t)y * dim + x)];
            same += p[0] == expect && p[1] == expect && p[2] == expect;
        }
    return (double)same / ((double)dim * dim);
}

int magenta_pixels(const std::vector<uint8_t>& pixels) {
    int n = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) n += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255;
    return n;
}

TEST_F(GroundFixture, PlaceholdersUntilPaintedThenTilesWhereTheMapPutsThem) {
    load(test_data_dir(), "rabbithill");
    int dim = t.texture_dim;
    ASSERT_EQ(dim, g_render_params.terrain_texture_size);
    for (int map = 0; map < 3; map++) {
        EXPECT_EQ(checkerboard_match(read_texture(terrain_render_texture(&t, 2, 5, map), dim, dim), dim, 2), 1.0);
        EXPECT_EQ(checkerboard_match(read_texture(terrain_render_texture(&t, -1, 3, map), dim, dim), dim, 5), 1.0);
    }
    Camera c = camera_at(280, 30, 780, 0, -0.4f);
    int frames = settle(c);
    ASSERT_GT(frames, 0);
    EXPECT_LE(frames, 20);
    EXPECT_GT(terrain_render_stats().triangles, 1000);
    EXPECT_LT(terrain_render_stats().draws, 120);

    // Nothing the ground uses shows a placeholder any more.
    const TerrainPyramid* p = terrain_render_pyramid(&t);
    for (int level = p->finest_level; level < pyramid_levels; level++)
        for (int slot = 0; slot < 16; slot++) {
            if (!pyramid_texture_on_field(p, level, p->ring[level][slot].col, p->ring[level][slot].row)) continue;
            EXPECT_LT(checkerboard_match(read_texture(terrain_render_texture(&t, level, slot, 0), dim, dim), dim, level),
                      0.2)
                << level << " " << slot;
        }
    // A block texture covers 64 x 64 tiles: each tile's texels are
    // dirt-coloured (red above green) or grass-coloured (green above red) as
    // the tilemap says.
    int per_tile = dim / 64;
    ASSERT_GE(per_tile, 1);
    int block = 1 + 2 * p->blocks;  // cells 128..255 x 256..383: course and grass
    std::vector<uint8_t> colour = read_texture(terrain_render_texture(&t, -1, block, 0), dim, dim);
    int agree = 0, counted = 0;
    for (int tz = 0; tz < 64; tz++)
        for (int tx = 0; tx < 64; tx++) {
            int tile = t.tilemap[(size_t)(64 + tx) + ((size_t)(128 + tz) << t.size_log2)];
            if (tile > 1) continue;  // transitions and hardpack
            int r = 0, g = 0;
            for (int y = 0; y < per_tile; y++)
                for (int x = 0; x < per_tile; x++) {
                    const uint8_t* texel = &colour[3 * ((size_t)(per_tile * tz + y) * dim + per_tile * tx + x)];
                    r += texel[0], g += texel[1];
                }
            counted++;
            agree += tile == 0 ? r > g : g > r;
        }
    ASSERT_GT(counted, 1000);
    EXPECT_GT(agree, counted * 97 / 100) << agree << " of " << counted;
}

TEST_F(GroundFixture, NoCracksAndHillsShadedFromTheSun) {
    load(test_data_dir(), "rabbithill");
    // Looking down at the course from several heights: every pixel is ground.
    const float views[][5] = {{512, 300, 640, 0, -1.2f}, {300, 40, 700, 0.4f, -1.0f}, {700, 12, 400, 2.0f, -0.9f}};
    for (const auto& v : views) {
        Camera c = camera_at(v[0], v[1], v[2], v[3], v[4]);
        ASSERT_GT(settle(c), 0);
        std::vector<uint8_t> pixels = screen();
        EXPECT_EQ(magenta_pixels(pixels), 0) << "camera at " << v[0] << "," << v[2] << " height " << v[1];
    }
    // Grass vertices that get more of the sun (facing it, in a brighter
    // patch of the light map) are drawn brighter than grass turned away from
    // it or in a darker patch (grass in any of its looks, out of the
    // shadows): the fifth most and the fifth least sunlit of the grass
    // vertices in view.
    lighting.fog_density = 0;
    Camera c = camera_at(512, 500, 600, 0, -1.45f);
    ASSERT_GT(settle(c), 0);
    std::vector<uint8_t> pixels = screen();
    std::vector<std::pair<float, double>> grass;  // facing, luminance
    for (int row = 8; row < t.verts - 8; row += 3)
        for (int col = 8; col < t.verts - 8; col += 3) {
            bool all_grass = true;
            for (int dz = -2; dz <= 2; dz++)
                for (int dx = -2; dx <= 2; dx++) {
                    int tile = terrain_tile_at(&t, (float)(col + dx) * t.spacing, (float)(row + dz) * t.spacing);
                    uint32_t code = terrain_tile(&t, tile)->transition;
                    all_grass &= transition_base(code) == 1 && transition_second(code) == 1;
                }
            float light = t.light[(size_t)col + (size_t)row * t.verts] / 255.0f;
            if (!all_grass || light < 0.6f) continue;
            float p[3] = {col * t.spacing, terrain_vertex_height(&t, col, row), row * t.spacing};
            int px, py;
            if (!project(c, p, &px, &py)) continue;
            float n[3];
            terrain_vertex_normal(&t, col, row, n);
            const float* sun = lighting.sun_vector;
            const uint8_t* rgb = &pixels[3 * ((size_t)py * view_width + px)];
            float facing = std::max(n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2], 0.0f);
            grass.push_back({facing * light, (double)rgb[0] + rgb[1] + rgb[2]});
        }
    ASSERT_GT(grass.size(), 500u);
    std::sort(grass.begin(), grass.end());
    size_t fifth = grass.size() / 5;
    double dark = 0, lit = 0, dark_facing = 0, lit_facing = 0;
    for (size_t k = 0; k < fifth; k++) {
        dark += grass[k].second, lit += grass[grass.size() - 1 - k].second;
        dark_facing += grass[k].first, lit_facing += grass[grass.size() - 1 - k].first;
    }
    // Ambient plus the sun's share: the two fifths differ by about
    // (a + s f1) / (a + s f0), less the noise of the grass texture.
    const float* a = lighting.ambient;
    const float* s = lighting.sun_color;
    double expect = (a[1] + s[1] * lit_facing / fifth) / (a[1] + s[1] * dark_facing / fifth);
    EXPECT_GT(lit_facing - dark_facing, 0.1 * fifth);
    EXPECT_GT(lit / dark, 1 + (expect - 1) * 0.6)
        << "sunlit " << lit / fifth << ", turned away " << dark / fifth << ", expected ratio " << expect;
}

TEST_F(GroundFixture, GroundReachesTheHorizonPastEveryEdge) {
    load(test_data_dir(), "rabbithill");
    float w = t.world_size, pi = 3.14159265f;
    // 20 ft inside each side and a corner, looking out and a little down:
    // below the horizon every pixel is ground, out to the far plane.
    const float views[][3] = {{20, 500, pi / 2}, {w - 20, 500, -pi / 2}, {500, 20, 0}, {500, w - 20, pi},
                              {20, 20, pi / 4}};
    for (const auto& v : views) {
        Camera c = camera_at(v[0], 6, v[1], v[2], -0.1f);
        ASSERT_GT(settle(c), 0);
        float far[3] = {c.position[0] - std::sin(v[2]) * 4000, c.position[1], c.position[2] - std::cos(v[2]) * 4000};
        int px, horizon;
        ASSERT_TRUE(project(c, far, &px, &horizon));
        ASSERT_GT(horizon, view_height / 2);
        std::vector<uint8_t> pixels = screen();
        pixels.resize((size_t)(horizon - 2) * view_width * 3);
        EXPECT_EQ(magenta_pixels(pixels), 0) << "looking out from " << v[0] << "," << v[1];
    }
}

TEST_F(GroundFixture, MipmapsFollowTheSetting) {
    for (int mipmaps : {1, 0}) {
        g_config.ground_mipmaps.index = mipmaps;
        load(test_data_dir(), "rabbithill");
        Camera c = camera_at(280, 30, 780, 0, -0.4f);
        ASSERT_GT(settle(c), 0);
        for (int map = 0; map < 3; map++) {
            glBindTexture(GL_TEXTURE_2D, terrain_render_texture(&t, 3, 0, map));
            GLint width = -1;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
            // Only colour has mip levels; normal and specular are single.
            EXPECT_EQ(width, mipmaps && map == 0 ? t.texture_dim / 2 : 0) << map;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        terrain_free(&t);
    }
}

TEST_F(GroundFixture, HeightChangesReachTheLowDetailAndPaintedTextures) {
    load(test_data_dir(), "rabbithill");
    Camera c = camera_at(300, 40, 620, 0, -1.2f);
    ASSERT_GT(settle(c), 0);
    int col = 150, row = 300;  // under the camera, in low-detail block 0 only
    for (int r = row - 3; r <= row + 3; r++)
        for (int k = col - 3; k <= col + 3; k++) terrain_set_height(&t, k, r, terrain_vertex_height(&t, k, r) + 4);
    t.change_count++;
    terrain_render_heights_changed(&t, col - 4, row - 4, col + 4, row + 4);
    EXPECT_EQ(terrain_render_reshades_pending(&t), 1);
    // reshade_delay 1: the block is refreshed on the second call.
    terrain_render_reshade(&t, 1);
    EXPECT_EQ(terrain_render_reshades_pending(&t), 1);
    terrain_render_reshade(&t, 1);
    EXPECT_EQ(terrain_render_reshades_pending(&t), 0);
    const TerrainPyramid* p = terrain_render_pyramid(&t);
    LowDetailSpan span = low_detail_span(p, 0);
    std::vector<uint8_t> texels = read_texture(terrain_render_low_texture(&t, 0), span.texels, span.texels);
    for (int k = col - 4; k <= col + 4; k++) {
        const uint8_t* expect = &t.vertex_rgb[3 * ((size_t)k + (size_t)(row + 3) * t.verts)];
        const uint8_t* got = &texels[3 * ((size_t)(row + 3 - span.first) * span.texels + (size_t)(k - span.first))];
        EXPECT_EQ(memcmp(expect, got, 3), 0) << k;
    }
    // The painted textures over the change are stale, then repainted one
    // per frame until the view has settled again.
    TerrainFrameStats first = draw(c);
    EXPECT_FALSE(first.settled);
    EXPECT_GT(first.painted, 0);
    EXPECT_GT(settle(c), 0);
}

TEST_F(GroundFixture, NewHeightsRepaintTheShadingAloneNewLooksEverything) {
    load(test_data_dir(), "rabbithill");
    Camera c = camera_at(300, 40, 620, 0, -1.2f);
    ASSERT_GT(settle(c), 0);
    int col = 150, row = 300;
    NodeTexture tex = pyramid_texture_for(terrain_render_pyramid(&t), col, row, 2);
    int dim = t.texture_dim;
    auto map = [&](int m) { return read_texture(terrain_render_texture(&t, tex.level, tex.slot, m), dim, dim); };
    std::vector<uint8_t> colour = map(0), normal = map(1);
    // Another tile under the texture, of which the renderer is not told:
    // only a repaint of the colour would show it.
    for (int tz = tex.origin_z / 2; tz < (tex.origin_z + tex.cells) / 2; tz++)
        for (int tx = tex.origin_x / 2; tx < (tex.origin_x + tex.cells) / 2; tx++) {
            uint8_t& tile = t.tilemap[(size_t)tx + ((size_t)tz << t.size_log2)];
            tile = (uint8_t)((tile + 1) % t.tile_count);
        }
    for (int r = tex.origin_z; r <= tex.origin_z + tex.cells; r++)
        for (int k = tex.origin_x; k <= tex.origin_x + tex.cells; k++)
            terrain_set_height(&t, k, r, terrain_vertex_height(&t, k, r) + (float)((k * 7 + r * 3) % 5));
    t.change_count++;
    terrain_render_heights_changed(&t, tex.origin_x, tex.origin_z, tex.origin_x + tex.cells, tex.origin_z + tex.cells);
    terrain_render_reshade(&t, 0);
    ASSERT_GT(settle(c), 0);
    EXPECT_NE(map(1), normal);  // shaded anew
    EXPECT_EQ(map(0), colour);  // its look kept
    terrain_render_ground_changed(&t, tex.origin_x, tex.origin_z, tex.origin_x + tex.cells, tex.origin_z + tex.cells);
    ASSERT_GT(settle(c), 0);
    EXPECT_NE(map(0), colour);
}

// Ground without specular maps draws with a program that leaves the shine
// out: it looks the same as ground whose specular maps are black, and a
// tile with a specular map still shines.
TEST_F(GroundFixture, GroundShinesOnlyWithSpecularMapsAndLooksTheSameWithout) {
    lighting.fog_density = 0;
    auto frame = [&] {
        load(test_data_dir(), "rabbithill");
        // Looking down on grass and the course: the sun's reflection leaves
        // every point of flat ground towards the sun.
        Camera c = camera_at(512, 500, 600, 0, -1.45f);
        EXPECT_GT(settle(c), 0);
        std::vector<uint8_t> pixels = screen();
        terrain_free(&t);
        return pixels;
    };
    // Specular maps: red is the strength, green the exponent (0: a broad shine).
    auto specular_map = [&](const char* tile, uint8_t strength) {
        mkdir((home / "rabbithill").c_str(), 0700);
        std::string texels;
        for (int i = 0; i < 8 * 8; i++) texels += std::string{(char)strength, 0, 0};
        write_file(home / (std::string("rabbithill/") + tile + "_spec.ppm"), "P6\n8 8\n255\n" + texels);
    };
    std::vector<uint8_t> matte = frame();
    specular_map("grass", 0);
    std::vector<uint8_t> black = frame();
    specular_map("dirt", 255);
    std::vector<uint8_t> shining = frame();
    ASSERT_EQ(matte.size(), black.size());
    ASSERT_EQ(matte.size(), shining.size());
    int most = 0, brighter = 0, darker = 0;
    for (size_t i = 0; i < matte.size(); i++) most = std::max(most, std::abs(matte[i] - black[i]));
    for (size_t i = 0; i < black.size(); i += 3) {
        int gain = shining[i] + shining[i + 1] + shining[i + 2] - black[i] - black[i + 1] - black[i + 2];
        brighter += gain > 30;
        darker += gain < -3;
    }
    EXPECT_LE(most, 1);  // the same but for rounding
    EXPECT_GT(brighter, view_width * view_height / 50) << "the course shines";
    EXPECT_EQ(darker, 0);
}

TEST_F(GroundFixture, SmallFieldsDrawAndSettle) {
    load(test_build_dir() + "/fixtures", "tinyhill");
    ASSERT_EQ(t.size_log2, 4);
    const TerrainPyramid* p = terrain_render_pyramid(&t);
    EXPECT_EQ(p->low_blocks, 1);
    EXPECT_EQ(p->blocks, 1);
    Camera c = camera_at(t.world_size / 2, 8, t.world_size / 2 + 4, 0.3f, -1.3f);
    ASSERT_GT(settle(c), 0);
    EXPECT_GT(terrain_render_stats().triangles, 20);  // those in view
    EXPECT_EQ(magenta_pixels(screen()), 0);
}
}  // namespace

namespace {
// Only the ground in the view volume is drawn: a narrow view draws far fewer
// triangles than a wide one from the same place, and whichever way the
// camera looks, on the field or at its corner facing the ground past the
// edge, the ground still covers every pixel below the horizon.
TEST_F(GroundFixture, OnlyTheGroundInViewIsDrawnAndNoneOfItIsLeftOut) {
    load(test_data_dir(), "rabbithill");
    const float places[2][2] = {{512, 512}, {6, 6}};
    for (const auto& place : places)
        for (float yaw : {0.0f, 1.6f, 3.1f, 4.7f}) {
            Camera c = camera_at(place[0], 12, place[1], yaw, -0.75f);
            ASSERT_GT(settle(c), 0);
            EXPECT_EQ(magenta_pixels(screen()), 0) << place[0] << " " << yaw;
            int wide = draw(c).triangles;
            c.fov = 30;
            int narrow = draw(c).triangles;
            EXPECT_EQ(magenta_pixels(screen()), 0) << place[0] << " " << yaw;
            EXPECT_LT(narrow, wide * 0.7) << place[0] << " " << yaw;
        }
}
}  // namespace

namespace {
// Nodes wholly outside the view volume are passed over before their
// triangles are worked out: from the middle of the field, from its corner
// facing the ground past the edge, from just over a hillside and from high
// above, looking every way, the frame and its count of triangles in view
// are the same as when every node is worked out.
TEST_F(GroundFixture, NodesOutOfViewArePassedOverWithoutChangingTheFrame) {
    load(test_data_dir(), "rabbithill");
    struct View {
        float x, z, height, pitch;
    };
    const View views[] = {{512, 512, 12, -0.3f}, {6, 6, 12, -0.75f}, {300, 700, 2, 0.1f}, {512, 512, 400, -1.2f}};
    for (const View& v : views)
        for (float yaw : {0.0f, 1.6f, 3.1f, 4.7f}) {
            Camera c = camera_at(v.x, v.height, v.z, yaw, v.pitch);
            ASSERT_GT(settle(c), 0);
            terrain_cull_nodes = false;
            int every = draw(c).triangles;
            std::vector<uint8_t> all = screen();
            terrain_cull_nodes = true;
            int culled = draw(c).triangles;
            EXPECT_EQ(culled, every) << v.x << " " << v.height << " " << yaw;
            EXPECT_TRUE(screen() == all) << v.x << " " << v.height << " " << yaw;
        }
}
}  // namespace
