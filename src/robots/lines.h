// Robot lines: the racing lines robots follow, learned from real laps.
//
// The track is cut into line segments by its line gates (timing gates whose
// reference is below 100000). Segment k is what a rider rides while it has
// passed k line gates; the first lap has F segments and every later lap N,
// and segment numbers s >= F fold onto F + (s - F) mod N, so a line set
// holds F + N groups. Each group keeps up to 45 lines per skill; a line is
// the points of one rider's ride over its segment (and on into the next),
// sampled every 32 ticks, with the times it was recorded in and the score
// robots gave it by driving it: tests (clean drives) and failures.
//
// The lines file ("lines_novice", "lines_amateur", "lines_expert" in the
// track folder) is text: "ct03 <groups>", then per group its line count and
// the lines, each "n time1 time2 tests best1 best2 sum1 sum2 failures" and
// n points "[x y z] speed lean". A speed is stored negative when both wheels
// were off the ground. The reader trusts nothing: counts never drive an
// allocation beyond what the text holds, point counts are capped, a line
// with a point that does not parse is left out and reading goes on with the
// next (points are written one to a text line), a count that does not parse
// ends the reading keeping what was read, and a file for a different number
// of groups is ignored. A set that left lines out in reading is never
// written back over its file.
//
// Analysing (after a load) thins crowded first-lap groups and finds each
// line mode's preferred chain: the lap of lines that is cheapest to ride by
// that mode's line cost. Chain costs add up in 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int lines_per_group = 45;
// A line longer than this (4096 samples: over 17 minutes) is cut there.
constexpr int max_line_points = 4096;
// A lines file with more groups than this is not read.
constexpr int max_line_groups = 4096;
// Ticks standing for "never": the recorded and best times of an empty slot,
// and the cost of an unusable line.
constexpr int line_time_never = 1000000;
constexpr int line_cost_unusable = 1000000;
// The cost of a chain step that no line of the previous group can reach.
constexpr int64_t line_chain_broken = 100000000;
// Tests a line needs before modes 0 and 1 use it (and before it can be in a
// preferred chain).
constexpr int line_tests_trusted = 5;
// Penalty for failures in the expected time and the line costs: 5 s.
constexpr int line_failure_penalty = 640;

// Line modes: 0-2 prefer fast, reliable lines (2 is the boldest), 3 prefers
// the least-tried lines (the tester).
constexpr int line_mode_count = 4;
constexpr int preferred_mode_count = 3;

struct LinePoint {
    float x, y, z;  // feet
    float speed;    // ft/s, negative when both wheels were off the ground
    float lean;     // radians
};

struct LineSlot {
    std::vector<LinePoint> points;
    int time1 = line_time_never;  // recorded time over its own segment (ticks)
    int time2 = line_time_never;  // ... over its segment and the next
    int tests = 0;                // robot drives that completed it cleanly
    int best1 = line_time_never, best2 = line_time_never;  // best tested times
    int sum1 = 0, sum2 = 0;       // sums of tested times
    int failures = 0;             // robot drives that went wrong
    // Run time only: the tick it was last picked and a unique id (from 1 in
    // load and learning order; 0 for an empty slot).
    int last_picked = 0;
    int id = 0;
    bool vacant() const { return points.empty(); }
};

struct LineGroup {
    LineSlot slots[lines_per_group];
};

// One skill's lines for the loaded track.
struct LineSet {
    int first = 0, normal = 0;  // F and N
    std::vector<LineGroup> groups;  // F + N of them (none: no lines)
    // Per preferred mode and group: the id of the line on that mode's best
    // lap chain (0: none, or fewer than 5 tests).
    std::vector<int> preferred[preferred_mode_count];
    int next_id = 1;
    bool changed = false;  // learned or scored since it was loaded
    // Reading its file left lines out (damaged lines, a damaged file, or one
    // too long to read): the file holds more than the set, so the set is
    // never written over it.
    bool damaged = false;
};

// An empty set for F first-lap and N normal-lap segments (no groups when
// either is out of range or F + N is 0).
void lines_init(LineSet* set, int first, int normal);
int lines_group_count(const LineSet& set);
bool lines_any(const LineSet& set);  // some slot holds a line
// The group of segment number S (folded onto the lap); -1 without groups.
int lines_group_of(const LineSet& set, long long segment);
// The slot of GROUP holding ID, or null.
LineSlot* lines_find(LineSet* set, int group, int id);

// Reads the text of a lines file into SET (already lines_init'ed for the
// track). False when the header is missing or its group count differs from
// the set's (the set is left empty). A line whose points do not parse is
// left out and reading goes on with the next; a line or group count that
// does not parse ends the reading with what was read before it. Either
// marks the set damaged, as does text that is not a lines file. Ids are
// given from 1.
bool lines_parse(LineSet* set, const char* text);
// The text the writer writes (non-empty slots only).
std::string lines_text(const LineSet& set);
// "@TRACK_DIR/lines_SKILL" (skill 0 novice, 1 amateur, 2 expert).
std::string lines_file_name(const char* track_dir, int skill);
// Loads the lines of SKILL for the track (an empty set when the file is
// missing or does not fit) and analyses them.
void lines_load(LineSet* set, const char* track_dir, int skill, int first, int normal);
// Writes the set back through a temporary file and rename. Nothing is
// written for a set without lines, one that has not changed since it was
// loaded, or one that left lines out in reading (so the file is never
// overwritten by less than it held). True when the file was written.
bool lines_save(LineSet* set, const char* track_dir, int skill);
// Writes the set to NAME unconditionally (tools: the generator).
bool lines_write(const LineSet& set, const char* name);

// Costs and times (ticks).
// The expected time of a slot over two segments, failures weighed in.
int lines_expected_time(const LineSlot& slot);
// The cost of riding SLOT in line MODE; line_cost_unusable when unusable.
int lines_cost(const LineSlot& slot, int mode);
// The slot to replace in a group without an empty slot.
int lines_victim(const LineGroup& group);
// Whether line B (next group) may follow line A.
bool lines_compatible(const LineSlot& a, const LineSlot& b);

// The centre of the circle through three points in the horizontal plane;
// for collinear points, far out on the perpendicular of the first two.
void lines_circle_centre(const LinePoint& p0, const LinePoint& p1, const LinePoint& p2, double* cx, double* cz);

// Chain search from GROUP over STEPS groups in MODE: cost[a * 45 + b] is the
// cheapest sum of line costs over a compatible chain from slot a of GROUP to
// slot b of the group STEPS on (the last line's cost not counted; a step
// without a compatible predecessor costs line_chain_broken); -1 where a or b
// is empty. BACK (optional) receives, per step i (1..STEPS) and (a, b), the
// best predecessor slot in the group before: back[((i - 1) * 45 + a) * 45 + b].
void lines_chain_search(const LineSet& set, int group, int steps, int mode, std::vector<int64_t>* cost,
                        std::vector<signed char>* back);

// After loading: crowded first-lap groups lose two lines each, and the
// preferred chains are found. Logs the chain costs with verbose output.
void lines_analyse(LineSet* set);

// Learning a lap of a rider's ride: the candidate points of GROUP, ridden
// in T1 ticks over the segment and T2 over it and the next.
enum LearnOutcome { learn_cancelled, learn_duplicate, learn_too_slow, learn_stored };
LearnOutcome lines_learn(LineSet* set, int group, const std::vector<LinePoint>& points, bool disturbed, int t1,
                         int t2);

// Every group of SET without lines takes the fastest line (by its time
// over two segments) of the same group of OTHER, a set for the same track
// (nothing when the group counts differ). Returns the groups filled.
int lines_fill_empty_from(LineSet* set, const LineSet& other);

// Scoring robot drives: a clean drive of line ID in GROUP in T1 and T2
// ticks; a failure.
void lines_credit(LineSet* set, int group, int id, int t1, int t2);
void lines_fail(LineSet* set, int group, int id);
