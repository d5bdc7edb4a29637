// Starting the game on a track: the ground under the free TV camera once the
// track has loaded, and the title (no-track state) when the track cannot be
// loaded.
#include "image/png.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {
struct TrackView : ::testing::Test {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    void SetUp() override { write_file(game_home + "/config", "video_mode=Windowed\n"); }
    std::string log() { return read_file(game_home + "/lastlog.txt"); }
    // Runs the game with ARGS, takes a screenshot SECONDS after the track
    // has loaded (or failed to) and quits; BEFORE: events before the
    // screenshot, timed from then too. A busy machine may take long over
    // the loading; the close comes well after the key: both in one slow
    // frame (the race's first frame) would end the game before the shot
    // is drawn.
    Image shot(const std::vector<std::string>& args, double seconds, const std::string& before = "") {
        char events[160];
        snprintf(events, sizeof events, "%.1f 0x101F 1\n%.1f 0x101F 0\n%.1f 0xDEAD 1\n", seconds, seconds + 0.1,
                 seconds + 3);
        std::vector<std::string> all = {"--width", "320", "--height", "240", "--nosound"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = run_game(home, test_data_dir(), all, "wait 300 Max loading delay was\n" + before + events, {}, 600);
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
    Image image = shot({"--track", "rabbithill"}, 3.0, "2.0 0x9 1\n2.1 0x9 0\n");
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
    // Without the HUD and the race overlay (whose running order runs along
    // the top).
    Image image = shot({"--track", "rabbithill", "--fugly", "--hidden-hud"}, 2.0);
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
    Image image = shot({"--track", "nosuchtrack"}, 1.0);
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

}  // namespace

// The race as the player sees it: over the riding view of the start-up race
// the tachometer's dark dial sits at the bottom right, the pit board's dark
// board at the bottom left and the lap sign at the top right; with
// --hidden-hud none of them is drawn.
TEST_F(TrackView, HudAndRaceOverlayOverTheRiddenRace) {
    auto dark_share = [](const Image& image, int x0, int y0, int x1, int y1) {
        int dark = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* p = pixel(image, x, y);
                dark += p[0] < 60 && p[1] < 60 && p[2] < 70;
            }
        return (double)dark / ((x1 - x0) * (y1 - y0));
    };
    // The dial is 30 % of the height at the bottom right; the board stands
    // at the bottom left.
    Image hud = shot({"--track", "rabbithill"}, 2.0);
    ASSERT_EQ(hud.width, 320);
    double dial = dark_share(hud, 255, 175, 300, 220), board = dark_share(hud, 12, 170, 50, 195);
    EXPECT_GT(dial, 0.5);
    EXPECT_GT(board, 0.5);
    // The lap sign at the bar's right end: "Lap 1" on green.
    int green = 0;
    for (int x = 290; x < 318; x++) {
        const uint8_t* p = pixel(hud, x, 3);
        green += p[1] > p[0] + 60 && p[1] > p[2] + 60;
    }
    EXPECT_GT(green, 14);
    remove((game_home + "/screenshot001.png").c_str());
    Image bare = shot({"--track", "rabbithill", "--hidden-hud"}, 2.0);
    ASSERT_EQ(bare.width, 320);
    EXPECT_LT(dark_share(bare, 255, 175, 300, 220), 0.2);
    EXPECT_LT(dark_share(bare, 12, 170, 50, 195), 0.2);
}

// The pause key stops the race and "Paused" stands in white in the middle
// of the window, unless --hidden-pause is given.
TEST_F(TrackView, PausedInTheMiddle) {
    auto white_in_middle = [](const Image& image) {
        int white = 0;
        // The word, left of the billboard beyond the gate.
        for (int y = 108; y < 126; y++)
            for (int x = 125; x < 176; x++) {
                const uint8_t* p = pixel(image, x, y);
                white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return white;
    };
    const std::string pause = "1.0 0x1045 1\n1.1 0x1045 0\n";
    Image paused = shot({"--track", "rabbithill"}, 2.0, pause);
    ASSERT_EQ(paused.width, 320);
    remove((game_home + "/screenshot001.png").c_str());
    Image hidden = shot({"--track", "rabbithill", "--hidden-pause"}, 2.0, pause);
    ASSERT_EQ(hidden.width, 320);
    EXPECT_GT(white_in_middle(paused), 40) << white_in_middle(hidden);
    EXPECT_LT(white_in_middle(hidden), 5) << white_in_middle(paused);
}
