// Sound table files: reading, remap lists, and every malformed form giving
// its message while nothing of the table is kept.
#include "pitch.h"
#include "core/files.h"
#include "core/messages.h"
#include "sound/sound_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Each value becomes two bytes, low byte first. The tests expect 0x4000 to read back as 0.5 and
// 0x8000 as -1.0.
std::string s16(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += (char)(v & 0xff);
        out += (char)((v >> 8) & 0xff);
    }
    return out;
}

// Each test gets its own data directory for file lookups, an empty message list and two sample
// files: a.raw with twelve samples, and empty.raw with none. TearDown frees the tables so none
// cached here survive into the next test.
struct TableTest : ::testing::Test {
    TempDir data;
    void SetUp() override {
        files_set_search_dirs(nullptr, data.path.c_str());
        messages_clear();
        write_file(data / "a.raw", s16({0, 0x4000, 0x8000, 0x7fff, 0, 0, 0, 0, 0, 0, 0, 0}));
        write_file(data / "empty.raw", "");
    }
    void TearDown() override { sound_tables_free(); }
};
}  // namespace

TEST_F(TableTest, ReadsValuesSamplesAndRemaps) {
    // Cells follow row by row, (0,0) to (1,1). Each cell line holds its remap entries ending in
    // -1, then a cycle count, then a sample file.
    write_file(data / "t.tbl",
               "SOUNDTABLE 2 2\n1000 9000\n0 1\n"
               "5 7 -1 4 @a.raw\n"
               "-1 0.25 @a.raw\n"
               "-1 100 @a.raw\n"
               "2 0 -1 3.5 @a.raw\n");
    // get loads and caches the table. find returns only what is already cached, and a second get
    // hands back the same pointer.
    const SoundTable* t = sound_table_get("@t.tbl");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sound_table_find("@t.tbl"), t);
    EXPECT_EQ(sound_table_get("@t.tbl"), t);
    EXPECT_EQ(t->row_values, (std::vector<float>{1000, 9000}));
    EXPECT_EQ(t->column_values, (std::vector<float>{0, 1}));
    const SoundCell& c00 = sound_table_cell(t, 0, 0);
    ASSERT_EQ(c00.length, 12);
    EXPECT_FLOAT_EQ(c00.samples[1], 0.5f);
    EXPECT_FLOAT_EQ(c00.samples[2], -1.0f);
    EXPECT_EQ(c00.remap, (std::vector<int>{1, 3}));  // reduced modulo 4
    // Without a remap list, 0.25 cycles is raised to one firing. In the next cell, 100 is cut to
    // twelve, the sample count of a.raw.
    EXPECT_EQ(sound_table_cell(t, 0, 1).cycles, 1);     // at least one firing
    EXPECT_EQ(sound_table_cell(t, 1, 0).cycles, 12);    // at most one per sample
    // 3.5 cycles keeps three whole ones, and the remap entries 2 and 0 already fall within that
    // range.
    EXPECT_EQ(sound_table_cell(t, 1, 1).whole_cycles, 3);
    EXPECT_EQ(sound_table_cell(t, 1, 1).remap, (std::vector<int>{2, 0}));
    // The sample file is read once for all four cells.
    EXPECT_EQ(sound_table_cell(t, 1, 1).samples, c00.samples);
    // A good table leaves no message behind.
    EXPECT_EQ(message_recent(0), nullptr);
}

// Header and number errors name the table file. Errors inside a cell are prefixed with its
// zero-based (row, column); in the 1×2 head, the second cell is (0, 1). In every case nothing is
// cached.
TEST_F(TableTest, MalformedTablesGiveTheirMessage) {
    const std::string head = "SOUNDTABLE 1 2\n0\n0 1\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "Error reading '@t.tbl'"},
        {"SOUNDTABLE 0 2\n", "Error reading '@t.tbl'"},
        {"SOUNDTABLE -1 1\n0\n0\n-1 1 @a.raw\n", "Error reading '@t.tbl'"},
        {"SOUNDTABLE 100000 100000\n", "Error reading '@t.tbl'"},
        {"SOUNDTABLE 1 1\n100\n", "Error reading '@t.tbl'"},
        {"SOUNDTABLE 1 1\nnan\n0\n-1 1 @a.raw\n", "Error reading '@t.tbl'"},
        {"TABLE 1 1\n0\n0\n-1 1 @a.raw\n", "Error reading '@t.tbl'"},
        {head + "-1 1 @a.raw\n3 x -1 1 @a.raw\n", "(0, 1) Bad remap entry"},
        {head + "-2 -1 1 @a.raw\n", "(0, 0) Bad remap entry"},
        {head + "1 2 3", "(0, 0) Bad remap entry"},
        {head + "-1 1 @missing.raw\n-1 1 @a.raw\n", "(0, 0) Error reading '@missing.raw'"},
        {head + "-1 1 @a.raw\n-1 1 @empty.raw\n", "(0, 1) Error reading '@empty.raw'"},
        {head + "-1 1 /etc/hostname\n-1 1 @a.raw\n", "(0, 0) Error reading '/etc/hostname'"},
        {head + "-1 1 @../a.raw\n-1 1 @a.raw\n", "(0, 0) Error reading '@../a.raw'"},
        {head + "-1 inf @a.raw\n-1 1 @a.raw\n", "Error reading '@t.tbl'"},
        {head + "-1 1 @a.raw\n-1", "Error reading '@t.tbl'"},
    };
    // Freeing the tables and clearing the messages before each case means an earlier case's table
    // cannot satisfy get, and the message checked is this case's own.
    for (const Case& c : cases) {
        messages_clear();
        sound_tables_free();
        write_file(data / "t.tbl", c.text);
        EXPECT_EQ(sound_table_get("@t.tbl"), nullptr) << c.text;
        EXPECT_EQ(sound_table_find("@t.tbl"), nullptr) << c.text;
        ASSERT_NE(message_recent(0), nullptr) << c.text;
        EXPECT_STREQ(message_recent(0), c.message) << c.text;
    }
    messages_clear();
    // A missing table file reports the same message as a malformed one.
    EXPECT_EQ(sound_table_get("@none.tbl"), nullptr);
    EXPECT_STREQ(message_recent(0), "Error reading '@none.tbl'");
}

TEST_F(TableTest, CyclesStartInRecordedOrderOrByRemap) {
    // Three cycles of ten samples; each firing starts one of them.
    std::string samples;
    // Samples 0–9 hold 1000, samples 10–19 hold 2000, and samples 20–29 hold 3000. Dividing a
    // sample index by ten therefore gives the cycle it belongs to.
    for (int i = 0; i < 30; i++) samples += s16({1000 * (i / 10 + 1)});
    write_file(data / "cycles.raw", samples);
    write_file(data / "t.tbl", "SOUNDTABLE 1 2\n0\n0 1\n-1 3 @cycles.raw\n2 0 -1 3 @cycles.raw\n");
    write_file(data / "t.braap", "soundtable @t.tbl\n");
    auto e = std::make_unique<EngineSound>();
    e->channel = nullptr;
    for (int column = 0; column < 2; column++) {
        engine_sound_defaults(e.get(), "450f");
        ASSERT_TRUE(engine_sound_read_description(e.get(), "@t.braap"));
        EngineSoundInput in;
        in.silent = false;
        in.rpm = 6000;
        // With column values 0 and 1, the test expects torque -100 to pick the cell without a
        // remap list and torque 100 the cell with remap 2, 0.
        in.torque = column ? 100.0f : -100.0f;
        std::vector<int> starts;
        while (starts.size() < 7) {
            // Rendering one sample at a time catches each firing as it happens. The test reads
            // position >> 10 as the sample index, so dividing by ten names the cycle that the
            // firing just started.
            uint32_t before = e->firing_count;
            engine_sound_render(e.get(), in, 1);
            if (e->firing_count != before) starts.push_back((int)(e->oscillators[1].position >> 10) / 10);
        }
        std::vector<int> expected = column ? std::vector<int>{2, 0, 2, 0, 2, 0, 2}
                                           : std::vector<int>{0, 1, 2, 0, 1, 2, 0};
        EXPECT_EQ(starts, expected) << column;
    }
}

// Rows 5000, 5000, 2000 put equal neighbours and a descending pair in one table, and both column
// values are 1. The rpm values tried fall below, between, on and above the rows, and the
// oscillator weights must stay finite and sum to at most one.
TEST_F(TableTest, EqualAndUnsortedRowsStayFinite) {
    write_file(data / "t.tbl",
               "SOUNDTABLE 3 2\n5000 5000 2000\n1 1\n"
               "-1 1 @a.raw\n-1 1 @a.raw\n-1 1 @a.raw\n-1 1 @a.raw\n-1 1 @a.raw\n-1 1 @a.raw\n");
    write_file(data / "t.braap", "soundtable @t.tbl\n");
    auto e = std::make_unique<EngineSound>();
    e->channel = nullptr;
    engine_sound_defaults(e.get(), "125");
    ASSERT_TRUE(engine_sound_read_description(e.get(), "@t.braap"));
    for (float rpm : {1000.0f, 3000.0f, 5000.0f, 9000.0f}) {
        EngineSoundInput in;
        in.silent = false;
        in.rpm = rpm;
        in.torque = 0.5f;
        engine_sound_render(e.get(), in, 2000);
        float total = 0;
        for (const EngineOscillator& o : e->oscillators) {
            ASSERT_TRUE(std::isfinite(o.weight)) << rpm;
            if (o.samples) total += o.weight;
        }
        EXPECT_LE(total, 1.0f + 1e-6f) << rpm;
    }
    // The whole ring is checked once, after all four renders.
    for (float s : e->ring) ASSERT_TRUE(std::isfinite(s));
}
