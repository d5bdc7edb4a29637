// The race overlay's figures from the race: the running order with laps
// and gaps, the pit board of the watched rider and the results table.
#include "race/race.h"
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/objects.h"
#include "ui/race_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {
constexpr int second = 128;

struct RaceView : ::testing::Test {
    TrackObjects objects;
    Race race;
    Sim* sim = nullptr;
    void SetUp() override {
        objects.gates.resize(5);
        objects.first_lap = {1, 2, 3, 0};
        objects.normal_lap = {4, 1, 2, 3, 0};
        race.objects = &objects;
        race.gate_drop_tick = 1000;
        race.laps = race.total_laps = 2;
        race.halfway_lap = 1;
        sim = sim_create();
    }
    void TearDown() override { sim_destroy(sim); }
    void enter(int slot, const char* number, const std::vector<double>& seconds) {
        race.slot_kind[slot] = slot_robot;
        snprintf(race.entrant[slot].number, sizeof race.entrant[slot].number, "%s", number);
        snprintf(race.entrant[slot].name, sizeof race.entrant[slot].name, "Rider %s", number);
        for (size_t k = 0; k < seconds.size(); k++)
            race_set_gate_tick(&race, slot, (long long)k, race.gate_drop_tick + (int)(seconds[k] * second));
        race.next_gate[slot] = (int)seconds.size();
        bike_build(sim, slot, "yz250f(2017)", number, rider_robot);
    }
};

TEST_F(RaceView, RunningOrderPitBoardAndResults) {
    enter(3, "7", {10, 20, 30, 40, 50, 60});
    enter(5, "12", {11, 22, 33, 44, 55});
    enter(8, "3", {12, 23});
    race.now = race.gate_drop_tick + 60 * second;
    race_update_standings(&race);
    RaceOverlayFrame f;
    race_overlay_frame(&race, sim, "Rabbit Hill", 5, &f);
    EXPECT_STREQ(f.track_name, "Rabbit Hill");
    EXPECT_STREQ(f.length_text, "2 laps");
    ASSERT_EQ(f.order_count, 3);
    EXPECT_STREQ(f.order[0].number, "7");
    EXPECT_STREQ(f.order[1].name, "Rider 12");
    EXPECT_EQ(f.order[0].laps, 1);
    EXPECT_EQ(f.order[2].laps, 0);
    // Behind the leader at the last gate both passed: 55 - 50 and 23 - 20.
    EXPECT_TRUE(f.order[1].has_gap);
    EXPECT_FLOAT_EQ(f.order[1].gap, 5);
    EXPECT_FLOAT_EQ(f.order[2].gap, 3);
    EXPECT_EQ(f.leader_laps, 1);
    EXPECT_EQ(f.total_laps, 2);
    // The watched rider: second, lap 2, 5 s behind the leader.
    EXPECT_TRUE(f.pit.show);
    EXPECT_STREQ(f.pit.number, "12");
    EXPECT_EQ(f.pit.position, 2);
    EXPECT_EQ(f.pit.lap, 2);
    EXPECT_FLOAT_EQ(f.pit.gap, -5);
    EXPECT_FALSE(f.results);

    // The leader finishes: the table shows it, unofficially.
    race_set_gate_tick(&race, 3, 6, race.gate_drop_tick + 70 * second);
    race_set_gate_tick(&race, 3, 7, race.gate_drop_tick + 80 * second);
    race_set_gate_tick(&race, 3, 8, race.gate_drop_tick + 90 * second);
    race.next_gate[3] = 9;
    race.finished[3] = true;
    race_update_standings(&race);
    race_overlay_frame(&race, sim, "Rabbit Hill", 3, &f);
    EXPECT_TRUE(f.results);
    EXPECT_FALSE(f.results_final);
    ASSERT_EQ(f.row_count, 1);
    EXPECT_STREQ(f.rows[0].number, "7");
    EXPECT_EQ(f.rows[0].best_lap, 2);
    EXPECT_FLOAT_EQ(f.rows[0].best_time, 50);
    // The leader's board: its lead over the second rider at gate 5.
    EXPECT_EQ(f.pit.position, 1);
    EXPECT_FLOAT_EQ(f.pit.gap, 5);
    EXPECT_FLOAT_EQ(f.pit.last_lap, 50);
}

// Riders ahead closing in to lap the watched one are named with how far
// behind it they passed the same gate; a lap has 5 gates after a first lap
// of 4, so gate 9 of the rider ahead is gate 4 of the watched rider.
TEST_F(RaceView, LappingNotice) {
    struct Case {
        double ahead_at_gate_9, watched_last, second_ahead_at_gate_9;
        const char* notice;
    } cases[] = {
        {51.5, 60, 0, " 7 (1.5) "},
        {53.5, 60, 0, ""},                   // 3.5 s behind: not yet close
        {50, 60, 0, ""},                     // passed together: no lead to show
        {51.5, 66, 0, ""},                   // the watched rider's gate 4 is 16 s old
        {51.5, 60, 52.5, " 7 (1.5)  9 (2.5) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        TearDown();
        race = Race{};
        SetUp();
        enter(5, "12", {10, 20, 30, 40, 50, c.watched_last});
        enter(3, "7", {5, 10, 15, 20, 25, 30, 35, 40, 45, c.ahead_at_gate_9});
        if (c.second_ahead_at_gate_9 > 0) enter(4, "9", {6, 11, 16, 21, 26, 31, 36, 41, 46, c.second_ahead_at_gate_9});
        race.now = race.gate_drop_tick + 70 * second;
        race_update_standings(&race);
        char notice[256];
        race_lapping_notice(&race, 5, notice, sizeof notice);
        EXPECT_STREQ(notice, c.notice);
        // On its first lap the watched rider is never being lapped.
        race.next_gate[5] = 3;
        race_lapping_notice(&race, 5, notice, sizeof notice);
        EXPECT_STREQ(notice, "");
    }
    // The overlay carries the notice; a short buffer keeps whole entries.
    race.next_gate[5] = 6;
    RaceOverlayFrame f;
    race_overlay_frame(&race, sim, "Rabbit Hill", 5, &f);
    EXPECT_STREQ(f.lapping, " 7 (1.5)  9 (2.5) ");
    char short_notice[12];
    race_lapping_notice(&race, 5, short_notice, sizeof short_notice);
    EXPECT_STREQ(short_notice, " 7 (1.5) ");
}

// Robots carry their number and name over their heads; the player's own
// rider and the rider the camera rides with do not.
TEST_F(RaceView, RobotLabels) {
    enter(3, "7", {});
    enter(5, "12", {});
    enter(8, "3", {});
    race.slot_kind[8] = slot_local;
    static WorldLabel labels[rider_slot_count];
    static RiderLabelText texts[rider_slot_count];
    ASSERT_EQ(race_robot_labels(&race, sim, no_slot, labels, texts), 2);
    EXPECT_STREQ(labels[0].text, "7 Rider 7");
    EXPECT_STREQ(labels[1].text, "12 Rider 12");
    const dReal* head = dBodyGetPosition(sim->riders[5]->body[body_rider]);
    EXPECT_GT(labels[1].y, head[1]);
    EXPECT_FLOAT_EQ(labels[1].x, (float)head[0]);
    ASSERT_EQ(race_robot_labels(&race, sim, 3, labels, texts), 1);
    EXPECT_STREQ(labels[0].text, "12 Rider 12");
}
}  // namespace
