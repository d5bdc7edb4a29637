// The console in the running game: the console key opens it, typed lines
// run commands whose texts reach the log, the history walks back and forth,
// chat without a server is refused, and long messages are logged whole.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Events that type TEXT as character events from time T on, 20 ms apart.
std::string type(double* t, const std::string& text) {
    std::string events;
    char line[64];
    for (unsigned char c : text) {
        snprintf(line, sizeof line, "%.3f %d 1\n", *t, c);
        events += line;
        *t += 0.02;
    }
    return events;
}

std::string key(double* t, unsigned code) {
    char line[64];
    snprintf(line, sizeof line, "%.3f 0x%X 1\n%.3f 0x%X 0\n", *t, code, *t + 0.01, code);
    *t += 0.05;
    return line;
}

// The console key ("t") as the window reports it: the key, then its character.
std::string open_console(double* t) {
    std::string events = key(t, 0x1014);
    events += type(t, "t");
    return events;
}

size_t find_after(const std::string& log, const std::string& what, size_t from) {
    size_t at = log.find(what, from);
    return at == std::string::npos ? std::string::npos : at + what.size();
}
}  // namespace

TEST(Console, TypedCommandsAndTheHistory) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // A file whose name runs to 300 characters, for listfiles to show.
    std::string long_dir = std::string(140, 'd') + "/" + std::string(140, 'e');
    std::string long_name = long_dir + "/" + std::string(20, 'f') + ".txt";
    ASSERT_EQ(long_name.size(), 306u);
    write_file(game_home + "/" + long_name, "x");
    double t = 1.0;
    std::string events = open_console(&t);
    events += type(&t, "/togglefps\r");
    events += type(&t, "/toggletime\r");
    // Up, Up: the older line; Down: the newer; Enter runs it again. Then the
    // oldest of the three (Up three times) once more.
    for (unsigned code : {0x1148u, 0x1148u, 0x1150u}) events += key(&t, code);
    events += type(&t, "\r");
    for (unsigned code : {0x1148u, 0x1148u, 0x1148u}) events += key(&t, code);
    events += type(&t, "\r");
    events += type(&t, "/fovx 3\r/savetrackinfo\r/listfiles fffff\rhello\r");
    events += type(&t, "\x1b");  // Esc closes the console
    char quit[32];
    snprintf(quit, sizeof quit, "%.3f 0xDEAD 1\n", t + 0.5);
    events += quit;
    RunResult r = run_game(home, test_data_dir(),
                           {"--width", "320", "--height", "240", "--nosound", "--track", "rabbithill"}, events);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string log = read_file(game_home + "/lastlog.txt");
    size_t at = 0;
    for (const char* want : {"FPS display ON", "Time display ON", "Time display OFF", "FPS display OFF",
                             "Usage: fov <degrees>", "Track info saved to rabbithill.trackinfo"}) {
        at = find_after(log, want, at);
        ASSERT_NE(at, std::string::npos) << "missing in order: " << want << "\n" << log;
    }
    // The 300-character name reaches the log whole.
    EXPECT_NE(log.find(long_name), std::string::npos) << log;
    EXPECT_NE(log.find("Not connected to server"), std::string::npos);
    // The typed console key's character did not land in the line.
    EXPECT_EQ(log.find("t/togglefps"), std::string::npos);
    std::string info = read_file(game_home + "/rabbithill.trackinfo");
    EXPECT_EQ(info.rfind("dir=rabbithill\nlongname=", 0), 0u) << info;
    EXPECT_NE(info.find("\nhash="), std::string::npos);
}
