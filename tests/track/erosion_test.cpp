#include "track/erosion.h"
#include "track/terrain.h"
#include "track/tiles.h"
#include "core/messages.h"
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {
// A field of 2^(b+1) cells of SPACING per side held in memory, every
// vertex at HEIGHT(col, row), one tile with the default erosion settings.
Terrain field(int b, float spacing, const std::function<float(int, int)>& height = nullptr) {
    Terrain t;
    terrain_make_field(&t, b, spacing, 0);
    if (height)
        for (int row = 0; row < t.verts; row++)
            for (int col = 0; col < t.verts; col++) t.heights[(size_t)col + (size_t)row * t.verts] = height(col, row);
    t.base_heights = t.heights;
    return t;
}

float& height(Terrain& t, int col, int row) { return t.heights[(size_t)col + (size_t)row * t.verts]; }

double sum_of_changes(const Terrain& t) {
    double s = 0;
    for (size_t i = 0; i < t.heights.size(); i++) s += (double)t.heights[i] - t.base_heights[i];
    return s;
}

// The rectangles the renderer was told about.
std::vector<std::array<int, 4>> g_changed;
void note_changed(Terrain*, int c0, int r0, int c1, int r1) { g_changed.push_back({c0, r0, c1, r1}); }

struct HookedRenderer : ::testing::Test {
    void SetUp() override {
        g_changed.clear();
        g_terrain_renderer = TerrainRendererHooks{};
        g_terrain_renderer.heights_changed = note_changed;
        messages_clear();
    }
    void TearDown() override { g_terrain_renderer = TerrainRendererHooks{}; }
};

using Bumps = HookedRenderer;

TEST_F(Bumps, AdditiveShapeAndItsSum) {
    Terrain t = field(3, 2);  // 17 x 17 vertices, 32 units across
    double sum = terrain_bump(&t, 16, 16, 4, -1);  // centre vertex (8, 8), radius 2 cells
    EXPECT_FLOAT_EQ(height(t, 8, 8), -1);          // full amount at the centre
    EXPECT_FLOAT_EQ(height(t, 10, 8), 0);          // nothing on the rim
    EXPECT_FLOAT_EQ(height(t, 9, 8), -0.5f);       // t = 1/2: 2/8 - 3/4 + 1
    EXPECT_EQ(height(t, 9, 8), height(t, 8, 9));
    EXPECT_EQ(height(t, 7, 7), height(t, 9, 9));
    EXPECT_NEAR(sum, sum_of_changes(t), 1e-6);
    EXPECT_LT(sum, -2);
    EXPECT_EQ(t.change_count, 1);
    ASSERT_EQ(g_changed.size(), 1u);
    // The changed square and the vertex around it whose shading follows.
    EXPECT_EQ(g_changed[0], (std::array<int, 4>{5, 5, 11, 11}));
}

TEST_F(Bumps, NothingToDo) {
    Terrain t = field(3, 2);
    const float nan = std::nanf("");
    struct Case {
        float x, z, radius, amount;
    } cases[] = {
        {16, 16, 4, 0}, {16, 16, 0, 1}, {16, 16, -3, 1}, {nan, 16, 4, 1}, {16, 16, nan, 1}, {16, 16, 4, nan},
        {16, 16, INFINITY, 1}, {-100, 16, 4, 1},  // wholly off the grid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_bump(&t, c.x, c.z, c.radius, c.amount), 0);
        EXPECT_EQ(terrain_bump_normalised(&t, c.x, c.z, c.radius, c.amount), 0);
    }
    EXPECT_EQ(t.heights, t.base_heights);
    EXPECT_EQ(t.change_count, 0);
    EXPECT_TRUE(g_changed.empty());
    t.frozen = 1;
    EXPECT_EQ(terrain_bump(&t, 16, 16, 4, 1), 0);
    EXPECT_EQ(t.heights, t.base_heights);
}

TEST_F(Bumps, ClippedToTheGrid) {
    Terrain t = field(3, 2);
    // A huge bump centred off the corner reaches every vertex and no more.
    double sum = terrain_bump(&t, -1e6f, -1e6f, 1e30f, 0.5f);
    EXPECT_NEAR(sum, 0.5 * 17 * 17, 1e-3);
    ASSERT_EQ(g_changed.size(), 1u);
    EXPECT_EQ(g_changed[0], (std::array<int, 4>{0, 0, 16, 16}));
    // Half a bump at the edge: the part off the grid is not written.
    Terrain e = field(3, 2);
    terrain_bump(&e, 0, 16, 4, 1);
    EXPECT_FLOAT_EQ(height(e, 0, 8), 1);
    EXPECT_FLOAT_EQ(height(e, 1, 8), 0.5f);
}

TEST_F(Bumps, NormalisedKeepsTheVolume) {
    Terrain t = field(3, 2);
    EXPECT_NEAR(terrain_bump_normalised(&t, 15.3f, 17.1f, 6, 2.5f), 2.5, 1e-5);
    EXPECT_NEAR(sum_of_changes(t), 2.5, 1e-5);
    // A bump narrower than a cell whose weights sum below 1 lays down
    // only their sum.
    Terrain s = field(3, 2);
    double laid = terrain_bump_normalised(&s, 17, 16, 1.5f, 1);  // half way between two vertices
    double w = 2 * (2 * std::pow(1 / 1.5, 3) - 3 * std::pow(1 / 1.5, 2) + 1);
    EXPECT_NEAR(laid, w, 1e-6);
    EXPECT_LT(laid, 1);
}

// ------------------------------------------------------------- samples

WheelErosionInput wheel(float speed, float slip, float fx, float fy, float fz, bool front = false) {
    WheelErosionInput in{};
    in.depth = 0.1f;
    in.point[0] = 16, in.point[2] = 16;
    in.slip_velocity[0] = slip;
    in.force[0] = fx, in.force[1] = fy, in.force[2] = fz;
    in.velocity[2] = -speed;  // riding along -z
    in.front = front;
    return in;
}

TEST(ErosionSample, FromSpeedSlipAndThePushAlongTheGround) {
    Terrain t = field(3, 2);
    float d[2];
    // Defaults: off 10, on 15 ft/s; slip 0..5 scales 1..1.5; lower 50, upper 150.
    struct Case {
        const char* what;
        WheelErosionInput in;
        bool sampled;
        float dx, dz;
    } cases[] = {
        {"too slow", wheel(9, 0, 0, 500, 200), false, 0, 0},
        {"only the weight on flat ground", wheel(20, 0, 0, 500, 0), false, 0, 0},
        {"push below the lower end", wheel(20, 0, 0, 500, 50), false, 0, 0},
        {"full speed, upper end", wheel(20, 0, 0, 500, 150), true, 0, 1},
        {"half way between the ends", wheel(20, 0, 0, 500, 100), true, 0, 0.5625f},
        {"half speed doubles the needed push", wheel(12.5f, 0, 0, 300, 300), true, 0, 1},
        {"spinning scales the push by 1.5", wheel(20, 5, 0, 500, 100), true, 0, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(erosion_sample(&t, c.in, d), c.sampled) << c.what;
        if (!c.sampled) continue;
        EXPECT_NEAR(d[0], c.dx, 1e-6) << c.what;
        EXPECT_NEAR(d[1], c.dz, 1e-6) << c.what;
    }
}

TEST(ErosionSample, AcrossThePathAndTheFrontWheel) {
    Terrain t = field(3, 2);
    ErodeParams& e = t.tiles[0].erode;
    e.lateral_scale = 0.5f;
    e.front_scale = 0.25f;
    e.upper = 1000;
    float d[2];
    // Riding along -z, pushing 400 across and 400 along the path.
    ASSERT_TRUE(erosion_sample(&t, wheel(20, 0, 400, 0, 400), d));
    double m = std::hypot(200.0, 400.0);
    double q = ((m - 50) / 950 * 0.875 + 0.125) / m;
    EXPECT_NEAR(d[0], 200 * q, 1e-6);
    EXPECT_NEAR(d[1], 400 * q, 1e-6);
    ASSERT_TRUE(erosion_sample(&t, wheel(20, 0, 400, 0, 400, true), d));
    m = std::hypot(50.0, 100.0);
    q = ((m - 50) / 950 * 0.875 + 0.125) / m;
    EXPECT_NEAR(d[0], 50 * q, 1e-6);
    EXPECT_NEAR(d[1], 100 * q, 1e-6);
}

TEST(ErosionSample, EqualEndsActAsSteps) {
    Terrain t = field(3, 2);
    ErodeParams& e = t.tiles[0].erode;
    e.off_speed = e.on_speed = 10;
    e.slip_lower = e.slip_upper = 2;
    e.lower = e.upper = 50;
    float d[2];
    EXPECT_FALSE(erosion_sample(&t, wheel(9.99f, 0, 0, 0, 400), d));
    ASSERT_TRUE(erosion_sample(&t, wheel(10, 0, 0, 0, 400), d));
    EXPECT_FLOAT_EQ(d[1], 1);  // past the step: the full length
    ASSERT_TRUE(erosion_sample(&t, wheel(10, 2, 0, 0, 60), d));  // slip at the step scales by 1.5
    EXPECT_FLOAT_EQ(d[1], 1);
    EXPECT_TRUE(std::isfinite(d[0]));
    EXPECT_FALSE(erosion_sample(&t, wheel(10, 0, 0, 0, 50), d));  // at the step's lower end: nothing
}

// ------------------------------------------------------------- strokes

// Collects the payloads a stroke builder sends.
struct Sent {
    std::vector<std::vector<uint8_t>> payloads;
    StrokeSink sink() {
        StrokeSink s;
        s.send = [](void* c, const uint8_t* p, int size) { ((Sent*)c)->payloads.emplace_back(p, p + size); };
        s.context = this;
        return s;
    }
    std::vector<ErodePoint> points(size_t k, float world_size) const {
        ErodePoint out[stroke_max_points];
        int n = stroke_decode(payloads[k].data(), payloads[k].size(), world_size, out);
        return std::vector<ErodePoint>(out, out + n);
    }
};

const float push[2] = {0, 0.5f};

TEST(Strokes, SamplesAveragedPerUnitTravelled) {
    Terrain t = field(6, 2);  // 256 units across
    StrokeBuilder b{};
    Sent sent;
    // Four samples a unit: each point averages four, one unit apart.
    for (int k = 0; k < 41; k++) stroke_add_sample(&b, &t, 100, 100 - 0.25f * k, push, k, sent.sink());
    ASSERT_EQ(b.count, 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(b.points[i].count, 4) << i;
        EXPECT_NEAR(b.points[i].z, 100 - 0.375f - i, 1e-4) << i;
        EXPECT_FLOAT_EQ(b.points[i].dz, 0.5f);
    }
    EXPECT_EQ(b.samples, 1);
    EXPECT_TRUE(sent.payloads.empty());
    // A wheel standing still sums 16 samples at most into a point.
    StrokeBuilder still{};
    for (int k = 0; k < 33; k++) stroke_add_sample(&still, &t, 50, 50, push, k, sent.sink());
    ASSERT_EQ(still.count, 2);
    EXPECT_EQ(still.points[0].count, 16);
    EXPECT_EQ(still.samples, 1);
}

TEST(Strokes, SixtyFivePointsTravelAsSixtyFourAndOne) {
    Terrain t = field(7, 2);  // 512 units across
    StrokeBuilder b{};
    Sent sent;
    std::vector<ErodePoint> given;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wobble(-0.3f, 0.3f);
    for (int k = 0; k < 65; k++) {
        ErodePoint p{300 - 1.5f * k + wobble(random), 120 + 0.7f * k + wobble(random), 0.25f * (k % 5) - 0.5f,
                     0.6f, 1 + k % 16};
        given.push_back(p);
        stroke_add_point(&b, &t, p, k, sent.sink());
    }
    ASSERT_EQ(sent.payloads.size(), 1u);
    EXPECT_EQ(sent.payloads[0].size(), (size_t)stroke_payload_max);
    EXPECT_EQ(b.count, 1);
    // Idle for more than 64 ticks: the last point is sent on its own.
    StrokeSink sink = sent.sink();
    stroke_wheel_tick(&b, &t, WheelErosionInput{}, 64 + 64, sink);
    EXPECT_EQ(sent.payloads.size(), 1u);
    stroke_wheel_tick(&b, &t, WheelErosionInput{}, 64 + 65, sink);
    ASSERT_EQ(sent.payloads.size(), 2u);
    EXPECT_EQ(sent.payloads[1].size(), (size_t)stroke_header_bytes);
    EXPECT_EQ(b.count, 0);

    std::vector<ErodePoint> got = sent.points(0, t.world_size), last = sent.points(1, t.world_size);
    got.insert(got.end(), last.begin(), last.end());
    ASSERT_EQ(got.size(), 65u);
    for (size_t k = 0; k < 65; k++) {
        // Steps within a box 2 units wide: a step byte is 2/255 wide.
        EXPECT_NEAR(got[k].x, given[k].x, 0.01) << k;
        EXPECT_NEAR(got[k].z, given[k].z, 0.01) << k;
        EXPECT_NEAR(got[k].dx, given[k].dx, 1.0 / 64 + 1e-6) << k;
        EXPECT_NEAR(got[k].dz, given[k].dz, 1.0 / 64 + 1e-6) << k;
        EXPECT_EQ(got[k].count, std::min(given[k].count, 15)) << k;
    }
}

TEST(Strokes, AStepOutOfTheBoxStartsANewStroke) {
    Terrain t;  // strokes only read the field's width
    t.world_size = 8192;
    struct Case {
        const char* what;
        float step2x;  // the second step (the first is (1, 0))
        size_t sent;
    } cases[] = {
        {"box 64 wide", 65, 0},
        {"box just over 64 wide", 65.01f, 1},
        {"a jump the payload cannot code", 1500, 1},
    };
    for (const Case& c : cases) {
        StrokeBuilder b{};
        Sent sent;
        stroke_add_point(&b, &t, ErodePoint{100, 100, 0, 1, 1}, 0, sent.sink());
        stroke_add_point(&b, &t, ErodePoint{101, 100, 0, 1, 1}, 1, sent.sink());
        stroke_add_point(&b, &t, ErodePoint{101 + c.step2x, 100, 0, 1, 1}, 2, sent.sink());
        ASSERT_EQ(sent.payloads.size(), c.sent) << c.what;
        EXPECT_EQ(b.count, c.sent ? 1 : 3) << c.what;
    }
    // A first step beyond the payload's range also starts anew.
    StrokeBuilder b{};
    Sent sent;
    stroke_add_point(&b, &t, ErodePoint{100, 100, 0, 1, 1}, 0, sent.sink());
    stroke_add_point(&b, &t, ErodePoint{100, 3000, 0, 1, 1}, 1, sent.sink());
    ASSERT_EQ(sent.payloads.size(), 1u);
    stroke_send(&b, &t, sent.sink());
    ASSERT_EQ(sent.payloads.size(), 2u);
    EXPECT_NEAR(sent.points(1, t.world_size)[0].z, 3000, 0.01);
}

// ------------------------------------------------------------- the queue

TEST(ErosionQueue, FullQueueDropsAndSaysSoOnce) {
    messages_clear();
    ErosionQueue q;
    std::vector<ErodePoint> many(4096, ErodePoint{1, 2, 0, 1, 3});
    for (int i = 0; i < erosion_queue_size / 4096; i++) erosion_queue_push(&q, many.data(), (int)many.size());
    EXPECT_EQ(q.count, erosion_queue_size);
    EXPECT_TRUE(shown_messages().empty());
    erosion_queue_push(&q, many.data(), 2);
    erosion_queue_push(&q, many.data(), 2);
    EXPECT_EQ(q.count, erosion_queue_size);
    EXPECT_EQ(shown_messages(), std::vector<std::string>{"Erode queue full!"});
    erosion_queue_clear(&q);
    EXPECT_EQ(q.count, 0);
}

TEST(ErosionQueue, BudgetGrowsWithTheBacklog) {
    struct Case {
        int count, budget;
    } cases[] = {{0, 4}, {511, 4}, {512, 5}, {8192, 20}, {8256, 21}, {131072, 256 + 1920 + 4}};
    for (const Case& c : cases) EXPECT_EQ(erosion_frame_budget(c.count), c.budget) << c.count;
}

// ------------------------------------------------------------- the dirt

using Digging = HookedRenderer;

// The ground after one point at the middle of a 64-unit field, pushing
// along +z (dirt thrown towards -z), 8 samples, rate 64 (a = 1/32).
const ErodePoint middle{32, 32, 0, 1, 8};

ErosionFrame dig_one(Terrain* t, const ErodePoint& p = middle, float rate = 64) {
    ErosionQueue q;
    erosion_queue_push(&q, &p, 1);
    ErosionFrame f = erosion_apply(t, &q, rate, nullptr, 0);
    EXPECT_EQ(q.count, 0);
    return f;
}

TEST_F(Digging, DigsWhereItPushedAndLaysTheDirtWhereItWasThrown) {
    Terrain t = field(4, 2);
    ErosionFrame f = dig_one(&t);
    EXPECT_EQ(f.taken, 1);
    EXPECT_EQ(f.dropped, 0);
    // Outer dig 8 * 1/32 at the centre, the inner 0.125/32 more; the dirt
    // lands 2 units behind, a vertex away, so the centre still gains some.
    EXPECT_LT(height(t, 16, 16), -0.1f);
    EXPECT_GT(height(t, 16, 14), 0.05f);  // past where it landed
    EXPECT_GT(height(t, 16, 14), height(t, 16, 18));
    // The outer dig's weights around a vertex, 2 cells out, add up to
    // 1 + 4 * 0.5 + 4 * (2 * 2^-1.5 - 1.5 + 1); the inner reaches the centre only.
    EXPECT_NEAR(f.dug, -(8 / 32.0 * (3 + 4 * (std::sqrt(0.5) - 0.5)) + 0.125 / 32), 1e-5);
    EXPECT_NEAR(f.laid, -f.dug, 1e-5);
    EXPECT_NEAR(sum_of_changes(t), 0, 1e-5);  // nothing made or lost
    EXPECT_EQ(t.heights[0], 0);               // far away: untouched
    EXPECT_GT(t.change_count, 0);
    EXPECT_FALSE(g_changed.empty());
}

TEST_F(Digging, TheSlopeGate) {
    // The dirt lands 2 units towards -z; the gate is +-0.5 per unit thrown.
    struct Case {
        float rise_towards_minus_z;  // per unit
        bool dug;
    } cases[] = {{0.6f, false}, {0.4f, true}, {0, true}, {-0.4f, true}, {-0.6f, false}};
    for (const Case& c : cases) {
        Terrain t = field(4, 2, [&](int, int row) { return -c.rise_towards_minus_z * 2 * row + 40; });
        ErosionFrame f = dig_one(&t);
        EXPECT_EQ(f.taken, 1);
        EXPECT_EQ(f.dropped, c.dug ? 0 : 1) << c.rise_towards_minus_z;
        EXPECT_EQ(t.heights != t.base_heights, c.dug) << c.rise_towards_minus_z;
    }
}

TEST_F(Digging, DownhillDigsDeeper) {
    auto falling = [](int, int row) { return 0.4f * 2 * row; };
    Terrain flat_rate = field(4, 2, falling), steep = field(4, 2, falling);
    steep.tiles[0].erode.downhill_scale = 1;
    // 0.8 lower where the dirt lands, thrown 2: the amount grows by 0.4.
    EXPECT_NEAR(dig_one(&steep).dug / dig_one(&flat_rate).dug, 1.4, 1e-4);
}

TEST_F(Digging, LimitsAgainstTheGroundAsLoaded) {
    // Full digging at the surface, half at 0.5 down, none from 1 down.
    auto limited = [](float below) {
        Terrain t = field(4, 2);
        ErodeParams& e = t.tiles[0].erode;
        e.limit_count = 2;
        e.limit_depth[1] = 1, e.limit_a[1] = 0, e.limit_b[1] = 0;
        for (float& h : t.heights) h -= below;
        return t;
    };
    Terrain surface = limited(0), half = limited(0.5f), deep = limited(1), deeper = limited(3);
    double full = dig_one(&surface).dug;
    EXPECT_LT(full, -0.5);
    EXPECT_NEAR(dig_one(&half).dug / full, 0.5, 1e-4);
    EXPECT_EQ(dig_one(&deep).dug, 0);
    EXPECT_EQ(dig_one(&deeper).dug, 0);
    EXPECT_EQ(deeper.change_count, 0);
}

TEST_F(Digging, DroppedOrIdle) {
    Terrain t = field(4, 2);
    ErosionQueue q;
    erosion_queue_push(&q, &middle, 1);
    // No rate: nothing taken.
    EXPECT_EQ(erosion_apply(&t, &q, 0, nullptr, 0).taken, 0);
    EXPECT_EQ(q.count, 1);
    // A point without a direction cannot throw dirt anywhere.
    ErodePoint still = middle;
    still.dx = still.dz = 0;
    EXPECT_EQ(dig_one(&t, still).dropped, 1);
    EXPECT_EQ(t.heights, t.base_heights);
    // Frozen ground (an online race) is dug all the same, and stays frozen.
    t.frozen = 1;
    EXPECT_LT(erosion_apply(&t, &q, 64, nullptr, 0).dug, 0);
    EXPECT_EQ(t.frozen, 1);
    EXPECT_NE(t.heights, t.base_heights);
}

TEST_F(Digging, PointsNearTheRiderWait) {
    Terrain t = field(5, 2);  // 128 units across
    ErosionQueue q;
    ErodePoint far{100, 100, 0, 1, 8}, near{35, 32, 0, 1, 8};
    erosion_queue_push(&q, &far, 1);
    erosion_queue_push(&q, &near, 1);
    erosion_queue_push(&q, &far, 1);
    const float rider[2] = {32, 32};
    ErosionFrame f = erosion_apply(&t, &q, 64, rider, 1000);
    EXPECT_EQ(f.taken, 1);  // the far one before it
    EXPECT_TRUE(f.deferred);
    EXPECT_EQ(q.deferral, 1256);
    EXPECT_EQ(erosion_apply(&t, &q, 64, rider, 1255).taken, 0);
    EXPECT_EQ(q.deferral, 1256);  // waiting does not push the wait back
    f = erosion_apply(&t, &q, 64, rider, 1256);
    EXPECT_EQ(f.taken, 2);
    EXPECT_EQ(q.deferral, erosion_never);
    // A backlog past 8192 points goes on under the rider's wheels.
    std::vector<ErodePoint> backlog(8193, near);
    erosion_queue_push(&q, backlog.data(), (int)backlog.size());
    f = erosion_apply(&t, &q, 64, rider, 2000);
    EXPECT_FALSE(f.deferred);
    EXPECT_EQ(f.taken, erosion_frame_budget(8193));
}

TEST_F(Digging, RestoringTheGroundAsLoaded) {
    Terrain t = field(7, 2);  // 257 vertices: patches of 64
    ErodePoint a{20, 20, 1, 0, 8}, b{400, 400, 0, -1, 8};
    dig_one(&t, a);
    dig_one(&t, b);
    ASSERT_NE(t.heights, t.base_heights);
    g_changed.clear();
    int changes = t.change_count;
    t.frozen = 1;
    EXPECT_GT(terrain_restore_base(&t), 0);
    EXPECT_EQ(t.heights, t.base_heights);
    EXPECT_EQ(t.frozen, 1);
    EXPECT_EQ(t.change_count, changes + 1);
    // Each dug place is reported on its own, not the field between them.
    ASSERT_EQ(g_changed.size(), 2u);
    for (const auto& r : g_changed) EXPECT_LT((r[2] - r[0]) * (r[3] - r[1]), 100);
    EXPECT_EQ(terrain_restore_base(&t), 0);  // nothing left to put back
}
}  // namespace
