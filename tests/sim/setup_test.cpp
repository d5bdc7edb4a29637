/*
 * Tests for rider setups: defaults from setup_defaults, parsing keys through setup_set_key with
 * clamping, aliases and stability presets, setup_apply turning stored values into the rider's
 * suspension, gearing, assists and masses, and reading and writing setup files in the home setups
 * folder. Several tests touch shared state (g_game_clock, g_paints, g_setup, the message list and
 * the config profile hooks), so they clear or restore what later tests rely on. Tests that read or
 * write setup files call files_build_index first, so the folders SimFixture creates are indexed
 * before any setup file is used.
 */
#include "sim_fixture.h"
#include "core/config.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/messages.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
::Setup defaults() {
    ::Setup s;
    // The tests compare against these defaults, for example roll damping 80 and leveling 20.
    setup_defaults(&s);
    return s;
}
}  // namespace

TEST(Setup, StabilityPresetsInterpolateBetweenColumns) {
    ::Setup s = defaults();
    EXPECT_FLOAT_EQ(s.values[sv_roll_damping], 80);
    EXPECT_FLOAT_EQ(s.values[sv_direct_steering], 0.125f);
    EXPECT_FLOAT_EQ(s.values[sv_restricted_lock], 1);
    // One stability line sets several values at once; roll damping drops from the default 80 to
    // 65.
    setup_set_key(&s, "stability", "50");
    EXPECT_FLOAT_EQ(s.values[sv_roll_damping], 65);
    EXPECT_FLOAT_EQ(s.values[sv_roll_limit_factor], 21);
    EXPECT_FLOAT_EQ(s.values[sv_restricted_lock], 7.5f);
    EXPECT_FLOAT_EQ(s.values[sv_slow_damping_factor], 1.75f);
    setup_set_key(&s, "stability", "0");
    EXPECT_FLOAT_EQ(s.values[sv_roll_limit_angle], 90);
    // A later line overrides the preset.
    setup_set_key(&s, "roll_damping", "12");
    EXPECT_FLOAT_EQ(s.values[sv_roll_damping], 12);
    // Menu edits apply presets only when the integer part changes.
    setup_set_stability(&s, 0.5f);
    EXPECT_FLOAT_EQ(s.values[sv_roll_damping], 12);
    setup_set_stability(&s, 1.5f);
    EXPECT_FLOAT_EQ(s.values[sv_roll_damping], 40.75f);
}

TEST(Setup, KeysClampIgnoreJunkAndTranslateAliases) {
    ::Setup s = defaults();
    struct Case {
        const char* key;
        const char* value;
        SetupValue v;
        float expect;
    } cases[] = {
        {"leveling", "abc", sv_leveling, 20},           {"leveling", "nan", sv_leveling, 20},
        {"leveling", "inf", sv_leveling, 20},           {"leveling", "250", sv_leveling, 100},
        {"max_dab_speed", "1", sv_max_dab_speed, 5},    {"front_sprocket_adjustment", "-7", sv_front_sprocket_adjustment, -2},
        {"rider_mass_distribution", "0.9", sv_rider_mass_distribution, 0.5f},
        {"land_damping_rampup", "0.25", sv_land_damping_rampup, 0.25f},
    };
    // Junk values (text, nan, inf) still return true but leave leveling at its default 20; numbers
    // out of range are clamped, e.g. 250 to 100 and -7 to -2.
    for (const Case& c : cases) {
        EXPECT_TRUE(setup_set_key(&s, c.key, c.value));
        EXPECT_FLOAT_EQ(s.values[c.v], c.expect) << c.key << "=" << c.value;
    }
    // Only an unknown key makes setup_set_key return false.
    EXPECT_FALSE(setup_set_key(&s, "no_such_key", "1"));
    // Choice keys take their menu text: Sometimes stores index 1 and Front Only index 2.
    setup_set_key(&s, "front_brake", "Sometimes");
    EXPECT_EQ(s.choices[sc_front_brake], 1);
    setup_set_key(&s, "stop_wheelies", "Front Only");
    EXPECT_EQ(s.choices[sc_stop_wheelies], 2);
    // A bike name without a year resolves to a listed model; a name that matches nothing keeps the
    // bike already set.
    setup_set_key(&s, "bike", "yz250f");
    EXPECT_STREQ(s.bike, "yz250f(2008)");
    setup_set_key(&s, "bike", "no such bike");
    EXPECT_STREQ(s.bike, "yz250f(2008)");
    // Text keys are cut to fit: the number keeps its first three characters and a 100-character
    // name keeps 63.
    setup_set_key(&s, "number", "12345");
    EXPECT_STREQ(s.number, "123");
    std::string long_name(100, 'n');
    setup_set_key(&s, "name", long_name.c_str());
    EXPECT_EQ(strlen(s.name), 63u);
}

TEST_F(SimFixture, ApplyingASetupMapsAdjustmentsIntoTheRider) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "1");
    const BikeRecord& d = *r->record;
    ::Setup s = defaults();
    struct Case {
        const char* value;
        float factor;
    } fork[] = {{"0", 0.25f}, {"50", 1}, {"100", 4}};
    // The three cases fit a factor of 4 raised to (value - 50) / 50: 0 gives a quarter of the bike
    // record's damping, 50 the record value and 100 four times it.
    for (const Case& c : fork) {
        setup_set_key(&s, "fork_compression_adjustment", c.value);
        setup_apply(r, &s, true);
        EXPECT_FLOAT_EQ(r->fork.compression, d.fork_damping.compression * c.factor) << c.value;
    }
    // With default settings, slow compression is off, the fork spring is the midpoint of the
    // record's two rates and shock damping is doubled.
    EXPECT_FLOAT_EQ(r->fork.slow_compression, 0);
    EXPECT_FLOAT_EQ(r->fork.spring_rate, (d.fork_rate[0] + d.fork_rate[1]) / 2);
    EXPECT_FLOAT_EQ(r->shock.compression, d.shock_damping.compression * std::exp2(1.0f));
    setup_set_key(&s, "front_sprocket_adjustment", "2");
    setup_set_key(&s, "rear_sprocket_adjustment", "-2");
    setup_apply(r, &s, true);
    // Both sprocket adjustments show up in the final drive ratio, here 48 / 15.
    EXPECT_FLOAT_EQ(r->final_drive, 48.0f / 15.0f);
    // Assist limits arrive converted: 60 times 1.4666667 is the mph to ft/s factor (88 ft/s), and
    // 45 degrees is given in radians.
    EXPECT_FLOAT_EQ(r->assists.max_dab_speed, 60 * 1.4666667f);
    EXPECT_FLOAT_EQ(r->assists.roll_limit_angle, 45 * 3.14159265f / 180);
    EXPECT_TRUE(r->flags & flag_front_antilock);
    EXPECT_FALSE(r->flags & flag_rear_antilock);
    EXPECT_TRUE(r->flags & flag_stop_wheelie_engine);
    EXPECT_EQ(r->assists.arcade, 1);
    // The third argument alone decides the arcade assist; the same setup applied with false clears
    // it.
    setup_apply(r, &s, false);
    EXPECT_EQ(r->assists.arcade, 0);
    setup_set_key(&s, "rider_mass_distribution", "0.5");
    // The rider body's mass is the record's rider mass times the distribution, here a half.
    setup_apply(r, &s, true);
    dMass m;
    dBodyGetMass(r->body[body_rider], &m);
    EXPECT_FLOAT_EQ((float)m.mass, d.rider_mass * 0.5f);
}

// A moving bike keeps its setup. The first refusal is quiet; trying again
// within 10 s of the last refusal (each refusal counts) brings the message.
TEST_F(SimFixture, MovingRiderRefusesTheMechanicAndRepeatedTriesSayWhy) {
    Rider* r = bike_build(sim, 0, "cr125", "1");
    ::Setup s = defaults();
    // The clock is global, so it is saved and put back at the end; setup_forget_refusal clears any
    // refusal left over from another test.
    double clock = g_game_clock;
    setup_forget_refusal();
    setup_set_key(&s, "fork_compression_adjustment", "100");
    float before = r->fork.compression;
    // At 5 ft/s the bike is moving too fast for the mechanic.
    dBodySetLinearVel(r->body[body_frame], 0, 0, -5);
    const struct {
        double at;
        bool told;
    } tries[] = {{100, false}, {105, true}, {114.9, true}, {125, false}, {134, true}};
    // The tries at 100 and 125 stay quiet because there is no refusal within the last 10 s (none
    // yet, then 114.9 is 10.1 s back); 105, 114.9 and 134 each come within 10 s of the refusal
    // before them.
    for (const auto& t : tries) {
        messages_clear();
        g_game_clock = t.at;
        EXPECT_FALSE(setup_apply_local(r, &s, true)) << t.at;
        if (t.told) EXPECT_STREQ(message_recent(0), "Settings not applied.  Mechanic can't keep up error.") << t.at;
        else EXPECT_EQ(message_recent(0), nullptr) << t.at;
    }
    // None of the refused tries changed the fork.
    EXPECT_EQ(r->fork.compression, before);
    // Just at the limit the mechanic still works.
    dBodySetLinearVel(r->body[body_frame], 0, 0, -0.12);
    // At 0.12 ft/s the setup still applies, so the fork takes the 100 setting, four times the
    // record's damping.
    EXPECT_TRUE(setup_apply_local(r, &s, true));
    EXPECT_FLOAT_EQ(r->fork.compression, r->record->fork_damping.compression * 4);
    g_game_clock = clock;
}

TEST_F(SimFixture, SetupFilesRoundTripThroughTheHomeSetupsFolder) {
    files_build_index();
    ::Setup s = defaults();
    setup_set_key(&s, "stability", "40");
    setup_set_key(&s, "leveling", "33");
    setup_set_key(&s, "bike", "crf450(2011)");
    setup_set_key(&s, "rear_brake", "Antilock");
    // Writing reports through the message list; the file starts with the bike and name lines and
    // writes floats with six decimals.
    ASSERT_TRUE(setup_write_file(&s, "mine"));
    EXPECT_STREQ(message_recent(0), "Setup written");
    std::string text = read_file(home + "/setups/mine");
    EXPECT_EQ(text.rfind("bike=crf450(2011)\nname=Joe Motocross\n", 0), 0u);
    EXPECT_NE(text.find("\nrestricted_lock=10.000000\narcade=Yes\nfront_brake=Antilock\n"), std::string::npos);
    EXPECT_NE(text.find("\nrider_mass_distribution=0.330000\n"), std::string::npos);

    ::Setup back = defaults();
    // Reading back applies the preset for stability 40 (roll damping 60) and keeps leveling 33 and
    // the Antilock rear brake as choice 1.
    ASSERT_TRUE(setup_read_file(&back, "mine", sim));
    EXPECT_STREQ(message_recent(0), "Setup updated");
    EXPECT_STREQ(back.bike, "crf450(2011)");
    EXPECT_FLOAT_EQ(back.values[sv_leveling], 33);
    EXPECT_FLOAT_EQ(back.values[sv_roll_damping], 60);
    EXPECT_EQ(back.choices[sc_rear_brake], 1);

    // Lines without '=' and CR LF endings; stability resets what came before.
    write_file(home + "/setups/crlf", "junk line\r\nleveling=5\r\nstability=100\r\nsteering_damping=7\r\n");
    ASSERT_TRUE(setup_read_file(&back, "crlf", sim));
    EXPECT_FLOAT_EQ(back.values[sv_leveling], 20);
    EXPECT_FLOAT_EQ(back.values[sv_steering_damping], 7);
}

TEST_F(SimFixture, SetupFileNamesLeavingTheFolderAreRefused) {
    files_build_index();
    ::Setup s = defaults();
    // A parent step, an absolute path and a path that climbs out through a subfolder are each
    // refused for writing and for reading, with an error message.
    for (const char* name : {"../config", "/tmp/evil", "a/../../b"}) {
        messages_clear();
        EXPECT_FALSE(setup_write_file(&s, name)) << name;
        EXPECT_STREQ(message_recent(0), "Error writing setup");
        EXPECT_FALSE(setup_read_file(&s, name, sim)) << name;
        EXPECT_STREQ(message_recent(0), "Error reading setup");
    }
    // The refused writes left no file outside the setups folder, and a setup that does not exist
    // fails to read.
    EXPECT_FALSE(file_exists(home + "/config"));
    EXPECT_FALSE(setup_read_file(&s, "missing", sim));
}

TEST_F(SimFixture, PaintListsTakeTheDataFilesOfAPrefix) {
    // Only plain PNGs with the bike's prefix count as bike paints: the _norm and _spec files,
    // other prefixes and the .jm file are left out.
    for (const char* f : {"yz250fv2017-blue.png", "yz250fv2017-blue_norm.png", "yz250fv2017-red_spec.png",
                          "yz250fv2017-white.png", "rider_body-fox.png", "other.png", "yz250fv2017-x.jm"})
        write_file(data + "/" + f, "x");
    files_build_index();
    ::Setup s = defaults();
    snprintf(s.bike_texture, sizeof s.bike_texture, "white");
    snprintf(s.rider_texture, sizeof s.rider_texture, "gone");
    // Rebuilding also checks the chosen names: white exists and is kept, while gone does not exist
    // and falls back to default.
    setup_rebuild_paints(&s);
    const PaintList& bike = g_paints[paint_bike];
    ASSERT_EQ(bike.count, 3);
    EXPECT_STREQ(bike.names[0], "default");
    EXPECT_STREQ(bike.names[1], "blue");
    EXPECT_STREQ(bike.files[2], "@yz250fv2017-white.png");
    EXPECT_STREQ(s.bike_texture, "white");
    EXPECT_STREQ(setup_paint_file(&s, paint_bike), "@yz250fv2017-white.png");
    EXPECT_STREQ(s.rider_texture, "default");
    EXPECT_EQ(g_paints[paint_rider_body].count, 2);
}

TEST_F(SimFixture, ProfileLinesGoIntoTheConfigurationFile) {
    // With the profile installed, config_write puts the setup lines between time_trial_abort and
    // video_mode.
    config_defaults();
    setup_install_profile();
    EXPECT_STREQ(g_setup.bike, "yz250f(2017)");
    EXPECT_FLOAT_EQ(g_setup.values[sv_roll_damping], 80);
    setup_set_key(&g_setup, "name", "Rider Two");
    setup_set_key(&g_setup, "stability", "20");
    ASSERT_TRUE(config_write());
    std::string text = read_file(home + "/config");
    size_t abort_line = text.find("time_trial_abort=");
    size_t bike_line = text.find("\nbike=yz250f(2017)\nname=Rider Two\n");
    size_t last = text.find("\nrider_mass_distribution=0.330000\nvideo_mode=");
    EXPECT_LT(abort_line, bike_line);
    EXPECT_LT(bike_line, last);
    EXPECT_NE(last, std::string::npos);
    // g_setup is reset before config_read, so the name and the stability 20 preset (roll damping
    // 50) can only come back from the file.
    setup_defaults(&g_setup);
    config_read();
    EXPECT_STREQ(g_setup.name, "Rider Two");
    EXPECT_FLOAT_EQ(g_setup.values[sv_roll_damping], 50);
    // Removing the hooks keeps later config reads and writes from touching g_setup.
    config_set_profile_hooks(nullptr, nullptr);
}

TEST(Setup, MenuDisplayValues) {
    ::Setup s = defaults();
    int yz = bike_find("yz250f(2017)");
    // Springs are shown in kg/mm and lengths in mm; the default preloads and air gap come out at
    // exactly 0.5, 2 and 4 inches.
    EXPECT_NEAR(setup_fork_spring_kg_mm(&s, yz), 0.45f, 0.001f);
    EXPECT_NEAR(setup_shock_spring_kg_mm(&s, yz), 5.3f, 0.001f);
    EXPECT_NEAR(setup_fork_preload_mm(&s, yz), 12.7f, 0.01f);
    EXPECT_NEAR(setup_shock_preload_mm(&s, yz), 50.8f, 0.01f);
    EXPECT_NEAR(setup_fork_air_gap_mm(&s, yz), 101.6f, 0.01f);
}

TEST_F(SimFixture, KeyListFollowsTheWrittenFile) {
    ::Setup s;
    setup_defaults(&s);
    files_build_index();
    ASSERT_TRUE(setup_write_file(&s, "order"));
    std::vector<std::string> lines = split_lines(read_file(home + "/setups/order"));
    // The written file has one line per key, in setup_key order, so the key list and the file
    // format stay in step.
    ASSERT_EQ((int)lines.size(), setup_key_count());
    for (int i = 0; i < setup_key_count(); i++) EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), setup_key(i));
}
