#include "track/track.h"
#include "core/config.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/random.h"
#include "core/slots.h"
#include "core/log.h"
#include "track/model.h"
#include "track/lighting.h"
#include "track/loading.h"
#include "track/objects.h"
#include "track/reading.h"
#include "track/terrain.h"
#include "track/track_list.h"
#include "core/messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

TrackState g_track;
TrackStartHooks g_track_hooks{};

namespace {
// Robot personalities for this race: a Fisher-Yates shuffle of 0..79.
void shuffle_personalities() {
    int* p = g_track.robot_personalities;
    for (int i = 0; i < robot_personality_count; i++) p[i] = i;
    for (int i = robot_personality_count - 1; i > 0; i--) {
        int j = (int)(g_random() % (unsigned)(i + 1));
        std::swap(p[i], p[j]);
    }
}

// The race clock, its length, the countdown and the erosion rate.
void reset_race_setup(const TrackStartRequest& request) {
    g_track.race_tick = 0;
    g_track.minutes = request.minutes;
    g_track.laps = request.laps;
    g_track.online = request.online;
    if (request.online && request.countdown_ticks >= 0) {
        g_track.countdown_ticks = request.countdown_ticks;
    } else {
        double seconds = 13.0 + 2.0 * std::generate_canonical<double, 32>(g_random);
        g_track.countdown_ticks = (int)(seconds / tick_seconds);
    }
    g_track.erosion_rate = request.online ? -1 : request.erosion_setting;
}

// Everything read from the track directory, and the track digest. False
// when the terrain could not be loaded (the track is then abandoned).
bool load_track_files(const std::string& dir, const char* display_name, bool editor) {
    Terrain* terrain = &g_terrain;
    TrackObjects* objects = &g_objects;
    g_track.dir = dir;
    g_track.name = display_name;
    g_load_generation++;
    if (g_track_hooks.reset_texture_memory) g_track_hooks.reset_texture_memory();
    Sha1 digest;
    sha1_begin(&digest);

    loading_begin("Scanning");
    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "nofrills.js"})
        sha1_add_file(&digest, track_file(dir, file).c_str());
    if (g_verbose) log_printf("Loading '@%s'\n", dir.c_str());

    lighting_load(&objects->lighting, dir.c_str());
    if (!terrain_load(terrain, dir.c_str())) {
        g_track.dir.clear();
        g_track.name.clear();
        return false;
    }
    loading_log_texture_memory("after hf creation");

    // The digest takes timing_gates and statues as they are on disk, in
    // that order, after the terrain files.
    for (const char* file : {"timing_gates", "statues"}) sha1_add_file(&digest, track_file(dir, file).c_str());
    objects_load_placed(objects, terrain, dir.c_str());

    loading_begin("Loading map");
    loading_log_texture_memory("after statue creation");
    texture_ref_load(&g_track.map, track_file(dir, "map.png").c_str());
    if (g_track_hooks.prepare_timing) g_track_hooks.prepare_timing();
    if (editor && g_track_hooks.prepare_editor) g_track_hooks.prepare_editor();
    loading_done("Loading map");

    // The statues' model files, each once, in the order of first use.
    std::vector<const std::string*> models;
    for (const Statue& s : objects->statues) {
        if (s.model_name.empty()) continue;
        bool seen = false;
        for (const std::string* m : models) seen |= *m == s.model_name;
        if (seen) continue;
        models.push_back(&s.model_name);
        sha1_add_file(&digest, s.model_name.c_str());
    }
    sha1_finish(&digest, g_track.digest);

    read_track_file(dir, "cameras", [&](ZFile* f) { cameras_read(objects, terrain, f); });
    return true;
}

// Every rider the slot table asks for, at its start position.
void create_riders(const TrackStartRequest& request) {
    static const char* const step = "Loading bikes";
    loading_begin(step);
    SlotRequest table[rider_slot_count];
    const SlotRequest* slots = request.slots;
    if (!slots && g_track_hooks.default_slots) {
        g_track_hooks.default_slots(table);
        slots = table;
    }
    if (slots && g_track_hooks.create_rider) {
        for (int k = 0; k < rider_slot_count; k++) {
            if (slots[k].kind == slot_empty) continue;
            float x, z, heading;
            track_start_position(&g_objects, &g_terrain, k, &x, &z, &heading);
            g_track_hooks.create_rider(k, slots[k], x, z, heading);
            loading_tick(step);
        }
    }
    loading_done(step);
}
}  // namespace

void track_start_position(const TrackObjects* objects, const Terrain* terrain, int k, float* x, float* z,
                          float* heading) {
    int g = (int)objects->start_slots.size();
    if (g == 0) {
        *x = terrain->world_size / 2 + 5.0f * (float)k;
        *z = terrain->world_size / 2;
        *heading = 0;
        return;
    }
    const StartSlot& slot = objects->start_slots[(size_t)(k % g)];
    double back = ((double)(k / g) + 0.0625) * 10.0;
    *x = (float)(slot.x + std::sin((double)slot.angle) * back);
    *z = (float)(slot.z + std::cos((double)slot.angle) * back);
    *heading = slot.angle;
}

void track_unload() {
    if (g_track_hooks.unload_extra) g_track_hooks.unload_extra();
    // Statues, billboards, gates and flaggers go with the object lists; the
    // lighting is re-read by the next load.
    objects_clear(&g_objects);
    terrain_free(&g_terrain);
    g_track.loaded = false;
    g_track.dir.clear();
    g_track.name.clear();
    g_track.map = TextureRef();
    memset(g_track.digest, 0, sizeof g_track.digest);
}

int track_start(const TrackStartRequest& request) {
    log_printf("Resetting\n");
    loading_reset_delay();
    loading_show("Resetting...");
    shuffle_personalities();

    loading_begin("Remembering lines");
    if (g_track_hooks.remember_lines) g_track_hooks.remember_lines();

    loading_begin("Cleaning up");
    log_printf("Deallocating bikes\n");
    if (g_track_hooks.free_riders) g_track_hooks.free_riders();
    log_printf("Finished deallocating bikes\n");

    reset_race_setup(request);

    std::string dir;
    const char* display_name = nullptr;
    if (request.track_dir) {
        dir = request.track_dir;
        int i = track_find(request.track_dir);
        display_name = i >= 0 ? track_display_name(i) : request.track_dir;
    } else if (const char* selected = track_dir(g_config.track.index)) {
        dir = selected;
        display_name = track_display_name(g_config.track.index);
    }

    if (g_track_hooks.release_race_state) g_track_hooks.release_race_state();
    bool reset_only = g_track.loaded && g_track.dir == dir && !request.online && !request.force_reload;
    if (!reset_only) {
        if (g_track.loaded) track_unload();
        if (dir.empty() || !file_name_is_safe(dir.c_str())) {
            if (!dir.empty()) show_message("Can't open '%.950s'", track_file(dir, "terrain.hf").c_str());
            loading_log_delay();
            return 0;
        }
        if (!load_track_files(dir, display_name, request.editor)) {
            loading_log_delay();
            return 0;
        }
        g_track.loaded = true;
    }

    if (request.online) g_terrain.frozen = 1;

    if (g_track_hooks.load_robot_lines) g_track_hooks.load_robot_lines(g_track.dir.c_str());
    loading_begin("Analyzing lines");

    create_riders(request);
    if (g_track_hooks.reset_rider_records) g_track_hooks.reset_rider_records();
    for (int i = 0; i < roost_pool_size && i < (int)g_objects.billboards.size(); i++) g_objects.billboards[i] = Billboard();

    static const char* const script_step = "Loading track script";
    loading_begin(script_step);
    if (g_track_hooks.load_script) g_track_hooks.load_script(g_track.dir.c_str());
    loading_done(script_step);
    show_message("%d MB texture memory used\n", (int)(loading_texture_memory() >> 20));

    model_collect(false);
    if (g_track_hooks.collect_textures) g_track_hooks.collect_textures();

    if (request.minutes > 0) {
        g_track.laps = unlimited_laps;
        g_track.half_race_laps = unlimited_laps;
    } else {
        g_track.half_race_laps = (g_track.laps + 1) / 2;
    }
    if (g_track_hooks.reset_timing_gates) g_track_hooks.reset_timing_gates();

    loading_log_delay();
    if (g_track_hooks.hand_over) g_track_hooks.hand_over();
    return 1;
}

std::string track_digest_hex() {
    char hex[41];
    sha1_hex(g_track.digest, hex);
    return hex;
}
