/*
 * Turns each wheel's once-per-tick contact data into a WheelErosionInput and feeds both wheels,
 * front (0) then rear (1), to their own stroke builders in Rider::rut. The ODE dReal force and
 * body velocity are narrowed to float.
 */
#include "sim/ruts.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/erosion.h"

#include <cstring>

WheelErosionInput wheel_erosion_input(const Rider* r, int w) {
    const WheelContact& c = r->wheel[w];
    WheelErosionInput in;
    in.depth = c.refresh_depth;
    memcpy(in.point, c.refresh_point, sizeof in.point);
    memcpy(in.slip_velocity, c.refresh_velocity, sizeof in.slip_velocity);
    for (int i = 0; i < 3; i++) in.force[i] = (float)c.feedback.f1[i];
    const dReal* v = dBodyGetLinearVel(c.body);
    for (int i = 0; i < 3; i++) in.velocity[i] = (float)v[i];
    in.front = w == 0;
    return in;
}

void rider_dig_ruts(Rider* r, const StrokeSink& sink) {
    const Terrain* terrain = r->sim->terrain;
    // Without a terrain nothing is sampled and the stroke builders are left untouched.
    if (!terrain) return;
    for (int w = 0; w < 2; w++) stroke_wheel_tick(&r->rut[w], terrain, wheel_erosion_input(r, w), r->sim->tick, sink);
}
