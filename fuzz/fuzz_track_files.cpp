// The readers of a track folder's text files on any bytes. The first byte
// picks the reader (timing_gates, flaggers, billboards, statues, cameras,
// lighting, decals, tileinfo, texturelist, centreline); the rest is the
// file. Whatever it holds, every index a reader stores points into its
// list, every count stays within its limit and every number the game goes
// on to compute with is finite.
#include "fuzz_files.h"
#include "sim/centreline_pilot.h"
#include "track/decals.h"
#include "track/lighting.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/tiles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A lap entry names a gate of the list (entries past gate_no_learn too).
void check_lap(const std::vector<int>& lap, size_t gates) {
    // A negative entry traps before the remainder is taken; with 3 gates, gate_no_learn + 2 passes
    // while gate_no_learn + 3 traps.
    for (int v : lap)
        if (v < 0 || (size_t)(v % gate_no_learn) >= gates) __builtin_trap();
}

// The gates, start slots and statues are checked against their limits first, because the later
// checks use those list sizes as the bounds for indices.
void check_objects(const TrackObjects& o) {
    if ((int)o.start_slots.size() > max_start_slots || (int)o.gates.size() > max_timing_gates) __builtin_trap();
    if (o.gates.empty() && (!o.first_lap.empty() || !o.normal_lap.empty())) __builtin_trap();
    check_lap(o.first_lap, o.gates.size());
    check_lap(o.normal_lap, o.gates.size());
    for (const StartSlot& s : o.start_slots)
        if (s.statue < -1 || s.statue >= (int)o.statues.size() || !std::isfinite(s.angle)) __builtin_trap();
    for (const Statue& s : o.statues) {
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) __builtin_trap();
        for (float m : s.orientation)
            if (!std::isfinite(m)) __builtin_trap();
    }
    for (const Billboard& b : o.billboards)
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.z)) __builtin_trap();
    for (const GateFlagger& g : o.gate_flaggers) {
        // A flagger's billboard must be a real billboard, while each gate it names may be -1 or an
        // index into the timing gates.
        if (g.billboard < 0 || g.billboard >= (int)o.billboards.size()) __builtin_trap();
        for (int gate : g.gates)
            if (gate < -1 || gate >= (int)o.gates.size()) __builtin_trap();
    }
    if (o.have_starter && (o.starter.billboard < 0 || o.starter.billboard >= (int)o.billboards.size()))
        __builtin_trap();
    if (o.have_lap_flagger && (o.lap_flagger.billboard < 0 || o.lap_flagger.billboard >= (int)o.billboards.size()))
        __builtin_trap();
    for (int c : o.camera_for_gate)
        if (c < -1 || c > (int)o.cameras.size()) __builtin_trap();
    for (const TrackCamera& c : o.cameras)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.fov))
            __builtin_trap();
}

void check_lighting(const Lighting& l) {
    if (!finite3(l.sun_vector) || !finite3(l.sun_color) || !finite3(l.ambient) || !finite3(l.global_ambient) ||
        !finite3(l.fog_color) || !std::isfinite(l.fog_density) || !std::isfinite(l.near_plane) ||
        !std::isfinite(l.far_plane))
        __builtin_trap();
    // Whatever direction the file gives, the stored sun vector must have unit length within 0.001;
    // for example, (0, 0.6, 0.8) passes.
    if (std::fabs(std::sqrt(l.sun_vector[0] * l.sun_vector[0] + l.sun_vector[1] * l.sun_vector[1] +
                            l.sun_vector[2] * l.sun_vector[2]) -
                  1) > 1e-3f)
        __builtin_trap();
    // Equal near and far planes pass; only far planes in front of near planes trap.
    if (l.far_plane < l.near_plane) __builtin_trap();
    if (l.flare_count < 0 || l.flare_count > max_flares) __builtin_trap();
    // Only the first flare_count flares are checked, after that count itself has been bounded.
    for (int i = 0; i < l.flare_count; i++) {
        const LensFlare& fl = l.flares[i];
        if (fl.element_count < 0 || fl.element_count > max_flare_elements || !finite3(fl.position)) __builtin_trap();
    }
}

void check_tiles(const Terrain& t, int count) {
    // The count the reader returns must equal tile_count, and tiles must hold at least that many
    // entries.
    if (count != t.tile_count || count < 0 || count > max_ground_tiles || (int)t.tiles.size() < count)
        __builtin_trap();
    for (int i = 0; i < count; i++) {
        const GroundTile& g = t.tiles[(size_t)i];
        // The slip function must be 0, 1 or 2.
        if (ground_tile_slip_function(&g) < 0 || ground_tile_slip_function(&g) > 2) __builtin_trap();
        if (g.erode.limit_count < 1 || g.erode.limit_count > max_erode_limits) __builtin_trap();
        if (!memchr(g.name, 0, sizeof g.name)) __builtin_trap();
        // The wheels compute with every number of a tile.
        for (const FrictionPoint& p : g.friction)
            if (!std::isfinite(p.coefficient) || !std::isfinite(p.slip_speed)) __builtin_trap();
        for (const RollResistPoint& p : g.roll_resist)
            if (!std::isfinite(p.value_a) || !std::isfinite(p.value_b) || !std::isfinite(p.speed)) __builtin_trap();
        for (const RoostType& r : g.roost) {
            const float v[] = {r.count,      r.dig,  r.slip_threshold, r.slow_angle, r.fast_angle, r.slow_speed,
                               r.fast_speed, r.size, r.grow,           r.drag,       r.vscale,     r.randomize};
            for (float x : v)
                if (!std::isfinite(x)) __builtin_trap();
        }
        const float* erode = &g.erode.depth;  // ErodeParams: 43 floats, then the limit count
        // If ErodeParams gains or loses a float before the limit count, 43 must change with it;
        // otherwise this walk misses fields or reads the count as a float.
        for (int k = 0; k < 43; k++)
            if (!std::isfinite(erode[k])) __builtin_trap();
    }
}
}  // namespace

// The first byte chooses the reader modulo 10; for example, a byte of 17 gives 7, so the rest of
// the input goes to tileinfo.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to choose the reader with.
    if (size == 0) return 0;
    // A 32-unit field for the objects to stand on, and one texture the
    // decals can name ("@t/d.ppm").
    static Terrain field = [] {
        fuzz_put("t/d.ppm", std::string("P6\n1 1\n255\nabc"));
        Terrain t;
        terrain_make_field(&t, 3, 2, 1);
        return t;
    }();
    // The objects are kept between inputs and cleared before each object read, so one input's
    // lists never reach the next.
    static TrackObjects objects;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    static const char* const files[] = {"timing_gates", "flaggers", "billboards", "statues",     "cameras",
                                        "lighting",     "decals",   "tileinfo",   "texturelist", "centreline"};
    int which = data[0] % 10;
    // fuzz_put returns the name the file is opened by further down.
    std::string name = fuzz_put((std::string("t/") + files[which]).c_str(), body, length);
    // The centreline is parsed from the text in memory rather than through the opened file.
    if (which == 9) {
        CentrelinePath path;
        std::string text((const char*)body, length);
        bool ok = centreline_parse(&path, text.c_str());
        // Success must mean a non-empty path, and the three arrays must always stay the same
        // length.
        if (ok != (path.size() > 0) || path.x.size() != path.z.size() || path.x.size() != path.width.size())
            __builtin_trap();
        for (int i = 0; i < path.size(); i++)
            if (!std::isfinite(path.x[i]) || !std::isfinite(path.z[i]) || !(path.width[i] >= 0)) __builtin_trap();
        if (ok) {
            int near = centreline_nearest(path, 1, 1, 0, path.size() / 2);
            if (near < 0 || near >= path.size()) __builtin_trap();
            float tx, tz;
            // tx and tz are checked only when centreline_ahead returns true.
            if (centreline_ahead(path, 1, 1, -1, 20, &tx, &tz) && (!std::isfinite(tx) || !std::isfinite(tz)))
                __builtin_trap();
        }
        return 0;
    }
    ZFile* f = file_open(name.c_str(), "rb");
    // A file that cannot be opened ends the input with nothing checked.
    if (!f) return 0;
    if (which <= 4) {
        objects_clear(&objects);
        if (which == 0) timing_gates_read(&objects, &field, f);
        if (which == 1) {
            // Gate flaggers name gates: read a few first.
            for (int i = 0; i < 3; i++) objects.gates.push_back(TimingGate{});
            // Because of the three default gates, check_objects accepts flagger gate indices from
            // -1 to 2.
            flaggers_read(&objects, &field, f);
        }
        if (which == 2) billboards_read(&objects, &field, f);
        if (which == 3) statues_read(&objects, &field, f);
        if (which == 4) cameras_read(&objects, &field, f);
        check_objects(objects);
    } else if (which == 5) {
        Lighting l;
        // Loading the defaults first means the check covers the values the file leaves alone as
        // well as those it sets.
        lighting_defaults(&l);
        lighting_read(&l, f);
        check_lighting(l);
    } else if (which == 6) {
        std::vector<Decal> decals;
        decals_read(&decals, f);
        for (const Decal& d : decals)
            if (!std::isfinite(d.half_x) || !std::isfinite(d.half_z) || !std::isfinite(d.sin_angle) ||
                !std::isfinite(d.cos_angle))
                __builtin_trap();
    } else {
        // The tile readers work on a copy, so the tiles they add go into t and the shared field
        // stays unchanged for later inputs.
        Terrain t = field;
        // A value of 7 reads tileinfo, and 8 reads texturelist.
        int count = which == 7 ? tiles_read_tileinfo(&t, f) : tiles_read_texturelist(&t, f);
        check_tiles(t, count);
    }
    file_close(f);
    // Models are collected after every input, once the file is closed.
    model_collect(true);
    return 0;
}
