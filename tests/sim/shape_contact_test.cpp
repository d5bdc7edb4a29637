#include "sim_fixture.h"
#include "core/alloc.h"
#include "core/messages.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

TEST(Shape, ParsesCompleteFinitesAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        int count;
    } cases[] = {
        {"1\n0 0 0 0.5 1 100 10\n", true, 1},
        {"2 0 0 0 0.5 1 100 10 1 2 2 0.25 1 100 10", true, 2},
        {"0\n", true, 0},
        {"3\n0 0 0 0.5 1 100 10\n", false, 0},  // promises more than it holds
        {"2000000000\n0 0 0 1 1 1 1\n", false, 0},
        {"1\n0 0 nan 0.5 1 100 10\n", false, 0},
        {"1\n0 0 0 inf 1 100 10\n", false, 0},
        {"1\n1e39 0 0 0.5 1 100 10\n", false, 0},  // no float holds it
        // Each value fits a float, but the sphere's reach from the origin does not.
        {"1\n2e19 0 0 0.5 1 100 10\n", false, 0},
        {"1\n0 0 -3e38 0 1 100 10\n", false, 0},
        {"1\n1.5e19 1.5e19 0 0.5 1 100 10\n", false, 0},
        {"1\n1e18 0 0 0.5 1 100 10\n", true, 1},
        {"1\n0 0 0 -0.5 1 100 10\n", false, 0},
        {"1\n0 0 0 0.5 1 -100 10\n", false, 0},
        {"1\n-4 0 -2 0 0 0 0\n", true, 1},  // negative centres and zero responses are fine
        {"1\n0 0 0 0.5 1 100\n", false, 0},
        {"-1\n", false, 0},
        {"x\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        ContactShape s;
        bool ok = shape_parse(c.text, (int)strlen(c.text), &s);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) continue;
        EXPECT_EQ(s.count, c.count);
        EXPECT_TRUE(std::isfinite(s.bounding_radius)) << c.text;
        if (c.count == 2) {
            EXPECT_FLOAT_EQ(s.bounding_radius, 3.25f);
        }
        zr_free(s.spheres);
    }
}

TEST_F(SimFixture, ShapesAreSharedAndOutliveTheBikesThatUseThem) {
    Rider* a = bike_build(sim, 0, "cr125", "1");
    Rider* b = bike_build(sim, 1, "crf450(2011)", "2");
    ASSERT_NE(a->shape[shape_frame], nullptr);
    EXPECT_EQ(a->shape[shape_frame], b->shape[shape_frame]);
    bike_destroy(a);
    const ContactShape* s = b->shape[shape_rider];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 5);
    EXPECT_GT(s->spheres[0].radius, 0);  // still owned by the cache
    EXPECT_EQ(message_recent(0), nullptr);
}

TEST_F(SimFixture, MissingShapeFileWarnsAndLeavesTheBodyWithoutContacts) {
    remove((data + "/generic_rider.shp").c_str());
    Rider* r = bike_build(sim, 0, "cr125", "1");
    EXPECT_EQ(r->shape[shape_rider], nullptr);
    EXPECT_STREQ(message_recent(0), "Warning: Can't load @generic_rider.shp");
}

TEST(Contact, FrictionCurvesAreLookedUpBySlip) {
    auto curve = [](std::initializer_list<std::pair<float, float>> points) {
        std::vector<FrictionPoint> c(tile_curve_points, FrictionPoint{1, friction_end_marker});
        int i = 0;
        for (auto [mu, speed] : points) c[i++] = FrictionPoint{mu, speed};
        return c;
    };
    auto one = curve({{0.7f, 5}});
    for (float s : {0.0f, 5.0f, 50.0f}) EXPECT_FLOAT_EQ(friction_lookup(one.data(), s, 1), 0.7f);
    auto two = curve({{1.2f, 2}, {0.8f, 10}});
    EXPECT_FLOAT_EQ(friction_lookup(two.data(), 1, 1), 1.2f);
    EXPECT_FLOAT_EQ(friction_lookup(two.data(), 6, 1), 1.0f);
    EXPECT_FLOAT_EQ(friction_lookup(two.data(), 20, 1), 0.8f);
    // Kind 0 compares squared speeds: s = 36 lies between 4 and 100.
    EXPECT_FLOAT_EQ(friction_lookup(two.data(), 36, 0), 1.2f + (36 - 4) / 96.0f * -0.4f);
    // Equal speeds: the later value holds from that speed on.
    auto step = curve({{1.0f, 2}, {0.5f, 5}, {0.9f, 5}, {0.9f, 9}});
    EXPECT_FLOAT_EQ(friction_lookup(step.data(), 5, 1), 0.9f);
    EXPECT_FLOAT_EQ(friction_lookup(step.data(), 4.9f, 1), 1.0f + (4.9f - 2) / 3 * (0.5f - 1.0f));
    // Eight used points: beyond the last, its value.
    auto full = curve({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {0.3f, 8}});
    EXPECT_FLOAT_EQ(friction_lookup(full.data(), 99, 1), 0.3f);
}

TEST(Contact, RollingResistanceCurveInterpolates) {
    RollResistPoint c[tile_curve_points] = {{5, 15, 1}, {10, 20, 11}};
    for (int i = 2; i < tile_curve_points; i++) c[i] = RollResistPoint{5, 15, 0};
    float a, b;
    roll_resist_lookup(c, 0.5f, &a, &b);
    EXPECT_FLOAT_EQ(a, 5);
    roll_resist_lookup(c, 6, &a, &b);
    EXPECT_FLOAT_EQ(a, 7.5f);
    EXPECT_FLOAT_EQ(b, 17.5f);
    roll_resist_lookup(c, 50, &a, &b);
    EXPECT_FLOAT_EQ(b, 20);
}

TEST_F(FlatGround, TorusAndSphereMeetFlatGround) {
    float centre[3] = {100.3f, 1.0f, 77.7f}, axle[3] = {1, 0, 0};
    ContactPoint cp;
    ASSERT_TRUE(torus_terrain(&terrain, centre, axle, 0.75f, 0.333333f, &cp));
    EXPECT_NEAR(cp.depth, 0.333333f - 0.25f, 1e-5f);
    EXPECT_NEAR(cp.normal[1], 1, 1e-6f);
    EXPECT_NEAR(cp.point[0], 100.3f, 1e-4f);
    EXPECT_NEAR(cp.point[1], 0, 1e-5f);
    EXPECT_NEAR(cp.point[2], 77.7f, 1e-4f);
    ContactPoint first;
    ASSERT_TRUE(torus_terrain_first(&terrain, centre, axle, 0.75f, 0.333333f, &first));
    EXPECT_NEAR(first.depth, cp.depth, 1e-5f);
    // Lying on its side the whole tyre touches: depth r - height.
    float flat_axle[3] = {0, 1, 0}, low[3] = {50, 0.2f, 50};
    ASSERT_TRUE(torus_terrain(&terrain, low, flat_axle, 0.75f, 0.333333f, &cp));
    EXPECT_NEAR(cp.depth, 0.133333f, 1e-5f);
    centre[1] = 1.1f;
    EXPECT_FALSE(torus_terrain(&terrain, centre, axle, 0.75f, 0.333333f, &cp));
    float ball[3] = {10, 0.4f, 10};
    ASSERT_TRUE(sphere_terrain(&terrain, ball, 0.5f, &cp));
    EXPECT_NEAR(cp.depth, 0.1f, 1e-5f);
}

TEST_F(FlatGround, GroundGoesOnPastTheEdgeOfTheHeightField) {
    // Past each side and corner of the 1024 ft field, tyres and bodies find
    // the ground the edge heights continue; a field's width out, nothing.
    const float places[][2] = {{-0.3f, 200}, {-20, 200}, {1030, 77}, {300, -9}, {300, 1100}, {-7, -7}, {1040, 1030}};
    for (const auto& at : places) {
        ContactPoint cp;
        float ball[3] = {at[0], 0.4f, at[1]};
        ASSERT_TRUE(sphere_terrain(&terrain, ball, 0.5f, &cp)) << at[0] << "," << at[1];
        EXPECT_NEAR(cp.depth, 0.1f, 1e-5f);
        EXPECT_NEAR(cp.normal[1], 1, 1e-6f);
        float centre[3] = {at[0], 1.0f, at[1]}, axle[3] = {1, 0, 0};
        ASSERT_TRUE(torus_terrain(&terrain, centre, axle, 0.75f, 0.333333f, &cp)) << at[0] << "," << at[1];
        EXPECT_NEAR(cp.depth, 0.333333f - 0.25f, 1e-5f);
        ASSERT_TRUE(torus_terrain_first(&terrain, centre, axle, 0.75f, 0.333333f, &cp));
        EXPECT_NEAR(terrain_height_at(&terrain, at[0], at[1]), 0, 1e-6f);
    }
    ContactPoint cp;
    float far_out[3] = {-40, 0.4f, 9000};
    EXPECT_FALSE(sphere_terrain(&terrain, far_out, 0.5f, &cp));
    float lost[3] = {std::nanf(""), 0.4f, 10};
    EXPECT_FALSE(sphere_terrain(&terrain, lost, 0.5f, &cp));
    EXPECT_FALSE(torus_terrain_first(&terrain, lost, lost, 0.75f, 0.333333f, &cp));
}

TEST(Contact, TyreOnFineGroundFindsTheDeepestOfManyTriangles) {
    // Ground of 1/8 ft cells: an upright tyre spans some two hundred
    // triangles, all near enough to matter. One raised vertex ahead of the
    // tyre's lowest point is where it presses in deepest.
    Terrain t;
    t.size_log2 = 5;
    t.verts = 65;
    t.spacing = 0.125f;
    t.inv_spacing = 8;
    t.world_size = 8;
    t.heights.assign((size_t)t.verts * (size_t)t.verts, 0.0f);
    t.heights[(size_t)32 + (size_t)36 * (size_t)t.verts] = 0.4f;  // x 4, z 4.5
    float R = 0.75f, r = 0.333333f;
    float centre[3] = {4.03f, R + r - 0.02f, 4.06f}, axle[3] = {1, 0, 0};
    ContactPoint cp;
    ASSERT_TRUE(torus_terrain(&t, centre, axle, R, r, &cp));
    EXPECT_GT(cp.depth, 0.1f);
    EXPECT_NEAR(cp.point[2], 4.5f, 0.2f);
}

TEST_F(FlatGround, SpringDamperWithoutStiffnessMakesNoJoint) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
    EXPECT_FALSE(spring_damper_contact(sim, r->body[body_frame], nullptr, p, n, 0.1f, 0, 0));
    EXPECT_FALSE(spring_damper_contact(sim, r->body[body_frame], nullptr, p, n, 0.1f, -1000, 5));
    EXPECT_TRUE(spring_damper_contact(sim, r->body[body_frame], nullptr, p, n, 0.1f, 1000, 0));
    dJointGroupEmpty(sim->contacts);
}

TEST(Contact, CoincidentSpheresMakeNoContact) {
    ShapeSphere a{{0, 0, 0}, 0.5f, 1, 1000, 100}, b{{0, 0, 0}, 0.25f, 0.5f, 500, 50};
    ContactPoint cp;
    EXPECT_FALSE(sphere_pair(nullptr, nullptr, vec::V3{1, 1, 1}, a, nullptr, vec::V3{1, 1, 1.001f}, b, contact_test, &cp));
    ASSERT_TRUE(sphere_pair(nullptr, nullptr, vec::V3{1, 1, 1}, a, nullptr, vec::V3{1, 1, 1.5f}, b, contact_test, &cp));
    EXPECT_NEAR(cp.depth, 0.25f, 1e-6f);
    EXPECT_NEAR(cp.point[2], 1 + 0.5f - 0.125f, 1e-6f);
    EXPECT_FALSE(sphere_pair(nullptr, nullptr, vec::V3{1, 1, 1}, a, nullptr, vec::V3{1, 1, 1.75f}, b, contact_test, &cp));
}

TEST_F(FlatGround, UpsideDownRiderSlidingFastCrashes) {
    for (float speed : {4.0f, 6.0f}) {
        Rider* r = bike_build(sim, 0, "cr125", "1");
        const float z_axis[3] = {0, 0, 1};
        rider_orient(r, z_axis, 3.14159265f);
        // The rider body (4.5 ft up at rest) now hangs 4.5 ft below the
        // origin: lift everything so its helmet just digs in.
        rider_move(r, 200, 5.5f, 200);
        dBodySetLinearVel(r->body[body_rider], speed, 0, 0);
        rider_ground_contacts(r, true);
        EXPECT_EQ(r->crash_counter > 0, speed > 5) << speed;
        dJointGroupEmpty(sim->contacts);
        bike_destroy(r);
    }
}

TEST_F(FlatGround, PlacingARiderLeavesItClearOfTheGroundAndCreatesNoJoints) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    rider_place(r, 100, 100, 0.5f);
    EXPECT_FALSE(rider_ground_contacts(r, false));
    // Nothing but gravity acts in a free step: no contact joints were left.
    dWorldStep(sim->world, tick_seconds);
    for (dBodyID b : r->body) EXPECT_NEAR(dBodyGetLinearVel(b)[1], -32 * tick_seconds, 1e-6);
    // Heading a faces (-sin a, 0, -cos a), away from the start gate.
    const dReal* f = dBodyGetPosition(r->body[body_front_wheel]);
    const dReal* b = dBodyGetPosition(r->body[body_rear_wheel]);
    EXPECT_NEAR(std::atan2(-(f[0] - b[0]), -(f[2] - b[2])), 0.5, 1e-5);
}

// Over rough ground, with each body of a bike in turn put at random just
// over, on and under it, the rider's ground test touches exactly when one of its
// tyres or body spheres, tested one by one, touches: whatever the body test
// leaves out early could not have touched.
TEST_F(FlatGround, RiderGroundTestTouchesExactlyWhereItsPartsDo) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int row = 100; row < 156; row++)
        for (int col = 100; col < 156; col++) terrain_set_height(&terrain, col, row, 10 + 3 * unit(random));
    Rider* r = default_rider(sim, 0, 256, 256);
    const int shape_bodies[shape_count] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};
    int touching = 0, clear = 0;
    for (int pose = 0; pose < 3000; pose++) {
        // One body near the ground at a time, the others well above it.
        for (int k = 0; k < body_count; k++) {
            dBodyID b = r->body[k];
            float x = 230 + 52 * unit(random), z = 230 + 52 * unit(random);
            float above = k == pose % body_count ? 2.5f * unit(random) - 0.5f : 40;
            dBodySetPosition(b, x, terrain_height_at(&terrain, x, z) + above, z);
            dQuaternion q = {unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
            dNormalize4(q);
            dBodySetQuaternion(b, q);
        }
        bool expected = false;
        ContactPoint cp;
        for (const WheelContact& w : r->wheel) {
            float centre[3], axle[3];
            vec::store(vec::body_position(w.body), centre);
            vec::store(vec::body_vector(w.body, vec::V3{1, 0, 0}), axle);
            expected |= torus_terrain(&terrain, centre, axle, w.torus_radius, w.section_radius, &cp);
        }
        for (int s = 0; s < shape_count; s++)
            for (int i = 0; r->shape[s] && i < r->shape[s]->count; i++) {
                float centre[3];
                vec::store(vec::body_point(r->body[shape_bodies[s]], vec::v3(r->shape[s]->spheres[i].centre)), centre);
                expected |= sphere_terrain(&terrain, centre, r->shape[s]->spheres[i].radius, &cp);
            }
        ASSERT_EQ(rider_ground_contacts(r, false), expected) << "pose " << pose;
        (expected ? touching : clear)++;
    }
    EXPECT_GT(touching, 300);
    EXPECT_GT(clear, 300);
}
