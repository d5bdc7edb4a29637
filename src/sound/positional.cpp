#include "sound/positional.h"
#include "platform/audio.h"

#include <cmath>

namespace {
constexpr double near_feet = 1.0 / 32;
constexpr double doppler_max = 8;
constexpr double fade_feet = 48;

SoundListener g_listener;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double limit(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Unit vector from the source to the listener and the distance; false when
// they are too close (or the positions are unusable) for a direction.
bool direction(const SoundListener& l, const double position[3], double u[3], double* distance) {
    for (int i = 0; i < 3; i++) u[i] = l.position[i] - position[i];
    *distance = sqrt(dot(u, u));
    if (!std::isfinite(*distance) || *distance < near_feet) return false;
    for (int i = 0; i < 3; i++) u[i] /= *distance;
    return true;
}
}  // namespace

void sound_set_listener(const SoundListener& listener) { g_listener = listener; }
const SoundListener& sound_listener() { return g_listener; }

double sound_doppler(const SoundListener& l, const double position[3], const double velocity[3]) {
    double u[3], distance;
    if (!direction(l, position, u, &distance) || !finite3(velocity) || !finite3(l.velocity)) return 1;
    double num = 1 - sound_seconds_per_foot * dot(l.velocity, u);
    double den = 1 - sound_seconds_per_foot * dot(velocity, u);
    // A source closing at or beyond the speed of sound, or a shift beyond
    // eightfold, is held at the top of the range rather than dropping to the
    // bottom; a listener outrunning the sound holds the bottom.
    if (den <= 0 || num > doppler_max * den) return doppler_max;
    return limit(num / den, 1 / doppler_max, doppler_max);
}

PositionalParams positional_sound(const SoundListener& l, const double position[3], const double velocity[3],
                                  double base_rate, double gain) {
    PositionalParams p{};
    double u[3], distance;
    bool apart = direction(l, position, u, &distance);
    double d = sound_doppler(l, position, velocity);
    double rate = d * base_rate;
    p.rate = (int)lround(limit(std::isfinite(rate) ? rate : sound_rate_min, sound_rate_min, sound_rate_max));
    double fade = 1;
    if (!std::isfinite(distance)) {
        fade = 0;
    } else if (apart) {
        double f = 1 + (distance - 1) / fade_feet;
        fade = f > 1 ? 1 / f : 1;
    }
    double v = std::isfinite(gain) ? limit(gain * fade, 0, 1) : 0;
    p.volume = (int)(v * sound_volume_max);
    double side = apart && finite3(l.side) ? dot(u, l.side) : 0;
    p.pan = (int)(-sound_volume_max * limit(side, -1, 1));
    return p;
}
