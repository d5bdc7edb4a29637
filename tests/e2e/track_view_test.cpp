// Starting the game on a track: the ground under the free TV camera once the
// track has loaded, the title (no-track state) when the track cannot be
// loaded, and how the free camera flies.
#include "app/tv_camera.h"
#include "image/png.h"
#include "test_support.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {
struct TrackView : ::testing::Test {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    void SetUp() override { write_file(game_home + "/config", "video_mode=Windowed\n"); }
    std::string log() { return read_file(game_home + "/lastlog.txt"); }
    // Runs the game with ARGS, takes a screenshot after SECONDS and quits;
    // BEFORE: events before the screenshot.
    Image shot(const std::vector<std::string>& args, double seconds, const std::string& before = "") {
        char events[128];
        snprintf(events, sizeof events, "%.1f 0x101F 1\n%.1f 0x101F 0\n%.1f 0xDEAD 1\n", seconds, seconds + 0.1,
                 seconds + 0.5);
        std::vector<std::string> all = {"--width", "320", "--height", "240", "--nosound"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = run_game(home, test_data_dir(), all, before + events);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Image image;
        std::string png = read_file(game_home + "/screenshot001.png"), error;
        EXPECT_TRUE(png_decode((const uint8_t*)png.data(), png.size(), &image, nullptr, &error)) << error;
        return image;
    }
};

const uint8_t* pixel(const Image& image, int x, int y) {
    return &image.pixels[((size_t)y * image.width + x) * 3];
}

TEST_F(TrackView, DefaultTrackShowsItsGroundUnderTheSky) {
    // The player's bike stands behind the gate; Tab looks at it from the
    // chase camera, over the ground behind it.
    Image image = shot({"--track", "rabbithill"}, 6.0, "5.0 0x9 1\n5.1 0x9 0\n");
    ASSERT_EQ(image.width, 320);
    std::string text = log();
    EXPECT_NE(text.find("Loading terrain"), std::string::npos);
    EXPECT_NE(text.find("Max loading delay was"), std::string::npos);
    // Blue sky at the top; the bottom row is all ground (no sky, no title
    // clear colour): dirt of the start straight in the middle, grass or
    // hardpack beside it.
    auto bluish = [](const uint8_t* p) { return p[2] > p[0] + 30 && p[2] >= p[1]; };
    EXPECT_TRUE(bluish(pixel(image, 160, 0)));
    int dirt = 0;
    for (int x = 0; x < 320; x++) {
        const uint8_t* p = pixel(image, x, 239);
        EXPECT_FALSE(bluish(p)) << x;
        dirt += p[0] > p[1] + 20 && p[1] > p[2];
    }
    EXPECT_GT(dirt, 100);
}

TEST_F(TrackView, FuglyLeavesTheClearColourWhereTheSkyWouldBe) {
    Image image = shot({"--track", "rabbithill", "--fugly"}, 6.0);
    ASSERT_EQ(image.width, 320);
    // No sky box: the top row keeps the start-up clear colour; the ground
    // is still drawn below.
    for (int x = 0; x < 320; x += 7) {
        const uint8_t* p = pixel(image, x, 0);
        EXPECT_NEAR(p[0], 50, 2) << x;
        EXPECT_NEAR(p[1], 153, 2) << x;
        EXPECT_NEAR(p[2], 204, 2) << x;
    }
    const uint8_t* ground = pixel(image, 160, 239);
    EXPECT_FALSE(std::abs(ground[0] - 50) <= 2 && std::abs(ground[1] - 153) <= 2 && std::abs(ground[2] - 204) <= 2);
}

TEST_F(TrackView, ATrackThatCannotLoadLeavesTheTitle) {
    Image image = shot({"--track", "nosuchtrack"}, 3.0);
    ASSERT_EQ(image.width, 320);
    EXPECT_NE(log().find("Can't open '@nosuchtrack/terrain.hf'"), std::string::npos);
    // The title screen: its clear colour along the bottom row.
    for (int x = 0; x < 320; x += 7) {
        const uint8_t* p = pixel(image, x, 239);
        EXPECT_NEAR(p[0], 50, 2);
        EXPECT_NEAR(p[1], 153, 2);
        EXPECT_NEAR(p[2], 204, 2);
    }
}

TEST(FreeCamera, StartsBehindTheGateAndFliesAlongItsView) {
    Terrain t;
    t.size_log2 = 2;
    t.verts = 9;
    t.spacing = 10;
    t.inv_spacing = 0.1f;
    t.world_size = 80;
    t.heights.assign(81, 5.0f);
    TrackObjects objects;
    FreeCamera c;
    free_camera_place_default(&c, &objects, &t);
    EXPECT_EQ(c.x, 40);
    EXPECT_EQ(c.z, 40);
    EXPECT_GT(c.y, 5);
    StartSlot slot;
    slot.x = 30, slot.z = 20, slot.angle = 1.0f;
    objects.start_slots.push_back(slot);
    free_camera_place_default(&c, &objects, &t);
    // Behind the riders (who face -(sin a, cos a)) and looking their way.
    float d[3];
    free_camera_direction(c, d);
    EXPECT_GT((c.x - 30) * std::sin(1.0f) + (c.z - 20) * std::cos(1.0f), 10);
    EXPECT_NEAR(d[0] / std::hypot(d[0], d[2]), -std::sin(1.0f), 1e-5);
    EXPECT_NEAR(d[2] / std::hypot(d[0], d[2]), -std::cos(1.0f), 1e-5);
    EXPECT_LT(d[1], 0);

    // Throttle speeds it up along its view (80 - 60 ft/s^2 net), never past
    // 100 ft/s; it stays 2 ft above the ground; released, the speed decays.
    const double tick = 1.0 / 128;
    float zoom = 0;
    c.pitch = -0.5f;
    float start[3] = {c.x, c.y, c.z};
    free_camera_zoom_tick(&c, &zoom, 1, 0, &t, tick);
    EXPECT_NEAR(zoom, 20 * tick, 1e-6);
    free_camera_direction(c, d);
    float now[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(now[k] - start[k], d[k] * zoom * tick, 1e-5) << k;
    for (int i = 0; i < 128 * 20; i++) free_camera_zoom_tick(&c, &zoom, 1, 0, &t, tick);
    EXPECT_LE(zoom, 100);
    EXPECT_GE(c.y, 5 + 2 - 1e-4);
    for (int i = 0; i < 128 * 2; i++) free_camera_zoom_tick(&c, &zoom, 0, 0, &t, tick);
    EXPECT_EQ(zoom, 0);
    free_camera_zoom_tick(&c, &zoom, 0, 1, &t, tick);
    EXPECT_LT(zoom, 0);
}
}  // namespace
