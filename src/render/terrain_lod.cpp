/*
 * Keeps a per-node error for a quadtree over the height field and uses it each frame to choose
 * which nodes to split and to emit triangles whose edges match their neighbours'.
 * terrain_lod_build sizes the arrays and runs a full pass; terrain_lod_update_errors reruns passes
 * from the leaves up into next_error, in budgeted pieces, and swaps them into error only when a
 * pass is complete, so refinement never reads half-updated values. terrain_lod_refine must run
 * before terrain_lod_walk each frame, since it clears and refills the refined flags the walk,
 * outlines and fans read.
 */
#include "render/terrain_lod.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Half the diagonal of a node, per unit of its edge; and the margin that
// keeps a parent refined wherever one of its children would be.
constexpr double half_diagonal = 0.7071067811865476;
constexpr double parent_margin = 1.5826829301659018;

inline float height(const Terrain* t, int col, int row) {
    return t->heights[(size_t)col + (size_t)row * (size_t)t->verts];
}

// The node's two triangles as a function over the node: corner heights
// a (x0, z0), b (x1, z0), c (x0, z1), d (x1, z1); EVEN selects the a-d
// diagonal. (u, v) run 0..1 along x and z.
struct NodePlanes {
    float a, b, c, d;
    bool even;
    // At the centre (0.5, 0.5) this gives (a + d) / 2 when EVEN and (b + c) / 2 otherwise, the
    // midpoint of the diagonal the two triangles share.
    double interpolated(double u, double v) const {
        if (even) {
            if (v >= u) return a + u * (d - c) + v * (c - a);
            return a + u * (b - a) + v * (d - b);
        }
        if (u + v <= 1) return a + u * (b - a) + v * (c - a);
        return d + (1 - u) * (c - d) + (1 - v) * (b - d);
    }
};

NodePlanes node_planes(const Terrain* t, int i, int j, int s) {
    int x0 = i * s, z0 = j * s;
    return NodePlanes{height(t, x0, z0), height(t, x0 + s, z0), height(t, x0, z0 + s), height(t, x0 + s, z0 + s),
                      ((i + j) & 1) == 0};
}

// Deviation bound m of one node from its children's (or, for a leaf, from
// its nine vertices exactly). For a vertex inside child c,
// |h - P| <= |h - P_c| + |P_c - P| <= m_c + max|P_c - P| over c's corners
// and centre (where the two triangulations' edges meet).
float node_deviation(const TerrainLod* lod, const Terrain* t, int level, int i, int j) {
    // S is the node's edge in cells: 2 at the leaves (3 x 3 vertices), doubling each level towards
    // the root.
    int b = lod->size_log2;
    int s = 2 << (b - level);
    NodePlanes p = node_planes(t, i, j, s);
    int x0 = i * s, z0 = j * s, half = s / 2;
    // Leaves have no children, so their bound is taken over every vertex and is exact.
    if (level == b) {
        double m = 0;
        for (int dz = 0; dz <= 2; dz++)
            for (int dx = 0; dx <= 2; dx++)
                m = std::max(m, std::fabs(height(t, x0 + dx, z0 + dz) - p.interpolated(dx * 0.5, dz * 0.5)));
        return (float)m;
    }
    // Deviations at the 3 x 3 child corners (vertices, so P_c = h there).
    double corner[3][3];
    for (int dz = 0; dz <= 2; dz++)
        for (int dx = 0; dx <= 2; dx++)
            corner[dz][dx] = std::fabs(height(t, x0 + dx * half, z0 + dz * half) - p.interpolated(dx * 0.5, dz * 0.5));
    double m = 0;
    for (int cz = 0; cz < 2; cz++)
        for (int cx = 0; cx < 2; cx++) {
            int ci = 2 * i + cx, cj = 2 * j + cz;
            NodePlanes pc = node_planes(t, ci, cj, half);
            // Compares the child's own diagonal midpoint with the parent's surface at the child's
            // centre, a quarter or three quarters of the way across the parent.
            double centre = std::fabs(pc.interpolated(0.5, 0.5) - p.interpolated(cx * 0.5 + 0.25, cz * 0.5 + 0.25));
            double edge = std::max({corner[cz][cx], corner[cz][cx + 1], corner[cz + 1][cx], corner[cz + 1][cx + 1],
                                    centre});
            // Reads the child's deviation, so every child must be updated before its parent; the
            // pass runs from level b upwards for that reason.
            m = std::max(m, lod->deviation[lod_node_index(level + 1, ci, cj)] + edge);
        }
    return (float)m;
}

// One node of a recomputation pass into next_error (children first).
void update_node(TerrainLod* lod, const Terrain* t, int level, int i, int j) {
    int b = lod->size_log2;
    size_t index = lod_node_index(level, i, j);
    float m = node_deviation(lod, t, level, i, j);
    lod->deviation[index] = m;
    double edge = (double)lod->world_size / (double)(1 << level);
    // Edge is the node's side in world units. The radius adds the deviation scaled by the divisor
    // to the half diagonal, and e is its square so refinement compares squared distances: m =
    // 0.01, divisor 0.0025 and edge 256 give r = 4 + 181.0 = 185.0, e about 34,230.
    double r = m / lod->divisor + half_diagonal * edge;
    double e = r * r;
    if (level < b) {
        float worst = 0;
        for (int c = 0; c < 4; c++)
            worst = std::max(worst, lod->next_error[lod_node_index(level + 1, 2 * i + (c & 1), 2 * j + (c >> 1))]);
        // Works in radii rather than squares: the parent's radius is raised to the worst child's
        // radius plus the margin times half the parent's edge; the children's next_error values
        // come from this same pass.
        double raised = std::sqrt((double)worst) + parent_margin * edge * 0.5;
        e = std::max(e, raised * raised);
    }
    lod->next_error[index] = (float)std::min(e, 3.0e38);
}

void start_pass(TerrainLod* lod, const Terrain* t) {
    // The change count is taken when the pass starts, so heights changed during it leave the
    // result stale and the next update starts another pass.
    lod->recomputing = true;
    lod->pass_change_count = t->change_count;
    lod->resume_level = lod->size_log2;
    lod->resume_index = 0;
}
}  // namespace

void terrain_lod_build(TerrainLod* lod, const Terrain* terrain, double divisor) {
    terrain_lod_free(lod);
    if (terrain->verts == 0) return;
    lod->size_log2 = terrain->size_log2;
    lod->divisor = divisor > 0 && std::isfinite(divisor) ? divisor : 0.0025;
    lod->world_size = terrain->world_size;
    lod->spacing = terrain->spacing;
    size_t count = lod_node_count(lod->size_log2);
    lod->error.assign(count, 0);
    lod->next_error.assign(count, 0);
    lod->deviation.assign(count, 0);
    lod->refined.assign(count, 0);
    start_pass(lod, terrain);
    // A budget of -1 finishes the whole pass here, so error holds complete values when build
    // returns.
    terrain_lod_update_errors(lod, terrain, -1);
}

void terrain_lod_free(TerrainLod* lod) { *lod = TerrainLod(); }

bool terrain_lod_update_errors(TerrainLod* lod, const Terrain* terrain, int budget) {
    if (lod->size_log2 < 0 || terrain->verts == 0) return true;
    if (!lod->recomputing) {
        if (terrain->change_count == lod->change_count) return true;
        start_pass(lod, terrain);
    }
    long work = 0;
    while (lod->resume_level >= 0) {
        int level = lod->resume_level;
        size_t per_side = (size_t)1 << level;
        size_t total = per_side * per_side;
        while (lod->resume_index < total) {
            // Checked before each node, so a budget below lod_node_work does nothing and returns
            // false; lod_frame_budget (8000) covers 800 nodes per call.
            if (budget >= 0 && work + lod_node_work > budget) return false;
            size_t k = lod->resume_index++;
            // A level's nodes go row by row: i = k mod 2^level, j = k >> level; level 2, k = 6
            // gives (2, 1).
            update_node(lod, terrain, level, (int)(k & (per_side - 1)), (int)(k >> level));
            work += lod_node_work;
        }
        lod->resume_level--;
        lod->resume_index = 0;
    }
    // The swap leaves the old values in next_error, which the next pass overwrites in full.
    std::swap(lod->error, lod->next_error);
    lod->change_count = lod->pass_change_count;
    lod->recomputing = false;
    // False when the terrain changed during the pass; recomputing is now false and the counts
    // differ, so the next call starts a new pass.
    return terrain->change_count == lod->change_count;
}

bool terrain_lod_is_refined(const TerrainLod* lod, int level, int i, int j) {
    // Leaves are never refined, and nodes off the grid, such as a border node's missing neighbour,
    // read as unrefined; collect_side relies on both.
    if (level < 0 || level >= lod->size_log2 || i < 0 || j < 0 || i >= (1 << level) || j >= (1 << level))
        return false;
    return lod->refined[lod_node_index(level, i, j)] != 0;
}

namespace {
struct RefineContext {
    TerrainLod* lod;
    const Terrain* terrain;
    double cx, cy, cz;
};

void refine_node(const RefineContext& rc, int level, int i, int j) {
    TerrainLod* lod = rc.lod;
    int b = lod->size_log2;
    if (level >= b) return;
    size_t index = lod_node_index(level, i, j);
    // Nodes already forced by terrain_lod_refine skip the distance test but are still descended
    // into.
    if (!lod->refined[index]) {
        int s = 2 << (b - level);
        int mid_col = i * s + s / 2, mid_row = j * s + s / 2;
        double dx = rc.cx - mid_col * (double)lod->spacing;
        double dz = rc.cz - mid_row * (double)lod->spacing;
        double dy = rc.cy - height(rc.terrain, mid_col, mid_row);
        // Compares the squared error radius with the squared distance from the camera to the
        // ground at the node's centre vertex; written as !(>) so a NaN error also stops here.
        if (!(lod->error[index] > dx * dx + dz * dz + dy * dy)) return;
        lod->refined[index] = 1;
    }
    for (int c = 0; c < 4; c++) refine_node(rc, level + 1, 2 * i + (c & 1), 2 * j + (c >> 1));
}
}  // namespace

void terrain_lod_refine(TerrainLod* lod, const Terrain* terrain, const float camera[3]) {
    if (lod->size_log2 < 0) return;
    int b = lod->size_log2;
    memcpy(lod->camera, camera, sizeof lod->camera);
    std::fill(lod->refined.begin(), lod->refined.end(), 0);
    RefineContext rc{lod, terrain, camera[0], camera[1], camera[2]};
    // A non-finite camera is moved far off, so no window applies and no distance test passes,
    // leaving only the coarse levels refined.
    if (!std::isfinite(rc.cx) || !std::isfinite(rc.cy) || !std::isfinite(rc.cz)) rc.cx = rc.cy = rc.cz = -1e30;
    // Coarse levels always; then a window of nodes around the camera's node
    // on every finer level. Each window lies inside its parent level's
    // window, so every forced node's ancestors are refined too.
    for (int level = 0; level < b - lod_always_refined_depth; level++)
        std::fill(lod->refined.begin() + (long)lod_level_start(level), lod->refined.begin() + (long)lod_level_start(level + 1), 1);
    double cell_x = rc.cx * terrain->inv_spacing, cell_z = rc.cz * terrain->inv_spacing;
    for (int level = std::max(0, b - lod_always_refined_depth); level < b; level++) {
        int s = 2 << (b - level), last = (1 << level) - 1;
        // The camera's node on this level is its cell coordinate over S, floored: cell 70 with S =
        // 8 is node 8. Levels where that node lies more than the window plus one node off the grid
        // are skipped, which also keeps the int casts below in range.
        double fi = std::floor(cell_x / s), fj = std::floor(cell_z / s);
        if (fi < -lod_forced_window - 1 || fj < -lod_forced_window - 1 || fi > last + lod_forced_window + 1 ||
            fj > last + lod_forced_window + 1)
            continue;
        int ci = (int)fi, cj = (int)fj;
        for (int j = std::max(0, cj - lod_forced_window); j <= std::min(last, cj + lod_forced_window); j++)
            for (int i = std::max(0, ci - lod_forced_window); i <= std::min(last, ci + lod_forced_window); i++)
                lod->refined[lod_node_index(level, i, j)] = 1;
    }
    // After the forced nodes, the error test refines the rest from the root down.
    refine_node(rc, 0, 0, 0);
}

namespace {
struct WalkContext {
    TerrainLod* lod;
    LodEmit emit;
    void* context;
    LodVisible visible;
};

void walk_node(WalkContext& w, int level, int i, int j) {
    // A culled node is skipped with all its descendants and adds nothing to the counters.
    if (w.visible && !w.visible(w.context, level, i, j)) return;
    if (terrain_lod_is_refined(w.lod, level, i, j)) {
        for (int c = 0; c < 4; c++) walk_node(w, level + 1, 2 * i + (c & 1), 2 * j + (c >> 1));
        return;
    }
    int triangles[3 * lod_max_outline][2];
    int n = terrain_lod_triangles(w.lod, level, i, j, triangles, lod_max_outline);
    w.lod->emitted_nodes++;
    w.lod->triangles += n;
    w.emit(w.context, level, i, j, triangles, n);
}

enum Side { side_low_x, side_high_x, side_low_z, side_high_z };

// The vertices where the refined node (LEVEL, I, J)'s descendants split its
// SIDE, in increasing coordinate order.
void collect_side(const TerrainLod* lod, int level, int i, int j, Side side, int (*points)[2], int* count,
                  int max_points) {
    // An unrefined neighbour adds no points: its side is a single edge ending at the shared
    // corners.
    if (!terrain_lod_is_refined(lod, level, i, j)) return;
    int s = 2 << (lod->size_log2 - level), half = s / 2;
    int x0 = i * s, z0 = j * s;
    int ci[2], cj[2], mid[2];
    switch (side) {
        case side_low_x:
        case side_high_x: {
            int cx = side == side_low_x ? 2 * i : 2 * i + 1;
            ci[0] = ci[1] = cx;
            cj[0] = 2 * j, cj[1] = 2 * j + 1;
            mid[0] = side == side_low_x ? x0 : x0 + s;
            mid[1] = z0 + half;
            break;
        }
        default: {
            int cz = side == side_low_z ? 2 * j : 2 * j + 1;
            cj[0] = cj[1] = cz;
            ci[0] = 2 * i, ci[1] = 2 * i + 1;
            mid[0] = x0 + half;
            mid[1] = side == side_low_z ? z0 : z0 + s;
        }
    }
    // First child's points, then the midpoint, then the second child's, which keeps them in
    // increasing order: a neighbour refined once adds its midpoint, and one whose two children on
    // that side are also refined adds the quarter points as well.
    collect_side(lod, level + 1, ci[0], cj[0], side, points, count, max_points);
    if (*count < max_points) {
        points[*count][0] = mid[0];
        points[*count][1] = mid[1];
        (*count)++;
    }
    collect_side(lod, level + 1, ci[1], cj[1], side, points, count, max_points);
}

// Appends the split points of the neighbour across one edge, reversed when
// the outline runs against increasing coordinates.
void add_edge(const TerrainLod* lod, int level, int ni, int nj, Side neighbour_side, bool reverse, int (*points)[2],
              int* count, int max_points) {
    int start = *count;
    collect_side(lod, level, ni, nj, neighbour_side, points, count, max_points);
    if (reverse) std::reverse(points + start, points + *count);
}

void add_point(int (*points)[2], int* count, int max_points, int col, int row) {
    if (*count >= max_points) return;
    points[*count][0] = col;
    points[*count][1] = row;
    (*count)++;
}
}  // namespace

void terrain_lod_walk(TerrainLod* lod, LodEmit emit, void* context, LodVisible visible) {
    lod->emitted_nodes = 0;
    lod->triangles = 0;
    if (lod->size_log2 < 0) return;
    WalkContext w{lod, emit, context, visible};
    walk_node(w, 0, 0, 0);
}

int terrain_lod_outline(const TerrainLod* lod, int level, int i, int j, int (*points)[2], int max_points) {
    int s = 2 << (lod->size_log2 - level);
    int x0 = i * s, z0 = j * s, x1 = x0 + s, z1 = z0 + s;
    int n = 0;
    // Goes from (x0, z0) down x0 to (x0, z1), along z1 to (x1, z1), back up x1 and back along z0,
    // taking split points from each same-level neighbour's facing side; the last two edges are
    // reversed because they run against increasing coordinates.
    add_point(points, &n, max_points, x0, z0);
    add_edge(lod, level, i - 1, j, side_high_x, false, points, &n, max_points);
    add_point(points, &n, max_points, x0, z1);
    add_edge(lod, level, i, j + 1, side_low_z, false, points, &n, max_points);
    add_point(points, &n, max_points, x1, z1);
    add_edge(lod, level, i + 1, j, side_low_x, true, points, &n, max_points);
    add_point(points, &n, max_points, x1, z0);
    add_edge(lod, level, i, j - 1, side_high_z, true, points, &n, max_points);
    return n;
}

int terrain_lod_triangles(const TerrainLod* lod, int level, int i, int j, int (*triangles)[2], int max_points) {
    int outline[lod_max_outline][2];
    int limit = std::min(max_points, lod_max_outline);
    int n = terrain_lod_outline(lod, level, i, j, outline, limit);
    auto put = [&](int k, const int* p) {
        triangles[k][0] = p[0];
        triangles[k][1] = p[1];
    };
    // Four points means no finer neighbour, so the node keeps the two triangles whose diagonal
    // matches node_planes: even shares a-d, odd shares b-c.
    if (n == 4) {
        // Outline a (x0, z0), c (x0, z1), d (x1, z1), b (x1, z0).
        const int *a = outline[0], *c = outline[1], *d = outline[2], *b = outline[3];
        bool even = ((i + j) & 1) == 0;
        const int* tris[6] = {a, c, d, a, d, b};
        const int* odd[6] = {a, c, b, b, c, d};
        for (int k = 0; k < 6; k++) put(k, even ? tris[k] : odd[k]);
        return 2;
    }
    int s = 2 << (lod->size_log2 - level);
    int centre[2] = {i * s + s / 2, j * s + s / 2};
    // Otherwise a fan from the centre vertex covers each outline edge, one triangle per point: one
    // neighbour refined once gives 5 points and 5 triangles, the modulo closing the last back to
    // point 0.
    for (int k = 0; k < n; k++) {
        put(3 * k, centre);
        put(3 * k + 1, outline[k]);
        put(3 * k + 2, outline[(k + 1) % n]);
    }
    return n;
}
