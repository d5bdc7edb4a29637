// Robot lines: the lines file read and written byte for byte, damaged files
// read as far as they are sound, learning (duplicates, cancelled segments,
// eviction, too slow), the victim and cost rules, compatible successors and
// the preferred chains, and writing back only what changed.
#include "test_support.h"
#include "core/files.h"
#include "robots/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
// N points from (x, z) heading along (dx, dz), one every STEP ft, at SPEED.
std::vector<LinePoint> straight(float x, float z, float dx, float dz, int n, float step, float speed) {
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++) p.push_back({x + dx * step * i, 1.5f, z + dz * step * i, speed, 0.01f * i});
    return p;
}

LineSlot line(std::vector<LinePoint> points, int time2, int tests = 0, int failures = 0) {
    LineSlot s;
    s.points = std::move(points);
    s.time1 = time2 / 2;
    s.time2 = time2;
    s.tests = tests;
    s.failures = failures;
    if (tests) {
        s.sum1 = time2 / 2 * tests;
        s.sum2 = time2 * tests;
        s.best1 = time2 / 2;
        s.best2 = time2;
    }
    return s;
}

// A set of 3 groups (1 first-lap, 2 normal) with a few lines, speeds in
// the air negative, odd values everywhere.
LineSet sample_set() {
    LineSet set;
    lines_init(&set, 1, 2);
    set.groups[0].slots[0] = line(straight(0, 0, 0, -1, 4, 8.5f, 30.125f), 500, 6, 1);
    set.groups[0].slots[0].points[2].speed = -41.75f;
    set.groups[0].slots[3] = line(straight(-3.3f, 1234.567f, 0.6f, -0.8f, 3, 7, 25), 612);
    set.groups[2].slots[1] = line(straight(100.1f, -50.02f, 1, 0, 5, 9.25f, 44.44f), 400, 2, 0);
    return set;
}

std::string header(int groups) { return "ct03 " + std::to_string(groups) + "\n"; }
const std::string one_line = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7 8] 9 10\n";
// Lines of three points whose second point does not parse.
const std::string nan_speed = "3 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7 8] nan 10\n[9 9 9] 9 9\n";
const std::string bad_word = "3 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 x 8] 9 10\n[9 9 9] 9 9\n";
const std::string no_bracket = "3 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n6 7 8] 9 10\n[9 9 9] 9 9\n";
const std::string inf_last = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7 8] 9 inf\n";
}  // namespace

TEST(RobotLines, WrittenTextReadsBackToTheSameBytes) {
    LineSet set = sample_set();
    std::string text = lines_text(set);
    EXPECT_EQ(text.substr(0, 14), "ct03 3\n2\n4 250");
    LineSet back;
    lines_init(&back, 1, 2);
    ASSERT_TRUE(lines_parse(&back, text.c_str()));
    EXPECT_EQ(lines_text(back), text);
    // Ids from 1 in reading order; the air speed kept its sign.
    EXPECT_EQ(back.groups[0].slots[0].id, 1);
    EXPECT_EQ(back.groups[0].slots[1].id, 2);
    EXPECT_EQ(back.groups[2].slots[0].id, 3);
    EXPECT_FLOAT_EQ(back.groups[0].slots[0].points[2].speed, -41.75f);
    EXPECT_EQ(back.groups[0].slots[0].failures, 1);

    // Through the file layer, in the home directory, for each skill's name.
    TempDir home;
    files_set_search_dirs(home.path.c_str(), home.path.c_str());
    EXPECT_TRUE(lines_write(set, lines_file_name("t", 2).c_str()));
    std::string written = read_file(home / "t/lines_expert");
    EXPECT_EQ(written, text);
    LineSet loaded;
    lines_load(&loaded, "t", 2, 1, 2);
    EXPECT_EQ(lines_text(loaded), text);
    // A file for another lap layout is not this track's.
    lines_load(&loaded, "t", 2, 2, 2);
    EXPECT_FALSE(lines_any(loaded));
    EXPECT_EQ(lines_group_count(loaded), 4);
    files_set_search_dirs(nullptr, nullptr);
}

TEST(RobotLines, DamagedFilesKeepWhatWasSound) {
    std::string line50;
    for (int i = 0; i < 50; i++) line50 += one_line;
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        std::vector<int> counts;  // lines kept per group
        bool damaged;             // lines were left out (the file must not be written over)
    };
    const std::vector<Case> cases = {
        {"good", header(2) + "1\n" + one_line + "1\n" + one_line, true, {1, 1}, false},
        {"no header", "ct02 2\n1\n" + one_line, false, {0, 0}, true},
        {"other group count", header(3) + "1\n" + one_line, false, {0, 0}, false},
        {"negative group count", "ct03 -2\n", false, {0, 0}, false},
        {"huge group count", "ct03 99999999999\n", false, {0, 0}, false},
        {"negative line count", header(2) + "-5\n" + one_line, true, {0, 0}, true},
        {"huge line count, one line", header(2) + "2147483647\n" + one_line, true, {1, 0}, true},
        {"negative point count", header(2) + "2\n" + one_line + "-3 1 2 0 0 0 0 0 0\n", true, {1, 0}, true},
        {"huge point count", header(2) + "1\n" + "1000000000 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n", true, {0, 0}, true},
        {"truncated point", header(2) + "2\n" + one_line + "2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[6 7", true, {1, 0}, true},
        {"not a number", header(2) + "1\n" + one_line + "1\n" + "1 1 2 0 0 0 0 0 0\n[nan 2 3] 4 5\n", true, {1, 0},
         true},
        {"lines beyond 45", header(2) + "50\n" + line50 + "1\n" + one_line, true, {45, 1}, false},
        {"empty text", "", false, {0, 0}, false},
        // A line whose points do not parse is left out; the lines after it
        // in its group and the groups after it are read.
        {"nan speed in the first group", header(2) + "3\n" + one_line + nan_speed + one_line + "1\n" + one_line, true,
         {2, 1}, true},
        {"a word for a number", header(2) + "3\n" + one_line + bad_word + one_line + "1\n" + one_line, true, {2, 1},
         true},
        {"a point without its bracket", header(2) + "2\n" + no_bracket + one_line + "1\n" + one_line, true, {1, 1},
         true},
        {"inf in a line's last point", header(2) + "2\n" + inf_last + one_line + "2\n" + one_line + nan_speed, true,
         {1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineSet set;
        lines_init(&set, 1, 1);
        EXPECT_EQ(lines_parse(&set, c.text.c_str()), c.accepted);
        EXPECT_EQ(set.damaged, c.damaged);
        ASSERT_EQ(lines_group_count(set), 2);
        for (int g = 0; g < 2; g++) {
            int n = 0;
            for (const LineSlot& s : set.groups[(size_t)g].slots) {
                n += !s.vacant();
                EXPECT_LE(s.points.size(), (size_t)max_line_points);
            }
            EXPECT_EQ(n, c.counts[(size_t)g]) << "group " << g;
        }
    }
}

// A lines file with a bad line in its first group: every other line is
// loaded (with its own points, in order), and with learning the set that
// lost the line is never written over the file.
TEST(RobotLines, ABadLineIsLeftOutAndItsFileIsNeverWrittenBackWithoutIt) {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), home.path.c_str());
    LineSet sample = sample_set();
    std::string good = lines_text(sample);
    // The first group's second line gets a speed that is no number.
    std::string text = good;
    size_t second = text.find("3 306 612");
    ASSERT_NE(second, std::string::npos) << text;
    size_t point = text.find('\n', second) + 1;
    size_t speed = text.find("] ", point) + 2;
    text.replace(speed, text.find(' ', speed) - speed, "nan");
    write_file(home / "t/lines_novice", text);

    LineSet set;
    lines_load(&set, "t", 0, 1, 2);
    EXPECT_TRUE(set.damaged);
    // The first group keeps its first line; the last group its line.
    LineSet expected = sample_set();
    expected.groups[0].slots[3] = LineSlot{};
    EXPECT_EQ(lines_text(set), lines_text(expected));
    ASSERT_EQ(set.groups[2].slots[0].points.size(), 5u);
    EXPECT_FLOAT_EQ(set.groups[2].slots[0].points[4].speed, 44.44f);

    // A learned lap changes the set, and it still does not replace the file.
    ASSERT_EQ(lines_learn(&set, 1, straight(40, 40, 1, 0, 6, 8, 30), false, 300, 600), learn_stored);
    EXPECT_TRUE(set.changed);
    EXPECT_FALSE(lines_save(&set, "t", 0));
    EXPECT_EQ(read_file(home / "t/lines_novice"), text);

    // Nor does it replace a file too long to be read at all.
    std::string huge = good + std::string((size_t)16 << 20, '\n');
    write_file(home / "t/lines_novice", huge);
    lines_load(&set, "t", 0, 1, 2);
    EXPECT_FALSE(lines_any(set));
    EXPECT_TRUE(set.damaged);
    ASSERT_EQ(lines_learn(&set, 1, straight(40, 40, 1, 0, 6, 8, 30), false, 300, 600), learn_stored);
    EXPECT_FALSE(lines_save(&set, "t", 0));
    EXPECT_EQ(read_file(home / "t/lines_novice").size(), huge.size());

    // The sound file is written back as before.
    write_file(home / "t/lines_novice", good);
    lines_load(&set, "t", 0, 1, 2);
    EXPECT_FALSE(set.damaged);
    ASSERT_EQ(lines_learn(&set, 1, straight(40, 40, 1, 0, 6, 8, 30), false, 300, 600), learn_stored);
    EXPECT_TRUE(lines_save(&set, "t", 0));
    EXPECT_NE(read_file(home / "t/lines_novice"), good);
    files_set_search_dirs(nullptr, nullptr);
}

TEST(RobotLines, LearningKeepsNewFastLapsOnly) {
    LineSet set;
    lines_init(&set, 1, 1);
    std::vector<LinePoint> lap = straight(0, 0, 0, -1, 10, 8, 30);
    EXPECT_EQ(lines_learn(&set, 0, {}, false, 100, 200), learn_cancelled);
    EXPECT_EQ(lines_learn(&set, 0, lap, true, 100, 200), learn_cancelled);
    EXPECT_FALSE(set.changed);
    EXPECT_EQ(lines_learn(&set, 0, lap, false, 100, 200), learn_stored);
    EXPECT_TRUE(set.changed);
    EXPECT_EQ(set.groups[0].slots[0].time2, 200);
    std::vector<LinePoint> again = lap;
    again[3].x += 0.05f;  // within 1/16 ft: the same ride
    EXPECT_EQ(lines_learn(&set, 0, again, false, 90, 180), learn_duplicate);
    again[3].x += 0.05f;
    EXPECT_EQ(lines_learn(&set, 0, again, false, 90, 180), learn_stored);

    // A full group: the victim is the worst of the unreliable lines (at most
    // 22 lines are reliable); a new lap replaces it only when it is clearly
    // faster than the victim's expected time.
    LineGroup& g = set.groups[0];
    for (int i = 0; i < lines_per_group; i++) {
        // Every line starts at its own place but near another (no unique-start bonus) ...
        g.slots[i] = line(straight((float)(i / 2) * 10, 0, 0, -1, 5, 8, 30), 1000 + i, i < 10 ? 6 : 0, 0);
        g.slots[i].id = 100 + i;
    }
    g.slots[5].time2 = 5000;  // reliable (tested) lines are kept even when slow
    g.slots[5].sum2 = 5000 * 6;
    g.slots[20].time2 = 1600;  // E = 2000, the worst untested line
    EXPECT_EQ(lines_victim(g), 20);
    std::vector<LinePoint> fresh = straight(500, 0, 0, -1, 5, 8, 30);
    EXPECT_EQ(lines_learn(&set, 0, fresh, false, 900, 1601), learn_too_slow);  // 5/4 x 1601 > 2000
    EXPECT_EQ(lines_learn(&set, 0, fresh, false, 800, 1600), learn_stored);
    int replaced = 0;
    for (int i = 0; i < lines_per_group; i++) replaced += g.slots[i].id != 100 + i;
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(g.slots[20].points[0].x, 500);
    EXPECT_EQ(g.slots[20].tests, 0);
    EXPECT_EQ(g.slots[20].best2, line_time_never);

    // More than 22 reliable lines: the worst of all goes, tested or not.
    for (int i = 0; i < 23; i++) g.slots[i].tests = 6, g.slots[i].sum2 = 6 * 1000;
    g.slots[5].sum2 = 6 * 5000;
    EXPECT_EQ(lines_victim(g), 5);
    // A line starting alone (nothing within 2 ft) counts a quarter cheaper.
    g.slots[5].points[0].x += 3;
    g.slots[5].sum2 = 6 * 2100;  // E 2100 -> 1575 for the choice
    g.slots[30].time2 = 1680;    // E 2100
    EXPECT_EQ(lines_victim(g), 30);
}

TEST(RobotLines, EmptyGroupsTakeTheFastestLineOfAnotherSkill) {
    LineSet slow, fast;
    lines_init(&slow, 1, 2);
    lines_init(&fast, 1, 2);
    std::vector<LinePoint> own = straight(0, 0, 0, -1, 6, 8, 25);
    ASSERT_EQ(lines_learn(&slow, 0, own, false, 300, 600), learn_stored);
    ASSERT_EQ(lines_learn(&fast, 0, straight(5, 0, 0, -1, 6, 8, 40), false, 200, 400), learn_stored);
    ASSERT_EQ(lines_learn(&fast, 1, straight(0, -50, 0, -1, 6, 8, 38), false, 260, 520), learn_stored);
    ASSERT_EQ(lines_learn(&fast, 1, straight(2, -50, 0, -1, 6, 8, 41), false, 240, 480), learn_stored);
    slow.changed = false;
    // Group 0 keeps its own line; group 1 takes the faster of two; group 2
    // has nothing to take.
    EXPECT_EQ(lines_fill_empty_from(&slow, fast), 1);
    EXPECT_TRUE(slow.changed);
    EXPECT_EQ(slow.groups[0].slots[0].points[0].x, own[0].x);
    EXPECT_TRUE(slow.groups[0].slots[1].vacant());
    EXPECT_EQ(slow.groups[1].slots[0].time2, 480);
    EXPECT_EQ(slow.groups[1].slots[0].points[0].x, 2);
    EXPECT_TRUE(slow.groups[1].slots[1].vacant());
    for (const LineSlot& s : slow.groups[2].slots) EXPECT_TRUE(s.vacant());
    // Nothing from a set for another track.
    LineSet other;
    lines_init(&other, 2, 2);
    other.groups[2] = fast.groups[1];
    EXPECT_EQ(lines_fill_empty_from(&slow, other), 0);
}

TEST(RobotLines, ExpectedTimeAndLineCosts) {
    LineSlot s = line(straight(0, 0, 0, -1, 5, 8, 30), 800);
    EXPECT_EQ(lines_expected_time(s), 1000);
    s.failures = 1;
    EXPECT_EQ(lines_expected_time(s), 1000 + 640);
    s.tests = 3, s.sum2 = 3 * 700, s.sum1 = 3 * 350;
    EXPECT_EQ(lines_expected_time(s), 640 * 1 / 4 + 700);
    struct Case {
        int tests, failures, mode, cost;
    };
    const Case cases[] = {
        {4, 0, 0, line_cost_unusable}, {5, 0, 0, 350},        {5, 5, 0, 320 + 350}, {7, 1, 1, 91 + 350},
        {4, 0, 1, line_cost_unusable}, {0, 3, 2, line_cost_unusable}, {1, 1, 2, 640 + 350}, {4, 1, 2, 512 + 350},
        {0, 0, 3, 0},                  {1, 0, 3, 5000},       {2, 1, 3, 7000},      {1, 5, 3, 100000},
    };
    for (const Case& c : cases) {
        s.tests = c.tests, s.failures = c.failures, s.sum1 = 350 * c.tests;
        EXPECT_EQ(lines_cost(s, c.mode), c.cost) << c.tests << " tests, " << c.failures << " failures, mode " << c.mode;
    }
}

TEST(RobotLines, CompatibleSuccessorsAndPreferredChains) {
    // A line bending left on a circle of radius 50 about the origin: the next
    // line must start on (nearly) the same circle, going round it.
    auto arc = [](float from, int n, float radius, float speed) {
        std::vector<LinePoint> p;
        for (int i = 0; i < n; i++) {
            float a = from + 0.1f * i;
            p.push_back({radius * std::cos(a), 0, radius * std::sin(a), speed, 0});
        }
        return p;
    };
    LineSlot a = line(arc(0, 5, 50, 30), 400);
    EXPECT_TRUE(lines_compatible(a, line(arc(0.5f, 4, 51, 30), 400)));
    EXPECT_FALSE(lines_compatible(a, line(arc(0.5f, 4, 53, 30), 400)));   // 3 ft wide of the circle
    EXPECT_FALSE(lines_compatible(a, line(arc(0.5f, 4, 50, 14), 400)));   // 16 ft/s slower
    EXPECT_TRUE(lines_compatible(a, line(arc(0.5f, 4, 50, -16), 400)));   // magnitudes
    std::vector<LinePoint> out = arc(0.5f, 2, 50, 30);
    out[1].x *= 1.1f, out[1].z *= 1.1f;  // heads off the circle
    EXPECT_FALSE(lines_compatible(a, line(out, 400)));
    EXPECT_FALSE(lines_compatible(line(arc(0, 2, 50, 30), 400), line(arc(0.5f, 4, 50, 30), 400)));
    // Straight lines: the circle is the line itself.
    EXPECT_TRUE(lines_compatible(line(straight(0, 0, 0, -1, 3, 8, 30), 400),
                                 line(straight(1, -24, 0, -1, 3, 8, 30), 400)));

    // A lap of 4 normal groups round the circle (first lap: 1 group). Each
    // group has an inside line (r 48) and an outside line (r 52), the
    // outside one faster; lines join only their own kind.
    LineSet set;
    lines_init(&set, 1, 4);
    float quarter = 3.14159265f / 2;
    for (int g = 0; g < 5; g++) {
        int q = g == 0 ? 3 : g - 1;  // the first lap's group lies before group 1, as group 4 does
        int tests = g == 3 ? 4 : 6;  // one outside line is not trusted yet
        auto lap_arc = [&](float radius) {
            std::vector<LinePoint> p;
            for (int i = 0; i <= 16; i++) {
                float an = quarter * q + quarter * i / 16;
                p.push_back({radius * std::cos(an), 0, radius * std::sin(an), 30, 0});
            }
            return p;
        };
        set.groups[(size_t)g].slots[0] = line(lap_arc(48), 600, 6);
        set.groups[(size_t)g].slots[1] = line(lap_arc(52), 500, tests);
        set.groups[(size_t)g].slots[0].id = 10 + g;
        set.groups[(size_t)g].slots[1].id = 20 + g;
    }
    std::vector<int64_t> cost;
    lines_chain_search(set, 1, 4, 2, &cost, nullptr);
    EXPECT_EQ(cost[1 * lines_per_group + 1], 4 * 250);
    EXPECT_EQ(cost[0 * lines_per_group + 0], 4 * 300);
    EXPECT_GE(cost[0 * lines_per_group + 1], line_chain_broken);
    EXPECT_EQ(cost[2 * lines_per_group + 2], -1);  // empty slots have no chains
    lines_analyse(&set);
    // Mode 2 trusts a single test: the outside lap throughout.
    EXPECT_EQ(set.preferred[2], (std::vector<int>{20, 21, 22, 0, 24}));  // 0: fewer than 5 tests
    // Modes 0 and 1 cannot use the untrusted line, so the inside lap wins.
    EXPECT_EQ(set.preferred[0], (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(set.preferred[1], (std::vector<int>{10, 11, 12, 13, 14}));
}

TEST(RobotLines, CrowdedFirstLapGroupsLoseTwoLines) {
    LineSet set;
    lines_init(&set, 1, 1);
    LineGroup& g = set.groups[0];
    for (int i = 0; i < 44; i++) g.slots[i] = line(straight((float)i * 3, 0, 0, -1, 5, 8, 30), 1000 + i);
    // One line across all the others.
    g.slots[44] = line(straight(-10, -12, 1, 0, 3, 80, 30), 900);
    set.groups[1] = g;  // a normal-lap group is left alone
    lines_analyse(&set);
    EXPECT_TRUE(g.slots[44].vacant());
    EXPECT_TRUE(g.slots[43].vacant());  // then the victim: the slowest
    int left = 0, normal = 0;
    for (int i = 0; i < lines_per_group; i++) left += !g.slots[i].vacant(), normal += !set.groups[1].slots[i].vacant();
    EXPECT_EQ(left, 43);
    EXPECT_EQ(normal, 45);
}

TEST(RobotLines, WritesBackOnlyWhatChanged) {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), home.path.c_str());
    LineSet set;
    lines_init(&set, 1, 2);
    EXPECT_FALSE(lines_save(&set, "t", 0));  // nothing to write
    set.changed = true;
    EXPECT_FALSE(lines_save(&set, "t", 0));  // an empty set never replaces a file
    EXPECT_FALSE(file_exists(home / "t/lines_novice"));
    LineSet sample = sample_set();
    ASSERT_TRUE(lines_write(sample, lines_file_name("t", 0).c_str()));
    lines_load(&set, "t", 0, 1, 2);
    EXPECT_FALSE(set.changed);
    write_file(home / "t/lines_novice", "kept");
    EXPECT_FALSE(lines_save(&set, "t", 0));  // unchanged: the file stays as it is
    EXPECT_EQ(read_file(home / "t/lines_novice"), "kept");
    int id = set.groups[2].slots[0].id;
    lines_credit(&set, 2, id, 200, 400);
    lines_fail(&set, 2, 999);  // no such line: nothing
    EXPECT_TRUE(lines_save(&set, "t", 0));
    LineSet back;
    lines_load(&back, "t", 0, 1, 2);
    EXPECT_EQ(back.groups[2].slots[0].tests, 3);
    EXPECT_EQ(back.groups[2].slots[0].sum2, 400 * 2 + 400);
    EXPECT_EQ(back.groups[2].slots[0].best1, 200);
    EXPECT_FALSE(file_exists(home / "t/lines_novice.tmp"));
    files_set_search_dirs(nullptr, nullptr);
}
