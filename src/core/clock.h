// The platform clock: monotonic seconds and microseconds since the program
// started, and a sleep that lands close to its deadline.
#pragma once

struct ClockTime {
    int seconds;
    int microseconds;
};

ClockTime clock_now();
double clock_seconds(ClockTime t);
double clock_now_seconds();
// Sleeps most of the interval, then spins briefly to hit the deadline.
void clock_sleep(int seconds, int microseconds);
// Converts an absolute CLOCK_MONOTONIC reading in nanoseconds (as SDL and
// the kernel give) to the platform clock.
ClockTime clock_from_monotonic_ns(unsigned long long ns);
