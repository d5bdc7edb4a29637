#include "track/terrain.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "image/io.h"
#include "track/lighting.h"
#include "track/loading.h"
#include "track/reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

TerrainRendererHooks g_terrain_renderer{};

namespace {
// Clamps a world coordinate (in cells) to a range where the integer
// conversions below are exact and cheap; NaN becomes 0.
double clamp_cells(double v, int n) {
    if (!(v == v)) return 0;
    return std::clamp(v, -2.0, (double)n + 1.0);
}

inline float height_clamped(const Terrain* t, int col, int row) {
    col = std::clamp(col, 0, t->verts - 1);
    row = std::clamp(row, 0, t->verts - 1);
    return t->heights[(size_t)col + (size_t)row * (size_t)t->verts];
}

inline float base_height_clamped(const Terrain* t, int col, int row) {
    col = std::clamp(col, 0, t->verts - 1);
    row = std::clamp(row, 0, t->verts - 1);
    return t->base_heights[(size_t)col + (size_t)row * (size_t)t->verts];
}

// The triangle under a point: base vertex (h, g), x-neighbour (f, g),
// z-neighbour (h, o), and the point's barycentric steps u (towards f) and v
// (towards o).
struct TriangleAt {
    int h, f, g, o;
    double u, v;
};

// The cell under world coordinate V and the fraction of the way across it.
// A vertex's own position (its index times the spacing, as a float) lies at
// fraction 0 of its cell exactly, whatever the spacing: the single-precision
// reciprocal can put it a hair into the neighbouring cell, so next to a grid
// line the cell is checked against the float vertex positions on either
// side and the fraction measured from the cell's vertex. (For power-of-two
// spacings both ways give the same, exact, numbers.)
int cell_of(const Terrain* t, float v, double* fraction) {
    double q = (double)v * t->inv_spacing;
    double clamped = clamp_cells(q, t->verts);
    int c = (int)std::floor(clamped);
    double f = clamped - c;
    if (clamped == q && (f < 1e-4 || f > 1 - 1e-4)) {
        if ((float)c * t->spacing > v) c--;
        else if ((float)(c + 1) * t->spacing <= v) c++;
        f = ((double)v - (double)((float)c * t->spacing)) * t->inv_spacing;
    }
    *fraction = f;
    return c;
}

TriangleAt triangle_at(const Terrain* t, float x, float z) {
    double fx, fz;
    int c = cell_of(t, x, &fx), r = cell_of(t, z, &fz);
    TriangleAt tri;
    if ((c + r) & 1) {
        tri.h = c, tri.f = c + 1, tri.u = fx;
    } else {
        tri.h = c + 1, tri.f = c, tri.u = 1 - fx;
    }
    tri.v = fz, tri.g = r, tri.o = r + 1;
    if (tri.u + tri.v > 1) {
        tri.u = 1 - tri.u;
        tri.v = 1 - fz;
        std::swap(tri.h, tri.f);
        tri.g = r + 1, tri.o = r;
    }
    return tri;
}

size_t bit_words(size_t bits) { return (bits + 63) / 64; }

int encode_normal_component(float c) {
    double e = std::trunc(127.0 * (double)c);
    if (!(e == e)) e = 0;
    return (int)std::clamp(e, -127.0, 127.0) + 128;
}

// Reads up to N bytes into P; the number read, short at the end of the file.
size_t read_up_to(ZFile* f, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        int chunk = file_read(f, p + got, (int)std::min(n - got, (size_t)1 << 20));
        if (chunk <= 0) break;
        got += (size_t)chunk;
    }
    return got;
}

// Reads n*n little-endian samples after the ':' of terrain.hf. A file cut
// short reads the missing bytes as 0xFF (the highest height).
void read_binary_samples(ZFile* f, std::vector<uint8_t>* bytes) {
    size_t got = read_up_to(f, bytes->data(), bytes->size());
    memset(bytes->data() + got, 0xff, bytes->size() - got);
}

// Samples from terrain.png, clamped to the image when its size is wrong.
// False when the image can't be read.
bool read_png_samples(const char* track_dir, int n, std::vector<uint8_t>* bytes) {
    Gray16Image image;
    if (!png_read_gray16(track_file(track_dir, "terrain.png").c_str(), &image) || image.width < 1 || image.height < 1)
        return false;
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            int x = std::min(col, image.width - 1), y = std::min(row, image.height - 1);
            uint16_t s = image.samples[(size_t)x + (size_t)y * (size_t)image.width];
            size_t i = 2 * ((size_t)col + (size_t)row * (size_t)n);
            (*bytes)[i] = (uint8_t)(s & 0xff);
            (*bytes)[i + 1] = (uint8_t)(s >> 8);
        }
    return true;
}

// shadows.pgm: one light level per vertex. Absent = fully lit; present but
// unreadable or of the wrong size fails the load.
bool load_shadows(Terrain* t, const char* track_dir) {
    std::string name = track_file(track_dir, "shadows.pgm");
    ZFile* f = file_open(name.c_str(), "rb");
    if (!f) return true;
    file_close(f);
    loading_begin("Loading shadows");
    Image image;
    if (!pgm_read(name.c_str(), &image) || image.bytes_per_pixel != 1) {
        show_message("Error reading shadows");
        return false;
    }
    if (image.width != t->verts || image.height != t->verts) {
        log_printf("Bad shadow dimensions (%dx%d)\n", image.width, image.height);
        return false;
    }
    memcpy(t->light.data(), image.pixels.data(), t->light.size());
    loading_done("Loading shadows");
    return true;
}

bool bad_parameters(int b, float a, float low, float high) {
    if (b < 0 || b > max_terrain_size_log2) return true;
    if (!std::isfinite(a) || !(a > 0)) return true;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(high - low)) return true;
    // Normals multiply the spacing by itself and by height differences, and
    // distances across the field get squared: each must stay a finite float.
    float world = a * (float)(2 << b);
    return !std::isfinite(world) || !std::isfinite(world * world) || !std::isfinite(a * (high - low));
}

// The grid of size B with spacing A and the height range, every height LOW.
void set_grid(Terrain* t, int b, float a, float low, float high) {
    int n = (2 << b) + 1;
    t->size_log2 = b;
    t->verts = n;
    t->spacing = a;
    t->inv_spacing = 1.0f / a;
    t->world_size = a * (float)(2 << b);
    t->double_spacing = 2 * a;
    t->min_height = low;
    t->max_height = high;
    t->heights.assign((size_t)n * (size_t)n, low);
}

// The vertex_rgb texel of vertex (col, row): normal x, light, normal z.
void update_vertex_rgb(Terrain* t, int col, int row) {
    size_t i = (size_t)col + (size_t)row * (size_t)t->verts;
    float nrm[3];
    terrain_vertex_normal(t, col, row, nrm);
    t->vertex_rgb[3 * i] = (uint8_t)encode_normal_component(nrm[0]);
    t->vertex_rgb[3 * i + 1] = t->light[i];
    t->vertex_rgb[3 * i + 2] = (uint8_t)encode_normal_component(nrm[2]);
}

// Reads the tile table: tileinfo when present, else texturelist.
bool load_tiles(Terrain* t, const char* track_dir) {
    loading_begin("Loading tileinfo");
    std::string name = track_file(track_dir, "tileinfo");
    if (ZFile* f = file_open(name.c_str(), "rb")) {
        tiles_read_tileinfo(t, f);
        file_close(f);
    } else {
        name = track_file(track_dir, "texturelist");
        ZFile* g = file_open(name.c_str(), "rb");
        if (!g) {
            show_message("Can't open '%.950s'", name.c_str());
            return false;
        }
        tiles_read_texturelist(t, g);
        file_close(g);
    }
    loading_log_texture_memory("after ground tiles loaded");
    loading_done("Loading tileinfo");
    return true;
}

bool load_tilemap(Terrain* t, const char* track_dir) {
    loading_begin("Loading tilemap");
    std::string name = track_file(track_dir, "tilemap");
    ZFile* f = file_open(name.c_str(), "rb");
    if (!f) {
        show_message("Can't open '%.950s'", name.c_str());
        return false;
    }
    size_t count = (size_t)1 << (2 * t->size_log2);
    t->tilemap.assign(count, 0);
    size_t got = read_up_to(f, t->tilemap.data(), count);
    file_close(f);
    // A short tilemap reads the rest as tile 0 (the rest of the map stays
    // usable ground) and is logged, not fatal.
    if (got < count) log_printf("Short tilemap: %zu of %zu bytes\n", got, count);
    // With no tiles defined every entry becomes 255, which names no tile
    // (terrain_tile then gives the default tile).
    int last = t->tile_count > 0 ? std::min(t->tile_count, max_ground_tiles) - 1 : 255;
    for (uint8_t& tile : t->tilemap) tile = t->tile_count > 0 ? (uint8_t)std::min((int)tile, last) : 255;
    loading_done("Loading tilemap");
    return true;
}

// Whether triangle K of a cell has a corner DX, DY (0 or 1) from the cell's
// own corner, by the parity of the cell, as terrain_triangle_corners places
// them: read from a table, as working out the corners of the eight
// triangles around every vertex made loading a track's shading slow.
struct CornerTable {
    bool touches[2][2][2][2];  // [parity][k][dy][dx]
};
const CornerTable& corner_table() {
    static const CornerTable table = [] {
        CornerTable out{};
        for (int parity = 0; parity < 2; parity++)
            for (int k = 0; k < 2; k++) {
                int c[3][2];
                terrain_triangle_corners(parity, 0, k, c);
                for (int i = 0; i < 3; i++) out.touches[parity][k][c[i][1]][c[i][0] - parity] = true;
            }
        return out;
    }();
    return table;
}

void compute_triangle_normal(const Terrain* t, int col, int row, int k, float out[3]);

// The change tracking (nothing changed, every triangle normal due) and the
// vertex texels of the heights as they stand.
void prepare_shading(Terrain* t) {
    int n = t->verts;
    size_t count = (size_t)n * (size_t)n;
    size_t triangles = 2 * (size_t)(n - 1) * (size_t)(n - 1);
    t->vertex_changed.assign(bit_words(count), 0);
    t->rgb_stale.assign(bit_words(count), 0);
    t->normal_stale.assign(bit_words(triangles), ~(uint64_t)0);
    t->triangle_normals.assign(3 * triangles, 0.0f);
    t->vertex_rgb.assign(3 * count, 0);
    if (n < 2) {
        for (int row = 0; row < n; row++)
            for (int col = 0; col < n; col++) update_vertex_rgb(t, col, row);
        return;
    }
    // Every triangle's normal once, then each vertex's texel from those of
    // the triangles at it, summed in terrain_vertex_normal's order: the same
    // texels, and a track loads several times faster than by asking for
    // every vertex's normal in turn.
    size_t row_triangles = 2 * (size_t)(n - 1);
    for (int row = 0; row < n - 1; row++)
        for (int col = 0; col < n - 1; col++)
            for (int k = 0; k < 2; k++)
                compute_triangle_normal(t, col, row, k,
                                        &t->triangle_normals[3 * ((size_t)row * row_triangles + 2 * (size_t)col + k)]);
    std::fill(t->normal_stale.begin(), t->normal_stale.end(), 0);
    if (triangles % 64) t->normal_stale.back() = ~(uint64_t)0 << (triangles % 64);
    const CornerTable& corners = corner_table();
    const float* normals = t->triangle_normals.data();
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            double sum[3] = {0, 0, 0};
            for (int cr = std::max(row - 1, 0); cr <= std::min(row, n - 2); cr++)
                for (int cc = std::max(col - 1, 0); cc <= std::min(col, n - 2); cc++) {
                    const bool* touches = corners.touches[(cc + cr) & 1][0][row - cr];
                    const bool* touches_k1 = corners.touches[(cc + cr) & 1][1][row - cr];
                    const float* cell = normals + 3 * ((size_t)cr * row_triangles + 2 * (size_t)cc);
                    if (touches[col - cc])
                        for (int i = 0; i < 3; i++) sum[i] += cell[i];
                    if (touches_k1[col - cc])
                        for (int i = 0; i < 3; i++) sum[i] += cell[3 + i];
                }
            float nrm[3] = {0, 1, 0};
            double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            if (len > 0)
                for (int i = 0; i < 3; i++) nrm[i] = (float)(sum[i] / len);
            size_t i = (size_t)col + (size_t)row * (size_t)n;
            t->vertex_rgb[3 * i] = (uint8_t)encode_normal_component(nrm[0]);
            t->vertex_rgb[3 * i + 1] = t->light[i];
            t->vertex_rgb[3 * i + 2] = (uint8_t)encode_normal_component(nrm[2]);
        }
}

bool load_decals(Terrain* t, const char* track_dir) {
    std::string name = track_file(track_dir, "decals");
    ZFile* f = file_open(name.c_str(), "rb");
    if (!f) return true;
    loading_tick("Loading decals");
    decals_read(&t->decals, f);
    file_close(f);
    return true;
}
}  // namespace

void terrain_free(Terrain* terrain) {
    if (g_terrain_renderer.release) g_terrain_renderer.release(terrain);
    *terrain = Terrain();
}

int terrain_load(Terrain* terrain, const char* track_dir) {
    terrain_free(terrain);
    loading_begin("Loading terrain");
    std::string hf_name = track_file(track_dir, "terrain.hf");
    ZFile* f = file_open(hf_name.c_str(), "rb");
    if (!f) {
        show_message("Can't open '%.950s'", hf_name.c_str());
        return 0;
    }
    int b = 0;
    float a = 0, low = 0, high = 0;
    int got = file_scan(f, "%d %f %f %f ", &b, &a, &low, &high);
    if (got < 4 || bad_parameters(b, a, low, high)) {
        file_close(f);
        show_message("Bad height field parameters");
        show_message("Error reading heights");
        return 0;
    }
    Terrain* t = terrain;
    set_grid(t, b, a, low, high);
    int n = t->verts;
    size_t count = (size_t)n * (size_t)n;

    loading_begin("Loading heights");
    std::vector<uint8_t> samples(2 * count, 0);
    bool have_samples;
    if (file_getc(f) == ':') {
        read_binary_samples(f, &samples);
        have_samples = true;
    } else {
        have_samples = read_png_samples(track_dir, n, &samples);
    }
    if (have_samples) {
        double span = (double)high - (double)low;
        for (size_t i = 0; i < count; i++) {
            unsigned s = samples[2 * i] | (unsigned)samples[2 * i + 1] << 8;
            t->heights[i] = (float)((double)low + span * s / 65535.0);
        }
    }
    if (g_verbose >= 2) {
        // Identifies the exact ground in super-debug logs.
        Sha1 digest;
        sha1_begin(&digest);
        sha1_add(&digest, samples.data(), samples.size());
        uint8_t out[20];
        char hex[41];
        sha1_finish(&digest, out);
        sha1_hex(out, hex);
        log_printf("%s\n", hex);
    }
    samples = std::vector<uint8_t>();
    t->base_heights = t->heights;
    if (g_terrain_renderer.heights_loaded) g_terrain_renderer.heights_loaded(t);
    loading_done("Loading heights");
    file_close(f);
    loading_done("Loading terrain");

    if (g_terrain_renderer.create_buffers) g_terrain_renderer.create_buffers(t);

    t->light.assign(count, 255);
    if (!load_shadows(t, track_dir)) {
        terrain_free(t);
        return 0;
    }
    loading_log_texture_memory("before ground tiles loaded");
    if (!load_tiles(t, track_dir) || !load_tilemap(t, track_dir)) {
        terrain_free(t);
        return 0;
    }

    loading_begin("Creating terrain normals");
    prepare_shading(t);
    loading_done("Creating terrain normals");

    if (g_terrain_renderer.create_textures) g_terrain_renderer.create_textures(t);
    load_decals(t, track_dir);
    return 1;
}

void terrain_make_field(Terrain* terrain, int size_log2, float spacing, float height) {
    terrain_free(terrain);
    Terrain* t = terrain;
    int b = std::clamp(size_log2, 0, max_terrain_size_log2);
    if (bad_parameters(b, spacing, height, height)) return;
    set_grid(t, b, spacing, height, height);
    size_t count = t->heights.size();
    t->base_heights = t->heights;
    t->light.assign(count, 255);
    t->tilemap.assign((size_t)1 << (2 * b), 0);
    t->tiles.resize(1);
    ground_tile_defaults(&t->tiles[0]);
    t->tile_count = 1;
    prepare_shading(t);
}

float terrain_height_at(const Terrain* terrain, float x, float z) {
    if (terrain->verts == 0) return 0;
    TriangleAt tri = triangle_at(terrain, x, z);
    double base = height_clamped(terrain, tri.h, tri.g);
    double hx = height_clamped(terrain, tri.f, tri.g);
    double hz = height_clamped(terrain, tri.h, tri.o);
    return (float)(base + tri.u * (hx - base) + tri.v * (hz - base));
}

float terrain_base_height_at(const Terrain* terrain, float x, float z) {
    if (terrain->verts == 0 || terrain->base_heights.size() != terrain->heights.size()) return 0;
    TriangleAt tri = triangle_at(terrain, x, z);
    double base = base_height_clamped(terrain, tri.h, tri.g);
    double hx = base_height_clamped(terrain, tri.f, tri.g);
    double hz = base_height_clamped(terrain, tri.h, tri.o);
    return (float)(base + tri.u * (hx - base) + tri.v * (hz - base));
}

void terrain_normal_at(const Terrain* terrain, float x, float z, float out[3]) {
    if (terrain->verts == 0) {
        out[0] = 0, out[1] = 1, out[2] = 0;
        return;
    }
    TriangleAt tri = triangle_at(terrain, x, z);
    float a = terrain->spacing;
    float dx = (float)(tri.f - tri.h) * a;
    float dz = (float)(tri.o - tri.g) * a;
    float base = height_clamped(terrain, tri.h, tri.g);
    float d1 = height_clamped(terrain, tri.f, tri.g) - base;
    float d2 = height_clamped(terrain, tri.h, tri.o) - base;
    float sign = dz * dx < 0 ? -1.0f : 1.0f;
    out[0] = sign * (-dz * d1);
    out[1] = sign * (dz * dx);
    out[2] = sign * (-dx * d2);
}

namespace {
// Unit upward normal of triangle K of cell (col, row), from its corners.
void compute_triangle_normal(const Terrain* t, int col, int row, int k, float out[3]) {
    int c[3][2];
    terrain_triangle_corners(col, row, k, c);
    double a = t->spacing;
    double p[3][3];
    for (int i = 0; i < 3; i++) {
        p[i][0] = c[i][0] * a;
        p[i][1] = t->heights[(size_t)c[i][0] + (size_t)c[i][1] * t->verts];
        p[i][2] = c[i][1] * a;
    }
    double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double nx = e1[1] * e2[2] - e1[2] * e2[1];
    double ny = e1[2] * e2[0] - e1[0] * e2[2];
    double nz = e1[0] * e2[1] - e1[1] * e2[0];
    if (ny < 0) nx = -nx, ny = -ny, nz = -nz;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0) || !std::isfinite(len)) {
        out[0] = 0, out[1] = 1, out[2] = 0;
        return;
    }
    out[0] = (float)(nx / len), out[1] = (float)(ny / len), out[2] = (float)(nz / len);
}
}  // namespace


void terrain_vertex_normal(Terrain* terrain, int col, int row, float out[3]) {
    Terrain* t = terrain;
    out[0] = 0, out[1] = 1, out[2] = 0;
    if (t->verts == 0 || col < 0 || row < 0 || col >= t->verts || row >= t->verts) return;
    bool cached = !t->normal_stale.empty();
    const CornerTable& corners = corner_table();
    double sum[3] = {0, 0, 0};
    for (int cr = row - 1; cr <= row; cr++)
        for (int cc = col - 1; cc <= col; cc++) {
            if (cc < 0 || cr < 0 || cc >= t->verts - 1 || cr >= t->verts - 1) continue;
            for (int k = 0; k < 2; k++) {
                if (!corners.touches[(cc + cr) & 1][k][row - cr][col - cc]) continue;
                float nrm[3];
                if (cached) {
                    size_t ti = terrain_triangle_index(t, cc, cr, k);
                    float* slot = &t->triangle_normals[3 * ti];
                    if (bit_test(t->normal_stale, ti)) {
                        compute_triangle_normal(t, cc, cr, k, slot);
                        bit_clear(t->normal_stale, ti);
                    }
                    memcpy(nrm, slot, sizeof nrm);
                } else {
                    compute_triangle_normal(t, cc, cr, k, nrm);
                }
                for (int i = 0; i < 3; i++) sum[i] += nrm[i];
            }
        }
    double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!(len > 0)) return;
    for (int i = 0; i < 3; i++) out[i] = (float)(sum[i] / len);
}

int terrain_tile_at(const Terrain* terrain, float x, float z) {
    if (terrain->tilemap.empty()) return 0;
    int last = (1 << terrain->size_log2) - 1;
    auto tile_coord = [&](float v) {
        double t = (double)v * terrain->inv_spacing * 0.5;
        if (!(t == t) || t < 0) return 0;
        if (t > last) return last;
        return (int)t;
    };
    int tx = tile_coord(x), tz = tile_coord(z);
    return terrain->tilemap[(size_t)tx + ((size_t)tz << terrain->size_log2)];
}

const GroundTile* terrain_tile(const Terrain* terrain, int index) {
    static const GroundTile fallback = [] {
        GroundTile tile;
        ground_tile_defaults(&tile);
        return tile;
    }();
    if (index < 0 || index >= terrain->tile_count || index >= (int)terrain->tiles.size()) return &fallback;
    return &terrain->tiles[(size_t)index];
}

void terrain_set_height(Terrain* terrain, int col, int row, float h) {
    Terrain* t = terrain;
    int n = t->verts;
    if (n == 0 || t->frozen || col < 0 || row < 0 || col >= n || row >= n || !std::isfinite(h)) return;
    t->modified = 7;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    t->heights[(size_t)col + (size_t)row * n] = h;
    if (t->vertex_changed.empty()) return;
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, n - 1); r++)
        for (int c = std::max(col - 1, 0); c <= std::min(col + 1, n - 1); c++) {
            size_t i = (size_t)c + (size_t)r * n;
            bit_set(t->vertex_changed, i);
            bit_set(t->rgb_stale, i);
        }
    int last_tri_col = 2 * (n - 1) - 1;
    for (int r = std::max(row - 1, 0); r <= std::min(row, n - 2); r++)
        for (int tc = std::max(0, 2 * col - 2); tc <= std::min(2 * col + 1, last_tri_col); tc++)
            bit_set(t->normal_stale, (size_t)r * (size_t)(2 * (n - 1)) + (size_t)tc);
}

void terrain_heights_changed(Terrain* terrain, int col0, int row0, int col1, int row1) {
    if (!g_terrain_renderer.heights_changed || terrain->verts == 0) return;
    // A vertex's shading follows its neighbours' heights too.
    int last = terrain->verts - 1;
    g_terrain_renderer.heights_changed(terrain, std::max(col0 - 1, 0), std::max(row0 - 1, 0), std::min(col1 + 1, last),
                                       std::min(row1 + 1, last));
}

int terrain_restore_base(Terrain* terrain) {
    Terrain* t = terrain;
    int n = t->verts;
    if (n == 0 || t->base_heights.size() != t->heights.size()) return 0;
    int frozen = t->frozen;
    t->frozen = 0;
    // The renderer hears of each changed patch on its own, so ruts along a
    // track repaint their own ground rather than everything between them.
    const int patch = 64;
    int restored = 0;
    for (int pr = 0; pr < n; pr += patch)
        for (int pc = 0; pc < n; pc += patch) {
            int c0 = n, r0 = n, c1 = -1, r1 = -1, cols = std::min(patch, n - pc);
            for (int row = pr; row < std::min(pr + patch, n); row++) {
                // Most of the ground is untouched: a row of the patch that
                // matches its base bit for bit is passed over at once.
                size_t first = (size_t)pc + (size_t)row * (size_t)n;
                if (memcmp(&t->heights[first], &t->base_heights[first], (size_t)cols * sizeof(float)) == 0) continue;
                for (int col = pc; col < pc + cols; col++) {
                    size_t i = (size_t)col + (size_t)row * (size_t)n;
                    if (t->heights[i] == t->base_heights[i]) continue;
                    terrain_set_height(t, col, row, t->base_heights[i]);
                    c0 = std::min(c0, col), r0 = std::min(r0, row);
                    c1 = std::max(c1, col), r1 = std::max(r1, row);
                    restored++;
                }
            }
            if (c1 >= 0) terrain_heights_changed(t, c0, r0, c1, r1);
        }
    t->frozen = frozen;
    if (restored) t->change_count++;
    return restored;
}

void terrain_refresh_rgb(Terrain* terrain, int col0, int row0, int col1, int row1) {
    Terrain* t = terrain;
    int n = t->verts;
    if (n == 0 || t->rgb_stale.empty()) return;
    col0 = std::max(col0, 0), row0 = std::max(row0, 0);
    col1 = std::min(col1, n - 1), row1 = std::min(row1, n - 1);
    for (int row = row0; row <= row1; row++)
        for (int col = col0; col <= col1; col++) {
            size_t i = (size_t)col + (size_t)row * n;
            if (!bit_test(t->rgb_stale, i)) continue;
            update_vertex_rgb(t, col, row);
            bit_clear(t->rgb_stale, i);
        }
}

void terrain_shade_color(Terrain* terrain, const Lighting* lighting, int col, int row, uint8_t rgb[3]) {
    static const float default_sun[3] = {0.57735027f, 0.57735027f, 0.57735027f};
    static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
    const float* sun = lighting ? lighting->sun_vector : default_sun;
    const float* sun_color = lighting ? lighting->sun_color : white;
    const float* ambient = lighting ? lighting->ambient : grey;
    float nrm[3];
    terrain_vertex_normal(terrain, col, row, nrm);
    int c = std::clamp(col, 0, std::max(terrain->verts - 1, 0));
    int r = std::clamp(row, 0, std::max(terrain->verts - 1, 0));
    float light = terrain->light.empty() ? 255.0f : terrain->light[(size_t)c + (size_t)r * terrain->verts];
    float k = std::clamp(nrm[0] * sun[0] + nrm[1] * sun[1] + nrm[2] * sun[2], 0.0f, 1.0f) * light / 255.0f;
    for (int i = 0; i < 3; i++) {
        double v = std::trunc(((double)sun_color[i] * k + ambient[i]) * 0.5 * 255.0);
        if (!(v == v)) v = 0;
        rgb[i] = (uint8_t)std::clamp(v, 0.0, 255.0);
    }
}

// ---------------------------------------------------------------- saving

namespace {
// Opens "@TRACK_DIR/FILE" for writing through a temporary file.
ZFile* create_track_file(const char* track_dir, const char* file) {
    std::string name = track_file(track_dir, file);
    ZFile* f = file_create_safe(name.c_str());
    if (!f) show_message("Can't open '%s'", file);
    return f;
}

bool commit_track_file(ZFile* f, const char* file) {
    if (file_commit(f)) return true;
    show_message("Can't open '%s'", file);
    return false;
}

// 16-bit samples of the current heights between the lowest and highest.
bool write_height_png(const Terrain* t, const char* track_dir) {
    double lo = t->min_height, span = (double)t->max_height - t->min_height;
    std::vector<uint16_t> samples(t->heights.size());
    for (size_t i = 0; i < samples.size(); i++) {
        double s = span > 0 ? std::trunc((t->heights[i] - lo) / span * 65535.0 + 0.5) : 0;
        samples[i] = (uint16_t)std::clamp(s, 0.0, 65535.0);
    }
    if (png_write_gray16(track_file(track_dir, "terrain.png").c_str(), samples.data(), t->verts, t->verts)) return true;
    show_message("Can't open '%s'", "terrain.png");
    return false;
}

bool write_shading(Terrain* t, const char* track_dir, const Lighting* lighting, const char* file, int scale) {
    ZFile* f = create_track_file(track_dir, file);
    if (!f) return false;
    int n = t->verts;
    file_printf(f, "P6\n%d %d\n255\n", n, n);
    std::vector<uint8_t> line(3 * (size_t)n);
    for (int row = 0; row < n; row++) {
        for (int col = 0; col < n; col++) {
            uint8_t rgb[3];
            terrain_shade_color(t, lighting, col, row, rgb);
            for (int i = 0; i < 3; i++) line[3 * (size_t)col + i] = (uint8_t)std::min(255, scale * rgb[i]);
        }
        file_write(f, line.data(), (int)line.size());
    }
    return commit_track_file(f, file);
}
}  // namespace

int terrain_save(Terrain* terrain, const char* track_dir, const Lighting* lighting) {
    Terrain* t = terrain;
    if (t->verts == 0) return 0;
    auto [lo, hi] = std::minmax_element(t->heights.begin(), t->heights.end());
    t->min_height = *lo;
    t->max_height = *hi;
    bool ok = true;
    // The header-only terrain.hf sends readers to terrain.png, so it is only
    // written once the image is safely in place.
    if (write_height_png(t, track_dir)) {
        if (ZFile* f = create_track_file(track_dir, "terrain.hf")) {
            file_printf(f, "%d %f %f %f\n", t->size_log2, t->spacing, t->min_height, t->max_height);
            ok &= commit_track_file(f, "terrain.hf");
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    ok &= write_shading(t, track_dir, lighting, "shading.ppm", 2);
    ok &= write_shading(t, track_dir, lighting, "shadingx2.ppm", 1);
    if (ZFile* f = create_track_file(track_dir, "tilemap")) {
        file_write(f, t->tilemap.data(), (int)t->tilemap.size());
        ok &= commit_track_file(f, "tilemap");
    } else {
        ok = false;
    }
    if (!t->decals.empty()) {
        if (ZFile* f = create_track_file(track_dir, "decals")) {
            decals_write(t->decals, f);
            ok &= commit_track_file(f, "decals");
        } else {
            ok = false;
        }
    }
    return ok ? 1 : 0;
}
