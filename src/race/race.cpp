#include "race/race.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "race/timing.h"
#include "sim/catalogue.h"
#include "sim/dab.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr int ticks_per_second = 128;
// The starting gates fall for this long after the drop, then stay down.
constexpr int gate_fall_ticks = 10 * ticks_per_second;
// A bike leaning on its gate holds it up for this long after the drop at
// most; then the gate falls through whatever leans on it. A rider holding
// the throttle keeps the front wheel against the gate, and a gate that
// waited for it to let go would hold that rider at the start for good.
constexpr int gate_lean_hold_ticks = ticks_per_second / 2;
// A raised gate leans this far (radians) about its own x axis.
constexpr float gate_raised_tilt = 3 * 3.14159265358979f / 16;

// Robot personalities for this race: a Fisher-Yates shuffle of 0..79.
void shuffle_personalities(Race* race) {
    int* p = race->robot_personalities;
    for (int i = 0; i < robot_personality_count; i++) p[i] = i;
    for (int i = robot_personality_count - 1; i > 0; i--) {
        int j = (int)(race->random() % (unsigned)(i + 1));
        std::swap(p[i], p[j]);
    }
}

// The length of the race and the gate drop.
void set_up_length(Race* race, const RaceStartRequest& request) {
    race->time_limit = std::max(request.time_limit_ticks, 0);
    race->laps = request.laps;
    // A time trial never ends: its laps restart at every lap line.
    if (race->time_trial) {
        race->time_limit = 0;
        race->laps = time_trial_laps;
    }
    if (race->time_limit > 0) {
        race->total_laps = unlimited_laps;
        race->halfway_lap = unlimited_laps;
    } else {
        race->total_laps = race->laps;
        race->halfway_lap = (race->laps + 1) / 2;
    }
    // 13 to 15 seconds after the reset, drawn for every race but an online
    // one even when a demo then gives its own drop, so that what is drawn
    // after it does not depend on the demo.
    if (!request.online) {
        double r = (double)(race->random() & 0x7fffffffu) * (1.0 / 1073741824.0);
        race->gate_drop_tick = (int)((13 + r) / tick_seconds);
    }
    if (request.gate_drop_tick >= 0) {
        race->gate_drop_tick = request.gate_drop_tick;
        race->spectator_delay = request.online && request.spectating ? 127 : 0;
    }
}

// The starting gates: each statue's placed orientation is kept so that its
// tilt is always taken from the same start.
void raise_gates(Race* race) {
    TrackObjects* o = race->objects;
    race->start_gate_count = o ? std::min((int)o->start_slots.size(), rider_slot_count) : 0;
    for (int g = 0; g < race->start_gate_count; g++) {
        int s = o->start_slots[(size_t)g].statue;
        if (s >= 0 && s < (int)o->statues.size()) memcpy(race->gate_placed[g], o->statues[(size_t)s].orientation, sizeof race->gate_placed[g]);
        race->gate_fall_speed[g] = 0;
        race_set_gate_angle(race, g, 1.0f);
    }
}

// Step 8 of the tick: from the first tick after the drop each gate falls,
// except on a tick a rider touched it within the first half second (then
// it stops and waits).
void animate_gates(Race* race) {
    int drop = race->gate_drop_tick + race->spectator_delay;
    if (race->now <= drop || race->now > drop + gate_fall_ticks) return;
    TrackObjects* o = race->objects;
    for (int g = 0; g < race->start_gate_count; g++) {
        if (race->gate_angle[g] <= 0) continue;
        int s = o->start_slots[(size_t)g].statue;
        bool touched = s >= 0 && s < (int)o->statues.size() && o->statues[(size_t)s].touched_tick == race->now;
        if (touched && race->now <= drop + gate_lean_hold_ticks) {
            race->gate_fall_speed[g] = 0;
            continue;
        }
        race->gate_fall_speed[g] = std::min(race->gate_fall_speed[g] + 32 * (float)tick_seconds, 8.0f);
        race_set_gate_angle(race, g, std::max(race->gate_angle[g] - race->gate_fall_speed[g] * (float)tick_seconds, 0.0f));
    }
}

bool complete_lap(const Race* race, int slot, int first, int normal) {
    for (long long k = first - 1; k <= first + normal - 1; k++)
        if (race_gate_tick(race, slot, k) < 0) return false;
    return true;
}

}  // namespace

bool race_gates_dropped(const Race* race) { return race->now > race->gate_drop_tick + race->spectator_delay; }

void race_set_gate_angle(Race* race, int g, float angle) {
    if (g < 0 || g >= race->start_gate_count || !race->objects) return;
    race->gate_angle[g] = angle;
    TrackObjects* o = race->objects;
    int s = o->start_slots[(size_t)g].statue;
    if (s < 0 || s >= (int)o->statues.size()) return;
    float* m = o->statues[(size_t)s].orientation;
    const float* placed = race->gate_placed[g];
    float t = angle * gate_raised_tilt, c = std::cos(t), sn = std::sin(t);
    // Columns are the statue's axes: y becomes c*y - s*z and z s*y + c*z.
    for (int row = 0; row < 3; row++) {
        float y = placed[3 * row + 1], z = placed[3 * row + 2];
        m[3 * row + 0] = placed[3 * row + 0];
        m[3 * row + 1] = c * y - sn * z;
        m[3 * row + 2] = sn * y + c * z;
    }
}

void race_begin(Race* race, const RaceStartRequest& request) {
    // A full erosion queue is reported once a run, not once a race.
    bool queue_full_reported = race->erosion.full_reported;
    // The erosion ring's memory is kept (emptied): a race start then does
    // not allocate and clear its 128 K points again.
    std::vector<ErodePoint> ring = std::move(race->erosion.ring);
    *race = Race{};
    race->erosion.full_reported = queue_full_reported;
    race->erosion.ring = std::move(ring);
    race->seed = request.seed >= 0 ? request.seed : (int64_t)time(nullptr);
    race->random.seed((std::mt19937::result_type)race->seed);
    shuffle_personalities(race);
    race->online = request.online;
    race->spectating = request.online && request.spectating;
    race->time_trial = !request.online && request.picks == nullptr;
    race->play_demo = request.play_demo && !race->time_trial;
    race->record_demo = request.record_demo && !race->time_trial;
    race->skill = request.skill;
    race->roost_density = request.roost_density;
    set_up_length(race, request);
    race->erosion_rate = request.online ? -1 : request.erosion_setting;
}

void race_take_track(Race* race, LoadedTrack* track, Sim* sim) {
    race->track_dir = track->dir;
    race->objects = &track->objects;
    if (race->online) track->terrain.frozen = 1;
    race->now = race->time_trial ? time_trial_start_tick : 0;
    sim->tick = race->now;
}

void race_read_centreline(Race* race, const LoadedTrack* track) {
    if (!centreline_load(&race->pilot_path, track->dir.c_str())) centreline_from_gates(&race->pilot_path, &track->objects);
}

void race_settle_picks(const Race* race, const RaceStartRequest& request, int picks[rider_slot_count]) {
    for (int k = 0; k < rider_slot_count; k++) picks[k] = request.picks ? request.picks[k] : pick_empty;
    if (race->time_trial) {
        picks[0] = pick_human;
        return;
    }
    bool human = false, any = false;
    for (int k = 0; k < rider_slot_count; k++) {
        if (picks[k] == pick_human) {
            if (human) picks[k] = pick_empty;
            human = true;
        }
        any |= picks[k] != pick_empty;
    }
    if (!any && !race->play_demo) picks[0] = pick_robot;
}

bool race_seat_rider(Race* race, const LoadedTrack* track, Sim* sim, int slot, int kind, const Entrant& entrant,
                     const Setup* setup, const RaceStartRequest& request) {
    // Online the player stands at its racing slot (a spectator at gate 0).
    int place = slot;
    if (request.online && kind == slot_local) place = request.racing_slot < rider_slot_count ? request.racing_slot : 0;
    float x, z, heading;
    track_start_position(&track->objects, &track->terrain, place, &x, &z, &heading);
    Rider* r = race_create_rider(sim, slot, kind, entrant, setup, x, z, heading);
    if (!r) return false;
    race->slot_kind[slot] = kind;
    race->entrant[slot] = entrant;
    // A remote rider counts as heard from when it enters: until its states
    // come it neither vanishes nor lets the results close.
    if (kind == slot_remote) race->remote_state_tick[slot] = race->now;
    if (kind == slot_local && race->viewed_slot == no_slot) {
        race->viewed_slot = slot;
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        for (int i = 0; i < 3; i++) race->start_position[i] = (float)p[i];
        race->false_start_hold = 0;
    }
    return true;
}

void race_line_up_done(Race* race, Sim* sim) {
    if (race->viewed_slot == no_slot)
        for (int k = 0; k < rider_slot_count && race->viewed_slot == no_slot; k++)
            if (race->slot_kind[k] != slot_empty) race->viewed_slot = k;
    for (int k = 0; k < rider_slot_count; k++)
        if (race->slot_kind[k] == slot_robot && sim->riders[k])
            pilot_start(&race->pilot[k], race->pilot_path, sim->riders[k], true);
}

void race_set_course(Race* race, LoadedTrack* track, Sim* sim) {
    sim->course.objects = &track->objects;
    sim->course.gate_drop_tick = race->gate_drop_tick;
    sim->course.next_gate = race->next_gate;
    sim->course.finished = race->finished;
    sim->course.centreline = &race->pilot_path;
    sim->course.centreline_pilots = race->pilot;
    if (race_has_timing(race) && race->time_limit == 0 && race->total_laps > 0) {
        int normal = race_normal_lap_gates(race);
        sim->course.race_gates = race_first_lap_gates(race) + normal * (race->total_laps - 1);
    }
    raise_gates(race);
    race->results_final = false;
    race_update_standings(race);
}

int race_seen_tick(const Race* race) { return std::max(race->now - race->spectator_delay, 0); }

void race_set_gate_contacts(const Race* race, Sim* sim) {
    int drop = race->gate_drop_tick + race->spectator_delay;
    sim->course.start_gates_solid = true;
    sim->course.remote_start_gates_solid = !race->online && race->now <= drop + gate_fall_ticks;
}

void race_emit_roost(Race* race, Sim* sim) {
    int occupied = 0;
    for (Rider* r : sim->riders) occupied += r != nullptr;
    TrackObjects* objects = race->objects;
    if (occupied == 0 || !objects || race->roost_density <= 0) return;
    int start = race->now % occupied, seen_riders = 0;
    Rider* order[rider_slot_count];
    for (Rider* r : sim->riders)
        if (r) order[seen_riders++] = r;
    for (int i = 0; i < occupied; i++)
        roost_emit(order[(start + i) % occupied], objects, sim->terrain, (float)race->roost_density, sim->random);
}

void race_false_start(Race* race, Rider* r) {
    if (race->false_start_hold > 0) {
        race->false_start_hold--;
        rider_set_front_brake(r, 1);
        rider_set_rear_brake(r, 1);
        rider_set_back_up(r, 0);
        rider_set_clutch_engagement(r, 0);
        rider_set_throttle(r, 0);
        rider_set_sit(r, 1);
        return;
    }
    if (race->now > race->gate_drop_tick) return;
    rider_set_sit(r, 1);
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    double d2 = 0;
    for (int i = 0; i < 3; i++) d2 += (p[i] - race->start_position[i]) * (p[i] - race->start_position[i]);
    if (d2 >= 9.0) {
        race->false_start_hold = race->gate_drop_tick + (int)(15 / tick_seconds) - race->now;
        show_message("15 second false start penalty");
    }
}

void race_test_rider_gates(Race* race, Rider* r) {
    const dReal* w = dBodyGetPosition(r->body[body_front_wheel]);
    race_test_gates(race, r->slot, (float)w[0], (float)w[2]);
}

void race_after_riders(Race* race, Sim* sim) {
    if (race->objects && race->roost_density > 0) roost_move(&sim->roost, race->objects, sim->terrain);
    animate_gates(race);
}

void race_advance_clock(Race* race, Sim* sim) {
    int before = race->now;
    race->now++;
    sim->tick = race->now;
    if (race->online && !race->results_final && before % 512 == 510) race_update_standings(race);
}

void race_time_trial_note_laps(Race* race) {
    race->trial.player_laps = race_laps_completed(race, 0);
    race->trial.ghost_laps = race_laps_completed(race, 1);
}

bool race_time_trial_lap_done(Race* race) {
    if (!race_has_timing(race)) return false;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    TimeTrial& tt = race->trial;
    if (race->slot_kind[1] != slot_empty && race_laps_completed(race, 1) != tt.ghost_laps &&
        complete_lap(race, 1, first, normal)) {
        race_cut_history(race, 1, first - 1);
        tt.ghost_home = true;
    }
    return race_laps_completed(race, 0) != tt.player_laps;
}

bool race_time_trial_score_lap(Race* race, int ghost_passed) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    TimeTrial& tt = race->trial;
    bool complete = complete_lap(race, 0, first, normal);
    tt.last_lap = 0;
    if (complete) {
        tt.last_lap = race_gate_tick(race, 0, first + normal - 1) - race_gate_tick(race, 0, first - 1);
        if (tt.best_lap == 0 || tt.best_lap > tt.last_lap) tt.best_lap = tt.last_lap;
    }
    // Once home the ghost stands back at the line's index, behind any
    // rider by the count of gates: the slower lap must not take its place.
    bool beat = complete && tt.last_lap > 0 && !tt.ghost_home && ghost_passed < race->next_gate[0];
    tt.ghost_home = false;
    return beat;
}

void race_remove_ghosts(Race* race, Sim* sim) {
    for (int s = 1; s < rider_slot_count; s++) {
        if (sim->riders[s]) bike_destroy(sim->riders[s]);
        race->slot_kind[s] = slot_empty;
        race->entrant[s] = Entrant{};
        race->gate_ticks[s].clear();
        race->next_gate[s] = 0;
        race->finished[s] = false;
    }
}

void race_time_trial_new_attempt(Race* race, Sim* sim) {
    TimeTrial& tt = race->trial;
    tt.last_lap = 0;
    tt.ghost_home = false;
    Rider* r = sim->riders[0];
    if (!r || !race_has_timing(race)) return;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    // Each restart in a row starts one gate further back, for a run-up.
    int c = first + normal - tt.attempt;
    if (c < first) c = first;
    int g = race_gate_for_index(race, c - 1);
    if (g >= 0) {
        const TimingGate& gate = race->objects->gates[(size_t)g];
        // A bike with heading a faces (-sin a, -cos a).
        float heading = std::atan2(-gate.forward[0], -gate.forward[2]);
        rider_place(r, gate.centre[0], gate.centre[2], heading);
    }
    race_cut_history(race, 0, first - 1);
    tt.attempt++;
    tt.player_laps = race_laps_completed(race, 0);
    race_update_standings(race);
}

Rider* race_create_rider(Sim* sim, int slot, int kind, const Entrant& entrant, const Setup* setup, float x, float z,
                         float heading) {
    int rider_kind = kind == slot_robot ? rider_robot : kind == slot_remote ? rider_remote : rider_local;
    const char* bike = entrant.bike[0] ? entrant.bike : setup->bike;
    Rider* r = bike_build(sim, slot, bike, entrant.number, rider_kind);
    if (!r) return nullptr;
    if (kind != slot_remote) setup_apply(r, setup, true);
    if (kind == slot_robot) rider_set_arcade(r, true);
    rider_place(r, x, z, heading);
    // A remote rider is posed from its states, not simulated (it has no
    // ground under it), until a simulated rider runs into it.
    if (kind == slot_remote) rider_set_physics_weight(r, 0);
    if (g_verbose) rider_log(r, "placed");
    return r;
}

void race_rotate_picks(int picks[rider_slot_count]) {
    int last = picks[rider_slot_count - 1];
    for (int k = rider_slot_count - 1; k > 0; k--) picks[k] = picks[k - 1];
    picks[0] = last;
}

ErosionFrame race_erosion_frame(Race* race, Terrain* terrain, const Sim* sim) {
    if (race->erosion_rate <= 0) return ErosionFrame();
    // Dirt is not moved under the first local rider's wheels at once.
    float at[2];
    const float* rider = nullptr;
    for (int s = 0; s < rider_slot_count && !rider; s++) {
        const Rider* r = sim->riders[s];
        if (!r || race->slot_kind[s] != slot_local) continue;
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        at[0] = (float)p[0], at[1] = (float)p[2];
        rider = at;
    }
    return erosion_apply(terrain, &race->erosion, (float)race->erosion_rate / 1024, rider, race->now);
}
