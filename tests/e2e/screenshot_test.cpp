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
    // The title with its main menu; "s" is the default screenshot key:
    // scan code 0x1F.
    const std::string events = "1.0 0x101F 1\n1.1 0x101F 0\n2.0 0xDEAD 1\n";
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
    // The title's orange letters stand near the top of the frame, above
    // the menu: a shot written bottom row first would have them low down.
    auto orange_in_row = [&](int y) {
        int n = 0;
        for (int x = 0; x < 320; x++) {
            const uint8_t* p = &shot.pixels[((size_t)y * 320 + x) * 3];
            n += p[0] > 200 && p[1] > 90 && p[1] < 200 && p[2] < 90;
        }
        return n;
    };
    int top = 0, bottom = 0;
    for (int y = 0; y < 240 * 30 / 100; y++) top += orange_in_row(y);
    for (int y = 240 * 70 / 100; y < 240; y++) bottom += orange_in_row(y);
    EXPECT_GT(top, 200);
    EXPECT_EQ(bottom, 0);
    std::string log = read_file(game_home + "/lastlog.txt");
    EXPECT_NE(log.find("Saved \"screenshot008.png\""), std::string::npos) << log;
}
