#include "race/race.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/random.h"
#include "race/timing.h"
#include "sim/catalogue.h"
#include "sim/dab.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/reading.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

Race g_race;
RaceHooks g_race_hooks{};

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
        int j = (int)(g_random() % (unsigned)(i + 1));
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
        double r = (double)(g_random() & 0x7fffffffu) * (1.0 / 1073741824.0);
        race->gate_drop_tick = (int)((13 + r) / tick_seconds);
    }
    if (request.gate_drop_tick >= 0) {
        race->gate_drop_tick = request.gate_drop_tick;
        race->spectator_delay = request.online && request.spectating ? 127 : 0;
    }
}

// A stand-in robot roster until robots bring their own: catalogue bikes in
// menu order (the 2-stroke and 4-stroke picks only bikes whose name holds
// "125" or "250"), numbered from 1, all called "Roborider".
bool stand_in_robot(Race* race, int pick, Entrant* out) {
    int robots = 0;
    for (int s = 0; s < rider_slot_count; s++) robots += race->slot_kind[s] == slot_robot;
    const char* want = pick == pick_robot_2_stroke ? "125" : pick == pick_robot_4_stroke ? "250" : nullptr;
    const BikeRecord* catalogue = bike_catalogue();
    int n = bike_menu_count();
    for (int tries = 0; tries < n; tries++) {
        const BikeRecord& b = catalogue[bike_menu_entry((robots + tries) % n)];
        if (want && !strstr(b.model, want)) continue;
        snprintf(out->bike, sizeof out->bike, "%s", b.model);
        int number = pick >= pick_robot_number ? pick - pick_robot_number : robots + 1;
        snprintf(out->number, sizeof out->number, "%d", std::clamp(number, 0, 999));
        snprintf(out->name, sizeof out->name, "Roborider");
        return true;
    }
    return false;
}

// What pick PICK puts into SLOT: its kind (slot_empty for nobody) and who.
int entrant_for_pick(Race* race, int slot, int pick, const Setup* setup, Entrant* e) {
    *e = Entrant{};
    if (pick == pick_empty) {
        if (race->play_demo && g_race_hooks.demo_entrant && g_race_hooks.demo_entrant(race, e)) return slot_remote;
        return slot_empty;
    }
    if (pick == pick_human) {
        snprintf(e->bike, sizeof e->bike, "%s", setup->bike);
        snprintf(e->number, sizeof e->number, "%s", setup->number);
        snprintf(e->name, sizeof e->name, "%s", setup->name);
        return slot_local;
    }
    if (pick == pick_remote) {
        if (g_race_hooks.remote_entrant && g_race_hooks.remote_entrant(race, slot, e)) return slot_remote;
        return slot_empty;
    }
    if ((pick >= pick_robot && pick <= pick_robot_4_stroke) || pick >= pick_robot_number) {
        bool found = g_race_hooks.robot_entrant ? g_race_hooks.robot_entrant(race, pick, e)
                                                : stand_in_robot(race, pick, e);
        return found ? slot_robot : slot_empty;
    }
    return slot_empty;
}

// Every rider the picks ask for, at its start position. The player
// watches the first human pick's rider (or, without one, the first rider).
void create_riders(Race* race, LoadedTrack* track, Sim* sim, const int* picks, const RaceStartRequest& request) {
    static const char* const step = "Loading bikes";
    loading_begin(step);
    Setup defaults;
    setup_defaults(&defaults);
    const Setup* setup = request.local_setup ? request.local_setup : &defaults;
    for (int k = 0; k < rider_slot_count; k++) {
        Entrant e;
        int kind = entrant_for_pick(race, k, picks[k], setup, &e);
        if (kind == slot_empty) continue;
        // Online the player stands at its racing slot (a spectator at gate 0).
        int place = k;
        if (request.online && kind == slot_local) place = request.racing_slot < rider_slot_count ? request.racing_slot : 0;
        float x, z, heading;
        track_start_position(&track->objects, &track->terrain, place, &x, &z, &heading);
        Rider* r = race_create_rider(sim, k, kind, e, kind == slot_local ? setup : &defaults, x, z, heading);
        if (r) {
            race->slot_kind[k] = kind;
            race->entrant[k] = e;
            // A remote rider counts as heard from when it enters: until its
            // states come it neither vanishes nor lets the results close.
            if (kind == slot_remote) race->remote_state_tick[k] = race->now;
            if (kind == slot_local && race->viewed_slot == no_slot) {
                race->viewed_slot = k;
                const dReal* p = dBodyGetPosition(r->body[body_frame]);
                for (int i = 0; i < 3; i++) race->start_position[i] = (float)p[i];
                race->false_start_hold = 0;
            }
        }
        loading_tick(step);
    }
    if (race->viewed_slot == no_slot)
        for (int k = 0; k < rider_slot_count && race->viewed_slot == no_slot; k++)
            if (race->slot_kind[k] != slot_empty) race->viewed_slot = k;
    loading_done(step);
}

// The picks of this race: none for a time trial (the player in slot 0);
// otherwise the given ones with only the first "Human" kept, and a robot in
// slot 0 when nobody was picked and no demo brings riders.
void settle_picks(Race* race, const RaceStartRequest& request, int picks[rider_slot_count]) {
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

// The local rider's false start (online): a rider that leaves its place
// before the drop is held until 15 s after it.
void false_start(Race* race, Rider* r) {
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

void robot_control(Race* race, Rider* r) {
    if (g_race_hooks.robot_control) {
        g_race_hooks.robot_control(race, r);
        return;
    }
    if (!race_gates_dropped(race)) {
        pilot_wait(r);
        return;
    }
    pilot_steer(&race->pilot[r->slot], race->pilot_path, r);
}

// A stopped rider turns toward the course 20 ft ahead of it, keeping its
// place across the course (until robot lines know better).
bool course_ahead(const void* context, const Rider* r, float* x, float* z) {
    const Race* race = (const Race*)context;
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    int hint = r->slot >= 0 && r->slot < rider_slot_count ? race->pilot[r->slot].at : -1;
    return centreline_ahead(race->pilot_path, (float)p[0], (float)p[2], hint, 20, x, z);
}

void test_rider_gates(Race* race, Rider* r) {
    int before = race->next_gate[r->slot];
    const dReal* w = dBodyGetPosition(r->body[body_front_wheel]);
    race_test_gates(race, r->slot, (float)w[0], (float)w[2]);
    if (g_race_hooks.gate_bookkeeping) g_race_hooks.gate_bookkeeping(race, r, before);
}

bool complete_lap(const Race* race, int slot, int first, int normal) {
    for (long long k = first - 1; k <= first + normal - 1; k++)
        if (race_gate_tick(race, slot, k) < 0) return false;
    return true;
}

// Copies the track's "lastlap" demo over its "fastlap" demo in 1024-byte blocks.
void copy_last_lap_demo(const Race* race) {
    std::string from = "@" + race->track_dir + "/lastlap.zrdemo", to = "@" + race->track_dir + "/fastlap.zrdemo";
    ZFile* in = file_open(from.c_str(), "rb");
    if (!in) return;
    ZFile* out = file_create_safe(to.c_str());
    if (out) {
        char block[1024];
        int n;
        while ((n = file_read(in, block, sizeof block)) > 0) file_write(out, block, n);
        if (!file_commit(out)) log_printf("Can't write '%s'\n", to.c_str());
    }
    file_close(in);
}

// The time trial's demos close and its ghosts (slots 1..) go.
void close_ghosts(Race* race, Sim* sim) {
    if (g_race_hooks.trial_close_demos) g_race_hooks.trial_close_demos(race, sim);
    for (int s = 1; s < rider_slot_count; s++) {
        if (sim->riders[s]) bike_destroy(sim->riders[s]);
        race->slot_kind[s] = slot_empty;
        race->entrant[s] = Entrant{};
        race->gate_ticks[s].clear();
        race->next_gate[s] = 0;
        race->finished[s] = false;
    }
}

// Step 11 of the tick: a lap of the ghost or of the player completed.
void time_trial_lap_done(Race* race, Sim* sim) {
    if (!race_has_timing(race)) return;
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    TimeTrial& tt = race->trial;
    if (race->slot_kind[1] != slot_empty && race_laps_completed(race, 1) != tt.ghost_laps &&
        complete_lap(race, 1, first, normal))
        race_cut_history(race, 1, first - 1);
    if (race_laps_completed(race, 0) == tt.player_laps) return;
    int ghost_passed = race->slot_kind[1] != slot_empty ? race->next_gate[1] : 0;
    close_ghosts(race, sim);
    bool complete = complete_lap(race, 0, first, normal);
    tt.last_lap = 0;
    if (complete) {
        tt.last_lap = race_gate_tick(race, 0, first + normal - 1) - race_gate_tick(race, 0, first - 1);
        if (tt.best_lap == 0 || tt.best_lap > tt.last_lap) tt.best_lap = tt.last_lap;
    }
    std::string fastlap = "@" + race->track_dir + "/fastlap.zrdemo";
    ZFile* f = file_open(fastlap.c_str(), "rb");
    bool have_fastlap = f != nullptr;
    if (f) file_close(f);
    if (!have_fastlap || (complete && tt.last_lap > 0 && ghost_passed < race->next_gate[0])) copy_last_lap_demo(race);
    if (g_race_hooks.trial_open_ghost) g_race_hooks.trial_open_ghost(race, sim);
    race_cut_history(race, 0, first - 1);
    if (Rider* r = sim->riders[0]) test_rider_gates(race, r);
    if (g_race_hooks.trial_start_recording) g_race_hooks.trial_start_recording(race, sim);
    race_update_standings(race);
    tt.player_laps = race_laps_completed(race, 0);
    tt.ghost_laps = race_laps_completed(race, 1);
}

// Where the strokes of this race go: to the server, or without one straight
// back into the race's own erosion queue.
struct StrokeRoute {
    Race* race;
    float world_size;
};

void route_stroke(void* context, const uint8_t* payload, int size) {
    StrokeRoute* route = (StrokeRoute*)context;
    if (g_race_hooks.send_stroke)
        g_race_hooks.send_stroke(route->race, payload, size);
    else
        erosion_queue_payload(&route->race->erosion, payload, (size_t)size, route->world_size);
}

// The ruts of every rider that is simulated here (not a remote one).
void dig_ruts(Race* race, Sim* sim) {
    if (!sim->terrain) return;
    StrokeRoute route{race, sim->terrain->world_size};
    StrokeSink sink;
    sink.send = route_stroke;
    sink.context = &route;
    for (int s = 0; s < rider_slot_count; s++)
        if (Rider* r = sim->riders[s]; r && race->slot_kind[s] != slot_remote && r->kind != rider_remote)
            rider_dig_ruts(r, sink);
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

int race_reset(Race* race, LoadedTrack* track, Sim* sim, const RaceStartRequest& request) {
    log_printf("Resetting\n");
    loading_reset_delay();
    loading_show("Resetting...");
    // A full erosion queue is reported once a run, not once a race.
    bool queue_full_reported = race->erosion.full_reported;
    // The erosion ring's memory is kept (emptied): a race start then does
    // not allocate and clear its 128 K points again.
    std::vector<ErodePoint> ring = std::move(race->erosion.ring);
    *race = Race{};
    race->erosion.full_reported = queue_full_reported;
    race->erosion.ring = std::move(ring);
    race->seed = request.seed >= 0 ? request.seed : (int64_t)time(nullptr);
    g_random.seed((std::mt19937::result_type)race->seed);
    sim->random.seed((std::mt19937::result_type)race->seed);
    if (g_race_hooks.clear_remote_states) g_race_hooks.clear_remote_states();
    shuffle_personalities(race);
    race->online = request.online;
    race->spectating = request.online && request.spectating;
    race->time_trial = !request.online && request.picks == nullptr;
    race->play_demo = request.play_demo && !race->time_trial;
    race->record_demo = request.record_demo && !race->time_trial;
    race->skill = request.skill;
    race->roost_density = request.roost_density;
    set_up_length(race, request);

    loading_begin("Remembering lines");
    if (g_race_hooks.remember_lines) g_race_hooks.remember_lines();

    loading_begin("Cleaning up");
    log_printf("Deallocating bikes\n");
    bikes_destroy_all(sim);
    sim->course = SimCourse{};
    log_printf("Finished deallocating bikes\n");
    race->erosion_rate = request.online ? -1 : request.erosion_setting;

    std::string dir = request.track_dir ? request.track_dir : "";
    int listed = track_find(dir.c_str());
    const char* display_name = listed >= 0 ? track_display_name(listed) : dir.c_str();

    if (g_race_hooks.release_race_state) g_race_hooks.release_race_state();
    bool reset_only = track->loaded && track->dir == dir && !request.online && !request.force_reload;
    if (!reset_only) {
        if (track->loaded) race_unload_track(track);
        if (dir.empty() || !file_name_is_safe(dir.c_str())) {
            if (!dir.empty()) show_message("Can't open '%.950s'", track_file(dir, "terrain.hf").c_str());
            loading_log_delay();
            return 0;
        }
        auto during_load = [&] {
            if (g_race_hooks.prepare_timing) g_race_hooks.prepare_timing();
            if (request.editor && g_race_hooks.prepare_editor) g_race_hooks.prepare_editor();
        };
        if (!track_load(track, dir, display_name, during_load)) {
            loading_log_delay();
            return 0;
        }
    }
    race->track_dir = track->dir;
    race->objects = &track->objects;

    if (request.online) track->terrain.frozen = 1;
    race->now = race->time_trial ? time_trial_start_tick : 0;
    sim->tick = race->now;

    if (g_race_hooks.load_robot_lines) g_race_hooks.load_robot_lines(track->dir.c_str());
    loading_begin("Analyzing lines");
    if (!centreline_load(&race->pilot_path, track->dir.c_str())) centreline_from_gates(&race->pilot_path, &track->objects);

    int picks[rider_slot_count];
    settle_picks(race, request, picks);
    // The ground as loaded (a restart on the same track keeps no ruts)
    // before the riders are stood on it.
    track_restore_for_race(track);
    create_riders(race, track, sim, picks, request);
    if (g_race_hooks.reset_rider_records) g_race_hooks.reset_rider_records();
    for (int k = 0; k < rider_slot_count; k++)
        if (race->slot_kind[k] == slot_robot && sim->riders[k])
            pilot_start(&race->pilot[k], race->pilot_path, sim->riders[k], true);

    static const char* const script_step = "Loading track script";
    loading_begin(script_step);
    if (g_race_hooks.load_script) g_race_hooks.load_script(track->dir.c_str());
    loading_done(script_step);
    show_message("%d MB texture memory used\n", (int)(loading_texture_memory() >> 20));

    model_collect(false);
    if (g_asset_hooks.texture_collect) g_asset_hooks.texture_collect();

    sim->course.objects = &track->objects;
    sim->course.gate_drop_tick = race->gate_drop_tick;
    sim->course.next_gate = race->next_gate;
    sim->course.finished = race->finished;
    sim->course.line_target = course_ahead;
    sim->course.line_context = race;
    if (race_has_timing(race) && race->time_limit == 0 && race->total_laps > 0) {
        int normal = race_normal_lap_gates(race);
        sim->course.race_gates = race_first_lap_gates(race) + normal * (race->total_laps - 1);
    }
    raise_gates(race);
    race->results_final = false;
    race_update_standings(race);
    if (race->time_trial) race_time_trial_restart(race, sim);
    if (g_race_hooks.demo_race_started) g_race_hooks.demo_race_started(race, sim);

    loading_log_delay();
    if (g_race_hooks.hand_over) g_race_hooks.hand_over();
    return 1;
}

void race_unload_track(LoadedTrack* track) {
    if (g_race_hooks.unload_extra) g_race_hooks.unload_extra();
    track_unload(track);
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

void race_tick(Race* race, Sim* sim) {
    int seen = std::max(race->now - race->spectator_delay, 0);
    sim->tick = race->now;
    if (g_race_hooks.script_tic) g_race_hooks.script_tic(seen);
    // A stored state carries the clock after the step that made it (taken
    // after the increment below, here or on the sender's side), and a posed
    // rider stands still through the step: it is posed where this step
    // ends, so its gates fall at the ticks the riding rider passed them.
    if (g_race_hooks.pose_remote) g_race_hooks.pose_remote(race, sim, seen + 1);
    if (race->time_trial) {
        race->trial.player_laps = race_laps_completed(race, 0);
        race->trial.ghost_laps = race_laps_completed(race, 1);
    }

    // Contacts: the gates stand for riders (and stop demo riders) until
    // they have had time to fall.
    int drop = race->gate_drop_tick + race->spectator_delay;
    sim->course.start_gates_solid = true;
    sim->course.remote_start_gates_solid = !race->online && race->now <= drop + gate_fall_ticks;
    sim_collide(sim);

    // Roost, starting at a slot that moves on every tick so that no rider
    // is always first; the world step; the ground's erosion.
    int occupied = 0;
    for (Rider* r : sim->riders) occupied += r != nullptr;
    TrackObjects* objects = race->objects;
    if (occupied > 0 && objects && race->roost_density > 0) {
        int start = race->now % occupied, seen_riders = 0;
        Rider* order[rider_slot_count];
        for (Rider* r : sim->riders)
            if (r) order[seen_riders++] = r;
        for (int i = 0; i < occupied; i++)
            roost_emit(order[(start + i) % occupied], objects, sim->terrain, (float)race->roost_density, sim->random);
    }
    sim_world_step(sim);
    if (race->erosion_rate > 0 && !race->spectating) dig_ruts(race, sim);

    for (int s = 0; s < rider_slot_count; s++) {
        Rider* r = sim->riders[s];
        if (!r) continue;
        if (race->slot_kind[s] == slot_robot) robot_control(race, r);
        if (race->online && race->slot_kind[s] == slot_local) false_start(race, r);
        sim_rider_after_step(r);
        if (!race->online || race->slot_kind[s] == slot_local) test_rider_gates(race, r);
    }
    if (objects && race->roost_density > 0) roost_move(&sim->roost, objects, sim->terrain);
    animate_gates(race);

    int before = race->now;
    race->now++;
    sim->tick = race->now;
    if (race->online && !race->results_final && before % 512 == 510) race_update_standings(race);
    if (g_race_hooks.demo_tick) g_race_hooks.demo_tick(race, sim);
    if (race->time_trial) time_trial_lap_done(race, sim);
    if (g_race_hooks.after_tick) g_race_hooks.after_tick(race, sim);
}

void race_time_trial_restart(Race* race, Sim* sim) {
    close_ghosts(race, sim);
    TimeTrial& tt = race->trial;
    tt.last_lap = 0;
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

void race_time_trial_abort_check(Race* race, Sim* sim, float back_up, bool enabled) {
    if (!race->time_trial) return;
    bool backing = back_up > 0.5f;
    if (enabled && backing && !race->trial.backing) race_time_trial_restart(race, sim);
    race->trial.backing = backing;
    if (Rider* r = sim->riders[0])
        if (r->throttle > 0.5f) race->trial.attempt = 2;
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
