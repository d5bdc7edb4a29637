// Every track reader against damaged copies of valid files: bytes flipped,
// cut short, duplicated, numbers turned into nan, inf and huge values. Under
// the sanitizers each must end in a message or a default, never a crash,
// an out-of-bounds access or a hang.
#include "core/files.h"
#include "track/lighting.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track_fixture.h"

#include <random>

namespace {
// Copies the text and applies one to six random edits: overwrite a byte with a random byte, cut
// the string at a position, insert a token from the list, erase one to eight bytes, or insert a
// copy of up to 63 bytes taken from the same position.
std::string mutate(const std::string& text, std::mt19937* rng) {
    std::string s = text;
    // The tokens include values one past the int range on each side, non-finite and huge floats,
    // negative zero, bracket, quote, comment and line characters, and keywords that appear in the
    // seed files, so a damaged file can gain a number, a break or a section it did not have.
    static const char* const inserts[] = {"nan", "inf", "-1e38", "99999999999", "-0", "[", "]", "#", "\"", "\n", " ",
                                          "2147483648", "-2147483649", "JM", "addtile", "checkpoints:", "firstlap:"};
    int edits = 1 + (int)((*rng)() % 6);
    // The empty check matters because a cut at position 0 leaves an empty string, and the next `%
    // s.size()` would then divide by zero.
    for (int e = 0; e < edits && !s.empty(); e++) {
        size_t at = (*rng)() % s.size();
        switch ((*rng)() % 5) {
            case 0: s[at] = (char)((*rng)() & 0xff); break;
            case 1: s.resize(at); break;
            case 2: s.insert(at, inserts[(*rng)() % (sizeof inserts / sizeof *inserts)]); break;
            case 3: s.erase(at, 1 + (*rng)() % 8); break;
            // substr stops at the end of the string, so near the end the duplicated run is shorter
            // than the number drawn.
            default: s.insert(at, s.substr(at, (*rng)() % 64)); break;
        }
    }
    return s;
}

struct HostileInput : TrackFixture {};

TEST_F(HostileInput, TrackFilesNeverCrash) {
    const std::string hf = binary_hf(2, 2.0f, 0.0f, 10.0f, std::vector<uint16_t>(81, 30000));
    // Each pair is a file name and valid text for it; every round damages a fresh copy of this
    // text.
    const std::string files[][2] = {
        {"tileinfo",
         "name a\ntexture @dirt.ppm\nfriction 1 2\nfriction 0.5 9\nroll_resist 1 2 3\nslip_function 1\n"
         "roost count=2 \"texture=@x y.png\" r=1 fade_a=-9\nerode_limit 0 1 1\nerode_limit 1 2 2\nerode_radius 3\n"
         "addtile\ntexture @dirt-grass-0011.ppm\naddtile\n"},
        {"timing_gates",
         "startinggate:\n[ 1 0 1 ] 0.5\n[ 3 0 1 ] 0.5 @a.jm @b.ppm @c.shp\ncheckpoints:\n4 [ 1 2 3 ] [ 0 0 1 ]\n"
         "4 [ 5 2 3 ] [ 0 0 1 ]\n4 [ 9 2 3 ] [ 0 0 1 ]\nfirstlap:\n0 1 2 100001\nnormallap:\n0 1 2\n"},
        {"flaggers",
         "[ 1 2 3 ] [ 4 5 6 ] 7 8 1 a b c d e\n[ 8 1 8 ] 2 3 f g h i\n[ 5 1 5 ] 2 3 0 1 9 -4 j k\n"},
        {"billboards", "[ 1 2 3 ] 4 5 #ff8000#@t.ppm\n[ 6 7 8 ] 9 1 @u.ppm\n"},
        {"statues", "[ 1 0 1 ] 4 @m.jm @t.ppm null\n[ 2 0 2 ] -7 null null @s.shp\n[ 3 0 3 ] 0.5 @m.jm null null\n"},
        {"cameras", "fov 40\nautofovsize 3\ngate 1 2 3\naddcamera 1 2 3\naddcamera 4 5 6\n"},
        {"lighting",
         "sun_vector [ 1 2 3 ]\nfog [ 1 1 1 ] 0.1\nflare_element [ 1 0.5 ] [ 1 1 1 ] 0.2 @f.ppm\nflare_point [ 1 2 3 ]\n"
         "near_plane 0.5\nfar_plane 100\nsky_n @n.ppm\n"},
        {"decals", "[ 1 2 ] 0.5 4 0.5 @t.ppm\n[ 3 4 ] 1 2 3 @t.ppm\n"},
        {"m.jm",
         "JM2 2 s\n-1 0.5 1 1 1 3 1\n0 0 0 0 1 0 0 0 1 0\n1 0 0 0 1 0 1 0 0.5 0.5\n0 0 1 0 1 0 0 1 0 1\n0 1 2\n"},
    };
    // The texture is written once and never damaged, so the many `@t.ppm` references can still
    // load.
    write_file(data + "/t.ppm", "P6\n1 1\n255\nabc");
    put("terrain.hf", hf);
    put("tilemap", std::string(16, '\x01'));
    // A fixed seed makes every run damage the files the same way, so a failing round can be
    // replayed.
    std::mt19937 rng(12345);
    for (int round = 0; round < 120; round++) {
        // Each round starts again from the valid text, so damage from earlier rounds does not
        // build up.
        for (const auto& file : files) put(file[0], mutate(file[1], &rng));
        put("terrain.hf", mutate(hf, &rng));
        put("tilemap", mutate(std::string(16, '\x01'), &rng));
        Lighting lighting;
        lighting_load(&lighting, "t");
        Terrain terrain;
        // The queries run only when the terrain loaded, but `objects_load` below is given the
        // terrain either way.
        if (terrain_load(&terrain, "t")) {
            // Queries and writes with hostile arguments on whatever loaded.
            for (float v : {-1e30f, -1.0f, 0.0f, 7.5f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
                terrain_height_at(&terrain, v, -v);
                float n[3];
                terrain_normal_at(&terrain, v, v, n);
                terrain_tile(&terrain, terrain_tile_at(&terrain, v, v));
            }
            terrain_set_height(&terrain, 1, 1, std::numeric_limits<float>::infinity());
            terrain_set_height(&terrain, 2, 2, 5.0f);
            // The rectangle reaches past the grid on every side.
            terrain_refresh_rgb(&terrain, -5, -5, 100, 100);
        }
        TrackObjects objects;
        objects_load(&objects, &terrain, "t");
        // A first-lap value may have a multiple of `gate_no_learn` added to its gate index; the
        // remainder must still name a gate that was kept.
        EXPECT_LE(objects.start_slots.size(), (size_t)max_start_slots);
        for (const GateFlagger& g : objects.gate_flaggers)
            for (int gate : g.gates) EXPECT_LT(gate, (int)std::max<size_t>(objects.gates.size(), 1));
        for (int v : objects.first_lap) EXPECT_LT(v % gate_no_learn, (int)objects.gates.size());
        terrain_free(&terrain);
        // Empties the model cache so models loaded by `objects_load` in this round are gone before
        // the next one.
        model_collect(true);
        // Reads the damaged model directly; any model it returns must have every triangle index
        // below its vertex count.
        Model* m = model_read("@t/m.jm");
        if (m) {
            for (const Mesh& mesh : m->meshes)
                for (uint32_t i : mesh.triangles) EXPECT_LT(i, (uint32_t)mesh.vertex_count);
            model_free(m);
        }
    }
}
}  // namespace
