/*
 * Keeps each rider slot's compact states in a tick-ordered ring and turns them into the record
 * each remote rider is posed with. state_history_add inserts in tick order, state_history_bracket
 * finds the two entries around a seen tick, state_history_blend mixes their encoded fields
 * directly in the compact byte layout, and state_history_pose_remote runs both for every remote
 * slot and hands the result to compact_state_apply. Empty entries carry tick -1, which stops every
 * backward walk.
 */
#include "demo/state_history.h"
#include "core/log.h"
#include "core/messages.h"
#include "race/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// prev_pos(0) is 127; next_pos(127) is 0.
int prev_pos(int i) { return (i + state_history_size - 1) % state_history_size; }
int next_pos(int i) { return (i + 1) % state_history_size; }

uint32_t get24(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16; }
void put24(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 3; i++) b[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get16(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8; }
void put16(uint8_t* b, uint32_t v) {
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
}
// Nearest code of SCALE for a fraction clamped to [0, 1], so extrapolated values saturate: 0.5 at
// 255 gives 128, 1.2 gives 255.
uint32_t stored(double x, double scale) {
    x = std::clamp(x, 0.0, 1.0);
    return (uint32_t)(x * scale + 0.5);
}

// The stored quaternion: w, x, y, z as 16-bit codes of [-1, 1]. Its layout
// is the compact state's; only the decode and encode of each 16-bit
// component is needed to blend.
void get_quat(const uint8_t* b, double q[4]) {
    // Code 0 decodes to -1 and 65535 to 1.
    for (int i = 0; i < 4; i++) q[i] = (double)get16(b + 2 * i) / 32767.5 - 1.0;
}
void put_quat(uint8_t* b, const double q[4]) {
    for (int i = 0; i < 4; i++) put16(b + 2 * i, stored((q[i] + 1.0) / 2.0, 65535));
}
// Normalised linear blend; A is negated for a negative dot product, since q and -q are the same
// rotation, so the blend takes the shorter arc.
void blend_quat(const uint8_t* qa, const uint8_t* qb, double e, uint8_t* out) {
    double a[4], b[4], r[4], dot = 0, len = 0;
    get_quat(qa, a);
    get_quat(qb, b);
    for (int i = 0; i < 4; i++) dot += a[i] * b[i];
    if (dot < 0)
        for (double& v : a) v = -v;
    for (int i = 0; i < 4; i++) {
        r[i] = a[i] + (b[i] - a[i]) * e;
        len += r[i] * r[i];
    }
    len = std::sqrt(len);
    if (len > 0)
        for (double& v : r) v /= len;
    put_quat(out, r);
}
}  // namespace

void state_history_clear_all(StateHistories* histories) {
    for (StateHistory& h : histories->slot) h = StateHistory{};
}

// Example: ticks 10, 20, 30 at positions 0 to 2 and tick 25: the walk stops at 20, newest becomes
// 3, 30 moves up to 3 and 25 lands at 2. In a full ring the position after the newest holds the
// oldest entry, which the shift overwrites.
bool state_history_add(StateHistories* histories, int slot, int tick, const uint8_t* state, int length) {
    if (slot < 0 || slot >= rider_slot_count) {
        log_printf("add_state_to_history: slot out of range\n");
        return false;
    }
    if (length != compact_state_size && length != compact_state_size_v4) return false;
    StateHistory& h = histories->slot[slot];
    // The first entry (from the newest back) whose tick is not after TICK.
    int at = h.newest, steps = 0;
    while (steps < state_history_size && h.entry[at].tick > tick) {
        at = prev_pos(at);
        steps++;
    }
    if (steps < state_history_size && h.entry[at].tick == tick) return false;
    // Entries newer than the new one move up one position.
    int insert = steps < state_history_size ? next_pos(at) : next_pos(h.newest);
    h.newest = next_pos(h.newest);
    for (int i = h.newest; i != insert; i = prev_pos(i)) h.entry[i] = h.entry[prev_pos(i)];
    StateEntry& e = h.entry[insert];
    e.tick = tick;
    // A 26-byte version-4 state is zero-padded.
    memset(e.state, 0, sizeof e.state);
    memcpy(e.state, state, (size_t)length);
    h.unsaved = std::min(h.unsaved + 1, state_history_size);
    return true;
}

int state_history_newest_tick(const StateHistories* histories, int slot) {
    if (slot < 0 || slot >= rider_slot_count) return -1;
    const StateHistory& h = histories->slot[slot];
    return h.entry[h.newest].tick;
}

// Walks back to the first entry before T; it and its successor bracket T. When T is after the
// newest, A is the one before the newest and the blend extrapolates; when no entry is before T, A
// and B are the two oldest.
bool state_history_bracket(const StateHistory& h, int t, int* a, int* b) {
    if (t < 0) t = 0;
    if (h.entry[h.newest].tick < 0) return false;
    int at = h.newest;
    for (int steps = 0; steps < state_history_size; steps++) {
        const StateEntry& e = h.entry[at];
        if (e.tick < 0) {
            // The two oldest filled entries.
            *a = next_pos(at);
            *b = h.entry[next_pos(*a)].tick >= 0 && *a != h.newest ? next_pos(*a) : *a;
            return true;
        }
        if (e.tick < t) {
            if (at == h.newest) {
                *b = at;
                *a = h.entry[prev_pos(at)].tick >= 0 ? prev_pos(at) : at;
            } else {
                *a = at;
                *b = next_pos(at);
            }
            return true;
        }
        at = prev_pos(at);
    }
    // Every entry is at or after T: the two oldest.
    *a = next_pos(h.newest);
    *b = *a == h.newest ? *a : next_pos(*a);
    return true;
}

void state_history_blend(const StateHistory& h, int a, int b, int t, uint8_t out[compact_state_size]) {
    const StateEntry& ea = h.entry[a];
    const StateEntry& eb = h.entry[b];
    int c = ea.tick, d = eb.tick;
    // T not after A (before every stored tick) or a single entry: A's record.
    if (c == d || c >= t) {
        memcpy(out, ea.state, compact_state_size);
        return;
    }
    if (t == d) {
        memcpy(out, eb.state, compact_state_size);
        return;
    }
    // C 100, D 110, T 105 gives 0.5; T 200 is capped at D + 64 = 174, giving 7.4. Position codes
    // (bytes 0-8) use E and extrapolate; other fields use E1, which is E capped at 1.
    double e = (double)(std::min(t, d + state_extrapolate_max) - c) / (double)(d - c);
    if (e == 0 || h.version == 4) {
        memcpy(out, ea.state, compact_state_size);
        return;
    }
    double e1 = std::min(e, 1.0);
    const uint8_t *sa = ea.state, *sb = eb.state;
    for (int i = 0; i < 9; i += 3) {
        double va = get24(sa + i) / 16777215.0, vb = get24(sb + i) / 16777215.0;
        put24(out + i, stored(va + (vb - va) * e, 16777215));
    }
    blend_quat(sa + 9, sb + 9, e1, out + 9);
    blend_quat(sa + 26, sb + 26, e1, out + 26);
    for (int i = 17; i <= 19; i++) {
        double va = sa[i] / 255.0, vb = sb[i] / 255.0;
        out[i] = (uint8_t)stored(va + (vb - va) * e1, 255);
    }
    // The lowest bit of byte 18 is always cleared.
    out[18] &= (uint8_t)~1u;
    for (int i : {20, 22, 24, 37}) {
        double va = get16(sa + i) / 65535.0, vb = get16(sb + i) / 65535.0;
        put16(out + i, stored(va + (vb - va) * e1, 65535));
    }
    // Wheel angles: a fraction of a turn, the short way round, favouring
    // forward rotation.
    for (int i = 34; i <= 35; i++) {
        double va = sa[i] / 255.0, vb = sb[i] / 255.0;
        // B up to an eighth of a turn behind A is approached backwards, anything else forwards: A
        // 0.9 and B 0.1 make A -0.1 and give 0.0 at E1 0.5.
        if (va - 0.125 > vb)
            va -= 1;
        else if (vb > va + 0.875)
            vb -= 1;
        double x = va + (vb - va) * e1;
        if (x < 0) x += 1;
        out[i] = (uint8_t)stored(x, 255);
    }
    out[36] = sa[36];
}

void state_history_pose_remote(const StateHistories* histories, const Race* race, Sim* sim, int t) {
    if (!sim->terrain) return;
    float extent = sim->terrain->world_size, y_min = sim->terrain->min_height;
    for (int s = 0; s < rider_slot_count; s++) {
        Rider* r = sim->riders[s];
        if (!r || race->slot_kind[s] != slot_remote) continue;
        const StateHistory& h = histories->slot[s];
        int a, b;
        if (!state_history_bracket(h, t, &a, &b)) continue;
        uint8_t chosen[compact_state_size];
        state_history_blend(h, a, b, t, chosen);
        int length = h.version == 4 ? compact_state_size_v4 : compact_state_size;
        int version = h.version == 4 ? 4 : 5;
        int c = h.entry[a].tick;
        // K is the span the blend used; the older record goes along only for a positive span
        // between distinct entries.
        int k = std::min(t, h.entry[b].tick + state_extrapolate_max) - c;
        const uint8_t* previous = k > 0 && a != b ? h.entry[a].state : nullptr;
        compact_state_apply(r, chosen, previous, length, version, k, extent, y_min);
    }
}
