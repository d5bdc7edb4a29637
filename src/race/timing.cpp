/*
 * Tracks each rider's progress through the track's timing gates and turns it into standings,
 * finish judgements, cut penalties and results text. Gate indices run once through the first-lap
 * list and then repeat the normal-lap list. Each slot keeps a history of the tick at which it
 * passed each index, with -1 for missed ones, and a passed count in next_gate. race_test_gates
 * records passes from wheel positions and then calls race_update_standings. That function re-sorts
 * the order and may change a timed race's lap total. Once no rider holds them up, it latches final
 * results with penalties, writing them to the results file when the winner has finished.
 */
#include "race/timing.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "track/objects.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Ticks in one second, used for the staleness limits and the cut allowance below.
constexpr int ticks_per_second = 128;

bool valid_slot(int slot) { return slot >= 0 && slot < rider_slot_count; }

// Laps a passed count stands for, and the index of the lap line behind it.
long long last_lap_line(const Race* race, int passed) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    if (normal <= 0) return first - 1;  // the first lap's finish line is the only one
    // Example: with first 5 and normal 4, passed 11 gives 5 + 4 * (6 / 4) - 1 = 8, the second
    // lap's line, since the lines sit at 4, 8 and 12. The caller only passes counts of at least
    // first.
    return first + (long long)normal * ((passed - first) / normal) - 1;
}

// The tick of the last gate a rider passed (0 when none).
int last_gate_tick(const Race* race, int slot, int passed) {
    // A missed last gate also reads as 0.
    if (passed <= 0) return 0;
    int t = race_gate_tick(race, slot, passed - 1);
    return t >= 0 ? t : 0;
}

// More gates first; equal counts by the earlier last gate; then by slot.
bool entry_before(const RaceEntry& a, const RaceEntry& b) {
    // Example: 12 gates at tick 900 ranks ahead of 11 gates at tick 700, and 12 at 880 ranks ahead
    // of 12 at 900. The slot tie-break keeps the sort order fixed.
    if (a.passed != b.passed) return a.passed > b.passed;
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.slot < b.slot;
}

// Whether the gate of index K is in range of a wheel at (x, z): within the
// gate's radius of its centre, on the forward side of its line.
bool gate_in_range(const Race* race, long long k, float x, float z) {
    // Indices past the lists, and entries that name no gate, are never in range.
    int g = race_gate_for_index(race, k);
    if (g < 0) return false;
    const TimingGate& gate = race->objects->gates[(size_t)g];
    float dx = x - gate.centre[0], dz = z - gate.centre[2];
    // Only x and z count, so the gate is a circle seen from above and height does not matter.
    if (dx * dx + dz * dz > gate.radius * gate.radius) return false;
    // A negative dot product with the forward vector puts the wheel behind the line; exactly on
    // the line counts as in range.
    return dx * gate.forward[0] + dz * gate.forward[2] >= 0;
}

// A remote rider's newest state is older than LIMIT ticks (or there is none).
bool state_older_than(const Race* race, int slot, int limit) {
    // A negative tick means no state was ever received, which counts as older than any limit.
    int t = race->remote_state_tick[slot];
    return t < 0 || race->now - t >= limit;
}

// Whether this rider keeps final results from being worked out. Finished riders never do, and
// race_finished here may latch that flag. A remote rider blocks only while its state is fresh:
// under ten seconds and a tick when offline, under one second when online. A local rider does not
// block while spectating. Every other unfinished rider blocks.
bool rider_blocks_results(Race* race, int slot) {
    if (race_finished(race, slot)) return false;
    int kind = race->slot_kind[slot];
    if (kind == slot_remote && !race->online) return !state_older_than(race, slot, 10 * ticks_per_second + 1);
    if (kind == slot_local && race->spectating) return false;
    if (kind == slot_remote && race->online) return !state_older_than(race, slot, ticks_per_second);
    return true;
}

// The time R needs over the stretch from index O to J (I gates skipped
// between), for the expected time of a cut: -1 when R has no clean time.
double stretch_time(const Race* race, int r, long long o, long long j, long long i) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    auto clean = [&](long long from, long long to) {
        for (long long k = std::max(from, 0LL); k <= to; k++)
            if (race_gate_tick(race, r, k) < 0) return false;
        return true;
    };
    // A stretch that starts in the first lap, or before the first gate when O is -1, exists only
    // once. R's gates O..J must all be recorded, and the time runs from O's tick, or from tick 0
    // when O is -1.
    if (o < first) {
        if (!clean(o, j)) return -1;
        int start = o < 0 ? 0 : race_gate_tick(race, r, o);
        return race_gate_tick(race, r, j) - start;
    }
    if (normal <= 0) return -1;
    // Later stretches repeat each lap, and H is O's place in R's first normal lap. Example: with
    // first 5 and normal 4, O 14 gives H = 5 + 9 % 4 = 6, then 10, 14 and so on.
    long long h = first + (o - first) % normal;
    double sum = 0;
    int laps = 0;
    // A lap's copy counts only while its end index is below R's passed count and all its gates are
    // recorded; the clean copies are averaged. Going I + 1 steps from S reaches the copy of J, as
    // J is O + I + 1.
    for (long long s = h; s + i + 1 < race->next_gate[r]; s += normal) {
        if (!clean(s, s + i + 1)) continue;
        sum += race_gate_tick(race, r, s + i + 1) - race_gate_tick(race, r, s);
        laps++;
    }
    return laps ? sum / laps : -1;
}

// Splits seconds into minutes, seconds and milliseconds, in single
// precision as the results file always had it.
void split_time(float seconds, int* m, int* s, int* ms) {
    // Truncates rather than rounds: 75.4567 s gives 75456 ms, shown as 1:15.456.
    int total = (int)(seconds * 1000.0f);
    *m = total / 60000;
    *s = total / 1000 % 60;
    *ms = total % 1000;
}

// The attribute lets GCC and Clang check the arguments against the format string.
void append_printf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_printf(std::string* out, const char* format, ...) {
    // Each call appends at most 511 characters, since vsnprintf cuts longer output to fit the
    // buffer.
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    *out += buf;
}
}  // namespace

// Timing needs track objects with at least one gate; without them most queries below give their
// empty answer.
bool race_has_timing(const Race* race) { return race->objects && !race->objects->gates.empty(); }
int race_first_lap_gates(const Race* race) { return race->objects ? (int)race->objects->first_lap.size() : 0; }
int race_normal_lap_gates(const Race* race) { return race->objects ? (int)race->objects->normal_lap.size() : 0; }

int race_gate_for_index(const Race* race, long long k) {
    if (!race_has_timing(race) || k < 0) return -1;
    const TrackObjects* o = race->objects;
    int first = (int)o->first_lap.size(), normal = (int)o->normal_lap.size();
    int entry;
    // Indices below first read the first-lap list once, and later ones wrap round the normal-lap
    // list. Example: with first 5 and normal 4, index 11 reads normal_lap[2].
    if (k < first) entry = o->first_lap[(size_t)k];
    else if (normal > 0) entry = o->normal_lap[(size_t)((k - first) % normal)];
    else return -1;
    // The stored entry is reduced modulo gate_no_learn to a gate number; a number outside the gate
    // list gives -1.
    int gate = entry % gate_no_learn;
    return gate >= 0 && gate < (int)o->gates.size() ? gate : -1;
}

bool race_is_lap_line(const Race* race, long long k) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    // Lap lines are the last first-lap index and every normal-th index after it. Example: with
    // first 5 and normal 4, they are 4, 8 and 12.
    if (k == first - 1) return true;
    return normal > 0 && k >= first && (k - (first - 1)) % normal == 0;
}

// An index not yet stored, or a bad slot, reads as -1, the same as a missed gate.
int race_gate_tick(const Race* race, int slot, long long index) {
    if (!valid_slot(slot) || index < 0) return -1;
    const std::vector<int>& h = race->gate_ticks[slot];
    return index < (long long)h.size() ? h[(size_t)index] : -1;
}

bool race_set_gate_tick(Race* race, int slot, long long index, int tick) {
    // Writes at or past max_gate_history fail, and race_test_gates then reports no pass.
    if (!valid_slot(slot) || index < 0 || index >= max_gate_history) return false;
    std::vector<int>& h = race->gate_ticks[slot];
    // Growing the history fills the skipped indices with -1, so gates jumped over read as missed.
    if ((long long)h.size() <= index) h.resize((size_t)index + 1, -1);
    h[(size_t)index] = tick;
    return true;
}

// Sets the passed count to LENGTH and makes the history exactly that long, dropping later ticks or
// padding with -1. Cutting below the passed count clears the finish flag so it can be judged
// again.
void race_cut_history(Race* race, int slot, int length) {
    if (!valid_slot(slot)) return;
    length = std::clamp(length, 0, max_gate_history);
    std::vector<int>& h = race->gate_ticks[slot];
    if ((int)h.size() > length) h.resize((size_t)length);
    h.resize((size_t)length, -1);
    if (length < race->next_gate[slot]) race->finished[slot] = false;
    race->next_gate[slot] = length;
}

// Example: with first 5 and normal 4, passed 4 gives 0, passed 5 gives 1 and passed 9 gives 2. A
// track with no normal lap never counts a lap here.
int race_laps_completed_at(const Race* race, int passed) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    if (!race_has_timing(race) || normal <= 0 || passed < first) return 0;
    return (passed - first) / normal + 1;
}

int race_laps_completed(const Race* race, int slot) {
    return valid_slot(slot) ? race_laps_completed_at(race, race->next_gate[slot]) : 0;
}

// On the first lap this is the passed count; after it, it is the 1-based place of the next gate in
// the normal lap. Example: with first 5 and normal 4, passed 8 gives 4.
int race_lap_position(const Race* race, int slot) {
    if (!valid_slot(slot)) return 0;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race), p = race->next_gate[slot];
    if (p < first || normal <= 0) return p;
    return (p - first) % normal + 1;
}

// A LAP below 0 asks for the last lap completed. Lap 1 runs from the gate drop to the first lap
// line, and lap L runs from lap L - 1's line to its own. A missing tick, or a lap not yet done,
// gives 0.
int race_lap_ticks(const Race* race, int slot, int lap) {
    int done = race_laps_completed(race, slot);
    if (lap < 0) lap = done;
    if (lap < 1 || lap > done) return 0;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    // Example: with first 5 and normal 4, lap 3 ends at index 12 and starts at index 8.
    long long end_index = first + (long long)normal * (lap - 1) - 1;
    int end = race_gate_tick(race, slot, end_index);
    int start = lap == 1 ? race->gate_drop_tick : race_gate_tick(race, slot, end_index - normal);
    if (end < 0 || start < 0) return 0;
    return end - start;
}

float race_lap_time(const Race* race, int slot, int lap) {
    return (float)(race_lap_ticks(race, slot, lap) * tick_seconds);
}

// Lap 1 is left out, as its gate list differs, and fewer than two laps gives 0. Laps with no time
// are skipped, but lap 2 stays the choice when no lap has a time.
int race_best_lap(const Race* race, int slot) {
    int done = race_laps_completed(race, slot);
    if (done < 2) return 0;
    int best = 2;
    int best_ticks = race_lap_ticks(race, slot, 2);
    for (int lap = 3; lap <= done; lap++) {
        int t = race_lap_ticks(race, slot, lap);
        if (t != 0 && (best_ticks == 0 || t < best_ticks)) best = lap, best_ticks = t;
    }
    return best;
}

// The candidates tried, in order, relative to the passed count. One behind
// the rider (-1) is never tried: it is the gate just passed.
bool race_test_gates(Race* race, int slot, float x, float z) {
    // A finished rider records no more gates.
    if (!valid_slot(slot) || !race_has_timing(race) || race->finished[slot]) return false;
    static const int offsets[] = {-3, -2, 0, 1, 2};
    int p = race->next_gate[slot];
    // A missed gate behind the rider makes the gates after it count as
    // missed too, so that a rider who rides back toward a skipped gate is
    // taken back gate by gate; a gate behind found in range and passed
    // clears the mark.
    bool carried = false;
    for (int j : offsets) {
        long long k = (long long)p + j;
        if (k < 0) continue;
        bool recorded = race_gate_tick(race, slot, k) >= 0;
        bool missed = carried || !recorded;
        bool in_range = gate_in_range(race, k, x, z);
        // A lap line not yet recorded cannot be jumped: nothing beyond it counts.
        if (!in_range) {
            // This also holds for candidates behind the rider: an unrecorded lap line two or three
            // back that is out of range ends the test before any gate ahead is tried.
            if (race_is_lap_line(race, k) && !recorded) return false;
            // A gate out of range passes its missed state on to the next candidate.
            carried = missed;
            continue;
        }
        // A gate behind the rider that it already passed is ignored.
        if (j < 0 && !missed) {
            carried = false;
            continue;
        }
        // A pass behind the rider moves the passed count back to just after it, and the later
        // history is kept. Indices skipped by a forward jump stay -1.
        if (!race_set_gate_tick(race, slot, k, race->now)) return false;
        race->next_gate[slot] = (int)k + 1;
        if (g_verbose) log_printf("Rider %d through gate %lld at tick %d\n", slot, k, race->now);
        int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
        int passed = race->next_gate[slot];
        // The rider has just crossed a lap line when its passed count sits right after one; with
        // no normal lap, only the first lap's line counts.
        bool lap_done = normal > 0 ? passed >= first && (passed - first) % normal == 0 : passed == first;
        if (lap_done) {
            // FINISH is the index of the final lap line. Example: with first 5, normal 4 and four
            // laps, it is 16.
            long long finish = race->total_laps > 0 ? first + (long long)normal * (race->total_laps - 1) - 1 : 0;
            // The order read here was sorted before this pass, so it shows whether the leader had
            // already finished.
            bool leader_through = race->order_count > 0 && race->order[0].passed > finish;
            // The rider is flagged at this line if the leader is through, its own laps reach the
            // total, or the track has no normal lap and the race has laps.
            if (leader_through || race_laps_completed_at(race, passed) >= race->total_laps ||
                (normal <= 0 && race->total_laps > 0))
                race->finished[slot] = true;
        }
        // Standings are refreshed after every recorded pass.
        race_update_standings(race);
        return true;
    }
    return false;
}

// Besides the latched flag, a rider counts as finished once it has crossed a lap line no earlier
// than the leader crossed the final line. Index 0 serves as the finish when total_laps is 0 or
// less. A positive result latches, so this takes a non-const race.
bool race_finished(Race* race, int slot) {
    if (!valid_slot(slot) || !race_has_timing(race)) return false;
    if (race->finished[slot]) return true;
    if (race->slot_kind[slot] == slot_empty || race->order_count == 0) return false;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    int p = race->next_gate[slot];
    if (p < first) return false;  // still on the first lap
    const RaceEntry& leader = race->order[0];
    int t = race->total_laps, finish_tick;
    if (t > 0) {
        long long finish = first + (long long)std::max(normal, 0) * (t - 1) - 1;
        // The leader has not passed the final line yet, so nobody has finished.
        if (leader.passed <= finish) return false;
        finish_tick = race_gate_tick(race, leader.slot, finish);
    } else {
        if (leader.passed < 1) return false;
        finish_tick = race_gate_tick(race, leader.slot, 0);
    }
    if (finish_tick < 0) return false;
    int at_line = race_gate_tick(race, slot, last_lap_line(race, p));
    if (at_line < 0 || at_line < finish_tick) return false;
    race->finished[slot] = true;
    return true;
}

void race_update_standings(Race* race) {
    // Once results are final, neither the order nor the results change.
    if (race->results_final) return;
    int n = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        if (race->slot_kind[s] == slot_empty) continue;
        int p = race->next_gate[s];
        // Empty slots are left out, so ORDER holds only the non-empty ones.
        race->order[n++] = RaceEntry{s, p, last_gate_tick(race, s, p)};
    }
    race->order_count = n;
    std::sort(race->order, race->order + n, entry_before);
    if (!race_has_timing(race) || n == 0) return;

    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    const RaceEntry& leader = race->order[0];
    bool leader_first_lap = leader.passed < first || normal <= 0;
    // Set once, when the clock first reaches half the time limit after the drop. It is 1 while the
    // leader is on its first lap, otherwise the lap the leader is on.
    if (race->halfway_lap == unlimited_laps && (long long)race->now >= race->gate_drop_tick + race->time_limit / 2)
        race->halfway_lap = leader_first_lap ? 1 : (leader.passed - first) / normal + 2;
    long long limit_tick = (long long)race->gate_drop_tick + race->time_limit;
    if (race->time_limit != 0 && race->now >= limit_tick) {
        // The race ends race laps after the first lap line crossing at or
        // after the time limit.
        int f = leader_first_lap ? 1 : std::max(1, std::min(race->total_laps, (leader.passed - first) / normal));
        for (;;) {
            long long line = first + (long long)std::max(normal, 0) * (f - 1) - 1;
            // H is the earliest tick at which any rider crossed lap F's line, or -1 when nobody
            // has.
            int h = -1;
            for (int i = 0; i < n; i++) {
                int t = race_gate_tick(race, race->order[i].slot, line);
                if (t >= 0 && (h < 0 || t < h)) h = t;
            }
            if (h < 0) break;
            // Example: with laps 2, if lap 3's line was first crossed before the limit, total_laps
            // becomes at least 6. If lap 4's line was then first crossed at or after it,
            // total_laps is cut to 6.
            if (h >= limit_tick) {
                race->total_laps = std::min(race->total_laps, race->laps + f);
                break;
            }
            race->total_laps = std::max(race->total_laps, race->laps + f + 1);
            // Without a normal lap there is no later line to look at.
            if (normal <= 0 || f >= unlimited_laps) break;
            f++;
        }
    }

    // Final results wait while any rider in the order still blocks them, and each later call tries
    // again.
    for (int i = 0; i < n; i++)
        if (rider_blocks_results(race, race->order[i].slot)) return;
    int m = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        if (race->slot_kind[s] == slot_empty) continue;
        RaceEntry e{s, race->next_gate[s], last_gate_tick(race, s, race->next_gate[s])};
        int penalty = race_cut_penalty(race, s);
        int best = race_lap_ticks(race, s, race_best_lap(race, s));
        // Whole laps come off a penalty longer than the best lap.
        if (race_laps_completed(race, s) >= 2 && best > 0 && best < penalty) {
            while (e.passed > first) {
                e.passed -= normal;
                penalty -= best;
                if (penalty <= best) break;
            }
        }
        // The penalty is added to the last gate tick, so it counts in the sort and in every
        // reported time.
        e.tick += penalty;
        race->results[m++] = e;
    }
    race->result_count = m;
    std::sort(race->results, race->results + m, entry_before);
    race->results_final = true;
    log_printf("Final results: %d riders\n", m);
    // The results file is written only when the winner has finished.
    if (m > 0 && race_finished(race, race->results[0].slot)) race_write_results(race);
}

// A rider is off course when its time over a recent stretch reaches a reference rider's time over
// the gate leg at the stretch end. That time is scaled by off_course_scale, with off_course_bias
// seconds added.
bool race_off_course(const Race* race, int slot) {
    if (!valid_slot(slot) || !race_has_timing(race)) return false;
    int p = race->next_gate[slot];
    // The last three gates passed and the one the rider is heading for: a
    // rider that stopped short of its next gate goes off course too, as
    // time runs on.
    for (long long i = std::max(p - 3, 0); i <= p; i++) {
        int a = -1;
        // A is the newest recorded tick among the three indices before I, or the gate drop when
        // none is recorded.
        for (long long k = i - 1; k >= i - 3 && k >= 0 && a < 0; k--) a = race_gate_tick(race, slot, k);
        if (a < 0) a = race->gate_drop_tick;
        int b = -1;
        for (long long k = i; k < p && b < 0; k++) b = race_gate_tick(race, slot, k);
        if (b < 0) b = race->now;
        for (int o = 0; o < race->order_count; o++) {
            const RaceEntry& e = race->order[o];
            if (e.passed <= i) break;
            int t0 = race_gate_tick(race, e.slot, i - 1), t1 = race_gate_tick(race, e.slot, i);
            if (t0 < 0 || t1 < 0) continue;
            double allowed = race->off_course_scale * (t1 - t0) * tick_seconds + race->off_course_bias;
            // The rider is off course when B - A in seconds reaches the allowance; only the first
            // usable reference is tried.
            if (!(allowed + a * tick_seconds > b * tick_seconds)) return true;
            break;
        }
    }
    return false;
}

// Each non-empty slot is solid when there is no local rider, during the first off_course_bias
// seconds after the drop, or with at most one rider in the order. The same holds once the local
// rider has finished or is off course. Otherwise a remote rider with state a second old or more is
// not solid. Any other rider is solid only while unfinished and on course.
bool race_solid(const Race* race, int slot) {
    if (!valid_slot(slot) || race->slot_kind[slot] == slot_empty) return false;
    int local = -1;
    for (int s = 0; s < rider_slot_count && local < 0; s++)
        if (race->slot_kind[s] == slot_local) local = s;
    if (local < 0) return true;
    if (race->now * tick_seconds <= race->gate_drop_tick * tick_seconds + race->off_course_bias) return true;
    if (race->order_count <= 1) return true;
    if (race->finished[local] || race_off_course(race, local)) return true;
    if (race->slot_kind[slot] == slot_remote && state_older_than(race, slot, ticks_per_second)) return false;
    return !race->finished[slot] && !race_off_course(race, slot);
}

bool race_hidden(const Race* race, int slot) {
    if (!valid_slot(slot)) return true;
    int kind = race->slot_kind[slot];
    // A remote rider hides when it is not solid or its state is more than a second old.
    if (kind == slot_remote) return !race_solid(race, slot) || state_older_than(race, slot, ticks_per_second + 1);
    // A local rider hides only while spectating a different slot; other kinds never hide.
    return race->spectating && kind == slot_local && slot != race->viewed_slot;
}

// Each run of missed gates that ends at a recorded gate is charged. The rider's own time across it
// runs from the gate before the run, or tick 0 when the run starts the history, to the gate after.
// That time is compared with the riders' average clean time over the same stretch plus one second.
// Missed gates at the end of the history are not charged.
int race_cut_penalty(const Race* race, int slot) {
    if (!valid_slot(slot) || !race_has_timing(race)) return 0;
    const std::vector<int>& h = race->gate_ticks[slot];
    double penalty = 0;
    long long run = 0;
    for (long long j = 0; j < (long long)h.size(); j++) {
        if (h[(size_t)j] < 0) {
            run++;
            continue;
        }
        if (run > 0) {
            long long o = j - run - 1;
            int from = o >= 0 ? race_gate_tick(race, slot, o) : 0;
            double own = h[(size_t)j] - std::max(from, 0);
            double sum = 0;
            int count = 0;
            for (int i = 0; i < race->order_count; i++) {
                int r = race->order[i].slot;
                // While spectating, local riders are left out of the average.
                if (race->spectating && race->slot_kind[r] == slot_local) continue;
                double t = stretch_time(race, r, o, j, run);
                if (t >= 0) sum += t, count++;
            }
            // With no clean time from anyone, 60 seconds is expected. Example: an own time of 500
            // ticks against an average of 700 gives 828 expected and a 328-tick penalty.
            double expected = (count ? sum / count : 60.0 * ticks_per_second) + ticks_per_second;
            if (own < expected) penalty += expected - own;
        }
        run = 0;
    }
    // The sum is truncated to whole ticks.
    return (int)penalty;
}

bool race_leader_done(const Race* race) {
    if (!race_has_timing(race) || race->order_count == 0) return false;
    // Only the lap count matters here: true once the leader's completed laps reach total_laps.
    return race_laps_completed_at(race, race->order[0].passed) >= race->total_laps;
}

const RaceEntry* race_displayed_list(const Race* race, int* count) {
    *count = race->results_final ? race->result_count : race->order_count;
    // Once latched, the final results take the place of the live order.
    return race->results_final ? race->results : race->order;
}

// Gives the rider STEP places away in the live order, held at its ends. A slot not in the order
// gives the leader, and an empty order gives no_slot.
int race_order_neighbour(const Race* race, int slot, int step) {
    int n = std::clamp(race->order_count, 0, rider_slot_count);
    if (n == 0) return no_slot;
    int at = -1;
    for (int i = 0; i < n && at < 0; i++)
        if (race->order[i].slot == slot) at = i;
    if (at < 0) return race->order[0].slot;
    return race->order[std::clamp(at + step, 0, n - 1)].slot;
}

void race_length_text(const Race* race, char* buf, int size) {
    if (race->time_limit == 0) {
        snprintf(buf, (size_t)size, "%d laps", race->laps);
        return;
    }
    // Minutes are rounded to the nearest whole, and a timed race with no extra laps shows minutes
    // only.
    int minutes = (int)(race->time_limit * tick_seconds / 60 + 0.5);
    if (race->laps <= 0) snprintf(buf, (size_t)size, "%d minutes", minutes);
    else snprintf(buf, (size_t)size, "%d minutes + %d laps", minutes, race->laps);
}

void race_format_time(float seconds, char* buf, int size) {
    int m, s, ms;
    split_time(seconds, &m, &s, &ms);
    snprintf(buf, (size_t)size, "%d:%02d.%03d", m, s, ms);
}

// Builds the results text. A header line gives time limit, laps, track and DATE, then comes a row
// for each finished rider in result order. Each finished rider's passed count and gate times
// follow, all lines ending in CR LF.
std::string race_results_text(const Race* race, long date) {
    std::string out;
    append_printf(&out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race->time_limit * tick_seconds, race->laps,
           race->track_dir.c_str(), date);
    append_printf(&out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    Race* r = const_cast<Race*>(race);  // the finish judgement latches
    std::vector<int> finished;
    for (int i = 0; i < race->result_count; i++)
        if (race_finished(r, race->results[i].slot)) finished.push_back(i);
    for (int i : finished) {
        const RaceEntry& e = race->results[i];
        const Entrant& who = race->entrant[e.slot];
        int m, s, ms;
        // The total time runs from the gate drop to the penalised last gate tick.
        split_time((float)(e.tick - race->gate_drop_tick) * (float)tick_seconds, &m, &s, &ms);
        append_printf(&out, "%4s | %12s | %4d | %3d:%02d.%03d | ", who.number, who.bike, race_laps_completed_at(race, e.passed),
               m, s, ms);
        // A rider with fewer than two laps shows lap 0 and a zero time.
        int best = race_best_lap(race, e.slot);
        split_time(race_lap_time(race, e.slot, best), &m, &s, &ms);
        append_printf(&out, "%4d | %3d:%02d.%03d\r\n", best, m, s, ms);
    }
    for (int i : finished) {
        int slot = race->results[i].slot;
        const std::vector<int>& h = race->gate_ticks[slot];
        append_printf(&out, "\r\n");
        append_printf(&out, "%d\r\n", race->next_gate[slot]);
        for (size_t k = 0; k < h.size(); k++) {
            if (h[k] < 0) append_printf(&out, "%8d", -1);
            else append_printf(&out, "%8.3f", (h[k] - race->gate_drop_tick) * tick_seconds);
            bool end_line = race_is_lap_line(race, (long long)k) || k + 1 == h.size();
            out += end_line ? "\r\n" : " ";
        }
    }
    return out;
}

bool race_write_results(const Race* race) {
    std::string text = race_results_text(race, (long)time(nullptr));
    ZFile* f = file_create_safe("@results.txt");
    if (!f) {
        log_printf("Can't create '@results.txt'\n");
        return false;
    }
    file_write(f, text.data(), (int)text.size());
    // A failed commit is logged as keeping the earlier results.
    if (!file_commit(f)) {
        log_printf("Can't write '@results.txt': the old results stay\n");
        return false;
    }
    return true;
}

// Fills TABLE from the displayed list and shows nothing unless its first entry has finished. Live
// lists skip unfinished riders. Final lists show every rider with penalties added to its times,
// plus a penalty line for each penalised rider.
void race_results_table(Race* race, ResultsTable* table) {
    *table = ResultsTable{};
    int n;
    const RaceEntry* list = race_displayed_list(race, &n);
    if (n == 0 || !race_finished(race, list[0].slot)) return;
    table->shown = true;
    table->final = race->results_final;
    auto time_at = [&](const RaceEntry& e, long long index) {
        // The penalty rides on every gate time of a final entry.
        int penalty = e.tick - last_gate_tick(race, e.slot, race->next_gate[e.slot]);
        int t = race_gate_tick(race, e.slot, index);
        return t < 0 ? -1.0 : (t + (race->results_final ? penalty : 0)) * tick_seconds;
    };
    for (int i = 0; i < n; i++) {
        const RaceEntry& e = list[i];
        if (!race->results_final && !race_finished(race, e.slot)) continue;
        ResultsRow& row = table->rows[table->row_count++];
        row.slot = e.slot;
        // Position is the place in the displayed list, so skipped riders still take up places.
        row.position = i + 1;
        row.laps = race_laps_completed_at(race, e.passed);
        row.gap = 0;
        if (i > 0) {
            // The gap is measured at the last index passed by both this entry and the one before
            // it in the list. Example: passed counts of 12 and 11 compare times at index 10; a
            // missing tick on either side leaves the gap 0.
            long long common = std::min(e.passed, list[i - 1].passed) - 1;
            double a = time_at(e, common), b = time_at(list[i - 1], common);
            if (a >= 0 && b >= 0) row.gap = (float)(a - b);
        }
        row.best_lap = race_best_lap(race, e.slot);
        row.best_time = race_lap_time(race, e.slot, row.best_lap);
    }
    if (!race->results_final) return;
    // Total time is the winner's penalised last gate tick, counted from the gate drop.
    table->total_time = (float)((list[0].tick - race->gate_drop_tick) * tick_seconds);
    int normal = race_normal_lap_gates(race);
    for (int i = 0; i < n; i++) {
        const RaceEntry& e = list[i];
        int raw = race->next_gate[e.slot], last = last_gate_tick(race, e.slot, raw);
        // Only entries whose tick grew get a penalty line. The laps come from the raw and
        // penalised passed counts, and the seconds are what was left of the penalty.
        if (last >= e.tick) continue;
        ResultsPenalty& p = table->penalties[table->penalty_count++];
        p.slot = e.slot;
        p.laps = normal > 0 ? (raw - e.passed) / normal : 0;
        p.seconds = (float)((e.tick - last) * tick_seconds);
    }
}
