// The game's memory while it races: started on the default track at
// 1024 x 768 (offscreen, Mesa's software driver), the start-up race ridden
// for some seconds. The driver is never left holding frame after frame, so
// once the race runs the resident size stays where it is, and it stays far
// below what queued frames would take.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The resident size of process PID in MB (0 when it has gone).
double resident_mb(int pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf", &kb) == 1) break;
    fclose(f);
    return kb / 1024;
}

struct Sample {
    double t, mb;
};
}  // namespace

TEST(Memory, TheGameHoldsItsMemoryWhileItRaces) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // Sixteen seconds of the race once the main loop runs, then the close.
    const std::string events = "wait 600 Main loop\n16.0 0xDEAD 1\n";
    std::vector<Sample> samples;
    std::string log_path = game_home + "/lastlog.txt";
    double loop_started = -1;
    // The freed memory the address sanitizer holds back would look like
    // growth: it hands it out again at once.
    RunResult r = run_game(home, test_data_dir(),
                           {"--width", "1024", "--height", "768", "--nosound", "--debug", "--track", "rabbithill"},
                           events, {"ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0:allocator_may_return_null=1"},
                           300, [&](int pid, double t) {
                               if (loop_started < 0 && read_file(log_path).find("Main loop") != std::string::npos)
                                   loop_started = t;
                               if (loop_started >= 0) samples.push_back(Sample{t - loop_started, resident_mb(pid)});
                           });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GT(loop_started, 0) << "the main loop never started";
    // What the race holds once under way (4 s in), against the most it held
    // from then until a second before the close.
    double settled = 0, most = 0, peak = 0;
    for (const Sample& s : samples) {
        if (s.mb <= 0) continue;
        peak = std::max(peak, s.mb);
        if (s.t <= 4) settled = s.mb;
        if (s.t > 4 && s.t < 15) most = std::max(most, s.mb);
    }
    ASSERT_GT(settled, 0);
    printf("resident: %.0f MB at 4 s, at most %.0f MB to 15 s, peak %.0f MB\n", settled, most, peak);
    EXPECT_LT(most - settled, 16) << "the resident size kept climbing";
    EXPECT_LT(peak, 1000) << "frames piled up in the driver";
}
