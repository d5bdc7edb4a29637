/*
 * Reads the track's placed objects from their text files and writes them back: start slots and
 * timing gates, flaggers, billboards, statues and cameras. objects_load_placed clears the
 * TrackObjects but keeps its lighting, then reads timing_gates before flaggers, because gate
 * flaggers clamp their gate numbers to the gates already read. It then adds the effect pool and
 * the flagger billboards, and records first_track_billboard and first_track_statue before the
 * track's own billboards and statues. The writers start from those two indices, so they only emit
 * entries that came from the track files. Objects stand on the terrain through ground_y, and
 * statue_place also builds each statue's orientation.
 */
#include "track/objects.h"
#include "core/alloc.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "track/loading.h"
#include "track/model.h"
#include "track/reading.h"
#include "track/terrain.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Default start gate assets. A starting gate line with fewer than three names takes these in place
// of the missing ones, and timing_gates_print leaves out all three names when a statue uses
// exactly these.
const char* const default_gate_model = "@startgate.jm";
const char* const default_gate_texture = "@startgate.ppm";
const char* const default_gate_shape = "@startgate.shp";

// Contact shape hook. While it is null, statues still keep shape_name, but no shape is loaded and
// no missing-shape warning is shown.
const ContactShape* (*statue_shape_loader)(const char* name) = nullptr;

namespace {
constexpr double pi = 3.14159265358979323846;
// Angles beyond this are not headings but garbage.
constexpr double max_heading = 1e6;

// A null pointer, an empty string and the word "null" all mean "no asset". name_or_null writes
// "null" back for empty names so every record keeps its full count of fields.
bool is_null_name(const char* name) { return !name || !*name || !strcmp(name, "null"); }
const char* name_or_null(const std::string& name) { return name.empty() ? "null" : name.c_str(); }

// A cursor over a whole file in memory (timing_gates mixes lines and tokens).
struct TextCursor {
    // Points into a NUL-terminated buffer that must outlive the cursor. Every scan stops at the
    // NUL, so reading past the end of the text just fails.
    const char* p;
    void skip_space() {
        while (*p && isspace((unsigned char)*p)) p++;
    }
    // Whether the next word is WORD (consumed when it is).
    bool take_word(const char* word) {
        skip_space();
        size_t n = strlen(word);
        // The word must end at whitespace or at the end of the text, so take_word("checkpoints:")
        // does not match "checkpoints:x".
        if (strncmp(p, word, n) != 0 || (p[n] && !isspace((unsigned char)p[n]))) return false;
        p += n;
        return true;
    }
    bool next_word_is(const char* word) {
        // A peek: take_word also skips leading whitespace, and restoring p undoes that too.
        const char* save = p;
        bool yes = take_word(word);
        p = save;
        return yes;
    }
    // The rest of the current line (without its end); moves past it.
    std::string line() {
        // Does not skip leading space. At the end of the text p stays on the NUL, so repeated
        // calls return empty strings.
        const char* end = p + strcspn(p, "\n");
        std::string out(p, end);
        p = *end ? end + 1 : end;
        return out;
    }
    bool read_int(long long* out) {
        skip_space();
        char* stop = nullptr;
        errno = 0;
        // On overflow, strtoll saturates to LLONG_MAX or LLONG_MIN. Callers clamp or range-check
        // the result.
        long long v = strtoll(p, &stop, 10);
        if (stop == p) return false;
        p = stop;
        *out = v;
        return true;
    }
    bool read_float(float* out) {
        char* stop = nullptr;
        // No skip_space here because strtof skips leading whitespace itself.
        float v = strtof(p, &stop);
        if (stop == p) return false;
        p = stop;
        *out = v;
        return true;
    }
    bool take_char(char c) {
        skip_space();
        if (*p != c) return false;
        p++;
        return true;
    }
    // "%f [ %f %f %f ] [ %f %f %f ]" into V (radius, centre, forward); on a
    // record that doesn't read or isn't finite, false with nothing consumed.
    // (sscanf on the rest of the file would measure all of it for every
    // record.)
    bool read_checkpoint(float v[7]) {
        // The start is saved so that a failed record leaves the cursor on it. The caller can then
        // look for the next section word from there.
        const char* start = p;
        bool ok = read_float(&v[0]) && take_char('[') && read_float(&v[1]) && read_float(&v[2]) &&
                  read_float(&v[3]) && take_char(']') && take_char('[') && read_float(&v[4]) && read_float(&v[5]) &&
                  read_float(&v[6]) && take_char(']') && finite_all(v, 7);
        if (!ok) p = start;
        return ok;
    }
};

// Stores a lap entry as the gates read it (see the timing_gates format).
int lap_entry(long long v, int gates) {
    // Negative entries become gates - 1 when there are fewer than two gates (-1 with none, 0 with
    // one), and 0 otherwise. Plain entries clamp to the last gate, so 7 with 5 gates becomes 4.
    // Entries at or above gate_no_learn keep that offset as a flag, and only their remainder is
    // clamped.
    if (v < 0) return gates < 2 ? gates - 1 : 0;
    if (v < gate_no_learn) return (int)std::min<long long>(v, gates - 1);
    return (int)std::min<long long>(v % gate_no_learn, gates - 1) + gate_no_learn;
}

int learning_entries(const std::vector<int>& lap) {
    // Counts unflagged entries, including negatives; these are the gates a lap learns from.
    return (int)std::count_if(lap.begin(), lap.end(), [](int v) { return v < gate_no_learn; });
}

// Heading wrapped into [-pi, pi); false for NaN or absurd values.
bool wrap_heading(float* angle) {
    double a = *angle;
    if (!std::isfinite(a) || std::fabs(a) > max_heading) return false;
    // Example: 4.0 is out of range. fmod(4 + pi, 2pi) is about 0.858, and subtracting pi gives
    // about -2.283, which is 4 - 2pi.
    if (a >= -pi && a < pi) return true;  // already a heading: kept exactly
    a = std::fmod(a + pi, 2 * pi);
    if (a < 0) a += 2 * pi;
    a -= pi;
    // Rounding can land exactly on pi; this keeps the range half-open.
    if (a >= pi) a = -pi;
    *angle = (float)a;
    return true;
}

// Stops at max_lap_entries or at the first token that is not an integer, leaving that token for
// the next section word.
void read_lap(TextCursor* in, std::vector<long long>* raw) {
    long long v;
    while ((int)raw->size() < max_lap_entries && in->read_int(&v)) raw->push_back(v);
}

// Without terrain, heights are measured from y = 0.
float ground_y(const Terrain* terrain, float x, float z) { return terrain ? terrain_height_at(terrain, x, z) : 0; }

// Parses "#RRGGBB#" at the start of NAME into RGB; false when absent.
bool colour_prefix(const char* name, uint8_t rgb[3]) {
    // Needs '#' at index 0 and index 7 with six hex digits between them. For example
    // "#ff8000#tree.ppm" gives 255, 128, 0, and billboard_add then skips these 8 characters.
    if (name[0] != '#' || strlen(name) < 8 || name[7] != '#') return false;
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i])) return false;
    for (int i = 0; i < 3; i++) {
        char hex[3] = {name[1 + 2 * i], name[2 + 2 * i], 0};
        rgb[i] = (uint8_t)strtol(hex, nullptr, 16);
    }
    return true;
}

template <typename Print>
bool write_track_file(const char* track_dir, const char* file, Print print) {
    // print runs only when the file opened. A failed open and a failed commit give the same
    // message and both return false.
    ZFile* f = file_create_safe(track_file(track_dir, file).c_str());
    if (f) {
        print(f);
        if (file_commit(f)) return true;
    }
    show_message("Can't open '%s'\n", file);
    return false;
}
}  // namespace

void objects_clear(TrackObjects* objects) {
    // Lighting survives the reset. Every camera_for_gate slot is set to -1, meaning no camera for
    // that gate.
    Lighting lighting = objects->lighting;
    *objects = TrackObjects();
    objects->lighting = lighting;
    for (int& c : objects->camera_for_gate) c = -1;
}

// ---------------------------------------------------------------- placing

void statue_place(Statue* s, const Terrain* terrain, float x, float height, float z, float angle) {
    // The raw inputs are kept so the writers reproduce what was read. y is the terrain height plus
    // the given height.
    s->x = x;
    s->z = z;
    s->height = height;
    s->angle = angle;
    s->y = ground_y(terrain, x, z) + height;
    float* m = s->orientation;
    // Angles at or above statue_facing_angle are not headings. The statue gets an identity
    // orientation and facing_distance = 2^angle, capped at FLT_MAX.
    if (angle >= statue_facing_angle) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(m, identity, sizeof identity);
        s->facing_distance = (float)std::min(std::exp2((double)angle), (double)FLT_MAX);
        return;
    }
    s->facing_distance = 0;
    // The heading axis lies in the xz plane: angle 0 gives (1,0,0) and pi/2 gives (0,0,-1).
    double ax[3] = {std::cos((double)angle), 0, -std::sin((double)angle)};
    double ay[3] = {0, 1, 0};
    // Angles at or below -2pi, and terrain without vertices, keep the upright axis. Otherwise the
    // up axis tilts to the terrain normal, estimated from height differences one unit along +x and
    // +z.
    if (angle > -2 * pi && terrain && terrain->verts) {
        double h = ground_y(terrain, x, z);
        double n[3] = {h - ground_y(terrain, x + 1, z), 1, h - ground_y(terrain, x, z + 1)};
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; i++) ay[i] = n[i] / len;
        // Removes the heading's component along the new up axis and renormalises it, so the axes
        // stay perpendicular. Up always has y = 1 before normalising, so a horizontal heading
        // never lies along it.
        double d = ax[0] * ay[0] + ax[1] * ay[1] + ax[2] * ay[2];
        for (int i = 0; i < 3; i++) ax[i] -= d * ay[i];
        double lx = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        for (int i = 0; i < 3; i++) ax[i] /= lx;
    }
    // az = ax x ay. Upright at angle 0 gives (0,0,1). Each row r of the row-major matrix holds
    // component r of ax, ay and az, so the axes are its columns.
    double az[3] = {ax[1] * ay[2] - ax[2] * ay[1], ax[2] * ay[0] - ax[0] * ay[2], ax[0] * ay[1] - ax[1] * ay[0]};
    for (int r = 0; r < 3; r++) {
        m[3 * r + 0] = (float)ax[r];
        m[3 * r + 1] = (float)ay[r];
        m[3 * r + 2] = (float)az[r];
    }
}

int statue_add(TrackObjects* objects, const Terrain* terrain, float x, float height, float z, float angle,
               const char* model_name, const char* texture_name, const char* shape_name) {
    // A missing model or shape only warns. The statue is still added, with a null pointer, so
    // indices held by start slots stay valid.
    Statue s;
    if (!is_null_name(model_name)) {
        s.model_name = model_name;
        s.model = model_load(model_name);
        if (!s.model) show_message("Warning: missing model file %.900s", model_name);
    }
    if (!is_null_name(texture_name)) {
        texture_ref_load(&s.texture, texture_name);
        // The companion-map hook gets the model name, which is empty when the statue has no model.
        if (g_asset_hooks.texture_companion_maps)
            g_asset_hooks.texture_companion_maps(texture_name, s.model_name.c_str(), &s.normal_map, &s.specular_map);
    }
    if (!is_null_name(shape_name)) {
        s.shape_name = shape_name;
        if (statue_shape_loader) {
            s.shape = statue_shape_loader(shape_name);
            if (!s.shape) show_message("Warning: missing shape file %.900s", shape_name);
        }
    }
    statue_place(&s, terrain, x, height, z, angle);
    objects->statues.push_back(std::move(s));
    return (int)objects->statues.size() - 1;
}

int billboard_add(TrackObjects* objects, const Terrain* terrain, float x, float height, float z, float size,
                  float size2, const char* texture_name) {
    Billboard b;
    uint8_t rgb[3];
    // A colour prefix sets the tint and is stripped from the name. A bare prefix with nothing
    // after it loads no texture.
    if (texture_name && colour_prefix(texture_name, rgb)) {
        memcpy(b.colour, rgb, 3);
        texture_name += 8;
    }
    if (texture_name && *texture_name) texture_ref_load(&b.texture, texture_name);
    b.x = x, b.z = z, b.height = height, b.size = size, b.size2 = size2;
    b.y = ground_y(terrain, x, z) + height;
    objects->billboards.push_back(std::move(b));
    // Returns the new index. Flaggers use it to set the billboard's texture afterwards.
    return (int)objects->billboards.size() - 1;
}

void objects_create_effect_pool(TrackObjects* objects) {
    // Appends roost_pool_size blank billboards. They come before first_track_billboard, so the
    // writers never emit them.
    for (int i = 0; i < roost_pool_size; i++) objects->billboards.push_back(Billboard());
}

// ---------------------------------------------------------------- readers

void timing_gates_read(TrackObjects* objects, const Terrain* terrain, ZFile* f) {
    std::string text;
    char chunk[4096];
    int got;
    while ((got = file_read(f, chunk, sizeof chunk)) > 0) text.append(chunk, (size_t)got);
    TextCursor in{text.c_str()};
    // "startinggate:" must be the first word. The rest of its line is discarded.
    if (in.take_word("startinggate:")) {
        in.line();
        while (*in.p && !in.next_word_is("checkpoints:")) {
            const char* line_start = in.p;
            std::string line = in.line();
            float v[4];
            char names[3][1024] = {"", "", ""};
            // n counts the fields read. Fewer than 4 means the line is not a start slot, and 5 to
            // 7 say how many asset names follow.
            int n = sscanf(line.c_str(), " [ %f %f %f ] %f %1023s %1023s %1023s", &v[0], &v[1], &v[2], &v[3], names[0],
                           names[1], names[2]);
            if (n < 4) {
                // Blank lines inside the section are skipped.
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                in.p = line_start;  // the line may open the next section
                break;
            }
            // The heading is wrapped in place, so the stored angle is always within [-pi, pi).
            if (!finite_all(v, 3) || !wrap_heading(&v[3])) {
                log_printf("Bad starting gate: %.200s\n", line.c_str());
                continue;
            }
            // Lines beyond max_start_slots are still consumed but dropped.
            if ((int)objects->start_slots.size() >= max_start_slots) continue;
            const char* model = n >= 5 ? names[0] : default_gate_model;
            const char* texture = n >= 6 ? names[1] : default_gate_texture;
            const char* shape = n >= 7 ? names[2] : default_gate_shape;
            StartSlot slot;
            slot.x = v[0], slot.height = v[1], slot.z = v[2], slot.angle = v[3];
            // The gate statue is set back start_gate_offset along the heading. At angle 0 it sits
            // offset units towards -z from the slot.
            slot.statue = statue_add(objects, terrain, v[0] - start_gate_offset * std::sin(v[3]), v[1],
                                     v[2] - start_gate_offset * std::cos(v[3]), v[3], model, texture, shape);
            objects->start_slots.push_back(slot);
        }
    }
    if (in.take_word("checkpoints:")) {
        for (;;) {
            float v[7];
            if (!in.read_checkpoint(v)) break;
            // Records beyond max_timing_gates are consumed and dropped, so the section is still
            // read to its end.
            if ((int)objects->gates.size() >= max_timing_gates) continue;
            TimingGate g;
            g.radius = v[0];
            memcpy(g.centre, v + 1, sizeof g.centre);
            memcpy(g.forward, v + 4, sizeof g.forward);
            objects->gates.push_back(g);
        }
    }
    // Raw values are kept until both lists are read because lap_entry needs the final gate count.
    std::vector<long long> first_raw, normal_raw;
    if (in.take_word("firstlap:")) read_lap(&in, &first_raw);
    if (in.take_word("normallap:")) read_lap(&in, &normal_raw);
    int count = (int)objects->gates.size();
    objects->first_lap.clear();
    objects->normal_lap.clear();
    for (long long v : first_raw) objects->first_lap.push_back(lap_entry(v, count));
    for (long long v : normal_raw) objects->normal_lap.push_back(lap_entry(v, count));
    // Usable needs at least one gate, plus more than two entries and more than two learning
    // entries in each lap. Otherwise gates and laps are cleared, but start slots are kept.
    bool usable = count >= 1 && objects->first_lap.size() > 2 && objects->normal_lap.size() > 2 &&
                  learning_entries(objects->first_lap) > 2 && learning_entries(objects->normal_lap) > 2;
    if (!usable) {
        objects->gates.clear();
        objects->first_lap.clear();
        objects->normal_lap.clear();
    }
    if (g_verbose)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", (int)objects->gates.size(),
                   (int)objects->first_lap.size(), (int)objects->normal_lap.size());
}

void flaggers_read(TrackObjects* objects, const Terrain* terrain, ZFile* f) {
    char names[5][1024];
    float v[9];
    // The starter: two positions, sizes, an optional travel time, five textures.
    int n = file_scan(f, " [ %f %f %f ] [ %f %f %f ] %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    // Each stage below returns on a malformed record, so the lap flagger needs a full starter, and
    // gate flaggers need both.
    if (n != 8 || !finite_all(v, 8)) return;
    StarterFlagger& s = objects->starter;
    memcpy(s.a, v, sizeof s.a);
    memcpy(s.b, v + 3, sizeof s.b);
    s.size = v[6], s.size2 = v[7];
    // The travel time is optional. When it is absent or not finite, the field keeps its default.
    if (file_scan(f, " %f", &v[8]) == 1 && std::isfinite(v[8])) s.travel_seconds = v[8];
    if (file_scan(f, " %1023s %1023s %1023s %1023s %1023s", names[0], names[1], names[2], names[3], names[4]) != 5)
        return;
    for (int i = 0; i < 5; i++) texture_ref_load(&s.textures[i], names[i]);
    // The billboard is added with no texture name and then shows the first of the starter's
    // textures. have_starter is set only after all five textures have loaded.
    s.billboard = billboard_add(objects, terrain, s.a[0], s.a[1], s.a[2], s.size, s.size2, nullptr);
    objects->billboards[(size_t)s.billboard].texture = s.textures[0];
    objects->have_starter = true;

    // The lap flagger: one position, sizes, four textures.
    if (file_scan(f, " [ %f %f %f ] %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 || !finite_all(v, 5)) return;
    if (file_scan(f, " %1023s %1023s %1023s %1023s", names[0], names[1], names[2], names[3]) != 4) return;
    LapFlagger& l = objects->lap_flagger;
    memcpy(l.position, v, sizeof l.position);
    l.size = v[3], l.size2 = v[4];
    for (int i = 0; i < 4; i++) texture_ref_load(&l.textures[i], names[i]);
    l.billboard = billboard_add(objects, terrain, v[0], v[1], v[2], l.size, l.size2, nullptr);
    objects->billboards[(size_t)l.billboard].texture = l.textures[0];
    objects->have_lap_flagger = true;

    // Gate flaggers: position, sizes, four gates, two textures.
    int last_gate = (int)objects->gates.size() - 1;
    for (;;) {
        int gates[4];
        if (file_scan(f, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &gates[0], &gates[1],
                      &gates[2], &gates[3]) != 9 ||
            !finite_all(v, 5))
            break;
        if (file_scan(f, " %1023s %1023s", names[0], names[1]) != 2) break;
        GateFlagger g;
        memcpy(g.position, v, sizeof g.position);
        g.size = v[3], g.size2 = v[4];
        for (int i = 0; i < 4; i++) g.gates[i] = std::clamp(gates[i], -1, std::max(last_gate, -1));
        for (int i = 0; i < 2; i++) texture_ref_load(&g.textures[i], names[i]);
        g.billboard = billboard_add(objects, terrain, v[0], v[1], v[2], g.size, g.size2, nullptr);
        objects->billboards[(size_t)g.billboard].texture = g.textures[0];
        objects->gate_flaggers.push_back(std::move(g));
    }
}

void billboards_read(TrackObjects* objects, const Terrain* terrain, ZFile* f) {
    for (;;) {
        float v[5];
        char name[1024];
        // The trailing space in the format also consumes the whitespace before the next record.
        if (file_scan(f, " [ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6) break;
        // A non-finite record is skipped, but reading goes on. Only a record that fails to scan
        // ends the file.
        if (!finite_all(v, 5)) continue;
        billboard_add(objects, terrain, v[0], v[1], v[2], v[3], v[4], name);
    }
}

void statues_read(TrackObjects* objects, const Terrain* terrain, ZFile* f) {
    for (;;) {
        float v[4];
        char names[3][1024];
        // All three names are required ("null" for none). A shorter record ends the reading.
        if (file_scan(f, " [ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], names[0], names[1],
                      names[2]) != 7)
            break;
        if (!finite_all(v, 4)) continue;
        statue_add(objects, terrain, v[0], v[1], v[2], v[3], names[0], names[1], names[2]);
    }
}

void cameras_read(TrackObjects* objects, const Terrain* terrain, ZFile* f) {
    // fov and autofovsize apply only to the next addcamera and then reset to 90 and 0.
    float fov = 90, auto_fov = 0;
    char line[1024];
    while (file_gets(f, line, sizeof line)) {
        float v[3];
        const char* p = line + strspn(line, " \t");
        if (sscanf(p, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3 && finite_all(v, 3)) {
            TrackCamera c;
            c.x = v[0], c.z = v[2];
            c.y = ground_y(terrain, v[0], v[2]) + v[1];
            c.fov = fov, c.auto_fov_size = auto_fov;
            objects->cameras.push_back(c);
            fov = 90, auto_fov = 0;
        } else if (sscanf(p, "fov %f", &v[0]) == 1 && std::isfinite(v[0])) {
            // Negative values are stored as their magnitude.
            fov = std::fabs(v[0]);
        } else if (sscanf(p, "autofovsize %f", &v[0]) == 1 && std::isfinite(v[0])) {
            auto_fov = std::fabs(v[0]);
        } else if (!strncmp(p, "gate", 4) && (p[4] == ' ' || p[4] == '\t')) {
            TextCursor in{p + 4};
            long long gate;
            // Each listed gate points at the index the next added camera will get, so a gate line
            // belongs before its addcamera. Reading stops at the first negative or out-of-range
            // number.
            while (in.read_int(&gate) && gate >= 0 && gate < max_camera_gates)
                objects->camera_for_gate[gate] = (int)objects->cameras.size();
        }
    }
    if (g_verbose) log_printf("%d cameras found\n", (int)objects->cameras.size());
}

void objects_load_placed(TrackObjects* objects, const Terrain* terrain, const char* track_dir) {
    objects_clear(objects);
    // Timing gates come first because gate flaggers clamp to the number of gates read.
    read_track_file(track_dir, "timing_gates", [&](ZFile* f) { timing_gates_read(objects, terrain, f); });
    objects_create_effect_pool(objects);

    loading_begin("Loading flaggers");
    read_track_file(track_dir, "flaggers", [&](ZFile* f) { flaggers_read(objects, terrain, f); });
    loading_log_texture_memory("after flagger creation");
    loading_done("Loading flaggers");
    // Scripts and the writers count statues and billboards from here on.
    objects->first_track_billboard = (int)objects->billboards.size();
    objects->first_track_statue = (int)objects->statues.size();

    loading_begin("Loading billboards");
    read_track_file(track_dir, "billboards", [&](ZFile* f) { billboards_read(objects, terrain, f); });
    loading_log_texture_memory("after billboard creation");
    loading_done("Loading billboards");

    loading_begin("Loading statues");
    read_track_file(track_dir, "statues", [&](ZFile* f) { statues_read(objects, terrain, f); });
    loading_done("Loading statues");
}

void objects_load(TrackObjects* objects, const Terrain* terrain, const char* track_dir) {
    objects_load_placed(objects, terrain, track_dir);
    // objects_load_placed alone leaves the cameras cleared. Only this call reads them.
    read_track_file(track_dir, "cameras", [&](ZFile* f) { cameras_read(objects, terrain, f); });
}

// ---------------------------------------------------------------- writers

void timing_gates_print(const TrackObjects* objects, ZFile* f) {
    // The "startinggate:" header is written only when there are slots, while the other three
    // headers are always written.
    if (!objects->start_slots.empty()) file_puts(f, "startinggate:\n");
    for (const StartSlot& slot : objects->start_slots) {
        file_printf(f, "[%f %f %f] %f", slot.x, slot.height, slot.z, slot.angle);
        const Statue* s = slot.statue >= 0 && slot.statue < (int)objects->statues.size()
                              ? &objects->statues[(size_t)slot.statue]
                              : nullptr;
        // std::string is compared with const char* by content. A slot with no valid statue, or
        // with default assets, writes a bare line, which the reader loads with the defaults.
        bool defaults = s && s->model_name == default_gate_model && s->texture.name == default_gate_texture &&
                        s->shape_name == default_gate_shape;
        if (s && !defaults)
            file_printf(f, " %s %s %s\n", name_or_null(s->model_name), name_or_null(s->texture.name),
                        name_or_null(s->shape_name));
        else
            file_puts(f, "\n");
    }
    file_puts(f, "checkpoints:\n");
    for (const TimingGate& g : objects->gates) {
        file_printf(f, "%f ", g.radius);
        file_printf(f, "[%f %f %f]", g.centre[0], g.centre[1], g.centre[2]);
        file_puts(f, " ");
        file_printf(f, "[%f %f %f]", g.forward[0], g.forward[1], g.forward[2]);
        file_puts(f, "\n");
    }
    file_puts(f, "firstlap:\n");
    // Entries are written as stored, including the gate_no_learn offset, which lap_entry keeps on
    // reading.
    for (int v : objects->first_lap) file_printf(f, "%d ", v);
    file_puts(f, "\nnormallap:\n");
    for (int v : objects->normal_lap) file_printf(f, "%d ", v);
    file_puts(f, "\n");
}

void billboards_print(const TrackObjects* objects, ZFile* f) {
    // Starts after the effect pool and flagger billboards. Billboards without a texture name are
    // skipped, and the colour prefix is written only when the tint is not pure white.
    for (size_t i = (size_t)objects->first_track_billboard; i < objects->billboards.size(); i++) {
        const Billboard& b = objects->billboards[i];
        if (b.texture.name.empty()) continue;
        file_printf(f, "[%f %f %f] %f %f ", b.x, b.height, b.z, b.size, b.size2);
        if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
            file_printf(f, "%s\n", b.texture.name.c_str());
        else
            file_printf(f, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], b.texture.name.c_str());
    }
}

void statues_print(const TrackObjects* objects, ZFile* f) {
    // Every record has three names, with "null" for empty ones, so statues_read's seven-field scan
    // matches it.
    for (size_t i = (size_t)objects->first_track_statue; i < objects->statues.size(); i++) {
        const Statue& s = objects->statues[i];
        file_printf(f, "[%f %f %f] %f %s %s %s\n", s.x, s.height, s.z, s.angle, name_or_null(s.model_name),
                    name_or_null(s.texture.name), name_or_null(s.shape_name));
    }
}

bool timing_gates_write(const TrackObjects* objects, const char* track_dir) {
    // Returns false when the file cannot be opened or committed, after showing a message.
    return write_track_file(track_dir, "timing_gates", [&](ZFile* f) { timing_gates_print(objects, f); });
}

bool billboards_write(const TrackObjects* objects, const char* track_dir) {
    return write_track_file(track_dir, "billboards", [&](ZFile* f) { billboards_print(objects, f); });
}

bool statues_write(const TrackObjects* objects, const char* track_dir) {
    return write_track_file(track_dir, "statues", [&](ZFile* f) { statues_print(objects, f); });
}
