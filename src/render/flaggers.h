// The starter and the flag marshals of a track, moved on once a frame from
// the race: the starter walks off after the gate drop, changing pictures as
// the gate falls; the lap marshal shows the halfway, last-lap and finish
// boards; the gate marshals wave their flags while a rider in trouble heads
// for one of their gates. Animated pictures restart when a board changes.
#pragma once

struct Race;
struct Sim;
struct Terrain;
struct TrackObjects;

void flaggers_animate(Race* race, const Sim* sim, TrackObjects* objects, const Terrain* terrain);

// Which of the starter's five pictures shows T seconds into the race whose
// gates drop at DROP seconds and whose starter takes TRAVEL seconds to walk
// off, and how far (0..1) it has walked.
int starter_picture(double t, double drop, float travel);
float starter_walked(double t, double drop, float travel);
// Which of the lap marshal's four boards shows (0 lap, 1 halfway, 2 last
// lap, 3 finish).
int lap_board(const Race* race);
// The camera of the track's camera table for a rider at lap position
// POSITION (-1: none); bounded both ways.
int camera_for_lap_position(const TrackObjects* objects, int position);
