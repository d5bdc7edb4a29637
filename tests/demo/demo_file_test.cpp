// The demo file's header and chunks: written and read back, and every
// damaged or hostile header refused or bounded.
#include "test_support.h"
#include "core/files.h"
#include "demo/demo.h"
#include "demo/demo_file.h"
#include "race/race.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
struct DemoFile : ::testing::Test {
    TempDir dir;
    std::string path = dir / "x.zrdemo";
    // Parses BYTES as a demo header; false when refused.
    bool parse(const std::string& bytes, DemoHeader* h, long* body) {
        write_file(path, bytes);
        ZFile* f = file_open(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        bool ok = demo_header_parse(f, h, body);
        file_close(f);
        return ok;
    }
};

TEST_F(DemoFile, HeaderRoundTripsWithEveryProfileField) {
    DemoHeader h;
    h.riders = 2;
    h.time_limit = 7680;
    h.laps = 3;
    h.gate_drop = 1700;
    strcpy(h.track, "rabbithill");
    strcpy(h.rider[0].bike, "CR 125");
    strcpy(h.rider[0].helmet, "helmet2");
    strcpy(h.rider[0].number, "7");
    strcpy(h.rider[0].name, "Anna");
    strcpy(h.rider[1].bike, "YZ 250");
    strcpy(h.rider[1].gear, "gear1");
    strcpy(h.rider[1].number, "123");
    strcpy(h.rider[1].name, "Roborider");
    std::string text = demo_header_text(h, h.gate_drop);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "ZR06 2 7680 3 1700\n");
    DemoHeader back;
    long body = 0;
    ASSERT_TRUE(parse(text + "BODY", &back, &body));
    EXPECT_EQ(body, (long)text.size());
    EXPECT_EQ(back.version, 6);
    EXPECT_EQ(back.riders, 2);
    EXPECT_EQ(back.time_limit, 7680);
    EXPECT_EQ(back.laps, 3);
    EXPECT_EQ(back.gate_drop, 1700);
    EXPECT_STREQ(back.track, "rabbithill");
    EXPECT_STREQ(back.rider[0].bike, "CR 125");
    EXPECT_STREQ(back.rider[0].helmet, "helmet2");
    EXPECT_STREQ(back.rider[0].gear, "");
    EXPECT_STREQ(back.rider[1].gear, "gear1");
    EXPECT_STREQ(back.rider[1].number, "123");
    EXPECT_STREQ(back.rider[1].name, "Roborider");
    // A small gate drop is written four wide, so the closing header of a
    // recording keeps its length.
    EXPECT_EQ(demo_header_text(h, 95).size(), demo_header_text(h, 1792).size());
}

TEST_F(DemoFile, OlderVersionsAndNewerExtrasRead) {
    DemoHeader h;
    long body = 0;
    // Version 5: two lines per rider, no name; no gate drop means 14 s.
    std::string v5 = "ZR05 2 0 5\ntrack1\nbikeA|a|b|c|d\n12\nbikeB\n3\n";
    ASSERT_TRUE(parse(v5 + "\x01\x02", &h, &body));
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.gate_drop, 1792);
    EXPECT_EQ(body, (long)v5.size());
    EXPECT_STREQ(h.rider[0].helmet, "d");
    EXPECT_STREQ(h.rider[1].bike, "bikeB");
    EXPECT_STREQ(h.rider[1].number, "3");
    // Version 6 with lines a newer writer added before the empty line, and
    // fields beyond the fifth.
    std::string v6 = "ZR06 1 0 2 1800\ntrack1\nbike|g|b|w|h|extra|more\n9\nName\nnew line\nanother\n\n";
    ASSERT_TRUE(parse(v6, &h, &body));
    EXPECT_EQ(body, (long)v6.size());
    EXPECT_STREQ(h.rider[0].helmet, "h");
    EXPECT_STREQ(h.rider[0].name, "Name");
    // Three fields are enough.
    ASSERT_TRUE(parse("ZR04 0 100\nt\n", &h, &body));
    EXPECT_EQ(h.laps, 0);
}

TEST_F(DemoFile, BadHeadersAreRefused) {
    const char* bad[] = {
        "",                                     // empty
        "XR06 1 0 1 1800\nt\n",                 // magic
        "ZR03 0 0 1 1800\nt\n",                 // version too old
        "ZR07 0 0 1 1800\nt\n",                 // too new
        "ZR06 1\nt\n",                          // fewer than three fields
        "ZR06 161 0 1 1800\nt\n",               // more riders than slots
        "ZR06 -1 0 1 1800\nt\n",                // negative count
        "ZR06 0 0 1 1800\n\n",                  // no track
        "ZR06 0 0 1 1800\n../../etc\n",         // a track outside the data
        "ZR06 0 0 1 1800\n/etc\n",              // absolute
        "ZR06 2 0 1 1800\nt\nb|||\n1\nA\n\n",   // cut short after one rider
        "ZR06 1 0 1 1800\nt\nb|||\n1\nA\n",     // no empty line
    };
    for (const char* text : bad) {
        DemoHeader h;
        long body = -1;
        EXPECT_FALSE(parse(text, &h, &body)) << text;
    }
}

TEST_F(DemoFile, ProfileTextIsMadePrintableAndLengthsBounded) {
    DemoHeader h;
    long body = 0;
    std::string long_name(5000, 'x');
    std::string text = "ZR06 1 -5 -3 -9\nt\nbi\x1b[2Jke|g\tg|||\n12345\n" + long_name + "\x07\n\n";
    ASSERT_TRUE(parse(text, &h, &body));
    EXPECT_STREQ(h.rider[0].bike, "bi?[2Jke");
    EXPECT_STREQ(h.rider[0].gear, "g?g");
    EXPECT_STREQ(h.rider[0].number, "123");
    EXPECT_EQ(strlen(h.rider[0].name), sizeof h.rider[0].name - 1);
    EXPECT_EQ(body, (long)text.size());
    // A negative length and gate drop are not a race's.
    EXPECT_EQ(h.time_limit, 0);
    EXPECT_EQ(h.laps, 0);
    EXPECT_EQ(h.gate_drop, 0);
}

// The paints a demo names are read as untrusted names: a demo rider wears
// only data file "@" names that stay inside the searched directories, whole
// and made printable; anything else leaves it the bike's own paint there.
TEST_F(DemoFile, DemoRidersWearOnlySafePaintNames) {
    struct Case {
        std::string named;
        const char* worn;
    };
    const std::string long_name = "@" + std::string(70, 'p') + ".png";
    const Case cases[] = {
        {"@rider_body-red.png", "@rider_body-red.png"},
        {"@paints/wheels-gold.png", "@paints/wheels-gold.png"},
        {"", ""},
        {"@", ""},
        {"@../config", ""},
        {"@a/../../b.png", ""},
        {"@/etc/passwd", ""},
        {"/etc/passwd", ""},
        {"rider_body-red.png", ""},
        {"..\\x.png", ""},
        {long_name, ""},  // cut to fit, it would name another file
        {"@a\x01z.png", "@a?z.png"},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    // One rider per case, wearing the case's name in all four places.
    std::string text = "ZR06 " + std::to_string(n) + " 0 1 1800\nrabbithill\n";
    for (const Case& c : cases)
        text += "kx125|" + c.named + "|" + c.named + "|" + c.named + "|" + c.named + "\n7\nRider\n\n";
    write_file(path, text);
    auto demo = std::make_unique<Demo>();
    DemoHeader h;
    ASSERT_TRUE(demo_open_playback(demo.get(), path.c_str(), &h));
    ASSERT_EQ(h.riders, n);
    for (const Case& c : cases) {
        Entrant e;
        ASSERT_TRUE(demo_next_entrant(demo.get(), &e));
        EXPECT_STREQ(e.bike, "kx125");
        for (int k = 0; k < entrant_paint_count; k++) EXPECT_STREQ(e.paints[k], c.worn) << c.named << " paint " << k;
    }
    Entrant past;
    EXPECT_FALSE(demo_next_entrant(demo.get(), &past));
    demo_close_playback(demo.get());
}

TEST_F(DemoFile, ChunkLengthsChainAndAreBounded) {
    ZFile* f = file_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    int last = 0;
    uint8_t states[2 * demo_state_record] = {};
    ASSERT_TRUE(demo_chunk_write(f, &last, 16, demo_chunk_states, states, sizeof states));
    ASSERT_TRUE(demo_chunk_write(f, &last, 20, demo_chunk_message, "hello", 5));
    ASSERT_TRUE(demo_chunk_write(f, &last, 32, demo_chunk_states, states, demo_state_record));
    file_close(f);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 3u * demo_chunk_header + sizeof states + 5 + demo_state_record);
    // The second chunk stores 5 XOR 88.
    EXPECT_EQ((uint8_t)bytes[demo_chunk_header + sizeof states], 5 ^ 88);

    f = file_open(path.c_str(), "rb");
    long size = file_length(f), at = 0;
    EXPECT_EQ(size, (long)bytes.size());
    int lengths[3] = {88, 5, 44}, ticks[3] = {16, 20, 32}, types[3] = {1, 2, 1};
    last = 0;
    for (int i = 0; i < 3; i++) {
        DemoChunkHead head;
        ASSERT_TRUE(demo_chunk_read_head(f, at, size, last, &head)) << i;
        EXPECT_EQ(head.length, lengths[i]);
        EXPECT_EQ(head.tick, ticks[i]);
        EXPECT_EQ(head.type, types[i]);
        at += demo_chunk_header + head.length;
        last = head.length;
        ASSERT_TRUE(file_seek(f, at) || at == size);
    }
    DemoChunkHead head;
    EXPECT_FALSE(demo_chunk_read_head(f, at, size, last, &head)) << "a short read is the end";
    file_close(f);

    // A payload running past the end of the file ends the demo; so does a
    // state chunk longer than every rider's whole history.
    struct Case {
        uint32_t length;
        int type;
        long file_size;
        bool ok;
    } cases[] = {
        {100, 2, 9 + 100, true},
        {100, 2, 9 + 99, false},
        {(uint32_t)demo_states_payload_max, 1, 1L << 30, true},
        {(uint32_t)demo_states_payload_max + 44, 1, 1L << 30, false},
        {0xfffffff0u, 2, 1L << 30, false},
    };
    for (const Case& c : cases) {
        uint8_t raw[demo_chunk_header] = {};
        for (int i = 0; i < 4; i++) raw[i] = (uint8_t)(c.length >> (8 * i));
        raw[8] = (uint8_t)c.type;
        write_file(path, std::string((const char*)raw, sizeof raw));
        f = file_open(path.c_str(), "rb");
        EXPECT_EQ(demo_chunk_read_head(f, 0, c.file_size, 0, &head), c.ok) << c.length << " " << c.file_size;
        file_close(f);
    }
}
}  // namespace
