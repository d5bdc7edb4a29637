/*
 * Shared setup for the simulation tests: SimFixture gives each test fresh home and data folders
 * holding copies of the shape files, points the file search at them and creates a Sim. FlatGround
 * and RoostGround write a small synthetic track and load it, while DefaultTrack loads rabbithill
 * from the test data. Free helpers drive riders by script, build default riders and read back
 * frame pitch and height.
 */
#include "sim_fixture.h"
#include "core/files.h"
#include "core/messages.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/terrain.h"

#include <sys/stat.h>

#include <cmath>

namespace {
// These are copied again for every test, so a test that deletes one does not affect the next.
const char* const shape_files[] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                                   "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp", "generic_rider.shp"};
}

void SimFixture::SetUp() {
    mkdir(home.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    for (const char* s : shape_files) write_file(data + "/" + s, read_file(test_data_dir() + "/" + s));
    files_set_search_dirs(home.c_str(), data.c_str());
    messages_clear();
    sim = sim_create();
}

void SimFixture::TearDown() {
    // The Sim is destroyed first, before the terrain it was given is freed.
    sim_destroy(sim);
    terrain_free(&terrain);
    files_free_index();
}

void SimFixture::write_track(const std::string& name, int b, float high, uint16_t sample, const std::string& tileinfo) {
    mkdir((data + "/" + name).c_str(), 0755);
    // Each side has 2^(b+1)+1 samples, 513 for b = 8, each written as two bytes with the low byte
    // first; one value everywhere gives a level field.
    int n = (1 << (b + 1)) + 1;
    char header[128];
    snprintf(header, sizeof header, "%d 2.000000 0.000000 %f\n:", b, high);
    std::string hf = header;
    for (int i = 0; i < n * n; i++) {
        hf += (char)(sample & 0xff);
        hf += (char)(sample >> 8);
    }
    write_file(data + "/" + name + "/terrain.hf", hf);
    // One zero byte for each tile cell, 256 × 256 when b = 8.
    write_file(data + "/" + name + "/tilemap", std::string((size_t)(1 << b) * (1 << b), '\0'));
    write_file(data + "/" + name + "/tileinfo", tileinfo);
}

bool SimFixture::load_track(const std::string& name) {
    // The index is rebuilt so the files that were just written are found.
    files_free_index();
    files_build_index();
    if (!terrain_load(&terrain, name.c_str())) return false;
    sim_set_terrain(sim, &terrain);
    return true;
}

void SimFixture::renew_world() {
    sim_destroy(sim);
    sim = sim_create();
    sim_set_terrain(sim, &terrain);
}

void FlatGround::SetUp() {
    SimFixture::SetUp();
    write_track("flat", 8, 10, 0, "name dirt\nfriction 1.1 0\nfriction 0.9 20\nroll_resist 5 15 1\naddtile\n");
    ASSERT_TRUE(load_track("flat"));
}

void RoostGround::SetUp() {
    SimFixture::SetUp();
    write_file(data + "/roost.png", "x");
    write_track("roosty", 8, 10, 0,
                "friction 1 0\nroost count=3 slip_threshold=2 size=0.5 grow=1 drag=0.5 a=200 fade_a=-256\naddtile\n");
    ASSERT_TRUE(load_track("roosty"));
    objects_create_effect_pool(&objects);
    // The pool's billboards must exist before roost_reset hands them to the roost.
    roost_reset(&sim->roost, &objects);
}

void DefaultTrack::SetUp() {
    files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
    files_build_index();
    sim = sim_create();
    ASSERT_TRUE(terrain_load(&terrain, "rabbithill"));
    sim_set_terrain(sim, &terrain);
    objects_load(&objects, &terrain, "rabbithill");
    // at_start picks slots modulo their count, so at least one slot is needed.
    ASSERT_FALSE(objects.start_slots.empty());
}

void DefaultTrack::TearDown() {
    sim_destroy(sim);
    objects_clear(&objects);
    model_collect(true);
    terrain_free(&terrain);
    files_free_index();
}

Rider* DefaultTrack::at_start(int k) {
    const StartSlot& g = objects.start_slots[(size_t)k % objects.start_slots.size()];
    // Riders past the last slot line up in further rows, 10 ft apart, behind the gate; with 4
    // slots, k = 5 takes slot 1 at 10.625 ft.
    float row = (float)(k / (int)objects.start_slots.size()) + 0.0625f;
    ::Setup s;
    setup_defaults(&s);
    Rider* r = bike_build(sim, k, s.bike, "1");
    setup_apply(r, &s, true);
    rider_place(r, g.x + std::sin(g.angle) * row * 10, g.z + std::cos(g.angle) * row * 10, g.angle);
    return r;
}

void ride_ticks(Sim* sim, RideScript* script, int ticks) {
    for (int i = 0; i < ticks; i++) {
        for (Rider* r : sim->riders)
            if (r) ride_script_apply(script, r, sim->tick);
        sim_step(sim);
        sim->tick++;
    }
}

RideScript script_of(const std::string& text) {
    std::vector<std::string> errors;
    RideScript s = ride_script_parse(text, &errors);
    // errors[0] is only evaluated when the check fails, so an empty list is never indexed.
    EXPECT_TRUE(errors.empty()) << errors[0];
    return s;
}

Rider* default_rider(Sim* sim, int slot, float x, float z, bool arcade) {
    Setup s;
    setup_defaults(&s);
    setup_set_key(&s, "arcade", arcade ? "Yes" : "No");
    Rider* r = bike_build(sim, slot, s.bike, "7");
    setup_apply(r, &s, true);
    rider_place(r, x, z, 0);
    return r;
}

float frame_pitch(const Rider* r) {
    dVector3 f;
    dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, f);
    // Rounding can push the y component just past ±1, where asin would return NaN.
    return std::asin(std::fmax(-1.0, std::fmin(1.0, f[1])));
}

float frame_height(const Rider* r) { return (float)dBodyGetPosition(r->body[body_frame])[1]; }
