// The HUD's text lines: their order and formats, the time before the gate
// drop, the messages oldest first, a long message cut, the line count
// clamped; and where the map puts a world point.
#include "core/config.h"
#include "core/messages.h"
#include "race/race.h"
#include "sim/world.h"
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
