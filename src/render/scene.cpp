#include "render/scene.h"
#include "core/config.h"
#include "core/log.h"
#include "render/bike_draw.h"
#include "render/billboard_order.h"
#include "render/gl_api.h"
#include "render/gl_layer.h"
#include "render/model_draw.h"
#include "render/render_params.h"
#include "render/screenshot.h"
#include "render/texture.h"
#include "robots/lines.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "sound/positional.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <utility>
#include <vector>

SceneTerrainHooks g_scene_terrain;
bool scene_riders_before_ground = true;

namespace {
constexpr float pi_f = 3.14159265f;

// Drawn while no track is attached: an empty world.
LoadedTrack g_no_track;

struct Scene {
    // The track drawn (never null) and the robots' lines shown over it.
    LoadedTrack* track = &g_no_track;
    const LineSet* robot_lines = nullptr;
    Projection projection{1, 0.75f, 0.25f, 5000, 640, 480};
    FirstPersonState first_person;
    double listener_velocity[3] = {0, 0, 0};
    float fade[rider_slot_count];
    float flare_visibility[max_flares];
    float flare_screen[max_flares][2];
    // Billboard order, rebuilt every frame (grown with the billboard array).
    std::vector<int> draw_list, scratch;
    std::vector<uint32_t> keys;
    std::vector<unsigned> textures;
    std::vector<GroundLine> lines;
    // Statues drawn this frame that have a reflective pass, with the
    // variant drawn (kept between frames, like the billboard lists).
    std::vector<std::pair<size_t, const Model*>> reflective;
    float billboard_right[2] = {1, 0};  // kept while the camera looks straight down
    SceneFrameStats stats;
};
Scene g_scene;

bool setting_yes(const ChoiceSetting& s) { return !strcmp(choice_text(&s), "Yes"); }

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The view rotation: rows are the camera's axes.
void view_rotation(const Camera& c, float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) m[4 * col + row] = c.axes[3 * row + col];
    m[15] = 1;
}

void fog_hook(const float color[3], float density) {
    int was = gl_current_program();
    for (int p : {gl_program_unlit, gl_program_norm_spec_lit, gl_program_terrain}) {
        gl_use_program(p);
        gl_fog_color(color);
        if (p != gl_program_unlit) gl_fog_density(density);
    }
    gl_use_program(was ? was : gl_program_unlit);
}

// --- sky ---------------------------------------------------------------------

void draw_sky(const Lighting& l) {
    static const float faces[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    const float lo = 1.0f / 128, hi = 127.0f / 128;
    static const float uv_index[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    gl_use_program(gl_program_unlit);
    gl_active_texture(GL_TEXTURE0);
    for (int f = 0; f < 5; f++) {
        unsigned id = l.sky[f].id;
        if (!id) continue;
        glBindTexture(GL_TEXTURE_2D, id);
        gl_color(1, 1, 1, 1);
        gl_begin(gl_quads);
        for (int k = 0; k < 4; k++) {
            gl_tex_coord(uv_index[k][0] ? hi : lo, uv_index[k][1] ? hi : lo);
            gl_vertex3(faces[f][k][0], faces[f][k][1], faces[f][k][2]);
        }
        gl_end();
    }
    glDepthMask(GL_TRUE);
}

// --- riders ------------------------------------------------------------------

float frame_distance(const Rider* a, const Rider* b) {
    const dReal* p = dBodyGetPosition(a->body[body_frame]);
    const dReal* q = dBodyGetPosition(b->body[body_frame]);
    double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return (float)std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether a sphere lies wholly outside the view volume of camera C (beside,
// above, below, behind or beyond the far plane).
bool sphere_outside_view(const Camera& c, const double centre[3], float radius) {
    const Projection& p = g_scene.projection;
    float d[3] = {(float)centre[0] - c.position[0], (float)centre[1] - c.position[1], (float)centre[2] - c.position[2]};
    float ex = dot3(d, &c.axes[0]), ey = dot3(d, &c.axes[3]), ez = dot3(d, &c.axes[6]);
    // The view looks along -z; the side planes pass through the eye.
    if (ez > radius - p.near_plane || -ez > p.far_plane + radius) return true;
    if (std::fabs(ex) + p.tx * ez > radius * std::sqrt(1 + p.tx * p.tx)) return true;
    return std::fabs(ey) + p.ty * ez > radius * std::sqrt(1 + p.ty * p.ty);
}

// Every model of a bike and its rider lies within this distance of the body
// that carries it (the rider's limbs reach from its body to the grips and
// pegs).
constexpr double model_reach = 7;

// A rider none of whose bodies comes near the view volume, crashed and
// thrown clear of the bike included, is not drawn.
bool rider_outside_view(const Rider* r, const Camera& c) {
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    const double centre[3] = {p[0], p[1], p[2]};
    double reach2 = 0;
    for (int b = 0; b < body_count; b++) {
        if (!r->body[b]) continue;
        const dReal* q = dBodyGetPosition(r->body[b]);
        double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
        reach2 = std::max(reach2, dx * dx + dy * dy + dz * dz);
    }
    return sphere_outside_view(c, centre, (float)(std::sqrt(reach2) + model_reach));
}

int draw_mode(const Camera& c, int slot) {
    if (slot != c.viewed_slot) return rider_view_outside;
    return setting_yes(g_config.hide_rider) ? rider_view_hidden : rider_view_first_person;
}

RiderDrawEnv rider_env(const Camera& c) {
    RiderDrawEnv env;
    memcpy(env.camera, c.position, sizeof env.camera);
    env.environment = g_scene.track->objects.lighting.sky[sky_environment].id;
    env.reflections = setting_yes(g_config.reflections);
    return env;
}

// The riders in view that are not faded, nearest first (so that what a
// nearer rider hides is not shaded at all), and how each is drawn; notes
// every slot's fade.
struct RiderList {
    const Rider* riders[rider_slot_count];
    int views[rider_slot_count];
    int count = 0;
};

void list_riders(const Sim* sim, const Camera& c, RiderList* list) {
    const Rider* local = nullptr;
    for (Rider* r : sim->riders)
        if (r && r->kind == rider_local) {
            local = r;
            break;
        }
    float fade_distance = (float)g_config.ghost_fade_distance.value;
    std::pair<float, int> order[rider_slot_count];
    int count = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const Rider* r = sim->riders[slot];
        g_scene.fade[slot] = 1;
        if (!r) continue;
        // Demo riders and the time-trial ghost fade out near the player
        // (offline: there is no server connection yet).
        if (local && r->kind == rider_remote) g_scene.fade[slot] = ghost_fade(frame_distance(r, local), fade_distance);
        if (g_scene.fade[slot] < 1 || rider_outside_view(r, c)) continue;
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        float d[3] = {(float)p[0] - c.position[0], (float)p[1] - c.position[1], (float)p[2] - c.position[2]};
        order[count++] = {dot3(d, d), slot};
    }
    std::sort(order, order + count);
    for (int i = 0; i < count; i++) {
        list->riders[i] = sim->riders[order[i].second];
        list->views[i] = draw_mode(c, order[i].second);
    }
    list->count = count;
}

// The listed riders when every one of them covers what lies behind it:
// drawn before the ground, they spare the shading of the ground they hide.
// False (nothing drawn) when any of them blends.
bool draw_covering_riders(const RiderList& list, const Camera& c) {
    if (!scene_riders_before_ground || list.count == 0) return false;
    if (!draw_covering_rider_list(list.riders, list.views, list.count, rider_env(c))) return false;
    g_scene.stats.riders_drawn += list.count;
    return true;
}

void draw_riders(const RiderList& list, const Camera& c) {
    draw_rider_list(list.riders, list.views, list.count, rider_env(c));
    g_scene.stats.riders_drawn += list.count;
}

void draw_faded_riders(const Sim* sim, const Camera& c) {
    RiderDrawEnv env = rider_env(c);
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const Rider* r = sim->riders[slot];
        if (!r || g_scene.fade[slot] >= 1 || g_scene.fade[slot] <= 0 || rider_outside_view(r, c)) continue;
        g_model_lighting.alpha = g_scene.fade[slot];
        draw_rider(r, draw_mode(c, slot), env);
        g_scene.stats.riders_drawn++;
    }
    g_model_lighting.alpha = 1;
}

// The robots' lines (at --super-debug): every line of every segment as a
// white strip, fading out with the distance from the camera so the lines
// near it stand out of the tangle.
void draw_robot_lines(const Camera& c) {
    if (g_verbose < 2 || !g_scene.robot_lines || !lines_any(*g_scene.robot_lines)) return;
    const LineSet& set = *g_scene.robot_lines;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    gl_use_program(gl_program_unlit);
    gl_active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_white_texture());
    for (const LineGroup& group : set.groups)
        for (const LineSlot& line : group.slots) {
            if (line.points.size() < 2) continue;
            gl_begin(gl_line_strip);
            for (const LinePoint& p : line.points) {
                float dx = p.x - c.position[0], dy = p.y - c.position[1], dz = p.z - c.position[2];
                gl_color(1, 1, 1, std::clamp(1 - 0.001f * (dx * dx + dy * dy + dz * dz), 0.0625f, 1.0f));
                gl_vertex3(p.x, p.y, p.z);
            }
            gl_end();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// --- statues -----------------------------------------------------------------

// Turns a far statue to face the camera about the vertical axis. Straight
// above it there is no horizontal direction: the last facing stays.
void face_camera(Statue& s, const float camera[3], float distance) {
    if (s.facing_distance == 0) return;
    float k = (float)g_render_params.lod_scale, b = (float)g_render_params.lod_bias;
    float d = distance * k, f = s.facing_distance - b;
    if (d * d <= f * f) return;
    float dx = camera[0] - s.x, dz = camera[2] - s.z, l = std::sqrt(dx * dx + dz * dz);
    if (!(l > 1e-6f)) return;
    const float x[3] = {dz / l, 0, -dx / l}, y[3] = {0, 1, 0}, z[3] = {dx / l, 0, dz / l};
    for (int row = 0; row < 3; row++) {
        s.orientation[3 * row + 0] = x[row];
        s.orientation[3 * row + 1] = y[row];
        s.orientation[3 * row + 2] = z[row];
    }
}

void statue_matrix(const Statue& s, float m[16]) {
    for (int col = 0; col < 3; col++) {
        for (int row = 0; row < 3; row++) m[4 * col + row] = s.orientation[3 * row + col];
        m[4 * col + 3] = 0;
    }
    m[12] = s.x, m[13] = s.y, m[14] = s.z, m[15] = 1;
}

// Binds ID on UNIT unless it is already there; counts the change.
void bind_counted(unsigned unit, unsigned id, unsigned* bound) {
    if (*bound == id) return;
    gl_active_texture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, id);
    *bound = id;
    g_scene.stats.texture_changes++;
}

// Whether statue S shows only opaque texels: its colour texture has full
// alpha throughout, so what lies behind it never shows through.
bool statue_opaque(const Statue& s) { return texture_opaque(s.texture.id); }

// The statues that are opaque (OPAQUE) or the others. Opaque statues go
// before the ground, whose fragments behind them then fail the depth test
// before they are shaded; the others blend over what lies behind them.
void draw_statues(const Camera& c, bool opaque) {
    std::vector<Statue>& statues = g_scene.track->objects.statues;
    double detail = g_config.model_detail.value;
    gl_use_program(gl_program_norm_spec_lit);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    unsigned bound[3] = {~0u, ~0u, ~0u};
    std::vector<std::pair<size_t, const Model*>>& reflective = g_scene.reflective;
    reflective.clear();
    for (size_t i = 0; i < statues.size(); i++) {
        Statue& s = statues[i];
        if (!s.model || !s.texture.id || statue_opaque(s) != opaque) continue;
        float dx = s.x - c.position[0], dy = s.y - c.position[1], dz = s.z - c.position[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        if (detail <= 10 && d2 > (float)(400 * detail * detail * detail * detail)) continue;
        face_camera(s, c.position, std::sqrt(d2));
        bind_counted(0, s.texture.id, &bound[0]);
        bind_counted(1, s.normal_map ? s.normal_map : gl_flat_normal_texture(), &bound[1]);
        bind_counted(2, s.specular_map ? s.specular_map : gl_white_texture(), &bound[2]);
        const Model* m = model_for_distance(s.model, d2);
        float matrix[16];
        statue_matrix(s, matrix);
        gl_push_matrix();
        gl_mult_matrix(matrix);
        gl_default_maps(!s.normal_map && !s.specular_map);
        model_draw_lit(m, s.specular_map != 0);
        gl_pop_matrix();
        g_scene.stats.statues_drawn++;
        if (model_has_reflective(m)) reflective.emplace_back(i, m);
    }
    if (!reflective.empty()) {
        glBlendFunc(GL_ONE, GL_ONE);
        gl_use_program(gl_program_norm_env);
        gl_active_texture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g_scene.track->objects.lighting.sky[sky_environment].id);
        for (const auto& [index, model] : reflective) {
            const Statue& s = statues[index];
            gl_active_texture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, s.normal_map ? s.normal_map : gl_flat_normal_texture());
            gl_default_maps(!s.normal_map);
            float matrix[16];
            statue_matrix(s, matrix);
            gl_push_matrix();
            gl_mult_matrix(matrix);
            model_draw_reflective(model);
            gl_pop_matrix();
        }
    }
    gl_default_maps(false);
    for (unsigned unit : {2u, 1u, 0u}) {
        gl_active_texture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_BLEND);
    gl_use_program(gl_program_unlit);
}

// --- billboards --------------------------------------------------------------

void draw_billboards(const Camera& c) {
    std::vector<Billboard>& boards = g_scene.track->objects.billboards;
    size_t n = boards.size();
    Scene& s = g_scene;
    s.draw_list.resize(n + 1);
    s.scratch.resize(n + 1);
    s.keys.resize(n);
    s.textures.resize(n);
    s.lines.resize(n);
    const float* z = &c.axes[6];
    float right[2];
    if (billboard_right(z, right)) memcpy(s.billboard_right, right, sizeof right);
    const float* sr = s.billboard_right;
    uint32_t camera_key = billboard_key(c.position, z, 0);
    size_t pool = std::min(n, (size_t)roost_pool_size);
    int count = 0;
    for (size_t i = 0; i < n; i++) {
        Billboard& b = boards[i];
        s.textures[i] = b.texture.id;
        if (!b.texture.id || !b.colour[3]) continue;
        const float p[3] = {b.x, b.y, b.z};
        uint32_t key = billboard_key(p, z, i < pool ? b.size * b.size2 : 0);
        b.depth_key = (float)key;
        s.keys[i] = key;
        s.lines[i] = GroundLine{b.x, b.z, b.size * b.size2 / 2};
        if (key >= camera_key) continue;
        // Billboards wholly outside the view are left out of the list: they
        // would cover no pixel, only cost their vertices and texture binds.
        float half_width = b.size * b.size2 / 2, half_height = b.size / 2;
        const double centre[3] = {b.x, b.y + half_height, b.z};
        if (sphere_outside_view(c, centre, std::sqrt(half_width * half_width + half_height * half_height))) continue;
        s.draw_list[(size_t)count++] = (int)i;
    }
    s.draw_list[(size_t)count] = -1;
    billboard_radix_sort(s.draw_list.data(), s.scratch.data(), count, s.keys.data());
    billboard_reorder(s.draw_list.data(), count, g_config.billboard_optimize_lookahead, s.textures.data(),
                      s.lines.data(), c.position[0], c.position[2], sr);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    gl_use_program(gl_program_unlit);
    gl_active_texture(GL_TEXTURE0);
    // A run of billboards with one texture is one primitive (one draw): the
    // quads still blend in list order, and a track ringed by trees stays
    // cheap to draw.
    unsigned bound = ~0u;
    bool open = false;
    for (int k = 0; k < count; k++) {
        const Billboard& b = boards[(size_t)s.draw_list[(size_t)k]];
        if (b.texture.id != bound) {
            if (open) gl_end(), open = false;
            glBindTexture(GL_TEXTURE_2D, b.texture.id);
            bound = b.texture.id;
            s.stats.texture_changes++;
        }
        float w = b.size * b.size2 / 2, h = b.size;
        float x0 = b.x - w * sr[0], z0 = b.z - w * sr[1], x1 = b.x + w * sr[0], z1 = b.z + w * sr[1];
        gl_color(b.colour[0] / 255.0f, b.colour[1] / 255.0f, b.colour[2] / 255.0f, b.colour[3] / 255.0f);
        if (!open) gl_begin(gl_quads), open = true;
        gl_tex_coord(0, 1);
        gl_vertex3(x0, b.y, z0);
        gl_tex_coord(1, 1);
        gl_vertex3(x1, b.y, z1);
        gl_tex_coord(1, 0);
        gl_vertex3(x1, b.y + h, z1);
        gl_tex_coord(0, 0);
        gl_vertex3(x0, b.y + h, z0);
        s.stats.billboards_drawn++;
    }
    if (open) gl_end();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

// --- lens flares ---------------------------------------------------------------

void test_flares(const Camera& c, const Lighting& l) {
    const Projection& p = g_scene.projection;
    for (int i = 0; i < l.flare_count && i < max_flares; i++) {
        const LensFlare& f = l.flares[i];
        float& visibility = g_scene.flare_visibility[i];
        visibility = 0;
        float d[3];
        for (int k = 0; k < 3; k++) d[k] = f.at_infinity ? f.position[k] : f.position[k] - c.position[k];
        float ex = dot3(d, &c.axes[0]), ey = dot3(d, &c.axes[3]), ez = dot3(d, &c.axes[6]);
        if (!(ez < 0) || std::fabs(ex) > -p.tx * ez || std::fabs(ey) > -p.ty * ez) continue;
        float sx = ex * (-1 / ez), sy = ey * (-1 / ez);
        g_scene.flare_screen[i][0] = sx;
        g_scene.flare_screen[i][1] = sy;
        int px = (int)(std::clamp((sx + p.tx) * 0.5f / p.tx, 0.0f, 1.0f) * (float)p.width);
        int py = (int)(std::clamp((sy + p.ty) * 0.5f / p.ty, 0.0f, 1.0f) * (float)p.height);
        if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
        uint8_t rgb[3] = {0, 0, 0};
        frame_read_rgb(px, py, 1, 1, rgb, sizeof rgb);
        if (rgb[0] < 224 || rgb[1] < 224 || rgb[2] < 224) continue;
        float depth = 0;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        float linear = linear_depth(depth, p.near_plane, p.far_plane);
        float threshold = f.at_infinity ? 0.4f : std::clamp((-0.25f - ez) * 0.00020001f, 0.0f, 1.0f);
        if (linear < threshold) continue;
        float m = std::min(p.tx, p.ty) / 32;
        visibility = std::clamp((p.tx - std::fabs(sx)) / m, 0.0f, 1.0f);
        visibility = std::min(visibility, std::clamp((p.ty - std::fabs(sy)) / m, 0.0f, 1.0f));
    }
}

void draw_flares(const Lighting& l) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl_use_program(gl_program_unlit);
    gl_matrix_mode(gl_modelview);
    gl_push_matrix();
    gl_load_identity();
    gl_active_texture(GL_TEXTURE0);
    for (int i = 0; i < l.flare_count && i < max_flares; i++) {
        float v = g_scene.flare_visibility[i];
        if (v <= 0) continue;
        const LensFlare& f = l.flares[i];
        float sx = g_scene.flare_screen[i][0], sy = g_scene.flare_screen[i][1];
        for (int e = 0; e < f.element_count && e < max_flare_elements; e++) {
            const FlareElement& el = f.elements[e];
            float a = el.cross, b = el.line, h = el.half_size;
            float x = b * sx + a * sy, y = b * sy - a * sx;
            glBindTexture(GL_TEXTURE_2D, el.texture.id ? el.texture.id : gl_white_texture());
            gl_color(el.rgb[0] * v, el.rgb[1] * v, el.rgb[2] * v, 1);
            gl_begin(gl_quads);
            gl_tex_coord(0, 1);
            gl_vertex3(x - h, y + h, -1);
            gl_tex_coord(0, 0);
            gl_vertex3(x - h, y - h, -1);
            gl_tex_coord(1, 0);
            gl_vertex3(x + h, y - h, -1);
            gl_tex_coord(1, 1);
            gl_vertex3(x + h, y + h, -1);
            gl_end();
        }
    }
    gl_pop_matrix();
    glDisable(GL_BLEND);
}

float ground_at(float x, float z, void*) { return terrain_height_at(&g_scene.track->terrain, x, z); }
}  // namespace

void scene_attach(LoadedTrack* track, const LineSet* robot_lines) {
    g_scene.track = track ? track : &g_no_track;
    g_scene.robot_lines = robot_lines;
}

void scene_init() {
    // A software renderer allocates and frees the shaded vertices of every
    // draw; keeping freed memory in the heap (rather than trimming it and
    // faulting fresh zeroed pages in again on the next draw) halves the cost
    // of drawing the bikes there.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    model_draw_init();
    lighting_fog_hook = fog_hook;
    for (float& f : g_scene.fade) f = 1;
}

bool scene_set_projection(int width, int height, float fov) {
    // A lighting file may leave near = far: no frustum exists then, and the
    // last projection stays.
    const Lighting& l = g_scene.track->objects.lighting;
    Projection p;
    if (!projection_compute(width, height, fov, l.near_plane, l.far_plane, &p)) return false;
    g_scene.projection = p;
    glViewport(0, 0, width, height);
    float m[16];
    projection_matrix(p, m);
    gl_matrix_mode(gl_projection);
    gl_load_matrix(m);
    gl_matrix_mode(gl_modelview);
    gl_load_identity();
    return true;
}

const Projection& scene_projection() { return g_scene.projection; }

void scene_set_listener_velocity(const double velocity[3]) {
    memcpy(g_scene.listener_velocity, velocity, sizeof g_scene.listener_velocity);
}

void render_scene(const Sim* sim, const Camera& c) {
    Scene& s = g_scene;
    s.stats = SceneFrameStats{};
    const Lighting& l = g_scene.track->objects.lighting;
    // The sound listener stands at the camera.
    SoundListener listener;
    for (int k = 0; k < 3; k++) {
        listener.position[k] = c.position[k];
        listener.side[k] = c.axes[k];
        listener.velocity[k] = s.listener_velocity[k];
    }
    sound_set_listener(listener);
    // Animated textures move on; the terrain paints its textures for this view.
    texture_anim_update(sim ? sim->tick : 0);
    if (g_scene_terrain.paint) g_scene_terrain.paint(c);
    // The camera's rotation (and the reflections' environment matrix).
    float view[16];
    view_rotation(c, view);
    gl_matrix_mode(gl_modelview);
    gl_load_matrix(view);
    gl_env_matrix(c.axes);
    // A cleared buffer with --fugly; else the sky box goes behind everything
    // once the ground is down.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClear(g_render_params.fugly ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
    // Fog for the unlit pass.
    bool fog = l.fog_density > 0;
    if (fog) {
        gl_use_program(gl_program_unlit);
        gl_fog_density(l.fog_density);
    }
    // World coordinates from here; the sun direction in eye space for the lit
    // models (the ground sets its own, in world axes).
    gl_translate(-c.position[0], -c.position[1], -c.position[2]);
    float sun[3] = {dot3(l.sun_vector, &c.axes[0]), dot3(l.sun_vector, &c.axes[3]), dot3(l.sun_vector, &c.axes[6])};
    gl_use_program(gl_program_norm_spec_lit);
    gl_light_position(sun);
    gl_use_program(gl_program_unlit);
    memcpy(g_model_lighting.ambient, l.ambient, sizeof l.ambient);
    memcpy(g_model_lighting.sun_color, l.sun_color, sizeof l.sun_color);
    g_model_lighting.alpha = 1;
    // The opaque statues and riders, the ground, then the sky where the
    // ground left the far depth (only where no ground is: a software
    // renderer shades every covered pixel of the sky box otherwise), before
    // anything is blended over either.
    glDepthFunc(GL_LEQUAL);
    // In the ground's own modelview: the depths of the two then compare
    // exactly where a statue meets the ground. The riders too, whether they
    // go before the ground or after it.
    float ground_view[16];
    camera_view_matrix(c, ground_view);
    gl_push_matrix();
    gl_load_matrix(ground_view);
    static RiderList riders;
    riders.count = 0;
    if (sim) list_riders(sim, c, &riders);
    bool riders_drawn = draw_covering_riders(riders, c);
    draw_statues(c, true);
    gl_pop_matrix();
    if (g_scene_terrain.draw) g_scene_terrain.draw(c);
    if (!g_render_params.fugly) {
        if (fog) {
            gl_use_program(gl_program_unlit);
            gl_fog_density(0);
        }
        // The projection with clip z made equal to w puts the box at the
        // far depth, where the depth test passes only on untouched pixels.
        gl_matrix_mode(gl_projection);
        gl_push_matrix();
        float far[16];
        memcpy(far, gl_matrix(1), sizeof far);
        for (int col = 0; col < 4; col++) far[4 * col + 2] = far[4 * col + 3];
        gl_load_matrix(far);
        gl_matrix_mode(gl_modelview);
        gl_push_matrix();
        gl_load_matrix(view);
        glDepthFunc(GL_LEQUAL);
        draw_sky(l);
        gl_pop_matrix();
        gl_matrix_mode(gl_projection);
        gl_pop_matrix();
        gl_matrix_mode(gl_modelview);
        if (fog) {
            gl_use_program(gl_program_unlit);
            gl_fog_density(l.fog_density);
        }
    }
    glDepthFunc(GL_LEQUAL);
    // Riders (unless they went before the ground), the other statues,
    // billboards far to near, then the faded riders over them.
    if (sim && !riders_drawn) {
        gl_push_matrix();
        gl_load_matrix(ground_view);
        draw_riders(riders, c);
        gl_pop_matrix();
    }
    draw_statues(c, false);
    draw_billboards(c);
    if (sim) draw_faded_riders(sim, c);
    draw_robot_lines(c);
    // Fog off for what follows.
    if (fog) {
        gl_use_program(gl_program_unlit);
        gl_fog_density(0);
    }
    // Lens flares, each tested against what was drawn over its point.
    glDepthFunc(GL_ALWAYS);
    for (float& v : s.flare_visibility) v = 0;
    if (setting_yes(g_config.lens_flare) && l.flare_count > 0) {
        test_flares(c, l);
        draw_flares(l);
    }
    gl_use_program(gl_program_unlit);
}

bool riding_view_camera(const Sim* sim, int slot, Camera* out) {
    if (!sim || slot < 0 || slot >= rider_slot_count || !sim->riders[slot]) return false;
    const Rider* r = sim->riders[slot];
    dBodyID body = r->body[body_rider];
    const dReal* p = dBodyGetPosition(body);
    const dReal* m = dBodyGetRotation(body);
    double position[3] = {p[0], p[1], p[2]}, rotation[12];
    for (int k = 0; k < 12; k++) rotation[k] = m[k];
    RidingCameraSettings settings{(float)g_config.first_person_height.value, (float)g_config.first_person_gimbal.value,
                                  (float)g_config.first_person_angle.value};
    riding_camera(position, rotation, settings, sim->tick * tick_seconds, &g_scene.first_person, out);
    out->fov = (float)g_config.fov.value;
    out->viewed_slot = slot;
    if (g_render_params.print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", sim->tick * tick_seconds,
               out->position[0], out->position[1], out->position[2], out->axes[0], out->axes[1], out->axes[2],
               out->axes[6], out->axes[7], out->axes[8]);
    const dReal* v = dBodyGetLinearVel(body);
    const double velocity[3] = {v[0], v[1], v[2]};
    scene_set_listener_velocity(velocity);
    return true;
}

void chase_view_camera(const Rider* r, bool local, const float centre_local[3], const ChaseOrbit& orbit,
                       Camera* out) {
    dBodyID frame = r->body[body_frame];
    dVector3 centre_w;
    dBodyGetRelPointPos(frame, centre_local[0], centre_local[1], centre_local[2], centre_w);
    const float centre[3] = {(float)centre_w[0], (float)centre_w[1], (float)centre_w[2]};
    const dReal* m = dBodyGetRotation(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    float direction[3], distance, height;
    if (local) {
        // Behind the bike: its backward axis, flattened, leaning toward where
        // it has come from as it speeds up.
        direction[0] = (float)m[2], direction[1] = 0, direction[2] = (float)m[10];
        float hl = std::hypot(direction[0], direction[2]);
        if (hl > 1e-6f) direction[0] /= hl, direction[2] /= hl;
        float vx = (float)v[0], vz = (float)v[2], speed2 = vx * vx + vz * vz, speed = std::sqrt(speed2);
        if (!setting_yes(g_config.rigid_camera) && speed > 1e-3f) {
            float back[2] = {-vx / speed, -vz / speed};
            float f = speed2 < 900 ? std::clamp((speed - 10) * 0.05f, 0.0f, 1.0f) : 1;
            direction[0] += (back[0] - direction[0]) * f;
            direction[2] += (back[1] - direction[2]) * f;
        }
        distance = (float)g_config.third_person_distance.value;
        height = (float)g_config.third_person_height.value;
    } else {
        direction[0] = std::sin(orbit.angle), direction[1] = 0, direction[2] = std::cos(orbit.angle);
        distance = orbit.distance;
        height = orbit.height;
    }
    chase_camera(centre, direction, distance, height, ground_at, nullptr, out);
    out->fov = (float)g_config.fov.value;
    out->viewed_slot = no_slot;
    const double velocity[3] = {v[0], v[1], v[2]};
    scene_set_listener_velocity(velocity);
}

void tv_view_camera(int index, const FreeCamera& free_camera, const Rider* r, Camera* out) {
    const std::vector<TrackCamera>& cameras = g_scene.track->objects.cameras;
    out->viewed_slot = no_slot;
    const double still[3] = {0, 0, 0};
    scene_set_listener_velocity(still);
    if (index < 0 || index >= (int)cameras.size()) {
        // The free camera keeps its own aim.
        out->position[0] = free_camera.x, out->position[1] = free_camera.y, out->position[2] = free_camera.z;
        float d[3];
        free_camera_direction(free_camera, d);
        const float target[3] = {out->position[0] + d[0], out->position[1] + d[1], out->position[2] + d[2]};
        camera_look_at(out, target);
        out->fov = free_camera.fov;
        return;
    }
    const TrackCamera& tc = cameras[(size_t)index];
    out->position[0] = tc.x, out->position[1] = tc.y, out->position[2] = tc.z;
    out->fov = tc.fov;
    if (!r) {
        const float ahead[3] = {tc.x, tc.y, tc.z - 1};
        camera_look_at(out, ahead);
        return;
    }
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    const float target[3] = {(float)p[0], (float)p[1] + 1.5f, (float)p[2]};
    camera_look_at(out, target);
    if (tc.auto_fov_size > 0) {
        // Zoom so that the rider keeps about the same size on screen.
        float dx = target[0] - tc.x, dy = target[1] - tc.y, dz = target[2] - tc.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        float fov = 2 * std::atan2(tc.auto_fov_size, std::max(d, 1e-3f)) * 180 / pi_f;
        out->fov = std::clamp(fov, 5.0f, tc.fov);
    }
}

const SceneFrameStats& scene_frame_stats() { return g_scene.stats; }
float scene_flare_visibility(int flare) {
    return flare >= 0 && flare < max_flares ? g_scene.flare_visibility[flare] : 0;
}
float scene_rider_fade(int slot) { return slot >= 0 && slot < rider_slot_count ? g_scene.fade[slot] : 1; }
