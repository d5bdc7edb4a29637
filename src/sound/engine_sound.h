// The engine note. Every rider's engine has a small synthesizer that runs on
// the main thread once per rendered frame: on each firing of the engine it
// restarts one recorded cycle from the bike's sound table (blended across the
// nearest engine speeds and loads), feeds the result through a multi-tap
// delay that stands for the exhaust pipe, and streams it into a looping
// channel that plays 0.1 s behind the writer. Distance, pan and Doppler go
// through the channel's volume, pan and rate.
//
// A bike's sound is described by a ".braap" text file, one statement a line
// ("#" starts a comment):
//   pipe LENGTH WIDTH GAIN FIRST LAST   taps FIRST..LAST spread along the pipe
//   minrpm RPM | lowtorque T | hightorque T
//   bias N... | scale N...               per-firing rpm offsets and factors
//   soundtable NAME                      the cycle recordings to play
#pragma once

#include "core/slots.h"
#include "sound/positional.h"
#include "sound/sound_table.h"

#include <cstdint>

struct AudioDevice;
struct Sound;

constexpr int engine_sample_rate = 44100;
constexpr int engine_ring_samples = 32768;
constexpr int engine_lead_samples = 4410;   // the writer stays 0.1 s ahead
constexpr int engine_max_batch = 8820;      // samples written per frame at most
constexpr int engine_pipe_taps = 16;
constexpr int engine_list_max = 100;
constexpr int engine_oscillators = 4;
constexpr int engine_sound_slots = rider_slot_count;  // one per rider slot
// Samples per foot of pipe: the round trip at 44100 Hz.
constexpr double engine_samples_per_foot = 77.32568794;

// What the synthesizer reads from a rider each frame.
struct EngineSoundInput {
    bool silent = true;   // empty slot, or a remote rider that is not heard
    bool viewed = false;  // the rider the camera follows (own volume setting)
    float rpm = 0;
    float throttle = 0;   // 0..1
    float torque = 0;     // engine torque at this throttle and rpm (lbf·ft)
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
};

struct EngineOscillator {
    const float* samples;  // null: silent
    int length;
    uint64_t position;     // sample index in 22.10 fixed point
    uint64_t increment;
    float weight;
};

struct EngineSound {
    Sound* channel;
    const SoundTable* table;
    float pulses_per_revolution;
    float low_torque, high_torque;  // torque mapped to load 0 and load 1
    float gain_closed, gain_full;   // output gain by throttle
    float min_rpm;
    int tap_delay[engine_pipe_taps];
    float tap_gain[engine_pipe_taps];
    float bias[engine_list_max];
    int bias_count;
    float scale[engine_list_max];
    int scale_count;
    // Synthesis state.
    float ring[engine_ring_samples];
    int write;
    uint32_t phase;            // 24-bit firing phase
    uint32_t phase_increment;
    uint32_t firing_count;
    float previous_rpm;
    EngineOscillator oscillators[engine_oscillators];
    float output_gain;
    int8_t out[engine_max_batch];  // samples on their way to the channel
};

// Engine kind presets by the bike's engine class: "50", a class ending in
// "f" (four-stroke), anything else (two-stroke). Also resets the synthesis.
void engine_sound_defaults(EngineSound* e, const char* engine_class);
// Reads one ".braap" description over the current values; false when the
// file cannot be opened (nothing changes then).
bool engine_sound_read_description(EngineSound* e, const char* name);
// Finds the description: the explicit name, else the bike texture, each
// with its extension replaced by ".braap" and then cut at its last "-";
// else the engine class's "@defaultCLASS.braap". Returns the name read, or
// null when the presets stay.
const char* engine_sound_find_description(EngineSound* e, const char* engine_class, const char* bike_texture,
                                          const char* file_name, char* used, int used_size);

// A new engine sound with a looping channel of silence on DEVICE (no channel
// when DEVICE is null), presets, and its description.
EngineSound* engine_sound_create(AudioDevice* device, const char* engine_class, const char* bike_texture,
                                 const char* file_name);
void engine_sound_destroy(EngineSound* e);

// The exhaust pipe: taps FIRST..LAST spread back from the open end of a
// pipe of LENGTH feet over WIDTH, sharing GAIN (non-finite values change
// nothing; the tap range is clamped).
void engine_sound_set_pipe(EngineSound* e, float length, float width, float gain, int first, int last);
// Load 0..1 from an engine torque.
float engine_sound_load(const EngineSound* e, float torque);
// Synthesizes COUNT samples into the ring at the write position.
void engine_sound_render(EngineSound* e, const EngineSoundInput& in, int count);
// The channel byte for a ring sample: 8-bit signed, 0 is silence (the same
// silence the channel starts with).
int8_t engine_output_sample(float s);
// One frame: tops the channel up to the lead, then sets its rate, volume and
// pan for the listener. GAIN is the rider's share of the master gain.
void engine_sound_update(EngineSound* e, const EngineSoundInput& in, float gain, const SoundListener& listener);

// The riders' engine sounds, one per slot.
void engine_sound_slot_create(int slot, const char* engine_class, const char* bike_texture, const char* file_name);
void engine_sound_slot_destroy(int slot);
EngineSound* engine_sound_in_slot(int slot);
void engine_sounds_destroy_all();
// How loud the engines play this frame: the master gain (0..1) and the
// volume settings (0..10) of the viewed rider's engine and of the others'.
struct EngineLevels {
    float master_gain;
    float volume, competitor_volume;
};
// Gain of one rider: 0 when silent; master × 0.1 × volume for the viewed
// rider; that × 0.1 × competitor volume for the others.
float engine_sound_gain(const EngineLevels& levels, const EngineSoundInput& in);
// Once per rendered frame, with INPUTS for every slot.
void engine_sounds_update(const EngineLevels& levels, const EngineSoundInput inputs[engine_sound_slots]);
