/*
 * Picks and draws the camera for the current view state, cycles between the views, steps the
 * viewed rider and TV camera, moves the chase orbit and sets riders' paints. view_draw stores the
 * camera of each frame it renders for view_last_camera, and marks it absent when it returns early.
 * Everything works on g_app and its session.
 */
#include "app/views.h"
#include "app/app.h"
#include "core/config.h"
#include "race/race.h"
#include "race/timing.h"
#include "render/bike_draw.h"
#include "render/flaggers.h"
#include "render/scene.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "session/session.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {
// Lifts a bike clear of the ground: first by 0.125, then in steps of 0.25
// while it still touches, then back down by 0.125.
void lift_clear(Rider* r) {
    // At most 64 steps, or 16 units of lift; a bike that touches for two steps ends 0.125 + 0.5 −
    // 0.125 = 0.5 higher.
    rider_move(r, 0, 0.125f, 0);
    for (int step = 0; step < 64 && rider_ground_contacts(r, false); step++) rider_move(r, 0, 0.25f, 0);
    rider_move(r, 0, -0.125f, 0);
}
}  // namespace

namespace {
// The camera of the last view_draw that reached render_scene, valid only while the flag is set.
Camera g_view_camera;
bool g_view_camera_drawn = false;
}  // namespace

bool view_last_camera(Camera* out) {
    if (!g_view_camera_drawn) return false;
    *out = g_view_camera;
    return true;
}

void view_draw(int width, int height) {
    // Cleared first so that every early return below leaves no camera for view_last_camera.
    g_view_camera_drawn = false;
    Camera camera{};
    Rider* r = viewed_rider();
    switch (g_app.view_state) {
    case view_riding:
        if (!riding_view_camera(g_app.session->sim, g_app.session->race.viewed_slot, &camera)) return;
        break;
    case view_chase:
        if (!r) return;
        chase_view_camera(r, viewed_rider_is_local(), g_app.command_line.chase_center,
                          ChaseOrbit{g_app.chase_angle, g_app.chase_distance, g_app.chase_height}, &camera);
        break;
    case view_tv: {
        tv_view_camera(g_app.tv_camera, g_app.free_camera, r, &camera);
        break;
    }
    default: return;
    }
    // Past the switch g_app.session is used without a check, so the riding, chase and TV views
    // need a session. The key-frame camera, when on, overrides the view's camera.
    if (g_keycam.on) keycam_camera(g_app.session->sim->tick, &camera);
    if (!scene_set_projection(width, height, camera.fov)) return;
    // Flaggers move only on frames that are actually drawn.
    flaggers_animate(&g_app.session->race, g_app.session->sim, &g_app.session->track.objects, &g_app.session->track.terrain);
    render_scene(g_app.session->sim, camera);
    g_view_camera = camera;
    g_view_camera_drawn = true;
}

// The order is editor → chase → TV → riding, then the editor again only with --editor, otherwise
// chase; any other state, such as no track, stays as it is.
void view_cycle() {
    switch (g_app.view_state) {
    case view_editor:
        // Bikes are lifted clear when leaving the editor, so none is left stuck in the ground.
        if (g_app.session)
            for (Rider* r : g_app.session->sim->riders)
                if (r) lift_clear(r);
        g_app.view_state = view_chase;
        break;
    case view_chase: g_app.view_state = view_tv; break;
    case view_tv: g_app.view_state = view_riding; break;
    case view_riding: g_app.view_state = g_app.command_line.editor ? view_editor : view_chase; break;
    default: break;
    }
}

void view_select_camera(int digit) {
    int cameras = (int)g_app.session->track.objects.cameras.size();
    // Digit 0 gives -1; digit 3 with five cameras gives camera 2, and digit 9 with four cameras
    // gives the last one, 3.
    g_app.tv_camera = std::min(cameras, std::clamp(digit, 0, 9)) - 1;
}

void view_step_rider(int step) {
    Session* s = g_app.session;
    // A local racer may switch riders only when spectating or with the spy setting.
    if (!s || (viewed_rider_is_local() && !s->race.spectating && !g_config.spy)) return;
    int next = race_order_neighbour(&s->race, s->race.viewed_slot, step);
    if (next != no_slot) s->race.viewed_slot = next;
}

void view_step_tick() {
    // Runs one tick at a time while paused, and only with a loaded track.
    if (g_app.paused && g_app.session && g_app.session->track.loaded) session_tick(g_app.session);
}

void chase_orbit_tick(float steer, float throttle, float front_brake, float shift, double tick) {
    const float pi = 3.14159265f;
    // A full steer turns the view by 2π/1024 per tick, and the angle is wrapped into −π..π.
    float a = g_app.chase_angle + steer * 2 * pi / 1024;
    if (a > pi) a -= 2 * pi;
    if (a < -pi) a += 2 * pi;
    g_app.chase_angle = a;
    // Throttle zooms in by 1/64 per tick down to 0.25; the front brake zooms out with no limit.
    if (throttle > 0.5f) g_app.chase_distance = std::max(0.25f, g_app.chase_distance - 1.0f / 64);
    if (front_brake > 0.5f) g_app.chase_distance += 1.0f / 64;
    g_app.chase_height += shift * (float)tick;
}

RiderPaints view_rider_paints(const Race& race, int slot, const Setup& setup) {
    RiderPaints p{};
    // The local rider's paints come from the current setup rather than its entrant record.
    if (race.slot_kind[slot] == slot_local) {
        // The setup's, so a change in the menus shows at once.
        snprintf(p.bike, sizeof p.bike, "%s", setup_paint_file(&setup, paint_bike));
        snprintf(p.rider_body, sizeof p.rider_body, "%s", setup_paint_file(&setup, paint_rider_body));
        snprintf(p.helmet, sizeof p.helmet, "%s", setup_paint_file(&setup, paint_helmet));
        snprintf(p.wheels, sizeof p.wheels, "%s", setup_paint_file(&setup, paint_wheels));
    } else {
        // Robots wear their roster paints, demo riders those of the demo.
        const Entrant& e = race.entrant[slot];
        snprintf(p.rider_body, sizeof p.rider_body, "%s", e.paints[entrant_paint_body]);
        snprintf(p.helmet, sizeof p.helmet, "%s", e.paints[entrant_paint_helmet]);
        snprintf(p.bike, sizeof p.bike, "%s", e.paints[entrant_paint_bike]);
        snprintf(p.wheels, sizeof p.wheels, "%s", e.paints[entrant_paint_wheels]);
    }
    return p;
}

void view_update_paints() {
    // Slots with no rider or marked empty get no paints.
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const Rider* r = g_app.session->sim->riders[slot];
        if (!r || g_app.session->race.slot_kind[slot] == slot_empty) continue;
        bike_art_set_paints(slot, view_rider_paints(g_app.session->race, slot, g_setup));
        // Every rider's textures and plate are made when it enters the
        // race: one coming into view later neither stalls a frame nor
        // grows the game's memory in the middle of the race.
        bike_art_update(r);
    }
}


bool keycam_camera(double tick, Camera* out) {
    float rotation[4], fov;
    if (!keyframe_camera(g_keycam.keys.data(), (int)g_keycam.keys.size(), tick, out->position, rotation, &fov))
        return false;
    // Only on success are axes, fov and slot written; viewed_slot no_slot means the camera follows
    // no rider.
    quaternion_to_axes(rotation, out->axes);
    out->fov = fov;
    out->viewed_slot = no_slot;
    return true;
}
