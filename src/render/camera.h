// Cameras and the view maths that do not touch GL: the projection's extents,
// the riding-view camera from the rider's body, the key-framed camera path,
// the chase camera, linear depth and the ghost fade.
#pragma once

// A camera: position and the rotation whose columns are the camera's x
// (right), y (up) and z (backwards) axes in world coordinates; it looks
// along -z. axes[0..2] is the x axis, axes[3..5] y, axes[6..8] z.
struct Camera {
    float position[3];
    float axes[9];
    float fov;         // degrees
    int viewed_slot;   // 160 = none
};

// The frustum extents after a projection set-up: half-angle tangents.
struct Projection {
    float tx, ty;
    float near_plane, far_plane;
    int width, height;
};

// tan(fov/2) decides the extents; windows wider than 4:3 keep the vertical
// extent of a 4:3 view and see more at the sides. False (nothing changed)
// for a zero-size window, a field of view outside (0, 180) or near = far.
bool projection_compute(int width, int height, float fov_degrees, float near_plane, float far_plane,
                        Projection* out);
// The 4x4 column-major frustum matrix for a projection.
void projection_matrix(const Projection& p, float out[16]);
// A depth-buffer value 0..1 as a linear fraction of the near-far range.
float linear_depth(float depth, float near_plane, float far_plane);

// How opaque a remote rider is drawn at DISTANCE from the local rider: 0
// within half the fade distance, 1 beyond it. A fade distance of 0 or less
// means no fading.
float ghost_fade(float distance, float fade_distance);

// The smoothed first-person back vector kept between frames.
struct FirstPersonState {
    float back[3] = {0, 0, 1};
    double last_time = -1;
};

struct RidingCameraSettings {
    float height;   // "first_person_height", 0..1
    float gimbal;   // "first_person_gimbal", 0..100
    float angle;    // "first_person_angle", degrees
};

// The riding-view camera from the rider body's position and rotation (ODE's
// 3x4 row-major matrix: columns are the body axes). RACE_TIME is the race
// tick times the tick length.
void riding_camera(const double body_position[3], const double body_rotation[12], const RidingCameraSettings& s,
                   double race_time, FirstPersonState* state, Camera* out);

// One key of the key-framed camera path.
struct CameraKey {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
    float fov;
    int tick;
};

// The camera on the key path at TICK (Hermite segments between keys). False
// when there are no keys.
bool keyframe_camera(const CameraKey* keys, int count, double tick, float position[3], float rotation[4],
                     float* fov);
// A unit quaternion (x, y, z, w) as the three camera axes (columns).
void quaternion_to_axes(const float q[4], float axes[9]);

// The chase camera around a bike: CENTRE is the chase point in world
// coordinates, DIRECTION the horizontal direction from the centre to the
// eye (normalised here; a zero direction keeps looking along -z), GROUND
// the terrain height under the eye. The eye is kept at least 5 above the
// ground and at least HEIGHT above the centre.
void chase_camera(const float centre[3], const float direction[3], float distance, float height,
                  float (*ground_at)(float x, float z, void* ctx), void* ctx, Camera* out);
// Points a camera at TARGET from its position (world up is +y).
void camera_look_at(Camera* c, const float target[3]);
// The modelview matrix of camera C (column-major): world to eye, the rows
// of its rotation the camera's axes. The ground and what is drawn before it
// share it, so that their depths compare exactly.
void camera_view_matrix(const Camera& c, float m[16]);
