#include "sim/ruts.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "sim_fixture.h"
#include "track/erosion.h"

#include <cmath>

namespace {
// The strokes of one rider, decoded into its own queue.
struct Ruts {
    ErosionQueue queue;
    int payloads = 0;
    float world_size = 0;
    StrokeSink sink() {
        StrokeSink s;
        s.send = [](void* c, const uint8_t* p, int size) {
            Ruts* ruts = (Ruts*)c;
            ruts->payloads++;
            erosion_queue_payload(&ruts->queue, p, (size_t)size, ruts->world_size);
        };
        s.context = this;
        return s;
    }
    const ErodePoint& point(int i) const { return queue.ring[(size_t)i]; }
};

TEST_F(FlatGround, WheelsDigWhereTheyDriveAndBrake) {
    Rider* rider = default_rider(sim, 0, 256, 480);
    Rider* idle = default_rider(sim, 1, 200, 480);
    Ruts ridden, stood;
    ridden.world_size = stood.world_size = terrain.world_size;
    float start_z = (float)dBodyGetPosition(rider->body[body_frame])[2];
    for (int tick = 0; tick < 1000; tick++) {
        bool braking = tick >= 384;
        rider_set_throttle(rider, braking ? 0 : 1);
        rider_set_front_brake(rider, braking ? 1 : 0);
        rider_set_rear_brake(rider, braking ? 1 : 0);
        sim_step(sim);
        rider_dig_ruts(rider, ridden.sink());
        rider_dig_ruts(idle, stood.sink());
        sim->tick++;
    }
    float end_z = (float)dBodyGetPosition(rider->body[body_frame])[2];
    ASSERT_LT(end_z, start_z - 100);  // it rode off along -z and stopped
    EXPECT_LT(rider_speed(rider), 1);
    // A bike standing still moves no dirt.
    EXPECT_EQ(stood.payloads, 0);
    // Stopped for more than 64 ticks: both wheels have sent everything.
    EXPECT_EQ(rider->rut[0].count + rider->rut[1].count, 0);
    ASSERT_GT(ridden.queue.count, 100);
    int forward = 0, back = 0;
    for (int i = 0; i < ridden.queue.count; i++) {
        const ErodePoint& p = ridden.point(i);
        EXPECT_NEAR(p.x, 256, 4) << i;  // it wanders a little under full throttle
        EXPECT_LT(p.z, start_z + 2) << i;
        EXPECT_GT(p.z, end_z - 2) << i;
        double push = std::hypot(p.dx, p.dz);
        EXPECT_GE(push, 0.1) << i;
        EXPECT_LE(push, 1 + 1.0 / 32) << i;  // within the direction codes' rounding
        EXPECT_GE(p.count, 1);
        (p.dz < 0 ? forward : back)++;
    }
    // Driving, the ground pushes the wheel on (-z) and the dirt flies back;
    // braking, the other way.
    EXPECT_GT(forward, 20);
    EXPECT_GT(back, 20);
}
// Each wheel digs by its own scale: with the tile's front scale at 0 the
// front wheel digs nothing while the rear digs on, and at 1 both dig.
TEST_F(FlatGround, EachWheelDigsByItsOwnScale) {
    for (float front_scale : {0.0f, 1.0f}) {
        SCOPED_TRACE(front_scale);
        for (GroundTile& t : terrain.tiles) t.erode.front_scale = front_scale;
        Rider* rider = default_rider(sim, 0, 256, 480);
        Ruts ruts;
        ruts.world_size = terrain.world_size;
        // Hard on the throttle, then on both brakes: both wheels push.
        for (int tick = 0; tick < 600; tick++) {
            bool braking = tick >= 300;
            rider_set_throttle(rider, braking ? 0 : 1);
            rider_set_front_brake(rider, braking ? 1 : 0);
            rider_set_rear_brake(rider, braking ? 1 : 0);
            sim_step(sim);
            rider_dig_ruts(rider, ruts.sink());
            sim->tick++;
        }
        EXPECT_EQ(rider->rut[0].has_last, front_scale > 0) << "the front wheel";
        EXPECT_TRUE(rider->rut[1].has_last) << "the rear wheel";
        bike_destroy(rider);
    }
}
}  // namespace
