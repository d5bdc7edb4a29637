// The output back end: the software mixer runs on our own audio thread and
// feeds an SDL audio device through its queue, keeping a lead of a few
// fragments so a slow frame on the main thread does not starve the device.
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/audio_backend.h"

#include <SDL.h>

#include <chrono>
#include <new>
#include <system_error>

namespace {
// The audio thread waits in 15 ms steps; after 67 of them, about 1005 ms, the queue is treated as
// stuck.
constexpr int wait_step_ms = 15;
constexpr int wait_tries = 67;

// Starts SDL's audio subsystem only if it is not already up. Every path after a successful return
// ends in SDL_QuitSubSystem, through release or the allocation-failure exit.
bool audio_subsystem_up() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Mixes fragment after fragment; once LEAD fragments are queued, each new one
// waits until the fragment queued LEAD earlier has been played.
void audio_thread(AudioDevice* device) {
    log_printf("Audio thread begin\n");
    Mixer* m = &device->mixer;
    const Uint32 bytes = (Uint32)mixer_fragment_bytes(m);
    // The thread waits while more than this many bytes are queued. With lead 4 and 1024-byte
    // fragments, allowed is 3 × 1024 = 3072, so at most four fragments are ever queued.
    const Uint32 allowed = (Uint32)(device->lead_fragments - 1) * bytes;
    long long counter = 0;
    while (!device->stop) {
        // The first lead fragments go in without waiting, to build up the lead.
        if (counter >= device->lead_fragments) {
            int tries = 0;
            // stop is checked on every step, so output_close's join does not have to wait out a
            // full timeout.
            while (!device->stop && SDL_GetQueuedAudioSize(device->sdl_device) > allowed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait_step_ms));
                // After about a second without draining, the queue is dropped and the count
                // restarts. A stalled device then logs once a second instead of holding the thread
                // forever.
                if (++tries == wait_tries) {
                    SDL_ClearQueuedAudio(device->sdl_device);
                    log_printf("Audio thread: Timeout on fragment %lld\n", counter);
                    tries = 0;
                }
            }
            // Leaves without mixing when stop was set during the wait.
            if (device->stop) break;
        }
        {
            // The mix holds the mixer lock, the same lock the capture back end takes around its
            // mix.
            std::lock_guard<std::mutex> hold(m->lock);
            mixer_mix_fragment(m);
        }
        // Only this thread writes the output buffer, so it can be queued
        // outside the lock.
        if (SDL_QueueAudio(device->sdl_device, m->output, bytes) != 0) log_printf("Audio thread: Write error\n");
        // counter matters only for skipping the wait on the first fragments and for the timeout
        // log.
        counter++;
    }
    log_printf("Audio thread end\n");
}

// Tears down whatever output_open has built so far. The device was value-initialised, so before
// SDL_OpenAudioDevice succeeds sdl_device is 0 and is skipped.
void release(AudioDevice* device) {
    if (device->sdl_device) SDL_CloseAudioDevice(device->sdl_device);
    mixer_release(&device->mixer);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioDevice* output_open(Window*) {
    log_printf("Opening waveOut audio...\n");
    if (!audio_subsystem_up()) {
        log_printf("No audio device\n");
        return nullptr;
    }
    bool stereo = true;
    char* name = nullptr;
    SDL_AudioSpec device_spec;
    if (SDL_GetDefaultAudioInfo(&name, &device_spec, 0) == 0) {
        log_printf("Found a %s\n", name ? name : "default device");
        // Only a mono default device gives mono output; if the query fails, stereo is kept.
        stereo = device_spec.channels != 1;
        SDL_free(name);
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        log_printf("Found a %s\n", driver ? driver : "default device");
    }
    int voices = mixer_clamp_voices(platform_option_number("sound-channels", mixer_voice_limit_default));
    int rate = mixer_clamp_rate(platform_option_number("sound-rate", mixer_rate_default));
    int lead = mixer_lead_for_mixahead(platform_option_number("sound-mixahead", mixer_mixahead_default_ms));
    // Only the value 16 selects 16-bit samples; any other sound-bits value gives 8-bit.
    bool sixteen_bit = platform_option_number("sound-bits", 8) == 16;
    log_printf("Waveout rate: %d\n", rate);
    log_printf("Waveout channels: %d\n", voices);
    log_printf("Waveout mixahead: %d\n", lead * 1000 / 64);

    AudioDevice* device = new (std::nothrow) AudioDevice{};
    if (!device) {
        log_printf("malloc() failed\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->backend = &audio_backend_output;
    device->lead_fragments = lead;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = sixteen_bit ? AUDIO_S16SYS : AUDIO_U8;
    want.channels = stereo ? 2 : 1;
    want.samples = 512;
    // want was value-initialised, so it has no callback and SDL runs the device in queue mode:
    // SDL_QueueAudio in the thread is its only feed.
    device->sdl_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device->sdl_device) {
        log_printf("Can't open waveOut\n");
        log_printf("%s\n", SDL_GetError());
        release(device);
        return nullptr;
    }
    // The mixer is set up from the requested rate and channel choice after the device opens.
    // Either failure goes through release.
    if (!mixer_init(&device->mixer, rate, mixer_fragment_frames_for_rate(rate), stereo, sixteen_bit, voices)) {
        log_printf("malloc() failed\n");
        release(device);
        return nullptr;
    }
    try {
        // The thread starts while the device is still paused, so fragments can queue before
        // playback begins.
        device->thread = std::thread(audio_thread, device);
    } catch (const std::system_error&) {
        log_printf("Can't create thread\n");
        release(device);
        return nullptr;
    }
    SDL_PauseAudioDevice(device->sdl_device, 0);
    log_printf("Audio opened!\n");
    return device;
}

AudioDevice* output_open_capture(Window*, int, int) { return nullptr; }

void output_close(AudioDevice* device) {
    log_printf("Closing audio\n");
    // The thread is stopped and joined first, so it no longer touches the SDL device or the mixer
    // while they are cleared and released.
    device->stop = true;
    if (device->thread.joinable()) device->thread.join();
    // Pausing and then clearing keeps anything still queued from playing before the device closes.
    SDL_PauseAudioDevice(device->sdl_device, 1);
    SDL_ClearQueuedAudio(device->sdl_device);
    release(device);
}

void output_pump(AudioDevice*) {}

const uint8_t* output_fragment(AudioDevice*) { return nullptr; }
}  // namespace

const AudioBackend audio_backend_output = {
    "output",        output_open,       output_open_capture, output_close,     output_pump,
    output_fragment, mixer_backend_create_sound, mixer_clone_sound, mixer_free_sound, mixer_play,
    mixer_stop,      mixer_set_rate,    mixer_set_volume,    mixer_set_pan,    mixer_set_loop,
    mixer_play_position, mixer_write,
};
