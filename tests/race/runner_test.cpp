// The headless race runner: a short race of two robots on every generated
// track ends with results, and the same seed gives the same results file;
// with erosion on the wheels leave ruts along their line and nowhere else.
#include "test_support.h"
#include "core/files.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The results file without the date of its first line.
std::string without_date(const std::string& results) {
    // Removes the text from |Date= up to, but not including, the first CRLF, so the results of two
    // runs with one seed compare equal. If either marker is missing, the text comes back whole;
    // the date must lie before the first CRLF.
    size_t at = results.find("|Date="), end = results.find("\r\n");
    if (at == std::string::npos || end == std::string::npos) return results;
    return results.substr(0, at) + results.substr(end);
}

// Builds the file index and the track list over the test data and copies out every track_dir until
// one returns null. The copies are made before track_list_free frees the list.
std::vector<std::string> generated_tracks() {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
    files_build_index();
    track_list_build();
    std::vector<std::string> tracks;
    for (int i = 0; track_dir(i); i++) tracks.push_back(track_dir(i));
    track_list_free();
    files_free_index();
    return tracks;
}
}  // namespace

// Each track is raced twice with seed 9, each run in a fresh home directory, and the two results
// files must match apart from the date. For two riders over one lap the file has 2 + 2 + 2 * 3 =
// 10 lines.
TEST(RaceRunner, TwoRobotsRaceALapOnEveryGeneratedTrack) {
    std::vector<std::string> tracks = generated_tracks();
    ASSERT_FALSE(tracks.empty());
    for (const std::string& track : tracks) {
        SCOPED_TRACE(track);
        std::string results[2];
        for (std::string& r : results) {
            TempDir home;
            RunResult run = run_program(test_build_dir() + "/zr_race",
                                        {"--data", test_data_dir(), "--track", track, "--home", home.path, "--riders",
                                         "2", "--laps", "1", "--seed", "9"},
                                        {}, 300);
            ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("real-time factor"), std::string::npos) << run.out;
            r = read_file(home / "results.txt");
            ASSERT_FALSE(r.empty()) << run.out;
        }
        EXPECT_EQ(without_date(results[0]), without_date(results[1]));
        EXPECT_EQ(split_lines(results[0]).size(), 2u + 2u + 2u * 3u) << results[0];
    }
}

// The value scanned by FORMAT from the line of OUTPUT that starts as it does.
template <typename... T>
bool scan_line(const std::string& output, const char* format, T*... values) {
    // The literal text before the format's first % selects the line. sscanf must fill every
    // pointer passed; a suppressed %*d adds nothing to its count. Only the first line with that
    // start is scanned, and a failed scan returns false.
    std::string start(format, strcspn(format, "%"));
    for (const std::string& line : split_lines(output))
        if (line.compare(0, start.size(), start) == 0) return sscanf(line.c_str(), format, values...) == sizeof...(T);
    return false;
}

// With --centreline alone the ground must stay unchanged. Adding --erode 4 must sink most vertices
// along the line, with a negative mean, and raise more than 1000 beside it. No vertex far away may
// change, dug and laid must agree within 5 %, and the reset must restore the base heights.
TEST(RaceRunner, RutsAlongTheLineBermsBesideNothingFarAwayAndTheResetPutsTheGroundBack) {
    TempDir home;
    std::vector<std::string> args = {"--data", test_data_dir(), "--track", "rabbithill", "--home", home.path,
                                      "--riders", "3", "--laps", "1", "--seed", "3", "--centreline"};
    RunResult plain = run_program(test_build_dir() + "/zr_race", args, {}, 300);
    ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("ground: the heights equal the base heights"), std::string::npos) << plain.out;
    args.insert(args.end(), {"--erode", "4"});
    RunResult run = run_program(test_build_dir() + "/zr_race", args, {}, 300);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    int taken = 0, passes = 0;
    long line = 0, below = 0, beside = 0, risen = 0, far = 1;
    double mean = 0, dug = 0, laid = 0, differ = 100;
    ASSERT_TRUE(scan_line(run.out, "ruts: %d points taken", &taken)) << run.out;
    EXPECT_GT(taken, 1000);
    ASSERT_TRUE(scan_line(run.out,
                          "ruts: along the line (%d or more wheel passes) %ld vertices, %ld below their base heights "
                          "(%*d%%), mean change %lf",
                          &passes, &line, &below, &mean))
        << run.out;
    EXPECT_GT(line, 1000);
    // The integer test line * 6 / 10 asks for more than 60 %, for example more than 600 of 1000
    // vertices.
    EXPECT_GT(below, line * 6 / 10);
    EXPECT_LT(mean, 0);
    ASSERT_TRUE(scan_line(run.out, "ruts: beside the line %ld vertices, %ld risen", &beside, &risen)) << run.out;
    EXPECT_GT(risen, 1000);
    ASSERT_TRUE(scan_line(run.out, "ruts: far from the line %ld vertices changed", &far)) << run.out;
    EXPECT_EQ(far, 0);
    ASSERT_TRUE(scan_line(run.out, "ruts: dug %lf, laid %lf: they differ by %lf%%", &dug, &laid, &differ)) << run.out;
    EXPECT_GT(dug, 10);
    EXPECT_LT(differ, 5);
    EXPECT_NE(run.out.find("ruts: after the reset the heights equal the base heights"), std::string::npos) << run.out;
}

// Ten expert robots ride two laps on each track, with the run capped at 600 s.
TEST(RaceRunner, TenRobotsRaceTwoLapsOnEveryGeneratedTrack) {
    std::vector<std::string> tracks = generated_tracks();
    ASSERT_FALSE(tracks.empty());
    for (const std::string& track : tracks) {
        SCOPED_TRACE(track);
        TempDir home;
        RunResult run = run_program(test_build_dir() + "/zr_race",
                                    {"--data", test_data_dir(), "--track", track, "--home", home.path, "--robots", "10",
                                     "--skill", "expert", "--laps", "2", "--seed", "3", "--max-seconds", "600"},
                                    {}, 400);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        int finished = 0;
        // The bool adds 0 or 1, so this counts the lines naming two laps, one for each finisher.
        for (const std::string& line : split_lines(run.out)) finished += line.find(" laps 2 ") != std::string::npos;
        EXPECT_EQ(finished, 10) << run.out;
        EXPECT_EQ(run.out.find("not finished"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("nan"), std::string::npos) << run.out;
    }
}

// Each set must exit with 2 and print the usage to standard error. The sets cover a missing track,
// 0 or 161 riders, non-numeric or zero laps, an unknown skill, and erosion of 101 or given as a
// word.
TEST(RaceRunner, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"--data", "x"},  // no track
        {"--data", "x", "--track", "rabbithill", "--riders", "0"},
        {"--data", "x", "--track", "rabbithill", "--riders", "161"},
        {"--data", "x", "--track", "rabbithill", "--laps", "lots"},
        {"--data", "x", "--track", "rabbithill", "--skill", "pro"},
        {"--data", "x", "--track", "rabbithill", "--laps", "0"},
        {"--data", "x", "--track", "rabbithill", "--erode", "101"},
        {"--data", "x", "--track", "rabbithill", "--erode", "much"},
    };
    for (const auto& args : cases) {
        RunResult run = run_program(test_build_dir() + "/zr_race", args, {}, 30);
        EXPECT_EQ(run.exit_code, 2) << args.back();
        EXPECT_NE(run.err.find("usage: zr_race"), std::string::npos);
    }
    // Asked for, the usage and the version go to standard output.
    for (const char* ask : {"--help", "--version"}) {
        RunResult run = run_program(test_build_dir() + "/zr_race", {ask}, {}, 30);
        EXPECT_EQ(run.exit_code, 0) << ask;
        EXPECT_NE(run.out.find(!strcmp(ask, "--help") ? "usage: zr_race" : "Scrubwerk"), std::string::npos) << ask;
    }
    // Well-formed arguments naming a missing track exit with 1 instead, and the error names the
    // track.
    TempDir home;
    RunResult run = run_program(test_build_dir() + "/zr_race",
                                {"--data", test_data_dir(), "--track", "nosuchtrack", "--home", home.path}, {}, 30);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("can't load track 'nosuchtrack'"), std::string::npos) << run.err;
}
