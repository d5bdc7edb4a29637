// The audio back-end table. Each back end supplies the same sixteen
// operations; audio.cpp forwards every call to the one that is open.
#pragma once

#include "platform/audio.h"
#include "platform/mixer.h"

#include <atomic>
#include <thread>

struct AudioBackend {
    const char* name;
    AudioDevice* (*open)(Window* window);
    AudioDevice* (*open_capture)(Window* window, int rate, int frames_per_fragment);
    void (*close)(AudioDevice* device);
    void (*pump)(AudioDevice* device);
    const uint8_t* (*captured_fragment)(AudioDevice* device);
    Sound* (*create_sound)(AudioDevice* device, int length, const int8_t* samples, int rate);
    Sound* (*clone_sound)(Sound* sound);
    void (*free_sound)(Sound* sound);
    void (*play)(Sound* sound);
    void (*stop)(Sound* sound);
    void (*set_rate)(Sound* sound, int rate);
    void (*set_volume)(Sound* sound, int volume);
    void (*set_pan)(Sound* sound, int pan);
    void (*set_loop)(Sound* sound, bool loop);
    int (*play_position)(Sound* sound);
    void (*write_samples)(Sound* sound, int length, const int8_t* data, int offset);
};

// Both of our back ends run the software mixer.
struct AudioDevice {
    const AudioBackend* backend;
    Mixer mixer;
    int lead_fragments;
    // Output back end: the SDL device and our mixing thread.
    unsigned sdl_device;
    std::thread thread;
    std::atomic<bool> stop;
};

extern const AudioBackend audio_backend_output;
extern const AudioBackend audio_backend_capture;

// Voice operations shared by the mixer back ends.
Sound* mixer_backend_create_sound(AudioDevice* device, int length, const int8_t* samples, int rate);
