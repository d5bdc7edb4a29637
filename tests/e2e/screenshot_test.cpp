// The screenshot key writes the next numbered PNG of the frame, top row
// first.
#include "image/png.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(Screenshots, KeyWritesTheNextNumberTopRowFirst) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/screenshot007.png", "an older shot");
    write_file(game_home + "/screenshot2.png", "and one with fewer digits");
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // Esc (scan code 0x01) closes the main menu over the title; "s" is the
    // default screenshot key: scan code 0x1F.
    const std::string events = "0.5 0x1001 1\n0.6 0x1001 0\n1.0 0x101F 1\n1.1 0x101F 0\n2.0 0xDEAD 1\n";
    RunResult r = run_game(home, test_data_dir(), {"--width", "320", "--height", "240"}, events);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(file_exists(game_home + "/screenshot003.png"));
    std::string png = read_file(game_home + "/screenshot008.png");
    ASSERT_FALSE(png.empty());
    Image shot;
    std::string error;
    ASSERT_TRUE(png_decode((const uint8_t*)png.data(), png.size(), &shot, nullptr, &error)) << error;
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    ASSERT_EQ(shot.bytes_per_pixel, 3);
    // The title image sits near the top of the frame on the clear colour
    // (50, 153, 204); the bottom rows are all clear colour.
    auto row_is_clear = [&](int y) {
        for (int x = 0; x < 320; x++) {
            const uint8_t* p = &shot.pixels[((size_t)y * 320 + x) * 3];
            if (abs(p[0] - 50) > 2 || abs(p[1] - 153) > 2 || abs(p[2] - 204) > 2) return false;
        }
        return true;
    };
    EXPECT_TRUE(row_is_clear(0));
    EXPECT_FALSE(row_is_clear(240 * 15 / 100));
    EXPECT_TRUE(row_is_clear(240 * 85 / 100));
    EXPECT_TRUE(row_is_clear(239));
    std::string log = read_file(game_home + "/lastlog.txt");
    EXPECT_NE(log.find("Saved \"screenshot008.png\""), std::string::npos) << log;
}
