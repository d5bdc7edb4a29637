// Track objects: timing gates with the starting gate, flag marshals,
// billboards (camera-facing sprites), statues (models with contact shapes)
// and TV cameras, read from the small text files of a track directory, plus
// the writers the editor saves through. Objects keep the names they were
// read with, so a texture or model that failed to load is written back
// unchanged. Loading is headless; GL ids come through the GPU hooks.
#pragma once

#include "core/asset_hooks.h"
#include "track/lighting.h"

#include <cstdint>
#include <string>
#include <vector>

struct ZFile;
struct Terrain;
struct Model;
struct ContactShape;

constexpr int max_start_slots = 160;
constexpr int max_timing_gates = 256;
constexpr int max_lap_entries = 256;
// A lap entry at or above this times normally but is not used to learn robot lines.
constexpr int gate_no_learn = 100000;
constexpr int roost_pool_size = 2000;
constexpr int max_camera_gates = 256;
// Distance the starting gate stands in front of its rider.
constexpr float start_gate_offset = 3.0f;
// Statue angles at or above this keep the identity orientation and face the camera from afar.
constexpr float statue_facing_angle = 3.25f;

extern const char* const default_gate_model;    // "@startgate.jm"
extern const char* const default_gate_texture;  // "@startgate.ppm"
extern const char* const default_gate_shape;    // "@startgate.shp"

struct Billboard {
    float x = 0, y = 0, z = 0;  // y = terrain height + height
    float size = 0;
    float height = 0;  // given height above the ground
    float size2 = 0;   // second size value
    float depth_key = 0;  // written by the scene renderer
    TextureRef texture;
    uint8_t colour[4] = {255, 255, 255, 255};
};

struct Statue {
    Model* model = nullptr;
    std::string model_name;  // "" = none (written as null)
    const ContactShape* shape = nullptr;
    std::string shape_name;
    TextureRef texture;
    unsigned normal_map = 0, specular_map = 0;
    float x = 0, y = 0, z = 0;  // y = terrain height + height
    float height = 0, angle = 0;
    // Rotation, row-major; its columns are the statue's x, y and z axes.
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float facing_distance = 0;  // 2^angle for angles >= 3.25, else 0
    // Script state: non-zero pose_flags place the contact shape unrotated.
    int pose_flags = 0;
    int touched_tick = -1;  // last tick a rider touched it
};

struct StartSlot {
    float x = 0, height = 0, z = 0;
    float angle = 0;  // heading, wrapped into [-pi, pi)
    int statue = -1;  // the gate statue standing in front of the slot
};

struct TimingGate {
    float radius = 0;
    float centre[3] = {0, 0, 0};
    float forward[3] = {0, 0, 1};
};

struct TrackCamera {
    float x = 0, y = 0, z = 0;
    float fov = 90;            // degrees
    float auto_fov_size = 0;
};

struct StarterFlagger {
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};  // x, height above ground, z
    float size = 0, size2 = 0, travel_seconds = 1;
    TextureRef textures[5];
    int billboard = -1;
};

struct LapFlagger {
    float position[3] = {0, 0, 0};
    float size = 0, size2 = 0;
    TextureRef textures[4];
    int billboard = -1;
};

struct GateFlagger {
    float position[3] = {0, 0, 0};
    float size = 0, size2 = 0;
    int gates[4] = {-1, -1, -1, -1};
    TextureRef textures[2];
    int billboard = -1;
};

struct TrackObjects {
    Lighting lighting;
    std::vector<StartSlot> start_slots;
    std::vector<TimingGate> gates;   // empty when the laps were unusable
    std::vector<int> first_lap, normal_lap;
    std::vector<Billboard> billboards;  // effect pool, flaggers, then the track's own
    std::vector<Statue> statues;        // gate statues, then the track's own
    int first_track_billboard = 0;      // scripts and writers count from here
    int first_track_statue = 0;
    bool have_starter = false, have_lap_flagger = false;
    StarterFlagger starter;
    LapFlagger lap_flagger;
    std::vector<GateFlagger> gate_flaggers;
    std::vector<TrackCamera> cameras;
    int camera_for_gate[max_camera_gates];
};

// Loads a contact shape by name for statues; installed by the simulation,
// null when nothing needs shapes (then statues keep only the shape name).
extern const ContactShape* (*statue_shape_loader)(const char* name);

// Empties the object lists. The lighting stays: it is read before the
// terrain, the objects after it. Models stay cached until collected.
void objects_clear(TrackObjects* objects);

// Readers, each taking an open file. Statues and billboards stand on TERRAIN.
void timing_gates_read(TrackObjects* objects, const Terrain* terrain, ZFile* f);
void flaggers_read(TrackObjects* objects, const Terrain* terrain, ZFile* f);
void billboards_read(TrackObjects* objects, const Terrain* terrain, ZFile* f);
void statues_read(TrackObjects* objects, const Terrain* terrain, ZFile* f);
void cameras_read(TrackObjects* objects, const Terrain* terrain, ZFile* f);

// The effect billboards (roost particles): hidden until spawned.
void objects_create_effect_pool(TrackObjects* objects);
// Empties the lists and reads the object files of "@TRACK_DIR/" in load
// order, each step on the loading screen: timing_gates, the effect pool,
// flaggers, billboards, statues (missing files are skipped). The track load
// (track_load) reads the map before the cameras; lighting is read before the terrain, by
// lighting_load.
void objects_load_placed(TrackObjects* objects, const Terrain* terrain, const char* track_dir);
// objects_load_placed, then the cameras: every object of a track at once.
void objects_load(TrackObjects* objects, const Terrain* terrain, const char* track_dir);

// Creates a billboard / statue the way the files do; returns its index.
int billboard_add(TrackObjects* objects, const Terrain* terrain, float x, float height, float z, float size,
                  float size2, const char* texture_name);
int statue_add(TrackObjects* objects, const Terrain* terrain, float x, float height, float z, float angle,
               const char* model_name, const char* texture_name, const char* shape_name);
// Places a statue at (x, height above ground, z) with ANGLE: orientation
// and camera-facing distance as the statues file sets them.
void statue_place(Statue* statue, const Terrain* terrain, float x, float height, float z, float angle);

// Writers (editor save): each creates "@TRACK_DIR/<file>" through a
// temporary file; false after "Can't open '<file>'\n".
bool timing_gates_write(const TrackObjects* objects, const char* track_dir);
bool billboards_write(const TrackObjects* objects, const char* track_dir);
bool statues_write(const TrackObjects* objects, const char* track_dir);
// The same texts into an open file.
void timing_gates_print(const TrackObjects* objects, ZFile* f);
void billboards_print(const TrackObjects* objects, ZFile* f);
void statues_print(const TrackObjects* objects, ZFile* f);
