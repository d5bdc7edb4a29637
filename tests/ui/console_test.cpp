// The console line: editing keys, the history walking back and forth with
// the edited line kept, chat rules; the command table's matching and the
// texts of the commands that need no window.
#include "core/config.h"
#include "core/game_time.h"
#include "core/messages.h"
#include "ui/commands.h"
#include "ui/console.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The console and commands read global config, the log, the console, the keycam and the game
// clock, so each test resets all of them; the clock starts at 100.
struct ConsoleFixture : ::testing::Test {
    void SetUp() override {
        config_defaults();
        messages_clear();
        g_console = Console{};
        g_keycam = KeyCam{};
        g_game_clock = 100;
    }
    // Feeds each byte as a console_key_char key, as typing would.
    static void type(const char* text) {
        for (const char* p = text; *p; p++) console_key(&g_console, console_key_char, *p);
    }
    // Newest message, or an empty string for an empty log, so results compare with EXPECT_EQ.
    static std::string last() {
        const char* m = message_recent(0);
        return m ? m : "";
    }
};
}  // namespace

TEST_F(ConsoleFixture, LineEditing) {
    type("abd");
    // Left puts the cursor before 'd', so 'c' is inserted there instead of appended.
    console_key(&g_console, console_key_left);
    type("c");
    EXPECT_STREQ(g_console.line, "abcd");
    console_key(&g_console, console_key_home);
    // Home then Delete removes 'a'; End then Backspace removes 'd', leaving "bc".
    console_key(&g_console, console_key_delete);
    console_key(&g_console, console_key_end);
    console_key(&g_console, console_key_backspace);
    EXPECT_STREQ(g_console.line, "bc");
    console_key(&g_console, console_key_home);
    console_key(&g_console, console_key_backspace);  // nothing before the cursor
    console_key(&g_console, console_key_left);
    EXPECT_EQ(g_console.cursor, 0);
    // Control characters are not typed; the line stops at its length.
    console_key(&g_console, console_key_char, '\x1b');
    EXPECT_STREQ(g_console.line, "bc");
    std::string long_text(200, 'x');
    type(long_text.c_str());
    // 200 characters typed, but the line holds only console_line_max of them.
    EXPECT_EQ(strlen(g_console.line), (size_t)console_line_max);
}

TEST_F(ConsoleFixture, HistoryWalksBackAndForth) {
    // Enter on each command stores it in the history and clears the line.
    for (const char* line : {"/togglefps", "/toggletime", "/togglespeed"}) {
        type(line);
        console_key(&g_console, console_key_enter);
        EXPECT_STREQ(g_console.line, "");
    }
    ASSERT_EQ(g_console.history_count, 3);
    type("draft");
    // The unsent draft is set aside while browsing, and moving down past the newest entry brings
    // it back.
    console_key(&g_console, console_key_up);
    EXPECT_STREQ(g_console.line, "/togglespeed");
    console_key(&g_console, console_key_up);
    console_key(&g_console, console_key_up);
    EXPECT_STREQ(g_console.line, "/togglefps");
    console_key(&g_console, console_key_up);  // the oldest stays
    EXPECT_STREQ(g_console.line, "/togglefps");
    // An edit to a browsed line is kept at its place in the history.
    type("x");
    console_key(&g_console, console_key_down);
    EXPECT_STREQ(g_console.line, "/toggletime");
    console_key(&g_console, console_key_up);
    EXPECT_STREQ(g_console.line, "/togglefpsx");
    console_key(&g_console, console_key_down);
    console_key(&g_console, console_key_down);
    // Three downs from /toggletime pass /togglespeed and return to the draft; a fourth down stays
    // on it.
    console_key(&g_console, console_key_down);
    EXPECT_STREQ(g_console.line, "draft");
    console_key(&g_console, console_key_down);
    EXPECT_STREQ(g_console.line, "draft");
    // At most 100 lines are kept, the newest first.
    for (int i = 0; i < 120; i++) {
        console_set_line(&g_console, ("/randdump" + std::to_string(i)).c_str());
        console_key(&g_console, console_key_enter);
    }
    EXPECT_EQ(g_console.history_count, console_history_max);
    // history[0] is the newest, so after 120 more entries it holds the last one entered.
    EXPECT_STREQ(g_console.history[0], "/randdump119");
    // The message log view scrolls within its range.
    for (int i = 0; i < 1000; i++) console_key(&g_console, console_key_page_up);
    EXPECT_EQ(g_console.scroll, console_scroll_max);
    for (int i = 0; i < 1000; i++) console_key(&g_console, console_key_page_down);
    EXPECT_EQ(g_console.scroll, 0);
}

TEST_F(ConsoleFixture, ChatWithoutAServer) {
    // A line without a leading slash is chat; with no connection hook it is refused with a message
    // and left in place.
    type("hello");
    console_key(&g_console, console_key_enter);
    EXPECT_EQ(last(), "Not connected to server");
    EXPECT_STREQ(g_console.line, "hello");  // not accepted: stays
    // A line that never went out starts no wait.
    g_game_clock += 1;
    console_key(&g_console, console_key_enter);
    EXPECT_EQ(last(), "Not connected to server");
    EXPECT_STREQ(g_console.line, "hello");
    // With a connection the line goes out at once and is accepted.
    static std::string sent;
    // Hooks the test installs and clears before its last check, so a failing expectation cannot
    // leave a connection in place for later tests.
    console_connected = [] { return true; };
    console_send_chat = [](const char* text) { sent = text; };
    console_key(&g_console, console_key_enter);
    EXPECT_EQ(sent, "hello");
    EXPECT_STREQ(g_console.line, "");
    // An accepted chat line also enters the history.
    EXPECT_STREQ(g_console.history[0], "hello");
    // The next within 2 s of it is refused and stays; after them it goes.
    sent.clear();
    type("again");
    // 1.5 s after the accepted send is inside the 2 s wait; another 0.6 s makes 2.1 s, past it.
    g_game_clock += 1.5;
    console_key(&g_console, console_key_enter);
    EXPECT_EQ(last(), "No one likes a spammer");
    EXPECT_EQ(sent, "");
    EXPECT_STREQ(g_console.line, "again");
    g_game_clock += 0.6;
    console_key(&g_console, console_key_enter);
    console_connected = nullptr;
    console_send_chat = nullptr;
    EXPECT_EQ(sent, "again");
}

TEST_F(ConsoleFixture, MatchingExactWordAndPrefix) {
    static std::string seen;
    // Exact needs the whole line to equal the name. Word allows the name alone or followed by a
    // space, with args after that space. Prefix needs only the start, and args are the rest as is:
    // "fov 90" gives " 90" and "fovx 3" gives "x 3".
    const ConsoleCommand table[] = {
        {"ab", match_exact, [](const char* a) { seen = std::string("exact:") + a; }},
        {"log", match_word, [](const char* a) { seen = std::string("word:") + a; }},
        {"fov", match_prefix, [](const char* a) { seen = std::string("prefix:") + a; }},
    };
    struct Case {
        const char* line;
        const char* want;  // null: no command
    } cases[] = {
        {"ab", "exact:"}, {"abc", nullptr},       {"ab x", nullptr},       {"log", "word:"},
        {"log e 5", "word:e 5"}, {"logx", nullptr}, {"fov 90", "prefix: 90"}, {"fovx 3", "prefix:x 3"},
        {"fo", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases) {
        // command_find sets args only when it finds a command, and the test reads them only then.
        const char* args = nullptr;
        const ConsoleCommand* found = command_find(table, 3, c.line, &args);
        if (!c.want) {
            EXPECT_EQ(found, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.line;
        found->run(args);
        EXPECT_EQ(seen, c.want) << c.line;
    }
}

TEST_F(ConsoleFixture, CommandTexts) {
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"/fovx 3", "Usage: fov <degrees>"},
        {"/fov 200", "fov set"},
        {"/togglefps", "FPS display ON"},
        {"/togglefps", "FPS display OFF"},
        {"\\toggletime", "Time display ON"},
        {"/bbopt 12", "Billboard optimization window is now 12"},
        {"/bbopt junk", "Billboard optimization window is now 12"},
        {"/messagelines 7", "Maximum showing messages is now 7"},
        {"/messagelines 100000", "Maximum showing messages is now 40"},
        {"/messagelines -3", "Maximum showing messages is now 0"},
        {"/mapscale 100", "Map scale set to 8.000000"},
        {"/mapscale nan", "Map scale set to 8.000000"},
        {"/demobackups 3", "Now keeping 3 demo backups"},
        {"/demobackups 150", "Now keeping 100 demo backups"},
        {"/demobackups -2", "Now keeping 0 demo backups"},
        {"/log e 5", "Logging 0x1, spacing 5.000000"},
        {"/log", "Logging 0x0, spacing 10.000000"},
        {"/reportstutter 0.25", "Stutter threshold set to 0.250000"},
        {"/camangle 10", "Usage: camangle <yaw> <pitch>"},
        {"/hfvol", "0.000000"},  // no ground: nothing to add up
        {"/savetrackinfo", ""},  // nothing without a track
        {"/forcereload", "Track will be reloaded on next restart"},
        {"/sendfile a/b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile ..", "Can't open file"},
        {"/readsetup ../config", "Refused file name \"../config\""},
        {"/writekeys /etc/passwd", "Refused file name \"/etc/passwd\""},
        {"/namedemo best", "No demo is being recorded"},
        {"/togglekeycam", "Keycam mode ON"},
    };
    for (const Case& c : cases) {
        messages_clear();
        // console_run_line accepts every line here, including usage errors and refused file names;
        // only the message differs.
        EXPECT_TRUE(console_run_line(c.line, g_game_clock)) << c.line;
        EXPECT_EQ(last(), c.want) << c.line;
    }
    // State left by the cases: fov at its maximum from /fov 200, message_lines 0 from -3, keycam
    // on.
    EXPECT_EQ(g_config.fov.value, g_config.fov.maximum);
    EXPECT_EQ(g_config.message_lines, 0);
    EXPECT_EQ(g_keycam.on, 1);
    // Unknown commands are accepted silently.
    messages_clear();
    EXPECT_TRUE(console_run_line("/nosuchcommand", g_game_clock));
    EXPECT_EQ(message_recent(0), nullptr);
}

TEST_F(ConsoleFixture, CameraKeysFileIsReadWholeOrNotAtAll) {
    std::vector<CameraKey> keys;
    // Nine numbers per key and blank lines skipped; the eighth field is the fov and the ninth the
    // tick.
    ASSERT_TRUE(camera_keys_parse("1 2 3 0 0 0 1 60 128\n\n4 5 6 0 0 0 1 70 0\n", &keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].tick, 0);
    EXPECT_FLOAT_EQ(keys[1].fov, 70);
    std::vector<CameraKey> untouched = keys;
    // A short line or a nan fails the whole parse and leaves keys as they were.
    EXPECT_FALSE(camera_keys_parse("1 2 3 0 0 0 1 60 128\n1 2 3\n", &keys));
    EXPECT_FALSE(camera_keys_parse("1 2 3 0 0 0 1 nan 128\n", &keys));
    EXPECT_EQ(keys.size(), untouched.size());
}

// The console page shows the last 50 lines of the log, oldest first;
// scrolled back, older ones, the marker standing at the bottom.
TEST_F(ConsoleFixture, ThePageShowsTheLastFiftyLinesAndMarksAScrolledView) {
    // 60 lines, so at scroll 0 the 50-line page drops the oldest 10.
    for (int i = 0; i < 60; i++) show_message("line %d", i);
    const char* lines[console_page_lines];
    struct Case {
        int scroll, count;
        const char *top, *bottom, *above_bottom;
    } cases[] = {
        {0, 50, "line 10", "line 59", "line 58"},
        {5, 50, "line 6", "^    ^    ^    ^    ^", "line 54"},
        {58, 3, "line 0", "^    ^    ^    ^    ^", "line 1"},
    };
    for (const Case& c : cases) {
        g_console.scroll = c.scroll;
        ASSERT_EQ(console_page_view(g_console, lines), c.count) << c.scroll;
        EXPECT_STREQ(lines[0], c.top) << c.scroll;
        EXPECT_STREQ(lines[c.count - 1], c.bottom) << c.scroll;
        EXPECT_STREQ(lines[c.count - 2], c.above_bottom) << c.scroll;
    }
    // A short log shows what there is.
    messages_clear();
    g_console.scroll = 0;
    show_message("only");
    // One message gives a one-line page with no marker at scroll 0.
    ASSERT_EQ(console_page_view(g_console, lines), 1);
    EXPECT_STREQ(lines[0], "only");
}
