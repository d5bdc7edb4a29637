// The game's audio start-up and shutdown in each mode: normal output (SDL's
// dummy driver), --nosound, and --record-audio.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
std::string game_log(const TempDir& home) { return read_file(home / "Scrubwerk/lastlog.txt"); }

// Our code must not trip the sanitizers; the system GL library's leaks at
// exit are not ours to judge here.
void expect_clean_exit(const RunResult& r) {
    EXPECT_NE(r.exit_code, -1) << "killed after the timeout";
    EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
}

bool in_order(const std::string& text, std::initializer_list<const char*> lines) {
    size_t at = 0;
    for (const char* line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) return false;
    }
    return true;
}
}  // namespace

TEST(GameAudio, OutputNosoundAndRecording) {
    const std::string quit = "0.4 0xDEAD 1\n";
    {
        TempDir home;
        RunResult r = run_game(home.path, test_data_dir(), {}, quit);
        expect_clean_exit(r);
        std::string log = game_log(home);
        EXPECT_TRUE(in_order(log, {"Opening waveOut audio...", "Audio opened!", "Deallocating bikes", "Closing audio",
                                   "Audio thread end", "Writing config files"}))
            << log;
        // The thread logs on its own schedule, but begins before it ends.
        EXPECT_TRUE(in_order(log, {"Opening waveOut audio...", "Audio thread begin", "Audio thread end"})) << log;
    }
    {
        TempDir home;
        RunResult r = run_game(home.path, test_data_dir(), {"--nosound"}, quit);
        expect_clean_exit(r);
        std::string log = game_log(home);
        EXPECT_EQ(log.find("Opening"), std::string::npos) << log;
        EXPECT_TRUE(in_order(log, {"Deallocating bikes", "Closing audio", "Writing config files"})) << log;
    }
    {
        TempDir home;
        std::string out = home / "ride.raw";
        RunResult r = run_game(home.path, test_data_dir(), {"--record-audio", out}, quit);
        expect_clean_exit(r);
        std::string log = game_log(home);
        EXPECT_TRUE(in_order(log, {"Opening readback audio...", "Audio opened!", "Closing audio"})) << log;
        EXPECT_EQ(log.find("waveOut"), std::string::npos) << log;
        // The recording is written whole at shutdown: one fragment per race
        // tick (none at the title screen).
        ASSERT_TRUE(file_exists(out));
        EXPECT_EQ(read_file(out).size() % 1380, 0u);
    }
    {
        TempDir home;
        RunResult r = run_game(home.path, test_data_dir(), {}, quit, {"SDL_AUDIODRIVER=no_such_driver"});
        expect_clean_exit(r);
        std::string log = game_log(home);
        EXPECT_TRUE(in_order(log, {"Opening waveOut audio...", "No audio device", "Running without sound",
                                   "Closing audio"}))
            << log;
    }
}
