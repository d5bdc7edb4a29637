// Ruts under a rider's wheels: after the world step each wheel that touches
// the ground turns how hard it pushed on it into an erosion sample, and its
// stroke builder (Rider::rut) groups the samples into strokes for the
// erosion queue (track/erosion.h).
#pragma once

struct Rider;
struct StrokeSink;
struct WheelErosionInput;

// What wheel W (0 front, 1 rear) of R did this tick: its once-per-tick
// contact (point, depth, the velocity of the tyre there), the force its
// ground contact put on it in the step just taken, and its velocity.
WheelErosionInput wheel_erosion_input(const Rider* r, int w);
// Both wheels' samples and strokes for this tick (the world's tick);
// finished strokes go to SINK.
void rider_dig_ruts(Rider* r, const StrokeSink& sink);
