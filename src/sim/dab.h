// The rider's feet: sitting down and dabbing a foot (which pushes a leaning
// bike back up), the automatic dab that stands a stopping bike on a foot and
// brakes it to a standstill, walking the bike backwards, turning a fallen
// bike back toward the course, and where each foot is for the drawing.
#pragma once

struct Rider;
struct TrackObjects;

// The centre of timing-gate index K of a race (the first-lap entries, then
// the normal lap over and over; LAST_INDEX > 0 ends the race there). False
// without gates, for a negative index or one at or past the end.
bool timing_gate_centre(const TrackObjects* o, int k, int last_index, float* x, float* z);
// Where the rider realigns to (the robot's line point, else the course
// ahead on the centreline, else the next timing gate: see SimCourse); false
// when there is nowhere to go.
bool realign_target(const Rider* r, float* x, float* z);

// The walking pulse of backing up at TICK (0..1, once per 128 ticks); before
// the first whole second after the gate drop it is held at 0 in the ticks
// with bit 7 or 8 set.
float walking_pulse(int tick, int gate_drop_tick);
// The dab push at lean LEAN and roll rate ROLL: the sideways push (+-400 at
// most, positive pushes the top of the bike to the right) before the speed
// and steering scaling. STRONG: the auto dab's faster target after a hit.
float dab_push_force(float lean, float roll_rate, bool strong);
// The fraction of the push kept at SPEED with steer S (negated when pushing
// left) and lean LEAN for dab limit LIMIT (the lean reduction by speed).
float dab_push_scale(float speed, float lean, float s, float limit, float roll_limit_angle, bool backing);

// Every tick (not crashed): backing up, the dab when stopped, realigning,
// the sit/dab blend and the dab push; the sit/dab and brake inputs changed
// for this tick go back to what the controls set.
void rider_sit_and_dab(Rider* r);
// Every tick: the feet follow the pegs, the ground when dabbing, or fall as
// free points while crashed, and stay within reach of the hips.
void rider_feet(Rider* r);
