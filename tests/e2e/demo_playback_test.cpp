// A demo file named on the command line plays: the race runner records a
// short race, and the game started with only that file loads the demo's
// track with its riders; a file that is no demo leaves the game at the
// title with a line in the log.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(DemoPlayback, TheGameStartedWithADemoFilePlaysItOnItsTrack) {
    TempDir root;
    std::string recorder_home = root / "recorder";
    RunResult rec = run_program(test_build_dir() + "/zr_race",
                                {"--data", test_data_dir(), "--home", recorder_home, "--track", "rabbithill", "--riders",
                                 "2", "--laps", "1", "--max-seconds", "20", "--demo", "--quiet", "--centreline"},
                                {});
    ASSERT_NE(rec.out.find("demo: "), std::string::npos) << rec.out << rec.err;
    std::string demo = recorder_home + "/demos/default.zrdemo";
    ASSERT_TRUE(file_exists(demo));

    std::string home = root / "xdg";
    RunResult r = run_game(home, test_data_dir(), {"--width", "320", "--height", "240", "--nosound", demo},
                           "3.0 0xDEAD 1\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = read_file(home + "/Scrubwerk/lastlog.txt");
    EXPECT_NE(log.find("Resetting"), std::string::npos) << log;
    EXPECT_NE(log.find("@rabbithill/"), std::string::npos) << "the demo's track loaded\n" << log;
    EXPECT_EQ(log.find("Can't play demo"), std::string::npos) << log;

    write_file(root / "not.zrdemo", "ZR99 this is no demo\n");
    std::string other = root / "xdg2";
    r = run_game(other, test_data_dir(), {"--width", "320", "--height", "240", "--nosound", root / "not.zrdemo"},
                 "2.0 0xDEAD 1\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    log = read_file(other + "/Scrubwerk/lastlog.txt");
    EXPECT_NE(log.find("Can't play demo"), std::string::npos) << log;
    EXPECT_EQ(log.find("Resetting"), std::string::npos) << log;
}
}  // namespace
