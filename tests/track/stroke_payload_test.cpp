/*
 * Tests that a stroke of erosion points survives being encoded into a byte payload and decoded
 * back. round_trip encodes and decodes with the same world size and keeps only as many points as
 * the decoder returns, so dropped points shorten its result. The tests check the one-point byte
 * layout, that position error stays bounded along a long random stroke, that malformed payloads
 * decode and queue nothing, that points with no push are dropped, and that NaN, infinite or
 * off-field input comes back finite and clamped.
 */
#include "track/erosion.h"
#include "track/stroke_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr float field_width = 1024;

std::vector<ErodePoint> round_trip(const std::vector<ErodePoint>& points, float world_size = field_width) {
    uint8_t payload[stroke_payload_max];
    int size = stroke_encode(points.data(), (int)points.size(), world_size, payload);
    ErodePoint out[stroke_max_points];
    int n = stroke_decode(payload, (size_t)size, world_size, out);
    return std::vector<ErodePoint>(out, out + n);
}

TEST(StrokePayload, Layout) {
    // One point: the header alone.
    ErodePoint p{field_width / 2, 0, -1, 0.5f, 9};
    uint8_t payload[stroke_payload_max];
    // A single point costs the 17-byte header; the three-point case below gives 25, so each
    // further point adds 4 bytes.
    ASSERT_EQ(stroke_encode(&p, 1, field_width, payload), 17);
    EXPECT_EQ(payload[0], 1);
    // 0.5 * (2^24 - 1) rounds up to 2^23, low byte first.
    EXPECT_EQ(payload[9], 0x00);
    EXPECT_EQ(payload[10], 0x00);
    EXPECT_EQ(payload[11], 0x80);
    EXPECT_EQ(payload[12] | payload[13] | payload[14], 0);
    // Direction codes in bits 2-7; count 9 = 0b1001: low bits 01 with x,
    // high bits 10 with z.
    EXPECT_EQ(payload[15], 0 << 2 | 1);
    EXPECT_EQ(payload[16], 48 << 2 | 2);
    std::vector<ErodePoint> back = round_trip({p});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0].x, 512, 1e-4);
    EXPECT_EQ(back[0].z, 0);
    EXPECT_EQ(back[0].dx, -1);
    EXPECT_EQ(back[0].dz, 0.5f);
    EXPECT_EQ(back[0].count, 9);
    // No points: nothing to send.
    EXPECT_EQ(stroke_encode(&p, 0, field_width, payload), 0);
}

TEST(StrokePayload, RoundingNeverAddsUpAlongTheStroke) {
    // A wandering stroke with steps filling a 60-unit box: one step byte is
    // about a quarter unit, and every point, the last too, lands within half
    // of that of where it was.
    std::mt19937 random(3);
    // The upper bound 0.96875 is 1 - 1/32, so (d + 1) * 32 stays at most 63 and fits the six
    // direction bits.
    std::uniform_real_distribution<float> step(-30, 30), dir(-1, 0.96875f);
    // Counts up to 16 exercise the cap at 15 checked below.
    std::uniform_int_distribution<int> count(0, 16);
    for (int trial = 0; trial < 20; trial++) {
        std::vector<ErodePoint> points;
        float x = 500, z = 500;
        for (int k = 0; k < stroke_max_points; k++) {
            points.push_back(ErodePoint{x, z, dir(random), dir(random), count(random)});
            x += step(random), z += step(random);
        }
        std::vector<ErodePoint> back = round_trip(points), kept;
        // (Those whose push rounds to nothing are left out.)
        for (const ErodePoint& p : points)
            if (std::lround((p.dx + 1) * 32) != 32 || std::lround((p.dz + 1) * 32) != 32) kept.push_back(p);
        ASSERT_EQ(back.size(), kept.size());
        for (size_t k = 0; k < kept.size(); k++) {
            // One step byte spans 61/255 ≈ 0.24 units, so half of it, about 0.12, plus a little
            // slack bounds the error.
            EXPECT_NEAR(back[k].x, kept[k].x, 61.0 / 255 / 2 + 0.01) << trial << " " << k;
            EXPECT_NEAR(back[k].z, kept[k].z, 61.0 / 255 / 2 + 0.01) << trial << " " << k;
            EXPECT_NEAR(back[k].dx, kept[k].dx, 1.0 / 64 + 1e-6);
            EXPECT_EQ(back[k].count, std::min(kept[k].count, 15));
        }
    }
}

TEST(StrokePayload, MalformedPayloadsChangeNothing) {
    std::vector<ErodePoint> points(3, ErodePoint{100, 100, 0.5f, 0.5f, 4});
    points[1].x = 101, points[2].x = 102;
    uint8_t good[stroke_payload_max];
    int size = stroke_encode(points.data(), 3, field_width, good);
    ASSERT_EQ(size, 25);
    // Header plus 64 four-byte points holds 65 points. Bytes 15 and 16 as 0xfc set direction code
    // 63 on both axes for the first point, and the zeroed points get code 0, a push of -1, so no
    // point is dropped.
    std::vector<uint8_t> many(17 + 4 * 64, 0);  // 65 points
    many[0] = 1;
    many[15] = many[16] = 0xfc;
    std::vector<uint8_t> wrong_type(good, good + size);
    wrong_type[0] = 2;
    struct Case {
        const char* what;
        const uint8_t* bytes;
        size_t size;
    } cases[] = {
        {"empty", good, 0},
        {"shorter than the header", good, 16},
        {"part of a point", good, (size_t)size - 1},
        {"one byte of a point", good, 18},
        {"another type", wrong_type.data(), wrong_type.size()},
        {"more than 64 points", many.data(), many.size()},
        {"no bytes at all", nullptr, 40},
    };
    ErosionQueue q;
    ErodePoint out[stroke_max_points];
    for (const Case& c : cases) {
        EXPECT_EQ(stroke_decode(c.bytes, c.size, field_width, out), 0) << c.what;
        EXPECT_EQ(erosion_queue_payload(&q, c.bytes, c.size, field_width), 0) << c.what;
        // The queue stays empty after every rejected case, so a bad payload adds nothing.
        EXPECT_EQ(q.count, 0) << c.what;
    }
    EXPECT_EQ(erosion_queue_payload(&q, good, (size_t)size, field_width), 3);
    // Dropping the last 4 bytes leaves exactly 64 points, which are accepted; the queue totals 3 +
    // 64 = 67.
    EXPECT_EQ(erosion_queue_payload(&q, many.data(), many.size() - 4, field_width), 64);
    EXPECT_EQ(q.count, 67);
}

TEST(StrokePayload, PointsWithoutADirectionAreLeftOut) {
    // The middle point's push rounds to nothing; the next point still lands
    // where it was.
    std::vector<ErodePoint> points = {{100, 100, 0.5f, 0, 4}, {101, 100, 0.01f, -0.01f, 4}, {102, 103, 0, -0.25f, 4}};
    std::vector<ErodePoint> back = round_trip(points);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NEAR(back[1].x, 102, 0.02);
    EXPECT_NEAR(back[1].z, 103, 0.02);
    EXPECT_EQ(back[1].dz, -0.25f);
}

TEST(StrokePayload, OddValuesStayFinite) {
    const float nan = std::nanf("");
    std::vector<ErodePoint> points = {{nan, -50, nan, 7, 99}, {INFINITY, 2000, -3, 0.25f, -4}};
    // A world size of zero or NaN must still decode to finite values.
    for (float width : {field_width, 0.0f, nan}) {
        std::vector<ErodePoint> back = round_trip(points, width);
        ASSERT_FALSE(back.empty());
        for (const ErodePoint& p : back) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z) && std::isfinite(p.dx) && std::isfinite(p.dz));
            EXPECT_GE(p.count, 0);
            EXPECT_LE(p.count, 15);
        }
    }
    // Off the field: the first point is clamped to its edge.
    std::vector<ErodePoint> back = round_trip({{-50, 5000, 0.5f, 0.5f, 1}});
    // x = -50 clamps to 0 and z = 5000 clamps to the field width 1024.
    EXPECT_EQ(back[0].x, 0);
    EXPECT_NEAR(back[0].z, field_width, 1e-3);
}
}  // namespace
