// The starter and the flag marshals: the starter's pictures and walk round
// the gate drop, the lap marshal's boards through a race, the gate marshals
// waving for riders in trouble, and the camera table bounded both ways.
#include "core/game_time.h"
#include "race/race.h"
#include "race/timing.h"
#include "render/flaggers.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

namespace {
constexpr int second = 128;

TEST(Starter, PicturesAndWalkFollowTheGateDrop) {
    // Gates drop at 14 s; the starter walks off over 1.5 s from 15 s.
    struct Case {
        double t;
        int picture;
        float walked;
    } cases[] = {{0, 0, 0},      {14.05, 0, 0},  {14.1, 1, 0},   {14.39, 1, 0}, {14.4, 2, 0},
                 {14.99, 2, 0},  {15.0, 3, 0},   {15.75, 3, 0.5f}, {16.49, 3, 0.9933f}, {16.5, 4, 1}, {99, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(starter_picture(c.t, 14, 1.5f), c.picture) << c.t;
        EXPECT_NEAR(starter_walked(c.t, 14, 1.5f), c.walked, 1e-3) << c.t;
    }
    // No travel time: it is at its end as soon as it sets off.
    EXPECT_EQ(starter_walked(14.9, 14, 0), 0);
    EXPECT_EQ(starter_walked(15.1, 14, 0), 1);
}

// Four gates in the first lap and five in a normal one.
struct Boards : ::testing::Test {
    TrackObjects objects;
    Race race;
    void SetUp() override {
        objects.gates.resize(5);
        objects.first_lap = {1, 2, 3, 0};
        objects.normal_lap = {4, 1, 2, 3, 0};
        race.objects = &objects;
        race.slot_kind[0] = slot_robot;
        race.gate_drop_tick = 1000;
        race.order_count = 1;
        race.order[0].slot = 0;
    }
    int board_at(int passed) {
        race.order[0].passed = passed;
        return lap_board(&race);
    }
};

TEST_F(Boards, LapMarshalShowsHalfwayLastLapAndFinish) {
    // Five laps: halfway on 3, the last lap board on 5, the finish at 5 done.
    race.laps = race.total_laps = 5;
    race.halfway_lap = 3;
    // A board goes up as the leader passes the last checkpoint before the
    // line that completes the lap it stands for: lap 3 from 13 gates
    // passed, lap 4 from 18, lap 5 from 23.
    const int expected[][2] = {{0, 0}, {2, 0}, {3, 0}, {8, 0}, {12, 0}, {13, 1}, {17, 1}, {18, 2}, {22, 2}, {23, 3}};
    for (const auto& e : expected) EXPECT_EQ(board_at(e[0]), e[1]) << e[0];
}

TEST_F(Boards, TimedRaceShowsTheLastLapWhenTheLeaderCrossesAfterTheLimit) {
    race.time_limit = 600 * second;
    race.laps = 1;
    race.total_laps = race.halfway_lap = unlimited_laps;
    race.now = race.gate_drop_tick + 500 * second;
    EXPECT_EQ(board_at(13), 0);
    // After the limit, heading for a lap line: the race laps after it are
    // the last.
    race.now = race.gate_drop_tick + 601 * second;
    EXPECT_EQ(board_at(12), 0);
    EXPECT_EQ(board_at(13), 2);
    EXPECT_EQ(board_at(8), 2);
}

TEST_F(Boards, CameraTableIsBoundedBothWays) {
    objects.cameras.resize(2);
    for (int& c : objects.camera_for_gate) c = -1;
    objects.camera_for_gate[3] = 1;
    objects.camera_for_gate[4] = 2;  // named before a third camera that never came
    const int cases[][2] = {{3, 1}, {4, -1}, {5, -1}, {-1, -1}, {max_camera_gates, -1}, {1 << 30, -1}};
    for (const auto& c : cases) EXPECT_EQ(camera_for_lap_position(&objects, c[0]), c[1]) << c[0];
}

TEST_F(Boards, GateMarshalsWaveForRidersInTroubleAndMarshalBoardsChange) {
    Terrain terrain;
    for (int i = 0; i < 3; i++) {
        Billboard b;
        objects.billboards.push_back(b);
    }
    objects.have_lap_flagger = true;
    objects.lap_flagger.billboard = 0;
    for (int i = 0; i < 4; i++) objects.lap_flagger.textures[i].name = "board" + std::to_string(i);
    GateFlagger near_two, far_off;
    near_two.billboard = 1;
    near_two.gates[0] = 2;
    far_off.billboard = 2;
    far_off.gates[0] = 4;
    far_off.gates[1] = 99;  // a checkpoint the track lost
    for (GateFlagger* f : {&near_two, &far_off}) {
        f->textures[0].name = "still";
        f->textures[1].name = "waving";
        objects.gate_flaggers.push_back(*f);
    }
    Sim* sim = sim_create();
    sim_set_terrain(sim, nullptr);
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1", rider_robot);
    ASSERT_NE(r, nullptr);
    race.laps = race.total_laps = 3;
    race.halfway_lap = 2;
    race.next_gate[0] = 1;  // heading for index 1: checkpoint 2
    race.order[0].passed = 1;
    // Standing still before the drop is no trouble.
    race.now = 900;
    flaggers_animate(&race, sim, &objects, &terrain);
    EXPECT_EQ(objects.billboards[1].texture.name, "still");
    EXPECT_EQ(objects.billboards[0].texture.name, "board0");
    // Stopped 3 s after the drop, or down, it is.
    race.now = race.gate_drop_tick + 3 * second;
    flaggers_animate(&race, sim, &objects, &terrain);
    EXPECT_EQ(objects.billboards[1].texture.name, "waving");
    EXPECT_EQ(objects.billboards[2].texture.name, "still");
    // Finished riders are nobody's worry.
    race.finished[0] = true;
    flaggers_animate(&race, sim, &objects, &terrain);
    EXPECT_EQ(objects.billboards[1].texture.name, "still");
    EXPECT_EQ(objects.billboards[0].texture.name, "board0");
    sim_destroy(sim);
}
}  // namespace
