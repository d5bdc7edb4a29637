// Which ground textures exist and what they cover, on the CPU: the
// low-detail textures (per-vertex normal and light, one texel per vertex)
// with their dirty blocks and the reshade round-robin; the 128-cell block
// textures of the whole field; and the six-level pyramid of painted textures
// that follows the camera (a 4 x 4 window per level, each level covering
// twice the ground of the one below), with the change stamps that choose
// which painted texture to repaint after the ground changed. The GL side
// (terrain_render) keeps the texture names beside these records.
#pragma once

#include <cstdint>
#include <vector>

struct Terrain;

constexpr int pyramid_levels = 6;
constexpr int pyramid_window = 4;  // textures per side of a level's window
constexpr int pyramid_unset = -1000000;
constexpr int low_detail_block_cells = 384;
constexpr int low_detail_margin = 64;  // cells each low-detail texture reaches past its block
constexpr int low_detail_max_texels = 512;
constexpr int block_texture_cells = 128;

// One painted texture: the ground it covers and whether it shows it.
struct PaintedTexture {
    int col = pyramid_unset, row = pyramid_unset;  // texture index on its level
    bool painted = false;
    int changed = 0;      // stamp of the oldest change since painting; 0 = none
    bool looks_changed = false;  // its colour and shine too, not only the shading
    int painted_frame = 0;
};

struct TerrainPyramid {
    int size_log2 = -1;   // b
    int field_cells = 0;  // 2^(b+1)
    int finest_level = 0;  // levels below this are not used (texture detail)

    // Low-detail textures: blocks per side, per block the vertex rectangle
    // (col0, row0, col1, row1) changed since its last refresh (empty when
    // col1 < col0: not dirty), and the round-robin cursor. A vertex near a
    // block edge lives in two textures, so each keeps its own rectangle.
    int low_blocks = 0;
    std::vector<int> low_dirty;
    int low_cursor = 0;
    int reshade_counter = 0;

    // Block textures: one per 128 cells (at least one, covering a smaller
    // field whole).
    int blocks = 0;       // per side
    int block_cells = 0;  // cells each covers
    std::vector<PaintedTexture> block;

    // Pyramid: per level the window origin (texture column and row) and a
    // 4 x 4 ring addressed by (col mod 4, row mod 4).
    int centre_x = pyramid_unset, centre_z = pyramid_unset;  // camera cell
    int origin_col[pyramid_levels], origin_row[pyramid_levels];
    PaintedTexture ring[pyramid_levels][pyramid_window * pyramid_window];

    int change_stamp = 0;  // counts changes, for the oldest-first repaint
    int frame = 0;         // terrain frame counter (texture ages)
};

// Layout of low-detail block K along one axis: first vertex, vertex count
// covered and texture size (a power of two, at most 512).
struct LowDetailSpan {
    int first, count, texels;
};
LowDetailSpan low_detail_span(const TerrainPyramid* p, int k);
// The low-detail block whose texture holds the vertices of the cell span
// starting at CELL (the span of a drawn node, at most 128 cells).
int low_detail_block_of(const TerrainPyramid* p, int cell);

// Sets up the records for TERRAIN: every low-detail block dirty-free, every
// block texture and pyramid texture unpainted, the centre unset.
void terrain_pyramid_init(TerrainPyramid* p, const Terrain* terrain, int finest_level);

// The ground at cells [col0, col1] x [row0, row1] changed (erosion, the
// editor): the low-detail blocks there become dirty.
void terrain_pyramid_mark_heights(TerrainPyramid* p, int col0, int row0, int col1, int row1);
// Painted textures over the cells [col0, col1] x [row0, row1] show stale
// ground (decal edits, painting): each gets a change stamp unless it
// already has one, and is repainted whole.
void terrain_pyramid_invalidate(TerrainPyramid* p, int col0, int row0, int col1, int row1);
// The same when only the shading there changed (heights, through refreshed
// vertex texels): unless their look changed as well, only their normal maps
// are repainted.
void terrain_pyramid_invalidate_shading(TerrainPyramid* p, int col0, int row0, int col1, int row1);
// Once per frame with THRESHOLD = 2^reshade_delay - 1 (0 in the editor):
// the counter runs up to the threshold, and when it reaches it the next
// dirty low-detail block (round-robin) is returned, its changed rectangle
// (col0, row0, col1, row1) put in RECT and cleared, and the counter
// restarts. -1 when nothing is due.
int terrain_pyramid_next_reshade(TerrainPyramid* p, int threshold, int rect[4]);
int terrain_pyramid_reshades_pending(const TerrainPyramid* p);
// Recomputes the stale vertex texels in RECT (a block's changed vertices)
// and stamps the painted textures over them.
void terrain_pyramid_refresh_low(TerrainPyramid* p, Terrain* terrain, const int rect[4]);

// The window origin of LEVEL for a camera in cell (CX, CZ).
void pyramid_window_origin(const TerrainPyramid* p, int level, int cx, int cz, int* col, int* row);
// Moves every level's window to the camera cell: textures still in a window
// keep their ground and paint; slots that now cover new ground become
// unpainted. Unset cells move every window off the field.
void terrain_pyramid_recentre(TerrainPyramid* p, int cx, int cz);
// Whether texture (COL, ROW) of LEVEL lies on the field.
bool pyramid_texture_on_field(const TerrainPyramid* p, int level, int col, int row);
// The slot of LEVEL that should be painted next (rows in order, columns in
// order within a row), or -1.
int pyramid_next_unpainted(const TerrainPyramid* p, int level);
// The painted texture (level, slot) or block (level -1, slot = block index)
// whose ground changed longest ago, or slot -1.
void pyramid_oldest_invalidated(const TerrainPyramid* p, bool blocks, int* level, int* slot);
// The frame counter value when the oldest block texture was painted.
int pyramid_oldest_block_frame(const TerrainPyramid* p);

// The texture a node of SIZE cells at cell (X0, Z0) is drawn with: the
// finest used level whose window holds it in one painted texture (LEVEL
// 0..5, SLOT in the ring), else its block texture (LEVEL -1, SLOT = block
// index). A slot that moved to new ground still shows its old ground until
// it is repainted, so it is passed over meanwhile.
// ORIGIN and CELLS give the texture's ground for texture coordinates.
struct NodeTexture {
    int level, slot;
    int origin_x, origin_z;  // first cell the texture covers
    int cells;               // cells it covers per side
};
NodeTexture pyramid_texture_for(const TerrainPyramid* p, int x0, int z0, int size);
// Cells covered by one texture of LEVEL.
inline int pyramid_texture_cells(int level) { return 2 << level; }
