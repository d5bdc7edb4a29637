#include "render/terrain_render.h"
#include "core/asset_hooks.h"
#include "core/config.h"
#include "core/log.h"
#include "core/messages.h"
#include "image/image.h"
#include "render/camera.h"
#include "render/gl_layer.h"
#include "render/render_params.h"
#include "render/terrain_lod.h"
#include "render/terrain_pyramid.h"
#include "render/texture.h"
#include "track/lighting.h"
#include "track/loading.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
enum { map_colour, map_normal, map_specular, map_count };
constexpr int pyramid_slots = pyramid_window * pyramid_window;
constexpr int vertex_floats = 5;  // x, y, z, s, t
// Tile images are inset by 1/16 on every side so neighbours never bleed in.
constexpr float tile_inset = 0.0625f;
// The ground past the field's edge: rows of the outermost tile row (two
// cells deep), each twice as deep as the one before, out to this many band
// depths; beyond, where a band is less than a pixel deep, one last row.
constexpr int skirt_band_cells = 2;
constexpr float skirt_row_growth = 2;
constexpr float skirt_rows_reach = 64;

struct TextureSet {
    unsigned id[map_count] = {0, 0, 0};
};

// One vertex of the painting mesh: position (world x, z), texture
// coordinates and a colour.
struct PaintVertex {
    float x, z, s, t;
    uint8_t rgba[4];
};

// Triangles of one frame that share a texture set.
struct Bucket {
    std::vector<float> vertices;
    TextureSet textures;
    float distance = 0;
};
}  // namespace

struct TerrainRenderState {
    TerrainLod lod;
    TerrainPyramid pyramid;
    unsigned vao = 0, vbo = 0, fbo = 0;
    int dim = 128;
    bool mipmaps = true;
    std::vector<unsigned> low_textures;  // B x B low-detail textures
    std::vector<TextureSet> block_textures;
    TextureSet pyramid_textures[pyramid_levels][pyramid_slots];
    unsigned tile_maps[max_ground_tiles][map_count] = {};
    // Decals registered per block texture; rebuilt when the list changes.
    std::vector<std::vector<int>> block_decals;
    size_t decals_registered = (size_t)-1;
    bool framebuffer_failed = false;
    // Whether any tile or decal has a specular map (else the ground draws
    // matte), and the decal count that was found with.
    bool shines = false;
    size_t shine_decals = (size_t)-1;
    // The lowest and highest ground, for the heights of change_count
    // height_range_changes (-1: not worked out); no range when a height is
    // not finite.
    int height_range_changes = -1;
    bool height_range_finite = false;
    float lowest = 0, highest = 0;
    // Per frame.
    std::vector<Bucket> buckets;
    std::vector<int> order;
    std::vector<float> staging;
    // Painting: the tiles' vertex array and buffer.
    unsigned paint_vao = 0, paint_vbo = 0;
    std::vector<PaintVertex> paint_vertices;
};

namespace {
TerrainFrameStats g_stats;

// A GL error after a painting step is reported with the step's name.
void paint_step(const char* step) {
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) show_message("GL error %x after %s", error, step);
}

// ------------------------------------------------------------ creation

// The placeholder of level LEVEL: a checkerboard of 64 >> LEVEL texel
// squares whose bright squares are (1530 - 255 * LEVEL) / 6.
Image placeholder(int dim, int level, bool mipmaps) {
    Image image;
    image.width = image.height = dim;
    image.bytes_per_pixel = 3;
    image.pixels.assign(mipmaps ? mip_chain_size(dim, dim, 3) : (size_t)dim * dim * 3, 0);
    int square = std::max(1, 64 >> level);
    uint8_t bright = (uint8_t)((1530 - 255 * level) / 6);
    for (int y = 0; y < dim; y++)
        for (int x = 0; x < dim; x++)
            if (((x / square) + (y / square)) & 1) memset(&image.pixels[3 * ((size_t)y * dim + x)], bright, 3);
    if (mipmaps) mip_chain_build(&image, false);
    return image;
}

// Colour with its mip chain when mipmapping is on; normal and specular
// single-level (they are painted at the scale they are drawn, and their
// mip chains would cost three times the regeneration per painting).
TextureSet create_texture_set(const Image& image, bool mipmaps) {
    TextureSet set;
    for (int map = 0; map < map_count; map++)
        set.id[map] = mipmaps && map == map_colour
                          ? texture_create(image.pixels.data(), image.width, image.height, 3)
                          : texture_create_single(image.pixels.data(), image.width, image.height, 3);
    return set;
}

// Texels of low-detail block K from the terrain's vertex texels; rows and
// columns past the covered vertices repeat the last one.
std::vector<uint8_t> low_detail_texels(const TerrainPyramid* p, const Terrain* t, int k, int* width, int* height) {
    LowDetailSpan sx = low_detail_span(p, k % p->low_blocks), sz = low_detail_span(p, k / p->low_blocks);
    *width = sx.texels;
    *height = sz.texels;
    std::vector<uint8_t> texels((size_t)sx.texels * sz.texels * 3);
    for (int y = 0; y < sz.texels; y++) {
        int row = sz.first + std::min(y, sz.count - 1);
        for (int x = 0; x < sx.texels; x++) {
            int col = sx.first + std::min(x, sx.count - 1);
            memcpy(&texels[3 * ((size_t)y * sx.texels + x)], &t->vertex_rgb[3 * ((size_t)col + (size_t)row * t->verts)],
                   3);
        }
    }
    return texels;
}

void delete_set(TextureSet* set) {
    for (unsigned& id : set->id) {
        if (id) texture_delete(id);
        id = 0;
    }
}

void hook_heights_loaded(Terrain* t) {
    if (!t->render) t->render = new TerrainRenderState();
    t->render->height_range_changes = -1;
    terrain_lod_build(&t->render->lod, t, g_render_params.ground_detail_scale);
}

void hook_create_buffers(Terrain* t) {
    if (!t->render) t->render = new TerrainRenderState();
    TerrainRenderState* rs = t->render;
    glGenVertexArrays(1, &rs->vao);
    glGenBuffers(1, &rs->vbo);
    glBindVertexArray(rs->vao);
    glBindBuffer(GL_ARRAY_BUFFER, rs->vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, vertex_floats * 4, (const void*)0);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, vertex_floats * 4, (const void*)12);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenFramebuffers(1, &rs->fbo);
    // Painting vertices: world x, z as the position, texture coordinates,
    // and a colour (unlit multiplies by it).
    glGenVertexArrays(1, &rs->paint_vao);
    glGenBuffers(1, &rs->paint_vbo);
    glBindVertexArray(rs->paint_vao);
    glBindBuffer(GL_ARRAY_BUFFER, rs->paint_vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(PaintVertex), (const void*)0);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(PaintVertex), (const void*)8);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PaintVertex), (const void*)16);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void hook_create_textures(Terrain* t) {
    if (!t->render) return;
    TerrainRenderState* rs = t->render;
    t->texture_dim = std::clamp(g_render_params.terrain_texture_size, 32, 1024);
    rs->dim = t->texture_dim;
    rs->mipmaps = g_config.ground_mipmaps.index != 0;
    terrain_pyramid_init(&rs->pyramid, t, std::clamp(g_render_params.ground_texture_reduction, 0, pyramid_levels));
    TerrainPyramid* p = &rs->pyramid;

    loading_begin("Creating low detail textures");
    int low_count = p->low_blocks * p->low_blocks;
    rs->low_textures.assign((size_t)low_count, 0);
    for (int k = 0; k < low_count; k++) {
        int w, h;
        std::vector<uint8_t> texels = low_detail_texels(p, t, k, &w, &h);
        rs->low_textures[(size_t)k] = texture_create_single(texels.data(), w, h, 3);
    }

    loading_done("Creating low detail textures");

    loading_begin("Creating LOD textures");
    rs->block_textures.assign(p->block.size(), TextureSet());
    Image coarse = placeholder(rs->dim, pyramid_levels - 1, rs->mipmaps);
    for (TextureSet& set : rs->block_textures) set = create_texture_set(coarse, rs->mipmaps);
    for (int level = 0; level < pyramid_levels; level++) {
        Image image = placeholder(rs->dim, level, rs->mipmaps);
        for (TextureSet& set : rs->pyramid_textures[level]) set = create_texture_set(image, rs->mipmaps);
    }

    // Each tile's colour, normal and specular map; the built-in white and
    // flat normal textures stand in for missing colour and normal maps, and
    // a missing specular map paints black.
    for (int i = 0; i < max_ground_tiles; i++) {
        const GroundTile* tile = terrain_tile(t, i);
        unsigned normal = 0, specular = 0;
        if (tile->texture.loaded && g_asset_hooks.texture_companion_maps)
            g_asset_hooks.texture_companion_maps(tile->texture.name.c_str(), "", &normal, &specular);
        rs->tile_maps[i][map_colour] = tile->texture.id ? tile->texture.id : gl_white_texture();
        rs->tile_maps[i][map_normal] = normal ? normal : gl_flat_normal_texture();
        rs->tile_maps[i][map_specular] = specular;
    }
    rs->buckets.assign((size_t)(pyramid_levels * pyramid_slots) + p->block.size(), Bucket());
    rs->shine_decals = (size_t)-1;
    loading_done("Creating LOD textures");
}

void hook_release(Terrain* t) {
    TerrainRenderState* rs = t->render;
    if (!rs) return;
    for (unsigned& id : rs->low_textures)
        if (id) texture_delete(id);
    for (TextureSet& set : rs->block_textures) delete_set(&set);
    for (auto& level : rs->pyramid_textures)
        for (TextureSet& set : level) delete_set(&set);
    if (rs->vbo) glDeleteBuffers(1, &rs->vbo);
    if (rs->vao) glDeleteVertexArrays(1, &rs->vao);
    if (rs->fbo) glDeleteFramebuffers(1, &rs->fbo);
    if (rs->paint_vbo) glDeleteBuffers(1, &rs->paint_vbo);
    if (rs->paint_vao) glDeleteVertexArrays(1, &rs->paint_vao);
    delete rs;
    t->render = nullptr;
}

// ------------------------------------------------------------ painting

// The ground a painted texture covers, in cells.
struct PaintArea {
    int x0, z0, cells;
};

void register_decals(TerrainRenderState* rs, const Terrain* t) {
    if (rs->decals_registered == t->decals.size()) return;
    const TerrainPyramid* p = &rs->pyramid;
    rs->block_decals.assign(p->block.size(), {});
    for (size_t d = 0; d < t->decals.size(); d++) {
        const Decal& decal = t->decals[d];
        auto block_of = [&](float v) {
            double cell = (double)v * t->inv_spacing;
            if (!(cell == cell)) return 0;
            return (int)std::clamp(cell / p->block_cells, 0.0, (double)(p->blocks - 1));
        };
        for (int bz = block_of(decal.z - decal.half_z); bz <= block_of(decal.z + decal.half_z); bz++)
            for (int bx = block_of(decal.x - decal.half_x); bx <= block_of(decal.x + decal.half_x); bx++)
                rs->block_decals[(size_t)(bx + bz * p->blocks)].push_back((int)d);
    }
    rs->decals_registered = t->decals.size();
}

bool attach(TerrainRenderState* rs, unsigned texture) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    if (!rs->framebuffer_failed) show_message("Framebuffer error %x", status);
    rs->framebuffer_failed = true;
    return false;
}

// The tiles under AREA, grouped by tile so each tile map is bound once and
// drawn with one call (tiles do not overlap, so the order does not change
// the image). A tile without a map of that kind paints white for colour,
// flat for normals and black (no shine) for specular.
void draw_tiles(TerrainRenderState* rs, const Terrain* t, const PaintArea& area, int map) {
    int tiles_per_side = 1 << t->size_log2;
    int tx0 = std::max(0, area.x0 / 2), tz0 = std::max(0, area.z0 / 2);
    int tx1 = std::min(tiles_per_side, (area.x0 + area.cells) / 2);
    int tz1 = std::min(tiles_per_side, (area.z0 + area.cells) / 2);
    if (tx1 <= tx0 || tz1 <= tz0) return;
    int start[max_ground_tiles + 1] = {};
    for (int tz = tz0; tz < tz1; tz++)
        for (int tx = tx0; tx < tx1; tx++) start[t->tilemap[(size_t)tx + ((size_t)tz << t->size_log2)] + 1]++;
    for (int i = 0; i < max_ground_tiles; i++) start[i + 1] += start[i];
    rs->paint_vertices.resize(6 * (size_t)start[max_ground_tiles]);
    int fill[max_ground_tiles];
    memcpy(fill, start, sizeof fill);
    float size = t->double_spacing;
    const float lo = tile_inset, hi = 1 - tile_inset;
    for (int tz = tz0; tz < tz1; tz++)
        for (int tx = tx0; tx < tx1; tx++) {
            int tile = t->tilemap[(size_t)tx + ((size_t)tz << t->size_log2)];
            uint8_t shade = map == map_specular && !rs->tile_maps[tile][map] ? 0 : 255;
            float x = (float)tx * size, z = (float)tz * size;
            PaintVertex a{x, z, lo, lo, {shade, shade, shade, 255}};
            PaintVertex b{x, z + size, lo, hi, {shade, shade, shade, 255}};
            PaintVertex c{x + size, z + size, hi, hi, {shade, shade, shade, 255}};
            PaintVertex d{x + size, z, hi, lo, {shade, shade, shade, 255}};
            PaintVertex* v = &rs->paint_vertices[6 * (size_t)fill[tile]++];
            v[0] = a, v[1] = b, v[2] = c, v[3] = a, v[4] = c, v[5] = d;
        }
    glBindVertexArray(rs->paint_vao);
    glBindBuffer(GL_ARRAY_BUFFER, rs->paint_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(rs->paint_vertices.size() * sizeof(PaintVertex)),
                 rs->paint_vertices.data(), GL_STREAM_DRAW);
    unsigned bound = 0;
    for (int i = 0; i < max_ground_tiles; i++) {
        if (start[i] == start[i + 1]) continue;
        unsigned texture = rs->tile_maps[i][map] ? rs->tile_maps[i][map] : gl_white_texture();
        if (texture != bound) glBindTexture(GL_TEXTURE_2D, texture);
        bound = texture;
        gl_draw_arrays(GL_TRIANGLES, 6 * start[i], 6 * (start[i + 1] - start[i]));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The decals over AREA with their MAP (colour, normal or specular), blended
// over the tiles by their alpha.
void draw_decals(TerrainRenderState* rs, const Terrain* t, const PaintArea& area, int map) {
    const TerrainPyramid* p = &rs->pyramid;
    int bx = std::clamp(area.x0 / p->block_cells, 0, p->blocks - 1);
    int bz = std::clamp(area.z0 / p->block_cells, 0, p->blocks - 1);
    const std::vector<int>& list = rs->block_decals[(size_t)(bx + bz * p->blocks)];
    if (list.empty() || terrain_hide_decals) return;
    float a = t->spacing;
    float ax0 = area.x0 * a, az0 = area.z0 * a, ax1 = (area.x0 + area.cells) * a, az1 = (area.z0 + area.cells) * a;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int d : list) {
        const Decal& decal = t->decals[(size_t)d];
        unsigned texture = map == map_colour ? decal.texture.id : map == map_normal ? decal.normal_map : decal.specular_map;
        if (!texture) continue;
        if (decal.x + decal.half_x < ax0 || decal.x - decal.half_x > ax1 || decal.z + decal.half_z < az0 ||
            decal.z - decal.half_z > az1)
            continue;
        // Local x runs along (cos a, -sin a), local z along (sin a, cos a).
        float hx = decal.size * decal.aspect * 0.5f, hz = decal.size * 0.5f;
        float c = decal.cos_angle, s = decal.sin_angle;
        glBindTexture(GL_TEXTURE_2D, texture);
        gl_begin(gl_quads);
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& k : corners) {
            float lx = k[0] * hx, lz = k[1] * hz;
            gl_tex_coord((k[0] + 1) * 0.5f, (k[1] + 1) * 0.5f);
            gl_vertex2(decal.x + lx * c + lz * s, decal.z - lx * s + lz * c);
        }
        gl_end();
    }
    glDisable(GL_BLEND);
}

void generate_mipmap(TerrainRenderState* rs, unsigned texture) {
    if (!rs->mipmaps) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    paint_step("generate mipmap");
}

// Paints colour, normal and specular of one texture through the
// framebuffer object, or with SHADING_ONLY its normal map alone (the
// heights under it changed, nothing of its look). The caller has bound the
// framebuffer and set the viewport.
void paint_texture(TerrainRenderState* rs, const Terrain* t, const PaintArea& area, const TextureSet& set,
                   bool shading_only = false) {
    float a = t->spacing;
    gl_matrix_mode(gl_projection);
    gl_load_identity();
    gl_ortho(area.x0 * a, (area.x0 + area.cells) * a, area.z0 * a, (area.z0 + area.cells) * a, -1, 1);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    gl_color(1, 1, 1, 1);
    gl_active_texture(GL_TEXTURE0);

    paint_step("generate texture");
    if (!shading_only && attach(rs, set.id[map_colour])) {
        gl_use_program(gl_program_unlit);
        draw_tiles(rs, t, area, map_colour);
        paint_step("draw tiles");
        draw_decals(rs, t, area, map_colour);
        paint_step("draw decals");
    }

    paint_step("generate norm");
    if (attach(rs, set.id[map_normal])) {
        gl_use_program(gl_program_terrain_normals);
        paint_step("switch to normals shader");
        // Unit 1: the low-detail texture holding this ground, reached from
        // world positions through texture matrix 1.
        const TerrainPyramid* p = &rs->pyramid;
        int kx = low_detail_block_of(p, area.x0), kz = low_detail_block_of(p, area.z0);
        LowDetailSpan sx = low_detail_span(p, kx), sz = low_detail_span(p, kz);
        gl_active_texture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, rs->low_textures[(size_t)(kx + kz * p->low_blocks)]);
        gl_matrix_mode(gl_texture);
        float m[16] = {};
        m[0] = t->inv_spacing / (float)sx.texels;
        m[5] = t->inv_spacing / (float)sz.texels;
        m[10] = 1;
        m[12] = (0.5f - (float)sx.first) / (float)sx.texels;
        m[13] = (0.5f - (float)sz.first) / (float)sz.texels;
        m[15] = 1;
        gl_load_matrix(m);
        gl_active_texture(GL_TEXTURE0);
        draw_tiles(rs, t, area, map_normal);
        paint_step("draw norm");
        draw_decals(rs, t, area, map_normal);
        gl_active_texture(GL_TEXTURE1);
        gl_load_identity();
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_active_texture(GL_TEXTURE0);
        gl_matrix_mode(gl_modelview);
        gl_use_program(gl_program_unlit);
        paint_step("switch to unlit shader");
    }

    paint_step("generate spec");
    if (!shading_only && attach(rs, set.id[map_specular])) {
        draw_tiles(rs, t, area, map_specular);
        draw_decals(rs, t, area, map_specular);
        paint_step("draw spec");
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    paint_step("detach texture");
    if (!shading_only) generate_mipmap(rs, set.id[map_colour]);
    g_stats.painted++;
}

PaintArea pyramid_area(int level, const PaintedTexture& slot) {
    int cells = pyramid_texture_cells(level);
    return {slot.col * cells, slot.row * cells, cells};
}

PaintArea block_area(const TerrainPyramid* p, const PaintedTexture& block) {
    return {block.col * p->block_cells, block.row * p->block_cells, p->block_cells};
}

void mark_painted(TerrainPyramid* p, PaintedTexture* slot) {
    slot->painted = true;
    slot->changed = 0;
    slot->looks_changed = false;
    slot->painted_frame = p->frame;
}

// The textures due this frame: every unpainted block texture, at most one
// new texture per pyramid level, and the oldest stale texture of each kind.
void update_pyramid(TerrainRenderState* rs, const Terrain* t) {
    TerrainPyramid* p = &rs->pyramid;
    bool any = false;
    for (const PaintedTexture& b : p->block) any |= !b.painted;
    for (int level = p->finest_level; level < pyramid_levels; level++) any |= pyramid_next_unpainted(p, level) >= 0;
    int stale_level, stale_slot, stale_block_level, stale_block;
    pyramid_oldest_invalidated(p, false, &stale_level, &stale_slot);
    pyramid_oldest_invalidated(p, true, &stale_block_level, &stale_block);
    // Stale textures of unused levels wait until they are used again.
    if (stale_level < p->finest_level) stale_slot = -1;
    if (!any && stale_slot < 0 && stale_block < 0) return;

    paint_step("begin texture rendering");
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    bool depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    gl_matrix_mode(gl_projection);
    gl_push_matrix();
    gl_matrix_mode(gl_modelview);
    gl_push_matrix();
    glBindFramebuffer(GL_FRAMEBUFFER, rs->fbo);
    glViewport(0, 0, rs->dim, rs->dim);
    register_decals(rs, t);

    for (size_t b = 0; b < p->block.size(); b++) {
        if (p->block[b].painted) continue;
        paint_texture(rs, t, block_area(p, p->block[b]), rs->block_textures[b]);
        mark_painted(p, &p->block[b]);
    }
    paint_step("lowest lod");
    for (int level = pyramid_levels - 1; level >= p->finest_level; level--) {
        int slot = pyramid_next_unpainted(p, level);
        if (slot < 0) continue;
        PaintedTexture* s = &p->ring[level][slot];
        paint_texture(rs, t, pyramid_area(level, *s), rs->pyramid_textures[level][slot]);
        mark_painted(p, s);
    }
    paint_step("update pyramid");
    if (stale_slot >= 0 && p->ring[stale_level][stale_slot].changed) {
        PaintedTexture* s = &p->ring[stale_level][stale_slot];
        paint_texture(rs, t, pyramid_area(stale_level, *s), rs->pyramid_textures[stale_level][stale_slot],
                      !s->looks_changed);
        mark_painted(p, s);
        paint_step("redraw invalidated (pyramid)");
    }
    if (stale_block >= 0 && p->block[(size_t)stale_block].changed) {
        PaintedTexture* b = &p->block[(size_t)stale_block];
        paint_texture(rs, t, block_area(p, *b), rs->block_textures[(size_t)stale_block], !b->looks_changed);
        mark_painted(p, b);
        paint_step("redraw invalidated (lowest)");
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    paint_step("unbind fb");
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl_matrix_mode(gl_projection);
    gl_pop_matrix();
    gl_matrix_mode(gl_modelview);
    gl_pop_matrix();
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    paint_step("end texture rendering");
}

// Whether the painted specular textures can hold anything but black: a tile
// or a decal with a specular map. Checked again when the decals change.
bool ground_shines(TerrainRenderState* rs, const Terrain* t) {
    if (rs->shine_decals == t->decals.size()) return rs->shines;
    bool shines = false;
    for (const auto& maps : rs->tile_maps) shines |= maps[map_specular] != 0;
    for (const Decal& decal : t->decals) shines |= decal.specular_map != 0;
    rs->shines = shines;
    rs->shine_decals = t->decals.size();
    return shines;
}

bool pyramid_settled(const TerrainPyramid* p) {
    for (const PaintedTexture& b : p->block)
        if (!b.painted || b.changed) return false;
    for (int level = p->finest_level; level < pyramid_levels; level++)
        for (const PaintedTexture& s : p->ring[level])
            if (!s.painted || s.changed) return false;
    return true;
}

// ------------------------------------------------------------ the mesh

// The ground past the field's edge is drawn in rows parallel to the edge,
// each twice as deep as the one before, out to the reach: their distances
// from the edge.
constexpr int max_skirt_rows = 24;
struct SkirtRows {
    float distance[max_skirt_rows + 1] = {0};
    int count = 0;
};

SkirtRows skirt_rows(float band, float reach) {
    SkirtRows rows;
    float depth = band;
    while (rows.count < max_skirt_rows && rows.distance[rows.count] < reach) {
        float next = rows.distance[rows.count] + depth;
        // Beyond where a band is less than a pixel deep: one last row.
        if (next > band * skirt_rows_reach || rows.count == max_skirt_rows - 1) next = reach;
        rows.distance[++rows.count] = std::fmin(next, reach);
        depth *= skirt_row_growth;
    }
    return rows;
}

// Which planes of the view volume a point lies beyond, from its clip
// coordinates (left, right, below, above, near, far). A triangle whose
// corners all lie beyond one of them cannot cover a pixel; the slack keeps
// those that only graze a plane, whatever the rounding.
int clip_outcode(const float m[16], float x, float y, float z) {
    float c[4];
    for (int k = 0; k < 4; k++) c[k] = m[k] * x + m[4 + k] * y + m[8 + k] * z + m[12 + k];
    float w = c[3];
    auto beyond = [w](float a) { return a - w > 1e-4f * (std::fabs(a) + std::fabs(w)) + 1e-4f; };
    return beyond(-c[0]) | beyond(c[0]) << 1 | beyond(-c[1]) << 2 | beyond(c[1]) << 3 | beyond(-c[2]) << 4 |
           beyond(c[2]) << 5;
}

struct EmitContext {
    TerrainRenderState* rs;
    const Terrain* t;
    SkirtRows skirt;  // no rows: no ground past the edge
    int skirt_triangles;
    float clip[16];  // world to clip coordinates
    int triangles;   // inside the view volume, drawn
    bool cull_nodes;  // the heights' range is known
};

// Whether any of node (LEVEL, I, J)'s triangles can lie in the view volume:
// false when the box over its cells, from the lowest ground to the highest,
// lies beyond one plane of it. Every corner of every triangle in the node
// then lies beyond it too (the box holds them all and is convex), so
// emit_node would have left each of them out; the box's own slack is wider
// than clip_outcode's, which rounding cannot undo. A node on the field's
// edge stays: the ground past the edge goes on from it.
bool node_in_view(void* context, int level, int i, int j) {
    const EmitContext* e = (const EmitContext*)context;
    if (!e->cull_nodes) return true;
    const Terrain* t = e->t;
    int s = 2 << (t->size_log2 - level), last = t->verts - 1;
    int x0 = i * s, z0 = j * s, x1 = x0 + s, z1 = z0 + s;
    if (e->skirt.count > 0 && (x0 == 0 || z0 == 0 || x1 == last || z1 == last)) return true;
    const float xs[2] = {(float)x0 * t->spacing, (float)x1 * t->spacing};
    const float zs[2] = {(float)z0 * t->spacing, (float)z1 * t->spacing};
    const float ys[2] = {e->rs->lowest, e->rs->highest};
    int outside = ~0;
    for (int k = 0; k < 8 && outside; k++) {
        float x = xs[k & 1], y = ys[(k >> 1) & 1], z = zs[k >> 2];
        float c[4];
        for (int r = 0; r < 4; r++) c[r] = e->clip[r] * x + e->clip[4 + r] * y + e->clip[8 + r] * z + e->clip[12 + r];
        float w = c[3];
        auto beyond = [w](float a) { return a - w > 1e-3f * (std::fabs(a) + std::fabs(w)) + 0.05f; };
        outside &= beyond(-c[0]) | beyond(c[0]) << 1 | beyond(-c[1]) << 2 | beyond(c[1]) << 3 | beyond(-c[2]) << 4 |
                   beyond(c[2]) << 5;
    }
    return !outside;
}

// Keeps the lowest and highest ground up to date with the heights.
void update_height_range(TerrainRenderState* rs, const Terrain* t) {
    if (rs->height_range_changes == t->change_count) return;
    rs->height_range_changes = t->change_count;
    rs->height_range_finite = !t->heights.empty();
    float low = t->heights.empty() ? 0 : t->heights[0], high = low;
    for (float h : t->heights) {
        if (!std::isfinite(h)) rs->height_range_finite = false;
        low = std::fmin(low, h);
        high = std::fmax(high, h);
    }
    rs->lowest = low;
    rs->highest = high;
}

// The ground past the field's edge, drawn out to the far plane: each side of
// a node that lies on the edge is continued outward at the edge heights, and
// a node in a corner of the field also fills the square beyond that corner
// at the corner's height. Its inner side is the node's own side (the mesh
// has no split points on the field's edge), so no crack opens. It takes the
// node's texture: each row shows the field's outermost tile row, mirrored
// from row to row (and in a corner square from column to column too), so
// the ground goes on looking and shaded like the edge instead of smearing
// the edge texels outward.
void emit_skirt(EmitContext* e, int x0, int z0, int size, const NodeTexture& tex, std::vector<float>& v) {
    const Terrain* t = e->t;
    const SkirtRows& rows = e->skirt;
    int last = t->verts - 1;
    float a = t->spacing, scale = 1.0f / (float)tex.cells;
    auto height = [&](int col, int row) { return t->heights[(size_t)col + (size_t)row * (size_t)t->verts]; };
    // A vertex at (x, y, z) with the texel of vertex (col, row).
    auto vertex = [&](float x, float y, float z, int col, int row, float* out) {
        float values[vertex_floats] = {x, y, z, (float)(col - tex.origin_x) * scale,
                                       (float)(row - tex.origin_z) * scale};
        memcpy(out, values, sizeof values);
    };
    // Quad p0 p1 p2 p3 as two triangles facing up, unless it lies beyond
    // the view volume.
    auto quad = [&](float (*p)[vertex_floats]) {
        int outside = ~0;
        for (int c = 0; c < 4; c++) outside &= clip_outcode(e->clip, p[c][0], p[c][1], p[c][2]);
        if (outside) return;
        float ux = p[1][0] - p[0][0], uz = p[1][2] - p[0][2], wx = p[2][0] - p[0][0], wz = p[2][2] - p[0][2];
        static const int up[6] = {0, 1, 2, 0, 2, 3}, down[6] = {0, 2, 1, 0, 3, 2};
        for (int k : uz * wx - ux * wz > 0 ? up : down) v.insert(v.end(), p[k], p[k] + vertex_floats);
        e->skirt_triangles += 2;
    };
    // One side: edge vertices (c0, r0) and (c1, r1) pushed out along (dx, dz);
    // even row boundaries take the edge's texels, odd ones the band's inner
    // side (dx, dz are -1, 0 or 1).
    auto side = [&](int c0, int r0, int c1, int r1, int dx, int dz) {
        int in_x = -dx * skirt_band_cells, in_z = -dz * skirt_band_cells;
        float h0 = height(c0, r0), h1 = height(c1, r1);
        for (int k = 0; k < rows.count; k++) {
            float out = rows.distance[k], next = rows.distance[k + 1];
            int near = k & 1, far = near ^ 1;
            float p[4][vertex_floats];
            vertex((float)c0 * a + dx * out, h0, (float)r0 * a + dz * out, c0 + near * in_x, r0 + near * in_z, p[0]);
            vertex((float)c1 * a + dx * out, h1, (float)r1 * a + dz * out, c1 + near * in_x, r1 + near * in_z, p[1]);
            vertex((float)c1 * a + dx * next, h1, (float)r1 * a + dz * next, c1 + far * in_x, r1 + far * in_z, p[2]);
            vertex((float)c0 * a + dx * next, h0, (float)r0 * a + dz * next, c0 + far * in_x, r0 + far * in_z, p[3]);
            quad(p);
        }
    };
    // The square beyond corner vertex (col, row), out along (dx, dz).
    auto corner = [&](int col, int row, int dx, int dz) {
        int in_x = -dx * skirt_band_cells, in_z = -dz * skirt_band_cells;
        float x = (float)col * a, z = (float)row * a, h = height(col, row);
        for (int kz = 0; kz < rows.count; kz++)
            for (int kx = 0; kx < rows.count; kx++) {
                float p[4][vertex_floats];
                for (int c = 0; c < 4; c++) {
                    int ix = kx + (c == 1 || c == 2), iz = kz + (c >= 2);
                    vertex(x + dx * rows.distance[ix], h, z + dz * rows.distance[iz], col + (ix & 1) * in_x,
                           row + (iz & 1) * in_z, p[c]);
                }
                quad(p);
            }
    };
    int x1 = x0 + size, z1 = z0 + size;
    if (x0 == 0) side(0, z0, 0, z1, -1, 0);
    if (x1 == last) side(last, z0, last, z1, 1, 0);
    if (z0 == 0) side(x0, 0, x1, 0, 0, -1);
    if (z1 == last) side(x0, last, x1, last, 0, 1);
    if (x0 == 0 && z0 == 0) corner(0, 0, -1, -1);
    if (x1 == last && z0 == 0) corner(last, 0, 1, -1);
    if (x0 == 0 && z1 == last) corner(0, last, -1, 1);
    if (x1 == last && z1 == last) corner(last, last, 1, 1);
}

void emit_node(void* context, int level, int i, int j, const int (*tri)[2], int count) {
    EmitContext* e = (EmitContext*)context;
    TerrainRenderState* rs = e->rs;
    const Terrain* t = e->t;
    int s = 2 << (t->size_log2 - level);
    NodeTexture tex = pyramid_texture_for(&rs->pyramid, i * s, j * s, s);
    size_t b = tex.level >= 0 ? (size_t)(tex.level * pyramid_slots + tex.slot)
                              : (size_t)(pyramid_levels * pyramid_slots + tex.slot);
    std::vector<float>& v = rs->buckets[b].vertices;
    float scale = 1.0f / (float)tex.cells;
    float a = t->spacing;
    for (int k = 0; k < count; k++) {
        float corner[3][vertex_floats];
        int outside = ~0;
        for (int c = 0; c < 3; c++) {
            int col = tri[3 * k + c][0], row = tri[3 * k + c][1];
            float* q = corner[c];
            q[0] = (float)col * a;
            q[1] = t->heights[(size_t)col + (size_t)row * (size_t)t->verts];
            q[2] = (float)row * a;
            q[3] = (float)(col - tex.origin_x) * scale;
            q[4] = (float)(row - tex.origin_z) * scale;
            outside &= clip_outcode(e->clip, q[0], q[1], q[2]);
        }
        if (outside) continue;
        v.insert(v.end(), &corner[0][0], &corner[0][0] + 3 * vertex_floats);
        e->triangles++;
    }
    if (e->skirt.count > 0) emit_skirt(e, i * s, j * s, s, tex, v);
}

TextureSet bucket_textures(const TerrainRenderState* rs, size_t b) {
    size_t pyramid = (size_t)(pyramid_levels * pyramid_slots);
    if (b < pyramid) return rs->pyramid_textures[b / pyramid_slots][b % pyramid_slots];
    return rs->block_textures[b - pyramid];
}

// Distance from the camera to the ground a bucket's texture covers.
float bucket_distance(const TerrainRenderState* rs, const Terrain* t, size_t b, const float eye[3]) {
    const TerrainPyramid* p = &rs->pyramid;
    size_t pyramid = (size_t)(pyramid_levels * pyramid_slots);
    PaintArea area = b < pyramid ? pyramid_area((int)(b / pyramid_slots), p->ring[b / pyramid_slots][b % pyramid_slots])
                                 : block_area(p, p->block[b - pyramid]);
    float a = t->spacing;
    float cx = (area.x0 + area.cells * 0.5f) * a, cz = (area.z0 + area.cells * 0.5f) * a;
    return std::hypot(cx - eye[0], cz - eye[2]);
}

int camera_cell(float v, float inv_spacing) {
    double cell = std::floor((double)v * inv_spacing);
    if (!(cell == cell)) return pyramid_unset;
    return (int)std::clamp(cell, -1e8, 1e8);
}
}  // namespace

void terrain_render_install() {
    g_terrain_renderer.heights_loaded = hook_heights_loaded;
    g_terrain_renderer.create_buffers = hook_create_buffers;
    g_terrain_renderer.create_textures = hook_create_textures;
    g_terrain_renderer.release = hook_release;
    g_terrain_renderer.heights_changed = terrain_render_heights_changed;
}

const TerrainFrameStats& terrain_render_stats() { return g_stats; }

void terrain_render_paint(Terrain* terrain, const Camera& camera) {
    g_stats = TerrainFrameStats();
    TerrainRenderState* rs = terrain->render;
    if (!rs || rs->low_textures.empty()) return;
    TerrainPyramid* p = &rs->pyramid;
    int cx = camera_cell(camera.position[0], terrain->inv_spacing);
    int cz = camera_cell(camera.position[2], terrain->inv_spacing);
    if (cx != p->centre_x || cz != p->centre_z) {
        terrain->lod_centre_x = cx;
        terrain->lod_centre_z = cz;
        terrain_pyramid_recentre(p, cx, cz);
        paint_step("recenter pyramid");
    }
    update_pyramid(rs, terrain);
    g_stats.settled = pyramid_settled(p);
}

void terrain_render_draw(Terrain* terrain, const Lighting* lighting, const Camera& camera) {
    terrain_render_paint(terrain, camera);
    terrain_render_mesh(terrain, lighting, camera);
}

void terrain_render_mesh(Terrain* terrain, const Lighting* lighting, const Camera& camera) {
    TerrainRenderState* rs = terrain->render;
    if (!rs || rs->low_textures.empty()) return;
    Terrain* t = terrain;
    TerrainPyramid* p = &rs->pyramid;
    if (!lighting) {
        // Built once: a Lighting holds every flare's texture names.
        static const Lighting defaults = [] {
            Lighting l;
            lighting_defaults(&l);
            return l;
        }();
        lighting = &defaults;
    }
    terrain_lod_update_errors(&rs->lod, t, lod_frame_budget);
    terrain_lod_refine(&rs->lod, t, camera.position);
    for (Bucket& b : rs->buckets) b.vertices.clear();
    // Past the edge the ground reaches the far plane from anywhere on the
    // field.
    float far = std::isfinite(lighting->far_plane) ? std::clamp(lighting->far_plane, 0.0f, 1e6f) : 0;
    update_height_range(rs, t);
    EmitContext context{
        rs, t, skirt_rows((float)skirt_band_cells * t->spacing, far + t->world_size), 0, {}, 0, terrain_cull_nodes && rs->height_range_finite};
    // Only what lies in the view volume is drawn: the clip matrix is the
    // projection times the camera's modelview.
    float modelview[16];
    camera_view_matrix(camera, modelview);
    const float* projection = gl_matrix(1);
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += projection[4 * k + row] * modelview[4 * col + k];
            context.clip[4 * col + row] = sum;
        }
    terrain_lod_walk(&rs->lod, emit_node, &context, node_in_view);
    g_stats.draws = 0;
    g_stats.nodes = rs->lod.emitted_nodes;
    g_stats.triangles = context.triangles + context.skirt_triangles;

    // One upload for the frame; one draw per texture set, nearest first so
    // that hidden ground fails the depth test early.
    rs->order.clear();
    size_t total = 0;
    for (size_t b = 0; b < rs->buckets.size(); b++) {
        if (rs->buckets[b].vertices.empty()) continue;
        rs->buckets[b].distance = bucket_distance(rs, t, b, camera.position);
        rs->order.push_back((int)b);
        total += rs->buckets[b].vertices.size();
    }
    std::sort(rs->order.begin(), rs->order.end(),
              [&](int x, int y) { return rs->buckets[(size_t)x].distance < rs->buckets[(size_t)y].distance; });
    rs->staging.resize(total);
    size_t at = 0;
    for (int b : rs->order) {
        const std::vector<float>& v = rs->buckets[(size_t)b].vertices;
        memcpy(rs->staging.data() + at, v.data(), v.size() * sizeof(float));
        at += v.size();
    }

    gl_matrix_mode(gl_modelview);
    gl_load_matrix(modelview);
    gl_use_program(ground_shines(rs, t) ? gl_program_terrain : gl_program_terrain_matte);
    float ambient[4] = {lighting->ambient[0], lighting->ambient[1], lighting->ambient[2], 1};
    gl_ambient(ambient);
    gl_diffuse(lighting->sun_color);
    gl_specular_color(lighting->sun_color);
    // The ground is lit in world axes: the sun as the lighting gives it.
    gl_light_position(lighting->sun_vector);
    gl_fog_color(lighting->fog_color);
    gl_fog_density(lighting->fog_density);

    // Nearest first with a depth test (the sky before wrote no depth).
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBindVertexArray(rs->vao);
    glBindBuffer(GL_ARRAY_BUFFER, rs->vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(total * sizeof(float)), rs->staging.data(), GL_STREAM_DRAW);
    int first = 0;
    TextureSet bound;
    for (int b : rs->order) {
        TextureSet set = bucket_textures(rs, (size_t)b);
        for (int unit = map_count - 1; unit >= 0; unit--) {
            if (set.id[unit] == bound.id[unit]) continue;
            gl_active_texture(GL_TEXTURE0 + (unsigned)unit);
            glBindTexture(GL_TEXTURE_2D, set.id[unit]);
        }
        bound = set;
        int count = (int)(rs->buckets[(size_t)b].vertices.size() / vertex_floats);
        gl_draw_arrays(GL_TRIANGLES, first, count);
        first += count;
        g_stats.draws++;
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    gl_use_program(gl_program_unlit);
    for (int unit = map_count - 1; unit >= 0; unit--) {
        gl_active_texture(GL_TEXTURE0 + (unsigned)unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p->frame++;
}

void terrain_render_reshade(Terrain* terrain, int threshold) {
    TerrainRenderState* rs = terrain->render;
    if (!rs || rs->low_textures.empty()) return;
    TerrainPyramid* p = &rs->pyramid;
    int rect[4];
    int k = terrain_pyramid_next_reshade(p, threshold, rect);
    if (k < 0) return;
    terrain_pyramid_refresh_low(p, terrain, rect);
    LowDetailSpan sx = low_detail_span(p, k % p->low_blocks), sz = low_detail_span(p, k / p->low_blocks);
    int w = rect[2] - rect[0] + 1, h = rect[3] - rect[1] + 1;
    std::vector<uint8_t> texels((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        memcpy(&texels[(size_t)y * w * 3], &terrain->vertex_rgb[3 * ((size_t)rect[0] + (size_t)(rect[1] + y) * terrain->verts)],
               (size_t)w * 3);
    glBindTexture(GL_TEXTURE_2D, rs->low_textures[(size_t)k]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect[0] - sx.first, rect[1] - sz.first, w, h, GL_RGB, GL_UNSIGNED_BYTE,
                    texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_render_heights_changed(Terrain* terrain, int col0, int row0, int col1, int row1) {
    if (terrain->render) terrain_pyramid_mark_heights(&terrain->render->pyramid, col0, row0, col1, row1);
}

void terrain_render_ground_changed(Terrain* terrain, int col0, int row0, int col1, int row1) {
    if (!terrain->render) return;
    terrain->render->decals_registered = (size_t)-1;
    terrain->render->shine_decals = (size_t)-1;
    terrain_pyramid_invalidate(&terrain->render->pyramid, col0, row0, col1, row1);
}

bool terrain_hide_decals = false;
bool terrain_cull_nodes = true;

int terrain_render_reshades_pending(const Terrain* terrain) {
    return terrain->render ? terrain_pyramid_reshades_pending(&terrain->render->pyramid) : 0;
}

int terrain_render_texture_age(const Terrain* terrain) {
    if (!terrain->render) return 0;
    const TerrainPyramid* p = &terrain->render->pyramid;
    return p->frame - pyramid_oldest_block_frame(p);
}

const TerrainPyramid* terrain_render_pyramid(const Terrain* terrain) {
    return terrain->render ? &terrain->render->pyramid : nullptr;
}

unsigned terrain_render_texture(const Terrain* terrain, int level, int slot, int map) {
    const TerrainRenderState* rs = terrain->render;
    if (!rs || map < 0 || map >= map_count || slot < 0) return 0;
    if (level < 0) return (size_t)slot < rs->block_textures.size() ? rs->block_textures[(size_t)slot].id[map] : 0;
    if (level >= pyramid_levels || slot >= pyramid_slots) return 0;
    return rs->pyramid_textures[level][slot].id[map];
}

unsigned terrain_render_low_texture(const Terrain* terrain, int k) {
    const TerrainRenderState* rs = terrain->render;
    return rs && k >= 0 && (size_t)k < rs->low_textures.size() ? rs->low_textures[(size_t)k] : 0;
}
