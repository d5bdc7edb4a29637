// The terrain's level-of-detail mesh: the drawn nodes tile the field once and
// their triangles join without cracks, flat ground refines only where it is
// forced to, detail falls away as the camera rises, and height changes reach
// the errors within the per-frame budget.
#include "core/files.h"
#include "core/messages.h"
#include "render/terrain_lod.h"
#include "test_support.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <array>
#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {
// Builds a field with (2 << b) + 1 vertices per side. For example, b = 2 gives 9 vertices, 8 cells
// and a world_size of 8 * spacing. Heights are stored row by row at col + row * verts.
Terrain make_terrain(int b, float spacing, const std::function<float(int, int)>& height) {
    Terrain t;
    t.size_log2 = b;
    t.verts = (2 << b) + 1;
    t.spacing = spacing;
    t.inv_spacing = 1 / spacing;
    t.world_size = spacing * (float)(2 << b);
    t.heights.resize((size_t)t.verts * t.verts);
    for (int row = 0; row < t.verts; row++)
        for (int col = 0; col < t.verts; col++) t.heights[(size_t)col + (size_t)row * t.verts] = height(col, row);
    return t;
}

// Broad waves plus a short-wavelength ripple, so nodes at every level depart from their flat
// triangles.
float hills(int col, int row) {
    return 20 * std::sin(col * 0.05f) * std::cos(row * 0.07f) + 3 * std::sin(col * 0.9f + row * 0.4f);
}

struct Mesh {
    std::vector<std::tuple<int, int, int>> nodes;  // level, i, j
    std::vector<std::array<int, 6>> triangles;     // three (col, row) corners
};

// Gathers, in emission order, each node the walk emits together with its triangles. tri holds 3 *
// count corners, each one a (col, row) pair.
Mesh walk(TerrainLod* lod) {
    Mesh m;
    terrain_lod_walk(
        lod,
        [](void* context, int level, int i, int j, const int (*tri)[2], int count) {
            Mesh* mesh = (Mesh*)context;
            mesh->nodes.emplace_back(level, i, j);
            for (int k = 0; k < count; k++)
                mesh->triangles.push_back({tri[3 * k][0], tri[3 * k][1], tri[3 * k + 1][0], tri[3 * k + 1][1],
                                           tri[3 * k + 2][0], tri[3 * k + 2][1]});
        },
        &m);
    return m;
}

// Every cell covered exactly once; every triangle faces up; every edge
// inside the field is used once in each direction (no T-junctions, no gaps).
void check_watertight(const Terrain& t, const TerrainLod& lod, const Mesh& m, const char* where) {
    // A node at a given level spans s = 2 << (size_log2 - level) cells per side. For example, with
    // size_log2 4, a level-4 leaf spans 2 by 2 cells and the level-0 root spans 32 by 32.
    int cells = t.verts - 1;
    std::vector<int> cover((size_t)cells * cells, 0);
    for (auto [level, i, j] : m.nodes) {
        int s = 2 << (lod.size_log2 - level);
        for (int r = j * s; r < (j + 1) * s; r++)
            for (int c = i * s; c < (i + 1) * s; c++) cover[(size_t)c + (size_t)r * cells]++;
    }
    for (size_t k = 0; k < cover.size(); k++) ASSERT_EQ(cover[k], 1) << where << " cell " << k;
    // Directed edges packed as (from col, from row, to col, to row), 16 bits each.
    auto key = [](int a, int b, int c, int d) {
        // Each coordinate must fit in 16 bits; the largest case, b = 8, reaches 512.
        return (uint64_t)a << 48 | (uint64_t)b << 32 | (uint64_t)c << 16 | (uint64_t)d;
    };
    std::vector<uint64_t> edges;
    double area = 0;
    for (const auto& tri : m.triangles) {
        // Up-facing: (p1 - p0) x (p2 - p0) has a positive y component.
        double ax = tri[2] - tri[0], az = tri[3] - tri[1], bx = tri[4] - tri[0], bz = tri[5] - tri[1];
        // This is the y component of the cross product, with col as x and row as z. For corners
        // (0,0), (0,1), (1,0): ax = 0, az = 1, bx = 1, bz = 0, so up = 1.
        double up = az * bx - ax * bz;
        ASSERT_GT(up, 0) << where;
        area += up / 2;
        for (int e = 0; e < 3; e++) {
            int f = (e + 1) % 3;
            edges.push_back(key(tri[2 * e], tri[2 * e + 1], tri[2 * f], tri[2 * f + 1]));
        }
    }
    // The coordinates are integers, so each half-area is exact and the total must equal the cell
    // count exactly.
    EXPECT_EQ(area, (double)cells * cells) << where;
    std::sort(edges.begin(), edges.end());
    // After sorting, a repeated directed edge means two triangles overlap or share a side with the
    // same winding.
    ASSERT_EQ(std::adjacent_find(edges.begin(), edges.end()), edges.end()) << where << ": an edge used twice";
    for (uint64_t e : edges) {
        int a = (int)(e >> 48), b = (int)(e >> 32 & 0xffff), c = (int)(e >> 16 & 0xffff), d = (int)(e & 0xffff);
        // An edge lying along the field's outer boundary has no neighbour on the other side and
        // needs no twin.
        bool border = (a == c && (a == 0 || a == cells)) || (b == d && (b == 0 || b == cells));
        if (border) continue;
        // Every interior edge must appear reversed in an adjacent triangle. A T-junction leaves a
        // long edge whose exact reverse is missing.
        ASSERT_TRUE(std::binary_search(edges.begin(), edges.end(), key(c, d, a, b)))
            << where << " open edge " << a << "," << b << " - " << c << "," << d;
    }
}

TEST(TerrainLod, DrawnNodesTileTheFieldOnceWithoutCracks) {
    struct Case {
        int b;
        float spacing;
    } cases[] = {{0, 2}, {2, 2}, {4, 2}, {6, 1.5f}, {8, 2}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        Terrain t = make_terrain(c.b, c.spacing, hills);
        TerrainLod lod;
        terrain_lod_build(&lod, &t, 0.125 / 50);
        std::uniform_real_distribution<float> pos(-0.2f * t.world_size, 1.2f * t.world_size);
        std::uniform_real_distribution<float> up(0, 300);
        // Cameras range up to 20% beyond each edge of the field and up to 300 high. The first
        // camera sits low over the centre to force the deepest refinement.
        for (int k = 0; k < (c.b < 8 ? 12 : 3); k++) {
            float camera[3] = {pos(rng), up(rng), pos(rng)};
            if (k == 0) camera[0] = camera[2] = t.world_size / 2, camera[1] = 2;
            terrain_lod_refine(&lod, &t, camera);
            Mesh m = walk(&lod);
            std::string where = "b=" + std::to_string(c.b) + " camera " + std::to_string(camera[0]) + "," +
                                std::to_string(camera[1]) + "," + std::to_string(camera[2]);
            check_watertight(t, lod, m, where.c_str());
            // The counters kept by the lod must agree with what the walk delivered.
            EXPECT_EQ(lod.emitted_nodes, (int)m.nodes.size());
            EXPECT_EQ(lod.triangles, (int)m.triangles.size());
        }
    }
}

// A node the visibility test turns down is passed over with everything
// under it: nothing of it is emitted, and none of its descendants is even
// asked about; every other node comes out as without the test.
TEST(TerrainLod, NodesOutOfViewArePassedOverWholly) {
    // A dense error setting, so the level-1 node under test is refined and has emitted
    // descendants.
    Terrain t = make_terrain(5, 4, hills);
    TerrainLod lod;
    terrain_lod_build(&lod, &t, 0.01);
    const float camera[3] = {40, 30, 60};
    terrain_lod_refine(&lod, &t, camera);
    Mesh all = walk(&lod);
    // Turn down the refined level-1 node (1, 0) and look at what is asked.
    ASSERT_TRUE(terrain_lod_is_refined(&lod, 1, 1, 0));
    struct Seen {
        Mesh mesh;
        std::vector<std::tuple<int, int, int>> asked;
    } seen;
    terrain_lod_walk(
        &lod,
        [](void* context, int level, int i, int j, const int (*tri)[2], int count) {
            Mesh& mesh = ((Seen*)context)->mesh;
            mesh.nodes.emplace_back(level, i, j);
            for (int k = 0; k < count; k++)
                mesh.triangles.push_back({tri[3 * k][0], tri[3 * k][1], tri[3 * k + 1][0], tri[3 * k + 1][1],
                                          tri[3 * k + 2][0], tri[3 * k + 2][1]});
        },
        &seen,
        [](void* context, int level, int i, int j) {
            ((Seen*)context)->asked.emplace_back(level, i, j);
            // Only node (1, 1, 0) is rejected; all others pass.
            return !(level == 1 && i == 1 && j == 0);
        });
    // Under node (1, 1, 0) at level L lie i in [2^(L-1), 2^L), j in [0, 2^(L-1)).
    auto under = [](int level, int i, int j) {
        // At level L there are 2^L nodes per side. For L = 2, half = 2, so i is 2 or 3 and j is 0
        // or 1. The rejected node itself is excluded by level > 1.
        if (level < 1) return false;
        int half = 1 << (level - 1);
        return level > 1 && i >= half && i < 2 * half && j < half;
    };
    // No descendant of the rejected node may even reach the visibility callback.
    for (auto [level, i, j] : seen.asked) EXPECT_FALSE(under(level, i, j)) << level << " " << i << " " << j;
    size_t kept = 0;
    // Every node outside the rejected subtree must come out in the same order as in the unfiltered
    // walk.
    for (size_t k = 0; k < all.nodes.size(); k++) {
        auto [level, i, j] = all.nodes[k];
        bool inside = (level == 1 && i == 1 && j == 0) || under(level, i, j);
        if (inside) continue;
        ASSERT_LT(kept, seen.mesh.nodes.size());
        EXPECT_EQ(seen.mesh.nodes[kept], all.nodes[k]);
        kept++;
    }
    EXPECT_EQ(kept, seen.mesh.nodes.size());
    // The rejected node was refined, so something must have been dropped.
    EXPECT_LT(seen.mesh.nodes.size(), all.nodes.size());
    EXPECT_EQ(lod.emitted_nodes, (int)seen.mesh.nodes.size());
    terrain_lod_free(&lod);
    terrain_free(&t);
}

TEST(TerrainLod, ErrorsBoundTheDeviationExactlyAtLeaves) {
    Terrain t = make_terrain(4, 2, hills);
    double g = 0.01;
    TerrainLod lod;
    terrain_lod_build(&lod, &t, g);
    int b = 4;
    for (int level = 0; level <= b; level++) {
        // A node spans s cells per side, from 32 at the root down to 2 at the leaves.
        int s = 2 << (b - level);
        for (int j = 0; j < (1 << level); j++)
            for (int i = 0; i < (1 << level); i++) {
                // The true largest deviation of the heights inside the node
                // from its two triangles.
                auto h = [&](int c, int r) { return (double)t.heights[(size_t)c + (size_t)r * t.verts]; };
                double a = h(i * s, j * s), bb = h(i * s + s, j * s), cc = h(i * s, j * s + s),
                       d = h(i * s + s, j * s + s);
                // The split diagonal alternates in a checkerboard. Even nodes split along u = v,
                // from a to d. Odd nodes split along u + v = 1, from bb to cc.
                bool even = ((i + j) & 1) == 0;
                double worst = 0;
                for (int r = 0; r <= s; r++)
                    for (int c = 0; c <= s; c++) {
                        double u = (double)c / s, v = (double)r / s, p;
                        if (even)
                            p = v >= u ? a + u * (d - cc) + v * (cc - a) : a + u * (bb - a) + v * (d - bb);
                        else
                            p = u + v <= 1 ? a + u * (bb - a) + v * (cc - a)
                                           : d + (1 - u) * (cc - d) + (1 - v) * (bb - d);
                        worst = std::max(worst, std::fabs(h(i * s + c, j * s + r) - p));
                    }
                size_t index = lod_node_index(level, i, j);
                // At leaves the stored deviation is the true one. Above the leaves it only has to
                // be at least as large.
                if (level == b) {
                    EXPECT_NEAR(lod.deviation[index], worst, 1e-4);
                }
                EXPECT_GE(lod.deviation[index], worst - 1e-4) << level << " " << i << " " << j;
                double edge = t.world_size / (double)(1 << level);
                // The error must be at least the square of worst / g plus a fixed multiple of the
                // node's edge length. The 1e-6 slack absorbs float rounding of the stored error.
                double base = worst / g + 0.7071067811865476 * edge;
                EXPECT_GE(lod.error[index], base * base * (1 - 1e-6));
                if (level < b) {
                    // Only the first child (2i, 2j) is checked: the parent must exceed it, raised
                    // by a fixed multiple of half the edge.
                    float child = lod.error[lod_node_index(level + 1, 2 * i, 2 * j)];
                    double raised = std::sqrt(child) + 1.5826829301659018 * edge / 2;
                    EXPECT_GE(lod.error[index], raised * raised * (1 - 1e-6));
                }
            }
    }
}

// On flat ground the expected refinement depends only on horizontal position, so even the camera
// at 500 high gets the same pattern.
TEST(TerrainLod, FlatGroundRefinesOnlyWhereForced) {
    const int b = 7;
    Terrain flat = make_terrain(b, 2, [](int, int) { return 12.0f; });
    Terrain bumpy = make_terrain(b, 2, hills);
    TerrainLod lod, bumpy_lod;
    terrain_lod_build(&lod, &flat, 0.125 / 50);
    terrain_lod_build(&bumpy_lod, &bumpy, 0.125 / 50);
    const float cameras[][3] = {{100, 14, 200}, {3, 40, 3}, {511, 13, 511}, {-50, 20, 600}, {256, 500, 256}};
    for (const auto& camera : cameras) {
        terrain_lod_refine(&lod, &flat, camera);
        for (int level = 0; level < b; level++) {
            int s = 2 << (b - level);
            // The node index holding the camera at this level. For example, x = 100, spacing 2,
            // level 6: s = 4, 100 / 2 / 4 = 12.5, so ci = 12. floor keeps cameras outside the
            // field negative rather than rounding them toward 0.
            int ci = (int)std::floor(camera[0] / flat.spacing / s), cj = (int)std::floor(camera[2] / flat.spacing / s);
            for (int j = 0; j < (1 << level); j++)
                for (int i = 0; i < (1 << level); i++) {
                    // Levels below b - 4 (0 to 2 here) are always refined. At deeper levels,
                    // refinement is expected only within 2 nodes of the camera's node in both i
                    // and j.
                    bool forced = level < b - 4 || (std::abs(i - ci) <= 2 && std::abs(j - cj) <= 2);
                    ASSERT_EQ(terrain_lod_is_refined(&lod, level, i, j), forced)
                        << level << " " << i << " " << j << " camera " << camera[0] << "," << camera[2];
                }
        }
        Mesh m = walk(&lod);
        terrain_lod_refine(&bumpy_lod, &bumpy, camera);
        Mesh more = walk(&bumpy_lod);
        // The same cameras over hills must draw more than over flat ground.
        EXPECT_GT(more.triangles.size(), m.triangles.size());
    }
}

// Loads the rabbithill terrain from the test data, with a temporary home directory searched first.
// TearDown frees the terrain and the file index.
struct DefaultTrack : ::testing::Test {
    TempDir home;
    Terrain t;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        ASSERT_EQ(terrain_load(&t, "rabbithill"), 1);
    }
    void TearDown() override {
        terrain_free(&t);
        files_free_index();
    }
};

TEST_F(DefaultTrack, TrianglesFallAsTheCameraRises) {
    TerrainLod lod;
    terrain_lod_build(&lod, &t, 0.125 / 70);
    float x = 280, z = 700;
    float ground = terrain_height_at(&t, x, z);
    // Starts far above any count so the first comparison passes.
    int previous = 1 << 30;
    for (float above : {2.0f, 30.0f, 150.0f, 600.0f, 2500.0f}) {
        float camera[3] = {x, ground + above, z};
        terrain_lod_refine(&lod, &t, camera);
        Mesh m = walk(&lod);
        printf("camera %6.0f ft above the start: %zu triangles\n", above, m.triangles.size());
        // The triangle count must drop strictly at each greater height.
        EXPECT_LT((int)m.triangles.size(), previous) << above;
        previous = (int)m.triangles.size();
    }
    // A finer detail setting draws more.
    TerrainLod fine;
    // A smaller third argument gives more detail: 0.125 / 90 against 0.125 / 70.
    terrain_lod_build(&fine, &t, 0.125 / 90);
    float camera[3] = {x, ground + 30, z};
    // The loop left lod refined for 2500 ft, so it is refined again at 30 ft before the
    // comparison.
    terrain_lod_refine(&lod, &t, camera);
    terrain_lod_refine(&fine, &t, camera);
    EXPECT_GT(walk(&fine).triangles.size(), walk(&lod).triangles.size());
}

TEST_F(DefaultTrack, HeightChangesReachTheErrorsWithinTheBudget) {
    TerrainLod lod;
    terrain_lod_build(&lod, &t, 0.125 / 50);
    // A freshly built lod has no pending change, so the first update completes at once.
    EXPECT_TRUE(terrain_lod_update_errors(&lod, &t, lod_frame_budget));
    // A spike far from the camera: flat before, refined after the errors
    // have caught up, and not before the pass completes.
    int col = 400, row = 100;
    // The camera stands 150 units beside the vertex horizontally and 20 above its old height.
    float camera[3] = {col * t.spacing + 150, terrain_vertex_height(&t, col, row) + 20, row * t.spacing};
    auto leaf_parent_refined = [&] {
        terrain_lod_refine(&lod, &t, camera);
        // The level-7 node holds 4 by 4 cells, so vertex (400, 100) falls in node (100, 25).
        return terrain_lod_is_refined(&lod, 7, col / 4, row / 4);
    };
    bool before = leaf_parent_refined();
    terrain_set_height(&t, col, row, terrain_vertex_height(&t, col, row) + 40);
    // change_count is bumped by hand after the height edit.
    t.change_count++;
    size_t nodes = lod_node_count(8);
    int frames = 0;
    // Each call does at most lod_frame_budget of work and returns true once the pass over all
    // nodes is complete.
    while (!terrain_lod_update_errors(&lod, &t, lod_frame_budget)) {
        frames++;
        ASSERT_LT(frames, 1000);
        if (frames == 1) {
            // Midway through the pass, refinement still sees the old errors.
            EXPECT_EQ(leaf_parent_refined(), before);
        }
    }
    // This is a ceiling division of the total work by the budget. The loop does not count the call
    // that returns true, hence frames + 1.
    int expected = (int)((nodes * lod_node_work + lod_frame_budget - 1) / lod_frame_budget);
    EXPECT_EQ(frames + 1, expected);
    EXPECT_FALSE(before);
    EXPECT_TRUE(leaf_parent_refined());
    // No further work without a change.
    EXPECT_TRUE(terrain_lod_update_errors(&lod, &t, 0));
}
}  // namespace
