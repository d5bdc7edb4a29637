/*
 * Tests platform options, the log file and the clock-rate option. Options are bracketed name:value
 * pairs read from a string. Flags take words such as on or no, and a value that is neither a flag
 * word nor a number falls back to the caller's default. The log and the clock set themselves up
 * once per process, so those cases run in death-test children, and the parent inspects the log
 * file the child wrote.
 */
#include "core/clock.h"
#include "core/log.h"
#include "core/platform_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

TEST(PlatformOptions, FlagsAndNumbers) {
    // The leading xx is ignored. odd:maybe is no flag word, so the flag gives its default 5.
    // glmajor:x is no number, so the number gives 3, yet the text form still returns x.
    platform_options_set_for_tests("xx[threaded:on][dsnd:no][glmajor:x][glminor:2][odd:maybe][neg:-3]");
    EXPECT_EQ(platform_option_flag("threaded", 0), 1);
    EXPECT_EQ(platform_option_flag("dsnd", 1), 0);
    EXPECT_EQ(platform_option_flag("absent", 7), 7);
    EXPECT_EQ(platform_option_flag("odd", 5), 5);
    EXPECT_EQ(platform_option_number("glmajor", 3), 3);
    EXPECT_EQ(platform_option_number("glminor", 1), 2);
    EXPECT_EQ(platform_option_number("neg", 0), -3);
    char text[16];
    EXPECT_TRUE(platform_option_text("glmajor", text, sizeof text));
    EXPECT_STREQ(text, "x");
    platform_options_set_for_tests("");
}

// The log is configured once per process, so each case runs in a child.
TEST(PlatformLogDeathTest, FirstMessageConfiguresAndLinesArePrefixed) {
    TempDir dir;
    std::string path = dir / "log.txt";
    EXPECT_EXIT(
        {
            unsetenv("TROV_LOGFILE");
            log_printf("TROV_LOGFILE=%s", path.c_str());
            log_printf("hello %d\n", 42);
            log_printf("\x13secret\n");
            log_error("broken");
            log_close();
            exit(strcmp(log_last_error(), "broken") == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 4u);
    // Each line starts with a bracketed hours:minutes:seconds.hundredths stamp and a space.
    std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, prefix)) << l;
    EXPECT_NE(lines[0].find("Logfile \"" + path + "\" opened"), std::string::npos);
    EXPECT_NE(lines[1].find("TROV 0.31"), std::string::npos);
    EXPECT_NE(lines[2].find("hello 42"), std::string::npos);
    EXPECT_NE(lines[3].find("Error: broken"), std::string::npos);
}

TEST(PlatformLogDeathTest, EnvironmentWinsAndAppendMode) {
    TempDir dir;
    std::string env_path = dir / "env.txt";
    std::string other = dir / "other.txt";
    write_file(env_path, "earlier\n");
    EXPECT_EXIT(
        {
            setenv("TROV_LOGFILE", (">>" + env_path).c_str(), 1);
            log_printf("TROV_LOGFILE=%s", other.c_str());
            log_printf("appended\n");
            log_close();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string text = read_file(env_path);
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
    EXPECT_NE(text.find("appended"), std::string::npos);
    EXPECT_FALSE(file_exists(other));
}

// [clockrate:N] runs the platform clock N times as fast as the wall clock,
// its readings and its sleeps alike. The clock starts once per process: the
// child is a fresh run of this program.
TEST(ClockDeathTest, ClockRateRunsTheClockFasterAndSleepsShorter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The upper bounds leave room for slow machines, but after must exceed ran by at least 1.59.
    // This shows that the clock advanced by the full 1.6 s of the sleep while the wall clock moved
    // about 0.2 s.
    EXPECT_EXIT(
        {
            platform_options_set_for_tests("[msgbox:off][clockrate:8]");
            double t0 = clock_now_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            double ran = clock_now_seconds() - t0;
            auto wall = std::chrono::steady_clock::now();
            clock_sleep(1, 600000);
            double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
            double after = clock_now_seconds() - t0;
            // 0.2 s of wall time is 1.6 s on the clock; a 1.6 s sleep takes 0.2 s.
            bool ok = ran >= 1.5 && ran < 6 && slept >= 0.19 && slept < 1.2 && after >= ran + 1.59;
            fprintf(stderr, "ran %.3f slept %.3f after %.3f\n", ran, slept, after);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
