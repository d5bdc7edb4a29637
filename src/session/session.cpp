#include "session/session.h"
#include "core/asset_hooks.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/ruts.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/reading.h"
#include "track/terrain.h"
#include "track/track_list.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// ------------------------------------------------------------ the start

// Who rides in SLOT for PICK: the player (on SETUP), a robot from the
// shuffled roster, the next rider of the demo being played (for an empty
// pick), or another player of an online race. Its slot kind, or slot_empty
// for nobody.
int entrant_for_pick(Session* s, const RaceStartRequest& request, int slot, int pick, const Setup* setup,
                     Entrant* e) {
    *e = Entrant{};
    if (pick == pick_empty) return s->race.play_demo && demo_next_entrant(&s->demo, e) ? slot_remote : slot_empty;
    if (pick == pick_human) {
        snprintf(e->bike, sizeof e->bike, "%s", setup->bike);
        snprintf(e->number, sizeof e->number, "%s", setup->number);
        snprintf(e->name, sizeof e->name, "%s", setup->name);
        // The paints chosen in the setup, so that a demo recorded of the
        // race shows the player in them.
        static const PaintKind kinds[entrant_paint_count] = {paint_rider_body, paint_helmet, paint_bike, paint_wheels};
        for (int k = 0; k < entrant_paint_count; k++) {
            const char* file = setup_paint_file(setup, kinds[k]);
            if (strlen(file) < sizeof e->paints[k]) snprintf(e->paints[k], sizeof e->paints[k], "%s", file);
        }
        return slot_local;
    }
    if (pick == pick_remote) {
        if (!request.remote_entrants || !request.remote_entrants[slot].bike[0]) return slot_empty;
        *e = request.remote_entrants[slot];
        return slot_remote;
    }
    if ((pick >= pick_robot && pick <= pick_robot_4_stroke) || pick >= pick_robot_number)
        return robots_entrant(&s->race, pick, e) ? slot_robot : slot_empty;
    return slot_empty;
}

// Every rider the picks ask for, at its place on the grid.
void line_up(Session* s, const int* picks, const RaceStartRequest& request) {
    static const char* const step = "Loading bikes";
    loading_begin(step);
    Setup defaults;
    setup_defaults(&defaults);
    const Setup* setup = request.local_setup ? request.local_setup : &defaults;
    for (int k = 0; k < rider_slot_count; k++) {
        Entrant e;
        int kind = entrant_for_pick(s, request, k, picks[k], setup, &e);
        if (kind == slot_empty) continue;
        race_seat_rider(&s->race, &s->track, s->sim, k, kind, e, kind == slot_local ? setup : &defaults, request);
        loading_tick(step);
    }
    loading_done(step);
}

// Loads track DIR (shown as DISPLAY_NAME) after unloading the one before.
bool load_track(Session* s, const std::string& dir, const char* display_name) {
    if (s->track.loaded) session_unload_track(s);
    if (dir.empty() || !file_name_is_safe(dir.c_str())) {
        if (!dir.empty()) show_message("Can't open '%.950s'", track_file(dir, "terrain.hf").c_str());
        return false;
    }
    return track_load(&s->track, dir, display_name, nullptr);
}

// ------------------------------------------------------------ the tick

// The ruts of every rider simulated here (not a remote one): each finished
// stroke goes into the demo being written and into the race's erosion
// queue, which digs it into the ground frame by frame.
struct StrokeRoute {
    Session* session;
    float world_size;
};

void route_stroke(void* context, const uint8_t* payload, int size) {
    StrokeRoute* route = (StrokeRoute*)context;
    Race* race = &route->session->race;
    demo_record_stroke(&route->session->demo, race->now, payload, size);
    erosion_queue_payload(&race->erosion, payload, (size_t)size, route->world_size);
}

void dig_ruts(Session* s) {
    Sim* sim = s->sim;
    if (!sim->terrain) return;
    StrokeRoute route{s, sim->terrain->world_size};
    StrokeSink sink;
    sink.send = route_stroke;
    sink.context = &route;
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (Rider* r = sim->riders[slot]; r && s->race.slot_kind[slot] != slot_remote && r->kind != rider_remote)
            rider_dig_ruts(r, sink);
}

// The timing gates at the front wheel, with the robots' line bookkeeping
// beside them (recording every rider's ride, learning, scoring robots).
void timing_gates(Session* s, Rider* r) {
    int before = s->race.next_gate[r->slot];
    race_test_rider_gates(&s->race, r);
    robot_bookkeeping(&s->robots, &s->race, r, before);
}

// The time trial's lap line: the player's lap done closes the demos and the
// ghost, keeps a lap that beat the ghost as the new ghost, opens it to ride
// with the next lap and starts recording that lap.
void time_trial_lap_line(Session* s) {
    Race* race = &s->race;
    Sim* sim = s->sim;
    if (!race_time_trial_lap_done(race)) return;
    int ghost_passed = race->slot_kind[1] != slot_empty ? race->next_gate[1] : 0;
    demo_trial_close(&s->demo, &s->histories);
    race_remove_ghosts(race, sim);
    demo_trial_keep_lap(race, race_time_trial_score_lap(race, ghost_passed));
    demo_trial_open_ghost(&s->demo, &s->histories, race, sim);
    race_cut_history(race, 0, race_first_lap_gates(race) - 1);
    if (Rider* r = sim->riders[0]) timing_gates(s, r);
    demo_trial_start_recording(&s->demo, &s->histories, race, sim);
    race_update_standings(race);
    race_time_trial_note_laps(race);
}
}  // namespace

Session* session_create(int sim_threads) {
    Session* s = new Session;
    s->sim = sim_create();
    sim_set_threads(s->sim, sim_threads);
    sim_set_terrain(s->sim, &s->track.terrain);
    return s;
}

void session_destroy(Session* s) {
    if (!s) return;
    // The recording is finished before the riders go.
    demo_close_recording(&s->demo, &s->histories);
    log_printf("Deallocating bikes\n");
    bikes_destroy_all(s->sim);
    log_printf("Finished deallocating bikes\n");
    demo_close_playback(&s->demo);
    session_unload_track(s);
    sim_destroy(s->sim);
    delete s;
}

void session_unload_track(Session* s) {
    robots_unload_track(&s->robots);
    track_unload(&s->track);
}

int session_start_race(Session* s, const RaceStartRequest& request) {
    Race* race = &s->race;
    Sim* sim = s->sim;
    log_printf("Resetting\n");
    loading_reset_delay();
    loading_show("Resetting...");
    race_begin(race, request);
    sim->random.seed((std::mt19937::result_type)race->seed);
    // The recording of the last race is finished; its states go.
    demo_close_recording(&s->demo, &s->histories);
    state_history_clear_all(&s->histories);

    loading_begin("Remembering lines");
    robots_remember_lines(&s->robots);

    loading_begin("Cleaning up");
    log_printf("Deallocating bikes\n");
    bikes_destroy_all(sim);
    sim->course = SimCourse{};
    log_printf("Finished deallocating bikes\n");

    std::string dir = request.track_dir ? request.track_dir : "";
    bool reset_only = s->track.loaded && s->track.dir == dir && !request.online && !request.force_reload;
    if (!reset_only) {
        int listed = track_find(dir.c_str());
        if (!load_track(s, dir, listed >= 0 ? track_display_name(listed) : dir.c_str())) {
            loading_log_delay();
            return 0;
        }
    }
    race_take_track(race, &s->track, sim);
    robots_load_track_lines(&s->robots, race);
    loading_begin("Analyzing lines");
    race_read_centreline(race, &s->track);

    int picks[rider_slot_count];
    race_settle_picks(race, request, picks);
    // The ground as loaded (a restart on the same track keeps no ruts)
    // before the riders are stood on it.
    track_restore_for_race(&s->track);
    line_up(s, picks, request);
    race_line_up_done(race, sim);
    robots_reset(&s->robots, race);
    // The track's script is loaded in this step.
    static const char* const script_step = "Loading track script";
    loading_begin(script_step);
    loading_done(script_step);

    show_message("%d MB texture memory used\n", (int)(loading_texture_memory() >> 20));
    model_collect(false);
    if (g_asset_hooks.texture_collect) g_asset_hooks.texture_collect();

    race_set_course(race, &s->track, sim);
    if (race->time_trial) session_time_trial_restart(s);
    demo_race_started(&s->demo, &s->histories, race, sim);
    loading_log_delay();
    return 1;
}

void session_tick(Session* s) {
    Race* race = &s->race;
    Sim* sim = s->sim;
    int seen = race_seen_tick(race);
    sim->tick = race->now;
    // 1. Remote riders are posed from their state histories. A stored state
    //    carries the clock after the step that made it, and a posed rider
    //    stands still through the step: it is posed where this step ends, so
    //    its gates fall at the ticks the riding rider passed them.
    state_history_pose_remote(&s->histories, race, sim, seen + 1);
    if (race->time_trial) race_time_trial_note_laps(race);

    // 2. Contacts: the ground, the track's extent and statues, the starting
    //    gates while they stand, every pair of riders; the wheels' refresh.
    race_set_gate_contacts(race, sim);
    sim_collide(sim);

    // 3. Roost, one world step, and the ruts the wheels dig.
    race_emit_roost(race, sim);
    sim_world_step(sim);
    if (race->erosion_rate > 0 && !race->spectating) dig_ruts(s);

    // 4. Per slot: robots steer, the online false start, the per-rider
    //    update, the timing gates (online only the local rider's: the
    //    server times the others).
    for (int slot = 0; slot < rider_slot_count; slot++) {
        Rider* r = sim->riders[slot];
        if (!r) continue;
        int kind = race->slot_kind[slot];
        if (kind == slot_robot) robot_control(&s->robots, race, r);
        if (race->online && kind == slot_local) race_false_start(race, r);
        sim_rider_after_step(r);
        if (!race->online || kind == slot_local) timing_gates(s, r);
    }

    // 5. Roost particles move; the starting gates fall after the drop.
    race_after_riders(race, sim);

    // 6. The race clock advances; the demo records and reads what is due;
    //    the time trial's lap line.
    race_advance_clock(race, sim);
    demo_tick(&s->demo, &s->histories, race, sim);
    if (race->time_trial) time_trial_lap_line(s);
}

ErosionFrame session_erosion_frame(Session* s) { return race_erosion_frame(&s->race, &s->track.terrain, s->sim); }

bool session_demo_seek(Session* s, double seconds) {
    int until = 0;
    switch (demo_seek(&s->demo, &s->histories, &s->race, s->sim, seconds, &until)) {
    case demo_seek_refused:
        return false;
    case demo_seek_race_on: {
        // Racing on throws no roost.
        int density = s->race.roost_density;
        s->race.roost_density = 0;
        while (s->race.now < until) session_tick(s);
        s->race.roost_density = density;
        return true;
    }
    case demo_seek_moved:
        session_tick(s);
        return true;
    }
    return false;
}

void session_time_trial_restart(Session* s) {
    demo_trial_close(&s->demo, &s->histories);
    race_remove_ghosts(&s->race, s->sim);
    race_time_trial_new_attempt(&s->race, s->sim);
}

void session_time_trial_abort_check(Session* s, float back_up, bool enabled) {
    Race* race = &s->race;
    if (!race->time_trial) return;
    bool backing = back_up > 0.5f;
    if (enabled && backing && !race->trial.backing) session_time_trial_restart(s);
    race->trial.backing = backing;
    if (Rider* r = s->sim->riders[0])
        if (r->throttle > 0.5f) race->trial.attempt = 2;
}
