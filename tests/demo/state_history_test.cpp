// The remote state history on its own: states kept in tick order (a
// duplicate tick dropped, a slot out of range refused), the two entries
// around a tick, and the record a rider seen at a tick is posed with:
// interpolated between its states, extrapolated along its motion for at
// most 64 ticks past the newest one and held there.
#include "demo/state_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// A compact state whose x position code is X (24 bits) and whose frame is
// turned by ANGLE about x (its quaternion's w and x, coded in 16 bits from
// [-1, 1]).
std::vector<uint8_t> state_with(uint32_t x, double angle) {
    std::vector<uint8_t> s(compact_state_size, 0);
    s[0] = (uint8_t)x, s[1] = (uint8_t)(x >> 8), s[2] = (uint8_t)(x >> 16);
    const double q[4] = {std::cos(angle / 2), std::sin(angle / 2), 0, 0};
    for (int i = 0; i < 4; i++) {
        auto code = (uint16_t)((q[i] + 1) / 2 * 65535 + 0.5);
        s[9 + 2 * i] = (uint8_t)code, s[10 + 2 * i] = (uint8_t)(code >> 8);
    }
    return s;
}
uint32_t x_of(const uint8_t* s) { return s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16; }
double quat_w(const uint8_t* s) { return (s[9] | s[10] << 8) / 32767.5 - 1; }

struct History : ::testing::Test {
    StateHistories histories;
    const StateHistory& h = histories.slot[3];
    void add(int tick, uint32_t x, double angle = 0) {
        std::vector<uint8_t> s = state_with(x, angle);
        ASSERT_TRUE(state_history_add(&histories, 3, tick, s.data(), compact_state_size)) << tick;
    }
    // The x code of the record posed at tick T.
    uint32_t x_at(int t) {
        int a, b;
        EXPECT_TRUE(state_history_bracket(h, t, &a, &b));
        uint8_t out[compact_state_size];
        state_history_blend(h, a, b, t, out);
        return x_of(out);
    }
};
}  // namespace

TEST_F(History, StatesAreKeptInTickOrder) {
    add(108, 3000);
    add(100, 1000);
    add(104, 2000);
    std::vector<uint8_t> again = state_with(9999, 0.0);
    EXPECT_FALSE(state_history_add(&histories, 3, 104, again.data(), compact_state_size)) << "a duplicate tick";
    EXPECT_FALSE(state_history_add(&histories, rider_slot_count, 104, again.data(), compact_state_size));
    EXPECT_FALSE(state_history_add(&histories, 3, 112, again.data(), 12)) << "a record of no known length";
    EXPECT_EQ(state_history_newest_tick(&histories, 3), 108);
    EXPECT_EQ(state_history_newest_tick(&histories, 4), -1);
    // The entries around a tick: the newest two past the newest state, the
    // oldest two before the oldest.
    struct Case {
        int t, a_tick, b_tick;
    } cases[] = {{102, 100, 104}, {104, 100, 104}, {106, 104, 108}, {200, 104, 108}, {50, 100, 104}};
    for (const Case& c : cases) {
        int a, b;
        ASSERT_TRUE(state_history_bracket(h, c.t, &a, &b)) << c.t;
        EXPECT_EQ(h.entry[a].tick, c.a_tick) << c.t;
        EXPECT_EQ(h.entry[b].tick, c.b_tick) << c.t;
    }
    int a, b;
    EXPECT_FALSE(state_history_bracket(histories.slot[4], 100, &a, &b)) << "an empty history";
}

TEST_F(History, RidersAreInterpolatedThenExtrapolatedUpTo64TicksAndHeld) {
    add(100, 1000, 0.8);
    add(104, 1100, 0.4);
    struct Case {
        int t;
        uint32_t x;
    } cases[] = {
        {100, 1000},  // on a state
        {102, 1050},  // between the two
        {104, 1100},  // the newest
        {110, 1250},  // past it, on along the motion
        {168, 2700},  // 64 ticks past the newest
        {500, 2700},  // and held there
    };
    for (const Case& c : cases) EXPECT_EQ(x_at(c.t), c.x) << "tick " << c.t;
    // Orientations turn no further than the newest state's.
    int a, b;
    ASSERT_TRUE(state_history_bracket(h, 150, &a, &b));
    uint8_t out[compact_state_size];
    state_history_blend(h, a, b, 150, out);
    EXPECT_NEAR(quat_w(out), std::cos(0.2), 1e-4);
}
