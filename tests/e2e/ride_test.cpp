// Riding the game with the keyboard: the default bindings drive the player's
// bike off the line of the default track and turn it.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {
struct RiderReport {
    bool found = false;
    float x = 0, y = 0, z = 0, heading = 0, speed = 0;
    int crashes = -1;
};

// The verbose "Rider N WHEN at ..." line of the log (the player rides alone,
// in whichever slot the line-up gave it).
RiderReport find_report(const std::string& log, const char* when) {
    RiderReport r;
    std::string key = std::string(" ") + when + " at ";
    size_t at = log.find(key);
    if (at == std::string::npos || log.rfind("Rider ", at) == std::string::npos) return r;
    r.found = sscanf(log.c_str() + at + key.size(), "%f %f %f heading %f speed %f crashes %d", &r.x, &r.y, &r.z,
                     &r.heading, &r.speed, &r.crashes) == 6;
    return r;
}
}  // namespace

TEST(Riding, HeldKeysRideTheBikeOffTheLineAndTurnIt) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // "x" (throttle) from half a second on, "Left" for a while, then quit.
    const std::string events = "0.5 0x102D 1\n3.0 0x114B 1\n4.0 0x114B 0\n5.0 0x102D 0\n6.0 0xDEAD 1\n";
    RunResult result = run_game(home, test_data_dir(),
                                {"--width", "160", "--height", "120", "--nosound", "--debug", "--track", "rabbithill"},
                                events);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string log = read_file(game_home + "/lastlog.txt");
    RiderReport start = find_report(log, "placed"), end = find_report(log, "finished");
    ASSERT_TRUE(start.found) << log;
    ASSERT_TRUE(end.found) << log;
    EXPECT_EQ(start.speed, 0);
    float moved = std::hypot(end.x - start.x, end.z - start.z);
    EXPECT_GT(moved, 15) << log;
    EXPECT_EQ(end.crashes, 0);
    // "Left" turns the bike left (reversed steering is the default): its
    // heading grows.
    float turned = std::remainder(end.heading - start.heading, 6.2831853f);
    EXPECT_GT(turned, 0.1f) << log;
}
