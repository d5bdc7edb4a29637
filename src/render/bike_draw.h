// Drawing a bike and its rider: the six rigid parts at their bodies' poses,
// the nine-bone skinned rider posed by inverse kinematics, the head, the
// number plates and the reflective pass. The drawing pose is worked out on
// copies of the body states; nothing is written back into the simulation.
// Models and textures are loaded per slot the first time a rider is drawn
// (or when its bike or paints change).
#pragma once

struct Rider;

// Who is drawn how: 0 seen from outside; 1 the rider whose first-person
// camera is in use with "hide_rider" on; 2 the same with it off.
enum RiderView { rider_view_outside = 0, rider_view_hidden = 1, rider_view_first_person = 2 };

// The paints of a slot (data file names; empty = the bike record's own).
struct RiderPaints {
    char bike[128], rider_body[128], helmet[128], wheels[128];
};
void bike_art_set_paints(int slot, const RiderPaints& paints);

// Loads (or reloads after a bike or paint change) the models and textures
// of R's slot. A missing model or texture shows "Warning: Can't load %.900s".
void bike_art_prepare(const Rider* r);
// Prepares R's slot when its art is missing or stale (a new rider, bike or
// paints). The game does so for every rider of the race once a frame, so
// a rider's textures and plate are made when it enters the race, not when
// it first comes into view in the middle of it.
void bike_art_update(const Rider* r);
// Forgets every slot's art (the models and textures stay cached).
void bike_art_clear();

// What the scene hands the rider drawing for this frame.
struct RiderDrawEnv {
    float camera[3];        // chooses the models' level of detail
    unsigned environment;   // the track's environment map (reflective pass)
    bool reflections;       // "reflections" setting
};

// Draws R with the camera's view matrix current (the scene's light, fog and
// model lighting set). Selects the unlit program when done.
void draw_rider(const Rider* r, int view, const RiderDrawEnv& env);
// Draws COUNT riders (with views VIEWS), the picture as if each were drawn
// by draw_rider in turn. When every one of them covers what lies behind it
// (opaque textures throughout, not faded) the same part of every rider is
// drawn in a row (nearest first when they come nearest first), which spares
// a software renderer most of its state changes between draws; otherwise
// rider by rider.
void draw_rider_list(const Rider* const* riders, const int* views, int count, const RiderDrawEnv& env);
// The same when every one of them covers what lies behind it, and true;
// otherwise nothing is drawn and false. Riders that blend nothing can go
// before the ground: the ground's fragments behind them then fail the depth
// test before they are shaded.
bool draw_covering_rider_list(const Rider* const* riders, const int* views, int count, const RiderDrawEnv& env);

// The foot points the legs reach for this frame (world coordinates) and
// how far each foot is down off its peg (0..1).
void rider_draw_feet(const Rider* r, float feet[2][3], float down[2]);
