#include "core/clock.h"
#include "core/platform_options.h"

#include <ctime>
#include <sched.h>

namespace {
// The clock counts from the first reading so log stamps start near zero.
// The [clockrate:N] test hook runs it N times as fast as the wall clock
// (1..16): a long race plays out in a fraction of the time, as fast as the
// machine can simulate it.
struct ClockState {
    bool started = false;
    long long epoch_ns = 0;
    int rate = 1;
};
ClockState g_clock;

long long monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long long epoch() {
    if (!g_clock.started) {
        g_clock.started = true;
        g_clock.epoch_ns = monotonic_ns();
        // Reading the option may log, which reads the clock: started first.
        int rate = platform_option_number("clockrate", 1);
        g_clock.rate = rate < 1 ? 1 : rate > 16 ? 16 : rate;
    }
    return g_clock.epoch_ns;
}

ClockTime from_ns(long long ns) {
    if (ns < 0) ns = 0;
    long long us = ns / 1000;
    return ClockTime{(int)(us / 1000000), (int)(us % 1000000)};
}
}  // namespace

ClockTime clock_now() {
    long long e = epoch();
    return from_ns((monotonic_ns() - e) * g_clock.rate);
}

double clock_seconds(ClockTime t) { return t.seconds + t.microseconds * 1e-6; }

double clock_now_seconds() { return clock_seconds(clock_now()); }

ClockTime clock_from_monotonic_ns(unsigned long long ns) {
    long long e = epoch();
    return from_ns(((long long)ns - e) * g_clock.rate);
}

void clock_sleep(int seconds, int microseconds) {
    epoch();
    long long start = monotonic_ns();
    long long deadline = start + ((long long)seconds * 1000000000LL + (long long)microseconds * 1000LL) / g_clock.rate;
    // Sleep until a millisecond before the deadline, then yield to it.
    long long sleep_until = deadline - 1000000LL;
    if (sleep_until > start) {
        timespec ts{(time_t)(sleep_until / 1000000000LL), (long)(sleep_until % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
    }
    while (monotonic_ns() < deadline) sched_yield();
}
