// Decals: textured rectangles painted into the ground textures (tyre marks,
// logos, start-line paint). Kept in the terrain, read at the end of the
// terrain load and written back by the terrain save.
#pragma once

#include "core/asset_hooks.h"

#include <vector>

struct ZFile;

struct Decal {
    TextureRef texture;
    unsigned normal_map = 0, specular_map = 0;
    float x = 0, z = 0;  // centre
    float angle = 0;     // radians
    float size = 0;      // length along the decal's local z
    float aspect = 1;    // width / length (local x)
    float parameter = 0;  // kept for the painter; not stored in the file
    float sin_angle = 0, cos_angle = 1;
    // Ground-space half extents of the rotated rectangle.
    float half_x = 0, half_z = 0;
};

// Reads "[ x z ] angle size aspect texture" lines (the parameter is not in
// the file). A line whose texture does not load, or with a number that is
// not finite, is skipped; a line that doesn't scan ends the file.
void decals_read(std::vector<Decal>* decals, ZFile* f);
// Writes the lines back in the same form; false on a write error.
bool decals_write(const std::vector<Decal>& decals, ZFile* f);
// Fills sin/cos and half extents from angle, size and aspect.
void decal_update_extents(Decal* decal);
