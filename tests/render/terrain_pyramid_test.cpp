// The terrain's texture records: low-detail blocks and their reshading,
// block textures, the pyramid windows that follow the camera, and the order
// in which stale textures are repainted.
#include "core/files.h"
#include "render/terrain_lod.h"
#include "render/terrain_pyramid.h"
#include "test_support.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {
Terrain field(int b) {
    Terrain t;
    t.size_log2 = b;
    t.verts = (2 << b) + 1;
    t.spacing = 2;
    t.inv_spacing = 0.5f;
    t.world_size = 2.0f * (float)(2 << b);
    return t;
}

TEST(TerrainPyramid, LowDetailBlocksHoldEveryNodeTheyServe) {
    struct Case {
        int b, blocks;
        std::vector<LowDetailSpan> spans;
    } cases[] = {
        {0, 1, {{0, 3, 4}}},
        {4, 1, {{0, 33, 64}}},
        {7, 1, {{0, 257, 512}}},
        {8, 2, {{0, 448, 512}, {320, 193, 256}}},
        {9, 3, {{0, 448, 512}, {320, 512, 512}, {704, 321, 512}}},
        {10, 6, {}},
    };
    for (const Case& c : cases) {
        Terrain t = field(c.b);
        TerrainPyramid p;
        terrain_pyramid_init(&p, &t, 0);
        ASSERT_EQ(p.low_blocks, c.blocks) << c.b;
        for (size_t k = 0; k < c.spans.size(); k++) {
            LowDetailSpan s = low_detail_span(&p, (int)k);
            EXPECT_EQ(s.first, c.spans[k].first) << c.b << " " << k;
            EXPECT_EQ(s.count, c.spans[k].count) << c.b << " " << k;
            EXPECT_EQ(s.texels, c.spans[k].texels) << c.b << " " << k;
        }
        // Every node that can be drawn (at most 32 cells) lies inside the
        // texture of its block, whose texels are enough for its vertices.
        int cells = t.verts - 1;
        for (int size = 2; size <= std::min(32, cells); size *= 2)
            for (int x0 = 0; x0 < cells; x0 += size) {
                LowDetailSpan s = low_detail_span(&p, low_detail_block_of(&p, x0));
                ASSERT_GE(x0, s.first) << c.b;
                ASSERT_LE(x0 + size, s.first + s.count - 1) << c.b;
                ASSERT_LE(s.count, s.texels);
                ASSERT_LE(s.texels, 512);
            }
        // Block textures: one per 128 cells, or one for a smaller field.
        EXPECT_EQ(p.block_cells, std::min(128, cells));
        EXPECT_EQ(p.blocks * p.block_cells, cells);
    }
}

TEST(TerrainPyramid, WindowsFollowTheCameraAndKeepTheirGround) {
    Terrain t = field(8);  // 512 cells: 256 level-0 textures per side, 8 of level 5
    TerrainPyramid p;
    terrain_pyramid_init(&p, &t, 0);
    struct Case {
        int level, cx, expect;
    } cases[] = {
        {0, 100, 48},  // ((100 - 1) >> 1) - 1
        {0, 0, 0},     {0, 511, 252}, {2, 100, 11}, {5, 100, 0}, {5, 400, 4}, {5, -9999, 0}, {3, 1 << 30, 28},
    };
    for (const Case& c : cases) {
        int col, row;
        pyramid_window_origin(&p, c.level, c.cx, 7, &col, &row);
        EXPECT_EQ(col, c.expect) << c.level << " " << c.cx;
    }
    int col, row;
    pyramid_window_origin(&p, 1, pyramid_unset, pyramid_unset, &col, &row);
    EXPECT_EQ(col, pyramid_unset);

    // Everything starts unpainted, and is painted rows first.
    terrain_pyramid_recentre(&p, 100, 200);
    EXPECT_EQ(pyramid_next_unpainted(&p, 0), (48 & 3) + 4 * (98 & 3));
    for (int level = 0; level < pyramid_levels; level++) {
        std::set<std::pair<int, int>> ground;
        for (const PaintedTexture& s : p.ring[level]) {
            EXPECT_FALSE(s.painted);
            ground.insert({s.col, s.row});
        }
        EXPECT_EQ(ground.size(), 16u);
        int slot;
        while ((slot = pyramid_next_unpainted(&p, level)) >= 0) p.ring[level][slot].painted = true;
    }
    // Two cells to the east: levels 0 and 1 move by one column (four new
    // textures each), the rest of their textures keep their ground and
    // their paint; coarser levels stay.
    terrain_pyramid_recentre(&p, 102, 200);
    const int first_col[2] = {49, 24};
    for (int level = 0; level < 2; level++) {
        int repaint = 0;
        for (const PaintedTexture& s : p.ring[level]) {
            EXPECT_GE(s.col, first_col[level]);
            EXPECT_LE(s.col, first_col[level] + 3);
            if (!s.painted) {
                repaint++;
                EXPECT_EQ(s.col, first_col[level] + 3);
            }
        }
        EXPECT_EQ(repaint, 4) << level;
    }
    for (int level = 2; level < pyramid_levels; level++) EXPECT_EQ(pyramid_next_unpainted(&p, level), -1) << level;
    // Far away: the whole window is new.
    terrain_pyramid_recentre(&p, 400, 20);
    for (int level = 0; level < 5; level++) EXPECT_GE(pyramid_next_unpainted(&p, level), 0) << level;

    // Back again: the windows' slots cover new ground and still hold the
    // old ground's picture, so no node uses them until they are repainted.
    terrain_pyramid_recentre(&p, 100, 200);
    EXPECT_EQ(pyramid_texture_for(&p, 100, 200, 2).level, -1);
    for (int level = 2; level < pyramid_levels; level++) {
        int slot;
        while ((slot = pyramid_next_unpainted(&p, level)) >= 0) p.ring[level][slot].painted = true;
    }
    EXPECT_EQ(pyramid_texture_for(&p, 100, 200, 2).level, 2);
    for (int level = 0; level < 2; level++) {
        int slot;
        while ((slot = pyramid_next_unpainted(&p, level)) >= 0) p.ring[level][slot].painted = true;
    }
    // Nodes take the finest level holding them in one texture.
    NodeTexture tex = pyramid_texture_for(&p, 100, 200, 2);
    EXPECT_EQ(tex.level, 0);
    EXPECT_EQ(tex.origin_x, 100);
    EXPECT_EQ(tex.cells, 2);
    tex = pyramid_texture_for(&p, 96, 192, 8);
    EXPECT_EQ(tex.level, 2);
    tex = pyramid_texture_for(&p, 0, 480, 32);  // outside every window
    EXPECT_EQ(tex.level, -1);
    EXPECT_EQ(tex.slot, 0 + 3 * 4);
    EXPECT_EQ(tex.origin_z, 384);
    EXPECT_EQ(tex.cells, 128);
    // With a texture detail bias the finest levels are not used.
    p.finest_level = 3;
    EXPECT_EQ(pyramid_texture_for(&p, 100, 200, 2).level, 3);
}

TEST(TerrainPyramid, SmallFieldsHaveOneBlockAndClampedWindows) {
    Terrain t = field(4);  // 32 cells
    TerrainPyramid p;
    terrain_pyramid_init(&p, &t, 0);
    EXPECT_EQ(p.low_blocks, 1);
    EXPECT_EQ(p.blocks, 1);
    terrain_pyramid_recentre(&p, 30, 30);
    for (int level = 0; level < pyramid_levels; level++) {
        int per_side = level <= 4 ? 1 << (4 - level) : 1;
        EXPECT_GE(p.origin_col[level], 0);
        EXPECT_LE(p.origin_col[level] + 4, std::max(4, per_side)) << level;
        int on_field = 0;
        for (const PaintedTexture& s : p.ring[level]) {
            bool inside = pyramid_texture_on_field(&p, level, s.col, s.row);
            on_field += inside;
            EXPECT_EQ(s.painted, !inside) << level;  // nothing to paint off the field
        }
        EXPECT_EQ(on_field, std::min(16, per_side * per_side)) << level;
    }
    // Every node of the field has a texture on the field.
    for (int size = 2; size <= 32; size *= 2)
        for (int z = 0; z < 32; z += size)
            for (int x = 0; x < 32; x += size) {
                NodeTexture tex = pyramid_texture_for(&p, x, z, size);
                EXPECT_LE(tex.origin_x, x);
                EXPECT_GE(tex.origin_x + tex.cells, x + size);
                if (tex.level < 0) {
                    EXPECT_EQ(tex.slot, 0);
                }
            }
}

struct Reshading : ::testing::Test {
    TempDir home;
    Terrain t;
    TerrainPyramid p;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        ASSERT_EQ(terrain_load(&t, "rabbithill"), 1);
        terrain_pyramid_init(&p, &t, 1);
    }
    void TearDown() override {
        terrain_free(&t);
        files_free_index();
    }
    // Raises a bump at (COL, ROW) and tells the records, as erosion does.
    void bump(int col, int row) {
        for (int r = row - 2; r <= row + 2; r++)
            for (int c = col - 2; c <= col + 2; c++) terrain_set_height(&t, c, r, terrain_vertex_height(&t, c, r) + 3);
        t.change_count++;
        terrain_pyramid_mark_heights(&p, col - 3, row - 3, col + 3, row + 3);
    }
    const uint8_t* texel(int col, int row) { return &t.vertex_rgb[3 * ((size_t)col + (size_t)row * t.verts)]; }
};

TEST_F(Reshading, AHeightChangeRefreshesItsBlock) {
    ASSERT_EQ(p.low_blocks, 2);
    EXPECT_EQ(terrain_pyramid_reshades_pending(&p), 0);
    int col = 100, row = 300;  // block (0, 0) only
    uint8_t before[3];
    memcpy(before, texel(col + 2, row), 3);
    bump(col, row);
    EXPECT_EQ(terrain_pyramid_reshades_pending(&p), 1);
    // reshade_delay 2: the counter runs 0..3 and the block is refreshed on
    // the fourth frame.
    const int threshold = 3;
    int rect[4];
    for (int frame = 0; frame < 3; frame++) EXPECT_EQ(terrain_pyramid_next_reshade(&p, threshold, rect), -1);
    int block = terrain_pyramid_next_reshade(&p, threshold, rect);
    ASSERT_EQ(block, 0);
    EXPECT_EQ(rect[0], col - 3);
    EXPECT_EQ(rect[3], row + 3);
    terrain_pyramid_refresh_low(&p, &t, rect);
    EXPECT_NE(memcmp(before, texel(col + 2, row), 3), 0);  // the slope's normal changed
    EXPECT_EQ(terrain_pyramid_reshades_pending(&p), 0);
    for (int frame = 0; frame < 4; frame++) EXPECT_EQ(terrain_pyramid_next_reshade(&p, threshold, rect), -1);

    // A change where two blocks' textures overlap dirties both (each
    // texture holds those vertices); one far from everything else is
    // refreshed within B x B refreshes.
    bump(480, 480);
    bump(384, 100);
    EXPECT_EQ(terrain_pyramid_reshades_pending(&p), 3);
    std::set<int> refreshed;
    for (int k = 0; k < p.low_blocks * p.low_blocks; k++) {
        int b = terrain_pyramid_next_reshade(&p, 0, rect);
        if (b < 0) continue;
        refreshed.insert(b);
        LowDetailSpan sx = low_detail_span(&p, b % 2), sz = low_detail_span(&p, b / 2);
        EXPECT_GE(rect[0], sx.first);
        EXPECT_LE(rect[2], sx.first + sx.count - 1);
        EXPECT_GE(rect[1], sz.first);
        EXPECT_LE(rect[3], sz.first + sz.count - 1);
        terrain_pyramid_refresh_low(&p, &t, rect);
    }
    EXPECT_EQ(refreshed, (std::set<int>{0, 1, 3}));
    EXPECT_EQ(terrain_pyramid_next_reshade(&p, 0, rect), -1);
}

TEST_F(Reshading, StaleTexturesAreRepaintedOldestFirst) {
    terrain_pyramid_recentre(&p, 100, 300);
    for (int level = 0; level < pyramid_levels; level++)
        for (PaintedTexture& s : p.ring[level]) s.painted = true;
    for (PaintedTexture& b : p.block) b.painted = true;
    int level, slot;
    pyramid_oldest_invalidated(&p, false, &level, &slot);
    EXPECT_EQ(slot, -1);
    // Two changes: the textures under the first come first, the block of
    // the first before the block of the second.
    terrain_pyramid_invalidate(&p, 96, 296, 97, 297);
    terrain_pyramid_invalidate(&p, 300, 450, 301, 451);
    pyramid_oldest_invalidated(&p, false, &level, &slot);
    ASSERT_GE(slot, 0);
    const PaintedTexture& first = p.ring[level][slot];
    int cells = pyramid_texture_cells(level);
    EXPECT_LE(first.col * cells, 97);
    EXPECT_GE((first.col + 1) * cells, 96);
    EXPECT_LE(first.row * cells, 297);
    pyramid_oldest_invalidated(&p, true, &level, &slot);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(slot, 0 + 2 * 4);  // block (0, 2) holds cell (96, 296)
    p.block[(size_t)slot].changed = 0;
    pyramid_oldest_invalidated(&p, true, &level, &slot);
    EXPECT_EQ(slot, 2 + 3 * 4);
    // A texture keeps the stamp of its oldest change.
    int stamp = p.block[(size_t)slot].changed;
    terrain_pyramid_invalidate(&p, 300, 450, 301, 451);
    EXPECT_EQ(p.block[(size_t)slot].changed, stamp);
    // Unpainted textures are not stamped (they will be painted anyway).
    p.block[0].painted = false;
    terrain_pyramid_invalidate(&p, 1, 1, 2, 2);
    EXPECT_EQ(p.block[0].changed, 0);
}
}  // namespace
