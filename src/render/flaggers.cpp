/*
 * Moves a track's starter and flag marshals on from the race once a frame. The starter's billboard
 * walks and changes pictures; timed races also set the lap marshal's board and each gate marshal's
 * flag. Every change goes through show, which skips bad indexes and repeats and restarts
 * animations at the current tick.
 */
#include "render/flaggers.h"
#include "core/game_time.h"
#include "race/race.h"
#include "race/timing.h"
#include "render/texture.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>

namespace {
// Shows PICTURE on billboard INDEX: an animated picture starts over at TICK
// and the one it replaces stops.
void show(TrackObjects* objects, int index, const TextureRef& picture, int tick) {
    if (index < 0 || index >= (int)objects->billboards.size()) return;
    Billboard& b = objects->billboards[(size_t)index];
    // The same picture again is a no-op, so calling this every frame doesn't restart its
    // animation.
    if (b.texture.id == picture.id && b.texture.name == picture.name) return;
    if (b.texture.id) texture_anim_stop(b.texture.id);
    b.texture = picture;
    if (picture.id) texture_anim_start(picture.id, tick);
}

// A rider in trouble: crashed, or crawling more than 2 s after the drop.
bool in_trouble(const Race* race, const Rider* r) {
    if (r->crash_counter) return true;
    // Slow riders count only once more than 2 s have passed since the drop, so the standing start
    // raises no flags.
    return rider_speed(r) < 5 && (race->now - race->gate_drop_tick) * tick_seconds > 2;
}
}  // namespace

int starter_picture(double t, double drop, float travel) {
    // With drop 10 and travel 3: 10.05 s gives picture 0, 10.2 picture 1, 10.7 picture 2, 13.5
    // picture 3, and 14 onwards picture 4.
    if (t < drop + 0.1) return 0;
    if (t < drop + 0.4) return 1;
    if (t < drop + 1.0) return 2;
    if (t < drop + travel + 1) return 3;
    return 4;
}

float starter_walked(double t, double drop, float travel) {
    // Walking starts 1 s after the drop; a travel of 0 or less jumps straight to the far end.
    if (!(travel > 0)) return t - 1 - drop >= 0 ? 1.0f : 0.0f;
    return (float)std::clamp((t - 1 - drop) / travel, 0.0, 1.0);
}

int lap_board(const Race* race) {
    int first = race_first_lap_gates(race), normal = race_normal_lap_gates(race);
    int n = race->order_count > 0 ? race->order[0].passed : 0;
    long long laps = 0, line = 0;
    // With first = 5 and normal = 4: n = 4 gives lap 1 starting at 4, and n = 8 gives lap 2
    // starting at 8. A normal lap of 0 leaves laps at 0.
    if (normal != 0 && n + 1 >= first) {
        long long c = (n + 1 - first) / normal;
        laps = c + 1;
        line = first - 1 + c * normal;
    }
    long long total = race->total_laps;
    // After the time limit, a leader sitting exactly on a lap start cuts the total to race->laps +
    // laps, which can bring a later board forward.
    if (n == line && race->now >= (long long)race->gate_drop_tick + race->time_limit && race->laps + laps < total)
        total = race->laps + laps;
    if (laps >= total) return 3;
    if (laps == total - 1) return 2;
    if (laps == race->halfway_lap) return 1;
    return 0;
}

int camera_for_lap_position(const TrackObjects* objects, int position) {
    if (position < 0 || position >= max_camera_gates) return -1;
    int camera = objects->camera_for_gate[position];
    return camera >= 0 && camera < (int)objects->cameras.size() ? camera : -1;
}

void flaggers_animate(Race* race, const Sim* sim, TrackObjects* objects, const Terrain* terrain) {
    int now = race->now;
    if (objects->have_starter) {
        const StarterFlagger& s = objects->starter;
        double t = now * tick_seconds, drop = std::floor(race->gate_drop_tick * tick_seconds);
        float k = starter_walked(t, drop, s.travel_seconds);
        int b = s.billboard;
        if (b >= 0 && b < (int)objects->billboards.size()) {
            Billboard& board = objects->billboards[(size_t)b];
            board.x = s.a[0] + (s.b[0] - s.a[0]) * k;
            board.z = s.a[2] + (s.b[2] - s.a[2]) * k;
            board.y = terrain_height_at(terrain, board.x, board.z) + s.a[1];
        }
        show(objects, b, s.textures[starter_picture(t, drop, s.travel_seconds)], now);
    }
    // Without timing, the lap and gate marshals keep whatever they last showed.
    if (!race_has_timing(race)) return;
    if (objects->have_lap_flagger) show(objects, objects->lap_flagger.billboard, objects->lap_flagger.textures[lap_board(race)], now);

    // Gate marshals: the checkpoints riders in trouble are heading for.
    std::vector<bool> flagged(objects->gates.size(), false);
    for (int i = 0; i < race->order_count; i++) {
        int slot = race->order[i].slot;
        const Rider* r = sim ? sim->riders[slot] : nullptr;
        if (!r || (race->online && race->slot_kind[slot] == slot_remote)) continue;
        if (race_hidden(race, slot) || race_finished(race, slot) || !in_trouble(race, r)) continue;
        int g = race_gate_for_index(race, race->next_gate[slot]);
        if (g >= 0 && g < (int)flagged.size()) flagged[(size_t)g] = true;
    }
    for (const GateFlagger& f : objects->gate_flaggers) {
        bool wave = false;
        // Any flagged gate makes the marshal wave; out-of-range gate numbers are ignored.
        for (int g : f.gates) wave |= g >= 0 && g < (int)flagged.size() && flagged[(size_t)g];
        show(objects, f.billboard, f.textures[wave ? 1 : 0], now);
    }
}
