// The bikes and their rider: the six rigid parts of every catalogue bike
// (frame with engine, tank, seat and bodywork; the bars and upper fork
// tubes; the lower fork legs; the swing arm; two wheels), its number
// plates, the skinned rider in riding gear with helmet, and the textures
// they wear. All bikes share one chassis, so every record gets the same
// shapes under its own file names (two-strokes with an expansion chamber,
// four-strokes with a header pipe) and its maker's colours. Models are
// written gzip-compressed; the file layer reads them transparently.
#include "art.h"
#include "datagen.h"
#include "image/png.h"
#include "sculpt.h"
#include "sim/catalogue.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {
constexpr float pi = 3.14159265f;

// Rest positions of the bodies (the chassis every record shares).
const V3f frame_origin{0, 1.98f, 3.6f}, fork_upper_origin{0, 2.9f, 2.16f}, fork_lower_origin{0, 1.77f, 1.59f},
    swingarm_origin{0, 1.34f, 4.99f}, front_axle{0, 1.09f, 1.11f}, rear_axle{0, 1.04f, 6}, pivot{0, 1.6f, 4.08f};

// The steering axis (up and back) and the fork offset direction (forward).
V3f steer_axis() { return unit3(fork_upper_origin - fork_lower_origin); }
V3f fork_forward() { return cross3(steer_axis(), V3f{1, 0, 0}); }

Bytes gzip_bytes(const std::string& text) {
    z_stream z{};
    // Window bits 31: a gzip wrapper with a zero time stamp, so the bytes
    // never change between runs.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, (uLong)text.size()) + 64);
    z.next_in = (Bytef*)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void write_model(const std::string& out, const std::string& name, const std::vector<JmMesh>& meshes,
                 bool skinned = false) {
    write_data_file(out, name + ".gz", gzip_bytes(jm_text(meshes, skinned ? sculpt_bones : 0, "rider")));
}

// Materials: lit plastic, matt rubber and chrome for the reflective pass.
JmMesh lit_mesh(float shininess, float specular) {
    JmMesh m;
    m.shininess = shininess;
    m.colour[0] = m.colour[1] = m.colour[2] = specular;
    return m;
}
JmMesh chrome_mesh() {
    JmMesh m;
    m.shininess = -1;
    m.reflection = 1;
    m.colour[0] = 0.85f, m.colour[1] = 0.86f, m.colour[2] = 0.9f;
    return m;
}

// Bike atlas cells.
const Cell paint{0, 0}, graphics{1, 0}, white_plastic{2, 0}, black_plastic{3, 0};
const Cell aluminium{0, 1}, engine_grey{1, 1}, seat_cover{2, 1}, anodised{3, 1};
const Cell silver{0, 2}, rubber{1, 2}, radiator{2, 2}, spring{3, 2};
const Cell plate_number{0, 0, false, true}, tank_side{1, 3};

// The levels of detail of the heavy parts: the file name's tail (NAME_lodN
// takes over beyond 2^N ft at the default model detail), how finely the
// shapes are divided, and the thinnest piece kept (0: all of them).
struct Level {
    const char* tail;
    float detail;
    float smallest;
};
constexpr Level bike_levels[] = {{"", 1, 0}, {"_lod3.5", 0.6f, 0}, {"_lod5", 0.3f, 0}, {"_lod6", 0.25f, 0.1f}};
constexpr int bike_level_count = (int)std::size(bike_levels);

void sculpt_set_level(const Level& level) {
    sculpt_set_detail(level.detail);
    sculpt_set_far(level.smallest);
}

// --- the rigid parts -------------------------------------------------------

std::vector<JmMesh> frame_model(bool two_stroke) {
    JmMesh body = lit_mesh(28, 0.45f), pipe = chrome_mesh();
    Sculpt s{&body, frame_origin, nullptr};
    V3f head_top = fork_upper_origin + steer_axis() * -0.15f, head_bottom = fork_upper_origin + steer_axis() * -0.55f;
    s.tube(head_bottom, head_top, 0.11f, 0.11f, 10, aluminium);
    // Twin spars from the steering head to the swing-arm pivot, and the
    // down tube under the engine.
    for (float side : {-1.f, 1.f}) {
        s.pipe({head_top + V3f{0, -0.05f, 0.05f}, V3f{side * 0.3f, 2.62f, 2.9f}, V3f{side * 0.36f, 2.45f, 3.75f},
                V3f{side * 0.36f, 1.62f, 4.12f}},
               0.075f, 8, aluminium);
        // Rear subframe up to the fender.
        s.pipe({V3f{side * 0.3f, 2.3f, 4.0f}, V3f{side * 0.24f, 2.72f, 5.35f}}, 0.04f, 6, aluminium);
        // Foot pegs.
        s.box(V3f{side * 0.68f, 1.42f, 4.18f}, V3f{0.16f, 0.04f, 0.07f}, engine_grey);
    }
    s.pipe({head_bottom, V3f{0, 1.75f, 2.45f}, V3f{0, 1.0f, 3.05f}, V3f{0, 0.95f, 3.9f}, V3f{0, 1.45f, 4.15f}}, 0.07f, 8,
           aluminium);
    // Engine: crankcase, cylinder and head, clutch and ignition covers.
    s.ellipsoid(V3f{0, 1.45f, 3.45f}, V3f{0.3f, 0.45f, 0.62f}, 8, 14, engine_grey);
    s.box(V3f{0, 2.05f, 3.05f}, V3f{0.22f, 0.36f, 0.26f}, engine_grey, -0.35f);
    s.box(V3f{0, 2.45f, 2.92f}, V3f{0.25f, 0.1f, 0.3f}, black_plastic, -0.35f);
    s.disc_x(V3f{0.3f, 1.45f, 3.55f}, 0.34f, 0.08f, 14, silver);
    s.disc_x(V3f{-0.3f, 1.45f, 3.3f}, 0.28f, 0.08f, 14, engine_grey);
    // Radiators and their shrouds.
    for (float side : {-1.f, 1.f}) {
        s.box(V3f{side * 0.28f, 2.25f, 2.55f}, V3f{0.1f, 0.4f, 0.28f}, radiator, -0.25f);
        s.box(V3f{side * 0.43f, 2.5f, 2.55f}, V3f{0.04f, 0.42f, 0.5f}, graphics, -0.3f, side * 0.12f);
    }
    // Tank, seat, side panels and the rear fender.
    s.ellipsoid(V3f{0, 2.88f, 2.95f}, V3f{0.4f, 0.3f, 0.62f}, 8, 14, paint, 0.1f);
    s.box(V3f{0, 2.92f, 2.95f}, V3f{0.41f, 0.16f, 0.3f}, tank_side);
    s.ellipsoid(V3f{0, 2.86f, 4.15f}, V3f{0.26f, 0.16f, 1.15f}, 6, 12, seat_cover, -0.06f);
    for (float side : {-1.f, 1.f})
        s.box(V3f{side * 0.27f, 2.45f, 4.55f}, V3f{0.05f, 0.33f, 0.6f}, paint, 0.18f, side * -0.06f);
    s.box(V3f{0, 2.85f, 5.7f}, V3f{0.3f, 0.03f, 0.75f}, paint, 0.2f);
    s.box(V3f{0, 2.98f, 6.45f}, V3f{0.27f, 0.03f, 0.2f}, graphics, 0.25f);
    // The shock behind the engine (its spring shows under the seat).
    s.tube(V3f{0, 2.55f, 3.95f}, V3f{0, 1.65f, 4.35f}, 0.1f, 0.1f, 8, spring);
    s.tube(V3f{0, 2.75f, 3.9f}, V3f{0, 2.5f, 3.97f}, 0.07f, 0.07f, 8, silver);
    // Exhaust: the pipe out of the cylinder is chrome (reflective pass);
    // the silencer is brushed metal.
    Sculpt c{&pipe, frame_origin, nullptr};
    if (two_stroke) {
        c.tube(V3f{0.05f, 2.2f, 2.75f}, V3f{0.15f, 1.85f, 2.3f}, 0.1f, 0.12f, 10, silver);
        c.tube(V3f{0.15f, 1.85f, 2.3f}, V3f{0.3f, 1.35f, 2.6f}, 0.12f, 0.2f, 10, silver);
        c.tube(V3f{0.3f, 1.35f, 2.6f}, V3f{0.36f, 1.6f, 3.5f}, 0.2f, 0.2f, 10, silver);
        c.tube(V3f{0.36f, 1.6f, 3.5f}, V3f{0.36f, 2.3f, 4.4f}, 0.2f, 0.09f, 10, silver);
    } else {
        c.pipe({V3f{0.1f, 2.25f, 2.8f}, V3f{0.2f, 2.05f, 2.45f}, V3f{0.34f, 1.7f, 2.5f}, V3f{0.38f, 1.75f, 3.4f},
                V3f{0.36f, 2.3f, 4.4f}},
               0.07f, 8, silver);
    }
    s.tube(V3f{0.36f, 2.3f, 4.4f}, V3f{0.38f, 2.72f, 5.6f}, 0.17f, 0.17f, 12, silver);
    s.tube(V3f{0.38f, 2.72f, 5.6f}, V3f{0.38f, 2.78f, 5.8f}, 0.17f, 0.09f, 12, black_plastic);
    return {body, pipe};
}

std::vector<JmMesh> fork_upper_model() {
    JmMesh m = lit_mesh(28, 0.45f);
    Sculpt s{&m, fork_upper_origin, nullptr};
    V3f u = steer_axis(), f = fork_forward();
    // Triple clamps and the outer fork tubes.
    for (float k : {0.05f, -0.55f}) s.box(fork_upper_origin + u * k + f * 0.06f, V3f{0.5f, 0.06f, 0.16f}, aluminium,
                                          0.47f);
    for (float side : {-1.f, 1.f}) {
        V3f line = fork_upper_origin + f * 0.123f + V3f{side * 0.4167f, 0, 0};
        s.tube(line + u * 0.12f, line + u * -1.45f, 0.1f, 0.1f, 10, black_plastic);
    }
    // Tall bar mounts, the bar sweeping up and back to the grips, and its
    // cross brace.
    const V3f o = fork_upper_origin;
    for (float side : {-1.f, 1.f}) s.tube(o + V3f{side * 0.15f, 0.05f, 0.05f}, o + V3f{side * 0.16f, 0.8f, 0.5f},
                                          0.05f, 0.05f, 6, aluminium);
    s.pipe({o + V3f{-0.92f, 1.13f, 0.74f}, o + V3f{-0.62f, 0.92f, 0.62f}, o + V3f{-0.3f, 0.83f, 0.53f},
            o + V3f{0.3f, 0.83f, 0.53f}, o + V3f{0.62f, 0.92f, 0.62f}, o + V3f{0.92f, 1.13f, 0.74f}},
           0.045f, 6, silver);
    s.tube(o + V3f{-0.45f, 0.98f, 0.6f}, o + V3f{0.45f, 0.98f, 0.6f}, 0.035f, 0.035f, 6, silver);
    for (float side : {-1.f, 1.f}) {
        s.tube(o + V3f{side * 0.9f, 1.128f, 0.742f}, o + V3f{side * 1.22f, 1.152f, 0.76f}, 0.065f, 0.065f, 8, rubber);
        // Levers ahead of the grips.
        s.box(o + V3f{side * 0.84f, 1.09f, 0.6f}, V3f{0.2f, 0.015f, 0.025f}, silver, 0, side * 0.25f);
    }
    // Front fender under the lower clamp.
    s.box(o + u * -0.62f + f * 0.4f + V3f{0, -0.05f, 0}, V3f{0.3f, 0.03f, 0.85f}, paint, 0.12f);
    return {m};
}

std::vector<JmMesh> fork_lower_model() {
    JmMesh m = lit_mesh(60, 0.7f);
    Sculpt s{&m, fork_lower_origin, nullptr};
    V3f u = steer_axis();
    for (float side : {-1.f, 1.f}) {
        V3f axle = front_axle + V3f{side * 0.4167f, 0, 0};
        // Stanchions slide up into the outer tubes; axle lugs at the bottom.
        s.tube(axle + u * 0.1f, axle + u * 1.55f, 0.075f, 0.075f, 10, anodised);
        s.box(axle + u * 0.05f, V3f{0.07f, 0.16f, 0.1f}, black_plastic, 0.47f);
        // Fork guards.
        s.box(axle + u * 0.55f + fork_forward() * 0.06f, V3f{0.05f, 0.38f, 0.07f}, black_plastic, 0.47f);
    }
    // The brake caliper on the left leg.
    s.box(front_axle + V3f{-0.36f, 0.25f, 0.35f}, V3f{0.05f, 0.15f, 0.1f}, engine_grey);
    s.tube(front_axle + V3f{-0.4167f, 0, 0}, front_axle + V3f{0.4167f, 0, 0}, 0.035f, 0.035f, 6, silver);
    return {m};
}

std::vector<JmMesh> swingarm_model() {
    JmMesh m = lit_mesh(28, 0.45f);
    Sculpt s{&m, swingarm_origin, nullptr};
    for (float side : {-1.f, 1.f}) {
        V3f front = pivot + V3f{side * 0.36f, 0, 0.05f}, back = rear_axle + V3f{side * 0.42f, 0, -0.05f};
        s.tube(front, back, 0.1f, 0.07f, 6, aluminium);
        s.box(back, V3f{0.04f, 0.08f, 0.12f}, engine_grey);
    }
    s.tube(pivot + V3f{-0.4f, 0, 0}, pivot + V3f{0.4f, 0, 0}, 0.08f, 0.08f, 8, silver);
    s.box(V3f{0, 1.45f, 4.55f}, V3f{0.38f, 0.06f, 0.12f}, aluminium);
    // Chain on the left, from the countershaft sprocket to the rear one.
    s.box(V3f{-0.31f, 1.54f, 5.05f}, V3f{0.02f, 0.03f, 0.98f}, black_plastic, -0.13f);
    s.box(V3f{-0.31f, 1.04f, 5.05f}, V3f{0.02f, 0.03f, 0.98f}, black_plastic, 0.12f);
    // Chain guide under the arm.
    s.box(V3f{-0.36f, 1.08f, 5.55f}, V3f{0.04f, 0.1f, 0.2f}, black_plastic);
    return {m};
}

// Wheel atlas cells.
const Cell tread{0, 0, true}, sidewall{0, 1}, rim_cell{1, 1}, spoke_cell{2, 1}, hub_cell{3, 1}, disc_cell{0, 2},
    sprocket_cell{1, 2};

std::vector<JmMesh> wheel_model(float torus_radius, float section_radius, bool rear, bool coarse) {
    JmMesh m = lit_mesh(20, 0.3f);
    Sculpt s{&m, V3f{0, 0, 0}, nullptr};
    const V3f c{0, 0, 0};
    float outer = torus_radius + section_radius;
    // The tyre: the contact torus's outer radius with a real tyre's section
    // (the rear one fatter), the knobs of the tread texture around it.
    float a = section_radius * (rear ? 0.55f : 0.48f), b = section_radius * (rear ? 0.5f : 0.42f);
    s.torus_x(c, outer - a, a, b, 48, 10, tread, 16);
    float rim = outer - 2 * a;
    s.torus_x(c, rim, 0.04f, 0.1f, 40, 6, rim_cell);
    s.tube(V3f{-0.2f, 0, 0}, V3f{0.2f, 0, 0}, 0.1f, 0.1f, 10, hub_cell);
    // Spokes crossing from both hub flanges to the rim (too thin to see from
    // afar: the coarse variants leave them out).
    for (int i = 0; i < (coarse ? 0 : 28); i++) {
        float side = i % 2 ? 1.f : -1.f;
        float angle = i * 2 * pi / 28, lead = angle + side * 0.3f;
        V3f at_hub{side * 0.16f, 0.1f * std::cos(angle), 0.1f * std::sin(angle)};
        V3f at_rim{side * 0.05f, (rim - 0.04f) * std::cos(lead), (rim - 0.04f) * std::sin(lead)};
        s.tube(at_hub, at_rim, 0.012f, 0.012f, 4, spoke_cell, false);
    }
    JmMesh metal = lit_mesh(60, 0.8f);
    Sculpt d{&metal, V3f{0, 0, 0}, nullptr};
    d.disc_x(V3f{rear ? 0.26f : -0.26f, 0, 0}, rear ? 0.36f : 0.43f, 0.02f, 24, disc_cell);
    if (rear) d.disc_x(V3f{-0.27f, 0, 0}, 0.4f, 0.025f, 24, sprocket_cell);
    return {m, metal};
}

std::vector<JmMesh> side_plates_model() {
    JmMesh m = lit_mesh(16, 0.3f);
    Sculpt s{&m, frame_origin, nullptr};
    for (float side : {-1.f, 1.f})
        s.box(V3f{side * 0.33f, 2.52f, 4.7f}, V3f{0.02f, 0.3f, 0.42f}, plate_number, 0.18f, side * -0.06f);
    return {m};
}

std::vector<JmMesh> front_plate_model() {
    JmMesh m = lit_mesh(16, 0.3f);
    Sculpt s{&m, fork_upper_origin, nullptr};
    // In front of the fork, leaning back a little more than the fork does.
    V3f u = steer_axis(), f = fork_forward();
    s.box(fork_upper_origin + f * 0.42f + u * -0.12f, V3f{0.4f, 0.36f, 0.02f}, plate_number, 0.55f);
    return {m};
}

// --- the rider -------------------------------------------------------------
// Rest pose of the skinned model (its own coordinates): arms along +-x at
// height 0.875, legs hanging along -y from hips at (+-0.269, -0.88); the
// bone table's pivots are the joints. Bones: 0/1 forearms, 2/3 upper arms,
// 4/5 shins, 6/7 thighs, 8 pelvis (the whole torso).

float smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

BoneWeights rider_weights(V3f p) {
    BoneWeights w{};
    float ax = std::fabs(p.x);
    int side = p.x < 0 ? 0 : 1;
    if (p.y > 0.45f && ax > 0.35f) {
        // Arms: the shoulder blends into the torso, the elbow between the two
        // arm bones.
        float to_arm = smooth(0.42f, 0.68f, ax), to_fore = smooth(1.36f, 1.56f, ax);
        w[8] = 1 - to_arm;
        w[(size_t)(2 + side)] = to_arm * (1 - to_fore);
        w[(size_t)side] = to_arm * to_fore;
        return w;
    }
    if (p.y < -0.7f) {
        float to_leg = smooth(-0.78f, -1.05f, p.y), to_shin = smooth(-2.1f, -2.32f, p.y);
        w[8] = 1 - to_leg;
        w[(size_t)(6 + side)] = to_leg * (1 - to_shin);
        w[(size_t)(4 + side)] = to_leg * to_shin;
        return w;
    }
    w[8] = 1;
    return w;
}

// The legs' own weights: the top of the thigh already turns with the thigh,
// so its section does not flatten where the hip bends.
BoneWeights leg_weights(V3f p) {
    BoneWeights w{};
    int side = p.x < 0 ? 0 : 1;
    float to_leg = smooth(-0.55f, -0.8f, p.y), to_shin = smooth(-2.1f, -2.32f, p.y);
    w[8] = 1 - to_leg;
    w[(size_t)(6 + side)] = to_leg * (1 - to_shin);
    w[(size_t)(4 + side)] = to_leg * to_shin;
    return w;
}

// Rider atlas cells.
const Cell jersey{0, 0}, sleeve{1, 0}, pants{2, 0}, pants_accent{3, 0}, gloves{0, 1}, boots{1, 1}, guards{2, 1},
    neck_brace{3, 1}, back_plate{0, 0, false, true};

// The whole rider, or (FIRST_PERSON) what its own eyes see of it from inside
// the helmet: the forearms from the elbows and the gloves on the grips. The
// shoulders, upper arms, hips and legs pass close beside or below the eye;
// drawn from there they would fill the view's edges with their insides.
void rider_limbs(Sculpt& s, bool first_person) {
    if (!first_person) {
        // Chest with its jersey, the belly, and the neck brace.
        s.ellipsoid(V3f{0, 0.38f, 0.02f}, V3f{0.56f, 0.66f, 0.36f}, 10, 16, jersey);
        s.ellipsoid(V3f{0, -0.42f, 0.03f}, V3f{0.46f, 0.55f, 0.32f}, 8, 16, pants);
        s.tube(V3f{0, 0.9f, 0.03f}, V3f{0, 1.2f, 0.05f}, 0.26f, 0.2f, 12, neck_brace);
    }
    for (float side : {-1.f, 1.f}) {
        float x = side;
        // Shoulder, upper arm, elbow, forearm and glove.
        if (!first_person) {
            s.ellipsoid(V3f{x * 0.5f, 0.84f, 0.02f}, V3f{0.24f, 0.22f, 0.24f}, 6, 10, sleeve);
            s.tube(V3f{x * 0.5f, 0.875f, 0.01f}, V3f{x * 1.46f, 0.875f, 0.01f}, 0.19f, 0.15f, 10, sleeve);
        }
        s.ellipsoid(V3f{x * 1.46f, 0.875f, 0.01f}, V3f{0.15f, 0.15f, 0.15f}, 6, 10, sleeve);
        s.tube(V3f{x * 1.46f, 0.875f, 0.01f}, V3f{x * 2.42f, 0.875f, 0.01f}, 0.15f, 0.11f, 10, jersey);
        s.ellipsoid(V3f{x * 2.6f, 0.875f, 0.0f}, V3f{0.17f, 0.1f, 0.12f}, 6, 10, gloves);
        s.ellipsoid(V3f{x * 2.62f, 0.86f, -0.07f}, V3f{0.06f, 0.05f, 0.08f}, 4, 8, gloves);
        if (first_person) continue;
        // Thigh, knee guard, boot with its sole pointing forward.
        s.weigh = leg_weights;
        s.tube(V3f{x * 0.269f, -0.8f, 0.02f}, V3f{x * 0.269f, -2.2f, 0.01f}, 0.3f, 0.22f, 12, pants);
        s.ellipsoid(V3f{x * 0.269f, -2.2f, -0.1f}, V3f{0.2f, 0.26f, 0.16f}, 6, 10, guards);
        s.tube(V3f{x * 0.269f, -2.25f, 0.01f}, V3f{x * 0.269f, -3.72f, 0.03f}, 0.2f, 0.17f, 12, boots);
        s.box(V3f{x * 0.269f, -3.86f, -0.12f}, V3f{0.13f, 0.09f, 0.34f}, boots);
        s.box(V3f{x * 0.269f, -3.96f, -0.12f}, V3f{0.14f, 0.02f, 0.36f}, neck_brace);
        s.weigh = rider_weights;
    }
}

std::vector<JmMesh> rider_body_model(bool first_person) {
    JmMesh m = lit_mesh(12, 0.25f);
    Sculpt s{&m, V3f{0, 0, 0}, rider_weights};
    rider_limbs(s, first_person);
    return {m};
}

std::vector<JmMesh> rider_plate_model() {
    JmMesh m = lit_mesh(12, 0.25f);
    Sculpt s{&m, V3f{0, 0, 0}, rider_weights};
    // The number on the rider's back, just off the jersey.
    s.box(V3f{0, 0.3f, 0.4f}, V3f{0.3f, 0.28f, 0.015f}, back_plate, -0.15f);
    return {m};
}

// Helmet atlas cells.
const Cell shell{0, 0}, stripes{1, 0}, peak{2, 0}, lens{3, 0}, strap{0, 1}, chin{1, 1};

// The head model around the head point: the helmet looks along -z.
std::vector<JmMesh> rider_head_model() {
    JmMesh m = lit_mesh(40, 0.6f);
    Sculpt s{&m, V3f{0, 0, 0}, nullptr};
    s.ellipsoid(V3f{0, 0.05f, 0.02f}, V3f{0.42f, 0.45f, 0.5f}, 10, 16, shell);
    s.ellipsoid(V3f{0, 0.32f, 0.05f}, V3f{0.12f, 0.2f, 0.45f}, 6, 10, stripes);
    // Chin bar reaching forward and down, peak above the goggles.
    s.ellipsoid(V3f{0, -0.28f, -0.38f}, V3f{0.26f, 0.16f, 0.2f}, 6, 12, chin, 0.5f);
    s.box(V3f{0, 0.35f, -0.55f}, V3f{0.3f, 0.02f, 0.22f}, peak, -0.3f);
    // Goggles over the eye port and their strap round the helmet.
    s.box(V3f{0, 0.06f, -0.47f}, V3f{0.3f, 0.09f, 0.05f}, lens, 0.1f);
    for (float side : {-1.f, 1.f}) s.box(V3f{side * 0.41f, 0.06f, -0.1f}, V3f{0.03f, 0.06f, 0.36f}, strap);
    return {m};
}

// --- textures ----------------------------------------------------------------

struct Rgb {
    int r, g, b;
};

// The number plate colours of a paint, as its info text says them.
std::string plate_colours(Rgb background, Rgb foreground) {
    char text[128];
    snprintf(text, sizeof text, "[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]\n",
             background.r / 255.0, background.g / 255.0, background.b / 255.0, foreground.r / 255.0,
             foreground.g / 255.0, foreground.b / 255.0);
    return text;
}

// A colour dark enough for figures on a light plate.
Rgb darker(Rgb c) {
    int top = std::max({c.r, c.g, c.b});
    double f = top > 150 ? 150.0 / top : 1.0;
    return Rgb{(int)(c.r * f), (int)(c.g * f), (int)(c.b * f)};
}


Rgb maker_colour(const char* model) {
    const char* m = !strncmp(model, "rs50", 4) ? model + 4 : model;
    if (!strncmp(m, "cr", 2)) return {206, 20, 28};
    if (!strncmp(m, "kx", 2)) return {70, 190, 30};
    if (!strncmp(m, "rm", 2)) return {250, 210, 0};
    if (!strncmp(m, "yz", 2)) return {20, 60, 200};
    if (!strncmp(m, "fc", 2)) return {240, 240, 245};
    return {255, 110, 0};
}

Rgb secondary_colour(const char* model) {
    if (!strncmp(model, "fc", 2)) return {20, 50, 120};
    if (!strncmp(model, "rm", 2) || !strncmp(model, "rs50rm", 6)) return {20, 40, 160};
    return {245, 245, 245};
}

// Fills atlas cell (column, row) of a 256 x 256 image by F(x, y) in 0..63.
void fill_cell(Image* im, int column, int row, const std::function<Rgb(int, int)>& f) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            Rgb c = f(x, y);
            set_pixel(im, column * 64 + x, row * 64 + y, std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255),
                      std::clamp(c.b, 0, 255));
        }
}

Rgb shade(Rgb c, double f) { return {(int)(c.r * f), (int)(c.g * f), (int)(c.b * f)}; }
Rgb flat(Rgb c, int x, int y, uint32_t seed, double amount) {
    return shade(c, 1 + (value_noise(x / 6.0, y / 6.0, 64, seed) - 0.5) * amount);
}

Image bike_texture(Rgb main, Rgb second) {
    Image im = make_image(256, 256, 3);
    Rgb black{28, 28, 30}, alu{178, 182, 188}, grey{78, 80, 84}, white{236, 236, 236};
    fill_cell(&im, 0, 0, [&](int x, int y) { return flat(main, x, y, 3, 0.06); });
    fill_cell(&im, 1, 0, [&](int x, int y) {
        // Shroud graphics: a slanted band of the second colour and a dark edge.
        int d = x + y / 2;
        if (d > 24 && d < 40) return second;
        if (d >= 40 && d < 46) return black;
        return flat(main, x, y, 4, 0.06);
    });
    fill_cell(&im, 2, 0, [&](int x, int y) { return flat(white, x, y, 5, 0.04); });
    fill_cell(&im, 3, 0, [&](int x, int y) { return flat(black, x, y, 6, 0.2); });
    fill_cell(&im, 0, 1, [&](int x, int y) { return flat(alu, x, y / 8, 7, 0.1); });
    fill_cell(&im, 1, 1, [&](int x, int y) { return flat(grey, x, y, 8, 0.25); });
    fill_cell(&im, 2, 1, [&](int x, int y) {
        // Seat cover: dark with a ribbed top and a coloured stripe.
        if (x > 28 && x < 36) return shade(main, 0.8);
        return shade(black, (y / 4) % 2 ? 1.3 : 1.0);
    });
    fill_cell(&im, 3, 1, [&](int x, int y) { return flat(Rgb{212, 168, 60}, x, y, 9, 0.15); });
    fill_cell(&im, 0, 2, [&](int x, int y) { return flat(Rgb{200, 200, 206}, x, y / 4, 10, 0.2); });
    fill_cell(&im, 1, 2, [&](int x, int y) { return shade(black, ((x / 3 + y / 3) % 2) ? 0.9 : 1.2); });
    fill_cell(&im, 2, 2, [&](int x, int y) { return shade(grey, (x % 4 == 0 || y % 4 == 0) ? 0.6 : 1.1); });
    fill_cell(&im, 3, 2, [&](int, int y) { return shade(Rgb{230, 200, 30}, (y / 5) % 2 ? 0.7 : 1.05); });
    fill_cell(&im, 0, 3, [&](int x, int y) { return flat(white, x, y, 11, 0.03); });
    fill_cell(&im, 1, 3, [&](int x, int y) {
        // Tank side: the maker's colour with a white flash across it.
        int d = y - x / 3;
        if (d > 20 && d < 30) return second;
        return flat(main, x, y, 12, 0.06);
    });
    return im;
}

Image wheel_texture(Rgb rim) {
    Image im = make_image(256, 256, 3);
    Rgb rubber_c{34, 33, 32};
    // The tread band repeats along the tyre: rows of staggered knobs.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            int kx = x % 64, ky = y;
            bool knob = (ky > 10 && ky < 54) &&
                        (((kx % 32) > 4 && (kx % 32) < 20 && ((ky / 11) % 2 == (kx / 32) % 2)) || (ky > 26 && ky < 38 &&
                                                                                               (kx % 32) > 22));
            Rgb c = shade(rubber_c, knob ? 1.45 : 0.75);
            set_pixel(&im, x, y, c.r, c.g, c.b);
        }
    fill_cell(&im, 0, 1, [&](int x, int y) { return flat(rubber_c, x, y, 21, 0.2); });
    fill_cell(&im, 1, 1, [&](int x, int y) { return flat(rim, x, y, 22, 0.1); });
    fill_cell(&im, 2, 1, [&](int x, int y) { return flat(Rgb{200, 202, 208}, x, y, 23, 0.1); });
    fill_cell(&im, 3, 1, [&](int x, int y) { return flat(Rgb{150, 152, 158}, x, y, 24, 0.15); });
    fill_cell(&im, 0, 2, [&](int x, int y) { return shade(Rgb{170, 170, 175}, ((x / 6 + y / 6) % 2) ? 0.85 : 1.0); });
    fill_cell(&im, 1, 2, [&](int x, int y) { return flat(Rgb{60, 60, 64}, x, y, 25, 0.2); });
    return im;
}

Image rider_texture(Rgb main, Rgb accent) {
    Image im = make_image(256, 256, 3);
    Rgb black{30, 30, 34}, white{235, 235, 235};
    fill_cell(&im, 0, 0, [&](int x, int y) {
        // Jersey: the main colour with a chest panel and side stripes.
        if (x < 6 || x > 57) return accent;
        return flat(main, x, y, 31, 0.12);
    });
    fill_cell(&im, 1, 0, [&](int x, int y) { return (y / 8) % 3 == 0 ? accent : flat(main, x, y, 32, 0.12); });
    fill_cell(&im, 2, 0, [&](int x, int y) {
        if (y > 40 && y < 50) return accent;
        return flat(shade(main, 0.55), x, y, 33, 0.15);
    });
    fill_cell(&im, 3, 0, [&](int x, int y) { return flat(accent, x, y, 34, 0.1); });
    fill_cell(&im, 0, 1, [&](int x, int y) { return (x / 8) % 2 ? flat(black, x, y, 35, 0.2) : shade(main, 0.9); });
    fill_cell(&im, 1, 1, [&](int x, int y) {
        // Boots: white with black buckles.
        if (y % 16 < 3) return black;
        return flat(white, x, y, 36, 0.06);
    });
    fill_cell(&im, 2, 1, [&](int x, int y) { return flat(Rgb{60, 60, 66}, x, y, 37, 0.3); });
    fill_cell(&im, 3, 1, [&](int x, int y) { return flat(black, x, y, 38, 0.2); });
    fill_cell(&im, 0, 2, [&](int x, int y) { return flat(white, x, y, 39, 0.03); });
    return im;
}

Image helmet_texture(Rgb main, Rgb accent) {
    Image im = make_image(256, 256, 3);
    fill_cell(&im, 0, 0, [&](int x, int y) { return (x + y) % 48 < 6 ? accent : flat(main, x, y, 41, 0.08); });
    fill_cell(&im, 1, 0, [&](int x, int) { return x > 24 && x < 40 ? main : accent; });
    fill_cell(&im, 2, 0, [&](int x, int y) { return flat(main, x, y, 42, 0.05); });
    fill_cell(&im, 3, 0, [&](int x, int y) { return flat(Rgb{170, 120, 40}, x, y / 4, 43, 0.3); });
    fill_cell(&im, 0, 1, [&](int, int y) { return (y / 6) % 2 ? Rgb{25, 25, 25} : accent; });
    fill_cell(&im, 1, 1, [&](int x, int y) { return flat(shade(main, 0.85), x, y, 44, 0.1); });
    return im;
}

Bytes png_rgb(const Image& im) { return png_encode_rgb(im.pixels.data(), im.width, im.height, false); }
}  // namespace

void generate_bikes(const std::string& out) {
    // Shared parts: wheels, rider, head and rider plate. Each heavy part
    // also gets coarser variants that take over beyond 2^3.5 (about 11 ft),
    // 2^5 (32 ft) and 2^6 (64 ft) at the default model detail. From 64 ft
    // a rider on his bike is a few dozen pixels tall, a pixel 0.1 to 0.2 ft
    // across: pieces thinner than 0.1 ft are left out there.
    const BikeRecord& any = bike_catalogue()[0];
    for (const Level& level : bike_levels) {
        sculpt_set_level(level);
        bool coarse = level.detail < 0.5f;
        std::string tail = std::string(level.tail) + ".jm";
        write_model(out, "front_wheel" + tail,
                    wheel_model(any.front.torus_radius, any.front.section_radius, false, coarse));
        write_model(out, "rear_wheel" + tail, wheel_model(any.rear.torus_radius, any.rear.section_radius, true, coarse));
        write_model(out, "rider_body" + tail, rider_body_model(false), true);
        write_model(out, "rider_head" + tail, rider_head_model());
    }
    sculpt_set_level(bike_levels[0]);
    write_model(out, "rider_body_fp.jm", rider_body_model(true), true);
    write_model(out, "rider_plate.jm", rider_plate_model(), true);
    write_data_file(out, "wheels.png", png_rgb(wheel_texture(Rgb{40, 40, 44})));
    write_data_file(out, "wheels-silver.png", png_rgb(wheel_texture(Rgb{200, 200, 206})));
    write_data_file(out, "wheels-gold.png", png_rgb(wheel_texture(Rgb{210, 165, 50})));
    write_data_file(out, "rider_body.png", png_rgb(rider_texture(Rgb{30, 70, 190}, Rgb{240, 240, 240})));
    write_data_file(out, "rider_body-red.png", png_rgb(rider_texture(Rgb{200, 30, 30}, Rgb{30, 30, 30})));
    write_data_file(out, "rider_body-green.png", png_rgb(rider_texture(Rgb{60, 170, 40}, Rgb{250, 250, 250})));
    write_data_file(out, "rider_body-black.png", png_rgb(rider_texture(Rgb{40, 40, 44}, Rgb{250, 140, 0})));
    write_data_file(out, "rider_head.png", png_rgb(helmet_texture(Rgb{240, 240, 240}, Rgb{30, 70, 190})));
    write_data_file(out, "rider_head-red.png", png_rgb(helmet_texture(Rgb{200, 30, 30}, Rgb{250, 250, 250})));
    write_data_file(out, "rider_head-black.png", png_rgb(helmet_texture(Rgb{30, 30, 34}, Rgb{250, 200, 0})));

    // Per record: the six rigid models under its own names, its texture, and
    // a white paint for its paint list.
    std::map<std::string, bool> paints_written;
    const std::vector<JmMesh> fork_upper = fork_upper_model(), fork_lower = fork_lower_model(),
                              swingarm = swingarm_model(), side_plates = side_plates_model(),
                              front_plate = front_plate_model();
    const Bytes frame_gz[2] = {gzip_bytes(jm_text(frame_model(false))), gzip_bytes(jm_text(frame_model(true)))};
    // The forks and the swing-arm get the coarser variants too.
    constexpr int coarser = bike_level_count - 1;
    Bytes frame_lod_gz[coarser][2], fork_upper_lod_gz[coarser], fork_lower_lod_gz[coarser], swingarm_lod_gz[coarser];
    for (int l = 0; l < coarser; l++) {
        sculpt_set_level(bike_levels[1 + l]);
        for (int two_stroke = 0; two_stroke < 2; two_stroke++)
            frame_lod_gz[l][two_stroke] = gzip_bytes(jm_text(frame_model(two_stroke)));
        fork_upper_lod_gz[l] = gzip_bytes(jm_text(fork_upper_model()));
        fork_lower_lod_gz[l] = gzip_bytes(jm_text(fork_lower_model()));
        swingarm_lod_gz[l] = gzip_bytes(jm_text(swingarm_model()));
    }
    sculpt_set_level(bike_levels[0]);
    const Bytes fork_upper_gz = gzip_bytes(jm_text(fork_upper)),
                fork_lower_gz = gzip_bytes(jm_text(fork_lower)),
                swingarm_gz = gzip_bytes(jm_text(swingarm)),
                side_plates_gz = gzip_bytes(jm_text(side_plates)),
                front_plate_gz = gzip_bytes(jm_text(front_plate));
    const BikeRecord* records = bike_catalogue();
    for (int b = 0; b < bike_count; b++) {
        const BikeRecord& r = records[b];
        bool two_stroke = strchr(r.engine_class, 'f') == nullptr;
        auto file = [&](int which) { return std::string(r.files[which] + 1) + ".gz"; };
        write_data_file(out, file(file_frame_model), frame_gz[two_stroke ? 1 : 0]);
        // NAME.jm's variant of level L: NAME_lodN.jm.gz.
        auto variant = [&](int which, int l) {
            std::string name = r.files[which] + 1;
            return name.substr(0, name.size() - 3) + bike_levels[1 + l].tail + ".jm.gz";
        };
        for (int l = 0; l < coarser; l++) {
            write_data_file(out, variant(file_frame_model, l), frame_lod_gz[l][two_stroke ? 1 : 0]);
            write_data_file(out, variant(file_fork_upper_model, l), fork_upper_lod_gz[l]);
            write_data_file(out, variant(file_fork_lower_model, l), fork_lower_lod_gz[l]);
            write_data_file(out, variant(file_swingarm_model, l), swingarm_lod_gz[l]);
        }
        write_data_file(out, file(file_fork_upper_model), fork_upper_gz);
        write_data_file(out, file(file_fork_lower_model), fork_lower_gz);
        write_data_file(out, file(file_swingarm_model), swingarm_gz);
        write_data_file(out, file(file_side_plates_model), side_plates_gz);
        write_data_file(out, file(file_front_plate_model), front_plate_gz);
        Rgb main = maker_colour(r.model), second = secondary_colour(r.model);
        write_data_file(out, r.files[file_bike_texture] + 1, png_rgb(bike_texture(main, second)));
        // Plates: white with figures in the maker's colour, and the other
        // way round for the white paint.
        write_text_file(out, std::string(r.files[file_bike_texture] + 1) + ".info",
                        plate_colours(Rgb{247, 247, 240}, darker(main)));
        std::string paint = std::string(bike_paint_prefix(b)) + "white.png";
        if (!paints_written[paint]) {
            paints_written[paint] = true;
            write_data_file(out, paint, png_rgb(bike_texture(Rgb{238, 238, 238}, main)));
            write_text_file(out, paint + ".info", plate_colours(darker(main), Rgb{250, 250, 250}));
        }
    }
}
