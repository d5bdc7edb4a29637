// Frame pacing: how much simulated time one frame earns. The game runs whole
// 1/128 s ticks; a frame is credited at most 0.125 s so a long stall slows
// the game instead of running hundreds of ticks.
#pragma once

#include <vector>

constexpr double max_frame_step = 0.125;
constexpr int frame_log_capacity = 0x100000;

struct FrameStats {
    double min_step = 1.0, max_step = 0.0;
    unsigned histogram[8] = {};
    std::vector<float> frame_log;  // raw measured periods, filled once, never wrapped
};

struct Pacing {
    double last_frame_time = 0;  // wall clock of the last frame
    double target_time = 0;      // sum of frame steps
    double sim_time = 0;         // reached in whole ticks
    FrameStats stats;
};

// Where the pacer reads time and sleeps (the platform clock in the game,
// a scripted clock in tests).
struct PacingClock {
    double (*now)(void* ctx);
    void (*sleep)(void* ctx, double seconds);
    void* ctx;
};

struct PacingRules {
    double lock_fps = 0;     // frame-rate cap, 0 = off (ignored when connected)
    bool warp = false;       // offline: 100 ticks per frame
    bool connected = false;
};

// Histogram bucket of a frame period: 0 below 1 tick, then powers of two up
// to 64 ticks, 7 above.
int frame_histogram_bucket(double elapsed, double tick);
// Waits as the rules say and returns the frame step; *now receives the final
// clock reading, which also becomes the last frame time. Updates statistics.
double pace_frame(Pacing* p, const PacingRules& rules, const PacingClock& clock, double tick, double* now);
// The network catch-up factor applied to the step while connected.
double network_step_factor(int server_ticks, int local_ticks, int catch_up_threshold, double tick);
// The platform clock and sleep.
PacingClock platform_pacing_clock();
