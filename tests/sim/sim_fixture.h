// A world with bikes on generated ground: a flat track (or one whose heights
// a test gives) in a temporary data dir with the generated contact shapes,
// loaded as the terrain every contact query reads.
#pragma once

#include "test_support.h"
#include "sim/ride_script.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct Rider;
struct Sim;

struct SimFixture : ::testing::Test {
    TempDir root;
    Sim* sim = nullptr;  // the world of the test, made by SetUp
    Terrain terrain;     // the ground it rides on
    std::string home = root / "home";
    std::string data = root / "data";
    void SetUp() override;
    void TearDown() override;
    // Writes track NAME: 2^(b+1) cells of 2 ft per side, every sample
    // SAMPLE of the range 0..HIGH, one tile with the given friction lines.
    void write_track(const std::string& name, int b, float high, uint16_t sample, const std::string& tileinfo);
    // Loads a track into the terrain the world reads.
    bool load_track(const std::string& name);
    // A fresh world on the same terrain in place of the test's one.
    void renew_world();
};

// The flat 512 ft ground most tests ride on: loaded by SetUp of this one.
struct FlatGround : SimFixture {
    void SetUp() override;
};

// Flat 512 ft ground whose one tile throws roost, and a track's effect
// billboards for the roost of the test's world (reset).
struct RoostGround : SimFixture {
    TrackObjects objects;
    void SetUp() override;
};

// The default generated track (terrain and objects) from the test data.
struct DefaultTrack : ::testing::Test {
    TempDir home;
    Terrain terrain;
    TrackObjects objects;
    Sim* sim = nullptr;
    void SetUp() override;
    void TearDown() override;
    // The default bike and setup behind start slot K (row k / slots).
    Rider* at_start(int k);
};

// Runs TICKS ticks of world SIM from its current tick: applies SCRIPT to
// every rider, steps the world.
void ride_ticks(Sim* sim, RideScript* script, int ticks);
// A script from its text (fails the test on bad lines).
RideScript script_of(const std::string& text);
// Builds the default bike with the default setup (ARCADE as given) in SLOT
// of world SIM and stands it at (x, z) facing -z.
Rider* default_rider(Sim* sim, int slot, float x, float z, bool arcade = true);
// Frame pitch: positive with the nose up.
float frame_pitch(const Rider* r);
float frame_height(const Rider* r);
