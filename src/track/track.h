// The loaded track: everything read from one track directory (the terrain
// with its tiles, the lighting, the objects, the map) and the digest that
// identifies the track to servers and demos. It lives from one load to the
// next unload (a session holds one: session/session.h); races start on it
// and put back what they change before the next one.
#pragma once

#include "core/asset_hooks.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <cstdint>
#include <functional>
#include <string>

struct LoadedTrack {
    bool loaded = false;
    int generation = 0;  // the load's (core/asset_hooks.h), held live while loaded
    std::string dir, name;
    uint8_t digest[20] = {};
    Terrain terrain;
    TrackObjects objects;
    TextureRef map;  // the HUD map
};

// Reads every file of "@DIR/" into TRACK in the fixed load order behind the
// loading screen (lighting, terrain and tiles, timing gates, flaggers,
// billboards, statues, the map, cameras) and computes the track digest;
// AFTER_MAP (may be empty) runs once the map is read. False when the
// terrain could not be loaded: TRACK is then left without a track.
bool track_load(LoadedTrack* track, const std::string& dir, const std::string& display_name,
                const std::function<void()>& after_map);
// Releases the track: statues, billboards, gates, flaggers and the terrain.
void track_unload(LoadedTrack* track);
// Puts back what a race changed in the loaded data: the effect billboards
// (roost particles) are hidden, no statue has been touched and the ground
// the wheels dug is back at its heights as loaded.
void track_restore_for_race(LoadedTrack* track);

// The start position of rider slot K: behind gate slot k mod g, one row of
// 10 units further back for every g riders; without gates, along x from the
// middle of the field.
void track_start_position(const TrackObjects* objects, const Terrain* terrain, int k, float* x, float* z,
                          float* heading);
// The digest as 40 hex digits.
std::string track_digest_hex(const LoadedTrack* track);
