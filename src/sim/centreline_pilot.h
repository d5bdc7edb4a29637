// A simple autopilot that rides a course by its centreline: it looks at a
// point ahead on the line (pure pursuit), asks for the lean that would carry
// the bike there, holds a speed, and keeps the bars still in the air. It
// drives the bike only through the rider control setters, as a player
// would. Robots ride with it on a track without lines and while lines are
// being made; a rider that stopped turns its bike toward the course ahead
// on the same centreline (sim/dab.h).
#pragma once

#include <vector>

struct Rider;
struct TrackObjects;

// The course as points in riding order (x, z) with the course width at
// each, closed (the last point leads back to the first).
struct CentrelinePath {
    std::vector<float> x, z, width;
    int point_count() const { return (int)x.size(); }
};

// Reads "@TRACK_DIR/centreline": a count, then "x y z width" per point
// (generated tracks have one, a point every 2 ft). A missing or damaged
// file gives an empty path (false); values that are not finite end it.
bool centreline_load(CentrelinePath* path, const char* track_dir);
// The same from text already read.
bool centreline_parse(CentrelinePath* path, const char* text);
// Without a centreline file: the centres of the timing gates of one normal
// lap, joined by points every 2 ft, 20 ft wide. Empty without gates.
void centreline_from_gates(CentrelinePath* path, const TrackObjects* objects);
// The point of PATH nearest (x, z), searched WINDOW points either side of
// HINT (the whole path with a window of half its size).
int centreline_nearest(const CentrelinePath& path, float x, float z, int hint, int window);

// A point AHEAD_FT along the course from the one nearest (x, z) (searched
// around HINT, or everywhere when HINT < 0), as far across the course as
// (x, z) is (kept inside it): where a stopped bike should point to ride on.
// False without a path.
bool centreline_ahead(const CentrelinePath& path, float x, float z, int hint, float ahead_ft, float* tx, float* tz);

struct CentrelinePilot {
    float speed = 37;     // ft/s held on the ground
    float lane = 0;       // ft to the right of the line (kept inside the course)
    int at = -1;          // nearest point of the path (-1: not started)
    int progress = 0;     // points passed since the start (negative: went back)
    float worst_off = 0;  // farthest outside the course after the first 40 points (ft beyond half the width)
};

// Finds the rider on the path; the lane is where it stands across it.
void pilot_start(CentrelinePilot* pilot, const CentrelinePath& path, const Rider* r, bool keep_lane);
// Sets the steering and throttle for one tick (starts the pilot if needed).
// Nothing without a path.
void pilot_steer(CentrelinePilot* pilot, const CentrelinePath& path, Rider* r);
// Holds the bike at the line: no throttle, sitting.
void pilot_wait(Rider* r);
