// A track's lighting: the sun, ambient light, fog, clipping planes, sky box
// and lens flares, read from the track's "lighting" file.
#pragma once

#include "core/asset_hooks.h"

struct ZFile;

constexpr int max_flares = 16;
constexpr int max_flare_elements = 8;

struct FlareElement {
    float cross, line;  // placement factors across and along the sun line
    float rgb[3];
    float half_size;
    TextureRef texture;
};

struct LensFlare {
    FlareElement elements[max_flare_elements];
    int element_count = 0;
    float position[3] = {0, 0, 0};
    bool at_infinity = false;  // position is a direction
};

enum SkyFace { sky_north, sky_east, sky_south, sky_west, sky_up, sky_environment, sky_face_count };

struct Lighting {
    float sun_vector[3];  // unit vector towards the sun
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float fog_color[3];
    float fog_density;
    float near_plane, far_plane;
    int dynamic_lighting;
    TextureRef sky[sky_face_count];
    LensFlare flares[max_flares];
    int flare_count;
};

// The defaults of a track without a lighting file.
void lighting_defaults(Lighting* lighting);
// Reads a lighting file over the defaults. An unknown key stops reading
// (values read so far stay). Loads the sky textures not given from their
// default names.
void lighting_read(Lighting* lighting, ZFile* f);
// Loads "@TRACK_DIR/lighting" (defaults, and no sky textures, when absent).
void lighting_load(Lighting* lighting, const char* track_dir);
// Tells the renderer the fog colour and density (null headless).
extern void (*lighting_fog_hook)(const float color[3], float density);
