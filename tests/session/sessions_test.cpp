// Sessions are values: two races in one process, each with its own world
// and its own loaded track, ticked turn about, end exactly where each ends
// when it runs alone: the same world to the bit, the same standings and the
// same results file. Robots ride their lines (they draw from their race's
// generator), roost flies and the wheels dig ruts into each race's ground.
#include "test_support.h"
#include "core/config.h"
#include "core/files.h"
#include "race/race.h"
#include "race/timing.h"
#include "session/session.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
constexpr int second = 128;

// Two different races on the default track: the number of robots, their
// skill, the seed and the erosion differ.
struct RaceSpec {
    int robots, skill;
    int64_t seed;
    int erosion;
};
const RaceSpec specs[2] = {{3, 2, 21, 4 * 1024}, {4, 1, 22, 0}};

// Where a race stands: its world's hash, its clock, its running order and,
// once final, its results file (without the date it was written).
struct Outcome {
    uint64_t world = 0;
    int now = 0;
    std::vector<int> order;
    std::vector<int> passed;
    std::string results;
    std::vector<float> heights;
    bool operator==(const Outcome& o) const {
        return world == o.world && now == o.now && order == o.order && passed == o.passed && results == o.results &&
               heights == o.heights;
    }
};

struct TwoSessions : ::testing::Test {
    TempDir home;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        track_list_build();
        config_defaults();
    }
    void TearDown() override {
        model_collect(true);
        track_list_free();
        files_free_index();
    }
    Session* start(const RaceSpec& spec) {
        Session* s = session_create();
        int picks[rider_slot_count] = {};
        for (int k = 0; k < spec.robots; k++) picks[k] = pick_robot;
        RaceStartRequest r;
        r.track_dir = "rabbithill";
        r.picks = picks;
        r.laps = 1;
        r.skill = spec.skill;
        r.seed = spec.seed;
        r.erosion_setting = spec.erosion;
        r.roost_density = 100;
        EXPECT_EQ(session_start_race(s, r), 1);
        return s;
    }
    // One tick and a frame's digging every second tick (a 64 Hz game); the
    // results file as the race wrote it on the tick its results became
    // final (the other race may write its own later).
    void tick(Session* s, Outcome* out) {
        bool was_final = s->race.results_final;
        session_tick(s);
        if (s->race.now % 2 == 0) session_erosion_frame(s);
        if (!was_final && s->race.results_final) {
            std::string text = read_file(home / "results.txt");
            size_t date = text.find("|Date="), line = text.find('\n');
            ASSERT_LT(date, line);
            out->results = text.substr(0, date) + text.substr(line);
        }
    }
    static void finish(Session* s, Outcome* out) {
        out->world = sim_state_hash(s->sim);
        out->now = s->race.now;
        for (int i = 0; i < s->race.order_count; i++) {
            out->order.push_back(s->race.order[i].slot);
            out->passed.push_back(s->race.order[i].passed);
        }
        out->heights = s->track.terrain.heights;
    }
};
}  // namespace

TEST_F(TwoSessions, TickedTurnAboutEachEndsAsItEndsAlone) {
    // Each race alone until its field has finished the lap.
    Outcome alone[2];
    int ticks[2];
    for (int which : {0, 1}) {
        Session* s = start(specs[which]);
        ASSERT_TRUE(race_has_timing(&s->race));
        int limit = s->race.gate_drop_tick + 150 * second;
        while (!s->race.results_final && s->race.now < limit) tick(s, &alone[which]);
        EXPECT_TRUE(s->race.results_final) << which;
        ticks[which] = s->race.now;
        finish(s, &alone[which]);
        session_destroy(s);
    }
    EXPECT_FALSE(alone[0].results.empty());
    EXPECT_FALSE(alone[1].results.empty());
    EXPECT_NE(alone[0].world, alone[1].world) << "the two races should differ";
    EXPECT_NE(alone[0].results, alone[1].results);
    EXPECT_NE(alone[0].heights, alone[1].heights) << "only the first race digs ruts";

    Session* both[2] = {start(specs[0]), start(specs[1])};
    Outcome together[2];
    while (both[0]->race.now < ticks[0] || both[1]->race.now < ticks[1])
        for (int which : {0, 1})
            if (both[which]->race.now < ticks[which]) tick(both[which], &together[which]);
    for (int which : {0, 1}) finish(both[which], &together[which]);
    EXPECT_TRUE(together[0] == alone[0]);
    EXPECT_TRUE(together[1] == alone[1]);
    EXPECT_EQ(together[0].results, alone[0].results);
    EXPECT_EQ(together[1].results, alone[1].results);
    // Ending one session leaves the other able to go on: its track's
    // models and its world are its own.
    session_destroy(both[0]);
    for (int t = 0; t < second; t++) session_tick(both[1]);
    EXPECT_FALSE(both[1]->sim->step_failed);
    EXPECT_TRUE(both[1]->track.loaded);
    session_destroy(both[1]);
}
