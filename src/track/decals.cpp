/*
 * Reads and writes the terrain's decal lines and derives each decal's rotated extents. decals_read
 * scans until a line fails to scan and loads its texture plus any normal and specular textures
 * found beside it. It then fills the angle-derived fields with decal_update_extents before storing
 * the decal. decals_write prints the stored fields back in the same form.
 */
#include "track/decals.h"
#include "core/files.h"
#include "track/reading.h"

#include <cmath>
#include <string>

namespace {
// NAME with its extension (from the last ".") replaced by each tail in turn;
// the first that loads.
unsigned load_companion(const std::string& name, const char* png_tail, const char* ppm_tail) {
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    // The PNG companion is tried before the PPM one, and 0 means neither loaded.
    for (const char* tail : {png_tail, ppm_tail}) {
        TextureRef ref;
        if (texture_ref_load(&ref, (stem + tail).c_str()) && ref.id) return ref.id;
    }
    return 0;
}
}  // namespace

void decal_update_extents(Decal* d) {
    d->sin_angle = std::sin(d->angle);
    d->cos_angle = std::cos(d->angle);
    float s = std::fabs(d->sin_angle), c = std::fabs(d->cos_angle);
    // These are the half extents of the rotated rectangle's bounding box: at angle 0, size 4 with
    // aspect 0.5 gives half_x 1 and half_z 2, and a quarter turn swaps them.
    d->half_x = s * d->size / 2 + c * d->size * d->aspect / 2;
    d->half_z = s * d->size * d->aspect / 2 + c * d->size / 2;
}

void decals_read(std::vector<Decal>* decals, ZFile* f) {
    for (;;) {
        float v[5];
        char name[1024];
        if (file_scan(f, " [ %f %f ] %f %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6) break;
        if (!finite_all(v, 5)) continue;
        Decal d;
        if (!texture_ref_load(&d.texture, name)) continue;
        d.x = v[0], d.z = v[1], d.angle = v[2], d.size = v[3], d.aspect = v[4];
        d.normal_map = load_companion(d.texture.name, "_tnorm.png", "_tnorm.ppm");
        d.specular_map = load_companion(d.texture.name, "_tspec.png", "_tspec.ppm");
        decal_update_extents(&d);
        decals->push_back(d);
    }
}

bool decals_write(const std::vector<Decal>& decals, ZFile* f) {
    for (const Decal& d : decals)
        if (file_printf(f, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size, d.aspect, d.texture.name.c_str()) < 0)
            return false;
    return true;
}
