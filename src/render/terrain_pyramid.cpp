/*
 * Keeps the CPU-side records of the ground textures. Height edits grow a dirty rectangle per
 * low-detail block. terrain_pyramid_next_reshade hands those rectangles out one at a time, in
 * turn, and terrain_pyramid_refresh_low turns each into shading invalidations. Invalidation stamps
 * painted textures with a rising counter, so the oldest change is repainted first.
 * terrain_pyramid_recentre slides each level's 4 x 4 window after the camera, and
 * pyramid_texture_for picks the finest painted texture for a mesh node. terrain_pyramid_init
 * resets everything and must come first.
 */
#include "render/terrain_pyramid.h"
#include "track/terrain.h"

#include <algorithm>
#include <cstring>

namespace {
int textures_per_side(const TerrainPyramid* p, int level) {
    // A level's textures cover 2^(level+1) cells of a 2^(size_log2+1)-cell field, so
    // 2^(size_log2-level) fit per side: size_log2 = 10 at level 3 gives 128. Coarser levels give 1
    // instead of shifting by a negative amount.
    return level <= p->size_log2 ? 1 << (p->size_log2 - level) : 1;
}

// Closed intervals: touching ends count, so [0, 4] and [4, 8] overlap.
bool spans_overlap(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }

void stamp_change(TerrainPyramid* p, PaintedTexture* t, bool looks) {
    if (!t->painted) return;
    // Only the first change since painting takes a stamp, so the stamp is the oldest pending
    // change. Unpainted textures are skipped because they will be painted whole anyway.
    if (t->changed == 0) t->changed = ++p->change_stamp;
    // ORed, so a later shading-only change never clears an earlier change of look.
    t->looks_changed |= looks;
}

void invalidate(TerrainPyramid* p, int col0, int row0, int col1, int row1, bool looks) {
    for (int level = 0; level < pyramid_levels; level++) {
        int cells = pyramid_texture_cells(level);
        for (PaintedTexture& t : p->ring[level]) {
            // Slots never placed, and slots off the field, are never drawn, so they need no stamp.
            if (t.col == pyramid_unset || !pyramid_texture_on_field(p, level, t.col, t.row)) continue;
            // The texture's span ends inclusively at (col + 1) * cells, so a change on a shared
            // edge vertex stamps the textures on both sides.
            if (spans_overlap(t.col * cells, (t.col + 1) * cells, col0, col1) &&
                spans_overlap(t.row * cells, (t.row + 1) * cells, row0, row1))
                stamp_change(p, &t, looks);
        }
    }
    // Block textures cover the whole field, so every block is checked, not just a window.
    for (PaintedTexture& t : p->block) {
        int cells = p->block_cells;
        if (spans_overlap(t.col * cells, (t.col + 1) * cells, col0, col1) &&
            spans_overlap(t.row * cells, (t.row + 1) * cells, row0, row1))
            stamp_change(p, &t, looks);
    }
}
}  // namespace

LowDetailSpan low_detail_span(const TerrainPyramid* p, int k) {
    int n = p->field_cells;  // the last vertex
    // The block reaches low_detail_margin cells before its nominal start. Block 1 starts at 384 -
    // 64 = 320.
    int first = std::max(0, k * low_detail_block_cells - low_detail_margin);
    // The last block stretches to the last vertex. Otherwise the span reaches 63 cells past its
    // nominal end: block 0 ends at 447, giving a count of 448.
    int last = k == p->low_blocks - 1 ? n : std::min(n, (k + 1) * low_detail_block_cells + low_detail_margin - 1);
    int count = last - first + 1;
    int texels = 1;
    while (texels < count) texels <<= 1;
    return {first, count, std::min(texels, low_detail_max_texels)};
}

int low_detail_block_of(const TerrainPyramid* p, int cell) {
    // Cells past the last block's nominal end belong to the last block, which stretches to the
    // field edge.
    return std::clamp(cell / low_detail_block_cells, 0, p->low_blocks - 1);
}

void terrain_pyramid_init(TerrainPyramid* p, const Terrain* terrain, int finest_level) {
    *p = TerrainPyramid();
    // An empty terrain keeps size_log2 = -1, which terrain_pyramid_recentre checks before touching
    // any window.
    if (terrain->verts == 0) return;
    p->size_log2 = terrain->size_log2;
    p->field_cells = terrain->verts - 1;
    p->finest_level = std::clamp(finest_level, 0, pyramid_levels);
    // About one low-detail block per three 128-cell blocks, rounded to nearest: 2048 cells gives
    // (16 + 2) / 3 = 6.
    p->low_blocks = std::max(1, (p->field_cells / block_texture_cells + 2) / 3);
    p->low_dirty.assign((size_t)(4 * p->low_blocks * p->low_blocks), 0);
    // Each entry is four ints (col0, row0, col1, row1). col1 = -1 below col0 = 0 is the empty form
    // tested by r[2] < r[0].
    for (size_t k = 0; k < p->low_dirty.size(); k += 4) p->low_dirty[k + 2] = -1;
    // A field smaller than 128 cells gets one block covering it whole.
    p->block_cells = std::min(block_texture_cells, p->field_cells);
    p->blocks = p->field_cells / p->block_cells;
    p->block.assign((size_t)(p->blocks * p->blocks), PaintedTexture());
    for (int b = 0; b < p->blocks * p->blocks; b++) {
        p->block[(size_t)b].col = b % p->blocks;
        p->block[(size_t)b].row = b / p->blocks;
    }
    for (int level = 0; level < pyramid_levels; level++) {
        p->origin_col[level] = p->origin_row[level] = pyramid_unset;
        for (PaintedTexture& t : p->ring[level]) t = PaintedTexture();
    }
}

void terrain_pyramid_mark_heights(TerrainPyramid* p, int col0, int row0, int col1, int row1) {
    for (int kz = 0; kz < p->low_blocks; kz++) {
        LowDetailSpan sz = low_detail_span(p, kz);
        int last_row = sz.first + sz.count - 1;
        if (!spans_overlap(sz.first, last_row, row0, row1)) continue;
        for (int kx = 0; kx < p->low_blocks; kx++) {
            LowDetailSpan sx = low_detail_span(p, kx);
            int last_col = sx.first + sx.count - 1;
            if (!spans_overlap(sx.first, last_col, col0, col1)) continue;
            int* r = &p->low_dirty[(size_t)(4 * (kx + kz * p->low_blocks))];
            // The change is clipped to this block's span, since each block keeps its own
            // rectangle.
            int c0 = std::max(col0, sx.first), r0 = std::max(row0, sz.first);
            int c1 = std::min(col1, last_col), r1 = std::min(row1, last_row);
            // An empty rectangle is replaced. A dirty one grows to the bounding box of old and
            // new, e.g. [10, 20] then [30, 40] gives [10, 40].
            if (r[2] < r[0]) {
                r[0] = c0, r[1] = r0, r[2] = c1, r[3] = r1;
            } else {
                r[0] = std::min(r[0], c0), r[1] = std::min(r[1], r0);
                r[2] = std::max(r[2], c1), r[3] = std::max(r[3], r1);
            }
        }
    }
}

void terrain_pyramid_invalidate(TerrainPyramid* p, int col0, int row0, int col1, int row1) {
    invalidate(p, col0, row0, col1, row1, true);
}

void terrain_pyramid_invalidate_shading(TerrainPyramid* p, int col0, int row0, int col1, int row1) {
    invalidate(p, col0, row0, col1, row1, false);
}

int terrain_pyramid_next_reshade(TerrainPyramid* p, int threshold, int rect[4]) {
    // Throttling: with threshold 3, three calls return -1 and the fourth scans. The counter
    // restarts even when nothing is dirty.
    if (p->reshade_counter < threshold) {
        p->reshade_counter++;
        return -1;
    }
    p->reshade_counter = 0;
    int count = p->low_blocks * p->low_blocks;
    for (int k = 0; k < count; k++) {
        // Starts after the last block served, so one busy block cannot starve the others.
        int b = (p->low_cursor + k) % count;
        int* r = &p->low_dirty[(size_t)(4 * b)];
        if (r[2] < r[0]) continue;
        memcpy(rect, r, 4 * sizeof(int));
        // Back to the empty form set up by terrain_pyramid_init.
        r[0] = 0, r[2] = -1;
        p->low_cursor = (b + 1) % count;
        return b;
    }
    return -1;
}

int terrain_pyramid_reshades_pending(const TerrainPyramid* p) {
    int pending = 0;
    // A rectangle is pending when col1 >= col0.
    for (size_t k = 0; k < p->low_dirty.size(); k += 4) pending += p->low_dirty[k + 2] >= p->low_dirty[k];
    return pending;
}

void terrain_pyramid_refresh_low(TerrainPyramid* p, Terrain* terrain, const int rect[4]) {
    terrain_refresh_rgb(terrain, rect[0], rect[1], rect[2], rect[3]);
    // A vertex texel shades the cells on both sides of it.
    terrain_pyramid_invalidate_shading(p, rect[0] - 1, rect[1] - 1, rect[2], rect[3]);
}

void pyramid_window_origin(const TerrainPyramid* p, int level, int cx, int cz, int* col, int* row) {
    if (cx == pyramid_unset || cz == pyramid_unset) {
        *col = *row = pyramid_unset;
        return;
    }
    int high = std::max(0, textures_per_side(p, level) - pyramid_window);
    auto origin = [&](int c) {
        // Keep the arithmetic away from overflow for absurd cells.
        long v = ((long)std::clamp(c, -(1 << 28), 1 << 28) - (1L << level)) >> (level + 1);
        // Clamped so the window stays on the field: high is textures_per_side - 4, or 0 when fewer
        // fit.
        return (int)std::clamp(v - 1, 0L, (long)high);
    };
    *col = origin(cx);
    *row = origin(cz);
}

bool pyramid_texture_on_field(const TerrainPyramid* p, int level, int col, int row) {
    int n = textures_per_side(p, level);
    return col >= 0 && row >= 0 && col < n && row < n;
}

void terrain_pyramid_recentre(TerrainPyramid* p, int cx, int cz) {
    p->centre_x = cx;
    p->centre_z = cz;
    if (p->size_log2 < 0) return;
    for (int level = pyramid_levels - 1; level >= 0; level--) {
        int oc, orow;
        pyramid_window_origin(p, level, cx, cz, &oc, &orow);
        p->origin_col[level] = oc;
        p->origin_row[level] = orow;
        if (oc == pyramid_unset) {
            for (PaintedTexture& t : p->ring[level]) t = PaintedTexture();
            continue;
        }
        for (int row = orow; row < orow + pyramid_window; row++)
            for (int col = oc; col < oc + pyramid_window; col++) {
                // The window spans four consecutive columns and rows, so (col mod 4, row mod 4) is
                // unique in it. A texture still inside after a move keeps its slot and its paint.
                PaintedTexture& t = p->ring[level][(col & 3) + 4 * (row & 3)];
                if (t.col == col && t.row == row) continue;
                t = PaintedTexture();
                t.col = col;
                t.row = row;
                // Ground off the field is never drawn: nothing to paint.
                t.painted = !pyramid_texture_on_field(p, level, col, row);
            }
    }
}

int pyramid_next_unpainted(const TerrainPyramid* p, int level) {
    int oc = p->origin_col[level], orow = p->origin_row[level];
    if (oc == pyramid_unset) return -1;
    for (int row = orow; row < orow + pyramid_window; row++)
        for (int col = oc; col < oc + pyramid_window; col++) {
            int slot = (col & 3) + 4 * (row & 3);
            if (!p->ring[level][slot].painted) return slot;
        }
    return -1;
}

void pyramid_oldest_invalidated(const TerrainPyramid* p, bool blocks, int* level, int* slot) {
    *level = -1;
    *slot = -1;
    int oldest = 0;
    auto consider = [&](const PaintedTexture& t, int l, int s) {
        // Unpainted or unchanged textures are skipped. Only a strictly older stamp wins, so ties
        // keep the first found.
        if (!t.painted || t.changed == 0 || (oldest != 0 && t.changed >= oldest)) return;
        oldest = t.changed;
        *level = l;
        *slot = s;
    };
    if (blocks) {
        for (int b = 0; b < (int)p->block.size(); b++) consider(p->block[(size_t)b], -1, b);
        return;
    }
    for (int l = 0; l < pyramid_levels; l++)
        for (int s = 0; s < pyramid_window * pyramid_window; s++)
            if (pyramid_texture_on_field(p, l, p->ring[l][s].col, p->ring[l][s].row)) consider(p->ring[l][s], l, s);
}

int pyramid_oldest_block_frame(const TerrainPyramid* p) {
    // Starts at the current frame, so an empty block list gives an age of 0.
    int oldest = p->frame;
    for (const PaintedTexture& t : p->block) oldest = std::min(oldest, t.painted_frame);
    return oldest;
}

NodeTexture pyramid_texture_for(const TerrainPyramid* p, int x0, int z0, int size) {
    // Levels are tried from the finest in use upward, so the first match is the finest.
    for (int level = p->finest_level; level < pyramid_levels; level++) {
        int cells = pyramid_texture_cells(level);
        // Only the texture holding the node's first cell is checked, so a node larger than one
        // texture skips the level.
        if (size > cells || p->origin_col[level] == pyramid_unset) continue;
        int col = x0 / cells, row = z0 / cells;
        if (col < p->origin_col[level] || col >= p->origin_col[level] + pyramid_window ||
            row < p->origin_row[level] || row >= p->origin_row[level] + pyramid_window ||
            !pyramid_texture_on_field(p, level, col, row))
            continue;
        int slot = (col & 3) + 4 * (row & 3);
        // A slot moved to new ground still shows the old ground until it is painted.
        if (!p->ring[level][slot].painted) continue;
        return {level, slot, col * cells, row * cells, cells};
    }
    // The max keeps the division defined when block_cells is 0. The clamps then always yield a
    // valid block index.
    int cells = std::max(p->block_cells, 1);
    int col = std::clamp(x0 / cells, 0, std::max(p->blocks - 1, 0));
    int row = std::clamp(z0 / cells, 0, std::max(p->blocks - 1, 0));
    return {-1, col + row * p->blocks, col * cells, row * cells, cells};
}
