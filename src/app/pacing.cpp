/*
 * Measures each frame's wall-clock period, decides how much simulated time the frame earns, and
 * records frame statistics. The clock comes in through PacingClock, so the same logic runs on the
 * platform clock or a scripted one.
 */
#include "app/pacing.h"
#include "core/clock.h"

#include <algorithm>

// With tick = 1/128 s the limits are 1, 2, 4 … 64 ticks; an elapsed 0.02 s passes 1 and 2 ticks
// and lands in bucket 2.
int frame_histogram_bucket(double elapsed, double tick) {
    double limit = tick;
    for (int bucket = 0; bucket < 7; bucket++, limit *= 2)
        if (elapsed < limit) return bucket;
    return 7;
}

double pace_frame(Pacing* p, const PacingRules& rules, const PacingClock& clock, double tick, double* now_out) {
    double now = clock.now(clock.ctx);
    double elapsed = now - p->last_frame_time;
    p->stats.histogram[frame_histogram_bucket(elapsed, tick)]++;
    double step;
    // Offline frame-rate locking wins over warp, and both are skipped while connected; otherwise
    // the loop sleeps until at least one tick has passed.
    for (;;) {
        if (!rules.connected && rules.lock_fps > 0) {
            double period = 1.0 / rules.lock_fps;
            double wait = p->last_frame_time + period - now;
            if (wait > 0) clock.sleep(clock.ctx, wait);
            now = clock.now(clock.ctx);
            step = period;
            break;
        }
        if (!rules.connected && rules.warp) {
            // Warp credits 100 ticks per frame without sleeping.
            step = 100 * tick;
            break;
        }
        elapsed = now - p->last_frame_time;
        if (elapsed >= tick) {
            step = std::min(elapsed, max_frame_step);
            break;
        }
        clock.sleep(clock.ctx, tick - elapsed);
        now = clock.now(clock.ctx);
    }
    // The logged period is the time actually measured, which can differ from the credited step.
    double period = now - p->last_frame_time;
    p->last_frame_time = now;
    p->stats.min_step = std::min(p->stats.min_step, step);
    p->stats.max_step = std::max(p->stats.max_step, step);
    if ((int)p->stats.frame_log.size() < frame_log_capacity) p->stats.frame_log.push_back((float)period);
    *now_out = now;
    return step;
}

double network_step_factor(int server_ticks, int local_ticks, int catch_up_threshold, double tick) {
    double lag = (server_ticks - local_ticks - 1) * tick;
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
    if (lag < 0) return (clamp01(lag + 1) + 1) * 0.5;
    if (local_ticks < catch_up_threshold) return clamp01(lag) * 3 + 1;
    return clamp01(lag * 8) * 0.125 + 1;
}

namespace {
double platform_now(void*) { return clock_now_seconds(); }
// Splits seconds into whole seconds and microseconds: 0.0052 becomes 0 and 5200.
void platform_sleep(void*, double seconds) {
    if (seconds <= 0) return;
    int whole = (int)seconds;
    clock_sleep(whole, (int)((seconds - whole) * 1e6));
}
}  // namespace

PacingClock platform_pacing_clock() { return PacingClock{platform_now, platform_sleep, nullptr}; }
