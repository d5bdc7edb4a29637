// Screenshot numbering and the --record-video frame layout.
#include "render/screenshot.h"

#include <gtest/gtest.h>

#include <string>

// Each case lists an index and the first free number. An empty index gives 1. Leading zeros are
// read as a number, so 007 gives 8. The largest number wins wherever it appears, so 2, 010 and 9
// give 11. A capital S, a directory prefix, a non-digit or no digits make a name not count. Text
// after the digits is allowed, so screenshot12-old gives 13.
TEST(ScreenshotNumbers, OneAfterTheLargestNumberInTheIndex) {
    struct Case {
        std::vector<const char*> names;
        int first;
    };
    const Case cases[] = {
        {{}, 1},
        {{"screenshot007.png"}, 8},
        {{"screenshot2.png", "screenshot010.png", "screenshot9.png"}, 11},
        {{"Screenshot050.png", "shots/screenshot070.png", "screenshotX.png", "screenshot.png"}, 1},
        {{"screenshot12-old.png", "config"}, 13},
    };
    for (const Case& c : cases) {
        std::vector<const char*> list = c.names;
        // The function takes a null-terminated array of names, so the terminator is appended to a
        // copy.
        list.push_back(nullptr);
        EXPECT_EQ(screenshot_first_number(list.data()), c.first) << (c.names.empty() ? "" : c.names[0]);
    }
    // A null list counts as an empty index.
    EXPECT_EQ(screenshot_first_number(nullptr), 1);
}

TEST(RecordVideo, FramesArePpmWithTheTopRowFirst) {
    // Read back from GL: row 0 is the bottom of the frame.
    const uint8_t bottom_first[] = {1, 2, 3, 4, 5, 6,  //
                                    7, 8, 9, 10, 11, 12};
    // The frame is 2 by 2 at 3 bytes per pixel, so a row is 6 bytes. The two rows must swap after
    // the header: 7..12 first, then 1..6.
    std::vector<uint8_t> frame = video_frame_ppm(bottom_first, 2, 2);
    std::string header = "P6\n2 2\n255\n";
    ASSERT_EQ(frame.size(), header.size() + 12);
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + (long)header.size()), header);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + (long)header.size(), frame.end()),
              (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}
