// The race tick on the default track with ridden bikes: the starting gates
// hold the riders until the drop and then fall (also under a bike held on
// the throttle), a whole race of robots ends with final results and a
// results file, ruts, and the time trial's attempts and laps with their
// demos. The robots ride the centreline autopilot here (robots on their
// lines have tests of their own).
#include "test_support.h"
#include "core/config.h"
#include "core/files.h"
#include "core/messages.h"
#include "demo/demo.h"
#include "race/race.h"
#include "race/timing.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int second = 128;

struct RaceTick : ::testing::Test {
    TempDir home;
    Session* session = session_create();
    Race* race = &session->race;
    Sim* sim = session->sim;
    LoadedTrack& track = session->track;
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
    void start(const int* picks, int laps, int64_t seed, int erosion = 0, int gate_drop = -1) {
        RaceStartRequest r;
        r.track_dir = "rabbithill";
        r.picks = picks;
        r.laps = laps;
        r.seed = seed;
        r.erosion_setting = erosion;
        r.gate_drop_tick = gate_drop;
        ASSERT_EQ(session_start_race(session, r), 1);
    }
    // How far the front wheel of SLOT stands ahead of its starting gate's
    // hinge along the heading (negative: behind it).
    float ahead_of_gate(int slot) {
        const StartSlot& s = track.objects.start_slots[(size_t)slot];
        const Statue& gate = track.objects.statues[(size_t)s.statue];
        const dReal* w = dBodyGetPosition(sim->riders[slot]->body[body_front_wheel]);
        // Heading a faces (-sin a, -cos a).
        return (float)(-(w[0] - gate.x) * std::sin(s.angle) - (w[2] - gate.z) * std::cos(s.angle));
    }
    // How far the gate statue's up axis is tilted from where it was placed.
    float gate_tilt(int slot) {
        const Statue& gate = track.objects.statues[(size_t)track.objects.start_slots[(size_t)slot].statue];
        const float* placed = race->gate_placed[slot];
        float d = 0;
        for (int row = 0; row < 3; row++) d += gate.orientation[3 * row + 1] * placed[3 * row + 1];
        return std::acos(std::fmin(1.0f, d));
    }
};

TEST_F(RaceTick, GatesHoldTheRidersUntilTheDropAndThenFall) {
    // The player in slot 0 rides into its gate; robots wait in 1 to 3.
    int picks[rider_slot_count] = {pick_human, pick_robot, pick_robot, pick_robot};
    start(picks, 1, 7);
    EXPECT_GE(race->gate_drop_tick, 13 * second);
    EXPECT_LE(race->gate_drop_tick, 15 * second);
    EXPECT_EQ(race->viewed_slot, 0);
    for (int s = 0; s < 4; s++) EXPECT_NEAR(gate_tilt(s), 3 * 3.14159265f / 16, 1e-4) << s;
    Rider* player = sim->riders[0];
    float closest[4] = {-99, -99, -99, -99};
    int down[4] = {-1, -1, -1, -1};
    float held_after_drop = -1;
    while (race->now < race->gate_drop_tick + 5 * second) {
        int since_drop = race->now - race->gate_drop_tick;
        // Throttle against the gate until the drop; then the player backs
        // off it for a second (a gate a rider leans on waits a moment) and rides.
        bool backing = since_drop > 0 && since_drop <= second;
        rider_set_throttle(player, race->now > 2 * second && !backing ? 0.4f : 0);
        rider_set_back_up(player, backing ? 1 : 0);
        session_tick(session);
        for (int s = 0; s < 4; s++) {
            if (since_drop <= 0) closest[s] = std::fmax(closest[s], ahead_of_gate(s));
            if (down[s] < 0 && race->gate_angle[s] == 0) down[s] = since_drop + 1;
        }
        if (since_drop == 3) held_after_drop = race->gate_angle[0];
        if (since_drop <= 0) {
            ASSERT_EQ(race->next_gate[0], 0);
        }
    }
    EXPECT_EQ(held_after_drop, 1.0f) << "the player's bike leant on its gate";
    for (int s = 0; s < 4; s++) {
        SCOPED_TRACE(s);
        // Behind the gate until the drop, the player pressed up to it.
        EXPECT_LT(closest[s], -2.5f);
        EXPECT_GT(down[s], 0);
        EXPECT_LE(down[s], s == 0 ? 2 * second : second);
        EXPECT_NEAR(gate_tilt(s), 0, 1e-4);
        // Everyone is off the line.
        EXPECT_GT(ahead_of_gate(s), 10);
        EXPECT_EQ(sim->riders[s]->crash_count, 0);
    }
    EXPECT_GT(closest[0], closest[1] + 0.5f) << "the player's bike did not press against its gate";
}

TEST_F(RaceTick, AThreeLapRaceOfFourBikesEndsWithFinalResults) {
    int picks[rider_slot_count] = {pick_robot, pick_robot, pick_robot, pick_robot};
    start(picks, 3, 11);
    int limit = race->gate_drop_tick + 6 * 60 * second;
    while (!race->results_final && race->now < limit) session_tick(session);
    ASSERT_TRUE(race->results_final) << "the race did not end in 6 minutes";
    EXPECT_EQ(race->result_count, 4);
    for (int i = 0; i < race->result_count; i++) {
        int s = race->results[i].slot;
        SCOPED_TRACE(s);
        EXPECT_TRUE(race_finished(race, s));
        EXPECT_EQ(race_laps_completed(race, s), 3);
        // A lap of the default track takes over a minute.
        EXPECT_GT(race_lap_time(race, s, race_best_lap(race, s)), 60);
    }
    std::string results = read_file(home / "results.txt");
    EXPECT_EQ(results.substr(0, results.find("|Date=")), "Time=0.00|Laps=3|Track=rabbithill");
    EXPECT_EQ(split_lines(results).size(), 2u + 4u + 4u * 5u);
}

TEST_F(RaceTick, TimeTrialStartsBeforeTheFinishLineAndRestartsFurtherBack) {
    start(nullptr, 0, 5);
    EXPECT_TRUE(race->time_trial);
    EXPECT_EQ(race->now, time_trial_start_tick);
    EXPECT_EQ(race->laps, time_trial_laps);
    EXPECT_EQ(race->time_limit, 0);
    ASSERT_NE(sim->riders[0], nullptr);
    EXPECT_EQ(race->slot_kind[0], slot_local);
    for (int s = 1; s < rider_slot_count; s++) EXPECT_EQ(sim->riders[s], nullptr);
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    EXPECT_EQ(race->next_gate[0], first - 1);
    // Placed at the gate two before the finish line, the third attempt at
    // the one before that.
    auto at_gate = [&](long long index) {
        const TimingGate& g = track.objects.gates[(size_t)race_gate_for_index(race, index)];
        const dReal* p = dBodyGetPosition(sim->riders[0]->body[body_frame]);
        return std::hypot(p[0] - g.centre[0], p[2] - g.centre[2]) < 6;
    };
    EXPECT_TRUE(at_gate(first + normal - 3));
    session_time_trial_abort_check(session, 1, true);
    EXPECT_TRUE(at_gate(first + normal - 4));
    // Held down it restarts once; off the throttle it never goes back.
    session_time_trial_abort_check(session, 1, true);
    EXPECT_TRUE(at_gate(first + normal - 4));
    session_time_trial_abort_check(session, 0, true);
    // The throttle brings the attempts back to the start.
    rider_set_throttle(sim->riders[0], 1);
    session_time_trial_abort_check(session, 0, true);
    session_time_trial_abort_check(session, 1, true);
    EXPECT_TRUE(at_gate(first + normal - 3));
    // Switched off, backing up restarts nothing.
    session_time_trial_abort_check(session, 0, false);
    session_time_trial_abort_check(session, 1, false);
    EXPECT_TRUE(at_gate(first + normal - 3));
}

TEST_F(RaceTick, RobotsDigRutsOnlyWhileErosionIsOn) {
    int picks[rider_slot_count] = {pick_robot, pick_robot, pick_robot};
    for (bool erosion : {false, true}) {
        SCOPED_TRACE(erosion);
        start(picks, 1, 5, erosion ? 4 * 1024 : 0, 64);
        while (race->now < 6 * second) session_tick(session);
        EXPECT_EQ(race->erosion.count > 0, erosion);
        ErosionFrame f = session_erosion_frame(session);
        EXPECT_EQ(f.taken > 0, erosion);
        EXPECT_EQ(track.terrain.heights != track.terrain.base_heights, erosion);
    }
    // The next race starts on the ground as loaded, with nothing queued.
    start(picks, 1, 5, 4 * 1024, 64);
    EXPECT_EQ(race->erosion.count, 0);
    EXPECT_EQ(track.terrain.heights, track.terrain.base_heights);
}

TEST_F(RaceTick, TheSameSeedDigsTheSameRuts) {
    int picks[rider_slot_count] = {pick_robot, pick_robot, pick_robot};
    // A few seconds of racing with a frame's digging every second tick (a
    // 64 Hz game, as the race runner does it): the ruts change the ground
    // the wheels then ride, so the world must follow them tick for tick.
    auto ride = [&](int64_t seed, std::vector<float>* heights) {
        start(picks, 1, seed, 4 * 1024, 64);
        while (race->now < 5 * second) {
            session_tick(session);
            if (race->now % 2 == 0) session_erosion_frame(session);
        }
        *heights = track.terrain.heights;
        return sim_state_hash(sim);
    };
    std::vector<float> first, again;
    uint64_t world = ride(5, &first);
    ASSERT_NE(first, track.terrain.base_heights);
    // The second race starts on the ground as loaded, with fresh strokes
    // and an empty queue, and digs exactly the same.
    EXPECT_EQ(ride(5, &again), world);
    EXPECT_TRUE(first == again);
}

TEST_F(RaceTick, AFullErosionQueueIsReportedOnceARun) {
    int picks[rider_slot_count] = {pick_robot};
    messages_clear();
    std::vector<ErodePoint> flood(erosion_queue_size + 1, ErodePoint{10, 10, 0, 1, 3});
    for (int r = 0; r < 2; r++) {
        start(picks, 1, 5, 4 * 1024, 64);
        EXPECT_EQ(race->erosion.count, 0);
        erosion_queue_push(&race->erosion, flood.data(), (int)flood.size());
        EXPECT_EQ(race->erosion.count, erosion_queue_size);
    }
    int said = 0;
    for (int i = 0; message_recent(i); i++) said += std::string(message_recent(i)) == "Erode queue full!";
    EXPECT_EQ(said, 1);
}

TEST_F(RaceTick, DirtWaitsNearTheFirstLocalRider) {
    int picks[rider_slot_count] = {pick_robot, pick_human};
    start(picks, 1, 5, 4 * 1024);
    const dReal* p = dBodyGetPosition(sim->riders[1]->body[body_frame]);
    ErodePoint under{(float)p[0] + 3, (float)p[2], 0, 1, 8};
    erosion_queue_push(&race->erosion, &under, 1);
    ErosionFrame f = session_erosion_frame(session);
    EXPECT_TRUE(f.deferred);
    EXPECT_EQ(race->erosion.count, 1);
    EXPECT_EQ(race->erosion.deferral, race->now + 256);
    race->now += 256;
    EXPECT_EQ(session_erosion_frame(session).taken, 1);
}
}  // namespace

// The time trial's laps on the small fixture track, the player moved from
// gate to gate by hand: each lap line crossed starts the next timed lap and
// keeps the best lap; each lap is recorded into "lastlap" (in place, from
// its start); the lap just ridden becomes "fastlap" when there was no ghost
// or the ghost was behind, and the ghost of "fastlap" rides the next lap in
// slot 1.
TEST_F(RaceTick, TimeTrialLapsRestartAtTheLineWithTheirDemos) {
    track_list_free();
    files_free_index();
    files_set_search_dirs(home.path.c_str(), (test_build_dir() + "/fixtures").c_str());
    files_build_index();
    track_list_build();
    std::string fastlap = home / "tinyhill/fastlap.zrdemo", lastlap = home / "tinyhill/lastlap.zrdemo";
    RaceStartRequest r;
    r.track_dir = "tinyhill";
    r.seed = 3;
    ASSERT_EQ(session_start_race(session, r), 1);
    ASSERT_TRUE(race->time_trial);
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    ASSERT_EQ(race->next_gate[0], first - 1);
    EXPECT_FALSE(demo_recording(&session->demo));
    EXPECT_FALSE(demo_playing(&session->demo));
    // Stands the player just past the gate of index K, 1 s on.
    auto pass = [&](long long k) {
        const TimingGate& g = track.objects.gates[(size_t)race_gate_for_index(race, k)];
        rider_place(sim->riders[0], g.centre[0] + 3 * g.forward[0], g.centre[2] + 3 * g.forward[2],
                    std::atan2(-g.forward[0], -g.forward[2]));
        race->now += second - 1;
        int at = race->now;
        session_tick(session);
        return at;
    };
    // Over the line: the first timed lap starts (the lap before it was not
    // ridden whole, so it has no time) and is recorded; nothing to keep yet.
    pass(first - 1);
    int start = race->now;
    EXPECT_EQ(race->next_gate[0], first);
    EXPECT_EQ(race_gate_tick(race, 0, first - 1), start);
    EXPECT_EQ(race->trial.last_lap, 0);
    EXPECT_EQ(race->trial.best_lap, 0);
    EXPECT_FALSE(file_exists(fastlap));
    EXPECT_TRUE(demo_recording(&session->demo));
    EXPECT_EQ(race->slot_kind[1], slot_empty);

    // Three laps, each a second slower than the one before: the first
    // becomes the ghost (there was none), the second too (the ghost is held
    // back behind the player), not the third (the ghost is ahead).
    int best = 0;
    std::string kept;
    for (int lap = 0; lap < 3; lap++) {
        SCOPED_TRACE(lap);
        int end = 0;
        std::string so_far;  // "lastlap" as the lap's last gate is reached
        for (int k = first; k < first + normal; k++) {
            if (k == first + normal - 1) {
                race->now += lap * second;
                if (lap == 1) race_cut_history(race, 1, first - 1);
                if (lap == 2) race->next_gate[1] = first + normal + 1;
                so_far = read_file(lastlap);
            }
            end = pass(k);
        }
        int ticks = end - start;
        if (lap == 0) best = ticks;
        EXPECT_EQ(race->trial.last_lap, ticks);
        EXPECT_EQ(race->trial.best_lap, best);
        EXPECT_EQ(race_laps_completed(race, 0), 1);
        EXPECT_EQ(race->next_gate[0], first);
        start = race->now;
        EXPECT_EQ(race_gate_tick(race, 0, first - 1), start);
        // The next lap is recording, into "lastlap" from its start.
        auto header = [](const std::string& name, long* body) {
            DemoHeader h;
            ZFile* f = file_open(name.c_str(), "rb");
            EXPECT_NE(f, nullptr) << name;
            if (!f) return -1;
            EXPECT_TRUE(demo_header_parse(f, &h, body)) << name;
            file_close(f);
            return h.riders;
        };
        long body = 0;
        EXPECT_EQ(header(lastlap, &body), 1);
        EXPECT_GE((long)read_file(lastlap).size(), body);
        EXPECT_TRUE(demo_recording(&session->demo));
        // The lap just ridden was closed whole: when kept it is "fastlap",
        // as it was written up to its last gate and then what was pending.
        if (lap < 2) {
            kept = read_file(fastlap);
            EXPECT_EQ(kept.compare(0, so_far.size(), so_far), 0);
            EXPECT_EQ(header(fastlap, &body), 1);
            EXPECT_GT((long)kept.size(), body);
        }
        EXPECT_EQ(read_file(fastlap), kept);
        // The ghost of the fastest lap rides the next lap from the line.
        EXPECT_TRUE(demo_playing(&session->demo));
        EXPECT_EQ(race->slot_kind[1], slot_remote);
        ASSERT_NE(sim->riders[1], nullptr);
        EXPECT_EQ(race->next_gate[1], first - 1);
        EXPECT_EQ(race->slot_kind[2], slot_empty);
    }
    // Backing up restarts the attempt: the ghost goes with its demo, and the
    // lap being recorded is closed.
    session_time_trial_abort_check(session, 1, true);
    EXPECT_EQ(race->slot_kind[1], slot_empty);
    EXPECT_EQ(sim->riders[1], nullptr);
    EXPECT_FALSE(demo_playing(&session->demo));
    EXPECT_FALSE(demo_recording(&session->demo));
    EXPECT_EQ(race->next_gate[0], first - 1);
    EXPECT_EQ(race->trial.last_lap, 0);
    EXPECT_EQ(race->trial.best_lap, best);
    EXPECT_EQ(race->order_count, 1);
}

TEST_F(RaceTick, ThrottleHeldThroughTheDropLeavesTheGateAndRidesOn) {
    // The player holds the throttle wide open from the second second on,
    // through the drop, as the game's controls feed it; a robot beside it.
    int picks[rider_slot_count] = {pick_human, pick_robot};
    start(picks, 1, 7);
    Rider* player = sim->riders[0];
    ControlVector controls{};
    ControlStyle style;
    DabLatch latch;
    float held_after_drop = -1, behind_at_drop = 0;
    int down = -1;
    while (race->now < race->gate_drop_tick + 5 * second) {
        int since_drop = race->now - race->gate_drop_tick;
        controls.v[control_throttle] = race->now > 2 * second ? 1.0f : 0.0f;
        rider_apply_controls(player, controls, style, &latch);
        session_tick(session);
        if (since_drop == 0) behind_at_drop = ahead_of_gate(0);
        if (since_drop == 3) held_after_drop = race->gate_angle[0];
        if (down < 0 && race->gate_angle[0] == 0) down = since_drop + 1;
    }
    // The wheel was against the gate at the drop and held it up a moment.
    EXPECT_LT(behind_at_drop, -2.5f);
    EXPECT_EQ(held_after_drop, 1.0f) << "the bike did not lean on its gate";
    EXPECT_GT(down, 0);
    EXPECT_LE(down, second) << "the gate stayed up while the throttle was held";
    EXPECT_NEAR(gate_tilt(0), 0, 1e-4);
    // Off the line and on down the course, upright.
    EXPECT_GT(ahead_of_gate(0), 100);
    EXPECT_EQ(player->crash_count, 0);
    EXPECT_GT(rider_speed(player), 30);
}
