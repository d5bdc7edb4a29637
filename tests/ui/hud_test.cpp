// The HUD's text lines: their order and formats, the time before the gate
// drop, the messages oldest first, a long message cut, the line count
// clamped; where the map puts a world point and the riders' squares; the
// tachometer needle.
#include "core/config.h"
#include "core/messages.h"
#include "race/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::vector<std::string> lines_of(const HudFrame& f) {
    static char lines[64][256];
    int n = hud_text_lines(f, lines, 64);
    return std::vector<std::string>(lines, lines + n);
}
}  // namespace

TEST(HudLines, OrderFormatsAndMessages) {
    config_defaults();
    messages_clear();
    g_config.draw_fps = 1, g_config.draw_time = 1, g_config.draw_ping = 1, g_config.draw_speed = 0;
    Sim* sim = sim_create();
    sim->tick = 900;  // before the gate drop: the clock shows 0
    HudFrame f;
    f.sim = sim;
    f.gate_drop_tick = 1000;
    f.frame_time = 1 / 60.0;
    f.dabbing = true;
    show_message("first");
    show_message("second");
    std::vector<std::string> lines = lines_of(f);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "FPS - 60");
    EXPECT_EQ(lines[1], "Time - 0:00.0 ");
    EXPECT_EQ(lines[2], "Dabbing!");  // no ping line without a connection
    EXPECT_EQ(lines[3], "first");
    EXPECT_EQ(lines[4], "second");
    // 75.3 s after the drop; ping once connected.
    sim->tick = 1000 + (int)(75.35 * 128);
    f.connected = true, f.ping_ms = 80, f.ping_offset_ms = -3;
    f.frame_time = 0;
    lines = lines_of(f);
    EXPECT_EQ(lines[0], "FPS - 0");
    EXPECT_EQ(lines[1], "Time - 1:15.3 ");
    EXPECT_EQ(lines[2], "Ping - 80ms (-3ms offset)");
    sim_destroy(sim);
    // A long message is shown cut to 255 characters.
    messages_clear();
    g_config.draw_fps = g_config.draw_time = g_config.draw_ping = 0;
    show_message("%s", std::string(300, 'x').c_str());
    HudFrame plain;
    lines = lines_of(plain);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    // A configured line count beyond the clamp shows no more than it.
    g_config.message_lines = 100000;
    for (int i = 0; i < 100; i++) show_message("m%d", i);
    EXPECT_EQ((int)lines_of(plain).size(), max_message_lines);
    EXPECT_EQ(lines_of(plain).back(), "m99");
}

TEST(HudMap, WorldPointsOnTheMap) {
    float mx, my;
    hud_map_point(1000, 250, 750, 10, 20, 200, &mx, &my);
    EXPECT_FLOAT_EQ(mx, 60);
    EXPECT_FLOAT_EQ(my, 170);
    // Riders off the terrain stay on the map's edge.
    hud_map_point(1000, -50, 2000, 10, 20, 200, &mx, &my);
    EXPECT_FLOAT_EQ(mx, 10);
    EXPECT_FLOAT_EQ(my, 220);
}

// Every rider not hidden has its black square, the viewed one too, and the
// running order's colours lie over them, the leader's on top; the squares
// keep their size on the screen whatever the map's scale.
TEST(HudMap, RidersSquaresKeepTheirSizeAndTheViewedRiderHasOne) {
    Sim* sim = sim_create();
    LoadedTrack track;
    track.terrain.world_size = 1000;
    for (int slot : {0, 1, 2, 3}) ASSERT_NE(bike_build(sim, slot, "yz250f(2017)", "1", rider_robot), nullptr);
    rider_place(sim->riders[2], 100, 200, 0);
    int order[4] = {2, 0, 3, 1};
    bool hidden[rider_slot_count] = {}, finished[rider_slot_count] = {};
    hidden[3] = true;
    finished[1] = true;
    HudFrame f;
    f.sim = sim;
    f.track = &track;
    f.width = 640, f.height = 480;
    f.order = order, f.order_count = 4;
    f.hidden = hidden, f.finished = finished;
    f.viewed = 0;
    MapMark marks[16];
    float half[2];
    for (int i = 0; i < 2; i++) {
        f.map_scale = i == 0 ? 1 : 4;
        float size = f.map_scale * 0.4668f * f.height / 2;
        int n = hud_map_marks(f, 10, 20, size, marks, 16);
        ASSERT_EQ(n, 6) << "three riders shown, twice each";
        for (int k = 0; k < 3; k++) EXPECT_EQ(marks[k].colour.r + marks[k].colour.g + marks[k].colour.b, 0) << k;
        EXPECT_NEAR(marks[0].half, 2 * marks[3].half, 1e-5);
        // From the last of the order to the first: finished grey, the
        // viewed rider white, the leader green and last.
        EXPECT_FLOAT_EQ(marks[3].colour.r, 0.25f);
        EXPECT_FLOAT_EQ(marks[4].colour.r, 1);
        EXPECT_FLOAT_EQ(marks[5].colour.g, 1);
        EXPECT_FLOAT_EQ(marks[5].colour.r, 0);
        EXPECT_NEAR(marks[5].x, 10 + 0.1f * size, 1e-3);
        half[i] = marks[0].half;
    }
    EXPECT_NEAR(half[0], half[1], 1e-4);
    EXPECT_NEAR(half[0], 0.4668f * 240 / 64, 1e-3);
    sim_destroy(sim);
}

// The needle turns 270 degrees over 16000 rpm and on past the dial's ends.
TEST(HudTachometer, TheNeedleFollowsTheEngineSpeed) {
    const float cases[][2] = {{0, -135}, {8000, 0}, {16000, 135}, {20000, 202.5f}};
    for (const auto& c : cases) EXPECT_NEAR(hud_needle_degrees(c[0]), c[1], 1e-3) << c[0];
}
