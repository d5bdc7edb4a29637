// Ground tiles: how each 2 x 2 cell patch of ground looks (texture and its
// blend with neighbouring tiles) and behaves (tyre friction against slip
// speed, rolling resistance, roost, erosion). Read from a track's tileinfo,
// or from the simpler texturelist when there is no tileinfo.
#pragma once

#include "core/asset_hooks.h"

#include <cstdint>
#include <string>

struct ZFile;
struct Terrain;

constexpr int max_ground_tiles = 256;
constexpr int tile_curve_points = 8;
constexpr int roost_types_per_tile = 4;
constexpr int max_erode_limits = 8;
// A friction point whose slip speed is exactly this ends the curve.
constexpr float friction_end_marker = 1048576.0f;

struct FrictionPoint {
    float coefficient;
    float slip_speed;  // increasing along the curve; friction_end_marker = unused
};

struct RollResistPoint {
    float value_a;  // resistance with the tyre uncompressed
    float value_b;  // resistance with the tyre fully compressed
    float speed;    // increasing along the curve; 0 = unused
};

enum RoostKind { roost_none = 0, roost_dig = 1, roost_splash = 2 };

// One kind of particle the wheels throw up (16 four-byte slots).
struct RoostType {
    int kind;          // RoostKind
    unsigned texture;  // GL texture, 0 headless
    float count;       // particles per tick (fraction = probability of one more)
    float dig;
    float slip_threshold;
    float slow_angle, fast_angle;  // spray arc at low and high wheel speed (radians)
    float slow_speed, fast_speed;
    float size, grow, drag, vscale, randomize;
    uint8_t colour[4];  // r, g, b, a
    int8_t fade[4];     // per tick, r, g, b, a
};
static_assert(sizeof(RoostType) == 16 * 4);

// How the ground erodes under the wheels (44 four-byte slots).
struct ErodeParams {
    float depth, lower, upper, displacement, radius, inner_depth, inner_radius;
    float min_slope, max_slope, off_speed, on_speed, slip_lower, slip_upper;
    float slip_base_scale, slip_scale, downhill_scale;
    float limit_depth[max_erode_limits];
    float limit_a[max_erode_limits];
    float limit_b[max_erode_limits];
    float project_to_ground, lateral_scale, front_scale;
    int limit_count;  // 1..8
};
static_assert(sizeof(ErodeParams) == 44 * 4);

struct GroundTile {
    char name[48];             // editor name ("" = none)
    TextureRef texture;        // the ground texture; its path gives the transition code
    int slip_function;         // 0..2; read it through ground_tile_slip_function
    FrictionPoint friction[tile_curve_points];
    RollResistPoint roll_resist[tile_curve_points];
    RoostType roost[roost_types_per_tile];
    ErodeParams erode;
    uint32_t transition;  // bits 16-23 base tile, 8-15 second tile, 0-3 corner mask
};

// Corner bits of a transition code: the corners covered by the second tile.
enum TileCorner { corner_px_pz = 1, corner_nx_pz = 2, corner_px_nz = 4, corner_nx_nz = 8 };
// The code of a tile whose second texture names no tile.
constexpr uint32_t transition_unknown = 0xFFFFFF00u;

// Every field at its documented default (no texture, friction 1, rolling
// resistance (5, 15), no roost, default erosion with one limit).
void ground_tile_defaults(GroundTile* tile);
void roost_type_defaults(RoostType* roost);
void erode_params_defaults(ErodeParams* erode);
// The slip measure to use: an out-of-range stored value acts as 0.
int ground_tile_slip_function(const GroundTile* tile);
// The base tile, second tile and corner mask of a transition code.
inline int transition_base(uint32_t code) { return (int)((code >> 16) & 0xff); }
inline int transition_second(uint32_t code) { return (int)((code >> 8) & 0xff); }
inline int transition_mask(uint32_t code) { return (int)(code & 0xf); }

// Reads the tile table into TERRAIN (tiles, tile_count, transition codes).
// Reading never fails once the file is open: bad lines give warnings and the
// parameter keeps its value. Both return the number of tiles.
int tiles_read_tileinfo(Terrain* terrain, ZFile* f);
int tiles_read_texturelist(Terrain* terrain, ZFile* f);
// Computes every tile's transition code from the short texture names.
void tiles_compute_transitions(Terrain* terrain);
// The short texture name: the path without "@", from after its last "/".
std::string tile_short_name(const std::string& texture_path);
