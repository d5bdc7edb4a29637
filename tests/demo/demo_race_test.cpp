// Demos of real races on the generated track: a race of three robots with
// ruts recorded and played back reproduces every rider's states and gate
// times; a second back and on again gives the same states, and the ruts
// are dug once; damaged demos play without crash or hang.
#include "test_support.h"
#include "core/config.h"
#include "core/files.h"
#include "demo/demo.h"
#include "demo/state_history.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/compact_state.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "race/centreline_pilot.h"
#include "track/model.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr int second = 128;
constexpr int race_ticks = 60 * second;
constexpr int gate_drop = 2 * second;

// Every rider's compact state (slot order), by tick.
using StateLog = std::map<int, std::vector<std::vector<uint8_t>>>;

struct DemoRace : ::testing::Test {
    TempDir home;
    Race* race = new Race;
    Sim* sim = nullptr;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        track_list_build();
        config_defaults();
        sim = sim_create();
        sim_set_terrain(sim, &g_track.terrain);
        demo_install_hooks();
    }
    void TearDown() override {
        demo_close_recording(race);
        demo_close_playback();
        g_race_hooks = RaceHooks{};
        sim_destroy(sim);
        delete race;
        race_unload_track(&g_track);
        model_collect(true);
        track_list_free();
        files_free_index();
    }
    // Three robots with ruts, recorded.
    void record_race(int64_t seed) {
        int picks[rider_slot_count] = {pick_robot, pick_robot, pick_robot};
        RaceStartRequest r;
        r.track_dir = "rabbithill";
        r.picks = picks;
        r.laps = 5;
        r.seed = seed;
        r.erosion_setting = 1024;
        r.gate_drop_tick = gate_drop;
        r.record_demo = true;
        ASSERT_EQ(race_reset(race, &g_track, sim, r), 1);
        ASSERT_TRUE(demo_recording());
    }
    bool play(const char* name) {
        DemoHeader h;
        if (!demo_open_playback(name, &h)) return false;
        RaceStartRequest r;
        int picks[rider_slot_count] = {};
        r.picks = picks;
        r.track_dir = h.track;
        r.time_limit_ticks = h.time_limit;
        r.laps = h.laps;
        r.gate_drop_tick = h.gate_drop;
        r.play_demo = true;
        r.seed = 1;
        return race_reset(race, &g_track, sim, r) == 1;
    }
    // One tick as the game runs it: the race tick, then every second tick
    // (a frame) a share of the queued ruts dug.
    void tick() {
        race_tick(race, sim);
        if (race->now % 2 == 0) race_erosion_frame(race, &g_track.terrain, sim);
    }
    std::vector<std::vector<uint8_t>> states() {
        std::vector<std::vector<uint8_t>> out;
        for (int s = 0; s < rider_slot_count; s++) {
            if (!sim->riders[s]) continue;
            CompactState st;
            compact_state_write(sim->riders[s], g_track.terrain.world_size, g_track.terrain.min_height, &st);
            out.emplace_back(st.bytes, st.bytes + compact_state_size);
        }
        return out;
    }
    // The ground after every queued rut is dug.
    std::vector<float> ground() {
        for (int i = 0; i < 100000 && race_erosion_frame(race, &g_track.terrain, sim).taken > 0; i++) {
        }
        return g_track.terrain.heights;
    }
    std::vector<std::vector<int>> gates() {
        std::vector<std::vector<int>> out;
        for (int s = 0; s < rider_slot_count; s++)
            if (sim->riders[s]) out.push_back(race->gate_ticks[s]);
        return out;
    }
};

// Positions agree within two steps of the 24-bit code, the rest within
// a few steps of its code (the pose goes through the rigid bodies).
void expect_same_state(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tick, int rider) {
    for (int i = 0; i < 9; i += 3) {
        long va = a[i] | a[i + 1] << 8 | a[i + 2] << 16, vb = b[i] | b[i + 1] << 8 | b[i + 2] << 16;
        EXPECT_LE(std::labs(va - vb), 2) << "tick " << tick << " rider " << rider << " axis " << i / 3;
    }
    for (int i = 9; i < 17; i += 2) {
        int va = a[i] | a[i + 1] << 8, vb = b[i] | b[i + 1] << 8;
        EXPECT_LE(std::abs(va - vb), 8) << "tick " << tick << " rider " << rider << " frame quaternion " << i;
    }
    EXPECT_EQ(a[36] & 7, b[36] & 7) << "gear, tick " << tick;
}

TEST_F(DemoRace, RecordedRacePlaysBackStatesGatesAndRutsAndSeeksBackExactly) {
    record_race(5);
    StateLog recorded;
    while (race->now < race_ticks) {
        tick();
        if (race->now % 4 == 0) recorded[race->now] = states();
    }
    std::vector<std::vector<int>> recorded_gates = gates();
    std::vector<float> recorded_ground = ground();
    demo_close_recording(race);
    ASSERT_FALSE(demo_recording());
    long size = (long)read_file(home / "demos/default.zrdemo").size();
    int passed = 0;
    for (auto& g : recorded_gates) passed += (int)g.size();
    ASSERT_GT(passed, 6) << "the robots rode through gates";
    ASSERT_NE(recorded_ground, std::vector<float>(g_track.terrain.base_heights)) << "the wheels dug ruts";
    // 44 bytes per rider every 4 ticks, and the ruts.
    EXPECT_GT(size, 3L * (race_ticks / 4) * 44);
    EXPECT_LT(size, 3L * (race_ticks / 4) * 44 * 2);

    // Straight playback: the riders stand where they stood at every sampled
    // tick once the gate is down (before, they settle on the gate from where
    // they were placed), and pass each gate at its tick.
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    ASSERT_EQ(demo_playing_version(), 6);
    int remote = 0;
    for (int s = 0; s < rider_slot_count; s++) remote += race->slot_kind[s] == slot_remote;
    ASSERT_EQ(remote, 3);
    ASSERT_GT(race->now, 0) << "the first states set the clock";
    int compared = 0;
    StateLog played;
    while (race->now < race_ticks) {
        int seen = race->now;
        tick();
        if (seen % 4 == 0) played[seen] = states();
        if (seen % 4 == 0 && seen > gate_drop && recorded.count(seen)) {
            std::vector<std::vector<uint8_t>> now = played[seen];
            ASSERT_EQ(now.size(), 3u);
            for (int i = 0; i < 3; i++) expect_same_state(recorded[seen][(size_t)i], now[(size_t)i], seen, i);
            compared++;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(compared, 1000);
    std::vector<std::vector<int>> played_gates = gates();
    ASSERT_EQ(played_gates.size(), recorded_gates.size());
    // A demo rider is posed before the world step with the state the
    // recording took after it, so it reaches each gate one tick later; now
    // and then the straight line between two samples 4 ticks apart crosses
    // a gate a tick off the curve the bike rode.
    int exact = 0, total = 0;
    for (size_t i = 0; i < played_gates.size(); i++) {
        ASSERT_EQ(played_gates[i].size(), recorded_gates[i].size()) << "rider " << i;
        for (size_t g = 0; g < played_gates[i].size(); g++) {
            int late = played_gates[i][g] - recorded_gates[i][g];
            EXPECT_TRUE(late >= 0 && late <= 2) << "rider " << i << " gate " << g << " late " << late;
            exact += late == 1;
            total++;
        }
    }
    printf("gate times: %d of %d exactly one tick after the recorded ones\n", exact, total);
    EXPECT_GE(exact * 10, total * 9);
    std::vector<float> straight_ground = ground();
    EXPECT_EQ(straight_ground, recorded_ground) << "the demo's ruts dig the same ground";
    EXPECT_GT(demo_read_stats().strokes_applied, 0);

    // Again, seeking a second back three times on the way: the states after
    // each rewind are those of the straight playback, and no rut is dug
    // twice.
    race_unload_track(&g_track);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    int applied_before = 0;
    for (int at : {20 * second, 35 * second, 50 * second}) {
        while (race->now < at) tick();
        applied_before = demo_read_stats().strokes_applied;
        ASSERT_TRUE(demo_seek(race, sim, -1.0));
        EXPECT_EQ(race->now, at - 1 - second + 1) << "one race tick runs after the seek";
        EXPECT_EQ(demo_read_stats().strokes_applied, applied_before) << "rewound ruts are not read again";
        while (race->now < at + 8) {
            int seen = race->now;
            tick();
            if (seen % 4 == 0 && seen > at - second + 8) {
                std::vector<std::vector<uint8_t>> now = states();
                for (int i = 0; i < 3; i++) EXPECT_EQ(now[(size_t)i], played[seen][(size_t)i]) << seen << " " << i;
            }
        }
        if (HasFailure()) return;
    }
    // Forward a second by racing on.
    int before = race->now;
    ASSERT_TRUE(demo_seek(race, sim, 1.0));
    EXPECT_EQ(race->now, before + second);
    while (race->now < race_ticks) tick();
    EXPECT_EQ(gates(), played_gates);
    EXPECT_EQ(ground(), straight_ground) << "ruts applied exactly once across the seeks";
}

TEST_F(DemoRace, RecordingAndPlayingTheSameFileIsRefusedWhateverItsName) {
    record_race(3);
    for (int i = 0; i < 64; i++) tick();
    demo_close_recording(race);
    // The same file under another name (a hard link).
    std::string played = home / "demos/other.zrdemo";
    ASSERT_EQ(link((home / "demos/default.zrdemo").c_str(), played.c_str()), 0);
    DemoHeader h;
    ASSERT_TRUE(demo_open_playback("@demos/other.zrdemo", &h));
    EXPECT_FALSE(demo_start_recording(race, sim, nullptr));
    EXPECT_FALSE(demo_recording());
    // Another file records.
    demo_close_playback();
    ASSERT_TRUE(demo_open_playback("@demos/other.zrdemo", &h));
    EXPECT_TRUE(demo_start_recording(race, sim, "@demos/elsewhere.zrdemo"));
}

TEST_F(DemoRace, BackupsKeepTheLastRecordingsAndNamedemoMovesTheFinishedOne) {
    g_config.demo_backups = 3;
    for (int i = 0; i < 4; i++) {
        record_race(10 + i);
        for (int k = 0; k < 32; k++) tick();
    }
    demo_close_recording(race);
    for (const char* name : {"default.zrdemo", "default00.zrdemo", "default01.zrdemo", "default02.zrdemo"})
        EXPECT_TRUE(file_exists(home / (std::string("demos/") + name))) << name;
    EXPECT_FALSE(file_exists(home / "demos/default03.zrdemo"));

    EXPECT_STREQ(demo_set_name("mine", false), "Not currently recording a demo");
    record_race(20);
    EXPECT_STREQ(demo_set_name(std::string(1017, 'a').c_str(), false), "Name too long");
    EXPECT_STREQ(demo_set_name("mine", true), "Not currently recording a demo");
    EXPECT_STREQ(demo_set_name("mine", false), "Demo name updated");
    for (int k = 0; k < 32; k++) tick();
    demo_close_recording(race);
    EXPECT_TRUE(file_exists(home / "demos/mine.zrdemo"));
}

TEST_F(DemoRace, ManyRidersRecordAnEarlyGateDropUntilTheTrueOneIsWrittenInPlace) {
    int picks[rider_slot_count] = {};
    for (int s = 0; s < 17; s++) picks[s] = pick_robot;
    RaceStartRequest r;
    r.track_dir = "rabbithill";
    r.picks = picks;
    r.laps = 1;
    r.seed = 4;
    r.gate_drop_tick = 1800;
    r.record_demo = true;
    ASSERT_EQ(race_reset(race, &g_track, sim, r), 1);
    for (int k = 0; k < 32; k++) tick();
    int riders = 0, time_limit = 0, laps = 0, drop = 0;
    // Interrupted: the file being written, as it stands (flushed with every chunk).
    std::string open = read_file(home / ("demos/default.zrdemo.tmp" + std::to_string((long)getpid())));
    ASSERT_EQ(sscanf(open.c_str(), "ZR06 %d %d %d %d", &riders, &time_limit, &laps, &drop), 4);
    EXPECT_GE(drop, 1800 - 95);
    EXPECT_LE(drop, 1800 - 32);
    demo_close_recording(race);
    std::string closed = read_file(home / "demos/default.zrdemo");
    EXPECT_EQ(closed.find('\n'), open.find('\n')) << "the true header fits over the first";
    ASSERT_EQ(sscanf(closed.c_str(), "ZR06 %d %d %d %d", &riders, &time_limit, &laps, &drop), 4);
    EXPECT_EQ(riders, 17);
    EXPECT_EQ(drop, 1800);
}

// A disk that fills up stops the recording with a message; what was
// written before plays.
TEST_F(DemoRace, AWriteErrorStopsRecordingAndKeepsWhatWasWritten) {
    record_race(8);
    signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 6000;
    setrlimit(RLIMIT_FSIZE, &small);
    for (int k = 0; k < 4 * second && demo_recording(); k++) tick();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(demo_recording()) << "recording stopped at the write error";
    std::string kept = read_file(home / "demos/default.zrdemo");
    EXPECT_GT(kept.size(), 1000u);
    EXPECT_LE(kept.size(), 6000u);
    race_unload_track(&g_track);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    for (int k = 0; k < 64; k++) tick();
    EXPECT_GT(state_history_newest_tick(0), 0) << "the states written before the error play";
}

// A time trial on the generated track, the player's bike ridden by the
// autopilot: the first whole lap leaves the lastlap and fastlap demos, and
// on the next lap the ghost rides where the player rode the lap before.
TEST_F(DemoRace, TimeTrialLapsLeaveDemosAndTheGhostRidesTheFastestLap) {
    RaceStartRequest r;
    r.track_dir = "rabbithill";
    r.seed = 6;
    ASSERT_EQ(race_reset(race, &g_track, sim, r), 1);
    ASSERT_TRUE(race->time_trial);
    ASSERT_NE(sim->riders[0], nullptr);
    pilot_start(&race->pilot[0], race->pilot_path, sim->riders[0], false);
    auto ride = [&] {
        if (Rider* p = sim->riders[0]) pilot_steer(&race->pilot[0], race->pilot_path, p);
        tick();
    };
    // Where the player was, by ticks since the lap line, on each lap.
    std::map<int, std::map<int, std::vector<float>>> at;
    int laps = 0, lap_start = race->now, limit = race->now + 400 * second, compared = 0;
    while (race->now < limit && laps < 2) {
        int before = race_gate_tick(race, 0, race_first_lap_gates(race) - 1);
        ride();
        int line = race_gate_tick(race, 0, race_first_lap_gates(race) - 1);
        if (line != before && line >= 0) {
            if (race->trial.best_lap > 0) laps++;
            lap_start = line;
            if (laps == 1) {
                EXPECT_TRUE(file_exists(home / "rabbithill/lastlap.zrdemo"));
                EXPECT_TRUE(file_exists(home / "rabbithill/fastlap.zrdemo"));
                ASSERT_EQ(race->slot_kind[1], slot_remote) << "the ghost of the fastest lap";
                ASSERT_NE(sim->riders[1], nullptr);
            }
        }
        const dReal* p = dBodyGetPosition(sim->riders[0]->body[body_frame]);
        at[laps][race->now - lap_start] = {(float)p[0], (float)p[1], (float)p[2]};
        if (laps == 1 && race->now - lap_start > 2 * second && race->now - lap_start < 30 * second &&
            (race->now - lap_start) % second == 0 && at[0].count(race->now - lap_start)) {
            // The ghost started with the lap, up to a chunk (16 ticks) late.
            const dReal* g = dBodyGetPosition(sim->riders[1]->body[body_frame]);
            const std::vector<float>& was = at[0][race->now - lap_start];
            float d = std::hypot((float)g[0] - was[0], (float)g[2] - was[2]);
            EXPECT_LT(d, 15.0f) << "ghost " << race->now - lap_start << " ticks into the lap";
            compared++;
            if (HasFailure()) return;
        }
    }
    ASSERT_GE(laps, 1) << "the autopilot rode a whole lap";
    EXPECT_GT(race->trial.best_lap, 0);
    EXPECT_GE(compared, 20);
    printf("best lap %d ticks, ghost compared %d times\n", race->trial.best_lap, compared);
}

// Every truncation and many random corruptions of a recorded demo play
// for a few seconds and seek without crash, hang or runaway memory.
TEST_F(DemoRace, DamagedDemosPlayWithinBounds) {
    record_race(7);
    while (race->now < 8 * second) tick();
    demo_close_recording(race);
    std::string good = read_file(home / "demos/default.zrdemo");
    ASSERT_GT(good.size(), 2000u);
    std::mt19937 random(99);
    auto try_demo = [&](const std::string& bytes, const std::string& what) {
        write_file(home / "demos/bad.zrdemo", bytes);
        auto start = std::chrono::steady_clock::now();
        if (play("@demos/bad.zrdemo")) {
            for (int i = 0; i < 48; i++) tick();
            demo_seek(race, sim, -1.0);
            demo_seek(race, sim, 1.0);
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, 20.0) << what;
        EXPECT_LE(race->now, 1 << 30) << what;
    };
    // Truncations: every few bytes through the header, then through the body.
    for (size_t cut = 0; cut < good.size(); cut += cut < 400 ? 7 : 331) try_demo(good.substr(0, cut), "cut");
    for (int i = 0; i < 200; i++) {
        std::string bad = good;
        int flips = 1 + (int)(random() % 8);
        for (int k = 0; k < flips; k++) bad[random() % bad.size()] = (char)random();
        try_demo(bad, "corrupt " + std::to_string(i));
        if (HasFailure()) return;
    }
}
}  // namespace
