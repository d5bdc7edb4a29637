// The 3D view of the track from a camera: projection, sky box, fog,
// terrain, riders (with the time-trial ghost fading), statues, billboards in
// their stable far-to-near order, and lens flares tested against what was
// drawn. Also the cameras of the view states: the riding view, the chase
// camera and the TV cameras.
#pragma once

#include "render/camera.h"
#include "render/free_camera.h"

struct LineSet;
struct LoadedTrack;
struct Rider;
struct Sim;

// Once a GL context exists: model buffers, the fog hook of the lighting.
void scene_init();
// The track the scene draws (its lighting, statues, billboards and cameras;
// null: none) and the robot lines shown over it at --super-debug (null:
// none). The game attaches its session's.
void scene_attach(LoadedTrack* track, const LineSet* robot_lines);

// Viewport and frustum for a WIDTH x HEIGHT window with FOV degrees and the
// lighting's clipping planes; a zero-size window or an impossible frustum
// changes nothing (false).
bool scene_set_projection(int width, int height, float fov);
const Projection& scene_projection();

// The sound listener's velocity, stored by whoever computes the camera.
void scene_set_listener_velocity(const double velocity[3]);

// Draws the frame's 3D content from CAMERA (projection already set): the
// loaded track and the riders of world SIM (null: none).
void render_scene(const Sim* sim, const Camera& camera);

// The riding view of SLOT of world SIM: the camera from its rider body
// (smoothed by the gimbal), the listener moving with it. False when the
// slot holds no rider.
bool riding_view_camera(const Sim* sim, int slot, Camera* out);

// The chase camera around R. LOCAL riders are followed from behind; others
// are orbited by ANGLE at DISTANCE and HEIGHT.
struct ChaseOrbit {
    float angle, distance, height;
};
void chase_view_camera(const Rider* r, bool local, const float centre_local[3], const ChaseOrbit& orbit,
                       Camera* out);

// A TV camera: track camera INDEX looking at R (null: keeps the camera's
// own aim), or for any other index the free camera with its own aim.
void tv_view_camera(int index, const FreeCamera& free_camera, const Rider* r, Camera* out);

// Riders that blend nothing are drawn before the ground, so that the ground
// they hide is never shaded (on by default; tests and benchmarks compare).
extern bool scene_riders_before_ground;

// Per-frame results the HUD and tests read.
struct SceneFrameStats {
    int texture_changes;   // billboard and statue texture binds
    int billboards_drawn;
    int riders_drawn;
    int statues_drawn;
};
const SceneFrameStats& scene_frame_stats();
// A flare's visibility (0..1) of the last frame; 0 for an unknown index.
float scene_flare_visibility(int flare);
// The fade each slot got in the last frame (1 = opaque).
float scene_rider_fade(int slot);

// Drawing the ground belongs to the terrain renderer: painting its textures
// for the frame and drawing the mesh from the camera.
struct SceneTerrainHooks {
    void (*paint)(const Camera& camera);
    void (*draw)(const Camera& camera);
};
extern SceneTerrainHooks g_scene_terrain;
