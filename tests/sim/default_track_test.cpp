// The default bike on the default generated track, from its starting gate.
#include "sim_fixture.h"
#include "app/files.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "render/model.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
struct DefaultTrack : ::testing::Test {
    TempDir home;
    TrackObjects objects;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        sim_create_world();
        ASSERT_TRUE(terrain_load(&g_terrain, "rabbithill"));
        sim_set_terrain(&g_terrain);
        objects_load(&objects, &g_terrain, "rabbithill");
        ASSERT_FALSE(objects.start_slots.empty());
    }
    void TearDown() override {
        sim_destroy_world();
        objects_clear(&objects);
        model_collect(true);
        terrain_free(&g_terrain);
        files_free_index();
    }
    // The default bike and setup behind start slot K (row k / slots).
    Rider* at_start(int k) {
        const StartSlot& g = objects.start_slots[(size_t)k % objects.start_slots.size()];
        float row = (float)(k / (int)objects.start_slots.size()) + 0.0625f;
        ::Setup s;
        setup_defaults(&s);
        Rider* r = bike_build(k, s.bike, "1");
        setup_apply(r, &s, true);
        rider_place(r, g.x + std::sin(g.angle) * row * 10, g.z + std::cos(g.angle) * row * 10, g.angle);
        return r;
    }
};
}  // namespace

TEST_F(DefaultTrack, BikeHeldOnTheBrakesAtTheGateSettlesInItsSag) {
    Rider* r = at_start(0);
    RideScript s = script_of("0 100000 front_brake=1\n0 100000 rear_brake=1\n");
    ride_ticks(&s, 192);
    EXPECT_LT(rider_speed(r), 0.3f);
    EXPECT_LT(rider_fork_position(r), -0.1f);
    EXPECT_GT(rider_fork_position(r), -0.35f);
    EXPECT_LT(rider_swingarm_angle(r), -0.04f);
    EXPECT_GT(rider_swingarm_angle(r), -0.25f);
    EXPECT_TRUE(wheel_touching(r, 0) && wheel_touching(r, 1));
    EXPECT_FALSE(r->line_disturbed);
    EXPECT_EQ(r->crash_count, 0);
}

TEST_F(DefaultTrack, FullThrottleFromTheGateGathersSpeedWithoutACrash) {
    Rider* r = at_start(3);
    RideScript s = script_of("0 100000 throttle=1\n");
    ride_ticks(&s, 320);
    EXPECT_GT(rider_speed(r), 30);
    EXPECT_TRUE(wheel_touching(r, 1));
    EXPECT_EQ(r->crash_count, 0);
}
