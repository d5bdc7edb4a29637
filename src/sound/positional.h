// Where a sound is heard from: distance fades it, the listener's sideways axis
// pans it and the closing speed shifts its pitch (Doppler). The scene drawing
// sets the listener from the active camera every frame; engine notes and
// track-script sounds both go through here.
#pragma once

// Speed of sound as seconds per foot.
constexpr double sound_seconds_per_foot = 0.0008767085;

struct SoundListener {
    double position[3] = {0, 0, 0};
    double side[3] = {1, 0, 0};  // unit sideways (right) axis of the camera
    double velocity[3] = {0, 0, 0};
};

void sound_set_listener(const SoundListener& listener);
const SoundListener& sound_listener();

struct PositionalParams {
    int rate;    // Hz, 100..1000000
    int volume;  // 0..0x7fff
    int pan;     // -0x7fff..0x7fff
};

// Doppler factor for a source at POSITION moving at VELOCITY: 1 when the two
// are closer than 1/32 ft, else kept within 1/8..8.
double sound_doppler(const SoundListener& listener, const double position[3], const double velocity[3]);
// Channel parameters for a source with a base playback rate and a gain.
PositionalParams positional_sound(const SoundListener& listener, const double position[3], const double velocity[3],
                                  double base_rate, double gain);
