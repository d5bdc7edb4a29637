#include "render/bike_draw.h"
#include "core/asset_hooks.h"
#include "core/messages.h"
#include "render/gl_api.h"
#include "render/gl_layer.h"
#include "render/model_draw.h"
#include "render/race_number.h"
#include "render/rider_pose.h"
#include "render/texture.h"
#include "sim/rider.h"
#include "track/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The models of a bike in drawing order of their files.
enum ArtModel {
    art_frame, art_fork_upper, art_fork_lower, art_swingarm, art_front_wheel, art_rear_wheel, art_head, art_body,
    art_body_fp, art_side_plates, art_front_plate, art_rider_plate, art_model_count
};
const int model_files[art_model_count] = {
    file_frame_model,       file_fork_upper_model,  file_fork_lower_model, file_swingarm_model,
    file_front_wheel_model, file_rear_wheel_model,  file_rider_head_model, file_rider_body_model,
    file_rider_body_fp_model, file_side_plates_model, file_front_plate_model, file_rider_plate_model,
};
// Which body carries each rigid model.
const int model_bodies[art_model_count] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm,
                                           body_front_wheel, body_rear_wheel, -1, -1, -1, body_frame,
                                           body_fork_upper, -1};

enum ArtSet { set_bike, set_wheels, set_rider_body, set_helmet, set_count };

struct TextureSet {
    unsigned diffuse = 0, normal = 0, specular = 0;
    bool opaque = true;  // the diffuse texture's alpha is 1 throughout
};

struct SlotArt {
    const Rider* rider = nullptr;
    int bike = -1;
    int generation = -1;
    RiderPaints paints{};
    Model* models[art_model_count] = {};
    TextureSet sets[set_count];
    unsigned plate = 0;  // the number plates' texture
};

struct BikeArt {
    SlotArt slots[rider_slot_count];
    RiderPaints paints[rider_slot_count];
};
BikeArt g_bike_art;

BodyPose body_pose(dBodyID b) {
    BodyPose p;
    const dReal* pos = dBodyGetPosition(b);
    const dReal* rot = dBodyGetRotation(b);
    for (int k = 0; k < 3; k++) p.position[k] = pos[k];
    for (int k = 0; k < 12; k++) p.rotation[k] = rot[k];
    return p;
}

// The 4 x 4 column-major model matrix of a pose.
void pose_matrix(const BodyPose& p, float m[16]) {
    for (int c = 0; c < 3; c++) {
        m[4 * c + 0] = (float)p.rotation[c];
        m[4 * c + 1] = (float)p.rotation[4 + c];
        m[4 * c + 2] = (float)p.rotation[8 + c];
        m[4 * c + 3] = 0;
    }
    m[12] = (float)p.position[0];
    m[13] = (float)p.position[1];
    m[14] = (float)p.position[2];
    m[15] = 1;
}

Model* load_model(const char* name) {
    if (!name || !*name) return nullptr;
    Model* m = model_load(name);
    if (!m) show_message("Warning: Can't load %.900s", name);
    return m;
}

// Whether texture ID is opaque throughout (the built-in white one too).
bool opaque(unsigned id) { return id == gl_white_texture() || texture_opaque(id); }

TextureSet load_set(const char* texture, const char* model_name) {
    TextureSet s;
    if (!texture || !*texture) return s;
    s.diffuse = texture_load(texture);
    if (!s.diffuse) {
        show_message("Warning: Can't load %.900s", texture);
        return s;
    }
    s.opaque = opaque(s.diffuse);
    texture_companion_maps(texture, model_name ? model_name : "", &s.normal, &s.specular);
    return s;
}

const char* paint_or(const char* paint, const char* own) { return paint && *paint ? paint : own; }

bool same_paints(const RiderPaints& a, const RiderPaints& b) { return !memcmp(&a, &b, sizeof a); }

SlotArt* art_for(const Rider* r) {
    if (!r || r->slot < 0 || r->slot >= rider_slot_count) return nullptr;
    SlotArt& a = g_bike_art.slots[r->slot];
    if (a.rider != r || a.bike != r->bike || a.generation != g_load_generation ||
        !same_paints(a.paints, g_bike_art.paints[r->slot]))
        bike_art_prepare(r);
    return &a;
}

// Whether the texture set bound last has its own specular map.
bool g_bound_specular = false;

// Blending with an alpha of 1 leaves the fragment as it is: it is left off
// where every texel is opaque and the rider is not faded (the fragments
// then skip reading what lies behind).
void blend_unless_opaque(bool opaque) {
    if (opaque && g_model_lighting.alpha >= 1) glDisable(GL_BLEND);
    else glEnable(GL_BLEND);
}

// The texture set bound last (by the drawing of many riders).
TextureSet g_bound_set;

void bind_set(const TextureSet& s) {
    g_bound_set = s;
    g_bound_specular = s.specular != 0;
    gl_default_maps(!s.normal && !s.specular);
    gl_no_cutout(s.opaque);
    blend_unless_opaque(s.opaque);
    gl_active_texture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.diffuse ? s.diffuse : gl_white_texture());
    gl_active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.normal ? s.normal : gl_flat_normal_texture());
    gl_active_texture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s.specular ? s.specular : gl_white_texture());
    gl_active_texture(GL_TEXTURE0);
}

float distance2(const float a[3], const double b[3]) {
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return (float)(dx * dx + dy * dy + dz * dz);
}

// Everything one Draw rider call works from, computed once.
struct DrawJob {
    const Rider* rider;
    SlotArt* art;
    int view;
    bool crashed;
    BodyPose pose[body_count];  // rider_body holds the drawing lean
    RiderBones bones;
    ModelBones skin;
    float head_axes_m[9];
    float head_point[3];
    const float* camera;
};

bool hides_rear(const DrawJob& j) { return j.view != rider_view_outside && !j.crashed; }

const Model* lod(const DrawJob& j, int which, const double at[3]) {
    const Model* m = j.art->models[which];
    return m ? model_for_distance(m, distance2(j.camera, at)) : nullptr;
}

// A rigid model at its body's pose, in the lit or the reflective pass.
void draw_rigid(const DrawJob& j, int which, bool reflective) {
    const BodyPose& p = j.pose[model_bodies[which]];
    const Model* m = lod(j, which, p.position);
    if (!m || (reflective && !model_has_reflective(m))) return;
    float matrix[16];
    pose_matrix(p, matrix);
    gl_push_matrix();
    gl_mult_matrix(matrix);
    if (reflective) model_draw_reflective(m);
    else model_draw_lit(m, g_bound_specular);
    gl_pop_matrix();
}

void draw_skinned(const DrawJob& j, int which, bool reflective) {
    const Model* m = lod(j, which, j.pose[body_rider].position);
    if (!m) return;
    if (reflective) model_draw_reflective(m, &j.skin);
    else model_draw_lit(m, g_bound_specular, &j.skin);
}

void draw_head(const DrawJob& j, bool reflective) {
    const Model* m = lod(j, art_head, j.pose[body_rider].position);
    if (!m || (reflective && !model_has_reflective(m))) return;
    float matrix[16] = {j.head_axes_m[0], j.head_axes_m[1], j.head_axes_m[2], 0, j.head_axes_m[3], j.head_axes_m[4],
                        j.head_axes_m[5], 0, j.head_axes_m[6], j.head_axes_m[7], j.head_axes_m[8], 0,
                        j.head_point[0],  j.head_point[1],  j.head_point[2],  1};
    gl_push_matrix();
    gl_mult_matrix(matrix);
    if (reflective) model_draw_reflective(m);
    else model_draw_lit(m, g_bound_specular);
    gl_pop_matrix();
}

int body_model(const DrawJob& j) {
    return j.view == rider_view_first_person && j.art->models[art_body_fp] ? art_body_fp : art_body;
}
}  // namespace

void bike_art_set_paints(int slot, const RiderPaints& paints) {
    if (slot < 0 || slot >= rider_slot_count) return;
    g_bike_art.paints[slot] = paints;
}

void bike_art_update(const Rider* r) { art_for(r); }

void bike_art_prepare(const Rider* r) {
    if (!r || r->slot < 0 || r->slot >= rider_slot_count || !r->record) return;
    SlotArt& a = g_bike_art.slots[r->slot];
    const BikeRecord& d = *r->record;
    const RiderPaints& p = g_bike_art.paints[r->slot];
    // The plate made for this slot earlier in this track's life goes; those
    // of earlier tracks went with their generation.
    if (a.plate && a.plate != gl_white_texture() && a.generation == g_load_generation) texture_delete(a.plate);
    a = SlotArt{};
    a.rider = r;
    a.bike = r->bike;
    a.generation = g_load_generation;
    a.paints = p;
    for (int m = 0; m < art_model_count; m++) a.models[m] = load_model(d.files[model_files[m]]);
    a.sets[set_bike] = load_set(paint_or(p.bike, d.files[file_bike_texture]), d.files[file_frame_model]);
    a.sets[set_wheels] = load_set(paint_or(p.wheels, d.files[file_wheel_texture]), d.files[file_front_wheel_model]);
    a.sets[set_rider_body] =
        load_set(paint_or(p.rider_body, d.files[file_rider_body_texture]), d.files[file_rider_body_model]);
    a.sets[set_helmet] = load_set(paint_or(p.helmet, d.files[file_rider_head_texture]), d.files[file_rider_head_model]);
    // The rider's number on the plate colours the bike's paint names (white
    // with black figures unless it says otherwise).
    float background[3] = {0.96f, 0.96f, 0.93f}, foreground[3] = {0.04f, 0.04f, 0.05f};
    race_number_colours(texture_info(a.sets[set_bike].diffuse), background, foreground);
    a.plate = race_number_texture(r->number, background, foreground);
    if (!a.plate) a.plate = gl_white_texture();
}

void bike_art_clear() { g_bike_art = BikeArt{}; }

void rider_draw_feet(const Rider* r, float feet[2][3], float down[2]) {
    // Riding without a dab the feet are on the pegs, where the controls put
    // them every tick too (and where they are before the first tick).
    // Dabbing or crashed, the controls' feet are the ones to follow.
    bool on_pegs = r->crash_counter <= 0 && r->dab_blend <= 0;
    BodyPose frame = body_pose(r->body[body_frame]);
    for (int f = 0; f < 2; f++) {
        if (on_pegs) {
            body_point_to_world(frame, r->record->pose.feet[f], feet[f]);
            down[f] = 0;
        } else {
            memcpy(feet[f], r->feet[f], sizeof feet[f]);
            down[f] = r->foot_down[f];
        }
    }
}

namespace {
// Works out everything R's drawing needs; false when R has no art.
bool prepare_job(const Rider* r, int view, const RiderDrawEnv& env, DrawJob* job) {
    SlotArt* art = art_for(r);
    if (!art) return false;
    DrawJob& j = *job;
    j.rider = r;
    j.art = art;
    j.view = view;
    j.crashed = r->crash_counter > 0;
    j.camera = env.camera;
    for (int b = 0; b < body_count; b++) j.pose[b] = body_pose(r->body[b]);
    const RiderPose& block = r->record->pose;
    // The lean exists only in this copy of the rider body's pose.
    j.pose[body_rider] = drawing_lean(block, j.pose[body_rider], j.pose[body_fork_upper]);
    float feet[2][3], down[2];
    rider_draw_feet(r, feet, down);
    rider_bones(block, j.pose[body_rider], j.pose[body_fork_upper], feet, down, r->throttle, &j.bones);
    j.skin = ModelBones{rider_bone_count, &j.bones.centre[0][0], &j.bones.translation[0][0], &j.bones.rotation[0][0]};
    const dReal* v = dBodyGetLinearVel(r->body[body_rider]);
    const double velocity[3] = {v[0], v[1], v[2]};
    head_axes(j.pose[body_rider], velocity, j.head_axes_m);
    body_point_to_world(j.pose[body_rider], block.head, j.head_point);
    return true;
}

TextureSet plate_set(const DrawJob& j) { return TextureSet{j.art->plate, 0, 0, opaque(j.art->plate)}; }

// The reflective pass's program and textures.
void begin_reflective(const RiderDrawEnv& env) {
    gl_use_program(gl_program_norm_env);
    gl_active_texture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gl_flat_normal_texture());
    gl_active_texture(GL_TEXTURE0);
    unsigned environment = env.environment ? env.environment : gl_white_texture();
    glBindTexture(GL_TEXTURE_2D, environment);
    gl_default_maps(true);
    blend_unless_opaque(opaque(environment));
}

// What draw_rider leaves behind: the unlit program, blending on, unit 1 unbound.
void end_riders() {
    gl_default_maps(false);
    gl_no_cutout(false);
    glEnable(GL_BLEND);
    gl_active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_active_texture(GL_TEXTURE0);
    gl_use_program(gl_program_unlit);
}

void draw_job(const DrawJob& j, const RiderDrawEnv& env) {
    const SlotArt* art = j.art;
    int view = j.view;
    gl_use_program(gl_program_norm_spec_lit);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The bike.
    bind_set(art->sets[set_bike]);
    draw_rigid(j, art_frame, false);
    draw_rigid(j, art_fork_upper, false);
    draw_rigid(j, art_fork_lower, false);
    if (!hides_rear(j)) draw_rigid(j, art_swingarm, false);
    bind_set(art->sets[set_wheels]);
    draw_rigid(j, art_front_wheel, false);
    if (!hides_rear(j)) draw_rigid(j, art_rear_wheel, false);
    // The rider, skinned in world coordinates, and the head.
    if (view != rider_view_hidden) {
        bind_set(art->sets[set_rider_body]);
        draw_skinned(j, body_model(j), false);
    }
    if (view == rider_view_outside) {
        bind_set(art->sets[set_helmet]);
        draw_head(j, false);
    }
    // Plates with the number texture and the default maps.
    bind_set(plate_set(j));
    draw_rigid(j, art_front_plate, false);
    draw_rigid(j, art_side_plates, false);
    if (view == rider_view_outside) draw_skinned(j, art_rider_plate, false);

    if (env.reflections) {
        begin_reflective(env);
        draw_rigid(j, art_frame, true);
        draw_rigid(j, art_fork_upper, true);
        if (!hides_rear(j)) {
            draw_rigid(j, art_fork_lower, true);
            draw_rigid(j, art_swingarm, true);
            draw_rigid(j, art_front_wheel, true);
            draw_rigid(j, art_rear_wheel, true);
        }
        if (view != rider_view_hidden) draw_skinned(j, body_model(j), true);
        if (view == rider_view_outside) draw_head(j, true);
        draw_rigid(j, art_front_plate, true);
        draw_rigid(j, art_side_plates, true);
        if (view == rider_view_outside) draw_skinned(j, art_rider_plate, true);
    }
    end_riders();
}

// ---------------------------------------------------------- many riders

// One model of a rider's drawing, in the order draw_job draws them: its
// texture set, which model, how it is placed, and whether the job draws it
// in the lit pass (LIT) and in the reflective pass (SHINES).
enum PartPlace { place_rigid, place_skinned, place_head };
struct Part {
    int set;  // set_bike .. set_helmet, or set_count for the plates
    int place;
    int (*model)(const DrawJob& j);
    bool (*lit)(const DrawJob& j);
    bool (*shines)(const DrawJob& j);
};
template <int M> int fixed_model(const DrawJob&) { return M; }
bool always(const DrawJob&) { return true; }
bool rear_shows(const DrawJob& j) { return !hides_rear(j); }
bool body_shows(const DrawJob& j) { return j.view != rider_view_hidden; }
bool outside(const DrawJob& j) { return j.view == rider_view_outside; }
const Part lit_parts[] = {
    {set_bike, place_rigid, fixed_model<art_frame>, always, always},
    {set_bike, place_rigid, fixed_model<art_fork_upper>, always, always},
    {set_bike, place_rigid, fixed_model<art_fork_lower>, always, rear_shows},
    {set_bike, place_rigid, fixed_model<art_swingarm>, rear_shows, rear_shows},
    {set_wheels, place_rigid, fixed_model<art_front_wheel>, always, rear_shows},
    {set_wheels, place_rigid, fixed_model<art_rear_wheel>, rear_shows, rear_shows},
    {set_rider_body, place_skinned, body_model, body_shows, body_shows},
    {set_helmet, place_head, fixed_model<art_head>, outside, outside},
    {set_count, place_rigid, fixed_model<art_front_plate>, always, always},
    {set_count, place_rigid, fixed_model<art_side_plates>, always, always},
    {set_count, place_skinned, fixed_model<art_rider_plate>, outside, outside},
};
constexpr int part_count = (int)(sizeof lit_parts / sizeof lit_parts[0]);

TextureSet job_set(const DrawJob& j, int set) { return set == set_count ? plate_set(j) : j.art->sets[set]; }
bool same_set(const TextureSet& a, const TextureSet& b) {
    return a.diffuse == b.diffuse && a.normal == b.normal && a.specular == b.specular && a.opaque == b.opaque;
}

// The model a part draws for J at its level of detail, and the modelview
// it draws in (pushed; the caller pops).
const Model* part_model(const DrawJob& j, const Part& p) {
    int which = p.model(j);
    if (p.place == place_rigid) return lod(j, which, j.pose[model_bodies[which]].position);
    return lod(j, which, j.pose[body_rider].position);
}

void place_part(const DrawJob& j, const Part& p) {
    if (p.place == place_rigid) {
        float matrix[16];
        pose_matrix(j.pose[model_bodies[p.model(j)]], matrix);
        gl_mult_matrix(matrix);
    } else if (p.place == place_head) {
        float matrix[16] = {j.head_axes_m[0], j.head_axes_m[1], j.head_axes_m[2], 0, j.head_axes_m[3],
                            j.head_axes_m[4], j.head_axes_m[5], 0, j.head_axes_m[6], j.head_axes_m[7],
                            j.head_axes_m[8], 0, j.head_point[0],  j.head_point[1],  j.head_point[2],  1};
        gl_mult_matrix(matrix);
    }
}

// Draws mesh K of part P's model for every job in JOBS that has it, in the
// jobs' order.
void draw_mesh_of_all(DrawJob* const* jobs, int count, const Part& p, int k, bool reflective) {
    for (int n = 0; n < count; n++) {
        const DrawJob& j = *jobs[n];
        if (!(reflective ? p.shines(j) : p.lit(j))) continue;
        const Model* m = part_model(j, p);
        if (!m || k >= (reflective ? (int)m->meshes.size() : model_lit_mesh_count(m))) continue;
        if (reflective && !m->meshes[(size_t)k].reflective) continue;
        if (!reflective) {
            TextureSet set = job_set(j, p.set);
            if (!same_set(set, g_bound_set)) bind_set(set);
        }
        if (p.place == place_skinned) model_set_bones(&j.skin);
        else model_set_bones(nullptr);
        gl_push_matrix();
        place_part(j, p);
        if (reflective) model_draw_reflective_mesh(m, k);
        else model_draw_lit_mesh(m, k, g_bound_specular);
        gl_pop_matrix();
    }
}

// The most meshes part P's model has for any job (the lit ones, or all).
int most_meshes(DrawJob* const* jobs, int count, const Part& p, bool reflective) {
    int most = 0;
    for (int n = 0; n < count; n++) {
        const Model* m = part_model(*jobs[n], p);
        if (m) most = std::max(most, reflective ? (int)m->meshes.size() : model_lit_mesh_count(m));
    }
    return most;
}

// Whether every job draws part P with the same texture set.
bool set_shared(DrawJob* const* jobs, int count, const Part& p) {
    for (int n = 1; n < count; n++)
        if (!same_set(job_set(*jobs[n], p.set), job_set(*jobs[0], p.set))) return false;
    return true;
}

// Whether what J draws covers what lies behind wherever it draws at all:
// every texture opaque throughout, nothing faded. Such draws may come in any
// order: the depth test alone decides what shows.
bool covers(const DrawJob& j, const RiderDrawEnv& env) {
    if (g_model_lighting.alpha < 1) return false;
    for (int s = 0; s < set_count; s++)
        if (!j.art->sets[s].opaque) return false;
    if (!opaque(j.art->plate)) return false;
    return !env.reflections || opaque(env.environment ? env.environment : gl_white_texture());
}

DrawJob g_jobs[rider_slot_count];
}  // namespace

void draw_rider(const Rider* r, int view, const RiderDrawEnv& env) {
    DrawJob& j = g_jobs[0];
    if (prepare_job(r, view, env, &j)) draw_job(j, env);
}

namespace {
// Prepares the jobs of RIDERS into JOBS; true when every one of them covers
// what lies behind it.
bool prepare_list(const Rider* const* riders, const int* views, int count, const RiderDrawEnv& env,
                  DrawJob** jobs, int* n) {
    bool all_cover = true;
    *n = 0;
    for (int i = 0; i < count && *n < rider_slot_count; i++) {
        if (!prepare_job(riders[i], views[i], env, &g_jobs[*n])) continue;
        all_cover = all_cover && covers(g_jobs[*n], env);
        jobs[*n] = &g_jobs[*n];
        (*n)++;
    }
    return all_cover;
}

void draw_covering_jobs(DrawJob* const* jobs, int n, const RiderDrawEnv& env) {
    if (n < 2) {
        for (int i = 0; i < n; i++) draw_job(*jobs[i], env);
        return;
    }
    // Every rider covers what lies behind it: the same mesh of every rider
    // in a row, which keeps the driver's state (program build, textures,
    // material) from one draw to the next. A run of parts whose texture set
    // differs from rider to rider (the number plates) goes rider by rider.
    gl_use_program(gl_program_norm_spec_lit);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_bound_set = TextureSet{};
    g_bound_set.diffuse = ~0u;
    for (int first = 0; first < part_count;) {
        int last = first;
        while (last + 1 < part_count && lit_parts[last + 1].set == lit_parts[first].set) last++;
        if (set_shared(jobs, n, lit_parts[first])) {
            for (int p = first; p <= last; p++) {
                int meshes = most_meshes(jobs, n, lit_parts[p], false);
                for (int k = 0; k < meshes; k++) draw_mesh_of_all(jobs, n, lit_parts[p], k, false);
            }
        } else {
            for (int i = 0; i < n; i++)
                for (int p = first; p <= last; p++) {
                    int meshes = most_meshes(&jobs[i], 1, lit_parts[p], false);
                    for (int k = 0; k < meshes; k++) draw_mesh_of_all(&jobs[i], 1, lit_parts[p], k, false);
                }
        }
        first = last + 1;
    }
    if (env.reflections) {
        begin_reflective(env);
        for (const Part& p : lit_parts) {
            int meshes = most_meshes(jobs, n, p, true);
            for (int k = 0; k < meshes; k++) draw_mesh_of_all(jobs, n, p, k, true);
        }
    }
    end_riders();
}
}  // namespace

void draw_rider_list(const Rider* const* riders, const int* views, int count, const RiderDrawEnv& env) {
    DrawJob* jobs[rider_slot_count];
    int n = 0;
    if (prepare_list(riders, views, count, env, jobs, &n)) {
        draw_covering_jobs(jobs, n, env);
        return;
    }
    for (int i = 0; i < n; i++) draw_job(*jobs[i], env);
}

bool draw_covering_rider_list(const Rider* const* riders, const int* views, int count, const RiderDrawEnv& env) {
    DrawJob* jobs[rider_slot_count];
    int n = 0;
    if (!prepare_list(riders, views, count, env, jobs, &n)) return false;
    draw_covering_jobs(jobs, n, env);
    return true;
}
