/*
 * Places and flies the free camera. Its default spot is behind the first start slot, or over the
 * middle of the field when there are none. Each zoom tick turns throttle and front brake into a
 * speed along free_camera_direction, kept in the caller's ZOOM_SPEED between ticks.
 */
#include "render/free_camera.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>

namespace {
// How the default view sits relative to the first gate slot.
constexpr float default_back = 70;    // ft behind the gate, along the riders' backs
constexpr float default_height = 28;  // ft above the ground there
constexpr float default_pitch = -0.22f;
constexpr float min_clearance = 2;
constexpr float zoom_accel = 80, zoom_decay = 60, zoom_limit = 100;
}  // namespace

void free_camera_place_default(FreeCamera* camera, const TrackObjects* objects, const Terrain* terrain) {
    float x = terrain->world_size / 2, z = terrain->world_size / 2, heading = 0, back = 0;
    // Without slots BACK stays 0, so the camera sits over the centre at yaw 0.
    if (!objects->start_slots.empty()) {
        const StartSlot& slot = objects->start_slots.front();
        x = slot.x, z = slot.z, heading = slot.angle, back = default_back;
    }
    // Riders at heading a face (-sin a, -cos a); the camera stands behind them.
    camera->x = x + std::sin(heading) * back;
    camera->z = z + std::cos(heading) * back;
    camera->y = terrain_height_at(terrain, camera->x, camera->z) + default_height;
    camera->yaw = heading;
    camera->pitch = default_pitch;
}

void free_camera_direction(const FreeCamera& camera, float out[3]) {
    float c = std::cos(camera.pitch);
    out[0] = -std::sin(camera.yaw) * c;
    out[1] = std::sin(camera.pitch);
    out[2] = -std::cos(camera.yaw) * c;
}

void free_camera_zoom_tick(FreeCamera* camera, float* zoom_speed, float throttle, float front_brake,
                           const Terrain* terrain, double tick) {
    // Throttle 1 over a 0.1 s tick from rest adds 8; decay removes 6, leaving 2 ft/s and a 0.2 ft
    // move.
    float zoom = *zoom_speed + (float)((throttle - front_brake) * zoom_accel * tick);
    zoom = std::clamp(zoom, -zoom_limit, zoom_limit);
    float decay = (float)(zoom_decay * tick);
    // Decay never flips the sign; a speed within one tick's decay stops at 0.
    zoom = std::fabs(zoom) <= decay ? 0 : zoom - std::copysign(decay, zoom);
    if (!std::isfinite(zoom)) zoom = 0;
    *zoom_speed = zoom;
    if (std::fabs(zoom) <= 1e-4f) return;
    float d[3];
    free_camera_direction(*camera, d);
    float step = (float)(zoom * tick);
    camera->x += d[0] * step;
    camera->y += d[1] * step;
    camera->z += d[2] * step;
    // Clearance is checked at the new position, after the move.
    camera->y = std::max(camera->y, terrain_height_at(terrain, camera->x, camera->z) + min_clearance);
}
