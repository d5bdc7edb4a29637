// Robot riders: computer riders that ride the same bikes as players, only
// through the rider control setters and setup values, following lines
// learned from real laps (robots/lines.h).
//
// Each tick a robot first makes progress along its path (the lines it has
// picked, joined end to end): it counts the next path point reached when it
// comes within 60 ft (30 ft in deep recovery) unless that point lies behind
// it, and picks a line for the next segment whenever fewer than 10 points
// lie ahead. Picking scores every line of the segment's group by the
// cheapest compatible chain of lines eight segments ahead in the robot's
// line mode, the preferred chain, how well the line continues the path's
// end, and how recently another robot took it. Then, by precedence: the
// start sequence (blipping at the gate, the launch after its reaction time),
// following (pure pursuit to an aim point on the path, a lean planned from
// the turn radius and limited by the ground's friction and bank, a speed
// from the line's recorded speeds, jumps met upright and on the line's
// direction, a traffic rule that follows the rider ahead), or recovery when
// no point has been reached for 3 s (steer at the next point slowly; after
// 19 s help by forces; after 40 s restart elsewhere on the path).
//
// Robots ride with the arcade steering assist, which leans the bike where
// the steer input points: the steer input asks for the planned lean
// directly. They can also steer the way a rider counter-steers
// (Robots::counter_steer): in normal steering, the bars driven so that the
// bike rolls toward the planned lean at up to pi rad/s over the load (twice
// that righting it), the lock setup values following the roll rate, the
// castor term taking the bars while the front wheel is off the ground or
// sliding; recovery then steers by roll rate at the next point with a
// gentler lean and is helped after 19 s. On our bikes that rides worse, so
// it is not the default. Twenty experts over 3 laps of rabbithill (seeds
// 1-3; zr_robots_bench --laps 3 --counter-steer 1) crashed 20, 31 and 37
// times against none, took 1, 1 and 7 cut penalties against none, and their
// slowest laps were 2:11-3:21 against 1:25-1:31; alone a robot lost 1.7 s a
// lap and missed 4 gates in 36 laps (none in the arcade). The bars cannot
// roll the bike as fast as the plan asks: with the setup robots ride (roll
// damping 80, direct steering 1/8) full steer holds about 0.85 rad/s, with
// the built assists 1.75, where the plan asks 3 to 4.6 in the tight bends,
// so the lean lags and then swings past the plan; where the front wheel
// skips over bumps or slides on a landing the bars go to the castor and the
// roll is left to itself; and half the crashes come within half a second of
// touching another bike, which the arcade's roll motor rides through (arcade
// mode also has no crash detection). In the sweeping bends both hold the
// path within 2 ft. Close behind a slower rider a robot never slows below a
// crawl, so a pack that bunches at the first corner edges on instead of
// standing still; and it follows only a rider a bike length ahead, so two
// side by side do not slow each other down lap after lap.
//
// Recovery, made to work in a pack on our physics: the robot makes for the
// point of its path nearest ahead (not back for the one it missed), turns
// toward a point more than 45 degrees off at a walk with a foot down (the
// bike is turned round toward the point), rides toward one ahead at 15 ft/s
// with the full recovery lean (0.5 rad), and is helped by forces as soon as
// it has gained no ground for 3 s (jammed against another bike or a bale)
// rather than only after 19 s. Forty experts over 2 laps (seeds 1-6) spent
// 848 s in recovery so; with a sixth of a radian below 10 ft/s, 5 or 15
// ft/s, the next point and help after 19 s they spent 1399 s (4709 s
// steering by roll rate, one lap taking 14:50).
//
// The line bookkeeping beside the timing-gate test records every non-robot
// rider's ride (a sample every 32 ticks into one buffer per segment parity)
// and, at each line gate, learns the segment before last; robots' drives are
// scored there: a clean drive credits the line, a drive that went wrong (or
// a body touching the ground) fails it. Robot state lives here per slot for
// one race (Robots::rider), the lines for one race set-up (Robots::lines);
// a session (session/session.h) holds one Robots and calls these functions
// in the race's start and tick.
#pragma once

#include "core/slots.h"
#include "robots/lines.h"

#include <vector>

struct Race;
struct Rider;
struct Entrant;

struct RobotPersonality {
    const char* name;
    int mode_near, mode_far;  // line modes (far: leading by more than the threshold)
    float lead_threshold;     // seconds
    float reaction_min, reaction_max;  // start reaction, seconds
};
constexpr int robot_personality_total = 5;  // index 0: not a robot
extern const RobotPersonality robot_personality_table[robot_personality_total];
// The index of personality NAME; unknown names report and give 1.
int robot_personality_find(const char* name);

// The built-in roster: 80 riders numbered "20" to "99".
struct RosterEntry {
    const char* number;
    const char* personality;
    const char* bike;
    const char* paints[4];  // rider body, helmet, bike, wheels (null: plain)
};
constexpr int robot_roster_size = 80;
const RosterEntry& robot_roster_entry(int i);

// One robot's riding state (and, for every rider, its recording buffers).
struct RobotRider {
    int personality = 0;  // 0: not a robot
    std::vector<LinePoint> path;
    int next = 0;          // index of the next path point to reach
    int last_reached = 0;  // tick the last path point was reached
    int recovery = 0;      // 0..3
    int picking = 0;       // the next segment to pick a line for
    int ring[4] = {};      // picked line ids by segment number mod 4
    int lean_limit_tick = -1000000;
    float limiter = 0;     // throttle limiter
    // The start sequence: its random times (ticks), drawn on its first tick.
    bool start_drawn = false;
    int blip_change = 0;   // the tick the throttle blip next turns on or off
    bool blip_on = false;
    int open_tick = 0;     // after the ready moment: the throttle opens
    int launch_tick = 0;   // the drop plus the reaction
    bool finish_scaled = false;
    // Recovery: the nearest it has come to its target point (path index
    // closest_index; -1: none yet) and when it last came nearer.
    int closest_index = -1;
    float closest = 0;
    int gained_tick = 0;
    // Recording (riders that are not robots): one buffer per segment parity.
    std::vector<LinePoint> record[2];
    bool record_disturbed[2] = {};
};

// Everything robots keep: per race set-up and per race.
struct Robots {
    LineSet lines;
    int skill = 0;
    bool loaded = false;       // lines for this track and skill
    std::string track_dir;
    bool learn = false;        // write learned lines back (--learn)
    bool practice = false;     // every robot is a tester (--practice)
    // Making lines: robots ride the centreline autopilot and their rides
    // are recorded and learned as a player's are.
    bool teaching = false;
    // While teaching, per group: the fastest complete lap that was spoiled
    // (a body touched the ground, or the bike nearly stopped), kept in case
    // no clean lap of that stretch comes in (time2: line_time_never, none).
    std::vector<LineSlot> spoiled;
    // Robots ride the centreline autopilot, not their lines (tools, tests).
    bool centreline = false;
    // Robots on their lines steer by counter-steering and recover by roll
    // rate in normal steering, instead of in the arcade assist (see the
    // top of this file).
    bool counter_steer = false;
    RobotRider rider[rider_slot_count];
};

// Loads (and analyses) the lines of SKILL for the track, remembering the
// previous ones first when learning.
void robots_load_lines(Robots* robots, const char* track_dir, int skill, int first, int normal);
// The same for RACE on its track at its skill, the track's line gates
// counted ("Analyzing lines").
void robots_load_track_lines(Robots* robots, const Race* race);
// The track is unloaded: learned lines are remembered, and the lines go.
void robots_unload_track(Robots* robots);
// Writes learned lines back ("Remembering lines") when learning is on.
void robots_remember_lines(Robots* robots);

// After a lesson: every group that learned no clean lap takes the fastest
// spoiled one, so no stretch of the track is left without a line. Returns
// the number of groups filled so.
int robots_fill_empty_groups(Robots* robots);

// A robot entrant from the shuffled roster for PICK (see race.h).
bool robots_entrant(Race* race, int pick, Entrant* entrant);
// Clears every rider's robot state; a robot slot gets its personality.
void robots_reset(Robots* robots, const Race* race);

// One tick of robot R's controls (before its per-rider update). A robot in
// recovery also tells its world where to turn the bike if it stops with a
// foot down: the next point of its path (SimCourse::line_point).
void robot_control(Robots* robots, Race* race, Rider* r);
// Beside the timing-gate test (every rider): recording, learning, scoring.
void robot_bookkeeping(Robots* robots, Race* race, Rider* r, int passed_before);

// Robots ride the centreline autopilot while the track has no lines at
// all (a track made without them), so a race still goes round. A group
// without lines (every lap over its stretch was spoiled) is bridged along
// the centreline to the next group that has lines; with none ahead at all
// the robot rides the centreline autopilot on.

// Parts exposed for tests.
// Picks a line for the robot's next segment; true when one was appended.
bool robot_pick(Robots* robots, Race* race, Rider* r);
// The path position p (fractional point index) of the frame at (x, z)
// heading along forward (fx, fz).
double robot_path_position(const RobotRider& rr, double x, double z, double fx, double fz);
// Joins the line that starts at path point J to the path before it: the
// points between point I and point J become a cubic Hermite curve from
// point I (from START along FORWARD, x and z, when I is 0) into the line,
// unless either end is airborne.
void robot_join_path(std::vector<LinePoint>* path, int i, int j, const double start[2], const double forward[2]);
// Counter-steering (Robots::counter_steer): steers R, in normal steering,
// to roll at OMEGA (rad/s, positive rolling left; ST its steering state
// read this tick), and sets the lock setup values for that roll rate.
struct SteeringState;
void robot_counter_steer(Rider* r, const SteeringState& st, double omega);
// Whether path point N counts as reached from the frame at (x, z) facing
// (fx, fz), at recovery count RECOVERY.
bool robot_point_reached(const RobotRider& rr, int n, double x, double z, double fx, double fz, int recovery);
