/*
 * Loads a track directory into a LoadedTrack in a fixed order while feeding a SHA-1 digest, and
 * later unloads it, resets what a race changed, and derives start positions and the digest's hex
 * text. track_load hashes the terrain files first, then timing_gates and statues, then each statue
 * model file once, so the digest depends on that order. Cameras are read only after the digest is
 * finished. A successful load stores the global load generation in the track and holds it until
 * track_unload releases it, which is why unload releases only when loaded is set.
 */
#include "track/track.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/log.h"
#include "track/lighting.h"
#include "track/loading.h"
#include "track/reading.h"

#include <cmath>
#include <cstring>
#include <vector>


bool track_load(LoadedTrack* track, const std::string& dir, const std::string& display_name,
                const std::function<void()>& after_map) {
    Terrain* terrain = &track->terrain;
    TrackObjects* objects = &track->objects;
    track->dir = dir;
    track->name = display_name;
    // The new generation number is stored in the track and held only at the end of a successful
    // load; a failed terrain load returns before the hold, so nothing has to be released.
    g_load_generation++;
    if (g_asset_hooks.texture_memory_reset) g_asset_hooks.texture_memory_reset();
    Sha1 digest;
    sha1_begin(&digest);

    loading_begin("Scanning");
    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "nofrills.js"})
        sha1_add_file(&digest, track_file(dir, file).c_str());
    if (g_verbose) log_printf("Loading '@%s'\n", dir.c_str());

    lighting_load(&objects->lighting, dir.c_str());
    // On failure dir and name are cleared so the struct reads as holding no track; loaded is not
    // touched and the digest is never finished.
    if (!terrain_load(terrain, dir.c_str())) {
        track->dir.clear();
        track->name.clear();
        return false;
    }
    loading_log_texture_memory("after hf creation");

    // The digest takes timing_gates and statues as they are on disk, in
    // that order, after the terrain files.
    for (const char* file : {"timing_gates", "statues"}) sha1_add_file(&digest, track_file(dir, file).c_str());
    objects_load_placed(objects, terrain, dir.c_str());

    loading_begin("Loading map");
    loading_log_texture_memory("after statue creation");
    texture_ref_load(&track->map, track_file(dir, "map.png").c_str());
    if (after_map) after_map();
    loading_done("Loading map");

    // The statues' model files, each once, in the order of first use.
    std::vector<const std::string*> models;
    for (const Statue& s : objects->statues) {
        if (s.model_name.empty()) continue;
        bool seen = false;
        // Linear search over the models already seen; the stored pointers point into the statue
        // list, which is not changed during this loop.
        for (const std::string* m : models) seen |= *m == s.model_name;
        if (seen) continue;
        models.push_back(&s.model_name);
        sha1_add_file(&digest, s.model_name.c_str());
    }
    sha1_finish(&digest, track->digest);

    // Cameras are read after sha1_finish, so they never affect the digest.
    read_track_file(dir, "cameras", [&](ZFile* f) { cameras_read(objects, terrain, f); });
    track->loaded = true;
    track->generation = g_load_generation;
    load_generation_hold(track->generation);
    return true;
}

void track_unload(LoadedTrack* track) {
    // Statues, billboards, gates and flaggers go with the object lists; the
    // lighting is re-read by the next load.
    objects_clear(&track->objects);
    terrain_free(&track->terrain);
    if (track->loaded) load_generation_release(track->generation);
    track->generation = 0;
    track->loaded = false;
    track->dir.clear();
    track->name.clear();
    track->map = TextureRef();
    memset(track->digest, 0, sizeof track->digest);
}

void track_restore_for_race(LoadedTrack* track) {
    std::vector<Billboard>& boards = track->objects.billboards;
    // Only the first roost_pool_size billboards are reset: if the pool were 64 and there were 100
    // billboards, boards 0..63 would become default and 64..99 would be kept.
    for (size_t i = 0; i < (size_t)roost_pool_size && i < boards.size(); i++) boards[i] = Billboard();
    for (Statue& s : track->objects.statues) s.touched_tick = -1;
    terrain_restore_base(&track->terrain);
}

void track_start_position(const TrackObjects* objects, const Terrain* terrain, int k, float* x, float* z,
                          float* heading) {
    int g = (int)objects->start_slots.size();
    // Without gate slots rider k stands 5k units along x from the middle of the field, all facing
    // heading 0.
    if (g == 0) {
        *x = terrain->world_size / 2 + 5.0f * (float)k;
        *z = terrain->world_size / 2;
        *heading = 0;
        return;
    }
    // Rider k uses slot k mod g and row k / g, and the distance back is (row + 0.0625) * 10. With
    // g = 4 and k = 6: slot 2, row 1, back = 10.625 units from slot 2 along (sin angle, cos
    // angle).
    const StartSlot& slot = objects->start_slots[(size_t)(k % g)];
    double back = ((double)(k / g) + 0.0625) * 10.0;
    *x = (float)(slot.x + std::sin((double)slot.angle) * back);
    *z = (float)(slot.z + std::cos((double)slot.angle) * back);
    *heading = slot.angle;
}

std::string track_digest_hex(const LoadedTrack* track) {
    // 40 hex digits plus the terminating NUL.
    char hex[41];
    sha1_hex(track->digest, hex);
    return hex;
}
