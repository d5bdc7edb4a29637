// The software mixer through the capture back end (exact and deterministic),
// plus the SDL output back end on the dummy driver.
#include "core/platform_options.h"
#include "platform/audio.h"
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int capture_rate = 88320;
constexpr int capture_frames = 690;

// Opens the capture back end for one test and closes it afterwards.
struct Capture {
    AudioDevice* device;
    explicit Capture(const char* options = "", int rate = capture_rate, int frames = capture_frames) {
        platform_options_set_for_tests(options);
        device = audio_open_capture(nullptr, rate, frames);
    }
    ~Capture() {
        if (device) audio_close(device);
        platform_options_set_for_tests("");
    }
    std::vector<uint8_t> fragment() {
        const uint8_t* p = audio_captured_fragment(device);
        return std::vector<uint8_t>(p, p + audio_fragment_bytes(device));
    }
};

Sound* constant_sound(AudioDevice* device, int length, int8_t value, bool loop) {
    std::vector<int8_t> samples((size_t)length, value);
    Sound* s = sound_create(device, length, samples.data(), 0);
    if (s) sound_set_loop(s, loop);
    return s;
}
}  // namespace

TEST(Mixer, VolumeTableScalesTowardZero) {
    struct Case {
        int level, sample, expected;
    } cases[] = {{31, 127, 123}, {31, -128, -124}, {31, -1, 0}, {1, 127, 3}, {1, -128, -4},
                 {16, 64, 32},   {15, 4, 1},      {15, -4, -1}, {0, 127, 0}, {32, 127, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(mixer_volume_table(c.level, (int8_t)c.sample), c.expected) << c.level << " " << c.sample;
    // Every row is the exact truncated product.
    for (int level = 1; level < 32; level++)
        for (int s = -128; s < 128; s++) ASSERT_EQ(mixer_volume_table(level, (int8_t)s), s * level / 32);
}

TEST(Mixer, FragmentAndLeadFigures) {
    EXPECT_EQ(mixer_fragment_frames_for_rate(22050), 344);
    EXPECT_EQ(mixer_fragment_frames_for_rate(44100), 689);
    EXPECT_EQ(mixer_lead_for_mixahead(10), 1);
    EXPECT_EQ(mixer_lead_for_mixahead(15), 1);  // 960 / 1000
    EXPECT_EQ(mixer_lead_for_mixahead(125), 8);
    EXPECT_EQ(mixer_lead_for_mixahead(1000), 32);
    EXPECT_EQ(mixer_lead_for_mixahead(-50), 1);
    EXPECT_EQ(mixer_lead_for_mixahead(0x7fffffff), 32);
    EXPECT_EQ(mixer_clamp_rate(0), mixer_rate_min);
    EXPECT_EQ(mixer_clamp_rate(10000000), mixer_rate_max);
    EXPECT_EQ(mixer_clamp_voices(0), 1);
    EXPECT_EQ(mixer_clamp_voices(-3), 1);
    EXPECT_EQ(mixer_clamp_voices(100000), mixer_voice_limit_max);
}

TEST(CaptureAudio, OneTickFragmentIsSilentStereoBytes) {
    Capture c;
    ASSERT_TRUE(c.device);
    EXPECT_EQ(audio_fragment_frames(c.device), 690);
    EXPECT_EQ(audio_fragment_bytes(c.device), 1380);
    EXPECT_EQ(audio_voice_limit(c.device), 16);
    std::vector<uint8_t> f = c.fragment();
    ASSERT_EQ(f.size(), 1380u);
    for (uint8_t b : f) ASSERT_EQ(b, 128);
    // A second back end cannot open beside it.
    EXPECT_EQ(audio_open_capture(nullptr, 22050, 344), nullptr);
    EXPECT_EQ(audio_open(nullptr), nullptr);
}

TEST(CaptureAudio, VoiceLimitHearsLoudestPerSideAndKeepsTiming) {
    Capture c;
    ASSERT_TRUE(c.device);
    // Twenty centred voices at full volume: level 15 on each side, and a
    // sample of 4 contributes 4 * 15 / 32 = 1 per voice heard.
    std::vector<Sound*> voices;
    for (int i = 0; i < 20; i++) {
        Sound* s = constant_sound(c.device, 1000, 4, true);
        ASSERT_TRUE(s);
        sound_set_rate(s, capture_rate / 2);
        sound_play(s);
        voices.push_back(s);
    }
    for (int k = 0; k < 3; k++) {
        std::vector<uint8_t> f = c.fragment();
        for (size_t i = 0; i < f.size(); i++) ASSERT_EQ(f[i], 128 + 16) << i;
    }
    // All twenty advanced the same: 3 fragments of 690 frames at half rate.
    for (Sound* s : voices) EXPECT_EQ(sound_play_position(s), (3 * 690 / 2) % 1000);

    // A quieter voice is the one left out; raising it brings it in at the
    // expense of another.
    for (int i = 16; i < 20; i++) sound_stop(voices[i]);
    Sound* quiet = constant_sound(c.device, 1000, 64, true);
    sound_set_volume(quiet, 0x2000);  // level 3 per side: 64 * 3 / 32 = 6
    sound_play(quiet);
    for (int i = 16; i < 20; i++) sound_play(voices[i]);
    std::vector<uint8_t> f = c.fragment();
    EXPECT_EQ(f[0], 128 + 16);
    sound_set_volume(quiet, 0x7fff);  // level 15: 64 * 15 / 32 = 30
    f = c.fragment();
    EXPECT_EQ(f[0], 128 + 15 + 30);
    for (Sound* s : voices) sound_free(s);
    sound_free(quiet);
}

// Voices whose sum passes either end of the 8-bit range saturate there:
// wrapped round, a loud crest would come out as a loud trough. Centred at
// full volume each voice is heard at level 15: 127 gives 59, -128 gives -60.
TEST(CaptureAudio, EightBitSumsSaturateInsteadOfWrapping) {
    struct Case {
        int8_t sample;
        int voices;
        int expect;
    } cases[] = {{127, 1, 128 + 59}, {127, 2, 128 + 118}, {127, 3, 255},   {127, 16, 255},
                 {-128, 1, 128 - 60}, {-128, 2, 128 - 120}, {-128, 3, 0}, {-128, 16, 0}};
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.device);
        std::vector<Sound*> voices;
        for (int i = 0; i < k.voices; i++) {
            Sound* s = constant_sound(c.device, 4000, k.sample, true);
            ASSERT_TRUE(s);
            sound_play(s);
            voices.push_back(s);
        }
        std::vector<uint8_t> f = c.fragment();
        int wrong = 0;
        for (uint8_t b : f) wrong += b != k.expect;
        EXPECT_EQ(wrong, 0) << k.voices << " voices of " << (int)k.sample << ": the first byte is " << (int)f[0];
        for (Sound* s : voices) sound_free(s);
    }
}

TEST(CaptureAudio, PanAndVolumeSetLevels) {
    Capture c;
    Sound* s = constant_sound(c.device, 500, 100, true);
    sound_play(s);
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {0x7fff, 0, 100 * 15 / 32, 100 * 15 / 32},   // centred
        {0x7fff, -0x8000, 100 * 31 / 32, 0},         // hard left
        {0x7fff, 0x7fff, 0, 100 * 31 / 32},          // hard right
        {0x7fff, -0x9000, 100 * 31 / 32, 0},         // clamped pan
        {99999, 0x7fff, 0, 100 * 31 / 32},           // clamped volume
        {-20, 0, 0, 0},                              // clamped to silence
        {0x4000, 0, 100 * 7 / 32, 100 * 8 / 32},     // half volume: the right side rounds up
    };
    for (const Case& k : cases) {
        sound_set_volume(s, k.volume);
        sound_set_pan(s, k.pan);
        std::vector<uint8_t> f = c.fragment();
        EXPECT_EQ(f[0] - 128, k.left) << k.volume << " " << k.pan;
        EXPECT_EQ(f[1] - 128, k.right) << k.volume << " " << k.pan;
    }
    sound_free(s);
}

TEST(CaptureAudio, FinishedSoundStopsAndReportsZero) {
    Capture c;
    Sound* once = constant_sound(c.device, 1000, 40, false);
    Sound* looped = constant_sound(c.device, 1000, 40, true);
    sound_set_pan(looped, 0x7fff);  // right only
    sound_set_pan(once, -0x8000);   // left only
    sound_play(once);
    sound_play(looped);
    std::vector<uint8_t> f = c.fragment();
    EXPECT_EQ(sound_play_position(once), 690);
    EXPECT_EQ(f[2 * 689], 128 + 40 * 31 / 32);
    f = c.fragment();
    // The one-shot ran out 310 frames into the second fragment.
    EXPECT_EQ(f[2 * 309], 128 + 40 * 31 / 32);
    EXPECT_EQ(f[2 * 310], 128);
    EXPECT_EQ(f[2 * 689], 128);
    EXPECT_EQ(sound_play_position(once), 0);
    EXPECT_EQ(sound_play_position(looped), 1380 % 1000);
    EXPECT_EQ(f[2 * 689 + 1], 128 + 40 * 31 / 32);
    // Play restarts it from the beginning.
    sound_play(once);
    c.fragment();
    EXPECT_EQ(sound_play_position(once), 690);
    sound_free(once);
    sound_free(looped);
}

TEST(CaptureAudio, RateStepsWithThirtyOneBitFraction) {
    Capture c;
    Sound* s = constant_sound(c.device, 100000, 1, false);
    sound_play(s);
    struct Case {
        int rate, after_one_fragment;
    } cases[] = {
        {capture_rate, 690},
        {capture_rate / 2, 345},
        {capture_rate * 3, 2070},
        {44100, (int)(690LL * 44100 / capture_rate)},
        {0, 0},  // clamped to the slowest rate: 690 * 100 / 88320 < 1
    };
    for (const Case& k : cases) {
        sound_play(s);
        sound_set_rate(s, k.rate);
        c.fragment();
        EXPECT_EQ(sound_play_position(s), k.after_one_fragment) << k.rate;
    }
    // The fraction carries across fragments: 128 fragments at 44100 Hz are
    // one second of source samples, short by less than a sample (the step
    // is truncated to 31 bits).
    sound_play(s);
    sound_set_rate(s, 44100);
    for (int i = 0; i < 128; i++) c.fragment();
    EXPECT_NEAR(sound_play_position(s), 44100, 1);
    sound_free(s);
}

TEST(CaptureAudio, CreateResamplesAndRefusesEmpty) {
    Capture c;
    std::vector<int8_t> samples(1000);
    for (int i = 0; i < 1000; i++) samples[i] = (int8_t)(i / 10);
    Sound* s = sound_create(c.device, 1000, samples.data(), 44100);
    ASSERT_TRUE(s);
    EXPECT_EQ(sound_length(s), 1000 * capture_rate / 44100);
    // Nearest source sample: output i comes from about i * 44100 / 88320.
    EXPECT_EQ(s->samples->data[0], 0);
    EXPECT_EQ(s->samples->data[1001], samples[501]);
    EXPECT_EQ(s->samples->data[sound_length(s) - 1], samples[999]);
    sound_free(s);
    EXPECT_EQ(sound_create(c.device, 0, samples.data(), 0), nullptr);
    EXPECT_EQ(sound_create(c.device, -5, samples.data(), 0), nullptr);
    EXPECT_EQ(sound_create(c.device, 10, nullptr, 0), nullptr);
    // A short sound at a very high rate still keeps one sample.
    Sound* tiny = sound_create(c.device, 1, samples.data(), 1000000);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(sound_length(tiny), 1);
    sound_free(tiny);
}

TEST(CaptureAudio, WriteWrapsAndKeepsTheLastBufferLength) {
    Capture c;
    std::vector<int8_t> zero(2048, 0);
    Sound* s = sound_create(c.device, 2048, zero.data(), 0);
    Sound* clone = sound_clone(s);
    ASSERT_TRUE(s && clone);
    std::vector<int8_t> data(3000);
    for (int i = 0; i < 3000; i++) data[i] = (int8_t)(i * 7);
    sound_write(s, 3000, data.data(), 100);
    const int8_t* buf = clone->samples->data;  // shared with the clone
    // 952 bytes dropped; the rest starts at 1052 and wraps at the end.
    for (int j = 0; j < 996; j++) ASSERT_EQ(buf[1052 + j], data[952 + j]) << j;
    for (int j = 0; j < 1052; j++) ASSERT_EQ(buf[j], data[1948 + j]) << j;

    struct Case {
        int offset, length, first_index;
    } cases[] = {{2040, 16, 2040}, {-8, 4, 2040}, {2048 * 3 + 5, 3, 5}};
    for (const Case& k : cases) {
        sound_write(s, k.length, data.data(), k.offset);
        for (int j = 0; j < k.length; j++) ASSERT_EQ(buf[(k.first_index + j) % 2048], data[j]) << k.offset;
    }
    sound_write(s, 0, data.data(), 0);
    sound_write(s, -3, data.data(), 0);
    sound_free(s);
    // The clone keeps the samples alive.
    EXPECT_EQ(clone->samples->data[5], data[0]);
    sound_free(clone);
}

TEST(CaptureAudio, SoundsOutlivingTheDeviceAreInert) {
    platform_options_set_for_tests("");
    AudioDevice* device = audio_open_capture(nullptr, 22050, 344);
    ASSERT_TRUE(device);
    Sound* s = constant_sound(device, 100, 5, true);
    sound_play(s);
    audio_close(device);
    EXPECT_EQ(audio_current(), nullptr);
    sound_set_volume(s, 10);
    sound_play(s);
    EXPECT_EQ(sound_play_position(s), 0);
    sound_free(s);
    audio_close(device);  // "Can't close audio, not open"
}

TEST(Mixer, SixteenBitAndMonoOutput) {
    Mixer m;
    ASSERT_TRUE(mixer_init(&m, 22050, 8, false, true, 4));
    std::vector<int8_t> loud(64, 127), soft(64, -20);
    Sound* a = mixer_create_sound(&m, 64, loud.data(), 0);
    Sound* b = mixer_create_sound(&m, 64, soft.data(), 0);
    mixer_set_loop(a, true);
    mixer_play(a);
    mixer_play(b);
    mixer_set_pan(a, 0x7fff);  // no pan on a mono output
    {
        std::lock_guard<std::mutex> hold(m.lock);
        mixer_mix_fragment(&m);
    }
    EXPECT_EQ(mixer_fragment_bytes(&m), 16);
    const int16_t* out = (const int16_t*)m.output;
    // Mono level is volume >> 11 = 15: 127 * 15 / 32 + (-20 * 15 / 32).
    EXPECT_EQ(out[0], (59 - 9) * 256);
    mixer_set_volume(b, 0);
    mixer_set_volume(a, 0x7fff);
    Sound* c = mixer_clone_sound(a);
    mixer_set_loop(c, true);
    mixer_play(c);
    Sound* d = mixer_clone_sound(a);
    mixer_set_loop(d, true);
    mixer_play(d);
    {
        std::lock_guard<std::mutex> hold(m.lock);
        mixer_mix_fragment(&m);
    }
    EXPECT_EQ(out[3], 127 * 256);  // three voices of 59 clamp at 127
    mixer_free_sound(a);
    mixer_free_sound(b);
    mixer_free_sound(c);
    mixer_release(&m);
    mixer_free_sound(d);  // after release: only memory to free
}

TEST(OutputAudio, DummyDeviceConsumesFragmentsOnOurThread) {
    platform_options_set_for_tests("[sound-rate:44100][sound-mixahead:10][sound-channels:0]");
    AudioDevice* device = audio_open(nullptr);
    if (!device) GTEST_SKIP() << "no SDL audio driver here";
    EXPECT_EQ(audio_fragment_frames(device), 689);
    EXPECT_EQ(audio_lead_fragments(device), 1);
    EXPECT_EQ(audio_voice_limit(device), 1);
    EXPECT_EQ(audio_captured_fragment(device), nullptr);
    std::vector<int8_t> samples(44100, 10);
    Sound* s = sound_create(device, (int)samples.size(), samples.data(), 0);
    ASSERT_TRUE(s);
    sound_set_loop(s, true);
    sound_play(s);
    auto start = std::chrono::steady_clock::now();
    while (sound_play_position(s) < 2 * 689 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(sound_play_position(s), 2 * 689);
    audio_pump(device);
    audio_close(device);
    sound_free(s);
    platform_options_set_for_tests("[waveout:off]");
    EXPECT_EQ(audio_open(nullptr), nullptr);
    platform_options_set_for_tests("");
}

TEST(OutputAudio, NoDeviceMeansNoAudio) {
    platform_options_set_for_tests("");
    const char* old = getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    AudioDevice* device = audio_open(nullptr);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(audio_current(), nullptr);
    if (device) audio_close(device);
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
