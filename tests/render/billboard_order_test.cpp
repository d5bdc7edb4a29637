#include "render/billboard_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(BillboardOrder, RadixSortIsStableAndAscending) {
    std::vector<uint32_t> keys = {5, 0x01000000, 5, 0xffffffff, 0, 0x00010005, 5};
    std::vector<int> list = {0, 1, 2, 3, 4, 5, 6}, scratch(7);
    billboard_radix_sort(list.data(), scratch.data(), 7, keys.data());
    EXPECT_EQ(list, (std::vector<int>{4, 0, 2, 6, 5, 1, 3}));
}

TEST(BillboardOrder, KeysAreClampedBeforeConversion) {
    float z[3] = {0, 0, 1};
    float far[3] = {0, 0, 1e30f}, near[3] = {0, 0, -1e30f}, nan_point[3] = {0, 0, NAN}, origin[3] = {0, 0, 0};
    EXPECT_EQ(billboard_key(far, z, 0), 0xffffffffu);
    EXPECT_EQ(billboard_key(near, z, 0), 0u);
    EXPECT_EQ(billboard_key(nan_point, z, 0), 0u);
    EXPECT_EQ(billboard_key(origin, z, 0), 16777216u);
    EXPECT_EQ(billboard_key(origin, z, 1), 16777216u + 1024u);
}

TEST(BillboardOrder, StraightDownKeepsThePreviousFacing) {
    float s[2] = {0.25f, 0.5f};
    float down[3] = {0, 1, 0};
    EXPECT_FALSE(billboard_right(down, s));
    EXPECT_EQ(s[0], 0.25f);
    float back[3] = {0, 0, 1};
    ASSERT_TRUE(billboard_right(back, s));
    EXPECT_FLOAT_EQ(s[0], 1);
    EXPECT_FLOAT_EQ(s[1], 0);
}

TEST(BillboardOrder, SameTexturePulledTogetherWhenNothingOverlaps) {
    // Seven billboards in a row across the view, 10 ft ahead of a camera
    // at the origin looking along -z; 0 and 6 share a texture.
    float s[2] = {1, 0};
    std::vector<GroundLine> lines;
    for (int i = 0; i < 7; i++) lines.push_back(GroundLine{(float)(i * 3), -10, 1});
    unsigned textures[7] = {1, 2, 3, 4, 5, 6, 1};
    std::vector<int> list = {0, 1, 2, 3, 4, 5, 6};
    billboard_reorder(list.data(), 7, 8, textures, lines.data(), 0, 0, s);
    EXPECT_EQ(list, (std::vector<int>{0, 6, 1, 2, 3, 4, 5}));
    list = {0, 1, 2, 3, 4, 5, 6};
    billboard_reorder(list.data(), 7, 1, textures, lines.data(), 0, 0, s);
    EXPECT_EQ(list, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // A billboard in between that covers the later one keeps the order.
    lines[3] = GroundLine{9, -5, 1};  // on the line of sight to billboard 6
    list = {0, 1, 2, 3, 4, 5, 6};
    billboard_reorder(list.data(), 7, 8, textures, lines.data(), 0, 0, s);
    EXPECT_EQ(list, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// Billboard 6 shares billboard 0's texture, 10 ft ahead along a row; a
// billboard standing on the line of sight to 6 (half way to it) at any
// place between the two keeps 6 where it is, wherever the window reaches.
TEST(BillboardOrder, ACoveringBillboardAnywhereBetweenKeepsTheOrder) {
    float s[2] = {1, 0};
    unsigned textures[7] = {1, 2, 3, 4, 5, 6, 1};
    const std::vector<int> in_order = {0, 1, 2, 3, 4, 5, 6};
    struct Case {
        const char* where;
        int covering;
    } cases[] = {{"first", 1}, {"middle", 3}, {"last", 5}};
    for (const Case& c : cases)
        for (int window : {7, 8, 20}) {
            std::vector<GroundLine> lines;
            for (int i = 0; i < 7; i++) lines.push_back(GroundLine{(float)(i * 3), -10, 1});
            lines[(size_t)c.covering] = GroundLine{9, -5, 1};
            std::vector<int> list = in_order;
            billboard_reorder(list.data(), 7, window, textures, lines.data(), 0, 0, s);
            EXPECT_EQ(list, in_order) << "covering billboard " << c.where << ", window " << window;
        }
}

TEST(BillboardOrder, OverlapSeenFromTheCamera) {
    float s[2] = {1, 0};
    GroundLine a{0, -10, 1}, b{1.5f, -10, 1}, c{4, -10, 1}, behind{0, -20, 0.5f};
    EXPECT_TRUE(ground_lines_overlap(a, b, 0, 0, s));
    EXPECT_FALSE(ground_lines_overlap(a, c, 0, 0, s));
    EXPECT_TRUE(ground_lines_overlap(a, behind, 0, 0, s));
    EXPECT_TRUE(ground_lines_overlap(behind, a, 0, 0, s));
}
