// Riding in the game: the race that starts with a track given on the command
// line.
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

// The verbose "Rider N WHEN at ..." line of the log (the first rider's).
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

// The start-up race of a track given on the command line: a robot in
// slot 0 that the player watches. It waits behind its starting gate until
// the drop and then rides off down the start straight; the player's keys
// are not its controls.
TEST(Riding, TheStartUpRaceHasARobotRideOffAfterTheGateDrop) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // "x" (throttle) and "Left" held; --warp runs 100 ticks a frame. The
    // window closes once the robot is through the third timing gate (which
    // --debug logs), however long a busy machine takes to get it there; the
    // startup race goes on lap after lap, so a fixed time could as well
    // close it back at the start.
    const std::string events = "0.2 0x102D 1\n0.2 0x114B 1\nwait 300 Rider 0 through gate 2 at\n0.0 0xDEAD 1\n";
    RunResult result = run_game(home, test_data_dir(),
                                {"--width", "160", "--height", "120", "--nosound", "--debug", "--warp", "--track",
                                 "rabbithill"},
                                events, {}, 600);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string log = read_file(game_home + "/lastlog.txt");
    RiderReport start = find_report(log, "placed"), end = find_report(log, "finished");
    ASSERT_TRUE(start.found) << log;
    ASSERT_TRUE(end.found) << log;
    EXPECT_NE(log.find("Rider 0 placed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Rider 1 placed"), std::string::npos) << log;
    EXPECT_NE(log.find("Event script: saw \"Rider 0 through gate 2 at\""), std::string::npos) << log;
    EXPECT_EQ(start.speed, 0);
    float moved = std::hypot(end.x - start.x, end.z - start.z);
    EXPECT_GT(moved, 50) << log;
}
