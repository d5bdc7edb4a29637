#include "sim_fixture.h"
#include "sim/compact_state.h"
#include "sim/crash.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr float extent = 512, y_min = -3;

// A rider in a pose that exercises every field.
Rider* posed_rider(Sim* sim) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(r, 123.456f, 321.654f, 0.7f);
    RideScript s = script_of("0 200 throttle=0.7\n");
    ride_ticks(sim, &s, 150);
    r->gear = 2;
    r->throttle = 0.7f;
    r->engine_speed = 9876.5f / 9.5492966f;
    return r;
}
}  // namespace

TEST_F(FlatGround, CompactStateRoundTripsWithinItsResolution) {
    Rider* r = posed_rider(sim);
    CompactState st;
    compact_state_write(r, extent, y_min, &st);
    DecodedState d;
    ASSERT_TRUE(compact_state_decode(st.bytes, compact_state_size, 5, extent, y_min, r, &d));
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.frame_pos[i], p[i], extent / 16777215 + 1e-4) << i;
    const dReal* q = dBodyGetQuaternion(r->body[body_frame]);
    float sign = (q[0] * d.frame_quat[0] + q[1] * d.frame_quat[1] + q[2] * d.frame_quat[2] + q[3] * d.frame_quat[3]) < 0 ? -1 : 1;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(sign * d.frame_quat[i], q[i], 2 / 32767.5);
    EXPECT_NEAR(d.steering, rider_steering_angle(r), 0.35 * 3.14159265 / 180);
    EXPECT_NEAR(d.fork, rider_fork_position(r), 2 * r->record->fork_travel / 255);  // bit 0 is cleared
    EXPECT_NEAR(d.swingarm, rider_swingarm_angle(r), 2 * r->record->swingarm_travel / 255);  // bit 0 is set
    const dReal* rp = dBodyGetPosition(r->body[body_rider]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.rider_offset[i], rp[i] - p[i], 32.0 / 65535);
    EXPECT_NEAR(d.rpm, 9876.5f, 0.5f);
    EXPECT_EQ(d.gear, 2);
    EXPECT_EQ(d.throttle15, 10);
    EXPECT_EQ(st.bytes[18] & 1, 1);
    EXPECT_EQ(st.bytes[19] & 1, 0);

    // Crashed: gear bits all set, the counter in the throttle bits.
    rider_crash(r);
    compact_state_write(r, extent, y_min, &st);
    EXPECT_EQ(st.bytes[36] & 7, 7);
    EXPECT_EQ(st.bytes[36] >> 4, 15);
}

TEST_F(FlatGround, CompactStateRefusesUnknownVersionsAndLengths) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    uint8_t bytes[compact_state_size] = {};
    DecodedState d;
    EXPECT_FALSE(compact_state_decode(bytes, compact_state_size, 6, extent, y_min, r, &d));
    EXPECT_FALSE(compact_state_decode(bytes, compact_state_size, 3, extent, y_min, r, &d));
    EXPECT_FALSE(compact_state_decode(bytes, compact_state_size_v4, 5, extent, y_min, r, &d));
    EXPECT_FALSE(compact_state_decode(bytes, compact_state_size, 4, extent, y_min, r, &d));
    EXPECT_FALSE(compact_state_apply(r, bytes, nullptr, 38, 5, 1, extent, y_min));
    // All zero bytes still decode to a unit quaternion.
    ASSERT_TRUE(compact_state_decode(bytes, compact_state_size, 5, extent, y_min, r, &d));
    float len = 0;
    for (float c : d.frame_quat) len += c * c;
    EXPECT_NEAR(len, 1, 1e-5);
}

TEST_F(FlatGround, NonFiniteValuesEncodeAsValidBytes) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    float nan = std::numeric_limits<float>::quiet_NaN();
    dBodySetPosition(r->body[body_frame], nan, INFINITY, -INFINITY);
    dBodySetPosition(r->body[body_rider], nan, nan, nan);
    r->engine_speed = nan;
    r->throttle = nan;
    CompactState st;
    compact_state_write(r, extent, y_min, &st);
    DecodedState d;
    ASSERT_TRUE(compact_state_decode(st.bytes, compact_state_size, 5, extent, y_min, r, &d));
    for (float v : d.frame_pos) EXPECT_TRUE(std::isfinite(v));
    float len = 0;
    for (float c : d.frame_quat) len += c * c;
    EXPECT_NEAR(len, 1, 1e-5);
    EXPECT_TRUE(std::isfinite(d.rpm));
}

TEST_F(FlatGround, ATrackWithoutAUsableExtentStillRoundTrips) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    dBodySetPosition(r->body[body_frame], 0.25, 0.5, 0.75);
    float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {0.0f, -5.0f, nan, INFINITY}) {
        CompactState st;
        compact_state_write(r, bad, nan, &st);
        DecodedState d;
        ASSERT_TRUE(compact_state_decode(st.bytes, compact_state_size, 5, bad, nan, r, &d));
        // Without an extent (or a lowest height) positions are kept in the
        // unit cube above 0.
        const float expected[3] = {0.25f, 0.5f, 0.75f};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(d.frame_pos[i], expected[i], 1e-6f) << bad;
    }
}

TEST_F(FlatGround, VersionFourPlacesTheRiderBodyBySlide) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    rider_place(r, 200, 200, 0);
    CompactState st;
    compact_state_write(r, extent, y_min, &st);
    uint8_t v4[compact_state_size_v4];
    memcpy(v4, st.bytes, 20);
    v4[20] = 255;  // slid fully back
    memcpy(v4 + 21, st.bytes + 34, 5);
    rider_set_physics_weight(r, 0);
    ASSERT_TRUE(compact_state_apply(r, v4, v4, compact_state_size_v4, 4, 1, extent, y_min));
    const BikeRecord& b = *r->record;
    const dReal* f = dBodyGetPosition(r->body[body_frame]);
    const dReal* rb = dBodyGetPosition(r->body[body_rider]);
    float len = std::sqrt(b.rider_slide_dir[1] * b.rider_slide_dir[1] + b.rider_slide_dir[2] * b.rider_slide_dir[2]);
    float along = b.rider_slide_max / len;
    EXPECT_NEAR(rb[1] - f[1], b.rider_rest[1] - b.frame_pos[1] + b.rider_slide_dir[1] * along, 1e-3);
    EXPECT_NEAR(rb[2] - f[2], b.rider_rest[2] - b.frame_pos[2] + b.rider_slide_dir[2] * along, 1e-3);
}

TEST_F(FlatGround, PosedRiderUnderTheGroundIsLiftedOntoIt) {
    Rider* source = posed_rider(sim);
    CompactState st;
    compact_state_write(source, extent, y_min, &st);
    // Sink the record 2 ft: y is bytes 3-5.
    DecodedState d;
    compact_state_decode(st.bytes, compact_state_size, 5, extent, y_min, source, &d);
    uint32_t y = (uint32_t)std::floor((d.frame_pos[1] - 2 - y_min) / extent * 16777215 + 0.5);
    st.bytes[3] = y & 0xff, st.bytes[4] = (y >> 8) & 0xff, st.bytes[5] = (y >> 16) & 0xff;
    Rider* remote = bike_build(sim, 1, "yz250f(2017)", "2", rider_remote);
    rider_set_physics_weight(remote, 0);
    ASSERT_TRUE(compact_state_apply(remote, st.bytes, st.bytes, compact_state_size, 5, 1, extent, y_min));
    // The rear tyre's core circle rests on the ground (y = 0 here).
    dVector3 low;
    dBodyGetRelPointPos(remote->body[body_rear_wheel], 0, 0, 0, low);
    dVector3 down;
    dBodyVectorToWorld(remote->body[body_frame], 0, -remote->record->rear.torus_radius, 0, down);
    EXPECT_NEAR(low[1] + down[1], 0, 1e-3);
    EXPECT_EQ(remote->gear, 2);
    EXPECT_NEAR(rider_rpm(remote), 9876.5f, 0.6f);
}

TEST_F(FlatGround, FollowingRiderIsPulledTowardItsRecord) {
    Rider* source = bike_build(sim, 0, "yz250f(2017)", "1");
    rider_place(source, 100, 100, 0);
    CompactState st;
    compact_state_write(source, extent, y_min, &st);
    bike_destroy(source);
    // The same bike 3 ft to the side, half simulated: the record pulls it.
    Rider* remote = bike_build(sim, 1, "yz250f(2017)", "2", rider_remote);
    rider_place(remote, 103, 100, 0);
    rider_set_physics_weight(remote, 0.3f);
    float x0 = (float)dBodyGetPosition(remote->body[body_frame])[0];
    ASSERT_TRUE(compact_state_apply(remote, st.bytes, st.bytes, compact_state_size, 5, 1, extent, y_min));
    const dReal* f = dBodyGetForce(remote->body[body_frame]);
    EXPECT_NEAR(f[0], -2500, 1);  // 3 ft at full gain, capped
    // A fully simulated rider is left alone.
    rider_set_physics_weight(remote, 1);
    dBodySetForce(remote->body[body_frame], 0, 0, 0);
    ASSERT_TRUE(compact_state_apply(remote, st.bytes, st.bytes, compact_state_size, 5, 1, extent, y_min));
    EXPECT_EQ(dBodyGetForce(remote->body[body_frame])[0], 0);
    EXPECT_FLOAT_EQ((float)dBodyGetPosition(remote->body[body_frame])[0], x0);
}

TEST_F(FlatGround, CompactStateOfAKnownPoseIsTheReferenceRecord) {
    // The bike at rest (every joint at 0, no rotation) moved so its frame
    // stands at (256, 20, 512) on a 1024 ft track whose lowest point is -4,
    // in third gear at half throttle and 6000 rpm.
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    const float* rest = r->record->frame_pos;
    rider_move(r, 256 - rest[0], 20 - rest[1], 512 - rest[2]);
    r->gear = 3;
    r->throttle = 0.5f;
    r->engine_speed = 6000 / 9.5492966f;
    const uint8_t reference[compact_state_size] = {
        0x00, 0x00, 0x40, 0x00, 0x00, 0x06, 0x00, 0x00, 0x80,  // frame x, y - ymin, z: 24 bits of the extent
        0xff, 0xff, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,        // frame quaternion w x y z: (1, 0, 0, 0)
        0x7f,                                                   // steering angle: 0 is 127 of 0..255 over +-45 degrees
        0xff, 0xfe,                                             // swing arm (bit 0 set) and fork (bit 0 clear) at rest
        0x00, 0x80, 0x28, 0x94, 0x28, 0x84,                    // rider body offset (0, 2.52, 0.52), +-16 ft
        0xff, 0xff, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,        // rider body quaternion
        0x7f, 0x7f,                                             // front and rear axle angles: 0 of +-pi
        0x73,                                                   // gear 3, no dab, throttle 7 of 15
        0xe0, 0x2e,                                             // 12000 = 6000 rpm at two per rpm
    };
    CompactState st;
    compact_state_write(r, 1024, -4, &st);
    for (int i = 0; i < compact_state_size; i++) EXPECT_EQ(st.bytes[i], reference[i]) << "byte " << i;
    // And the reference reads back as that pose.
    DecodedState d;
    ASSERT_TRUE(compact_state_decode(reference, compact_state_size, 5, 1024, -4, r, &d));
    const float frame[3] = {256, 20, 512}, offset[3] = {0, 2.52f, 0.52f}, unit[4] = {1, 0, 0, 0};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.frame_pos[i], frame[i], 1e-3f) << i;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.rider_offset[i], offset[i], 1e-3f) << i;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(d.frame_quat[i], unit[i], 1e-4f) << i;
    EXPECT_NEAR(d.steering, 0, 0.01f);
    EXPECT_EQ(d.gear, 3);
    EXPECT_FALSE(d.dab);
    EXPECT_EQ(d.throttle15, 7);
    EXPECT_NEAR(d.rpm, 6000, 0.5f);
}
