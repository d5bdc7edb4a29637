/*
 * Tests pace_frame, frame_histogram_bucket and network_step_factor against a scripted clock, so no
 * real time passes and every step is exact. A tick is 1/128 s.
 */
#include "app/pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
constexpr double tick = 1.0 / 128;

// A scripted clock: each frame "takes" a given time, and sleeping advances it.
struct FakeClock {
    double t = 0;
    double slept = 0;
    // Static functions that reach the FakeClock through the context pointer that PacingClock
    // passes back.
    static double now(void* c) { return ((FakeClock*)c)->t; }
    static void sleep(void* c, double s) {
        ((FakeClock*)c)->t += s;
        ((FakeClock*)c)->slept += s;
    }
    PacingClock clock() { return PacingClock{now, sleep, this}; }
};
}  // namespace

TEST(Pacing, LockedRateGivesExactSteps) {
    FakeClock fc;
    Pacing p;
    PacingRules rules;
    rules.lock_fps = 30;
    // Each frame's work is under 1/30 s, so every step is exactly 1/30 and the sleeps pad the four
    // frames to 4/30.
    for (double work : {0.001, 0.02, 0.0, 0.03}) {
        fc.t += work;
        double now;
        EXPECT_EQ(pace_frame(&p, rules, fc.clock(), tick, &now), 1.0 / 30);
    }
    EXPECT_NEAR(fc.t, 4.0 / 30, 1e-12);
    rules.connected = true;  // online the cap is ignored
    fc.t += 0.05;
    double now;
    EXPECT_NEAR(pace_frame(&p, rules, fc.clock(), tick, &now), 0.05, 1e-12);
}

TEST(Pacing, LongFrameIsCappedAndShortFrameSleeps) {
    FakeClock fc;
    Pacing p;
    PacingRules rules;
    double now;
    fc.t = 1.0;
    // The first frame sees a full second since time 0, and its step is capped at 0.125, which is
    // 16 ticks.
    EXPECT_EQ(pace_frame(&p, rules, fc.clock(), tick, &now), 0.125);
    fc.t += 0.001;
    // A 1 ms frame sleeps for the rest of one tick.
    double step = pace_frame(&p, rules, fc.clock(), tick, &now);
    EXPECT_NEAR(step, tick, 1e-12);
    EXPECT_NEAR(fc.slept, tick - 0.001, 1e-12);
    rules.warp = true;
    // Warp returns 100 ticks, which also becomes the largest step in the stats.
    EXPECT_EQ(pace_frame(&p, rules, fc.clock(), tick, &now), 100 * tick);
    EXPECT_EQ(p.stats.max_step, 100 * tick);
    EXPECT_EQ(p.stats.frame_log.size(), 3u);
}

TEST(Pacing, HistogramBuckets) {
    struct Case {
        double ticks;
        int bucket;
    } cases[] = {{0.5, 0}, {1, 1}, {1.9, 1}, {2, 2}, {7.9, 3}, {16, 5}, {63, 6}, {64, 7}, {1000, 7}};
    for (const Case& c : cases) EXPECT_EQ(frame_histogram_bucket(c.ticks * tick, tick), c.bucket) << c.ticks;
}

TEST(Pacing, NetworkFactor) {
    EXPECT_DOUBLE_EQ(network_step_factor(100, 101, 0, tick), (1 - 2 * tick + 1) * 0.5);
    EXPECT_DOUBLE_EQ(network_step_factor(300, 10, 100, tick), 4.0);
    EXPECT_DOUBLE_EQ(network_step_factor(300, 200, 100, tick), 1.125);
    EXPECT_DOUBLE_EQ(network_step_factor(101, 100, 0, tick), 1.0);
}
