#include "race/race.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/random.h"
#include "sim/dab.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/reading.h"
#include "track/track.h"
#include "track/track_list.h"

#include <algorithm>
#include <cmath>
#include <random>

Race g_race;
RaceStartHooks g_race_hooks{};

namespace {
// Robot personalities for this race: a Fisher-Yates shuffle of 0..79.
void shuffle_personalities(Race* race) {
    int* p = race->robot_personalities;
    for (int i = 0; i < robot_personality_count; i++) p[i] = i;
    for (int i = robot_personality_count - 1; i > 0; i--) {
        int j = (int)(g_random() % (unsigned)(i + 1));
        std::swap(p[i], p[j]);
    }
}

// The race's length, the countdown to the gate drop and the erosion rate.
void set_up_race(Race* race, const RaceStartRequest& request) {
    race->minutes = request.minutes;
    race->laps = request.laps;
    race->online = request.online;
    if (request.online && request.countdown_ticks >= 0) {
        race->countdown_ticks = request.countdown_ticks;
    } else {
        double seconds = 13.0 + 2.0 * std::generate_canonical<double, 32>(g_random);
        race->countdown_ticks = (int)(seconds / tick_seconds);
    }
    race->erosion_rate = request.online ? -1 : request.erosion_setting;
}

// Every rider the slot table asks for, at its start position. The player
// watches the local rider (or, without one, the first rider).
void create_riders(Race* race, LoadedTrack* track, Sim* sim, const RaceStartRequest& request) {
    static const char* const step = "Loading bikes";
    loading_begin(step);
    SlotRequest table[rider_slot_count];
    const SlotRequest* slots = request.slots;
    if (!slots) {
        race_default_slots(&track->objects, table);
        slots = table;
    }
    Setup defaults;
    if (!request.local_setup) setup_defaults(&defaults);
    const Setup* setup = request.local_setup ? request.local_setup : &defaults;
    for (int k = 0; k < rider_slot_count; k++) {
        if (slots[k].kind == slot_empty) continue;
        float x, z, heading;
        track_start_position(&track->objects, &track->terrain, k, &x, &z, &heading);
        if (race_create_rider(sim, k, slots[k], setup, x, z, heading)) {
            race->slot_kind[k] = slots[k].kind;
            if (slots[k].kind == slot_local || race->viewed_slot == no_slot) race->viewed_slot = k;
        }
        loading_tick(step);
    }
    loading_done(step);
}
}  // namespace

int race_start(Race* race, LoadedTrack* track, Sim* sim, const RaceStartRequest& request) {
    log_printf("Resetting\n");
    loading_reset_delay();
    loading_show("Resetting...");
    *race = Race{};
    shuffle_personalities(race);

    loading_begin("Remembering lines");
    if (g_race_hooks.remember_lines) g_race_hooks.remember_lines();

    loading_begin("Cleaning up");
    log_printf("Deallocating bikes\n");
    bikes_destroy_all(sim);
    sim->course = SimCourse{};
    log_printf("Finished deallocating bikes\n");

    set_up_race(race, request);
    sim->tick = 0;  // the race clock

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

    if (request.online) track->terrain.frozen = 1;

    if (g_race_hooks.load_robot_lines) g_race_hooks.load_robot_lines(track->dir.c_str());
    loading_begin("Analyzing lines");

    create_riders(race, track, sim, request);
    if (g_race_hooks.reset_rider_records) g_race_hooks.reset_rider_records();
    track_restore_for_race(track);

    static const char* const script_step = "Loading track script";
    loading_begin(script_step);
    if (g_race_hooks.load_script) g_race_hooks.load_script(track->dir.c_str());
    loading_done(script_step);
    show_message("%d MB texture memory used\n", (int)(loading_texture_memory() >> 20));

    model_collect(false);
    if (g_asset_hooks.texture_collect) g_asset_hooks.texture_collect();

    if (request.minutes > 0) {
        race->laps = unlimited_laps;
        race->half_race_laps = unlimited_laps;
    } else {
        race->half_race_laps = (race->laps + 1) / 2;
    }
    if (g_race_hooks.reset_timing_gates) g_race_hooks.reset_timing_gates();

    sim->course.objects = &track->objects;
    sim->course.gate_drop_tick = race->gate_drop_tick;
    sim->course.next_gate = race->next_gate;
    sim->course.finished = race->finished;

    loading_log_delay();
    if (g_race_hooks.hand_over) g_race_hooks.hand_over();
    return 1;
}

void race_unload_track(LoadedTrack* track) {
    if (g_race_hooks.unload_extra) g_race_hooks.unload_extra();
    track_unload(track);
}

int straightest_start_slot(const TrackObjects* o) {
    float gx, gz;
    if (o->start_slots.empty() || !timing_gate_centre(o, 0, 0, &gx, &gz)) return 0;
    int best = 0;
    double best_turn = 1e9;
    for (size_t k = 0; k < o->start_slots.size(); k++) {
        const StartSlot& s = o->start_slots[k];
        // A bike heading a faces (-sin a, -cos a).
        double to_gate = std::atan2(-(gx - s.x), -(gz - s.z));
        double turn = std::fabs(std::remainder(to_gate - s.angle, 2 * 3.14159265358979323846));
        if (turn < best_turn) {
            best_turn = turn;
            best = (int)k;
        }
    }
    return best;
}

void race_default_slots(const TrackObjects* objects, SlotRequest* slots) {
    for (int k = 0; k < rider_slot_count; k++) slots[k] = SlotRequest();
    slots[straightest_start_slot(objects)].kind = slot_local;
}

Rider* race_create_rider(Sim* sim, int slot, const SlotRequest& request, const Setup* setup, float x, float z,
                         float heading) {
    int kind = request.kind == slot_robot ? rider_robot : request.kind == slot_network ? rider_remote : rider_local;
    Rider* r = bike_build(sim, slot, setup->bike, setup->number, kind);
    if (!r) return nullptr;
    if (request.kind == slot_local) setup_apply(r, setup, true);
    rider_place(r, x, z, heading);
    if (g_verbose) rider_log(r, "placed");
    return r;
}

void race_tick(Sim* sim) {
    sim_step(sim);
    sim->tick++;
}
