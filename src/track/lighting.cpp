/*
 * Builds a track's Lighting by setting defaults and then reading the track's "lighting" file line
 * by line, each line a key followed by its value. lighting_load runs defaults, read and the fog
 * hook in that order. lighting_read writes each key straight into the struct, except flare
 * elements, which collect in a FlareBuilder until a flare_point or flare_vector line closes that
 * flare. After the loop it clamps the clipping planes and loads default textures for the sky faces
 * the file did not name.
 */
#include "track/lighting.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "track/loading.h"
#include "track/reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Called by lighting_load only when a lighting file was opened and read; a track without one never
// reaches it.
void (*lighting_fog_hook)(const float color[3], float density) = nullptr;

namespace {
// Indexed by SkyFace: a key's position here is the sky slot it fills, and the default names below
// follow the same order.
const char* const sky_keys[sky_face_count] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
const char* const sky_defaults[sky_face_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                  "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

void set3(float* out, float a, float b, float c) { out[0] = a, out[1] = b, out[2] = c; }

// "[ x y z ]" into OUT; false (OUT unchanged) when it doesn't scan.
bool read_triple(const char* value, float* out) {
    // Scans into a temporary so that a partial match, or one that fails finite_all, leaves OUT as
    // it was.
    float v[3];
    if (sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3)) return false;
    memcpy(out, v, sizeof v);
    return true;
}

// Unit vector of V; false for a zero or non-finite one.
bool normalise(float* v) {
    // The length is taken in double; a zero vector gives 0 and a NaN fails the comparison, so both
    // are refused. Example: (1, 1, 1) has length about 1.732 and becomes about 0.577 in each
    // component.
    double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (!(len > 0) || !std::isfinite(len)) return false;
    for (int i = 0; i < 3; i++) v[i] = (float)(v[i] / len);
    return true;
}

// Collects the elements of the flare being built until a flare_point or flare_vector line places
// it.
struct FlareBuilder {
    LensFlare flare;
};

// Past max_flares the finished flare is discarded, but the builder is still reset so that its
// elements don't leak into the next flare.
void finish_flare(Lighting* l, FlareBuilder* b, const float* position, bool at_infinity) {
    if (l->flare_count < max_flares) {
        LensFlare& f = l->flares[l->flare_count++];
        f = b->flare;
        memcpy(f.position, position, sizeof f.position);
        f.at_infinity = at_infinity;
    }
    b->flare = LensFlare();
}
}  // namespace

// Zero-initialises the whole struct first, so sky texture references stay default-constructed; the
// sun vector (1, 1, 1) is normalised to about 0.577 per component.
void lighting_defaults(Lighting* l) {
    *l = Lighting();
    set3(l->sun_vector, 1, 1, 1);
    normalise(l->sun_vector);
    set3(l->sun_color, 1, 1, 1);
    set3(l->ambient, 0.5f, 0.5f, 0.5f);
    set3(l->global_ambient, 0.2f, 0.2f, 0.2f);
    set3(l->fog_color, 1, 1, 1);
    l->fog_density = 0;
    l->near_plane = 0.25f;
    l->far_plane = 5000;
    l->dynamic_lighting = 0;
    l->flare_count = 0;
}

void lighting_read(Lighting* l, ZFile* f) {
    bool sky_given[sky_face_count] = {};
    FlareBuilder flare;
    char line[1024];
    while (file_gets(f, line, sizeof line)) {
        // Leading blanks are skipped and trailing whitespace is cut, so blank lines are ignored;
        // the first space or tab after the key is overwritten with a terminator so that KEY stands
        // as its own string.
        char* p = line + strspn(line, " \t");
        size_t end = strlen(p);
        while (end > 0 && isspace((unsigned char)p[end - 1])) p[--end] = 0;
        if (!*p) continue;
        char* key = p;
        p += strcspn(p, " \t");
        if (*p) *p++ = 0;
        const char* value = p + strspn(p, " \t");
        // Scratch space shared by the numeric keys below.
        float v[8];
        if (!strcmp(key, "sun_vector")) {
            float sun[3];
            if (read_triple(value, sun) && normalise(sun))
                memcpy(l->sun_vector, sun, sizeof sun);
            else
                log_printf("Ignoring sun_vector '%.100s'\n", value);
        } else if (!strcmp(key, "sun_color")) {
            // Unlike sun_vector, a colour that fails to scan is ignored without a log line.
            read_triple(value, l->sun_color);
        } else if (!strcmp(key, "ambient")) {
            read_triple(value, l->ambient);
        } else if (!strcmp(key, "global_ambient")) {
            read_triple(value, l->global_ambient);
        } else if (!strcmp(key, "fog")) {
            // All four numbers must scan and be finite, e.g. "[ 0.5 0.6 0.7 ] 0.01"; otherwise
            // both colour and density keep their values.
            if (sscanf(value, " [ %f %f %f ] %f", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_all(v, 4)) {
                memcpy(l->fog_color, v, 3 * sizeof(float));
                l->fog_density = v[3];
            }
        } else if (!strcmp(key, "dynamic_lighting")) {
            int on = 0;
            // Any integer of 1 or more turns it on and 0 or less turns it off; a value that isn't
            // a number leaves the previous setting.
            if (sscanf(value, "%d", &on) == 1) l->dynamic_lighting = on >= 1;
        } else if (!strcmp(key, "near_plane")) {
            if (sscanf(value, "%f", &v[0]) == 1 && std::isfinite(v[0])) l->near_plane = v[0];
        } else if (!strcmp(key, "far_plane")) {
            if (sscanf(value, "%f", &v[0]) == 1 && std::isfinite(v[0])) l->far_plane = v[0];
        } else if (!strcmp(key, "flare_element")) {
            char name[1024];
            // Format: "[ cross line ] [ r g b ] half_size texture", with the texture name cut to
            // 1023 characters; elements beyond max_flare_elements are dropped.
            if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], name) ==
                    7 &&
                finite_all(v, 6) && flare.flare.element_count < max_flare_elements) {
                FlareElement& e = flare.flare.elements[flare.flare.element_count++];
                e.cross = v[0], e.line = v[1];
                set3(e.rgb, v[2], v[3], v[4]);
                e.half_size = v[5];
                texture_ref_load(&e.texture, name);
            }
        } else if (!strcmp(key, "flare_point") || !strcmp(key, "flare_vector")) {
            float where[3];
            // key[6] is the letter after "flare_": 'v' (flare_vector) makes the position a
            // direction at infinity, 'p' a point.
            if (read_triple(value, where)) finish_flare(l, &flare, where, key[6] == 'v');
        } else {
            // Any other key must name a sky face; an unknown one ends reading, but the plane
            // clamping and default sky loading after the loop still run.
            int face = -1;
            for (int i = 0; i < sky_face_count; i++)
                if (!strcmp(key, sky_keys[i])) face = i;
            if (face < 0) {
                show_message("Error reading lighting: Unknown identifier '%.950s'\n", key);
                break;
            }
            // The value is the rest of the line, inner spaces included.
            texture_ref_load(&l->sky[face], value);
            sky_given[face] = true;
        }
    }
    // A far plane nearer than the near one, as given or once the near plane
    // is clamped, collapses onto the clamped near plane.
    bool inverted = l->near_plane > l->far_plane;
    // The near plane is held to 2^-10..0.875. Example: near 0.0001 and far 0.0005 start in order,
    // but near is clamped to about 0.00098, which passes far, so far is set to it as well; far is
    // otherwise capped at 2^20.
    l->near_plane = std::clamp(l->near_plane, 0.0009765625f, 0.875f);
    inverted |= l->near_plane > l->far_plane;
    l->far_plane = inverted ? l->near_plane : std::min(l->far_plane, 1048576.0f);
    // Runs even after an unknown key stopped reading.
    for (int i = 0; i < sky_face_count; i++)
        if (!sky_given[i]) texture_ref_load(&l->sky[i], sky_defaults[i]);
}

// Defaults come first, so a missing file returns with the defaults only, before any sky texture is
// loaded.
void lighting_load(Lighting* l, const char* track_dir) {
    lighting_defaults(l);
    ZFile* f = file_open(track_file(track_dir, "lighting").c_str(), "rb");
    if (!f) return;
    loading_begin("Loading lighting");
    lighting_read(l, f);
    file_close(f);
    if (lighting_fog_hook) lighting_fog_hook(l->fog_color, l->fog_density);
    loading_done("Loading lighting");
}
