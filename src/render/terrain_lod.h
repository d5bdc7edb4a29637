// The terrain's level-of-detail mesh on the CPU: a quadtree over the height
// field whose nodes carry an error (how far the node's two triangles stray
// from the heights inside it, grown by the node's size), refined each frame
// around the camera, and emitted as crack-free triangles. No GL here; the
// terrain renderer turns the emitted nodes into vertices.
//
// Level l = 0 (root) .. b (leaves, one ground tile of 2 x 2 cells) has 4^l
// nodes; node (l, i, j) covers cells [i*s, (i+1)*s] x [j*s, (j+1)*s] with
// s = 2^(b+1-l), and is numbered (4^l - 1)/3 + i + j*2^l. Its two triangles
// split it along the diagonal that alternates like the cells' own: (i + j)
// even joins its (x0, z0) and (x1, z1) corners, odd the other two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Terrain;

// Work units of one node's error update; the per-frame budget during play.
constexpr int lod_node_work = 10;
constexpr int lod_frame_budget = 8000;
// Nodes of levels coarser than b - 4 are always refined, and per level a
// window of this many nodes on each side of the camera's node.
constexpr int lod_always_refined_depth = 4;
constexpr int lod_forced_window = 2;
// Room for the outline of any drawn node: nodes are at most 32 cells wide
// (coarser levels are always refined), so at most 31 split points per edge.
constexpr int lod_max_outline = 4 * 64;

struct TerrainLod {
    int size_log2 = -1;  // b; -1 = nothing built
    double divisor = 0.0025;  // g: a deviation of m counts as m / g of distance
    float world_size = 0, spacing = 0;
    std::vector<float> error;       // e per node (squared distance), used for drawing
    std::vector<float> next_error;  // filled by a recomputation, then swapped in
    std::vector<float> deviation;   // m per node, bottom-up scratch of the recomputation
    std::vector<uint8_t> refined;   // this frame's refinement, one byte per node

    // Incremental recomputation after height changes: the change count the
    // errors describe, and where an unfinished pass resumes.
    int change_count = 0;
    bool recomputing = false;
    int pass_change_count = 0;
    int resume_level = 0;
    size_t resume_index = 0;

    // This frame: the camera and what the walk produced.
    float camera[3] = {0, 0, 0};
    int emitted_nodes = 0;
    int triangles = 0;
};

inline size_t lod_level_start(int level) { return (((size_t)1 << (2 * level)) - 1) / 3; }
inline size_t lod_node_index(int level, int i, int j) {
    return lod_level_start(level) + (size_t)i + ((size_t)j << level);
}
inline size_t lod_node_count(int size_log2) { return lod_level_start(size_log2 + 1); }

// Builds the arrays for TERRAIN and computes every error in full. DIVISOR is
// g = 0.125 / ground_detail (or --detail).
void terrain_lod_build(TerrainLod* lod, const Terrain* terrain, double divisor);
void terrain_lod_free(TerrainLod* lod);
// Follows the terrain's change_count: starts a recomputation when it moved
// and continues one within BUDGET work units (negative: no limit). The new
// errors replace the old ones when a pass completes. True when the errors
// are up to date.
bool terrain_lod_update_errors(TerrainLod* lod, const Terrain* terrain, int budget);

// This frame's refinement for a camera at CAMERA (world x, y, z): the forced
// levels and windows, then every node whose error exceeds its squared
// distance from the camera (horizontal distance to the node's centre, and
// the camera's height above the ground at that centre).
void terrain_lod_refine(TerrainLod* lod, const Terrain* terrain, const float camera[3]);
bool terrain_lod_is_refined(const TerrainLod* lod, int level, int i, int j);

// Calls EMIT for every node that is drawn (not refined, all its ancestors
// refined), in quadtree order, with its triangles (terrain_lod_triangles).
// Counts emitted_nodes and triangles. With VISIBLE, a node (drawn or
// refined) for which it says false is passed over with everything under
// it: nothing of it can be seen, and working out its triangles would be
// wasted.
typedef void (*LodEmit)(void* context, int level, int i, int j, const int (*triangles)[2], int count);
typedef bool (*LodVisible)(void* context, int level, int i, int j);
void terrain_lod_walk(TerrainLod* lod, LodEmit emit, void* context, LodVisible visible = nullptr);

// The outline of a drawn node as grid vertices (col, row), counter-clockwise
// seen from above (x right, z down), starting at its (x0, z0) corner: the
// four corners plus every vertex where a finer neighbour's edge meets it.
// Returns the number of points (4 when no neighbour is finer); at most
// MAX_POINTS are written.
int terrain_lod_outline(const TerrainLod* lod, int level, int i, int j, int (*points)[2], int max_points);
// Triangles of a drawn node as grid vertices, three per triangle, each
// facing up: two along the node's diagonal, or a fan from the node's centre
// vertex when its outline has more than four points. Returns the triangle
// count; TRIANGLES needs room for 3 * max(2, outline points).
int terrain_lod_triangles(const TerrainLod* lod, int level, int i, int j, int (*triangles)[2], int max_points);
