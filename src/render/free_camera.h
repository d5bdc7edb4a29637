// The free TV camera: where it is, where it starts on a newly loaded track
// and how the throttle and front brake fly it along its view direction. Its
// view is the scene's TV camera with index -1 (render/scene.h).
#pragma once

struct Terrain;
struct TrackObjects;

// Position, yaw (0 looks along -z, turning towards -x as it grows), pitch
// (up positive), both in radians, and the field of view in degrees.
struct FreeCamera {
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0, fov = 110;
};

// Above and behind the starting gate, looking along the start straight (the
// way the riders face); without gates, over the middle of the field looking
// along -z.
void free_camera_place_default(FreeCamera* camera, const TrackObjects* objects, const Terrain* terrain);
// One tick of the zoom: THROTTLE and FRONT_BRAKE (0..1) speed the camera
// forwards and backwards by 80 ft/s^2 each, the speed decays toward 0 by
// 60 ft/s^2 and stays within +-100 ft/s; the camera moves along its view
// direction and stays at least 2 ft above the ground.
void free_camera_zoom_tick(FreeCamera* camera, float* zoom_speed, float throttle, float front_brake,
                           const Terrain* terrain, double tick);
// The unit view direction from the yaw and pitch.
void free_camera_direction(const FreeCamera& camera, float out[3]);
