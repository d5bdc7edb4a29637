// Test helpers: running the synthesizer for a while and measuring the pitch
// and loudness of what it made.
#pragma once

#include "sound/engine_sound.h"

#include <vector>

// N samples of the ring output at a steady input (rendered in frame-sized
// batches, as the game does).
std::vector<float> render_steady(EngineSound* e, const EngineSoundInput& in, int n);
// The fundamental in Hz by normalised autocorrelation between FMIN and FMAX:
// the shortest lag whose correlation comes within 10% of the best.
double autocorrelation_pitch(const std::vector<float>& x, double rate, double fmin, double fmax);
double rms(const std::vector<float>& x);
