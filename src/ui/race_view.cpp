/*
 * Turns the race's state into a RaceOverlayFrame and robot labels. Positions come from the race's
 * order lists, laps from the gates each rider has passed, and gaps from the ticks at which two
 * riders passed the last gate both have reached. race_overlay_frame fills the intro time, the
 * running order, the viewed rider's pit board, the lapping notice and the results rows, with
 * penalties matched by slot. race_robot_labels places a world label above each visible robot
 * rider.
 */
#include "ui/race_view.h"
#include "core/game_time.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <algorithm>
#include <cstdio>

namespace {
// Seconds between two riders at the last gate both have passed (B behind
// A: positive); false when either has no tick there.
bool gap_at_common_gate(const Race* race, const RaceEntry& a, const RaceEntry& b, float* gap) {
    // passed counts gates, so the last gate both have passed is the smaller count minus 1. For
    // example, 12 and 10 give gate 9.
    long long common = (long long)std::min(a.passed, b.passed) - 1;
    int ta = race_gate_tick(race, a.slot, common), tb = race_gate_tick(race, b.slot, common);
    if (ta < 0 || tb < 0) return false;
    *gap = (float)((tb - ta) * tick_seconds);
    return true;
}

void fill_entry(Race* race, const RaceEntry& e, OverlayEntry* o) {
    o->slot = e.slot;
    snprintf(o->number, sizeof o->number, "%s", race->entrant[e.slot].number);
    // The name is cut to 31 characters so it fits name[32] with its terminator.
    snprintf(o->name, sizeof o->name, "%.31s", race->entrant[e.slot].name);
    o->laps = race_laps_completed_at(race, e.passed);
    o->finished = race_finished(race, e.slot);
    o->local = race->slot_kind[e.slot] == slot_local;
    o->best_lap = race_best_lap(race, e.slot);
    // The best time is the lap time of the best lap's number.
    o->best_time = race_lap_time(race, e.slot, o->best_lap);
}
}  // namespace

void race_lapping_notice(const Race* race, int viewed, char* out, int size) {
    // The output is cleared first, so every early return leaves an empty notice.
    if (size > 0) out[0] = 0;
    if (viewed < 0 || viewed >= rider_slot_count || size <= 0) return;
    int first = race_first_lap_gates(race), lap = race_normal_lap_gates(race);
    int o = race->next_gate[viewed];
    // Nothing is shown without gates per lap or before the viewed rider is past the first lap's
    // gates.
    if (lap <= 0 || o < first) return;
    // w is the tick at which the viewed rider passed its last gate.
    int w = race_gate_tick(race, viewed, (long long)o - 1);
    int used = 0;
    // The riders ahead of the viewed one that are closing in to lap it: the
    // gate a rider ahead passed last, the viewed rider passed (whole laps
    // earlier) at tick U; the rider ahead got there at most 3 s after it,
    // and the viewed rider passed U no more than 15 s before its own last
    // gate.
    for (int i = 0; i < race->order_count; i++) {
        int slot = race->order[i].slot;
        // Only riders ahead of the viewed one in the order count.
        if (slot == viewed) break;
        int r = race->next_gate[slot];
        // A rider that has passed no more gates than the viewed one cannot be lapping it.
        if (r <= o) continue;
        long long k = (r - o - 1) / lap;
        // The latest gate at the same point as the rider ahead's last gate that the viewed rider
        // has passed. For example, o = 30, lap = 10 and r = 45 give k = 1, so the gate is 45 − 20
        // − 1 = 24, two laps before gate 44.
        int u = race_gate_tick(race, viewed, (long long)r - lap * k - lap - 1);
        int v = race_gate_tick(race, slot, (long long)r - 1);
        if (u < 0 || v < u || (w - u) * tick_seconds > 15) continue;
        double ahead = (v - u) * tick_seconds;
        if (ahead <= 0 || ahead > 3) continue;
        // The number is cut to 5 characters, and the time is shown to one decimal place.
        int n = snprintf(out + used, size - used, " %.5s (%.1f) ", race->entrant[slot].number, ahead);
        // snprintf reports the full length it wanted, so n ≥ size − used means the entry did not
        // fit.
        if (n < 0 || n >= size - used) {
            out[used] = 0;  // the notice ends with the last whole entry
            break;
        }
        used += n;
    }
}

void race_overlay_frame(Race* race, const Sim* sim, const char* track_name, int viewed, RaceOverlayFrame* f) {
    // A time trial counts its intro seconds from its own start tick.
    int start = race->time_trial ? time_trial_start_tick : 0;
    f->race_seconds = (race->now - start) * tick_seconds;
    snprintf(f->track_name, sizeof f->track_name, "%s", track_name ? track_name : "");
    race_length_text(race, f->length_text, sizeof f->length_text);

    int n;
    const RaceEntry* list = race_displayed_list(race, &n);
    f->order_count = 0;
    for (int i = 0; i < n; i++) {
        // When spectating, local riders are left out of the bar, and positions count only the
        // riders shown.
        if (race->spectating && race->slot_kind[list[i].slot] == slot_local) continue;
        OverlayEntry& o = f->order[f->order_count++];
        fill_entry(race, list[i], &o);
        // Gaps here are to the first entry of the displayed list, and the leader gets none.
        o.has_gap = i > 0 && gap_at_common_gate(race, list[0], list[i], &o.gap);
    }
    bool timing = race_has_timing(race);
    // With no timing, total_laps is 0, which hides the lap sign.
    f->total_laps = timing ? race->total_laps : 0;
    f->leader_laps = n > 0 ? race_laps_completed_at(race, list[0].passed) : 0;

    // The board is reset every frame, so it hides when the conditions below fail.
    f->pit = RaceOverlayFrame::PitBoard{};
    // Needs timing, a slot in range and a rider in the simulation.
    if (timing && viewed >= 0 && viewed < rider_slot_count && sim && sim->riders[viewed]) {
        RaceOverlayFrame::PitBoard& p = f->pit;
        p.show = true;
        snprintf(p.number, sizeof p.number, "%s", race->entrant[viewed].number);
        p.time_trial = race->time_trial;
        // The lap being ridden is one more than the laps completed.
        p.lap = race_laps_completed(race, viewed) + 1;
        for (int i = 0; i < race->order_count; i++) {
            if (race->order[i].slot != viewed) continue;
            p.position = i + 1;
            // Behind the rider ahead (negative), or the leader's lead.
            if (i > 0) p.has_gap = gap_at_common_gate(race, race->order[i - 1], race->order[i], &p.gap), p.gap = -p.gap;
            else if (race->order_count > 1) p.has_gap = gap_at_common_gate(race, race->order[0], race->order[1], &p.gap);
        }
        if (race->time_trial) {
            // A time trial keeps its lap times in ticks in its own record.
            p.last_lap = (float)(race->trial.last_lap * tick_seconds);
            p.best_lap = (float)(race->trial.best_lap * tick_seconds);
        } else {
            p.last_lap = race_lap_time(race, viewed, -1);
            p.best_lap = race_lap_time(race, viewed, race_best_lap(race, viewed));
        }
    }

    race_lapping_notice(race, viewed, f->lapping, sizeof f->lapping);

    ResultsTable table;
    race_results_table(race, &table);
    f->results = table.shown;
    f->results_final = table.final;
    f->row_count = 0;
    f->total_time = table.total_time;
    for (int i = 0; i < table.row_count; i++) {
        const ResultsRow& row = table.rows[i];
        OverlayEntry& o = f->rows[f->row_count++];
        // A rider missing from the displayed list still gets its slot's number and name, with zero
        // gates passed. The table's laps and gap then override the entry's values.
        RaceEntry e{row.slot, 0, 0};
        for (int k = 0; k < n; k++)
            if (list[k].slot == row.slot) e = list[k];
        fill_entry(race, e, &o);
        o.laps = row.laps;
        // Every row but the first shows its gap from the table.
        o.has_gap = i > 0;
        o.gap = row.gap;
        // Penalties are matched by slot; if a slot appears more than once, the last match sets the
        // values.
        for (int k = 0; k < table.penalty_count; k++) {
            if (table.penalties[k].slot != row.slot) continue;
            o.penalized = true;
            o.laps_off = table.penalties[k].laps;
            o.penalty = table.penalties[k].seconds;
        }
    }
}

int race_robot_labels(const Race* race, const Sim* sim, int skip, WorldLabel* labels, RiderLabelText* texts) {
    int n = 0;
    // Without a simulation there are no riders to label.
    if (!sim) return 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const Rider* r = sim->riders[slot];
        // Only present robot riders that are not hidden and not the camera's rider get labels.
        if (!r || slot == skip || race->slot_kind[slot] != slot_robot || race_hidden(race, slot)) continue;
        const Entrant& e = race->entrant[slot];
        // A 3-character number and a name of up to 63 characters fit the 96-byte text.
        snprintf(texts[n].text, sizeof texts[n].text, "%.3s %.63s", e.number, e.name);
        // Above the rider's head, readable from a few bike lengths away and
        // never bigger than the HUD's own lines.
        const dReal* p = dBodyGetPosition(r->body[body_rider]);
        WorldLabel& l = labels[n];
        l = WorldLabel{};
        // Placed 1.8 above the rider body's position on the y axis.
        l.x = (float)p[0], l.y = (float)p[1] + 1.8f, l.z = (float)p[2];
        l.text = texts[n].text;
        // Height 0.9, with the on-screen size kept between 7 and 22.
        l.height = 0.9f;
        l.min_size = 7;
        l.max_size = 22;
        l.colour = Rgba{1, 0.85f, 0.3f, 1};
        l.shadowed = true;
        n++;
    }
    return n;
}
