// Starting races on tracks: the load order behind the loading screen, the
// track digest, resetting without reloading, failed loads, the riders at
// their start positions, every kind of race from its request.
#include "core/asset_hooks.h"
#include "core/config.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "demo/demo.h"
#include "race/race.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Collects every text the loading screen draws through the hook, in the order drawn, so tests can
// check the order of load steps; it sits at file scope because the hook is a plain function with
// no context argument, and use_dirs clears it.
std::vector<std::string> g_statuses;
// Copies each status into a std::string, so a recorded text does not depend on the caller's buffer
// once the hook returns.
void record_status(const char* status) { g_statuses.push_back(status); }

// Members initialise in declaration order, so the race, sim and track references are bound to the
// session created on the line above; moving session below them would bind them through an
// uninitialised pointer.
struct RaceStart : ::testing::Test {
    TempDir home;
    std::string data = test_data_dir();
    Session* session = session_create();
    Race& race = session->race;
    Sim* sim = session->sim;
    LoadedTrack& track = session->track;
    void SetUp() override { use_dirs(home.path, data); }
    // Tears down in order: it unloads the track before freeing the track list and file index, then
    // rebuilds the index before the track list. Tests call it again after writing files into home,
    // so that the new files are indexed before the next start.
    void use_dirs(const std::string& h, const std::string& d) {
        session_unload_track(session);
        track_list_free();
        files_free_index();
        files_set_search_dirs(h.c_str(), d.c_str());
        files_build_index();
        track_list_build();
        config_defaults();
        messages_clear();
        g_statuses.clear();
        // The hook is installed only after the statuses are cleared, so the list holds only what
        // the next load draws.
        loading_draw_hook = record_status;
    }
    void TearDown() override {
        // The hook is removed before the session is destroyed, so teardown draws nothing into the
        // shared list for the next test.
        loading_draw_hook = nullptr;
        session_destroy(session);
        model_collect(true);
        track_list_free();
        files_free_index();
    }
    // The player in slot 0, nobody else.
    int picks[rider_slot_count] = {pick_human};
    // Laps 5 and seed 1 are fixed, so the default test can expect 5 laps. force asks for a reload
    // even when the same track is already loaded. The result is 1 on success and 0 on a failed
    // load.
    int start(const char* dir, bool force = false) {
        RaceStartRequest r;
        r.track_dir = dir;
        r.force_reload = force;
        r.picks = picks;
        r.laps = 5;
        r.seed = 1;
        return session_start_race(session, r);
    }
    // Returns the first position at which TEXT was drawn, or npos when it never was.
    size_t status_index(const std::string& text) const {
        for (size_t i = 0; i < g_statuses.size(); i++)
            if (g_statuses[i] == text) return i;
        return std::string::npos;
    }
};

TEST_F(RaceStart, LoadsTheDefaultTrackInOrder) {
    ASSERT_EQ(start("rabbithill"), 1);
    EXPECT_TRUE(track.loaded);
    EXPECT_EQ(track.dir, "rabbithill");
    EXPECT_EQ(track.name, track_display_name(track_find("rabbithill")));
    EXPECT_EQ(track.terrain.size_log2, 8);
    EXPECT_GE(track.objects.start_slots.size(), 20u);
    EXPECT_GE(track.objects.cameras.size(), 4u);
    EXPECT_TRUE(track.map.loaded);
    EXPECT_EQ(race.laps, 5);
    EXPECT_EQ(race.total_laps, 5);
    // The halfway laps expected in this file fit (laps + 1) / 2 in integer division: 5 gives 3, 3
    // gives 2, 4 gives 2, 6 gives 3, 1000 gives 500.
    EXPECT_EQ(race.halfway_lap, 3);
    // At 128 ticks a second, the drawn drop must fall between 1664 and 1920 ticks, both ends
    // allowed here.
    EXPECT_GE(race.gate_drop_tick, 13 * 128);
    EXPECT_LE(race.gate_drop_tick, 15 * 128);
    // The personalities are a permutation of 0..79.
    std::vector<bool> seen(robot_personality_count, false);
    for (int p : race.robot_personalities) {
        // The range checks run before the value indexes seen, so a value out of range fails the
        // test instead of writing outside the vector.
        ASSERT_GE(p, 0);
        ASSERT_LT(p, robot_personality_count);
        EXPECT_FALSE(seen[(size_t)p]);
        seen[(size_t)p] = true;
    }
    // The loading screen went through the steps in their order.
    const char* const order[] = {"Resetting...",         "Remembering lines",       "Cleaning up",
                                 "Scanning",             "Loading lighting...done", "Loading terrain",
                                 "Loading heights...done", "Loading tilemap...done", "Loading flaggers...done",
                                 "Loading billboards...done", "Loading statues...done", "Loading map...done",
                                 "Analyzing lines",      "Loading bikes...done",    "Loading track script...done"};
    // Each step must first appear at or after the previous step's first appearance; a step drawn
    // more than once counts only where it first appears.
    size_t last = 0;
    for (const char* text : order) {
        size_t at = status_index(text);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GE(at, last) << text;
        last = at;
    }
    EXPECT_TRUE(was_shown("0 MB texture memory used"));
}

TEST_F(RaceStart, DigestIsStableAndFollowsTheTrackFiles) {
    ASSERT_EQ(start("rabbithill"), 1);
    std::string first = track_digest_hex(&track);
    // The forced reload below must raise the load count by one while leaving the digest unchanged:
    // the digest follows the files read, not how often they are loaded.
    int generation = g_load_generation;
    ASSERT_EQ(start("rabbithill", true), 1);
    EXPECT_EQ(track_digest_hex(&track), first);
    EXPECT_EQ(g_load_generation, generation + 1);

    // A statues file in the home directory is read instead of the data's.
    std::string statues = read_file(data + "/rabbithill/statues");
    // Appends the file's first line again, so the home copy has one statue more. If the file had
    // no newline, find would return npos, npos + 1 wraps to 0, the copy would be unchanged, and
    // the digest check would fail.
    write_file(home / "rabbithill/statues", statues + statues.substr(0, statues.find('\n') + 1));
    // Re-indexes so that the home copy is found in place of the data one.
    use_dirs(home.path, data);
    ASSERT_EQ(start("rabbithill"), 1);
    std::string with_statue = track_digest_hex(&track);
    EXPECT_NE(with_statue, first);

    // A statue's model file counts too.
    std::string model = track.objects.statues.back().model_name;
    // The '@' marks a path relative to the search directories; substr(1) drops it to build the
    // file path under home and under data.
    ASSERT_EQ(model.substr(0, 12), "@rabbithill/");
    // Only the model's contents change, by one added newline, so a changed digest can come only
    // from reading that file.
    write_file(home / model.substr(1), read_file(data + "/" + model.substr(1)) + "\n");
    use_dirs(home.path, data);
    ASSERT_EQ(start("rabbithill"), 1);
    // Differing from both earlier digests shows that the model file is hashed together with the
    // statues file.
    EXPECT_NE(track_digest_hex(&track), with_statue);
    EXPECT_NE(track_digest_hex(&track), first);
}

TEST_F(RaceStart, SameTrackResetsWithoutReloading) {
    use_dirs(home.path, test_build_dir() + "/fixtures");
    ASSERT_EQ(start("tinyhill"), 1);
    std::string digest = track_digest_hex(&track);
    int generation = g_load_generation;
    // Raises vertex (3, 4) by 2 to see whether the next start of the same track puts the ground
    // back.
    float before = terrain_vertex_height(&track.terrain, 3, 4);
    terrain_set_height(&track.terrain, 3, 4, before + 2);
    // Cleared so that the Scanning check below sees only the second start.
    g_statuses.clear();
    ASSERT_EQ(start("tinyhill"), 1);
    // The ground is back as loaded, nothing was read again.
    EXPECT_EQ(terrain_vertex_height(&track.terrain, 3, 4), before);
    EXPECT_EQ(g_load_generation, generation);
    EXPECT_EQ(track_digest_hex(&track), digest);
    // Scanning is one of the load steps, so its absence shows the same-track start skipped the
    // loading.
    EXPECT_EQ(status_index("Scanning"), std::string::npos);
    // A forced reload reads the ground again.
    ASSERT_EQ(start("tinyhill", true), 1);
    EXPECT_EQ(terrain_vertex_height(&track.terrain, 3, 4), before);
    EXPECT_EQ(g_load_generation, generation + 1);

    // An online race always reloads, freezes the ground and waits for the
    // server's erosion rate.
    RaceStartRequest online;
    online.track_dir = "tinyhill";
    online.online = true;
    online.picks = picks;
    online.gate_drop_tick = 777;
    online.erosion_setting = 4096;
    ASSERT_EQ(session_start_race(session, online), 1);
    // Two loads more than the count taken before the first reset: one for the forced reload and
    // one for this online start, with no force asked.
    EXPECT_EQ(g_load_generation, generation + 2);
    EXPECT_NE(track.terrain.frozen, 0);
    EXPECT_EQ(race.erosion_rate, -1);
    EXPECT_EQ(race.gate_drop_tick, 777);
    // A race limited by time has no lap limit until its length is settled.
    RaceStartRequest timed;
    timed.track_dir = "tinyhill";
    timed.picks = picks;
    // Ten minutes: 10 * 60 * 128 = 76800 ticks.
    timed.time_limit_ticks = 10 * 60 * 128;
    timed.laps = 2;
    timed.erosion_setting = 4096;
    ASSERT_EQ(session_start_race(session, timed), 1);
    EXPECT_EQ(race.laps, 2);
    // laps keeps the requested 2, but the lap limit and the halfway lap stay unlimited.
    EXPECT_EQ(race.total_laps, unlimited_laps);
    EXPECT_EQ(race.halfway_lap, unlimited_laps);
    EXPECT_EQ(race.erosion_rate, 4096);
}

TEST_F(RaceStart, ANewRaceForgetsTheLastOneAndWhatItChangedOnTheTrack) {
    ASSERT_EQ(start("rabbithill"), 1);
    ASSERT_GT(track.objects.statues.size(), 0u);
    // The test treats billboard 10 as a roost particle and expects index 10 to fall within that
    // pool.
    ASSERT_GE(track.objects.billboards.size(), (size_t)roost_pool_size);
    // What a race leaves behind: progress, its clock, a touched statue, a
    // roost particle in flight.
    race.next_gate[5] = 7;
    race.finished[3] = true;
    sim->tick = 500;
    track.objects.statues.back().touched_tick = 123;
    // A reference taken before the restart: the checks after it rely on the same-track start
    // resetting the billboards in place rather than rebuilding the vector.
    Billboard& particle = track.objects.billboards[10];
    particle.size = 3;
    particle.x = 42;
    ASSERT_EQ(start("rabbithill"), 1);
    EXPECT_EQ(race.next_gate[5], 0);
    EXPECT_FALSE(race.finished[3]);
    EXPECT_EQ(sim->tick, 0);
    // A touched tick of -1 marks a statue as untouched.
    EXPECT_EQ(track.objects.statues.back().touched_tick, -1);
    EXPECT_EQ(particle.size, 0);
    EXPECT_EQ(particle.x, 0);
    // The world follows this race's course and progress.
    EXPECT_EQ(sim->course.objects, &track.objects);
    EXPECT_EQ(sim->course.next_gate, race.next_gate);
    EXPECT_EQ(sim->course.finished, race.finished);
    ASSERT_NE(sim->riders[race.viewed_slot], nullptr);
    EXPECT_EQ(sim->riders[race.viewed_slot]->kind, rider_local);
}

TEST_F(RaceStart, MissingOrBadTerrainLeavesNoTrack) {
    TempDir d;
    // Every other track here has a broken or missing terrain.
    write_file(d / "zzzz.saf", "");
    write_file(d / "bad/terrain.hf", "garbage\n");
    write_file(d / "bad/tileinfo", "addtile\n");
    // Valid height parameters, so this track's load gets past the heights and fails later, on the
    // missing texturelist.
    write_file(d / "notiles/terrain.hf", "2 2 0 10\n");
    write_file(d / "notiles/tilemap", std::string(16, '\0'));
    // A description alone: the directory exists, but it has no terrain file.
    write_file(d / "empty/desc", "Empty\n");
    use_dirs(home.path, d.path);
    struct Case {
        const char* dir;
        const char* message;
    } cases[] = {
        {"empty", "Can't open '@empty/terrain.hf'"},
        {"bad", "Bad height field parameters"},
        {"notiles", "Can't open '@notiles/texturelist'"},
        {"../outside", "Can't open '@../outside/terrain.hf'"},
    };
    for (const Case& c : cases) {
        // Each failure also unloads the track that was there before.
        use_dirs(home.path, test_build_dir() + "/fixtures");
        ASSERT_EQ(start("tinyhill"), 1);
        use_dirs(home.path, d.path);
        // Clears the messages from the good load, so was_shown sees only this failure.
        messages_clear();
        EXPECT_EQ(start(c.dir), 0) << c.dir;
        EXPECT_TRUE(was_shown(c.message)) << c.dir;
        EXPECT_FALSE(track.loaded) << c.dir;
        // No vertices left after a failure: the old terrain was freed, not just marked unloaded.
        EXPECT_EQ(track.terrain.verts, 0) << c.dir;
        EXPECT_TRUE(track.objects.statues.empty()) << c.dir;
    }
}

TEST_F(RaceStart, RidersStartBehindTheGates) {
    TrackObjects objects;
    Terrain terrain;
    // A world size of 256 puts the middle at 128 on both axes.
    terrain.world_size = 256;
    // Without gates: along x from the middle, heading 0.
    float x, z, heading;
    track_start_position(&objects, &terrain, 3, &x, &z, &heading);
    EXPECT_FLOAT_EQ(x, 128 + 15);
    EXPECT_FLOAT_EQ(z, 128);
    EXPECT_EQ(heading, 0);
    // Three gates at x = 0, 10 and 20, all at z = 50, each with its own angle.
    const float angles[3] = {0.0f, 1.0f, -2.5f};
    for (int g = 0; g < 3; g++) {
        StartSlot s;
        s.x = 10.0f * (float)g;
        s.z = 50;
        s.angle = angles[g];
        objects.start_slots.push_back(s);
    }
    // Slots 0 to 5 wrap onto the gates as k % 3. The first row stands 0.625 behind each gate and
    // the second 10 further back. Example: k = 4 uses gate 1 with angle 1.0, so x = 10 + sin(1) *
    // 10.625 ≈ 18.94 and z = 50 + cos(1) * 10.625 ≈ 55.74.
    for (int k = 0; k < 6; k++) {
        track_start_position(&objects, &terrain, k, &x, &z, &heading);
        const StartSlot& s = objects.start_slots[(size_t)(k % 3)];
        float back = k < 3 ? 0.625f : 10.625f;
        EXPECT_NEAR(x, s.x + std::sin(s.angle) * back, 1e-4) << k;
        EXPECT_NEAR(z, s.z + std::cos(s.angle) * back, 1e-4) << k;
        EXPECT_EQ(heading, s.angle);
    }

    // The picks decide who is created, each at its own position, and the
    // player watches the local rider.
    int line_up[rider_slot_count] = {};
    line_up[7] = pick_robot;
    line_up[12] = pick_human;
    line_up[20] = pick_human;  // only the first human pick counts
    line_up[30] = pick_robot_2_stroke;
    line_up[31] = pick_robot_4_stroke;
    // A robot with a chosen number: the offset 42 becomes the entrant number "42", checked at the
    // end.
    line_up[40] = pick_robot_number + 42;
    line_up[159] = pick_remote;  // no server: nobody to place
    use_dirs(home.path, test_build_dir() + "/fixtures");
    RaceStartRequest r;
    r.track_dir = "tinyhill";
    r.picks = line_up;
    r.seed = 3;
    ASSERT_EQ(session_start_race(session, r), 1);
    // bike_part must appear within the entrant's bike name; an empty part matches any bike, since
    // strstr finds an empty needle at the start.
    struct Expect {
        int slot, slot_kind, rider_kind;
        const char* bike_part;
    } expected[] = {{7, slot_robot, rider_robot, ""},        {12, slot_local, rider_local, "yz250f"},
                    {30, slot_robot, rider_robot, "125"},    {31, slot_robot, rider_robot, "250"},
                    {40, slot_robot, rider_robot, ""}};
    for (int k = 0; k < rider_slot_count; k++) {
        const Rider* rider = sim->riders[k];
        const Expect* e = nullptr;
        for (const Expect& x : expected)
            if (x.slot == k) e = &x;
        // Any slot without an expected entry must have no rider and an empty slot kind; this
        // covers the second human pick at 20 and the remote pick at 159.
        if (!e) {
            EXPECT_EQ(rider, nullptr) << k;
            EXPECT_EQ(race.slot_kind[k], slot_empty) << k;
            continue;
        }
        ASSERT_NE(rider, nullptr) << k;
        EXPECT_EQ(race.slot_kind[k], e->slot_kind) << k;
        EXPECT_EQ(rider->kind, e->rider_kind) << k;
        EXPECT_NE(strstr(race.entrant[k].bike, e->bike_part), nullptr) << k << " " << race.entrant[k].bike;
        // The frame's rest point (3.6 ft behind the origin) turned by the
        // heading about the start position.
        track_start_position(&track.objects, &track.terrain, k, &x, &z, &heading);
        const dReal* p = dBodyGetPosition(rider->body[body_frame]);
        // A heading a faces (-sin a, -cos a), so adding 3.6 along (sin a, cos a) puts the frame
        // behind the start point.
        EXPECT_NEAR(p[0], x + 3.6 * std::sin(heading), 1e-3) << k;
        EXPECT_NEAR(p[2], z + 3.6 * std::cos(heading), 1e-3) << k;
    }
    // Slot 12 holds the first human pick, so the player watches it.
    EXPECT_EQ(race.viewed_slot, 12);
    EXPECT_STREQ(race.entrant[40].number, "42");
    EXPECT_STREQ(race.entrant[7].name, "Roborider");
}
}  // namespace

namespace {
// One table row: the request's fields, followed by what the race must hold after the start.
struct Kind {
    const char* name;
    std::vector<int> picks;  // the first picks, the rest empty; {-1}: no picks at all
    bool play_demo, online, spectating;
    int time_limit_ticks, laps, gate_drop_tick;
    bool record_demo;
    // What the race holds afterwards.
    std::vector<int> slot_kinds;  // of the first slots; the rest are empty
    int viewed;
    bool time_trial, records;
    int now, laps_after, total_laps, halfway_lap, time_limit, drop;  // drop -1: drawn, 13 to 15 s
    int spectator_delay;
};
}  // namespace

// Every kind of race resets through the same call, differing only in what
// it is given.
TEST_F(RaceStart, EveryKindOfRaceResetsFromItsArguments) {
    // Riders a demo or a server brings: the demo has two, the server one
    // other player, in slot 1.
    DemoHeader two;
    // The demo header claims two riders, both on kx125, numbered d1 and d2; the remote slots are
    // matched against these numbers in order.
    two.riders = 2;
    snprintf(two.track, sizeof two.track, "tinyhill");
    for (int i = 0; i < 2; i++) {
        snprintf(two.rider[i].bike, sizeof two.rider[i].bike, "kx125");
        snprintf(two.rider[i].number, sizeof two.rider[i].number, "d%d", i + 1);
    }
    write_file(home / "two.zrdemo", demo_header_text(two, two.gate_drop));
    // Only slot 1 carries a server entrant, numbered "p".
    Entrant remote[rider_slot_count];
    snprintf(remote[1].bike, sizeof remote[1].bike, "kx125");
    snprintf(remote[1].number, sizeof remote[1].number, "p");
    const int H = pick_human, R = pick_robot, E = pick_empty, P = pick_remote;
    const int L = slot_local, B = slot_robot, D = slot_remote;
    const int minutes5 = 5 * 60 * 128, tt = time_trial_start_tick, U = unlimited_laps;
    // Example row, "new race": the picks robot, human, robot give slots robot, local, robot, and
    // the view is slot 1. Its 3 laps give total 3 and halfway 2, and its drop is drawn. In the
    // time trial row, the 5 minutes and 0 laps it is given become no time limit and
    // time_trial_laps.
    const Kind kinds[] = {
        {"new race", {R, H, R}, false, false, false, 0, 3, -1, true, {B, L, B}, 1, false, true, 0, 3, 3, 2, 0, -1, 0},
        {"new race by time", {H}, false, false, false, minutes5, 2, -1, false, {L}, 0, false, false, 0, 2, U, U,
         minutes5, -1, 0},
        {"points series event", {E, R, pick_robot_number + 27, H}, false, false, false, 0, 4, -1, true, {E, B, B, L}, 3,
         false, true, 0, 4, 4, 2, 0, -1, 0},
        {"time trial", {-1}, false, false, false, minutes5, 0, -1, true, {L}, 0, true, false, tt, time_trial_laps,
         time_trial_laps, 500, 0, -1, 0},
        {"playback only", {}, true, false, false, 0, 6, 1700, false, {D, D}, 0, false, false, 0, 6, 6, 3, 0, 1700, 0},
        {"race against", {H}, true, false, false, 0, 6, 1700, true, {L, D, D}, 0, false, true, 0, 6, 6, 3, 0, 1700, 0},
        {"multiplayer", {H, P}, false, true, false, 0, 5, 900, true, {L, D}, 0, false, true, 0, 5, 5, 3, 0, 900, 0},
        {"spectating", {H, P}, false, true, true, 0, 5, 900, false, {L, D}, 0, false, false, 0, 5, 5, 3, 0, 900, 127},
        {"start-up", {}, false, false, false, 0, 1000, -1, false, {B}, 0, false, false, 0, 1000, 1000, 500, 0, -1, 0},
        {"start-up with a demo", {}, true, false, false, 0, 1000, 2000, false, {D, D}, 0, false, false, 0, 1000, 1000,
         500, 0, 2000, 0},
    };
    use_dirs(home.path, test_build_dir() + "/fixtures");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Playback is opened before each start that needs it, so the start can take its riders
        // from the demo.
        if (k.play_demo) {
            ASSERT_TRUE(demo_open_playback(&session->demo, (home / "two.zrdemo").c_str(), nullptr));
        }
        int line_up[rider_slot_count] = {};
        // {-1} passes no pick array at all, while {} passes an array that is all empty; only the
        // time trial row uses the former.
        bool none = !k.picks.empty() && k.picks[0] < 0;
        for (size_t i = 0; i < k.picks.size() && !none; i++) line_up[i] = k.picks[i];
        RaceStartRequest r;
        r.track_dir = "tinyhill";
        r.picks = none ? nullptr : line_up;
        r.play_demo = k.play_demo;
        r.online = k.online;
        r.spectating = k.spectating;
        // A spectator races in no slot; every other kind races in slot 0.
        r.racing_slot = k.spectating ? no_slot : 0;
        r.time_limit_ticks = k.time_limit_ticks;
        r.laps = k.laps;
        r.gate_drop_tick = k.gate_drop_tick;
        r.record_demo = k.record_demo;
        r.remote_entrants = remote;
        r.seed = 5;
        ASSERT_EQ(session_start_race(session, r), 1);
        int demo_riders = 0;
        // demo_riders counts the remote slots in slot order, so the n-th remote slot of a demo
        // race must carry the number "d<n>".
        for (int s = 0; s < rider_slot_count; s++) {
            int want = s < (int)k.slot_kinds.size() ? k.slot_kinds[(size_t)s] : slot_empty;
            EXPECT_EQ(race.slot_kind[s], want) << s;
            EXPECT_EQ(sim->riders[s] != nullptr, want != slot_empty) << s;
            // Remote riders are the demo's, in its order, or the server's player.
            if (want != slot_remote) continue;
            std::string number = race.entrant[s].number;
            if (k.online) {
                EXPECT_EQ(number, "p") << s;
            } else {
                EXPECT_EQ(number, "d" + std::to_string(++demo_riders)) << s;
            }
        }
        // Closes this row's recording with the session histories before the next row starts.
        demo_close_recording(&session->demo, &session->histories);
        EXPECT_EQ(race.viewed_slot, k.viewed);
        EXPECT_EQ(race.time_trial, k.time_trial);
        EXPECT_EQ(race.record_demo, k.records);
        EXPECT_EQ(race.now, k.now);
        // The race clock and the world's tick must start equal.
        EXPECT_EQ(sim->tick, k.now);
        EXPECT_EQ(race.laps, k.laps_after);
        EXPECT_EQ(race.total_laps, k.total_laps);
        EXPECT_EQ(race.halfway_lap, k.halfway_lap);
        EXPECT_EQ(race.time_limit, k.time_limit);
        EXPECT_EQ(race.spectator_delay, k.spectator_delay);
        if (k.drop >= 0) {
            EXPECT_EQ(race.gate_drop_tick, k.drop);
        } else {
            EXPECT_GE(race.gate_drop_tick, 13 * 128);
            EXPECT_LT(race.gate_drop_tick, 15 * 128);
        }
        EXPECT_FALSE(race.results_final);
        // One place in the running order for each slot that is not empty.
        EXPECT_EQ(race.order_count, (int)std::count_if(k.slot_kinds.begin(), k.slot_kinds.end(),
                                                       [](int kind) { return kind != slot_empty; }));
        // Each start gate must be back at 1.0 after the reset; the tick tests treat 0 as fallen.
        for (int g = 0; g < race.start_gate_count; g++) EXPECT_EQ(race.gate_angle[g], 1.0f) << g;
    }
}

// The same seed draws the same gate drop, whether or not a demo then gives
// its own, so that what is drawn after it stays the same.
TEST_F(RaceStart, TheSeedDecidesTheGateDrop) {
    use_dirs(home.path, test_build_dir() + "/fixtures");
    int drops[3];
    unsigned next_draw[3];
    const int64_t seeds[3] = {5, 5, 6};
    for (int i = 0; i < 3; i++) {
        RaceStartRequest r;
        r.track_dir = "tinyhill";
        r.picks = picks;
        r.seed = seeds[i];
        // Run 1 has the same seed as run 0 but an explicit drop of 1700; run 2 has a different
        // seed and a drawn drop.
        r.gate_drop_tick = i == 1 ? 1700 : -1;
        ASSERT_EQ(session_start_race(session, r), 1);
        drops[i] = race.gate_drop_tick;
        // The next random draw shows whether the drop was drawn even when it is overridden: equal
        // draws for runs 0 and 1 mean the same number of draws was made.
        next_draw[i] = (unsigned)race.random();
    }
    EXPECT_EQ(drops[1], 1700);
    EXPECT_EQ(next_draw[0], next_draw[1]);
    EXPECT_NE(drops[0], drops[2]);
}

// Online, a player who leaves its place before the gate drop is held (both
// brakes, clutch pulled, no throttle, seated) until 15 s after the drop.
TEST_F(RaceStart, AFalseStartHoldsThePlayerUntil15SecondsAfterTheDrop) {
    use_dirs(home.path, test_build_dir() + "/fixtures");
    RaceStartRequest r;
    r.track_dir = "tinyhill";
    r.picks = picks;
    r.online = true;
    r.racing_slot = 1;
    // The drop comes at 5 * 128 = 640 ticks.
    r.gate_drop_tick = 5 * 128;
    r.laps = 3;
    ASSERT_EQ(session_start_race(session, r), 1);
    Rider* player = sim->riders[0];
    ASSERT_NE(player, nullptr);
    // Standing still, only seated.
    while (race.now < race.gate_drop_tick - 2 * 128) {
        rider_set_sit(player, 0);
        session_tick(session);
        ASSERT_EQ(player->sit, 1.0f);
        ASSERT_EQ(race.false_start_hold, 0);
    }
    EXPECT_FALSE(was_shown("15 second false start penalty"));
    // Moved 4 ft back from its place 2 s before the drop.
    float x, z, heading;
    // Position 1 is used here, the same slot the request names as racing_slot.
    track_start_position(&track.objects, &track.terrain, 1, &x, &z, &heading);
    // Four feet along (sin, cos) of the heading is behind the start place.
    rider_place(player, x + 4 * std::sin(heading), z + 4 * std::cos(heading), heading);
    session_tick(session);
    EXPECT_TRUE(was_shown("15 second false start penalty"));
    // 17 * 128 = 2176 ticks: the 2 s still left before the drop, plus 15 s after it.
    EXPECT_EQ(race.false_start_hold, 17 * 128);
    int held = 0;
    // The bound of 20 s ends the loop even if the hold never runs out.
    while (race.false_start_hold > 0 && held < 20 * 128) {
        // The opposite of each held input is asked for every tick, so each assertion shows the
        // hold overriding it.
        rider_set_throttle(player, 1);
        rider_set_clutch_engagement(player, 1);
        rider_set_front_brake(player, 0);
        session_tick(session);
        held++;
        ASSERT_EQ(player->throttle, 0.0f) << held;
        ASSERT_EQ(player->front_brake, 1.0f) << held;
        ASSERT_EQ(player->rear_brake, 1.0f) << held;
        ASSERT_EQ(player->clutch, 0.0f) << held;
        ASSERT_EQ(player->sit, 1.0f) << held;
    }
    EXPECT_EQ(held, 17 * 128);
    // With the drop at 640, the hold ends at 640 + 1920 + 1 = 2561.
    EXPECT_EQ(race.now, race.gate_drop_tick + 15 * 128 + 1);
    // Free again: the controls are the player's.
    rider_set_throttle(player, 1);
    session_tick(session);
    // Once the hold is over, the throttle asked for passes through unchanged.
    EXPECT_EQ(player->throttle, 1.0f);
}

// The next race of a warp run: every pick one slot on, the last to slot 0.
TEST(WarpRun, PicksMoveOneSlotOn) {
    int line_up[rider_slot_count] = {};
    line_up[0] = pick_human;
    line_up[5] = pick_robot_number + 3;
    line_up[159] = pick_robot;
    // Each pick moves up by one slot, and the pick in the last slot wraps round to slot 0.
    race_rotate_picks(line_up);
    for (int k = 0; k < rider_slot_count; k++) {
        // Slot 0 gets the robot from 159, slot 1 the human from 0, slot 6 the numbered robot from
        // 5, and every other slot is empty.
        int want = k == 1 ? pick_human : k == 6 ? pick_robot_number + 3 : k == 0 ? pick_robot : pick_empty;
        EXPECT_EQ(line_up[k], want) << k;
    }
}
