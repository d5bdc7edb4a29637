// The edge of the world: riders driven flat out at each side of the default
// track and into a corner stop against the boundary or slide along it,
// upright or not, but always inside the track's extent and on the ground.
#include "sim_fixture.h"
#include "sim/boundary.h"
#include "sim/compact_state.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr int second = 128;
}

TEST_F(DefaultTrack, RidersStayInsideTheWorldAtEverySideAndCorner) {
    const float size = terrain.world_size, pi = 3.14159265f;
    // Start points 40 ft from an edge, facing it (a rider at heading a
    // faces (-sin a, -cos a)); the last one runs into a corner.
    struct Case {
        const char* name;
        float x, z, heading;
    } cases[] = {
        {"-x", 40, 500, pi / 2},         {"+x", size - 40, 500, -pi / 2}, {"-z", 500, 40, 0},
        {"+z", 500, size - 40, pi},      {"-x -z corner", 40, 60, pi / 4},
    };
    for (const Case& c : cases) {
        Rider* r = at_start(0);
        rider_place(r, c.x, c.z, c.heading);
        sim->tick = 0;
        float nearest_edge = size;
        for (int t = 0; t < 8 * second; t++) {
            rider_set_throttle(r, 1);
            sim_step(sim);
            sim->tick++;
            for (dBodyID b : r->body) {
                const dReal* p = dBodyGetPosition(b);
                ASSERT_TRUE(p[0] >= 0 && p[0] <= size && p[2] >= 0 && p[2] <= size)
                    << c.name << " tick " << t << ": " << p[0] << "," << p[2];
            }
            const dReal* f = dBodyGetPosition(r->body[body_frame]);
            ASSERT_GT(f[1], terrain_height_at(&terrain, (float)f[0], (float)f[2])) << c.name << " tick " << t;
            nearest_edge = std::fmin(nearest_edge, (float)std::fmin(std::fmin(f[0], size - f[0]), std::fmin(f[2], size - f[2])));
        }
        // It got there, and the boundary held it: against it, and stopped.
        EXPECT_LT(nearest_edge, boundary_inset + 2) << c.name;
        EXPECT_LT(rider_speed(r), 3) << c.name;
        // Its compact state says where it is, unclamped.
        CompactState state;
        compact_state_write(r, size, terrain.min_height, &state);
        DecodedState d;
        ASSERT_TRUE(compact_state_decode(state.bytes, compact_state_size, 5, size, terrain.min_height, r, &d));
        const dReal* f = dBodyGetPosition(r->body[body_frame]);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(d.frame_pos[i], f[i], 1e-3) << c.name << " " << i;
        bikes_destroy_all(sim);
    }
}
