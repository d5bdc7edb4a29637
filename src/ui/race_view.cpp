#include "ui/race_view.h"
#include "core/game_time.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/world.h"

#include <algorithm>
#include <cstdio>

namespace {
// Seconds between two riders at the last gate both have passed (B behind
// A: positive); false when either has no tick there.
bool gap_at_common_gate(const Race* race, const RaceEntry& a, const RaceEntry& b, float* gap) {
    long long common = (long long)std::min(a.passed, b.passed) - 1;
    int ta = race_gate_tick(race, a.slot, common), tb = race_gate_tick(race, b.slot, common);
    if (ta < 0 || tb < 0) return false;
    *gap = (float)((tb - ta) * tick_seconds);
    return true;
}

void fill_entry(Race* race, const RaceEntry& e, OverlayEntry* o) {
    o->slot = e.slot;
    snprintf(o->number, sizeof o->number, "%s", race->entrant[e.slot].number);
    snprintf(o->name, sizeof o->name, "%s", race->entrant[e.slot].name);
    o->laps = race_laps_completed_at(race, e.passed);
    o->finished = race_finished(race, e.slot);
    o->local = race->slot_kind[e.slot] == slot_local;
    o->best_lap = race_best_lap(race, e.slot);
    o->best_time = race_lap_time(race, e.slot, o->best_lap);
}
}  // namespace

void race_overlay_frame(Race* race, const Sim* sim, const char* track_name, int viewed, RaceOverlayFrame* f) {
    int start = race->time_trial ? time_trial_start_tick : 0;
    f->race_seconds = (race->now - start) * tick_seconds;
    snprintf(f->track_name, sizeof f->track_name, "%s", track_name ? track_name : "");
    race_length_text(race, f->length_text, sizeof f->length_text);

    int n;
    const RaceEntry* list = race_displayed_list(race, &n);
    f->order_count = 0;
    for (int i = 0; i < n; i++) {
        if (race->spectating && race->slot_kind[list[i].slot] == slot_local) continue;
        OverlayEntry& o = f->order[f->order_count++];
        fill_entry(race, list[i], &o);
        o.has_gap = i > 0 && gap_at_common_gate(race, list[0], list[i], &o.gap);
    }
    bool timing = race_has_timing(race);
    f->total_laps = timing ? race->total_laps : 0;
    f->leader_laps = n > 0 ? race_laps_completed_at(race, list[0].passed) : 0;

    f->pit = RaceOverlayFrame::PitBoard{};
    if (timing && viewed >= 0 && viewed < rider_slot_count && sim && sim->riders[viewed]) {
        RaceOverlayFrame::PitBoard& p = f->pit;
        p.show = true;
        snprintf(p.number, sizeof p.number, "%s", race->entrant[viewed].number);
        p.time_trial = race->time_trial;
        p.lap = race_laps_completed(race, viewed) + 1;
        for (int i = 0; i < race->order_count; i++) {
            if (race->order[i].slot != viewed) continue;
            p.position = i + 1;
            // Behind the rider ahead (negative), or the leader's lead.
            if (i > 0) p.has_gap = gap_at_common_gate(race, race->order[i - 1], race->order[i], &p.gap), p.gap = -p.gap;
            else if (race->order_count > 1) p.has_gap = gap_at_common_gate(race, race->order[0], race->order[1], &p.gap);
        }
        if (race->time_trial) {
            p.last_lap = (float)(race->trial.last_lap * tick_seconds);
            p.best_lap = (float)(race->trial.best_lap * tick_seconds);
        } else {
            p.last_lap = race_lap_time(race, viewed, -1);
            p.best_lap = race_lap_time(race, viewed, race_best_lap(race, viewed));
        }
    }

    ResultsTable table;
    race_results_table(race, &table);
    f->results = table.shown;
    f->results_final = table.final;
    f->row_count = 0;
    f->total_time = table.total_time;
    for (int i = 0; i < table.row_count; i++) {
        const ResultsRow& row = table.rows[i];
        OverlayEntry& o = f->rows[f->row_count++];
        RaceEntry e{row.slot, 0, 0};
        for (int k = 0; k < n; k++)
            if (list[k].slot == row.slot) e = list[k];
        fill_entry(race, e, &o);
        o.laps = row.laps;
        o.has_gap = i > 0;
        o.gap = row.gap;
        for (int k = 0; k < table.penalty_count; k++) {
            if (table.penalties[k].slot != row.slot) continue;
            o.penalized = true;
            o.laps_off = table.penalties[k].laps;
            o.penalty = table.penalties[k].seconds;
        }
    }
}
