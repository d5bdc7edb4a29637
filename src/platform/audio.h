// Audio output: sounds of 8-bit signed samples played on voices whose volume,
// pan and rate change while they play. One back end is open at a time and
// every operation goes to it: the output back end (our software mixer on its
// own thread, feeding SDL audio) or the capture back end (the same mixer run
// on demand; the caller takes the mixed fragments, as --record-audio does).
#pragma once

#include <cstdint>

struct Window;
struct AudioDevice;
struct Sound;

// Volume 0..sound_volume_max; pan sound_pan_left..sound_pan_right (centre 0).
constexpr int sound_volume_max = 0x7fff;
constexpr int sound_pan_left = -0x8000;
constexpr int sound_pan_right = 0x7fff;
// Playback rates are kept within these (Hz).
constexpr int sound_rate_min = 100;
constexpr int sound_rate_max = 1000000;

// Opens the normal output. Fails when a back end is already open, when
// "waveout" is off, or when there is no usable device (the game then runs
// silent). The DirectSound option "dsnd" has no counterpart here and is
// ignored with a log line.
AudioDevice* audio_open(Window* window);
// Opens the capture back end: stereo, 8-bit unsigned, RATE frames per second,
// FRAMES per fragment (both clamped to sane ranges).
AudioDevice* audio_open_capture(Window* window, int rate, int frames_per_fragment);
// Closes the device; sounds still alive become inert (freeing them is safe).
void audio_close(AudioDevice* device);
// The open device, or null.
AudioDevice* audio_current();
// Once per frame (nothing to do for our back ends).
void audio_pump(AudioDevice* device);
// Capture back end: mixes one fragment and returns its bytes (left, right,
// left, ... as unsigned 8-bit), audio_fragment_bytes of them. Null for the
// other back ends.
const uint8_t* audio_captured_fragment(AudioDevice* device);

// The mixer's figures for the open device.
int audio_mixer_rate(const AudioDevice* device);
int audio_fragment_frames(const AudioDevice* device);
int audio_fragment_bytes(const AudioDevice* device);
int audio_lead_fragments(const AudioDevice* device);
int audio_voice_limit(const AudioDevice* device);

// Sounds. create: LENGTH bytes of SAMPLES resampled from RATE Hz to the mixer
// rate (0 = already at the mixer rate); null for an empty sound or a failure.
// The voice starts at full volume, centred, at the mixer rate, not looping,
// not playing. A clone shares the samples and has its own voice.
Sound* sound_create(AudioDevice* device, int length, const int8_t* samples, int rate);
Sound* sound_clone(Sound* sound);
// Stops the sound first; the samples go with the last sound that uses them.
void sound_free(Sound* sound);
// Starts from the beginning (restarts a playing sound).
void sound_play(Sound* sound);
void sound_stop(Sound* sound);
void sound_set_rate(Sound* sound, int rate);
void sound_set_volume(Sound* sound, int volume);
void sound_set_pan(Sound* sound, int pan);
void sound_set_loop(Sound* sound, bool loop);
// Bytes from the start of the sample buffer; 0 when not playing.
int sound_play_position(Sound* sound);
// Copies LENGTH bytes into the sample buffer at OFFSET, wrapping around its
// end; of a longer block only the last buffer-length bytes are written,
// starting where they would have landed.
void sound_write(Sound* sound, int length, const int8_t* data, int offset);
// Length of the sample buffer in bytes (after resampling).
int sound_length(const Sound* sound);
