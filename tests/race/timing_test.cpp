// Timing with puppets: "riders" moved round a circular course by hand, no
// physics. Gates passed in order, laps, lap times against the times the
// motion gives, skipped gates, lap lines that cannot be jumped, the running
// order, timed races, cut penalties, lap deduction and the results file.
#include "test_support.h"
#include "core/files.h"
#include "core/game_time.h"
#include "race/race.h"
#include "race/timing.h"
#include "track/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr int second = 128;
constexpr float centre = 512, course_radius = 200;

// Five gates round a circle ridden anticlockwise (angle growing): gate 0,
// the finish line, at angle 0 and gate i at 72 i degrees. The first lap
// starts between gates 1 and 2 and runs 2, 3, 4, 0; every later lap runs
// 1, 2, 3, 4, 0.
struct Circle {
    TrackObjects objects;
    Circle() {
        for (int i = 0; i < 5; i++) {
            double a = 2 * pi * i / 5;
            TimingGate g;
            g.radius = 20;
            g.centre[0] = centre + course_radius * (float)std::cos(a);
            g.centre[2] = centre + course_radius * (float)std::sin(a);
            g.forward[0] = (float)-std::sin(a);
            g.forward[2] = (float)std::cos(a);
            objects.gates.push_back(g);
        }
        objects.first_lap = {2, 3, 4, 0};
        objects.normal_lap = {1, 2, 3, 4, 0};
    }
};

struct Puppets : ::testing::Test {
    Circle circle;
    Race race;
    TempDir home;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), home.path.c_str());
        fresh_race();
    }
    void TearDown() override { files_free_index(); }
    // A new race on the circle for the next case of a table.
    void fresh_race() {
        race = Race{};
        race.objects = &circle.objects;
        race.track_dir = "circle";
        race.gate_drop_tick = 1000;
    }
    void lap_race(int laps) {
        race.laps = race.total_laps = laps;
        race.halfway_lap = (laps + 1) / 2;
    }
    void timed_race(int seconds, int laps) {
        race.time_limit = seconds * second;
        race.laps = laps;
        race.total_laps = race.halfway_lap = unlimited_laps;
    }
    void enter(int slot, int kind, const char* number = "1", const char* bike = "yz250f(2017)") {
        race.slot_kind[slot] = kind;
        snprintf(race.entrant[slot].number, sizeof race.entrant[slot].number, "%s", number);
        snprintf(race.entrant[slot].bike, sizeof race.entrant[slot].bike, "%s", bike);
    }
    // The puppet in SLOT stands just past the gate of index K at tick T.
    bool at_gate(int slot, long long k, int t) {
        int g = race_gate_for_index(&race, k);
        EXPECT_GE(g, 0);
        const TimingGate& gate = circle.objects.gates[(size_t)g];
        race.now = t;
        return race_test_gates(&race, slot, gate.centre[0] + gate.forward[0], gate.centre[2] + gate.forward[2]);
    }
    // Rides SLOT round the circle from angle FROM (degrees) at DEG_PER_TICK
    // until tick UNTIL, testing the gates every tick.
    void ride(int slot, double from, double deg_per_tick, int start, int until) {
        for (int t = start; t <= until; t++) {
            double a = (from + deg_per_tick * (t - start)) * pi / 180;
            race.now = t;
            race_test_gates(&race, slot, centre + course_radius * (float)std::cos(a),
                            centre + course_radius * (float)std::sin(a));
        }
    }
    // The columns of the rider numbered NUMBER in "@results.txt" (No., Bike,
    // Laps, Total Time, BLap, Best Time); empty without its line.
    std::vector<std::string> results_file_row(const char* number) {
        for (const std::string& line : split_lines(read_file(home / "results.txt"))) {
            std::vector<std::string> cells;
            size_t from = 0;
            for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
                cells.push_back(line.substr(from, bar - from));
            cells.push_back(line.substr(from));
            for (std::string& c : cells) {
                c.erase(0, c.find_first_not_of(" \r"));
                c.erase(c.find_last_not_of(" \r") + 1);
            }
            if (cells.size() == 6 && cells[0] == number) return cells;
        }
        return {};
    }
    int results_file_laps(const char* number) {
        std::vector<std::string> row = results_file_row(number);
        return row.empty() ? -1 : atoi(row[2].c_str());
    }
    // Writes a whole history: TICKS[k] is the tick at index k (seconds
    // after the drop; -1 skipped).
    void history(int slot, const std::vector<double>& seconds) {
        for (size_t k = 0; k < seconds.size(); k++)
            race_set_gate_tick(&race, slot, (long long)k,
                               seconds[k] < 0 ? -1 : race.gate_drop_tick + (int)std::lround(seconds[k] * second));
        race.next_gate[slot] = (int)seconds.size();
    }
};

TEST_F(Puppets, GatesInOrderLapsAtTheLapLineAndLapTimesAsRidden) {
    lap_race(3);
    enter(0, slot_robot);
    // 30 s a lap from angle 100 degrees, starting at the drop.
    double speed = 360.0 / (30 * second);
    int last = 0;
    std::vector<int> laps_seen;
    for (int t = race.gate_drop_tick; t < race.gate_drop_tick + 100 * second; t++) {
        ride(0, 100 + speed * (t - race.gate_drop_tick), 0, t, t);
        if (race.next_gate[0] != last) {
            last = race.next_gate[0];
            laps_seen.push_back(race_laps_completed(&race, 0));
        }
    }
    // Every gate in turn: 4 in the first lap, 5 in each of the two others.
    ASSERT_EQ(race.next_gate[0], 14);
    for (int k = 0; k < 14; k++) EXPECT_GE(race_gate_tick(&race, 0, k), race.gate_drop_tick) << k;
    const std::vector<int> laps = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
    EXPECT_EQ(laps_seen, laps);
    // The first lap covers 260 degrees from the drop, the others 360.
    struct Lap {
        int lap;
        double seconds;
    } expected[] = {{1, 260 / 360.0 * 30}, {2, 30}, {3, 30}, {-1, 30}};
    for (const Lap& l : expected)
        EXPECT_NEAR(race_lap_time(&race, 0, l.lap), l.seconds, 1.0 / second + 1e-4) << l.lap;
    EXPECT_EQ(race_lap_time(&race, 0, 4), 0);  // not ridden
    EXPECT_EQ(race_lap_time(&race, 0, 0), 0);
    EXPECT_EQ(race_lap_position(&race, 0), 1);
    EXPECT_TRUE(race_finished(&race, 0));
}

TEST_F(Puppets, SkippedGatesAndLapLines) {
    lap_race(3);
    enter(0, slot_robot);
    enter(1, slot_robot);
    // Jumping from gate index 0 to index 2 leaves -1 at 1 ...
    EXPECT_TRUE(at_gate(0, 0, 2000));
    EXPECT_TRUE(at_gate(0, 2, 2100));
    EXPECT_EQ(race_gate_tick(&race, 0, 1), -1);
    EXPECT_EQ(race.next_gate[0], 3);
    // ... and riding back through it records it and steps back after it.
    EXPECT_TRUE(at_gate(0, 1, 2200));
    EXPECT_EQ(race_gate_tick(&race, 0, 1), 2200);
    EXPECT_EQ(race.next_gate[0], 2);
    EXPECT_EQ(race_gate_tick(&race, 0, 2), 2100);  // kept until passed again
    // A gate behind the rider that it already passed is ignored.
    EXPECT_FALSE(at_gate(0, 0, 2300));
    EXPECT_EQ(race.next_gate[0], 2);

    // The lap line (index 3) cannot be jumped: the gate after it means
    // nothing while it has no tick ...
    EXPECT_TRUE(at_gate(1, 0, 2000));
    EXPECT_TRUE(at_gate(1, 1, 2100));
    EXPECT_TRUE(at_gate(1, 2, 2200));
    EXPECT_FALSE(at_gate(1, 4, 2300));
    EXPECT_EQ(race.next_gate[1], 3);
    EXPECT_EQ(race_gate_tick(&race, 1, 4), -1);
    // ... while a checkpoint can be skipped (2 ahead at most).
    EXPECT_TRUE(at_gate(1, 3, 2400));
    EXPECT_FALSE(at_gate(1, 7, 2500));
    EXPECT_TRUE(at_gate(1, 6, 2600));
    EXPECT_EQ(race.next_gate[1], 7);
    EXPECT_EQ(race_gate_tick(&race, 1, 4), -1);
    EXPECT_EQ(race_gate_tick(&race, 1, 5), -1);
}

TEST_F(Puppets, BehindASkippedGateTheGatesAfterItCountAgain) {
    lap_race(3);
    // Index 5 skipped, 6 and 7 passed, the lap line 8 next. A rider found
    // just past gate 6 again is taken back there while 5 stays missed, but
    // not when 5 was passed.
    struct Case {
        double index5;  // -1: skipped
        bool taken_back;
    } cases[] = {{-1, true}, {45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index5);
        fresh_race();
        lap_race(3);
        enter(0, slot_robot);
        history(0, {10, 20, 30, 40, 44, c.index5, 50, 60});
        EXPECT_EQ(at_gate(0, 6, race.gate_drop_tick + 70 * second), c.taken_back);
        EXPECT_EQ(race.next_gate[0], c.taken_back ? 7 : 8);
        EXPECT_EQ(race_gate_tick(&race, 0, 6), race.gate_drop_tick + (c.taken_back ? 70 : 50) * second);
        EXPECT_EQ(race_gate_tick(&race, 0, 7), race.gate_drop_tick + 60 * second);  // kept until passed again
    }
}

TEST_F(Puppets, RunningOrderByGatesThenTimeThenSlot) {
    lap_race(3);
    for (int s : {3, 5, 9, 12}) enter(s, slot_robot);
    history(9, {10, 20});
    history(5, {10, 19});
    history(12, {10, 19});
    history(3, {10});
    race_update_standings(&race);
    ASSERT_EQ(race.order_count, 4);
    const int slots[] = {5, 12, 9, 3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(race.order[i].slot, slots[i]) << i;
    EXPECT_EQ(race.order[0].tick, race.gate_drop_tick + 19 * second);
    EXPECT_EQ(race.order[3].passed, 1);
}

TEST_F(Puppets, HalfwayLapOfLapRaces) {
    const int cases[][2] = {{5, 3}, {4, 2}, {1, 1}};
    for (const auto& c : cases) {
        lap_race(c[0]);
        EXPECT_EQ(race.halfway_lap, c[1]) << c[0];
    }
}

TEST_F(Puppets, TimedRacesEndRaceLapsAfterTheFirstLineCrossedAfterTheLimit) {
    // 10 minutes and 2 laps. The leader's lap lines fall at 140 s and then
    // every 80 s, the seventh at ADJUST + 620 s.
    struct Case {
        double seventh;  // seconds after the drop
        int total;       // laps the race ends after
        int halfway;
    } cases[] = {
        {620, 9, 4},    // 20 s after the limit on lap 7: 2 more laps
        {600, 9, 4},    // exactly at the limit counts as after
        {599, 10, 4},   // just before: lap 8 ends after the limit, 2 more
    };
    for (const Case& c : cases) {
        fresh_race();
        timed_race(600, 2);
        enter(0, slot_robot);
        enter(1, slot_robot);
        std::vector<double> lines = {140, 220, 300, 380, 460, 540, c.seventh, c.seventh + 80, c.seventh + 160,
                                     c.seventh + 240};
        int settled_after = -1;
        for (size_t lap = 0; lap < lines.size(); lap++) {
            double start = lap == 0 ? 0 : lines[lap - 1];
            int gates = lap == 0 ? 4 : 5;
            long long first_index = lap == 0 ? 0 : 4 + 5 * (long long)(lap - 1);
            for (int g = 0; g < gates; g++) {
                double at = start + (lines[lap] - start) * (g + 1) / gates;
                int t = race.gate_drop_tick + (int)std::lround(at * second);
                at_gate(0, first_index + g, t);
                at_gate(1, first_index + g, t + 256);  // the second rider two seconds behind
            }
            if (settled_after < 0 && race.total_laps < unlimited_laps) settled_after = (int)lap + 1;
        }
        SCOPED_TRACE(c.seventh);
        EXPECT_EQ(race.total_laps, c.total);
        EXPECT_EQ(race.halfway_lap, c.halfway);
        // The race is settled at the first lap line at or after the limit.
        EXPECT_EQ(settled_after, c.total - 2);
        // The leader finishes at that lap and the second rider right after.
        EXPECT_EQ(race_laps_completed(&race, 0), c.total);
        EXPECT_TRUE(race.finished[0]);
        EXPECT_TRUE(race_finished(&race, 1));
        EXPECT_TRUE(race_leader_done(&race));
    }
}

TEST_F(Puppets, RaceLengthText) {
    struct Case {
        int limit_seconds, laps;
        const char* text;
    } cases[] = {{0, 5, "5 laps"}, {600, 0, "10 minutes"}, {570, 2, "10 minutes + 2 laps"}, {540, -1, "9 minutes"}};
    for (const Case& c : cases) {
        race.time_limit = c.limit_seconds * second;
        race.laps = c.laps;
        char text[64];
        race_length_text(&race, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

// A cutter (slot 1) skips indices 1 and 2 of the first lap, taking 10 s
// from index 0 to 3; a clean rider (slot 0) takes REFERENCE seconds (or
// skips them too). Then both ride two laps of 60 s.
struct CutCase {
    double reference;  // -1: the reference skipped them as well
    int penalty_seconds;
    int laps_off;
    int added_seconds;  // to the cutter's result time
};

TEST_F(Puppets, CutPenaltyAndLapDeduction) {
    const CutCase cases[] = {
        {79, 70, 1, 10},  // 80 s expected: 70 s of penalty costs a lap of 60 s and 10 s
        {69, 60, 0, 60},  // exactly the best lap: no lap, 60 s
        {-1, 51, 0, 51},  // nobody has a clean time: 60 s + 1 s expected
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.reference);
        fresh_race();
        lap_race(3);
        enter(0, slot_robot, "1");
        enter(1, slot_robot, "2");
        double r3 = c.reference < 0 ? 89 : 10 + c.reference;
        if (c.reference < 0) {
            history(0, {10, -1, -1, r3});
        } else {
            history(0, {10, 20, 30, r3});
        }
        history(1, {10, -1, -1, 20});
        for (int lap = 0; lap < 2; lap++)
            for (int g = 1; g <= 5; g++) {
                race_set_gate_tick(&race, 0, 3 + 5 * lap + g, race.gate_drop_tick + (int)((r3 + 60 * lap + 12 * g) * second));
                race_set_gate_tick(&race, 1, 3 + 5 * lap + g, race.gate_drop_tick + (int)((20 + 60 * lap + 12 * g) * second));
            }
        race.next_gate[0] = race.next_gate[1] = 14;
        race.finished[0] = race.finished[1] = true;
        race_update_standings(&race);
        EXPECT_EQ(race_cut_penalty(&race, 1), c.penalty_seconds * second);
        EXPECT_EQ(race_best_lap(&race, 1), 2);
        ASSERT_TRUE(race.results_final);
        const RaceEntry* cutter = race.results[0].slot == 1 ? &race.results[0] : &race.results[1];
        EXPECT_EQ(cutter->passed, 14 - 5 * c.laps_off);
        EXPECT_EQ(cutter->tick, race.gate_drop_tick + (140 + c.added_seconds) * second);
        ResultsTable table;
        race_results_table(&race, &table);
        ASSERT_EQ(table.penalty_count, 1);
        EXPECT_EQ(table.penalties[0].slot, 1);
        EXPECT_EQ(table.penalties[0].laps, c.laps_off);
        EXPECT_FLOAT_EQ(table.penalties[0].seconds, (float)c.added_seconds);
        // The results file shows the laps left after the deduction.
        EXPECT_EQ(results_file_laps("2"), 3 - c.laps_off);
        EXPECT_EQ(results_file_laps("1"), 3);
    }
}

TEST_F(Puppets, NoLapsComeOffWithoutAPositiveBestLap) {
    lap_race(3);
    enter(0, slot_robot);
    enter(1, slot_robot);
    history(0, {10, 20, 30, 89, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190});
    // The cutter's lap lines of laps 2 and 3 have no ticks (a damaged demo),
    // so none of its laps has a time.
    history(1, {10, -1, -1, 20, 30, 40, 50, 60, -1, 80, 90, 100, 110, -1});
    race.finished[0] = race.finished[1] = true;
    race_update_standings(&race);
    ASSERT_TRUE(race.results_final);
    EXPECT_EQ(race_lap_ticks(&race, 1, race_best_lap(&race, 1)), 0);
    int penalty = race_cut_penalty(&race, 1);
    EXPECT_GT(penalty, 0);
    const RaceEntry* cutter = race.results[0].slot == 1 ? &race.results[0] : &race.results[1];
    EXPECT_EQ(cutter->passed, 14);
}

// The best lap is found among every lap, the last one included, and shows
// in the results table and in the results file (BLap, Best Time).
TEST_F(Puppets, TheBestLapIsFoundAmongEveryLap) {
    struct Case {
        int laps;
        std::vector<double> lap_seconds;  // laps 2.. (the first runs 10 s from the drop)
        int best;
        const char* best_time;
    } cases[] = {
        {3, {60, 50}, 3, "0:50.000"},
        {4, {60, 58, 41}, 4, "0:41.000"},
        {4, {45, 58, 51}, 2, "0:45.000"},
        {5, {62, 61, 60, 59.5}, 5, "0:59.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laps);
        fresh_race();
        lap_race(c.laps);
        enter(0, slot_robot, "5");
        // The first lap's gates at 2 s a gate up to its line at 10 s, then five
        // gates a lap evenly.
        std::vector<double> h = {4, 6, 8, 10};
        double t = 10;
        for (double lap : c.lap_seconds)
            for (int g = 1; g <= 5; g++) h.push_back(t + lap * g / 5), t = g == 5 ? t + lap : t;
        history(0, h);
        race.finished[0] = true;
        race_update_standings(&race);
        ASSERT_TRUE(race.results_final);
        EXPECT_EQ(race_best_lap(&race, 0), c.best);
        ResultsTable table;
        race_results_table(&race, &table);
        ASSERT_EQ(table.row_count, 1);
        EXPECT_EQ(table.rows[0].best_lap, c.best);
        EXPECT_NEAR(table.rows[0].best_time, c.lap_seconds[(size_t)c.best - 2], 1.0 / second);
        std::vector<std::string> row = results_file_row("5");
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(atoi(row[4].c_str()), c.best);
        EXPECT_EQ(row[5], c.best_time);
    }
}

// The time trial's lap line: the lap just ridden beats the ghost only when
// the ghost had not finished its lap first. A ghost home before the player
// stands back at the line's index, fewer gates than the player has passed,
// but its lap was the faster one.
TEST_F(Puppets, ATimeTrialLapBeatsTheGhostOnlyWhenTheGhostIsStillOnItsLap) {
    struct Case {
        const char* what;
        double player_lap, ghost_lap;  // seconds from the line
        bool beat;
    } cases[] = {
        {"the player home first", 50, 60, true},
        {"the ghost home first", 60, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_race();
        race.time_trial = true;
        race.laps = race.total_laps = time_trial_laps;
        enter(0, slot_local);
        enter(1, slot_remote);
        // Both on the line (index 3, where a lap starts) at 10 s.
        history(0, {4, 6, 8, 10});
        history(1, {4, 6, 8, 10});
        race_time_trial_note_laps(&race);
        // Each rider's lap: gates 4 to 8, the last on the line.
        auto ride_lap = [&](int slot, double lap) {
            for (int g = 1; g <= 5; g++)
                race_set_gate_tick(&race, slot, 3 + g, race.gate_drop_tick + (int)((10 + lap * g / 5) * second));
            race.next_gate[slot] = 9;
        };
        // The one home first crosses on a tick of its own.
        bool player_first = c.player_lap < c.ghost_lap;
        ride_lap(player_first ? 0 : 1, std::min(c.player_lap, c.ghost_lap));
        bool player_done = race_time_trial_lap_done(&race);
        EXPECT_EQ(player_done, player_first);
        if (!player_first) {
            EXPECT_EQ(race.next_gate[1], 3) << "the ghost goes back to the line";
            race_time_trial_note_laps(&race);
            ride_lap(0, c.player_lap);
            ASSERT_TRUE(race_time_trial_lap_done(&race));
        }
        EXPECT_EQ(race_time_trial_score_lap(&race, race.next_gate[1]), c.beat);
        EXPECT_EQ(race.trial.last_lap, (int)(c.player_lap * second));
    }
}

TEST_F(Puppets, TwoPuppetRaceWritesTheResultsFile) {
    lap_race(2);
    enter(0, slot_robot, "7", "yz250f(2017)");
    enter(1, slot_robot, "12", "cr125(2007)");
    const double a[] = {10, 20, 30, 40, 48, 56, 64, 72, 80};
    const double b[] = {11, 22, 33, 44, 53, -1, 71, 80.5, 90.25};
    for (int k = 0; k < 9; k++) {
        EXPECT_TRUE(at_gate(0, k, race.gate_drop_tick + (int)(a[k] * second))) << k;
        if (b[k] >= 0) {
            EXPECT_TRUE(at_gate(1, k, race.gate_drop_tick + (int)(b[k] * second))) << k;
        }
    }
    EXPECT_TRUE(race.results_final);
    EXPECT_EQ(race.results[0].slot, 0);
    EXPECT_EQ(race_cut_penalty(&race, 1), 0);  // 18 s where the other took 16: slower than a cut
    std::string expected = read_file(std::string(ZR_TEST_SOURCE_DIR) + "/tests/race/results_two_puppets.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(race_results_text(&race, 1234567890L), expected);
    // The file in the home directory is the same but for the date.
    std::string written = read_file(home / "results.txt");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.substr(written.find("\r\n")), expected.substr(expected.find("\r\n")));
    EXPECT_EQ(written.substr(0, written.find("|Date=")), expected.substr(0, expected.find("|Date=")));

    // The table as drawn: both finished, 10.25 s apart at the last gate.
    ResultsTable table;
    race_results_table(&race, &table);
    EXPECT_TRUE(table.shown);
    EXPECT_TRUE(table.final);
    ASSERT_EQ(table.row_count, 2);
    EXPECT_FLOAT_EQ(table.rows[1].gap, 10.25f);
    EXPECT_FLOAT_EQ(table.rows[1].best_time, 46.25f);
    EXPECT_FLOAT_EQ(table.total_time, 80);
    EXPECT_EQ(table.penalty_count, 0);
}

TEST_F(Puppets, AFailedResultsWriteKeepsTheOldFile) {
    lap_race(1);
    enter(0, slot_robot);
    write_file(home / "results.txt", "old results\r\n");
    // A directory where the temporary file would go makes the write fail.
    std::string blocker = home / ("results.txt.tmp" + std::to_string((long)getpid()));
    ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    history(0, {10, 20, 30, 40});
    race.finished[0] = true;
    race_update_standings(&race);
    EXPECT_TRUE(race.results_final);
    EXPECT_FALSE(race_write_results(&race));
    EXPECT_EQ(read_file(home / "results.txt"), "old results\r\n");
}

TEST_F(Puppets, GateHistoryIndicesAreBoundedBothWays) {
    enter(0, slot_robot);
    const long long refused[] = {-1, -1000000, max_gate_history, 1LL << 40};
    for (long long k : refused) {
        EXPECT_FALSE(race_set_gate_tick(&race, 0, k, 5)) << k;
        EXPECT_EQ(race_gate_tick(&race, 0, k), -1) << k;
    }
    EXPECT_TRUE(race.gate_ticks[0].empty());
    EXPECT_FALSE(race_set_gate_tick(&race, -1, 0, 5));
    EXPECT_FALSE(race_set_gate_tick(&race, rider_slot_count, 0, 5));
    EXPECT_TRUE(race_set_gate_tick(&race, 0, max_gate_history - 1, 5));
    EXPECT_EQ(race_gate_tick(&race, 0, max_gate_history - 1), 5);
}

TEST_F(Puppets, WithoutANormalLapTheFirstLapEndsTheRace) {
    circle.objects.normal_lap.clear();
    timed_race(60, 1);
    enter(0, slot_robot);
    enter(1, slot_robot);
    for (int k = 0; k < 4; k++) {
        EXPECT_TRUE(at_gate(0, k, race.gate_drop_tick + 20 * second * (k + 1)));
        EXPECT_TRUE(at_gate(1, k, race.gate_drop_tick + 21 * second * (k + 1)));
    }
    EXPECT_EQ(race_laps_completed(&race, 0), 0);
    EXPECT_EQ(race_lap_time(&race, 0, -1), 0);
    EXPECT_EQ(race_best_lap(&race, 0), 0);
    // Nothing lies beyond the first lap.
    EXPECT_FALSE(at_gate(0, 3, race.gate_drop_tick + 100 * second));
    EXPECT_TRUE(race_finished(&race, 0));
    EXPECT_TRUE(race_finished(&race, 1));
    EXPECT_TRUE(race.results_final);
    EXPECT_EQ(race.results[0].slot, 0);
    EXPECT_TRUE(file_exists(home / "results.txt"));
}

TEST_F(Puppets, OffCourseRidersAreNotSolidForTheLocalRider) {
    lap_race(3);
    enter(0, slot_local);
    enter(1, slot_robot);
    enter(2, slot_robot);
    history(0, {10, 20, 30, 40});
    history(1, {10, 20, 30, 40});
    history(2, {10, 20, 30, 50});
    race.now = race.gate_drop_tick + 80 * second;
    race_update_standings(&race);
    // 20 s for a stretch the leader rode in 10: within 1.5 x 10 s + 10 s.
    EXPECT_FALSE(race_off_course(&race, 2));
    EXPECT_TRUE(race_solid(&race, 2));
    // 40 s is not.
    history(2, {10, 20, 30, 70});
    race_update_standings(&race);
    EXPECT_TRUE(race_off_course(&race, 2));
    EXPECT_FALSE(race_solid(&race, 2));
    EXPECT_TRUE(race_solid(&race, 1));
    // An off-course local rider sees everyone solid.
    history(0, {10, 20, 30, 75});
    race_update_standings(&race);
    EXPECT_TRUE(race_off_course(&race, 0));
    EXPECT_TRUE(race_solid(&race, 2));
    history(0, {10, 20, 30, 40});
    race_update_standings(&race);
    // A rider that stopped short of its next gate goes off course once it
    // is overdue there: 10 s for the leader from index 2 to 3, so 25 s
    // after its own gate 2 at 30 s.
    race.gate_ticks[2].clear();
    history(2, {10, 20, 30});
    const struct {
        int now;
        bool off;
    } stopped[] = {{54, false}, {56, true}};
    for (const auto& c : stopped) {
        race.now = race.gate_drop_tick + c.now * second;
        race_update_standings(&race);
        EXPECT_EQ(race_off_course(&race, 2), c.off) << c.now;
    }
    // Right after the drop everyone is solid.
    race.now = race.gate_drop_tick + 5 * second;
    EXPECT_TRUE(race_solid(&race, 2));
}
}  // namespace
