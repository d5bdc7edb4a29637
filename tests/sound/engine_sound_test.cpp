// The synthesizer: firing rate, pitch against rpm, load, and the channel it
// streams into (on the capture back end).
#include "pitch.h"
#include "core/config.h"
#include "core/files.h"
#include "core/platform_options.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
struct EngineTest : ::testing::Test {
    void SetUp() override {
        files_set_search_dirs(nullptr, test_data_dir().c_str());
        config_defaults();
    }
    void TearDown() override { sound_tables_free(); }
    // A fresh synthesizer with the class presets (and optionally its
    // description from the generated data).
    std::unique_ptr<EngineSound> engine(const char* engine_class, bool with_description) {
        auto e = std::make_unique<EngineSound>();
        e->channel = nullptr;
        engine_sound_defaults(e.get(), engine_class);
        char used[256];
        if (with_description) {
            EXPECT_TRUE(engine_sound_find_description(e.get(), engine_class, nullptr, nullptr, used, sizeof used));
        }
        return e;
    }
};

EngineSoundInput steady(float rpm, float torque, float throttle = 1) {
    EngineSoundInput in;
    in.silent = false;
    in.viewed = true;
    in.rpm = rpm;
    in.torque = torque;
    in.throttle = throttle;
    return in;
}
}  // namespace

TEST_F(EngineTest, FiringsPerSecondFollowRpmAndStroke) {
    struct Case {
        const char* engine_class;
        float rpm;
        double per_second;
    } cases[] = {
        {"450f", 12000, 100}, {"250f", 6000, 50},           {"250", 12000, 200},         {"125", 9000, 150},
        {"50", 12000, 200},   {"450f", 0, 1000 * 0.5 / 60}, {"125", 0, 1000 / 60.0},     {"250f", 500, 1000 * 0.5 / 60},
    };
    for (const Case& c : cases) {
        auto e = engine(c.engine_class, false);
        EngineSoundInput in = steady(c.rpm, 0);
        render_steady(e.get(), in, engine_sample_rate);  // settle
        uint32_t before = e->firing_count;
        render_steady(e.get(), in, 2 * engine_sample_rate);
        EXPECT_NEAR((e->firing_count - before) / 2.0, c.per_second, 0.5) << c.engine_class << " " << c.rpm;
    }
}

TEST_F(EngineTest, PitchFollowsRpmForBothStrokes) {
    for (const char* engine_class : {"450f", "125"}) {
        double pulses = engine_class[3] == 'f' ? 0.5 : 1;
        for (float rpm : {3000.0f, 6000.0f, 9000.0f, 12000.0f}) {
            auto e = engine(engine_class, true);
            EngineSoundInput in = steady(rpm, 100);
            render_steady(e.get(), in, engine_sample_rate / 8);
            std::vector<float> x = render_steady(e.get(), in, engine_sample_rate / 4);
            double expected = pulses * rpm / 60;
            // The search spans more than an octave either way, so a note
            // locked to a multiple or a fraction of the firing rate fails.
            double pitch = autocorrelation_pitch(x, engine_sample_rate, expected / 2.2, expected * 2.2);
            EXPECT_NEAR(pitch / expected, 1.0, 0.03) << engine_class << " at " << rpm << " rpm: " << pitch << " Hz";
        }
    }
}

TEST_F(EngineTest, LoadPicksColumnsAndShutOffIsQuieter) {
    // The built-in table: load 0 is the load-1 cycle at a quarter amplitude,
    // and the pipe is linear, so the whole note is a quarter as loud.
    auto open = engine("450f", false);
    auto shut = engine("450f", false);
    EXPECT_EQ(engine_sound_load(open.get(), -2.5f), 0);
    EXPECT_EQ(engine_sound_load(open.get(), 0), 0.5f);
    EXPECT_EQ(engine_sound_load(open.get(), 2.5f), 1);
    EXPECT_EQ(engine_sound_load(open.get(), NAN), 0.5f);
    std::vector<float> loud = render_steady(open.get(), steady(7000, 30), engine_sample_rate);
    std::vector<float> quiet = render_steady(shut.get(), steady(7000, -30), engine_sample_rate);
    EXPECT_NEAR(rms(quiet) / rms(loud), 0.25, 0.005);
    const SoundTable* t = sound_table_builtin_four_stroke();
    // One row: all weight on the row's cell of the chosen column.
    EXPECT_EQ(open->oscillators[1].samples, sound_table_cell(t, 0, 1).samples);
    EXPECT_EQ(shut->oscillators[1].samples, sound_table_cell(t, 0, 0).samples);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(open->oscillators[i].samples, nullptr) << i;
        EXPECT_EQ(shut->oscillators[i].samples, nullptr) << i;
    }
    // Half load blends both columns equally.
    render_steady(open.get(), steady(7000, 0), 4000);
    EXPECT_FLOAT_EQ(open->oscillators[1].weight, 0.5f);
    EXPECT_FLOAT_EQ(open->oscillators[3].weight, 0.5f);

    // The generated tables of every class are quieter shut off.
    for (const char* engine_class : {"450f", "250f", "250", "125", "50"}) {
        auto a = engine(engine_class, true);
        auto b = engine(engine_class, true);
        double on = rms(render_steady(a.get(), steady(8000, 50), engine_sample_rate / 2));
        double off = rms(render_steady(b.get(), steady(8000, -50, 0), engine_sample_rate / 2));
        EXPECT_LT(off, 0.6 * on) << engine_class;
        EXPECT_GT(off, 0) << engine_class;
    }
}

TEST_F(EngineTest, WildInputsStayInsideTheCells) {
    // Swinging rpm and bias make cycles run out before the next firing and
    // restart mid-way; nothing may read outside a cell (the sanitizer
    // watches) and the ring stays finite and clamped.
    auto e = engine("450f", true);
    e->bias[0] = 30000;
    e->bias[1] = -50000;
    e->bias_count = 2;
    const float rpms[] = {0, 20000, 300, 1e9f, -5000, NAN, 15000, INFINITY};
    for (int frame = 0; frame < 64; frame++) {
        EngineSoundInput in = steady(rpms[frame % 8], frame % 3 ? 100.0f : -100.0f, frame % 2 ? 1.0f : NAN);
        engine_sound_render(e.get(), in, 700);
    }
    for (float s : e->ring) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(fabsf(s), 16);
    }
}

TEST_F(EngineTest, OutputBytesPutSilenceAtZero) {
    struct Case {
        float s;
        int expected;
    } cases[] = {{0, 0}, {1, 127}, {-1, -127}, {0.5f, 64}, {16, 127}, {-16, -128}, {1e9f, 127}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(engine_output_sample(c.s), c.expected) << c.s;
}

TEST(EngineGain, MasterVolumeAndCompetitorVolume) {
    EngineSoundInput viewed = steady(5000, 0), other = steady(5000, 0), silent;
    other.viewed = false;
    // The default settings: volume 10, competitor volume 8.
    EXPECT_FLOAT_EQ(engine_sound_gain({1, 10, 8}, viewed), 1);
    EXPECT_FLOAT_EQ(engine_sound_gain({0.25f, 10, 8}, viewed), 0.25f);
    EXPECT_FLOAT_EQ(engine_sound_gain({1, 10, 8}, other), 0.8f);
    EXPECT_FLOAT_EQ(engine_sound_gain({0, 10, 8}, other), 0);
    EXPECT_FLOAT_EQ(engine_sound_gain({1, 10, 8}, silent), 0);
    EXPECT_FLOAT_EQ(engine_sound_gain({1, 5, 8}, other), 0.4f);
}

TEST(Positional, DistancePanAndDoppler) {
    SoundListener l;  // at the origin, right is +x, standing still
    const double here[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    const double right_49[3] = {49, 0, 0}, left_10[3] = {-10, 0, 0}, ahead_97[3] = {0, 0, -97};
    const double approach[3] = {-100, 0, 0}, recede[3] = {100, 0, 0}, supersonic[3] = {-2000, 0, 0};
    const double c = sound_seconds_per_foot;
    struct Case {
        const double* position;
        const double* velocity;
        int rate, volume, pan;
    } cases[] = {
        {here, supersonic, 44100, 32767, 0},                                     // too close for a direction
        {right_49, still, 44100, 32767 / 2, 32767},                              // 49 ft: half volume, hard right
        {left_10, still, 44100, (int)(32767 / (1 + 9 / 48.0)), -32767},          // hard left
        {ahead_97, still, 44100, 32767 / 3, 0},                                  // straight ahead
        {right_49, approach, (int)lround(44100 / (1 - 100 * c)), 32767 / 2, 32767},
        {right_49, recede, (int)lround(44100 / (1 + 100 * c)), 32767 / 2, 32767},
        {right_49, supersonic, 44100 * 8, 32767 / 2, 32767},                     // held at the top
    };
    for (const Case& k : cases) {
        PositionalParams p = positional_sound(l, k.position, k.velocity, 44100, 1);
        EXPECT_NEAR(p.rate, k.rate, 1) << k.position[0] << " " << k.velocity[0];
        EXPECT_NEAR(p.volume, k.volume, 1) << k.position[0];
        EXPECT_EQ(p.pan, k.pan) << k.position[0];
    }
    // A listener running from the sound faster than it travels hears the
    // bottom of the range; rates and volumes stay in their ranges.
    SoundListener fleeing;
    fleeing.velocity[0] = 5000;
    EXPECT_DOUBLE_EQ(sound_doppler(fleeing, left_10, still), 0.125);
    PositionalParams low = positional_sound(fleeing, left_10, still, 200, 7);
    EXPECT_EQ(low.rate, 100);
    EXPECT_EQ(low.volume, 32767);  // a gain above 1 is held at full volume
    const double bad[3] = {NAN, 0, 0};
    PositionalParams broken = positional_sound(l, bad, still, 44100, 1);
    EXPECT_EQ(broken.volume, 0);
    EXPECT_EQ(broken.rate, 44100);
}

TEST_F(EngineTest, ChannelStaysAheadAndSilenceIsSilent) {
    platform_options_set_for_tests("");
    AudioDevice* device = audio_open_capture(nullptr, 88320, 690);
    ASSERT_TRUE(device);
    EngineSound* e = engine_sound_create(device, "450f", nullptr, nullptr);
    ASSERT_TRUE(e && e->channel);
    EXPECT_NE(e->table, sound_table_builtin_four_stroke());  // the generated description was read
    SoundListener listener;
    EngineSoundInput in = steady(6000, 10);
    // Gain 0: the writer fills 0.1 s ahead, the output stays silent.
    engine_sound_update(e, in, 0, listener);
    EXPECT_EQ(e->write, engine_lead_samples);
    const uint8_t* f = audio_captured_fragment(device);
    for (int i = 0; i < 1380; i++) ASSERT_EQ(f[i], 128) << i;
    // One tick later the channel has moved 690 × 44100 / 88320 samples.
    engine_sound_update(e, in, 1, listener);
    EXPECT_EQ(e->write, engine_lead_samples + 344);
    EXPECT_EQ(e->channel->rate, 44100);
    EXPECT_EQ(e->channel->pan, 0);
    EXPECT_EQ(e->channel->volume, (int)(32767 * e->output_gain));
    int loud = 0;
    for (int tick = 0; tick < 64; tick++) {
        if (tick % 2 == 0) engine_sound_update(e, in, 1, listener);
        f = audio_captured_fragment(device);
        for (int i = 0; i < 1380; i += 2) {
            ASSERT_EQ(f[i], f[i + 1]);  // centred
            loud += f[i] != 128;
        }
    }
    EXPECT_GT(loud, 64 * 690 / 2);
    engine_sound_destroy(e);
    audio_close(device);
}

TEST_F(EngineTest, SlotsNeedAnOpenDevice) {
    engine_sound_slot_create(3, "250f", nullptr, nullptr);
    EXPECT_EQ(engine_sound_in_slot(3), nullptr);
    platform_options_set_for_tests("");
    AudioDevice* device = audio_open_capture(nullptr, 22050, 172);
    engine_sound_slot_create(3, "250f", nullptr, nullptr);
    engine_sound_slot_create(200, "250f", nullptr, nullptr);
    ASSERT_NE(engine_sound_in_slot(3), nullptr);
    EXPECT_EQ(engine_sound_in_slot(200), nullptr);
    EngineSoundInput inputs[engine_sound_slots];
    inputs[3] = steady(9000, 5);
    engine_sounds_update({1, 10, 8}, inputs);
    EXPECT_GT(engine_sound_in_slot(3)->firing_count, 0u);
    engine_sounds_destroy_all();
    EXPECT_EQ(engine_sound_in_slot(3), nullptr);
    audio_close(device);
}
