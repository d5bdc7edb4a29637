#include "core/messages.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track_fixture.h"

#include <cmath>
#include <limits>
#include <random>
#include <sys/stat.h>

namespace {
struct TerrainTest : TrackFixture {
    Terrain t;
    void TearDown() override {
        terrain_free(&t);
        TrackFixture::TearDown();
    }
    // Writes a track of size B whose samples come from FN(col, row).
    template <typename Fn>
    void write_track(int b, float spacing, float low, float high, Fn fn, int tiles = 1) {
        int n = (2 << b) + 1;
        std::vector<uint16_t> s;
        for (int row = 0; row < n; row++)
            for (int col = 0; col < n; col++) s.push_back(fn(col, row));
        put("terrain.hf", binary_hf(b, spacing, low, high, s));
        put("tileinfo", default_tiles(tiles));
        put("tilemap", std::string((size_t)1 << (2 * b), '\0'));
    }
    // A plane h = 0.5 x + 0.25 z + 3 sampled exactly on a b = 2 grid.
    void write_plane() {
        write_track(2, 2.0f, 0.0f, 65535.0f / 64, [](int col, int row) { return (uint16_t)(64 * (3 + col + row * 0.5)); });
    }
    float plane(float x, float z) const { return 0.5f * x + 0.25f * z + 3; }
};

TEST_F(TerrainTest, SmallestGridDecodesSamplesExactly) {
    // b = 0: 3 x 3 vertices, 2 x 2 cells, one tile.
    std::vector<uint16_t> s = {0, 65535, 1000, 30000, 12345, 65535, 7, 0, 40000};
    put("terrain.hf", binary_hf(0, 4.0f, -10.0f, 90.0f, s));
    put("tileinfo", default_tiles(1));
    put("tilemap", std::string(1, '\0'));
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_EQ(t.verts, 3);
    EXPECT_EQ(t.tilemap.size(), 1u);
    EXPECT_FLOAT_EQ(t.world_size, 8.0f);
    EXPECT_FLOAT_EQ(t.double_spacing, 8.0f);
    EXPECT_FLOAT_EQ(t.inv_spacing, 0.25f);
    EXPECT_FLOAT_EQ(t.heights[0], -10.0f);  // sample 0 = lowest
    EXPECT_FLOAT_EQ(t.heights[1], 90.0f);   // 65535 = highest
    for (int i = 0; i < 9; i++) {
        float expect = (float)(-10.0 + 100.0 * s[(size_t)i] / 65535.0);
        EXPECT_EQ(t.heights[(size_t)i], expect);
        // The surface passes exactly through every vertex.
        EXPECT_EQ(terrain_height_at(&t, (i % 3) * 4.0f, (i / 3) * 4.0f), expect) << i;
    }
    EXPECT_EQ(t.base_heights, t.heights);
}

TEST_F(TerrainTest, SampleSourcesAndShortFiles) {
    // White space and a line break between the header and ':' still mean
    // binary samples; samples cut short read as 0xFF (the highest height).
    std::string hf = "0 1.0 0.0 100.0 \n\n:";
    hf += std::string("\0\0\0\0", 4);  // two samples of 0, seven missing
    put("terrain.hf", hf);
    put("tileinfo", default_tiles(1));
    put("tilemap", std::string(1, '\0'));
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_FLOAT_EQ(t.heights[0], 0.0f);
    EXPECT_FLOAT_EQ(t.heights[1], 0.0f);
    for (int i = 2; i < 9; i++) EXPECT_FLOAT_EQ(t.heights[(size_t)i], 100.0f);

    // A header with nothing after it takes terrain.png; without one the
    // ground is flat at the lowest height and the load still succeeds.
    put("terrain.hf", "0 1.0 5.0 100.0");
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    for (float h : t.heights) EXPECT_FLOAT_EQ(h, 5.0f);
}

TEST_F(TerrainTest, UnusableParametersFailTheLoad) {
    const char* headers[] = {
        "-1 2.0 0 10\n:", "13 2.0 0 10\n:", "3 0 0 10\n:",   "3 -2 0 10\n:",    "3 nan 0 10\n:",
        "3 inf 0 10\n:",  "3 2.0 nan 10\n:", "3 2.0 0 inf\n:", "3 2.0 -3e38 3e38\n:", "3 2.0\n",
        "",               "x y z w",         "12 1e38 0 1\n:",
        // Finite, but the field's squared size or a normal would not be.
        "0 1e30 0 1\n:", "0 1e18 0 1e30\n:",
    };
    put("tileinfo", default_tiles(1));
    put("tilemap", std::string(64, '\0'));
    for (const char* header : headers) {
        messages_clear();
        put("terrain.hf", header);
        EXPECT_EQ(terrain_load(&t, "t"), 0) << header;
        EXPECT_EQ(t.verts, 0);
        EXPECT_TRUE(t.heights.empty());
        auto shown = shown_messages();
        ASSERT_EQ(shown.size(), 2u) << header;
        EXPECT_EQ(shown[0], "Bad height field parameters");
        EXPECT_EQ(shown[1], "Error reading heights");
    }
}

TEST_F(TerrainTest, MissingRequiredFilesFailTheLoad) {
    EXPECT_EQ(terrain_load(&t, "t"), 0);
    EXPECT_TRUE(was_shown("Can't open '@t/terrain.hf'"));

    write_plane();
    remove(path("tilemap").c_str());
    messages_clear();
    EXPECT_EQ(terrain_load(&t, "t"), 0);
    EXPECT_TRUE(was_shown("Can't open '@t/tilemap'"));
    EXPECT_EQ(t.verts, 0);

    write_plane();
    remove(path("tileinfo").c_str());
    messages_clear();
    EXPECT_EQ(terrain_load(&t, "t"), 0);
    EXPECT_TRUE(was_shown("Can't open '@t/texturelist'"));

    // texturelist serves when there is no tileinfo.
    put("texturelist", "0.7 5 15 mud.png\n");
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_EQ(t.tile_count, 1);
}

TEST_F(TerrainTest, PlaneIsReproducedEverywhere) {
    write_plane();
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, t.world_size);
    for (int i = 0; i < 500; i++) {
        float x = pos(rng), z = pos(rng);
        EXPECT_NEAR(terrain_height_at(&t, x, z), plane(x, z), 1e-4) << x << " " << z;
        float nrm[3];
        terrain_normal_at(&t, x, z, nrm);
        float a2 = t.spacing * t.spacing;
        EXPECT_FLOAT_EQ(nrm[1], a2);
        EXPECT_NEAR(nrm[0], -0.5f * a2, 1e-4);
        EXPECT_NEAR(nrm[2], -0.25f * a2, 1e-4);
    }
    // Unit vertex normals of a plane are the plane's normal, and the texel
    // encodes it.
    float len = std::sqrt(1 + 0.25f + 0.0625f);
    for (int row = 0; row < t.verts; row++)
        for (int col = 0; col < t.verts; col++) {
            float nrm[3];
            terrain_vertex_normal(&t, col, row, nrm);
            EXPECT_NEAR(nrm[0], -0.5f / len, 1e-5);
            EXPECT_NEAR(nrm[1], 1 / len, 1e-5);
            const uint8_t* rgb = &t.vertex_rgb[3 * (size_t)(col + row * t.verts)];
            EXPECT_EQ(rgb[0], (int)std::trunc(127 * -0.5f / len) + 128);
            EXPECT_EQ(rgb[1], 255);
            EXPECT_EQ(rgb[2], (int)std::trunc(127 * -0.25f / len) + 128);
        }
}

// On rough ground each vertex's normal is the normalised sum of the unit
// normals of the triangles that have the vertex as a corner (four or eight
// inside, as the diagonals alternate; fewer along the edges), both as
// loaded into the vertex texels and as asked for afterwards.
TEST_F(TerrainTest, VertexNormalsAverageTheTrianglesAtTheVertex) {
    write_track(2, 2.0f, 0.0f, 40.0f, [](int col, int row) { return (uint16_t)((col * 7919 + row * 104729) % 65536); });
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    int n = t.verts;
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            double sum[3] = {0, 0, 0};
            int triangles = 0;
            for (int cr = row - 1; cr <= row; cr++)
                for (int cc = col - 1; cc <= col; cc++) {
                    if (cc < 0 || cr < 0 || cc >= n - 1 || cr >= n - 1) continue;
                    for (int k = 0; k < 2; k++) {
                        int c[3][2];
                        terrain_triangle_corners(cc, cr, k, c);
                        bool at_vertex = false;
                        float x = 0, z = 0;
                        for (int i = 0; i < 3; i++) {
                            at_vertex |= c[i][0] == col && c[i][1] == row;
                            x += c[i][0] * t.spacing / 3;
                            z += c[i][1] * t.spacing / 3;
                        }
                        if (!at_vertex) continue;
                        float nrm[3];
                        terrain_normal_at(&t, x, z, nrm);
                        double len = std::sqrt((double)nrm[0] * nrm[0] + (double)nrm[1] * nrm[1] + (double)nrm[2] * nrm[2]);
                        for (int i = 0; i < 3; i++) sum[i] += nrm[i] / len;
                        triangles++;
                    }
                }
            ASSERT_GE(triangles, 1);
            ASSERT_LE(triangles, 8);
            double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float asked[3];
            terrain_vertex_normal(&t, col, row, asked);
            const uint8_t* rgb = &t.vertex_rgb[3 * (size_t)(col + row * n)];
            for (int i = 0; i < 3; i++) EXPECT_NEAR(asked[i], sum[i] / len, 1e-5) << col << " " << row << " axis " << i;
            EXPECT_NEAR(rgb[0], 127 * sum[0] / len + 128, 1.0) << col << " " << row;
            EXPECT_NEAR(rgb[2], 127 * sum[2] / len + 128, 1.0) << col << " " << row;
        }
}

TEST_F(TerrainTest, GridVerticesGiveTheirOwnHeightForAnySpacing) {
    // Spacings whose reciprocal a float cannot hold, and the usual one.
    for (float spacing : {1.5f, 3.0f, 0.7f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "spacing " << spacing);
        write_track(3, spacing, -20.0f, 100.0f,
                    [](int col, int row) { return (uint16_t)((col * 7919 + row * 104729) % 65536); });
        terrain_free(&t);
        ASSERT_EQ(terrain_load(&t, "t"), 1);
        int wrong = 0;
        for (int row = 0; row < t.verts; row++)
            for (int col = 0; col < t.verts; col++) {
                float x = (float)col * t.spacing, z = (float)row * t.spacing;
                if (terrain_height_at(&t, x, z) != terrain_vertex_height(&t, col, row)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TerrainTest, CellDiagonalsAlternate) {
    // One raised vertex (1, 1) in the middle of a b = 0 grid: every cell's
    // centre lies on its diagonal, which for the even cell (0, 0) joins
    // (0, 0)-(1, 1) and for the odd cell (1, 0) joins (2, 0)-(1, 1).
    write_track(0, 2.0f, 0.0f, 65535.0f, [](int col, int row) { return (uint16_t)(col == 1 && row == 1 ? 8 : col); });
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 1, 1), (0 + 8) / 2.0f);   // cell (0, 0), even
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 3, 1), (2 + 8) / 2.0f);   // cell (1, 0), odd
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 1, 3), (0 + 8) / 2.0f);   // cell (0, 1), odd: (1,1)-(0,2)
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 3, 3), (8 + 2) / 2.0f);   // cell (1, 1), even: (1,1)-(2,2)
    // The middle vertex (col + row even) touches eight triangles, all
    // sloping away from it symmetrically in z.
    float nrm[3];
    terrain_vertex_normal(&t, 1, 1, nrm);
    EXPECT_NEAR(nrm[2], 0.0f, 1e-6);
}

TEST_F(TerrainTest, HostileCoordinatesAreClamped) {
    write_plane();
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float corner = terrain_vertex_height(&t, 0, 0), far = terrain_vertex_height(&t, t.verts - 1, t.verts - 1);
    EXPECT_FLOAT_EQ(terrain_height_at(&t, -1e30f, -5), corner);
    EXPECT_FLOAT_EQ(terrain_height_at(&t, -inf, -inf), corner);
    EXPECT_FLOAT_EQ(terrain_height_at(&t, 1e30f, inf), far);
    EXPECT_TRUE(std::isfinite(terrain_height_at(&t, nan, nan)));
    float nrm[3];
    terrain_normal_at(&t, nan, inf, nrm);
    EXPECT_FLOAT_EQ(nrm[1], t.spacing * t.spacing);

    for (int i = 0; i < 16; i++) t.tilemap[(size_t)i] = (uint8_t)i;
    EXPECT_EQ(terrain_tile_at(&t, -5, 0), 0);
    EXPECT_EQ(terrain_tile_at(&t, t.world_size, 0), 3);
    EXPECT_EQ(terrain_tile_at(&t, t.world_size, t.world_size), 15);
    EXPECT_EQ(terrain_tile_at(&t, 4.5f, 8.5f), 1 + 2 * 4);
    EXPECT_EQ(terrain_tile_at(&t, nan, 1e38f), 12);
    EXPECT_EQ(terrain_tile_at(&t, -inf, -1e38f), 0);
}

TEST_F(TerrainTest, TilemapIsClampedAndShortMapsFilled) {
    write_plane();  // b = 2: 16 tiles
    put("tileinfo", default_tiles(3));
    put("tilemap", std::string("\x00\x01\x02\x03\xff\x05", 6));  // 10 bytes short
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    std::vector<uint8_t> expect = {0, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(t.tilemap, expect);
    // An index past the table reads a default tile.
    const GroundTile* fallback = terrain_tile(&t, 200);
    EXPECT_EQ(fallback->friction[0].coefficient, 1.0f);
    EXPECT_EQ(fallback->friction[1].slip_speed, friction_end_marker);
    EXPECT_EQ(terrain_tile(&t, 1), &t.tiles[1]);

    // No tiles defined: every entry names no tile.
    put("tileinfo", "name nothing\n");
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_EQ(t.tile_count, 0);
    for (uint8_t v : t.tilemap) EXPECT_EQ(v, 255);
    EXPECT_EQ(terrain_tile(&t, terrain_tile_at(&t, 3, 3))->roll_resist[0].value_b, 15.0f);
}

TEST_F(TerrainTest, SetHeightMarksNeighboursAndRespectsFreeze) {
    write_plane();
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    int n = t.verts;
    for (uint64_t w : t.normal_stale) EXPECT_EQ(w, 0u);  // all computed at load

    terrain_set_height(&t, 0, 0, 2000.0f);
    EXPECT_EQ(t.modified, 7);
    EXPECT_FLOAT_EQ(t.max_height, 2000.0f);
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            bool near = col <= 1 && row <= 1;
            EXPECT_EQ(bit_test(t.vertex_changed, (size_t)(col + row * n)), near) << col << "," << row;
            EXPECT_EQ(bit_test(t.rgb_stale, (size_t)(col + row * n)), near);
        }
    // Only the two triangles of cell (0, 0) are stale (the rest clip away).
    for (int tc = 0; tc < 2 * (n - 1); tc++)
        EXPECT_EQ(bit_test(t.normal_stale, (size_t)tc), tc <= 1) << tc;
    // The vertex normal follows the new slope once asked for.
    float nrm[3];
    terrain_vertex_normal(&t, 1, 0, nrm);
    EXPECT_GT(nrm[0], 0.3f);
    EXPECT_FALSE(bit_test(t.normal_stale, 1));  // refreshed: it touches (1, 0)
    EXPECT_TRUE(bit_test(t.normal_stale, 0));   // not asked for yet
    terrain_refresh_rgb(&t, 0, 0, n - 1, n - 1);
    EXPECT_FALSE(bit_test(t.rgb_stale, 1));
    EXPECT_EQ(t.vertex_rgb[3 * 1], (int)std::trunc(127 * nrm[0]) + 128);

    terrain_set_height(&t, 2, 2, -50.0f);
    EXPECT_FLOAT_EQ(t.min_height, -50.0f);
    // Outside the grid, non-finite, or frozen: nothing changes.
    std::vector<float> before = t.heights;
    terrain_set_height(&t, -1, 0, 1.0f);
    terrain_set_height(&t, n, 0, 1.0f);
    terrain_set_height(&t, 3, 3, std::numeric_limits<float>::quiet_NaN());
    t.frozen = 1;
    t.modified = 0;
    terrain_set_height(&t, 3, 3, 1.0f);
    EXPECT_EQ(t.heights, before);
    EXPECT_EQ(t.modified, 0);
    EXPECT_EQ(terrain_height_at(&t, 0, 0), 2000.0f);
}

TEST_F(TerrainTest, ShadeColourFollowsSunAndLight) {
    write_plane();
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    Lighting light;
    lighting_defaults(&light);
    light.sun_vector[0] = 0, light.sun_vector[1] = 1, light.sun_vector[2] = 0;
    uint8_t rgb[3];
    terrain_shade_color(&t, &light, 1, 1, rgb);
    float k = 1 / std::sqrt(1 + 0.25f + 0.0625f);  // N . S
    EXPECT_EQ(rgb[0], (int)std::trunc((k + 0.5) * 0.5 * 255));
    t.light[(size_t)(1 + t.verts)] = 0;  // fully shadowed: ambient only
    terrain_shade_color(&t, &light, 1, 1, rgb);
    EXPECT_EQ(rgb[1], (int)std::trunc(0.5 * 0.5 * 255));
}
}  // namespace

#include "image/io.h"
#include "image/png.h"

namespace {
TEST_F(TerrainTest, HeightsFromPng) {
    write_plane();
    // A header without ':' reads terrain.png; an 8-bit image's 255 is the
    // highest height, and a too small image is clamped at its edges.
    put("terrain.hf", "2 2.0 10.0 20.0\n");
    PngLayout layout;
    layout.width = 3, layout.height = 2;
    layout.color = png_color_gray;
    const uint8_t rows[6] = {0, 255, 51, 102, 0, 255};
    std::vector<uint8_t> png = png_encode_packed(layout, rows);
    ASSERT_FALSE(png.empty());
    put("terrain.png", std::string(png.begin(), png.end()));
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 1, 0), 20.0f);
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 2, 0), 12.0f);
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 8, 0), 12.0f);  // past the image: its last column
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 0, 8), 14.0f);  // past the image: its last row
    EXPECT_FLOAT_EQ(terrain_vertex_height(&t, 8, 8), 20.0f);
}

TEST_F(TerrainTest, Shadows) {
    write_plane();
    std::vector<uint8_t> light(81);
    for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(3 * i);
    ASSERT_TRUE(pgm_write((data + "/t/shadows.pgm").c_str(), light.data(), 9, 9));
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    EXPECT_EQ(t.light, light);
    EXPECT_EQ(t.vertex_rgb[3 * 10 + 1], light[10]);

    ASSERT_TRUE(pgm_write((data + "/t/shadows.pgm").c_str(), light.data(), 8, 8));
    EXPECT_EQ(terrain_load(&t, "t"), 0);
    EXPECT_EQ(t.verts, 0);
    put("shadows.pgm", "P5\n9 9\n255\n");  // no pixels
    messages_clear();
    EXPECT_EQ(terrain_load(&t, "t"), 0);
    EXPECT_TRUE(was_shown("Error reading shadows"));
}

TEST_F(TerrainTest, SaveAndReload) {
    std::mt19937 rng(3);
    write_track(2, 2.0f, -5.0f, 40.0f, [&](int, int) { return (uint16_t)(rng() & 0xffff); }, 4);
    put("tilemap", std::string("\x00\x01\x02\x03\x03\x02\x01\x00\x00\x00\x01\x01\x02\x02\x03\x03", 16));
    write_file(data + "/decal.ppm", "P6\n1 1\n255\nabc");
    put("decals", "[ 3 4 ] 0.5 2 1 @decal.ppm\n");
    ASSERT_EQ(terrain_load(&t, "t"), 1);
    ASSERT_EQ(t.decals.size(), 1u);
    terrain_set_height(&t, 4, 4, 55.0f);  // widens the range
    std::vector<float> saved = t.heights;
    std::vector<uint8_t> tiles = t.tilemap;
    Lighting light;
    lighting_defaults(&light);
    ASSERT_EQ(terrain_save(&t, "t", &light), 1);
    EXPECT_FLOAT_EQ(t.max_height, 55.0f);
    EXPECT_EQ(read_file(home + "/t/terrain.hf").rfind("2 2.000000 ", 0), 0u);
    std::string shading = read_file(home + "/t/shading.ppm");
    EXPECT_EQ(shading.rfind("P6\n9 9\n255\n", 0), 0u);
    EXPECT_EQ(shading.size(), 11 + 81 * 3u);

    Terrain again;
    ASSERT_EQ(terrain_load(&again, "t"), 1);  // the home copy wins
    float step = (55.0f - again.min_height) / 65535;
    for (size_t i = 0; i < saved.size(); i++) EXPECT_NEAR(again.heights[i], saved[i], step) << i;
    EXPECT_EQ(again.tilemap, tiles);
    ASSERT_EQ(again.decals.size(), 1u);
    EXPECT_FLOAT_EQ(again.decals[0].angle, 0.5f);
    terrain_free(&again);

    // A writer that fails is reported; the others still write, and the
    // header that would point at a missing terrain.png is not written.
    remove((home + "/t/terrain.png").c_str());
    remove((home + "/t/terrain.hf").c_str());
    remove((home + "/t/tilemap").c_str());
    mkdir((home + "/t/terrain.png").c_str(), 0755);
    messages_clear();
    EXPECT_EQ(terrain_save(&t, "t", &light), 0);
    EXPECT_TRUE(was_shown("Can't open 'terrain.png'"));
    EXPECT_FALSE(file_exists(home + "/t/terrain.hf"));
    EXPECT_TRUE(file_exists(home + "/t/tilemap"));
}
}  // namespace

TEST(TerrainInMemory, AFieldMadeWithoutFiles) {
    Terrain t;
    terrain_make_field(&t, 2, 1.5f, 4);
    ASSERT_EQ(t.verts, 9);
    EXPECT_FLOAT_EQ(t.world_size, 12);
    EXPECT_EQ(terrain_height_at(&t, 5.3f, 7.1f), 4);
    EXPECT_EQ(t.base_heights, t.heights);
    EXPECT_EQ(terrain_tile(&t, terrain_tile_at(&t, 3, 3))->erode.radius, 4.0f);
    // Shading as a load leaves it: flat ground faces straight up.
    EXPECT_EQ(t.vertex_rgb[3 * 40], 128);
    EXPECT_EQ(t.vertex_rgb[3 * 40 + 1], 255);
    terrain_set_height(&t, 4, 4, 5);  // the change tracking is ready
    EXPECT_TRUE(bit_test(t.rgb_stale, 4 + 4 * 9));
    for (float spacing : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        terrain_make_field(&t, 2, spacing, 4);
        EXPECT_EQ(t.verts, 0) << spacing;
    }
}
