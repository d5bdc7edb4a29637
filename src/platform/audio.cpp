/*
 * Routes every public audio call to whichever back end is open, keeping the one open device and
 * its back end in a file-local record. Opening goes through already_open, so a second open fails
 * with a log line, and through opened, which records a device only when the back end returned one.
 * Calls that take a device check it against the recorded one. Calls on a sound only check that
 * some back end is active, so they do nothing once the device is closed. Freeing is the exception:
 * it falls back to the mixer.
 */
#include "platform/audio.h"
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/audio_backend.h"

namespace {
struct AudioState {
    const AudioBackend* active = nullptr;
    AudioDevice* device = nullptr;
};
// device and active are set together in opened and cleared together in audio_close, so active is
// non-null exactly when device is.
AudioState g_audio;

// When a device is already recorded this logs and returns true, and callers then return null
// without touching any back end.
bool already_open() {
    if (!g_audio.device) return false;
    log_printf("Audio already open\n");
    return true;
}

// A null result passes straight through and leaves the state empty. A real device is recorded
// along with the back end it names itself.
AudioDevice* opened(AudioDevice* device) {
    if (device) {
        g_audio.device = device;
        g_audio.active = device->backend;
    }
    return device;
}
}  // namespace

AudioDevice* audio_open(Window* window) {
    if (already_open()) return nullptr;
    // DirectSound has no counterpart on this platform; the next back end in
    // the order (the software mixer) takes its place.
    if (platform_option_flag("dsnd", 1)) log_printf("DirectSound is not available on this platform, option dsnd ignored\n");
    // The waveout option defaults to on. Turning it off returns null before the output back end is
    // tried, the same result as having no device.
    if (!platform_option_flag("waveout", 1)) return nullptr;
    return opened(audio_backend_output.open(window));
}

AudioDevice* audio_open_capture(Window* window, int rate, int frames_per_fragment) {
    if (already_open()) return nullptr;
    return opened(audio_backend_capture.open_capture(window, rate, frames_per_fragment));
}

void audio_close(AudioDevice* device) {
    // Null, a closed device or any pointer other than the open one is refused with a log line
    // instead of reaching a back end.
    if (!device || device != g_audio.device) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    // The back end is copied to a local and the state cleared before close runs, because close
    // deletes the device. By then audio_current already returns null and sound calls are inert.
    const AudioBackend* backend = g_audio.active;
    g_audio.device = nullptr;
    g_audio.active = nullptr;
    backend->close(device);
}

AudioDevice* audio_current() { return g_audio.device; }

void audio_pump(AudioDevice* device) {
    if (device && device == g_audio.device) g_audio.active->pump(device);
}

const uint8_t* audio_captured_fragment(AudioDevice* device) {
    if (!device || device != g_audio.device) return nullptr;
    return g_audio.active->captured_fragment(device);
}

// These getters read whatever device is passed, open or not; only null yields 0.
int audio_mixer_rate(const AudioDevice* device) { return device ? device->mixer.rate : 0; }
int audio_fragment_frames(const AudioDevice* device) { return device ? device->mixer.fragment_frames : 0; }
int audio_fragment_bytes(const AudioDevice* device) { return device ? mixer_fragment_bytes(&device->mixer) : 0; }
int audio_lead_fragments(const AudioDevice* device) { return device ? device->lead_fragments : 0; }
int audio_voice_limit(const AudioDevice* device) { return device ? device->mixer.voice_limit : 0; }

Sound* sound_create(AudioDevice* device, int length, const int8_t* samples, int rate) {
    if (!device || device != g_audio.device) return nullptr;
    return g_audio.active->create_sound(device, length, samples, rate);
}

// A clone needs only an active back end, not a matching device.
Sound* sound_clone(Sound* sound) { return sound && g_audio.active ? g_audio.active->clone_sound(sound) : nullptr; }

// Unlike the other sound calls, this one still acts after audio_close, going straight to
// mixer_free_sound when no back end is active.
void sound_free(Sound* sound) {
    // A sound outliving its device still owns memory.
    if (g_audio.active)
        g_audio.active->free_sound(sound);
    else
        mixer_free_sound(sound);
}

void sound_play(Sound* sound) {
    if (sound && g_audio.active) g_audio.active->play(sound);
}
void sound_stop(Sound* sound) {
    if (sound && g_audio.active) g_audio.active->stop(sound);
}
void sound_set_rate(Sound* sound, int rate) {
    if (sound && g_audio.active) g_audio.active->set_rate(sound, rate);
}
void sound_set_volume(Sound* sound, int volume) {
    if (sound && g_audio.active) g_audio.active->set_volume(sound, volume);
}
void sound_set_pan(Sound* sound, int pan) {
    if (sound && g_audio.active) g_audio.active->set_pan(sound, pan);
}
void sound_set_loop(Sound* sound, bool loop) {
    if (sound && g_audio.active) g_audio.active->set_loop(sound, loop);
}
// A null sound or no active back end gives 0, the same value as a sound that is not playing.
int sound_play_position(Sound* sound) {
    return sound && g_audio.active ? g_audio.active->play_position(sound) : 0;
}
void sound_write(Sound* sound, int length, const int8_t* data, int offset) {
    if (sound && g_audio.active) g_audio.active->write_samples(sound, length, data, offset);
}
// The length comes from the sound's sample record, so it needs no open device, and a clone reports
// the same length as the sound it shares samples with.
int sound_length(const Sound* sound) { return sound ? sound->samples->length : 0; }

// The shared create entry in both back-end tables: the device's own mixer makes the sound. It
// expects a non-null device, which sound_create checks against the open one first.
Sound* mixer_backend_create_sound(AudioDevice* device, int length, const int8_t* samples, int rate) {
    return mixer_create_sound(&device->mixer, length, samples, rate);
}
