// The plate colours a paint's info text names: both tags read, clamped to
// 0..1, and a damaged tag leaves that colour alone.
#include "render/race_number.h"

#include <gtest/gtest.h>

TEST(RaceNumberColours, TagsOfThePaintInfo) {
    struct Case {
        const char* info;
        float back[3], fore[3];
    } cases[] = {
        {"[numberbackground:1,0.5,0][numberforeground:0,0,0.25]", {1, 0.5f, 0}, {0, 0, 0.25f}},
        {"x [numberforeground:2,-1,0.5] y", {0.9f, 0.9f, 0.9f}, {1, 0, 0.5f}},
        {"[numberbackground:0.1,0.2]", {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}},      // too few numbers
        {"[numberbackground:0.1,0.2,0.3", {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}},   // not closed
        {"[numberbackground:nan,0.2,0.3]", {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}},  // not finite
        {"", {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}},
    };
    for (const Case& c : cases) {
        float back[3] = {0.9f, 0.9f, 0.9f}, fore[3] = {0.1f, 0.1f, 0.1f};
        race_number_colours(c.info, back, fore);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(back[k], c.back[k]) << c.info;
            EXPECT_FLOAT_EQ(fore[k], c.fore[k]) << c.info;
        }
    }
    float back[3] = {0.5f, 0.5f, 0.5f}, fore[3] = {0.5f, 0.5f, 0.5f};
    race_number_colours(nullptr, back, fore);
    EXPECT_FLOAT_EQ(back[0], 0.5f);
}
