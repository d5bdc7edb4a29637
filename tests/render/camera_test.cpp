#include "render/camera.h"
#include "render/free_camera.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

TEST(Projection, WideWindowsKeepTheVerticalExtent) {
    Projection wide, square;
    ASSERT_TRUE(projection_compute(1920, 1080, 110, 0.25f, 5000, &wide));
    ASSERT_TRUE(projection_compute(1024, 768, 110, 0.25f, 5000, &square));
    EXPECT_FLOAT_EQ(wide.ty, square.ty);
    EXPECT_FLOAT_EQ(square.tx, (float)std::tan(110 * pi / 360));
    EXPECT_FLOAT_EQ(wide.tx, wide.ty * 1920 / 1080);
    Projection tall;
    ASSERT_TRUE(projection_compute(600, 800, 90, 0.25f, 5000, &tall));
    EXPECT_FLOAT_EQ(tall.tx, 1.0f);
    EXPECT_FLOAT_EQ(tall.ty, 800.0f / 600.0f);
    // Degenerate set-ups are skipped and leave the old extents.
    Projection kept = square;
    EXPECT_FALSE(projection_compute(0, 768, 110, 0.25f, 5000, &kept));
    EXPECT_FALSE(projection_compute(1024, 768, 110, 5, 5, &kept));
    EXPECT_FALSE(projection_compute(1024, 768, NAN, 0.25f, 5000, &kept));
    EXPECT_EQ(kept.tx, square.tx);
}

TEST(Projection, LinearDepthAndMatrixAgree) {
    Projection p;
    ASSERT_TRUE(projection_compute(800, 600, 90, 1, 101, &p));
    float m[16];
    projection_matrix(p, m);
    // A point at eye distance 51 is halfway between near and far.
    float ez = -51;
    float clip_z = m[10] * ez + m[14], clip_w = m[11] * ez;
    float depth = (clip_z / clip_w) * 0.5f + 0.5f;
    EXPECT_NEAR(linear_depth(depth, 1, 101), 0.5f, 1e-5f);
    EXPECT_NEAR(linear_depth(0, 1, 101), 0, 1e-6f);
    EXPECT_NEAR(linear_depth(1, 1, 101), 1, 1e-6f);
}

TEST(GhostFade, ZeroHalfAndOpaque) {
    EXPECT_EQ(ghost_fade(4, 10), 0);
    EXPECT_FLOAT_EQ(ghost_fade(7.5f, 10), 0.5f);
    EXPECT_EQ(ghost_fade(10, 10), 1);
    EXPECT_EQ(ghost_fade(40, 10), 1);
    EXPECT_EQ(ghost_fade(0, 0), 1);  // no fade distance: never faded
    EXPECT_EQ(ghost_fade(3, -1), 1);
}

TEST(RidingCamera, EyeAndPitchFromTheRiderBody) {
    // A body turned 90 degrees about y: its x axis points along -z.
    double pos[3] = {10, 5, 20};
    double rot[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    RidingCameraSettings s{0, 0, 0};
    FirstPersonState state;
    Camera c;
    riding_camera(pos, rot, s, 0, &state, &c);
    EXPECT_FLOAT_EQ(c.position[0], 10 + -0.4f * 1);  // body z axis is world +x
    EXPECT_FLOAT_EQ(c.position[1], 5.5f);
    EXPECT_FLOAT_EQ(c.axes[2], -1);  // camera x = body x = world -z
    s.angle = 90;
    riding_camera(pos, rot, s, 0, &state, &c);
    // Pitched by 90 degrees the camera's z axis is the body's y axis.
    EXPECT_NEAR(c.axes[6], 0, 1e-6);
    EXPECT_NEAR(c.axes[7], 1, 1e-6);
}

TEST(KeyframeCamera, HermitePathAndEnds) {
    CameraKey keys[4] = {
        {{0, 0, 0}, {0, 0, 0, 1}, 60, 0},
        {{10, 0, 0}, {0, 0, 0, 1}, 90, 100},
        {{20, 0, 0}, {0, 0, 0, 1}, 90, 200},
        {{30, 0, 0}, {0, 0, 0, 1}, 90, 300},
    };
    float pos[3], rot[4], fov;
    ASSERT_TRUE(keyframe_camera(keys, 4, -5, pos, rot, &fov));
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(fov, 60);
    ASSERT_TRUE(keyframe_camera(keys, 4, 50, pos, rot, &fov));
    EXPECT_FLOAT_EQ(fov, 75);
    // Keys evenly spaced on a line: an inner segment moves at constant speed.
    for (double t : {110.0, 150.0, 175.0}) {
        ASSERT_TRUE(keyframe_camera(keys, 4, t, pos, rot, &fov));
        EXPECT_NEAR(pos[0], t / 10, 1e-4) << t;
    }
    // The first segment starts at rest (no key before it).
    ASSERT_TRUE(keyframe_camera(keys, 4, 10, pos, rot, &fov));
    EXPECT_LT(pos[0], 1.0f);
    ASSERT_TRUE(keyframe_camera(keys, 4, 500, pos, rot, &fov));
    EXPECT_EQ(pos[0], 30);
    // Equal ticks: the camera stands at the earlier key; zero quaternions
    // come out as a valid rotation.
    CameraKey same[2] = {{{1, 2, 3}, {0, 0, 0, 0}, 50, 10}, {{4, 5, 6}, {0, 0, 0, 0}, 70, 10}};
    ASSERT_TRUE(keyframe_camera(same, 2, 10, pos, rot, &fov));
    EXPECT_EQ(pos[0], 4);
    float axes[9];
    quaternion_to_axes(rot, axes);
    for (float a : axes) EXPECT_TRUE(std::isfinite(a));
    EXPECT_FALSE(keyframe_camera(keys, 0, 0, pos, rot, &fov));
}

TEST(KeyframeCamera, QuaternionsTakeTheShortWay) {
    // The same orientation written with opposite signs: no spin in between.
    float h = (float)std::sqrt(0.5);
    CameraKey keys[2] = {{{0, 0, 0}, {0, h, 0, h}, 90, 0}, {{0, 0, 0}, {0, -h, 0, -h}, 90, 10}};
    float pos[3], rot[4], fov;
    ASSERT_TRUE(keyframe_camera(keys, 2, 5, pos, rot, &fov));
    EXPECT_NEAR(std::fabs(rot[1]), h, 1e-5);
    EXPECT_NEAR(std::fabs(rot[3]), h, 1e-5);
}

TEST(ChaseCamera, StaysAboveGroundAndLooksAtTheCentre) {
    float centre[3] = {0, 10, 0};
    float direction[3] = {0, 0, 3};
    Camera c{};
    chase_camera(centre, direction, 10, 5, [](float, float, void*) { return 12.0f; }, nullptr, &c);
    EXPECT_FLOAT_EQ(c.position[2], 10);
    EXPECT_FLOAT_EQ(c.position[1], 17);  // 5 above the ground beats centre + height
    float to_centre[3] = {centre[0] - c.position[0], centre[1] - c.position[1], centre[2] - c.position[2]};
    float along = -(to_centre[0] * c.axes[6] + to_centre[1] * c.axes[7] + to_centre[2] * c.axes[8]);
    float len = std::sqrt(to_centre[0] * to_centre[0] + to_centre[1] * to_centre[1] + to_centre[2] * to_centre[2]);
    EXPECT_NEAR(along, len, 1e-4);
}

TEST(FreeCamera, StartsBehindTheGateAndFliesAlongItsView) {
    Terrain t;
    t.size_log2 = 2;
    t.verts = 9;
    t.spacing = 10;
    t.inv_spacing = 0.1f;
    t.world_size = 80;
    t.heights.assign(81, 5.0f);
    TrackObjects objects;
    FreeCamera c;
    free_camera_place_default(&c, &objects, &t);
    EXPECT_EQ(c.x, 40);
    EXPECT_EQ(c.z, 40);
    EXPECT_GT(c.y, 5);
    StartSlot slot;
    slot.x = 30, slot.z = 20, slot.angle = 1.0f;
    objects.start_slots.push_back(slot);
    free_camera_place_default(&c, &objects, &t);
    // Behind the riders (who face -(sin a, cos a)) and looking their way.
    float d[3];
    free_camera_direction(c, d);
    EXPECT_GT((c.x - 30) * std::sin(1.0f) + (c.z - 20) * std::cos(1.0f), 10);
    EXPECT_NEAR(d[0] / std::hypot(d[0], d[2]), -std::sin(1.0f), 1e-5);
    EXPECT_NEAR(d[2] / std::hypot(d[0], d[2]), -std::cos(1.0f), 1e-5);
    EXPECT_LT(d[1], 0);

    // Throttle speeds it up along its view (80 - 60 ft/s^2 net), never past
    // 100 ft/s; it stays 2 ft above the ground; released, the speed decays.
    const double tick = 1.0 / 128;
    float zoom = 0;
    c.pitch = -0.5f;
    float start[3] = {c.x, c.y, c.z};
    free_camera_zoom_tick(&c, &zoom, 1, 0, &t, tick);
    EXPECT_NEAR(zoom, 20 * tick, 1e-6);
    free_camera_direction(c, d);
    float now[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(now[k] - start[k], d[k] * zoom * tick, 1e-5) << k;
    for (int i = 0; i < 128 * 20; i++) free_camera_zoom_tick(&c, &zoom, 1, 0, &t, tick);
    EXPECT_LE(zoom, 100);
    EXPECT_GE(c.y, 5 + 2 - 1e-4);
    for (int i = 0; i < 128 * 2; i++) free_camera_zoom_tick(&c, &zoom, 0, 0, &t, tick);
    EXPECT_EQ(zoom, 0);
    free_camera_zoom_tick(&c, &zoom, 0, 1, &t, tick);
    EXPECT_LT(zoom, 0);
}
