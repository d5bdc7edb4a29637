// Demos of real races on the generated track: a race of three robots with
// ruts recorded and played back reproduces every rider's states and its
// gate times (within the tick a crossing between kept states allows); a
// second back and on again gives the same states, and the ruts
// are dug once; damaged demos play without crash or hang.
#include "test_support.h"
#include "core/config.h"
#include "core/files.h"
#include "core/messages.h"
#include "demo/demo.h"
#include "demo/state_history.h"
#include "race/race.h"
#include "race/timing.h"
#include "session/session.h"
#include "sim/compact_state.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "sim/centreline_pilot.h"
#include "track/model.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// The robots ride the centreline autopilot.
struct DemoRace : ::testing::Test {
    TempDir home;
    Session* session = session_create();
    Race* race = &session->race;
    Sim* sim = session->sim;
    LoadedTrack& track = session->track;
    Demo* demo = &session->demo;
    StateHistories* histories = &session->histories;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        track_list_build();
        config_defaults();
        session->robots.centreline = true;
    }
    void TearDown() override {
        session_destroy(session);
        model_collect(true);
        track_list_free();
        files_free_index();
    }
    // Three robots (or RIDERS) with ruts, recorded unless RECORD is false.
    void record_race(int64_t seed, int riders = 3, bool record = true) {
        int picks[rider_slot_count] = {};
        for (int k = 0; k < riders; k++) picks[k] = pick_robot;
        RaceStartRequest r;
        r.track_dir = "rabbithill";
        r.picks = picks;
        r.laps = 5;
        r.seed = seed;
        r.erosion_setting = 1024;
        r.gate_drop_tick = gate_drop;
        r.record_demo = record;
        ASSERT_EQ(session_start_race(session, r), 1);
        ASSERT_EQ(demo_recording(demo), record);
    }
    // Plays NAME as the game does: watched, or raced against from the gate
    // HUMAN_GATE (recording the player's race when RECORD is set).
    bool play(const char* name, int human_gate = -1, bool record = false) {
        DemoHeader h;
        if (!demo_open_playback(demo, name, &h)) return false;
        RaceStartRequest r;
        int picks[rider_slot_count] = {};
        if (human_gate >= 0) picks[human_gate] = pick_human;
        r.picks = picks;
        r.track_dir = h.track;
        r.time_limit_ticks = h.time_limit;
        r.laps = h.laps;
        r.gate_drop_tick = h.gate_drop;
        r.play_demo = true;
        r.record_demo = record;
        r.seed = 1;
        return session_start_race(session, r) == 1;
    }
    // One tick as the game runs it: the race tick, then every second tick
    // (a frame) a share of the queued ruts dug.
    void tick() {
        session_tick(session);
        if (race->now % 2 == 0) session_erosion_frame(session);
    }
    std::vector<std::vector<uint8_t>> states() {
        std::vector<std::vector<uint8_t>> out;
        for (int s = 0; s < rider_slot_count; s++) {
            if (!sim->riders[s]) continue;
            CompactState st;
            compact_state_write(sim->riders[s], track.terrain.world_size, track.terrain.min_height, &st);
            out.emplace_back(st.bytes, st.bytes + compact_state_size);
        }
        return out;
    }
    // The ground after every queued rut is dug.
    std::vector<float> ground() {
        for (int i = 0; i < 100000 && session_erosion_frame(session).taken > 0; i++) {
        }
        return track.terrain.heights;
    }
    std::vector<std::vector<int>> gates() {
        std::vector<std::vector<int>> out;
        for (int s = 0; s < rider_slot_count; s++)
            if (sim->riders[s]) out.push_back(race->gate_ticks[s]);
        return out;
    }
};

// The names in directory DIR, sorted.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    demo_close_recording(demo, histories);
    ASSERT_FALSE(demo_recording(demo));
    long size = (long)read_file(home / "demos/default.zrdemo").size();
    int passed = 0;
    for (auto& g : recorded_gates) passed += (int)g.size();
    ASSERT_GT(passed, 6) << "the robots rode through gates";
    ASSERT_NE(recorded_ground, std::vector<float>(track.terrain.base_heights)) << "the wheels dug ruts";
    // 44 bytes per rider every 4 ticks, and the ruts.
    EXPECT_GT(size, 3L * (race_ticks / 4) * 44);
    EXPECT_LT(size, 3L * (race_ticks / 4) * 44 * 2);

    // Straight playback: at every sampled tick the riders stand where they
    // stood, from the wait behind the gate on, and they pass every gate at
    // its tick.
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    ASSERT_EQ(demo_playing_version(demo), 6);
    int remote = 0;
    for (int s = 0; s < rider_slot_count; s++) remote += race->slot_kind[s] == slot_remote;
    ASSERT_EQ(remote, 3);
    ASSERT_GT(race->now, 0) << "the first states set the clock";
    int compared = 0;
    StateLog played;
    while (race->now < race_ticks) {
        tick();
        int at = race->now;
        played[at] = states();
        if (recorded.count(at)) {
            const std::vector<std::vector<uint8_t>>& now = played[at];
            ASSERT_EQ(now.size(), 3u);
            for (int i = 0; i < 3; i++) expect_same_state(recorded[at][(size_t)i], now[(size_t)i], at, i);
            compared++;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(compared, 1000);
    std::vector<std::vector<int>> played_gates = gates();
    ASSERT_EQ(played_gates.size(), recorded_gates.size());
    // States are kept every 4th tick and posed in between from the two
    // around: a bike crossing a gate between two kept states may show on
    // the far side a tick early or late, never more, and most crossings
    // land on their tick (posing a tick behind made nearly all late).
    int total = 0, exact = 0;
    for (size_t i = 0; i < played_gates.size(); i++) {
        ASSERT_EQ(played_gates[i].size(), recorded_gates[i].size()) << "rider " << i;
        for (size_t g = 0; g < played_gates[i].size(); g++, total++) {
            EXPECT_LE(std::abs(played_gates[i][g] - recorded_gates[i][g]), 1) << "rider " << i << " gate " << g;
            exact += played_gates[i][g] == recorded_gates[i][g];
        }
    }
    EXPECT_GE(exact * 10, total * 9);
    printf("gate times: %d, %d at their tick\n", total, exact);
    std::vector<float> straight_ground = ground();
    EXPECT_EQ(straight_ground, recorded_ground) << "the demo's ruts dig the same ground";
    EXPECT_GT(demo_read_stats(demo).strokes_applied, 0);

    // Again, seeking a second back three times on the way: the states after
    // each rewind are those of the straight playback, and no rut is dug
    // twice.
    session_unload_track(session);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    int applied_before = 0;
    for (int at : {20 * second, 35 * second, 50 * second}) {
        while (race->now < at) tick();
        applied_before = demo_read_stats(demo).strokes_applied;
        ASSERT_TRUE(session_demo_seek(session, -1.0));
        EXPECT_EQ(race->now, at - 1 - second + 1) << "one race tick runs after the seek";
        EXPECT_EQ(demo_read_stats(demo).strokes_applied, applied_before) << "rewound ruts are not read again";
        EXPECT_EQ(states(), played[race->now]) << "posed again within the seek, at " << race->now;
        while (race->now < at + 8) {
            tick();
            EXPECT_EQ(states(), played[race->now]) << "at " << race->now;
        }
        if (HasFailure()) return;
    }
    // Forward a second by racing on.
    int before = race->now;
    ASSERT_TRUE(session_demo_seek(session, 1.0));
    EXPECT_EQ(race->now, before + second);
    while (race->now < race_ticks) tick();
    EXPECT_EQ(gates(), played_gates);
    EXPECT_EQ(ground(), straight_ground) << "ruts applied exactly once across the seeks";
}

TEST_F(DemoRace, RecordingAndPlayingTheSameFileIsRefusedWhateverItsName) {
    record_race(3);
    for (int i = 0; i < 64; i++) tick();
    demo_close_recording(demo, histories);
    // The same file under another name (a hard link).
    std::string played = home / "demos/other.zrdemo";
    ASSERT_EQ(link((home / "demos/default.zrdemo").c_str(), played.c_str()), 0);
    std::string bytes = read_file(played);
    DemoHeader h;
    ASSERT_TRUE(demo_open_playback(demo, "@demos/other.zrdemo", &h));
    EXPECT_FALSE(demo_start_recording(demo, histories, race, sim, nullptr));
    EXPECT_FALSE(demo_recording(demo));
    // The recording is made in place: refused, it never opened the file.
    EXPECT_EQ(read_file(played), bytes) << "the file being played is untouched";
    // Another file records.
    demo_close_playback(demo);
    ASSERT_TRUE(demo_open_playback(demo, "@demos/other.zrdemo", &h));
    EXPECT_TRUE(demo_start_recording(demo, histories, race, sim, "@demos/elsewhere.zrdemo"));
}

TEST_F(DemoRace, BackupsKeepTheLastRecordingsAndNamedemoMovesTheFinishedOne) {
    g_config.demo_backups = 3;
    for (int i = 0; i < 4; i++) {
        record_race(10 + i);
        for (int k = 0; k < 32; k++) tick();
    }
    demo_close_recording(demo, histories);
    for (const char* name : {"default.zrdemo", "default00.zrdemo", "default01.zrdemo", "default02.zrdemo"})
        EXPECT_TRUE(file_exists(home / (std::string("demos/") + name))) << name;
    EXPECT_FALSE(file_exists(home / "demos/default03.zrdemo"));

    EXPECT_STREQ(demo_set_name(demo, "mine", false), "Not currently recording a demo");
    record_race(20);
    EXPECT_STREQ(demo_set_name(demo, std::string(1017, 'a').c_str(), false), "Name too long");
    EXPECT_STREQ(demo_set_name(demo, "mine", true), "Not currently recording a demo");
    EXPECT_STREQ(demo_set_name(demo, "mine", false), "Demo name updated");
    for (int k = 0; k < 32; k++) tick();
    demo_close_recording(demo, histories);
    EXPECT_TRUE(file_exists(home / "demos/mine.zrdemo"));
}

// Backups beyond 100 count as 100: default00 (newest) to default99, and
// the oldest goes.
TEST_F(DemoRace, AtMostAHundredBackupsAreKept) {
    for (int backups : {100, 150}) {
        SCOPED_TRACE(backups);
        char name[64];
        write_file(home / "demos/default.zrdemo", "newest");
        for (int n = 0; n < 100; n++) {
            snprintf(name, sizeof name, "demos/default%02d.zrdemo", n);
            write_file(home / name, "backup " + std::to_string(n));
        }
        demo_shift_backups(backups);
        EXPECT_FALSE(file_exists(home / "demos/default.zrdemo"));
        EXPECT_EQ(read_file(home / "demos/default00.zrdemo"), "newest");
        for (int n = 1; n < 100; n++) {
            snprintf(name, sizeof name, "demos/default%02d.zrdemo", n);
            EXPECT_EQ(read_file(home / name), "backup " + std::to_string(n - 1)) << name;
        }
        EXPECT_EQ(listing(home / "demos").size(), 100u) << "backup 99 went, nothing beyond default99";
    }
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
    ASSERT_EQ(session_start_race(session, r), 1);
    for (int k = 0; k < 32; k++) tick();
    int riders = 0, time_limit = 0, laps = 0, drop = 0;
    // Interrupted: the file being written, as it stands (flushed with every chunk).
    std::string open = read_file(home / "demos/default.zrdemo");
    ASSERT_EQ(sscanf(open.c_str(), "ZR06 %d %d %d %d", &riders, &time_limit, &laps, &drop), 4);
    EXPECT_GE(drop, 1800 - 95);
    EXPECT_LE(drop, 1800 - 32);
    demo_close_recording(demo, histories);
    std::string closed = read_file(home / "demos/default.zrdemo");
    EXPECT_EQ(closed.find('\n'), open.find('\n')) << "the true header fits over the first";
    ASSERT_EQ(sscanf(closed.c_str(), "ZR06 %d %d %d %d", &riders, &time_limit, &laps, &drop), 4);
    EXPECT_EQ(riders, 17);
    EXPECT_EQ(drop, 1800);
}

// A recording the game never closes (it crashed, or was killed in the race)
// is the demo under its own name as far as the last chunk it flushed: it
// plays, its riders riding as they rode until the kill. A race's recording
// replaces the demo recorded before it (backups are off); a time trial's
// lap is recorded into the track's "lastlap".
TEST_F(DemoRace, ARecordingKilledMidRacePlaysUpToWhereItDied) {
    struct Case {
        const char* what;
        bool time_trial;
        const char* folder;  // in the home directory
        const char* file;
        int riders;
    };
    const Case cases[] = {
        {"a race", false, "demos", "demos/default.zrdemo", 3},
        {"a time trial's lap", true, "rabbithill", "rabbithill/lastlap.zrdemo", 1},
    };
    // The demo of an earlier race, closed as it should be: one robot.
    record_race(30, 1);
    for (int k = 0; k < 64; k++) tick();
    demo_close_recording(demo, histories);
    ASSERT_TRUE(file_exists(home / "demos/default.zrdemo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's race: three robots recorded, or a time trial ridden by
        // the autopilot (whose laps are recorded from the first lap line on).
        auto start = [&](bool record) {
            int picks[rider_slot_count] = {};
            for (int k = 0; k < 3; k++) picks[k] = pick_robot;
            RaceStartRequest r;
            r.track_dir = "rabbithill";
            r.seed = 31;
            if (!c.time_trial) {
                r.picks = picks;
                r.laps = 5;
                r.erosion_setting = 1024;
                r.gate_drop_tick = gate_drop;
                r.record_demo = record;
            }
            if (session_start_race(session, r) != 1 || !sim->riders[0]) return false;
            if (c.time_trial) pilot_start(&race->pilot[0], race->pilot_path, sim->riders[0], false);
            return true;
        };
        auto ride = [&] {
            if (c.time_trial)
                if (Rider* p = sim->riders[0]) pilot_steer(&race->pilot[0], race->pilot_path, p);
            tick();
        };
        // The child races, tells the tick once it has recorded for 3 s and
        // races on until it is killed.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            if (!start(true)) _exit(2);
            int from = -1;
            for (int k = 0; k < 300 * second; k++) {
                ride();
                if (from < 0 && demo_recording(demo)) from = race->now;
                if (from >= 0 && race->now == from + 3 * second) {
                    int32_t at = race->now;
                    if (write(fds[1], &at, sizeof at) != (ssize_t)sizeof at) _exit(3);
                }
            }
            _exit(4);
        }
        close(fds[1]);
        int32_t told = -1;
        pollfd wait_for{fds[0], POLLIN, 0};
        bool heard = poll(&wait_for, 1, 400 * 1000) == 1 && read(fds[0], &told, sizeof told) == (ssize_t)sizeof told;
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(fds[0]);
        ASSERT_TRUE(heard) << "the child ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed in the race";

        // Nothing but the demo under its own name (the Playback Race page
        // lists what ends in ".zrdemo").
        for (const std::string& name : listing(home / c.folder))
            EXPECT_EQ(name.size() > 7 ? name.substr(name.size() - 7) : name, ".zrdemo") << name;
        std::string killed = read_file(home / c.file);
        write_file(home / "demos/killed.zrdemo", killed);
        DemoHeader h;
        ASSERT_TRUE(demo_open_playback(demo, "@demos/killed.zrdemo", &h)) << "a readable demo";
        EXPECT_EQ(h.riders, c.riders) << "the race that was killed, not the one before";
        demo_close_playback(demo);

        // The same race to the tick it was killed after, not recorded
        // (seeded, it rides the same; without the demo the child left, which
        // a time trial's lap line would bring out as a ghost) ...
        ASSERT_EQ(unlink((home / c.file).c_str()), 0);
        ASSERT_TRUE(start(false));
        StateLog rode;
        while (race->now < told) {
            ride();
            if (race->now % 4 == 0) rode[race->now] = states();
        }
        // ... and the demo it left: its riders ride as they rode, up to the
        // last chunk before the tick it told (a chunk every 16 ticks).
        int last = told / 16 * 16;
        session_unload_track(session);
        ASSERT_TRUE(play("@demos/killed.zrdemo"));
        int first = race->now, compared = 0;
        while (race->now < last) {
            tick();
            if (!rode.count(race->now)) continue;
            std::vector<std::vector<uint8_t>> now = states();
            ASSERT_EQ(now.size(), (size_t)c.riders);
            for (int i = 0; i < c.riders; i++) expect_same_state(rode[race->now][(size_t)i], now[(size_t)i], race->now, i);
            compared++;
            if (HasFailure()) return;
        }
        EXPECT_GE(last - first, 3 * second - 32) << "it plays from where the recording began";
        EXPECT_GE(compared, (last - first) / 4 - 1);
        for (int s = 0; s < c.riders; s++) EXPECT_GE(state_history_newest_tick(histories, s), last) << "slot " << s;
        session_unload_track(session);
    }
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
    messages_clear();
    for (int k = 0; k < 4 * second && demo_recording(demo); k++) tick();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(demo_recording(demo)) << "recording stopped at the write error";
    bool said = false;
    for (int i = 0; message_recent(i); i++) said |= !strcmp(message_recent(i), "Error writing demo - recording stopped");
    EXPECT_TRUE(said);
    std::string kept = read_file(home / "demos/default.zrdemo");
    EXPECT_GT(kept.size(), 1000u);
    EXPECT_LE(kept.size(), 6000u);
    session_unload_track(session);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    for (int k = 0; k < 64; k++) tick();
    EXPECT_GT(state_history_newest_tick(histories, 0), 0) << "the states written before the error play";
}

// A time trial on the generated track, the player's bike ridden by the
// autopilot: the first whole lap leaves the lastlap and fastlap demos, and
// on the next lap the ghost rides where the player rode the lap before.
TEST_F(DemoRace, TimeTrialLapsLeaveDemosAndTheGhostRidesTheFastestLap) {
    RaceStartRequest r;
    r.track_dir = "rabbithill";
    r.seed = 6;
    ASSERT_EQ(session_start_race(session, r), 1);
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
        if (laps == 1 && race->now - lap_start > 0 && race->now - lap_start < 30 * second &&
            (race->now - lap_start) % 8 == 0 && at[0].count(race->now - lap_start)) {
            // The ghost starts with the lap where the lap began (posed at
            // once, not pulled there from where it was made), up to a chunk
            // (16 ticks) late.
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
    EXPECT_GE(compared, 400);
    printf("best lap %d ticks, ghost compared %d times\n", race->trial.best_lap, compared);
}

// Racing against a demo: the player takes the gate of its pick and the
// demo's riders the empty slots, riding as they were recorded; the player's
// own race is recorded, unless the demo raced is the very file the
// recording would write over. Seeking is for a demo watched alone.
TEST_F(DemoRace, RacingAgainstADemoPutsItsRidersAroundThePlayer) {
    record_race(12);
    StateLog recorded;
    while (race->now < 3 * second) {
        tick();
        if (race->now % 4 == 0) recorded[race->now] = states();
    }
    demo_close_recording(demo, histories);
    write_file(home / "demos/rival.zrdemo", read_file(home / "demos/default.zrdemo"));
    auto race_against = [&](const char* name) { return play(name, 5, true); };
    session_unload_track(session);
    ASSERT_TRUE(race_against("@demos/rival.zrdemo"));
    for (int s = 0; s < 7; s++)
        EXPECT_EQ(race->slot_kind[s], s < 3 ? slot_remote : s == 5 ? slot_local : slot_empty) << "slot " << s;
    EXPECT_EQ(race->viewed_slot, 5);
    EXPECT_TRUE(demo_recording(demo));
    EXPECT_FALSE(session_demo_seek(session, -1.0));
    int compared = 0;
    while (race->now < 3 * second) {
        tick();
        if (!recorded.count(race->now)) continue;
        std::vector<std::vector<uint8_t>> now = states();
        ASSERT_EQ(now.size(), 4u);
        for (int i = 0; i < 3; i++) expect_same_state(recorded[race->now][(size_t)i], now[(size_t)i], race->now, i);
        compared++;
        if (HasFailure()) return;
    }
    EXPECT_GT(compared, 50);
    demo_close_recording(demo, histories);
    DemoHeader mine;
    ASSERT_TRUE(demo_open_playback(demo, "@demos/default.zrdemo", &mine));
    EXPECT_EQ(mine.riders, 1) << "the player's race alone";
    demo_close_playback(demo);

    messages_clear();
    ASSERT_TRUE(race_against("@demos/default.zrdemo"));
    EXPECT_FALSE(demo_recording(demo));
    bool said = false;
    for (int i = 0; message_recent(i); i++)
        said |= !strcmp(message_recent(i), "Can't record and play from same file - recording disabled");
    EXPECT_TRUE(said);
}

// Every recorded rider carries its paints in the demo's header (the
// player those chosen in its setup, the robots their roster's), and a demo
// rider wears them when the demo is played.
TEST_F(DemoRace, DemoRidersWearThePaintsTheyWereRecordedIn) {
    ::Setup mine;  // the player's setup (inside a test, Setup alone names a gtest member)
    setup_defaults(&mine);
    snprintf(mine.rider_texture, sizeof mine.rider_texture, "red");
    snprintf(mine.head_texture, sizeof mine.head_texture, "black");
    snprintf(mine.bike_texture, sizeof mine.bike_texture, "white");
    snprintf(mine.wheel_texture, sizeof mine.wheel_texture, "gold");
    setup_rebuild_paints(&mine);
    ASSERT_STREQ(setup_paint_file(&mine, paint_rider_body), "@rider_body-red.png");
    ASSERT_STREQ(setup_paint_file(&mine, paint_helmet), "@rider_head-black.png");
    ASSERT_STREQ(setup_paint_file(&mine, paint_wheels), "@wheels-gold.png");
    std::string bike_paint = setup_paint_file(&mine, paint_bike);
    ASSERT_NE(bike_paint, "");
    int picks[rider_slot_count] = {};
    picks[0] = pick_human;
    for (int k = 1; k < 7; k++) picks[k] = pick_robot;
    RaceStartRequest r;
    r.track_dir = "rabbithill";
    r.picks = picks;
    r.laps = 1;
    r.seed = 14;
    r.gate_drop_tick = gate_drop;
    r.record_demo = true;
    r.local_setup = &mine;
    ASSERT_EQ(session_start_race(session, r), 1);
    ASSERT_EQ(race->slot_kind[0], slot_local);
    std::vector<Entrant> recorded(race->entrant, race->entrant + 7);
    EXPECT_STREQ(recorded[0].paints[entrant_paint_body], "@rider_body-red.png");
    EXPECT_STREQ(recorded[0].paints[entrant_paint_helmet], "@rider_head-black.png");
    EXPECT_EQ(recorded[0].paints[entrant_paint_bike], bike_paint);
    EXPECT_STREQ(recorded[0].paints[entrant_paint_wheels], "@wheels-gold.png");
    int robot_paints = 0;
    for (int s = 1; s < 7; s++)
        for (const char* paint : recorded[(size_t)s].paints) robot_paints += paint[0] != 0;
    ASSERT_GT(robot_paints, 3) << "the roster paints the robots";
    for (int k = 0; k < 64; k++) tick();
    demo_close_recording(demo, histories);

    // The header's order: bike | rider body | bike paint | wheels | helmet.
    std::string text = read_file(home / "demos/default.zrdemo");
    std::string player = std::string("\n") + recorded[0].bike + "|@rider_body-red.png|" + bike_paint +
                         "|@wheels-gold.png|@rider_head-black.png\n";
    EXPECT_NE(text.find(player), std::string::npos) << text.substr(0, 400);

    session_unload_track(session);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    for (int s = 0; s < 7; s++) {
        ASSERT_EQ(race->slot_kind[s], slot_remote) << "slot " << s;
        for (int k = 0; k < entrant_paint_count; k++)
            EXPECT_STREQ(race->entrant[s].paints[k], recorded[(size_t)s].paints[k]) << "slot " << s << " paint " << k;
    }
}

// A version 5 demo (a record per rider for every tick, without tick
// numbers) of a recorded race: played, its riders ride as recorded; a
// second's skip jumps to the records a second on, or with accurate skip
// races there tick by tick; a file that ends inside a tick's records
// silences the riders whose records it lost, until a rewind reads them again.
TEST_F(DemoRace, OldVersionsSkipByJumpingOrRacingAndSilenceRidersCutShort) {
    record_race(9);
    std::vector<std::vector<std::vector<uint8_t>>> by_tick{states()};
    while (race->now < 6 * second) {
        tick();
        by_tick.push_back(states());
    }
    std::string old = "ZR05 3 0 5 " + std::to_string(gate_drop) + "\nrabbithill\n";
    for (int s = 0; s < 3; s++) old += std::string(race->entrant[s].bike) + "||||\n" + race->entrant[s].number + "\n";
    size_t header = old.size();
    for (const auto& riders : by_tick)
        for (const auto& st : riders) old.append((const char*)st.data(), st.size());
    demo_close_recording(demo, histories);
    write_file(home / "demos/old.zrdemo", old);
    // Cut inside the second rider's record of tick 400.
    write_file(home / "demos/cut.zrdemo", old.substr(0, header + (400 * 3 + 1) * compact_state_size + 20));

    for (bool accurate : {false, true}) {
        session_unload_track(session);
        ASSERT_TRUE(play("@demos/old.zrdemo"));
        ASSERT_EQ(demo_playing_version(demo), 5);
        demo->accurate_skip = accurate;
        while (race->now < 3 * second) tick();
        std::vector<std::vector<uint8_t>> now = states();
        for (int i = 0; i < 3; i++) expect_same_state(by_tick[(size_t)race->now][(size_t)i], now[(size_t)i], race->now, i);
        // The demo says how to get there; the session goes there as the
        // game does.
        int before = race->now, until = 0;
        DemoSeek how = demo_seek(demo, histories, race, sim, 1.0, &until);
        if (accurate) {
            ASSERT_EQ(how, demo_seek_race_on) << "raced on";
            EXPECT_EQ(until, before + second);
            while (race->now < until) session_tick(session);
        } else {
            ASSERT_EQ(how, demo_seek_moved) << "jumped";
            session_tick(session);
        }
        EXPECT_EQ(race->now, before + second);
        now = states();
        for (int i = 0; i < 3; i++) expect_same_state(by_tick[(size_t)race->now][(size_t)i], now[(size_t)i], race->now, i);
        for (int s = 0; s < 3; s++) EXPECT_FALSE(demo_rider_silent(demo, s));
    }

    session_unload_track(session);
    ASSERT_TRUE(play("@demos/cut.zrdemo"));
    while (race->now < 390) tick();
    for (int s = 0; s < 3; s++) EXPECT_FALSE(demo_rider_silent(demo, s)) << "before the end, slot " << s;
    while (race->now < 410) tick();
    EXPECT_FALSE(demo_rider_silent(demo, 0)) << "its record of the last tick is whole";
    EXPECT_TRUE(demo_rider_silent(demo, 1)) << "its record is cut short";
    EXPECT_TRUE(demo_rider_silent(demo, 2)) << "its record is missing";
    ASSERT_TRUE(session_demo_seek(session, -1.0));
    for (int s = 0; s < 3; s++) EXPECT_FALSE(demo_rider_silent(demo, s)) << "read again after the rewind, slot " << s;
}

// Chunks that are not played (script messages, until tracks run scripts),
// chunks of an unknown type and overlong messages are passed over however
// long they are: a demo with them spliced in between its chunks plays and
// rewinds exactly as the demo without them.
TEST_F(DemoRace, UnplayedUnknownAndOverlongChunksArePassedOver) {
    record_race(11);
    while (race->now < 5 * second) tick();
    demo_close_recording(demo, histories);
    std::string plain = home / "demos/default.zrdemo";
    ZFile* in = file_open(plain.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    DemoHeader h;
    long body = 0, size = file_length(in);
    ASSERT_TRUE(demo_header_parse(in, &h, &body));
    std::string bytes = read_file(plain);
    ZFile* out = file_open((home / "demos/spliced.zrdemo").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(file_write(out, bytes.data(), (int)body), (int)body);
    const std::string script(3000, 's'), unknown(100, 'u'), message(2000, 'm');
    int in_last = 0, out_last = 0, chunks = 0;
    DemoChunkHead head;
    for (long at = body; file_seek(in, at) && demo_chunk_read_head(in, at, size, in_last, &head);
         at += demo_chunk_header + head.length) {
        in_last = head.length;
        ASSERT_TRUE(demo_chunk_write(out, &out_last, head.tick, head.type,
                                     bytes.data() + at + demo_chunk_header, head.length));
        if (++chunks % 4 == 0) {
            ASSERT_TRUE(demo_chunk_write(out, &out_last, head.tick, demo_chunk_script, script.data(), (int)script.size()));
            ASSERT_TRUE(demo_chunk_write(out, &out_last, head.tick, 9, unknown.data(), (int)unknown.size()));
            ASSERT_TRUE(demo_chunk_write(out, &out_last, head.tick, demo_chunk_message, message.data(), (int)message.size()));
        }
    }
    file_close(in);
    file_close(out);
    ASSERT_GT(chunks, 20);

    session_unload_track(session);
    ASSERT_TRUE(play("@demos/default.zrdemo"));
    StateLog straight;
    while (race->now < 5 * second) {
        tick();
        straight[race->now] = states();
    }
    session_unload_track(session);
    ASSERT_TRUE(play("@demos/spliced.zrdemo"));
    bool rewound = false;
    while (race->now < 5 * second) {
        tick();
        ASSERT_EQ(states(), straight[race->now]) << "tick " << race->now;
        if (!rewound && race->now == 4 * second) {
            ASSERT_TRUE(session_demo_seek(session, -1.0));
            rewound = true;
            ASSERT_EQ(states(), straight[race->now]) << "after the rewind, tick " << race->now;
        }
    }
}

// Every truncation (each length from nothing to the whole file) and 1,000
// seeded random corruptions of a recorded demo play until what they hold
// is read, rewind along the length chain and play on, without crash, hang
// or runaway memory; every eighth also skips a second on. The demo is short
// (one robot riding half a second or a little more, until it has dug a
// stroke of ruts, once the starting gates have stopped standing for riders)
// so that each one is played through.
TEST_F(DemoRace, DamagedDemosPlayWithinBounds) {
    record_race(7, 1, false);
    while (race->now < gate_drop + 11 * second) tick();
    // The ruts dug so far are in the ground: a stroke dug from here on
    // shows as ground that changed.
    std::vector<float> dug = ground();
    ASSERT_TRUE(demo_start_recording(demo, histories, race, sim, "@demos/short.zrdemo"));
    int from = race->now;
    while (race->now < from + second / 2 || (track.terrain.heights == dug && race->now < from + 3 * second)) tick();
    demo_close_recording(demo, histories);
    std::string good = read_file(home / "demos/short.zrdemo");
    // It holds every kind of chunk a race records.
    {
        ZFile* f = file_open((home / "demos/short.zrdemo").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        DemoHeader h;
        long at = 0, size = file_length(f);
        ASSERT_TRUE(demo_header_parse(f, &h, &at));
        std::map<int, int> types;
        int last = 0;
        DemoChunkHead head;
        for (; file_seek(f, at) && demo_chunk_read_head(f, at, size, last, &head); at += demo_chunk_header + head.length) {
            last = head.length;
            types[head.type]++;
        }
        file_close(f);
        EXPECT_EQ(at, size);
        EXPECT_GT(types[demo_chunk_states], 2);
        EXPECT_EQ(types[demo_chunk_erode], 1);
        EXPECT_GT(types[demo_chunk_strokes], 0);
    }
    auto start_all = std::chrono::steady_clock::now();
    int tries = 0, played = 0;
    // The work a demo takes is bounded in the process's CPU time, which a
    // busy machine does not stretch as it stretches the wall clock.
    auto cpu_seconds = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    };
    auto try_demo = [&](const std::string& bytes, const std::string& what) {
        write_file(home / "demos/bad.zrdemo", bytes);
        double start = cpu_seconds();
        if (play("@demos/bad.zrdemo")) {
            played++;
            // The reader keeps 64 ticks ahead of the clock: half a second's
            // demo is read to its end within a few ticks.
            for (int i = 0; i < 24; i++) tick();
            session_demo_seek(session, -1.0);
            for (int i = 0; i < 24; i++) tick();
            if (tries % 8 == 0) session_demo_seek(session, 1.0);
        }
        tries++;
        double took = cpu_seconds() - start;
        EXPECT_LT(took, 5.0) << what;
        EXPECT_LE(race->now, 1 << 30) << what;
    };
    for (size_t cut = 0; cut < good.size(); cut++) {
        try_demo(good.substr(0, cut), "cut at " + std::to_string(cut));
        if (HasFailure()) return;
    }
    std::mt19937 random(99);
    for (int i = 0; i < 1000; i++) {
        std::string bad = good;
        int flips = 1 + (int)(random() % 8);
        for (int k = 0; k < flips; k++) bad[random() % bad.size()] = (char)random();
        try_demo(bad, "corruption " + std::to_string(i));
        if (HasFailure()) return;
    }
    printf("%zu truncations and 1000 corruptions (%d played) in %.1f s\n", good.size(), played,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start_all).count());
}
}  // namespace
