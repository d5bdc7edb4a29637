// The race's libraries alone (core, image, track, sim, race: no GL, SDL or
// X) load the default track, line up the player's rider at the start and
// ride it off the line.
#include "test_support.h"
#include "core/files.h"
#include "race/race.h"
#include "sim/ride_script.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(HeadlessRace, ThePlayersRiderLinesUpAndRidesOffTheLine) {
    TempDir home;
    files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
    files_build_index();
    Terrain terrain;
    TrackObjects objects;
    ASSERT_TRUE(terrain_load(&terrain, "rabbithill"));
    objects_load(&objects, &terrain, "rabbithill");
    Sim* sim = sim_create();
    sim_set_terrain(sim, &terrain);

    int slot = 3;
    float x, z, heading;
    track_start_position(&objects, &terrain, slot, &x, &z, &heading);
    ::Setup setup;
    setup_defaults(&setup);
    Entrant who;
    Rider* r = race_create_rider(sim, slot, slot_local, who, &setup, x, z, heading);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, rider_local);

    std::vector<std::string> errors;
    RideScript script = ride_script_parse("0 128 clutch_lever=1\n64 640 throttle=0.6\n128 640 clutch_lever=0\n", &errors);
    ASSERT_TRUE(errors.empty());
    for (int tick = 0; tick < 640; tick++) {
        ride_script_apply(&script, r, sim->tick);
        sim_step(sim);
        sim->tick++;
    }
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    // Heading a faces (-sin a, -cos a): the distance made good along it.
    double ahead = -(p[0] - x) * std::sin(heading) - (p[2] - z) * std::cos(heading);
    EXPECT_GT(ahead, 40) << "five seconds at part throttle";
    EXPECT_EQ(r->crash_counter, 0);
    EXPECT_EQ(sim->tick, 640);

    sim_destroy(sim);
    objects_clear(&objects);
    model_collect(true);
    terrain_free(&terrain);
    files_free_index();
}
