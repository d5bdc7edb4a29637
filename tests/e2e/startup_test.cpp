// The game as a whole, started as a child process with its own home and
// data directories, headless.
#include "core/config.h"
#include "sim/setup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>

namespace {
// Each test gets a fresh temporary root. Home is handed to the game, and its files (lastlog.txt,
// config) are read back from game_home beneath it. root is declared first so that the initializers
// of home and game_home can build on it.
struct GameFixture : ::testing::Test {
    TempDir root;
    std::string home = root / "xdg";
    std::string game_home = root / "xdg/Scrubwerk";
    std::string log() { return read_file(game_home + "/lastlog.txt"); }
    RunResult run(const std::vector<std::string>& args, const std::string& events = "",
                  const std::vector<std::string>& env = {}) {
        return run_game(home, test_data_dir(), args, events, env);
    }
};

// Event script for runs that only need start-up and shutdown: a single event at 1.0 seconds that
// ends the run, the same line the other end-to-end scripts close with.
const char* const quit_after_one_second = "1.0 0xDEAD 1\n";
}  // namespace

TEST_F(GameFixture, CommandLineErrorsExitBeforeAnyWindow) {
    // Each case pairs the arguments with the exact stderr text. Exit code 1 plus no "Creating
    // window" in the log shows the check fails before any window exists.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"one.zrdemo", "two.zrdemo"}, "Too many files!\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--width"}, "Bad arg for --width\n"},
        {{"--lock-fps", "nan"}, "Bad arg for --lock-fps\n"},
        {{"--glversion", "3.2gl"}, "unknown OpenGL dialect for --glversion (must be 'compatibility', 'core' or 'es')\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.error;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(log().find("Creating window"), std::string::npos) << c.error;
    }
}

TEST_F(GameFixture, MissingGameDataEndsWithCode1) {
    TempDir empty;
    // An empty data directory: the home is usable, but start-up finds no game data and reports it
    // on stderr.
    RunResult r = run_game(home, empty.path, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Problem starting Scrubwerk: Can't find game data"), std::string::npos) << r.err;
}

TEST_F(GameFixture, NoTracksEndsWithCode1) {
    TempDir data;
    // Only zzzz.saf is copied, so the game data is found but no track is, giving a different error
    // from the empty-directory case.
    write_file(data / "zzzz.saf", read_file(test_data_dir() + "/zzzz.saf"));
    RunResult r = run_game(home, data.path, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "No tracks found\n");
}

TEST_F(GameFixture, CleanRunLogsInOrderAndRewritesConfig) {
    RunResult r = run({"--width", "800"}, quit_after_one_second);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = split_lines(log());
    // Every log line must start with a bracketed elapsed time such as "[0:00:01.25] ": hours,
    // two-digit minutes and seconds, and hundredths.
    std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, prefix)) << l;
    const char* const expected_order[] = {
        "Scrubwerk version 2021-12-02-1614 snapshot", "Creating window",   "GL_VERSION: ",
        "File index complete",                        "Deallocating bikes", "Finished deallocating bikes",
        "Freeing memory (1)",                         "Closing audio",      "Writing config files",
        "Freeing memory (2)",                         "Freeing file list",  "Deleting textures",
        "Deleting models",                            "Destroying window",
    };
    // at carries over between texts, so each one is searched only after the line where the
    // previous one matched. The loop's at++ also passes the matched line, so two texts cannot
    // share one line.
    size_t at = 0;
    for (const char* text : expected_order) {
        bool found = false;
        for (; at < lines.size() && !found; at++) found = lines[at].find(text) != std::string::npos;
        EXPECT_TRUE(found) << "missing or out of order: " << text;
    }
    // Every key, in table order, with the command-line override kept.
    config_defaults();
    std::vector<std::string> keys;
    // The key is the text before the first '='; a line without '=' keeps its whole text, since
    // substr with npos takes all of it.
    for (const std::string& l : split_lines(read_file(game_home + "/config"))) keys.push_back(l.substr(0, l.find('=')));
    std::vector<std::string> expected;
    // For a table a, video_mode, b, the expected keys are a, then every setup_key, then
    // video_mode, then b.
    for (int i = 0; i < config_table_size(); i++) {
        // The rider profile's lines come just before the video mode.
        if (!strcmp(config_table()[i].key, "video_mode"))
            for (int k = 0; k < setup_key_count(); k++) expected.push_back(setup_key(k));
        expected.push_back(config_table()[i].key);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_NE(read_file(game_home + "/config").find("xres=800\n"), std::string::npos);
}

TEST_F(GameFixture, SeededConfigComesBackClampedOrUnchanged) {
    write_file(game_home + "/config",
               "fov=500\nlaps=nan\nvolume=-inf\nskill=expert\nmap_scale=20\nxres = 800\nuse_fbo=Yes\n"
               "ground_detail=12\nbogus_key=1\n");
    // Expected results: fov 500 becomes 170 and map_scale 20 becomes 8. laps=nan becomes 5 and
    // volume=-inf becomes 10. skill=expert becomes Novice. The spaced "xres = 800" leaves xres at
    // 640. use_fbo=Yes comes back as render_texture=Hardware/Direct. bogus_key is dropped.
    RunResult r = run({}, quit_after_one_second);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string config = read_file(game_home + "/config");
    for (const char* line : {"fov=170.000000\n", "laps=5.000000\n", "volume=10.000000\n", "skill=Novice\n",
                             "map_scale=8.000000\n", "xres=640\n", "render_texture=Hardware/Direct\n",
                             "ground_detail=12.000000\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line;
    for (const char* gone : {"use_fbo", "bogus_key", "xres = "}) EXPECT_EQ(config.find(gone), std::string::npos) << gone;
}

TEST_F(GameFixture, LockedFrameRateGivesExactSteps) {
    RunResult r = run({"--lock-fps", "30"}, quit_after_one_second);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // At a locked 30 fps every step is 1/30 = 0.033333333 s, so the minimum and maximum match
    // exactly.
    EXPECT_NE(log().find("Frame steps: min 0.033333333 max 0.033333333"), std::string::npos) << log();
}

TEST_F(GameFixture, ControllerMappingsComeFromTheHomeDirectory) {
    write_file(game_home + "/gamecontrollerdb.txt",
               "# a pad the system does not know\n"
               "03000000aaaa0000bbbb000000000000,Test Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,platform:Linux,\n");
    RunResult r = run({}, quit_after_one_second);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The file holds a comment line and one mapping, and the log must count exactly 1, so the
    // comment line is not counted.
    EXPECT_NE(log().find("1 controller mappings from " + game_home + "/gamecontrollerdb.txt"), std::string::npos)
        << log();
}

TEST_F(GameFixture, OpenHomeAloneTouchesNothingElse) {
    // No file browser on the path: the game prints the directory instead.
    RunResult r = run_program(test_game_path(), {"--open-home"}, {"XDG_DATA_HOME=" + home, "PATH=/nonexistent"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find(game_home), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(game_home + "/lastlog.txt"));
}

TEST_F(GameFixture, TooOldOpenGlStillWritesConfig) {
    // The Mesa override reports GL 3.0 to the game. The run fails with code 1, yet the config is
    // still written with xres=700 from --width.
    RunResult r = run({"--glversion", "3.0compatibility", "--width", "700"}, quit_after_one_second,
                      {"MESA_GL_VERSION_OVERRIDE=3.0"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(log().find("OpenGL version too old"), std::string::npos) << log();
    EXPECT_NE(read_file(game_home + "/config").find("xres=700\n"), std::string::npos);
}

TEST_F(GameFixture, TerminationSignalShutsDownNormally) {
    // SIGTERM arrives after 2.0 seconds. Exit code 0 and the "Writing config files" line show the
    // ordinary shutdown path ran.
    RunResult r = run_program_signalled(test_game_path(), {}, game_env(home, test_data_dir()), 2.0, SIGTERM);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log().find("Writing config files"), std::string::npos);
    EXPECT_TRUE(file_exists(game_home + "/config"));
}
