// Ruts: the wheels dig into the ground and throw the dirt aside into berms.
// Three stages, which may run on different machines:
//   1. each local or robot rider's wheels turn how hard they push on the
//      ground into erosion samples, averaged into stroke points and grouped
//      into strokes (up to 64 points) by a per-wheel stroke builder;
//   2. a finished stroke travels as a compact payload (track/stroke_payload.h)
//      to the server, into a demo, or straight into the erosion queue;
//   3. once per frame a bounded number of queued points change the heights:
//      dirt dug where the wheel pushed is laid down where it was thrown,
//      within the tile's limits against the heights as loaded.
// The smooth bumps that do the digging are also what track scripts raise
// and lower ground with.
#pragma once

#include "track/stroke_payload.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Terrain;

// ------------------------------------------------------------------ bumps

// A bump of radius R (world units) around (x, z): every grid vertex within R
// moves by w * AMOUNT, w = 2t^3 - 3t^2 + 1 with t = distance / R (1 at the
// centre, 0 at the rim, smooth at both). Only vertices on the grid are
// visited; an amount of 0, a radius that is not positive or a position that
// is not finite changes nothing. The low-detail shading over the changed
// vertices is marked for refresh and change_count bumped. Returns the sum
// of the height changes actually made (0 while the terrain is frozen).
double terrain_bump(Terrain* terrain, float x, float z, float radius, float amount);
// The same shape scaled so the changes add up to AMOUNT (each vertex gets
// w * AMOUNT / max(sum of w, 1)): dirt laid down keeps its volume.
double terrain_bump_normalised(Terrain* terrain, float x, float z, float radius, float amount);

// ------------------------------------------------------ stage 1: samples

// What the simulation knows of one wheel after a tick.
struct WheelErosionInput {
    float depth;             // how far the tyre is in the ground; 0 or less: not touching
    float point[3];          // where it touches
    float slip_velocity[3];  // velocity of the tyre's material at that point
    float force[3];          // what the tyre's ground contact did to the wheel last step
    float velocity[3];       // the wheel centre's velocity
    bool front;
};

// One erosion sample of a touching wheel: false when the wheel pushes too
// lightly (or rolls too slowly) to move dirt, else DIRECTION (length
// 0.125..1) is the push on the ground in x and z, scaled by the tile's
// erosion settings. A setting whose two ends are equal acts as a step.
bool erosion_sample(const Terrain* terrain, const WheelErosionInput& wheel, float direction[2]);

// Where finished strokes go: encoded payloads (at most stroke_payload_max
// bytes) handed to SEND with CONTEXT.
struct StrokeSink {
    void (*send)(void* context, const uint8_t* payload, int size) = nullptr;
    void* context = nullptr;
};

// A stroke point averages samples until the wheel has travelled 1 unit or
// this many samples are summed.
constexpr int stroke_samples_per_point = 16;
// Steps of one stroke stay within a box this wide (so one step byte resolves
// a quarter unit); a step out of it starts a new stroke.
constexpr float stroke_step_box = 64;
// A stroke whose last point is older than this is sent.
constexpr int stroke_idle_ticks = 64;

// One wheel's stroke under construction. All zero is an empty builder.
struct StrokeBuilder {
    double sum[4];  // x, z, direction x, direction z of the pending samples
    int samples;
    float distance;  // travelled since the last stroke point
    float last[2];   // the last sample position
    bool has_last;
    ErodePoint points[stroke_max_points];
    int count;
    float step_low[2], step_high[2];  // box of the steps between points
    int last_point_tick;
};

// A wheel's tick: a sample while it touches (added to the pending sum,
// which becomes a stroke point when due); then, touching or not, a stroke
// idle for more than 64 ticks is sent with what was pending.
void stroke_wheel_tick(StrokeBuilder* builder, const Terrain* terrain, const WheelErosionInput& wheel, int tick,
                       const StrokeSink& sink);
// A sample at (x, z) with DIRECTION: summed, and the pending sum becomes a
// stroke point when the wheel has travelled 1 unit or 16 samples are summed.
void stroke_add_sample(StrokeBuilder* builder, const Terrain* terrain, float x, float z, const float direction[2],
                       int tick, const StrokeSink& sink);
// Appends a point: a full stroke, or a step out of the box or beyond the
// payload's step range, sends the stroke first and starts a new one.
void stroke_add_point(StrokeBuilder* builder, const Terrain* terrain, const ErodePoint& point, int tick,
                      const StrokeSink& sink);
// Sends the stroke (pending samples become its last point) and empties it.
void stroke_send(StrokeBuilder* builder, const Terrain* terrain, const StrokeSink& sink);

// --------------------------------------------------------- stage 2: queue

constexpr int erosion_queue_size = 0x20000;
constexpr int erosion_never = INT_MAX;

// The points waiting to change the ground: a ring with a read position and
// a count. The deferral holds back points near the viewed rider. Emptied
// when a race starts; the ring is allocated with the first point.
struct ErosionQueue {
    std::vector<ErodePoint> ring;
    int read = 0, count = 0;
    int deferral = erosion_never;  // tick until which points near the rider wait
    bool full_reported = false;    // "Erode queue full!" shown (once a run)
};

// Appends COUNT points; when the queue is full the rest are dropped and the
// first time "Erode queue full!" is shown.
void erosion_queue_push(ErosionQueue* queue, const ErodePoint* points, int count);
// Decodes a stroke payload (from any source) into the queue; malformed
// payloads change nothing. The number of points queued.
int erosion_queue_payload(ErosionQueue* queue, const uint8_t* payload, size_t size, float world_size);
void erosion_queue_clear(ErosionQueue* queue);

// ------------------------------------------------------- stage 3: the dirt

// The points this frame's budget allows out of COUNT queued: 4, one more
// per 512 queued and one more per 64 beyond 8192, so a backlog drains
// within seconds without stalling a frame.
int erosion_frame_budget(int count);

// What one frame of erosion did.
struct ErosionFrame {
    int taken = 0;        // points taken from the queue
    int dropped = 0;      // of those, dropped by the slope gate or an empty direction
    bool deferred = false;  // stopped at a point near the rider
    double dug = 0;       // sum of the height changes of the digs (<= 0)
    double laid = 0;      // and of the deposits (>= 0)
};

// Once per frame with RATE (the erosion setting / 1024) at race tick NOW:
// takes up to a frame's budget of points and digs each in with the erode
// settings of the tile under it, laying the dirt down where it was thrown.
// RIDER (x, z, or null) is the position of the viewed local rider: a point
// within 10 units of it stops the frame and waits up to 256 ticks (or until
// the backlog passes 8192 points), so no dirt moves under its wheels at
// once. Works while the terrain is frozen (it alone deforms an online
// race's ground).
ErosionFrame erosion_apply(Terrain* terrain, ErosionQueue* queue, float rate, const float* rider, int now);
