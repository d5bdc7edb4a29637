// Tab cycling between the views, the camera digits, the previous- and
// next-bike keys and the step key; the paints each rider is drawn in.
#include "app/app.h"
#include "app/views.h"
#include "core/config.h"
#include "core/files.h"
#include "race/race.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "test_support.h"
#include "track/model.h"
#include "track/track_list.h"
#include "track/objects.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {
struct Views : ::testing::Test {
    App saved = g_app;
    void SetUp() override { g_app.session = session_create(); }
    void TearDown() override {
        session_destroy(g_app.session);
        g_app = saved;
        g_keycam = KeyCam{};
    }
};
}  // namespace

TEST_F(Views, TabCyclesChaseTvRidingAndTheEditorOnlyWhenAsked) {
    struct Case {
        bool editor;
        int from, to;
    };
    const Case cases[] = {
        {false, view_riding, view_chase}, {false, view_chase, view_tv},   {false, view_tv, view_riding},
        {true, view_riding, view_editor}, {true, view_editor, view_chase}, {true, view_chase, view_tv},
        {false, view_no_track, view_no_track},
    };
    for (const Case& c : cases) {
        g_app.command_line.editor = c.editor;
        g_app.view_state = c.from;
        view_cycle();
        EXPECT_EQ(g_app.view_state, c.to) << "from " << c.from << (c.editor ? " with --editor" : "");
    }
}

TEST_F(Views, DigitsPickTrackCamerasAndZeroTheFreeOne) {
    g_app.session->track.objects.cameras.resize(3);
    const int expected[10] = {-1, 0, 1, 2, 2, 2, 2, 2, 2, 2};
    for (int digit = 0; digit <= 9; digit++) {
        view_select_camera(digit);
        EXPECT_EQ(g_app.tv_camera, expected[digit]) << "digit " << digit;
    }
    g_app.session->track.objects.cameras.clear();
    view_select_camera(5);
    EXPECT_EQ(g_app.tv_camera, -1) << "without track cameras only the free camera";
}

TEST_F(Views, KeyedCameraFollowsItsKeysInTickOrder) {
    // Added out of order; two keys share a tick; one quaternion is zero.
    keycam_add(CameraKey{{10, 0, 0}, {0, 0, 0, 1}, 60, 100});
    keycam_add(CameraKey{{0, 0, 0}, {0, 0, 0, 1}, 90, 0});
    keycam_add(CameraKey{{20, 0, 0}, {0, 0, 0, 0}, 60, 100});
    ASSERT_EQ(g_keycam.keys.size(), 3u);
    EXPECT_EQ(g_keycam.keys[0].tick, 0);
    EXPECT_EQ(g_keycam.keys[1].position[0], 10) << "equal ticks keep the order they came in";
    Camera c{};
    ASSERT_TRUE(keycam_camera(50, &c));
    EXPECT_GT(c.position[0], 0);
    EXPECT_LT(c.position[0], 10);
    EXPECT_GT(c.fov, 60);
    EXPECT_LT(c.fov, 90);
    ASSERT_TRUE(keycam_camera(500, &c));
    EXPECT_EQ(c.position[0], 20) << "after the last key the camera stays there";
    for (float a : c.axes) EXPECT_TRUE(std::isfinite(a));
    g_keycam.keys.clear();
    EXPECT_FALSE(keycam_camera(0, &c));
}

TEST_F(Views, ChaseOrbitTurnsWrapsAndKeepsItsDistance) {
    g_app.chase_angle = 3.14f, g_app.chase_distance = 0.26f, g_app.chase_height = 5;
    const double tick = 1.0 / 128;
    chase_orbit_tick(1, 1, 0, 0, tick);
    EXPECT_NEAR(g_app.chase_angle, 3.14f + 2 * 3.14159265f / 1024 - 2 * 3.14159265f, 1e-5f) << "wrapped to -pi";
    EXPECT_FLOAT_EQ(g_app.chase_distance, 0.25f) << "never nearer than 0.25";
    chase_orbit_tick(0, 0.4f, 1, -1, tick);
    EXPECT_FLOAT_EQ(g_app.chase_distance, 0.25f + 1.0f / 64);
    EXPECT_FLOAT_EQ(g_app.chase_height, 5 - (float)tick);
}

// The running order is 3, 1, 7 with a robot, a demo rider and the player
// (slot 7): the keys walk it, clamped at its ends; from the player's own
// rider only a spy or an online spectator moves away.
TEST_F(Views, BikeKeysWalkTheRunningOrder) {
    Race& race = g_app.session->race;
    const int kinds[3][2] = {{3, slot_robot}, {1, slot_remote}, {7, slot_local}};
    for (int i = 0; i < 3; i++) {
        int slot = kinds[i][0];
        race.slot_kind[slot] = kinds[i][1];
        ASSERT_NE(bike_build(g_app.session->sim, slot, "yz250f(2017)", "1", rider_robot), nullptr);
        race.order[race.order_count++] = RaceEntry{slot, 0, 0};
    }
    struct Case {
        int from, step;
        bool spy, spectating;
        int to;
    } cases[] = {
        {3, 1, false, false, 1},  {1, 1, false, false, 7},  {1, -1, false, false, 3}, {3, -1, false, false, 3},
        {7, -1, false, false, 7}, {7, 1, true, false, 7},   {7, -1, true, false, 1},  {7, -1, false, true, 1},
        {42, 1, false, false, 3},
    };
    for (const Case& c : cases) {
        race.viewed_slot = c.from;
        g_config.spy = c.spy;
        race.spectating = c.spectating;
        view_step_rider(c.step);
        EXPECT_EQ(race.viewed_slot, c.to) << c.from << " " << c.step << (c.spy ? " spy" : "")
                                          << (c.spectating ? " spectating" : "");
    }
    g_config.spy = 0;
}

// While paused the step key runs one race tick; otherwise it does nothing.
TEST_F(Views, TheStepKeyRunsOneTickWhilePaused) {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), (test_build_dir() + "/fixtures").c_str());
    files_build_index();
    track_list_build();
    int picks[rider_slot_count] = {pick_robot};
    RaceStartRequest r;
    r.track_dir = "tinyhill";
    r.picks = picks;
    r.laps = 1;
    r.seed = 2;
    ASSERT_EQ(session_start_race(g_app.session, r), 1);
    int now = g_app.session->race.now;
    g_app.paused = false;
    view_step_tick();
    EXPECT_EQ(g_app.session->race.now, now);
    g_app.paused = true;
    view_step_tick();
    view_step_tick();
    EXPECT_EQ(g_app.session->race.now, now + 2);
    session_unload_track(g_app.session);
    model_collect(true);
    track_list_free();
    files_free_index();
}

// The player's rider is drawn in the paints chosen in its setup; every other
// rider in its entrant's: a robot in its roster paints, a demo rider in
// those its demo names.
TEST_F(Views, RidersAreDrawnInThePaintsTheyCameWith) {
    // The setup's rider body paint list: "default" and "red".
    auto saved_list = std::make_unique<PaintList>(g_paints[paint_rider_body]);
    PaintList& bodies = g_paints[paint_rider_body];
    bodies.count = 2;
    snprintf(bodies.names[0], sizeof bodies.names[0], "default");
    bodies.files[0][0] = 0;
    snprintf(bodies.names[1], sizeof bodies.names[1], "red");
    snprintf(bodies.files[1], sizeof bodies.files[1], "@rider_body-red.png");
    ::Setup setup;  // inside a test, Setup alone names a gtest member
    setup_defaults(&setup);
    snprintf(setup.rider_texture, sizeof setup.rider_texture, "red");

    struct Case {
        int kind;
        const char* entrant[entrant_paint_count];  // body, helmet, bike, wheels
        const char* drawn[4];                      // rider body, helmet, bike, wheels
    };
    const Case cases[] = {
        {slot_local, {"@rider_body-green.png", "@h.png", "@b.png", "@w.png"}, {"@rider_body-red.png", "", "", ""}},
        {slot_robot, {"@rider_body-green.png", "@h.png", "@b.png", "@w.png"},
         {"@rider_body-green.png", "@h.png", "@b.png", "@w.png"}},
        {slot_remote, {"@rider_body-black.png", "@rider_head-red.png", "@kx125white.png", "@wheels-gold.png"},
         {"@rider_body-black.png", "@rider_head-red.png", "@kx125white.png", "@wheels-gold.png"}},
        {slot_remote, {"", "", "", ""}, {"", "", "", ""}},
    };
    Race& race = g_app.session->race;
    int slot = 3;
    for (const Case& c : cases) {
        race.slot_kind[slot] = c.kind;
        for (int k = 0; k < entrant_paint_count; k++)
            snprintf(race.entrant[slot].paints[k], sizeof race.entrant[slot].paints[k], "%s", c.entrant[k]);
        RiderPaints p = view_rider_paints(race, slot, setup);
        std::string what = "kind " + std::to_string(c.kind) + " " + c.entrant[0];
        EXPECT_STREQ(p.rider_body, c.drawn[0]) << what;
        EXPECT_STREQ(p.helmet, c.drawn[1]) << what;
        EXPECT_STREQ(p.bike, c.drawn[2]) << what;
        EXPECT_STREQ(p.wheels, c.drawn[3]) << what;
        slot++;
    }
    g_paints[paint_rider_body] = *saved_list;
}
