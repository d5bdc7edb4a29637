// The game's 3D views by view state: the riding view from the viewed
// rider's body, the chase camera around its bike and the TV cameras of the
// track (or the free TV camera); Tab cycling between them and the camera
// digits.
#pragma once

#include "render/bike_draw.h"
#include "render/camera.h"
#include "ui/commands.h"

#include <vector>

struct Race;
struct Setup;

// Draws the scene of the current view state into a WIDTH x HEIGHT window
// (nothing for the editor and the no-track state).
void view_draw(int width, int height);
// The camera of the last 3D view drawn; false when none was drawn.
bool view_last_camera(Camera* out);
// Tab: editor -> chase camera (bikes lifted off the ground first) -> TV
// camera -> riding view -> editor (with --editor) or chase camera.
void view_cycle();
// Digit key 0..9: track camera min(cameras, digit) - 1 ("0" = the free one).
void view_select_camera(int digit);
// The previous-bike (STEP -1) and next-bike (+1) keys: the viewed rider
// moves through the running order, clamped at its ends. A local viewed
// rider keeps the view unless the player only spectates an online race or
// spies.
void view_step_rider(int step);
// The step key: while paused, one race tick runs.
void view_step_tick();
// One tick of the chase camera's orbit around a rider that is not local:
// STEER turns it (2 pi / 1024 rad per tick per unit, wrapped to +-pi),
// THROTTLE above 0.5 brings it closer (never nearer than 0.25), FRONT_BRAKE
// above 0.5 takes it away, SHIFT raises or lowers it by its value x TICK.
void chase_orbit_tick(float steer, float throttle, float front_brake, float shift, double tick);
// The paints SLOT's rider of RACE is drawn in: a local rider's are those
// chosen in SETUP, every other rider's (robots, demo riders) its entrant's.
RiderPaints view_rider_paints(const Race& race, int slot, const Setup& setup);
// Every rider's paints go to its drawing.
void view_update_paints();

// The camera on the path at TICK; false without keys.
bool keycam_camera(double tick, Camera* out);
