// ".braap" descriptions: the statements, bad lines, and finding the file.
#include "core/files.h"
#include "core/messages.h"
#include "sound/engine_sound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {
const int four_stroke_delays[16] = {386, 382, 377, 373, 368, 363, 359, 354, 349, 345, 340, 335, 330, 325, 320, 315};
const int start_delays[16] = {77, 72, 67, 62, 57, 52, 47, 42, 37, 32, 26, 21, 16, 10, 5, 0};

// Each test gets an empty home dir searched ahead of the test data dir, a cleared message log so
// message_recent(0) shows this test's errors, and a synthesizer with the 450f presets and no
// output channel.
struct DescriptionTest : ::testing::Test {
    TempDir home;
    std::unique_ptr<EngineSound> e = std::make_unique<EngineSound>();
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        messages_clear();
        e->channel = nullptr;
        engine_sound_defaults(e.get(), "450f");
    }
    // Loaded tables are shared between synthesizers, so they are freed here to keep one test's
    // loads out of the next.
    void TearDown() override { sound_tables_free(); }
    // Writes the text to test.braap in the home dir and reads it through its @ name; every call
    // reads into the same synthesizer, so later reads start from what earlier ones left.
    bool read(const std::string& text) {
        write_file(home / "test.braap", text);
        return engine_sound_read_description(e.get(), "@test.braap");
    }
};
}  // namespace

TEST_F(DescriptionTest, PipeStatementSpreadsTaps) {
    // The default pipe is the four-stroke preset's.
    ASSERT_TRUE(read("pipe\n"));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(e->tap_delay[i], four_stroke_delays[i]) << i;
        // The default pipe spreads a gain of -0.85 evenly over all 16 taps.
        EXPECT_FLOAT_EQ(e->tap_gain[i], -0.85f / 16) << i;
    }
    // First and last equal: one tap with the full gain at the pipe's length.
    ASSERT_TRUE(read("pipe 2 1 -0.5 3 3\n"));
    for (int i = 0; i < 16; i++) {
        // With first and last tap equal, only tap 3 takes a delay from the pipe, and it gets the
        // whole gain of -0.5.
        EXPECT_EQ(e->tap_delay[i], i == 3 ? 154 : start_delays[i]) << i;
        EXPECT_FLOAT_EQ(e->tap_gain[i], i == 3 ? -0.5f : 0) << i;
    }
    // Out-of-range taps are clamped; a reversed range or unusable numbers
    // change nothing; a pipe longer than the ring is held at its end.
    ASSERT_TRUE(read("pipe 3 1 -0.4 -7 99\n"));
    // The first number is the pipe length in feet: tap 0 of this 3 ft pipe is 3 times
    // engine_samples_per_foot.
    EXPECT_EQ(e->tap_delay[0], (int)(3 * engine_samples_per_foot));
    EXPECT_FLOAT_EQ(e->tap_gain[15], -0.4f / 16);
    // Four statements in one file: the reversed range 9..4 and the nan length are skipped, 1e30 ft
    // is held at the ring's last sample on tap 5, and the -3 ft pipe leaves tap 6 at a delay of 1.
    ASSERT_TRUE(read("pipe 2 1 -0.5 9 4\npipe nan 1 -0.5 0 15\npipe 1e30 1 -0.5 5 5\npipe -3 1 -0.5 6 6\n"));
    for (int i = 0; i < 16; i++) {
        int delay = i == 5 ? engine_ring_samples - 1 : i == 6 ? 1 : start_delays[i];
        EXPECT_EQ(e->tap_delay[i], delay) << i;
        EXPECT_FLOAT_EQ(e->tap_gain[i], i == 5 || i == 6 ? -0.5f : 0) << i;
    }
}

TEST_F(DescriptionTest, NumbersListsAndBadLines) {
    std::string long_line = "bias";
    // 150 numbers go in, but the bias list keeps only the first 100.
    for (int i = 0; i < 150; i++) long_line += " " + std::to_string(i);
    std::string junk(5000, 'x');
    // Comments, unknown words, a 5000-character line and a statement with no numbers are skipped
    // without failing the read.
    ASSERT_TRUE(read("# a comment\nminrpm 1500 # idle\nlowtorque -4\nhightorque inf\nscale 1.5 abc 3\n" + long_line +
                     "\nblah blah\n" + junk + "\nsoundtable\nminrpm\n"));
    EXPECT_EQ(e->min_rpm, 1500);
    EXPECT_EQ(e->low_torque, -4);
    EXPECT_EQ(e->high_torque, 2.5f);  // the preset: inf is not a number here
    // The scale list stops at the first word that is not a number, so only 1.5 is kept.
    EXPECT_EQ(e->scale_count, 1);
    EXPECT_EQ(e->scale[0], 1.5f);
    EXPECT_EQ(e->bias_count, 100);
    EXPECT_EQ(e->bias[99], 99);
    // Empty lists keep what was there, so every firing still finds an entry.
    ASSERT_TRUE(read("bias\nscale   # nothing\n"));
    EXPECT_EQ(e->bias_count, 100);
    EXPECT_EQ(e->scale_count, 1);
    // Equal load ends make load a switch, never a division by zero.
    ASSERT_TRUE(read("lowtorque 3\nhightorque 3\n"));
    // With both ends at 3, a torque of 2.9 gives load 0 and a torque of 3 gives load 1.
    EXPECT_EQ(engine_sound_load(e.get(), 2.9f), 0);
    EXPECT_EQ(engine_sound_load(e.get(), 3), 1);
    // A description that cannot be found is the only case here where the read returns false.
    EXPECT_FALSE(engine_sound_read_description(e.get(), "@missing.braap"));
}

TEST_F(DescriptionTest, SoundTableStatement) {
    const SoundTable* before = e->table;
    // A table that cannot be read logs an error and leaves the current table, yet the description
    // read still succeeds.
    ASSERT_TRUE(read("soundtable @nowhere.tbl\n"));
    EXPECT_STREQ(message_recent(0), "Error reading '@nowhere.tbl'");
    EXPECT_EQ(e->table, before);
    ASSERT_TRUE(read("soundtable default_two_stroke\n"));
    EXPECT_EQ(e->table, sound_table_builtin_two_stroke());
    // An absolute path is refused like a missing file, with the same message.
    ASSERT_TRUE(read("soundtable /etc/passwd\n"));
    EXPECT_STREQ(message_recent(0), "Error reading '/etc/passwd'");
    EXPECT_EQ(e->table, sound_table_builtin_two_stroke());
    ASSERT_TRUE(read("soundtable @sounds/250f.tbl\n"));
    const SoundTable* loaded = e->table;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->rows, 5);
    // Loaded once, shared after that.
    auto other = std::make_unique<EngineSound>();
    other->channel = nullptr;
    engine_sound_defaults(other.get(), "250f");
    write_file(home / "other.braap", "soundtable @sounds/250f.tbl\n");
    ASSERT_TRUE(engine_sound_read_description(other.get(), "@other.braap"));
    // A second synthesizer naming the same table file gets the same table pointer back.
    EXPECT_EQ(other->table, loaded);
}

TEST_F(DescriptionTest, FindingTheDescription) {
    char used[256];
    struct Case {
        const char* engine_class;
        const char* texture;
        const char* file_name;
        std::vector<std::string> files;  // written into the home directory
        const char* expected;           // null: the presets stay
    } cases[] = {
        {"125", "@cr125-red.png", nullptr, {"cr125-red.braap", "cr125.braap"}, "@cr125-red.braap"},
        {"125", "@cr125-red.png", nullptr, {"cr125.braap"}, "@cr125.braap"},
        {"125", "@cr125-red.png", nullptr, {}, "@default125.braap"},
        {"250f", "@paint.v2/crf-blue", nullptr, {"paint.v2/crf.braap"}, "@paint.v2/crf.braap"},
        {"450f", "@yz450f.png", "@special.snd", {"special.braap", "yz450f.braap"}, "@special.braap"},
        {"450f", "", nullptr, {}, "@default450f.braap"},
        {"50", nullptr, nullptr, {}, "@default50.braap"},
        {"250", "@a-b.png", nullptr, {}, "@default250.braap"},
        {"999", "@unknown-paint.png", nullptr, {}, nullptr},
    };
    // Each case gets its own empty home dir, so no case finds files written by another.
    for (const Case& c : cases) {
        TempDir dir;
        files_set_search_dirs(dir.path.c_str(), test_data_dir().c_str());
        // Each written description sets minrpm to 1234, which shows it was the file that got read
        // and not a default from the test data.
        for (const std::string& f : c.files) write_file(dir / f, "minrpm 1234\n");
        engine_sound_defaults(e.get(), c.engine_class);
        const char* got = engine_sound_find_description(e.get(), c.engine_class, c.texture, c.file_name, used,
                                                        sizeof used);
        // For an unknown class nothing is found, and the synthesizer keeps its preset pipe.
        if (!c.expected) {
            EXPECT_EQ(got, nullptr);
            EXPECT_FLOAT_EQ(e->tap_gain[0], -0.046875f);  // two-stroke preset pipe kept
            continue;
        }
        ASSERT_NE(got, nullptr) << c.expected;
        EXPECT_STREQ(got, c.expected);
        if (!c.files.empty()) {
            EXPECT_EQ(e->min_rpm, 1234) << c.expected;
        }
    }
}
