// The height field: one square grid of heights in the x-z plane (y up, corner
// vertex at world (0, 0)), with its ground tiles, light levels and the
// change tracking that erosion and the editor drive. The game's is part of
// the loaded track (track/track.h); every deformation goes through
// terrain_set_height.
//
// Grid: n = 2^(b+1) + 1 vertices per side; vertex (col, row) sits at world
// (col * spacing, height, row * spacing), stored at col + row * n. Each cell
// is split along a diagonal that alternates like a chessboard: cells with
// col + row even join (col, row)-(col+1, row+1), odd cells join
// (col+1, row)-(col, row+1). A ground tile covers 2 x 2 cells.
#pragma once

#include "track/decals.h"
#include "track/tiles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct Lighting;
struct TerrainRenderState;

constexpr int max_terrain_size_log2 = 12;

struct Terrain {
    int size_log2 = 0;       // b
    int verts = 0;           // n, vertices per side; 0 = nothing loaded
    float spacing = 0;       // a, distance between neighbouring vertices
    float inv_spacing = 0;   // 1 / a
    float world_size = 0;    // a * 2^(b+1)
    float double_spacing = 0;  // 2a, the edge of one ground tile
    float max_height = 0, min_height = 0;

    std::vector<float> heights;       // n * n current heights
    std::vector<float> base_heights;  // heights as loaded (erosion limits)
    std::vector<uint8_t> light;       // n * n light level, 255 = fully lit
    std::vector<uint8_t> tilemap;     // 2^b * 2^b tile indices
    std::vector<uint8_t> vertex_rgb;  // n * n * 3: normal x, light, normal z
    std::vector<float> triangle_normals;  // 3 per triangle, 2 triangles per cell

    // Change tracking: one bit per vertex / triangle.
    std::vector<uint64_t> vertex_changed, rgb_stale, normal_stale;
    int change_count = 0;  // bumped by each deformation after its batch of writes
    int modified = 0;      // 7 after any height write; the editor clears bits as it saves
    int frozen = 0;        // non-zero: height writes are ignored

    std::vector<GroundTile> tiles;  // the ground tile table, at most 256
    int tile_count = 0;
    std::vector<Decal> decals;

    // Terrain renderer state: the level-of-detail centre (in cells, unset =
    // -1000000), the painted texture size (set by the renderer from its
    // parameters), and everything else the renderer keeps (meshes,
    // textures, framebuffer), owned through its hooks.
    int lod_centre_x = -1000000, lod_centre_z = -1000000;
    int texture_dim = 128;
    TerrainRenderState* render = nullptr;
};

// Calls the terrain renderer makes during terrain_load and terrain_free.
// Installed by the renderer; every pointer null headless.
struct TerrainRendererHooks {
    void (*heights_loaded)(Terrain*);   // build the level-of-detail arrays
    void (*create_buffers)(Terrain*);   // streaming vertex buffer, framebuffer
    void (*create_textures)(Terrain*);  // low-detail and level-of-detail textures
    void (*release)(Terrain*);          // free everything in `render`
    // Heights changed in the vertex rectangle [col0, col1] x [row0, row1]:
    // the shading there is due for a refresh.
    void (*heights_changed)(Terrain*, int col0, int row0, int col1, int row1);
};
extern TerrainRendererHooks g_terrain_renderer;

// Loads "@TRACK_DIR/terrain.hf" and the files that go with it; 1 on success,
// 0 on failure (messages shown, terrain left empty).
int terrain_load(Terrain* terrain, const char* track_dir);
// A field made in memory, as a load leaves one but without a renderer:
// 2^(b+1) cells of SPACING per side (b = SIZE_LOG2, clamped to 0..12), every
// height and base height HEIGHT, fully lit, all one default ground tile.
// Bad numbers leave the terrain empty.
void terrain_make_field(Terrain* terrain, int size_log2, float spacing, float height);
// Releases everything and returns to the empty state.
void terrain_free(Terrain* terrain);
// Writes terrain.png, terrain.hf (header only), shading.ppm, shadingx2.ppm,
// tilemap and decals into "@TRACK_DIR/" through temporary files. Every
// writer runs; a failed one is reported and the result is 0.
int terrain_save(Terrain* terrain, const char* track_dir, const Lighting* lighting);

// Surface height under (x, z); outside the grid the edge heights continue.
float terrain_height_at(const Terrain* terrain, float x, float z);
// The same of the heights as loaded (base_heights), on the same triangle.
float terrain_base_height_at(const Terrain* terrain, float x, float z);
// Upward normal of the triangle under (x, z), not normalised: y = spacing^2.
void terrain_normal_at(const Terrain* terrain, float x, float z, float out[3]);
// Unit normal at a vertex (mean of the touching triangles' unit normals);
// refreshes stale triangle normals on the way.
void terrain_vertex_normal(Terrain* terrain, int col, int row, float out[3]);
// Tile index under (x, z), clamped to the grid.
int terrain_tile_at(const Terrain* terrain, float x, float z);
// The tile record for an index; an index past the table gives a default tile.
const GroundTile* terrain_tile(const Terrain* terrain, int index);
// The only write to the heights. Ignored outside the grid or while frozen.
void terrain_set_height(Terrain* terrain, int col, int row, float h);
// After a batch of height writes to the vertices [col0, col1] x [row0, row1]:
// tells the renderer that the shading there and one vertex around is due
// for a refresh. The caller bumps change_count.
void terrain_heights_changed(Terrain* terrain, int col0, int row0, int col1, int row1);
// Puts every height back to its loaded value (base_heights), frozen or not,
// and tells the renderer where the ground changed; the number of vertices
// put back.
int terrain_restore_base(Terrain* terrain);
// Height of vertex (col, row) with col and row clamped to the grid (inline:
// the contact queries read every corner of every triangle near a wheel).
inline float terrain_vertex_height(const Terrain* terrain, int col, int row) {
    if (terrain->verts == 0) return 0;
    col = std::clamp(col, 0, terrain->verts - 1);
    row = std::clamp(row, 0, terrain->verts - 1);
    return terrain->heights[(size_t)col + (size_t)row * (size_t)terrain->verts];
}
// Static lighting colour of a vertex (used by the save).
void terrain_shade_color(Terrain* terrain, const Lighting* lighting, int col, int row, uint8_t rgb[3]);
// Recomputes vertex_rgb where rgb_stale is set in the vertex rectangle
// [col0, col1] x [row0, row1] (clipped) and clears those bits.
void terrain_refresh_rgb(Terrain* terrain, int col0, int row0, int col1, int row1);

// Bit helpers for the change-tracking sets.
inline bool bit_test(const std::vector<uint64_t>& bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
inline void bit_set(std::vector<uint64_t>& bits, size_t i) { bits[i >> 6] |= (uint64_t)1 << (i & 63); }
inline void bit_clear(std::vector<uint64_t>& bits, size_t i) { bits[i >> 6] &= ~((uint64_t)1 << (i & 63)); }
// Index of triangle K (0, 1) of cell (col, row) in triangle_normals and normal_stale.
inline size_t terrain_triangle_index(const Terrain* t, int col, int row, int k) {
    return (size_t)row * (size_t)(2 * (t->verts - 1)) + (size_t)(2 * col + k);
}
// The three corners (col, row pairs) of triangle K of cell (col, row), in
// counter-clockwise order seen from above.
inline void terrain_triangle_corners(int col, int row, int k, int corners[3][2]) {
    auto set = [&](int i, int c, int r) {
        corners[i][0] = c;
        corners[i][1] = r;
    };
    if (((col + row) & 1) == 0) {
        // Diagonal (col, row)-(col+1, row+1): k 0 lies on the -x side of it.
        set(0, col, row);
        set(1, col + 1, row + 1);
        if (k == 0)
            set(2, col, row + 1);
        else
            set(2, col + 1, row);
    } else {
        // Diagonal (col+1, row)-(col, row+1): k 0 holds the corner (col, row).
        set(0, col + 1, row);
        set(1, col, row + 1);
        if (k == 0)
            set(2, col, row);
        else
            set(2, col + 1, row + 1);
    }
}
