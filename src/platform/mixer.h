// The software mixer behind both audio back ends. Integer-only: each audible
// voice costs one table look-up and one add per output frame. Voices sit in
// 32 lists per side by output level; a fragment visits them loudest first and
// only the first "sound-channels" entries on each side are heard, the rest
// just advance, so the loudest voices win when too many play at once.
#pragma once

#include <cstdint>
#include <mutex>

struct Mixer;

constexpr int mixer_levels = 32;
constexpr int mixer_voice_limit_default = 16;
constexpr int mixer_voice_limit_max = 256;
constexpr int mixer_rate_default = 22050;
constexpr int mixer_rate_min = 4000;
constexpr int mixer_rate_max = 192000;
constexpr int mixer_mixahead_default_ms = 125;
constexpr int mixer_lead_max = 32;
// Sample buffers longer than this are refused (after resampling).
constexpr int mixer_max_sound_bytes = 1 << 26;

// Samples shared by a sound and its clones.
struct SampleBuffer {
    int8_t* data;
    int length;
    int references;
};

// A sound: its shared samples and its own voice.
struct Sound {
    Mixer* mixer;         // null once the device has closed
    SampleBuffer* samples;
    // Voice.
    int position;         // whole samples
    uint32_t fraction;    // 31-bit fraction of a sample
    bool loop, playing;
    int volume, pan, rate;
    // Levels (0..31) and list links, [0] left or mono, [1] right.
    int level[2];
    Sound* next[2];
    Sound* prev[2];
    bool listed;
    // Every sound of a mixer, so closing the device reaches them all.
    Sound* all_next;
    Sound* all_prev;
};

struct Mixer {
    int rate;             // output frames per second (R)
    int fragment_frames;  // N
    bool stereo;
    bool sixteen_bit;     // else 8-bit unsigned
    int voice_limit;      // audible entries per side and fragment
    int32_t* accumulator[2];
    uint8_t* output;      // one mixed fragment
    Sound* lists[2][mixer_levels];
    Sound* all;
    std::mutex lock;      // every voice operation and every fragment takes it
};

// Row i (1..31) of the volume table maps a signed sample s to s * i / 32,
// truncated toward zero. Level 0 is silent.
int mixer_volume_table(int level, int8_t sample);

// Clamped mixer settings: rate to mixer_rate_min..max, voices to 1..max.
int mixer_clamp_rate(int rate);
int mixer_clamp_voices(int voices);
// Fragment length for an output rate (64 fragments per second).
int mixer_fragment_frames_for_rate(int rate);
// Fragments queued ahead for a mix-ahead in milliseconds (1..32).
int mixer_lead_for_mixahead(int mixahead_ms);
// Bytes of one mixed fragment.
int mixer_fragment_bytes(const Mixer* m);

// Allocates the accumulators and output; false when memory is short.
bool mixer_init(Mixer* m, int rate, int fragment_frames, bool stereo, bool sixteen_bit, int voice_limit);
// Detaches every voice (their sounds become inert) and frees the buffers.
void mixer_release(Mixer* m);
// Mixes one fragment into m->output. The caller holds the lock.
void mixer_mix_fragment(Mixer* m);

// Voice operations (each takes the lock).
Sound* mixer_create_sound(Mixer* m, int length, const int8_t* samples, int rate);
Sound* mixer_clone_sound(Sound* s);
void mixer_free_sound(Sound* s);
void mixer_play(Sound* s);
void mixer_stop(Sound* s);
void mixer_set_rate(Sound* s, int rate);
void mixer_set_volume(Sound* s, int volume);
void mixer_set_pan(Sound* s, int pan);
void mixer_set_loop(Sound* s, bool loop);
int mixer_play_position(Sound* s);
void mixer_write(Sound* s, int length, const int8_t* data, int offset);
