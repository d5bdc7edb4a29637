// The capture back end: the software mixer without a device or thread. Each
// call for a captured fragment mixes the next one (--record-audio writes one
// per simulation tick).
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/audio_backend.h"

#include <new>

namespace {
// This table cannot open normal output; audio_open goes to the output back end for that.
AudioDevice* capture_open(Window*) { return nullptr; }

AudioDevice* capture_open_capture(Window*, int rate, int frames_per_fragment) {
    log_printf("Opening readback audio...\n");
    // nothrow new lets an allocation failure take the same logged exit as a failed mixer_init.
    AudioDevice* device = new (std::nothrow) AudioDevice{};
    int voices = platform_option_number("sound-channels", mixer_voice_limit_default);
    // The mixer is set up for stereo 8-bit output, with the rate and fragment length passed on as
    // the caller gave them.
    if (!device || !mixer_init(&device->mixer, rate, frames_per_fragment, true, false, voices)) {
        log_printf("Malloc failed\n");
        delete device;
        return nullptr;
    }
    device->backend = &audio_backend_capture;
    // No lead: fragments are mixed only when asked for, so nothing is queued ahead.
    device->lead_fragments = 0;
    log_printf("Audio opened!\n");
    return device;
}

void capture_close(AudioDevice* device) {
    log_printf("Closing audio\n");
    mixer_release(&device->mixer);
    delete device;
}

void capture_pump(AudioDevice*) {}

const uint8_t* capture_fragment(AudioDevice* device) {
    // The mix runs under the mixer's lock. The same output buffer comes back on every call, so its
    // bytes hold only until the next call.
    std::lock_guard<std::mutex> hold(device->mixer.lock);
    mixer_mix_fragment(&device->mixer);
    return device->mixer.output;
}
}  // namespace

const AudioBackend audio_backend_capture = {
    "capture",        capture_open,      capture_open_capture, capture_close,     capture_pump,
    capture_fragment, mixer_backend_create_sound, mixer_clone_sound, mixer_free_sound, mixer_play,
    mixer_stop,       mixer_set_rate,    mixer_set_volume,     mixer_set_pan,     mixer_set_loop,
    mixer_play_position, mixer_write,
};
