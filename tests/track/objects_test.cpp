/*
 * Tests the track object readers and printers for timing gates, billboards, statues, cameras,
 * flaggers, lighting and decals against a terrain whose height rises along x. The fixture loads
 * that terrain in SetUp. `read` writes text into the track directory, opens it as "@t/<name>" and
 * hands the objects, terrain and file to a reader, while `print` runs a printer into a file under
 * the temp root and returns its text. Many checks print what was read and compare it with the
 * input, or read the printed text back, so reader and printer must agree on format. Expected
 * heights of placed objects add the ground height under them; for example, at x = 10 the ground is
 * 5.
 */
#include "core/clock.h"
#include "core/files.h"
#include "core/messages.h"
#include "track/lighting.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track_fixture.h"

#include <cmath>

namespace {
struct ObjectsTest : TrackFixture {
    Terrain t;
    TrackObjects objects;
    void SetUp() override {
        TrackFixture::SetUp();
        // Puts the objects into their cleared state before any reader adds to them.
        objects_clear(&objects);
        // A b = 2 slope: h = 0.5 x, so statues tilt about z.
        int n = 9;
        std::vector<uint16_t> s;
        for (int row = 0; row < n; row++)
            for (int col = 0; col < n; col++) s.push_back((uint16_t)(col * 64));
        put("terrain.hf", binary_hf(2, 2.0f, 0.0f, 65535.0f / 64, s));
        put("tileinfo", default_tiles(1));
        // Sixteen zero bytes make every tile index 0.
        put("tilemap", std::string(16, '\0'));
        // Later tests rely on ground heights, so the test stops here if the terrain fails to load.
        ASSERT_EQ(terrain_load(&t, "t"), 1);
        // A one-triangle model and a 1×1 texture, so the default gate names and `@gate.ppm`
        // resolve to real files.
        write_file(data + "/startgate.jm", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
        write_file(data + "/gate.ppm", "P6\n1 1\n255\nabc");
    }
    void TearDown() override {
        // `StatueOrientation` sets this global hook; resetting it keeps the hook from reaching
        // later tests.
        statue_shape_loader = nullptr;
        terrain_free(&t);
        // Drops every cached model, including those the readers loaded.
        model_collect(true);
        TrackFixture::TearDown();
    }
    template <typename Reader>
    void read(const std::string& file, const std::string& text, Reader reader) {
        put(file, text);
        ZFile* f = file_open(("@t/" + file).c_str(), "rb");
        reader(&objects, &t, f);
        file_close(f);
    }
    template <typename Printer>
    std::string print(Printer printer) {
        std::string out = root / "printed";
        ZFile* f = file_open(out.c_str(), "wb");
        printer(&objects, f);
        file_close(f);
        return read_file(out);
    }
};

// Of the five starting lines, those with a nan angle and a 1e30 angle are refused. Checkpoint
// records may share a line, giving five gates.
TEST_F(ObjectsTest, TimingGates) {
    read("timing_gates",
         "startinggate:\n"
         "[ 10 0.5 20 ] 0\n"
         "[ 14 0 20 ] 4 @gate.jm\n"
         "[ 18 0 20 ] 0.5 @startgate.jm @gate.ppm\n"
         "[ 1 2 3 ] nan\n"
         "[ 1 2 3 ] 1e30\n"
         "checkpoints:\n"
         "4 [ 1 2 3 ] [ 0 0 1 ]\n5 [1 2 3] [0 0 1] 6 [ 1 2 3 ] [ 0 0 -1 ]\n7 [ 1 2 3 ] [ 1 0 0 ] 8 [1 2 3] [1 0 0]\n"
         "firstlap:\n3 100004 7 -1\nnormallap:\n0 1 2 3 4\n",
         timing_gates_read);
    ASSERT_EQ(objects.start_slots.size(), 3u);  // the NaN and absurd angles are refused
    EXPECT_EQ(objects.gates.size(), 5u);
    // In the first lap, 7 and -1 fall outside gates 0..4 and end as 4 and 0, while 100004 is kept
    // as written.
    EXPECT_EQ(objects.first_lap, (std::vector<int>{3, 100004, 4, 0}));
    EXPECT_EQ(objects.normal_lap, (std::vector<int>{0, 1, 2, 3, 4}));
    // Angle 4 is stored wrapped as 4 − 2π ≈ −2.283185, which is also the value printed below.
    EXPECT_NEAR(objects.start_slots[1].angle, 4 - 2 * M_PI, 1e-6);
    // Each slot's gate statue stands 3 units in front of it.
    const Statue& gate0 = objects.statues[(size_t)objects.start_slots[0].statue];
    EXPECT_FLOAT_EQ(gate0.x, 10.0f);
    EXPECT_FLOAT_EQ(gate0.z, 17.0f);
    EXPECT_FLOAT_EQ(gate0.y, 0.5f * 10 + 0.5f);
    // Slot 0 named nothing, so it gets the default model and the texture and shape names derived
    // from it.
    EXPECT_EQ(gate0.model_name, "@startgate.jm");
    EXPECT_TRUE(gate0.model);
    EXPECT_EQ(gate0.texture.name, "@startgate.ppm");
    EXPECT_EQ(gate0.shape_name, "@startgate.shp");
    const Statue& gate1 = objects.statues[(size_t)objects.start_slots[1].statue];
    EXPECT_EQ(gate1.model_name, "@gate.jm");
    // Slot 1 named only `@gate.jm`, which does not exist: the name is kept, no model is loaded, a
    // warning is shown, and the texture falls back to the default.
    EXPECT_EQ(gate1.model, nullptr);  // missing, name kept
    EXPECT_EQ(gate1.texture.name, "@startgate.ppm");
    EXPECT_TRUE(was_shown("Warning: missing model file @gate.jm"));

    std::string text = print(timing_gates_print);
    // A slot given no names prints none. A slot given any name prints all three, defaults
    // included. Checkpoints print one per line, and lap lists end with a space.
    EXPECT_EQ(text,
              "startinggate:\n"
              "[10.000000 0.500000 20.000000] 0.000000\n"
              "[14.000000 0.000000 20.000000] -2.283185 @gate.jm @startgate.ppm @startgate.shp\n"
              "[18.000000 0.000000 20.000000] 0.500000 @startgate.jm @gate.ppm @startgate.shp\n"
              "checkpoints:\n"
              "4.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
              "5.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
              "6.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 -1.000000]\n"
              "7.000000 [1.000000 2.000000 3.000000] [1.000000 0.000000 0.000000]\n"
              "8.000000 [1.000000 2.000000 3.000000] [1.000000 0.000000 0.000000]\n"
              "firstlap:\n3 100004 4 0 \nnormallap:\n0 1 2 3 4 \n");
    // Written text reads back to the same text.
    objects_clear(&objects);
    // Reading the printed text and printing it again must give the same text, so print output is a
    // fixed point of the reader.
    read("timing_gates", text, timing_gates_read);
    EXPECT_EQ(print(timing_gates_print), text);
}

// In each file the lap data is refused as a whole, leaving no gates and no first lap while both
// start slots stay.
TEST_F(ObjectsTest, UnusableLapsLeaveOnlyStartPositions) {
    const char* files[] = {
        "startinggate:\n[ 1 0 1 ] 0\n[ 5 0 1 ] 0\n",
        "startinggate:\n[ 1 0 1 ] 0\n[ 5 0 1 ] 0\ncheckpoints:\n3 [0 0 0] [0 0 1]\nfirstlap: 0 0\nnormallap: 0 0 0\n",
        "startinggate:\n[ 1 0 1 ] 0\n[ 5 0 1 ] 0\ncheckpoints:\n3 [0 0 0] [0 0 1]\nfirstlap: 0 0 100000 100000\n"
        "normallap: 0 0 0\n",
    };
    for (const char* text : files) {
        // Clears the objects between files so each file is judged from empty objects.
        objects_clear(&objects);
        read("timing_gates", text, timing_gates_read);
        EXPECT_EQ(objects.start_slots.size(), 2u) << text;
        EXPECT_TRUE(objects.gates.empty()) << text;
        EXPECT_TRUE(objects.first_lap.empty()) << text;
    }
}

// A hostile file with far more checkpoints than are kept: the extra records
// are skipped in time linear in the file (not rescanned from each record to
// the end of the file), and the laps after them still count.
TEST_F(ObjectsTest, ManyCheckpointsReadInLinearTime) {
    std::string text = "checkpoints:\n";
    const int records = 200000;
    // Each record is 22 bytes, so the file is about 4.4 MB for 200000 records.
    for (int i = 0; i < records; i++) text += "4 [ 1 2 3 ] [ 0 0 1 ]\n";
    text += "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n";
    // Only the read itself is timed.
    double start = clock_now_seconds();
    read("timing_gates", text, timing_gates_read);
    double seconds = clock_now_seconds() - start;
    // Gates stop at `max_timing_gates`; the lap lists after the extra records are still read.
    EXPECT_EQ(objects.gates.size(), (size_t)max_timing_gates);
    EXPECT_EQ(objects.normal_lap, (std::vector<int>{0, 1, 2, 3}));
    // About 4.5 MB: well under a second when linear, tens of seconds when
    // every record rescans the rest of the file.
    EXPECT_LT(seconds, 4.0);
}

TEST_F(ObjectsTest, BillboardsKeepColourAndNames) {
    const std::string text =
        "[10.000000 2.000000 4.000000] 3.000000 1.000000 #ff8000#@gate.ppm\n"
        "[1.000000 0.000000 1.000000] 1.000000 2.000000 @missing-tree.ppm\n";
    // The effect pool fills the first `roost_pool_size` billboards. Track billboards follow from
    // `first_track_billboard`, and that is where the printer starts.
    objects_create_effect_pool(&objects);
    objects.first_track_billboard = (int)objects.billboards.size();
    // The nan height and the broken last line are dropped, so two billboards are added.
    read("billboards", text + "[ 1 nan 1 ] 1 1 @x.ppm\n[ broken", billboards_read);
    ASSERT_EQ(objects.billboards.size(), roost_pool_size + 2u);
    const Billboard& b = objects.billboards[roost_pool_size];
    // The `#ff8000#` prefix gives the colour: ff = 255, 80 = 128, 00 = 0.
    EXPECT_EQ(b.colour[0], 255);
    EXPECT_EQ(b.colour[1], 128);
    EXPECT_EQ(b.colour[2], 0);
    EXPECT_EQ(b.texture.name, "@gate.ppm");
    EXPECT_TRUE(b.texture.loaded);
    // The ground at x = 10 is 5, plus the given 2.
    EXPECT_FLOAT_EQ(b.y, 5.0f + 2.0f);
    // A missing texture keeps its name but is not loaded, and the billboard is kept.
    EXPECT_FALSE(objects.billboards[roost_pool_size + 1].texture.loaded);
    EXPECT_EQ(print(billboards_print), text);
}

TEST_F(ObjectsTest, StatueOrientation) {
    int shapes_asked = 0;
    // A lambda without captures can become a plain function pointer but cannot reach a local
    // variable, so the count goes through a static pointer.
    static int* asked;
    asked = &shapes_asked;
    statue_shape_loader = [](const char*) -> const ContactShape* {
        ++*asked;
        return nullptr;
    };
    // With the first track statue at 0, the printer writes every statue.
    objects.first_track_statue = 0;
    const std::string text =
        "[4.000000 0.000000 4.000000] 4.000000 @startgate.jm @gate.ppm null\n"
        "[4.000000 1.000000 4.000000] -7.000000 @startgate.jm null @hay.shp\n"
        "[4.000000 0.000000 4.000000] 0.000000 null @gate.ppm null\n";
    read("statues", text, statues_read);
    ASSERT_EQ(objects.statues.size(), 3u);
    // Only the statue that names a shape calls the loader; "null" names skip it, and the null
    // result gives the warning.
    EXPECT_EQ(shapes_asked, 1);
    EXPECT_TRUE(was_shown("Warning: missing shape file @hay.shp"));
    // Angle 4: upright, identity, facing the camera from 2^4 away.
    const Statue& a = objects.statues[0];
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_EQ(a.orientation[i], identity[i]);
    EXPECT_EQ(a.facing_distance, 16.0f);
    // Angle -7: turned by -7 radians, no tilt despite the slope.
    const Statue& b = objects.statues[1];
    // Angle −7 turns about y: index 0 holds cos and index 6 holds −sin. Index 4 = 1 shows the up
    // axis is not tilted.
    EXPECT_NEAR(b.orientation[0], std::cos(-7.0), 1e-6);
    EXPECT_NEAR(b.orientation[6], -std::sin(-7.0), 1e-6);
    EXPECT_EQ(b.orientation[4], 1.0f);
    // The ground at x = 4 is 2, plus the given 1.
    EXPECT_FLOAT_EQ(b.y, 2.0f + 1.0f);
    // Angle 0 on the slope h = x/2: the up axis is the ground normal.
    const Statue& c = objects.statues[2];
    float len = std::sqrt(1.25f);
    // For h = x/2 the ground normal is (−0.5, 1, 0)/√1.25, and indices 1 and 4 hold its x and y.
    EXPECT_NEAR(c.orientation[1], -0.5f / len, 1e-6);
    EXPECT_NEAR(c.orientation[4], 1.0f / len, 1e-6);
    // The x axis at indices 0 and 3 stays perpendicular to the up axis.
    EXPECT_NEAR(c.orientation[0] * c.orientation[1] + c.orientation[3] * c.orientation[4], 0.0f, 1e-6);
    EXPECT_EQ(c.model, nullptr);
    // The printer writes "null" back for every absent name, so the text matches.
    EXPECT_EQ(print(statues_print), text);
}

TEST_F(ObjectsTest, Cameras) {
    // The fov −60 given before camera 0 is stored as 60, and camera 1, which has no fov line of
    // its own, has 90. The "nonsense" line does not stop reading. Of the two cameras added after
    // `autofovsize -7`, the nan one is refused and the other becomes camera 2 with size 7.
    read("cameras",
         "fov -60\naddcamera 10 5 20\ngate 3 4 300 5\naddcamera 2 1 2\nautofovsize -7\nnonsense\naddcamera nan 1 1\n"
         "addcamera 0 0 0\n",
         cameras_read);
    ASSERT_EQ(objects.cameras.size(), 3u);
    EXPECT_EQ(objects.cameras[0].fov, 60.0f);
    // The camera's y is the ground at x = 10, which is 5, plus the given 5.
    EXPECT_FLOAT_EQ(objects.cameras[0].y, 5.0f + 5.0f);
    EXPECT_EQ(objects.cameras[1].fov, 90.0f);
    EXPECT_EQ(objects.cameras[2].auto_fov_size, 7.0f);
    // The gate line comes after one camera and maps its gates to camera 1, the index of the next
    // camera added.
    EXPECT_EQ(objects.camera_for_gate[3], 1);
    EXPECT_EQ(objects.camera_for_gate[4], 1);
    EXPECT_EQ(objects.camera_for_gate[5], -1);  // after the out-of-range 300
    EXPECT_EQ(objects.camera_for_gate[0], -1);
}

// Gate numbers run 0..255: the last one is mapped, the first past the table
// is refused and ends the line, so nothing after it is read.
TEST_F(ObjectsTest, CameraGateTableEndsAtTheFirstNumberPastIt) {
    // Here "gate 255 256 7" follows two cameras and maps to camera 2, and "gate 0 -1 9" follows
    // three cameras and maps to 3. Both 256 and -1 end their line.
    read("cameras", "addcamera 1 1 1\naddcamera 2 1 2\ngate 255 256 7\naddcamera 3 1 3\ngate 0 -1 9\n", cameras_read);
    ASSERT_EQ(objects.cameras.size(), 3u);
    struct Case {
        int gate, camera;
    } cases[] = {{255, 2}, {7, -1}, {254, -1}, {0, 3}, {9, -1}};
    for (const Case& c : cases) EXPECT_EQ(objects.camera_for_gate[c.gate], c.camera) << "gate " << c.gate;
}

TEST_F(ObjectsTest, Flaggers) {
    // Two checkpoints give gates 0 and 1 for the flagger gate numbers to refer to.
    read("timing_gates", "checkpoints:\n1 [0 0 0] [0 0 1] 1 [0 0 0] [0 0 1]\nfirstlap: 0 1 0 1\nnormallap: 0 1 0 1\n",
         timing_gates_read);
    objects_create_effect_pool(&objects);
    read("flaggers",
         "[ 1 2 3 ] [ 4 5 6 ] 7 8 @s1.ppm @s2.ppm @s3.ppm @s4.ppm @gate.ppm\n"
         "[ 8 1 8 ] 2 3 @gate.ppm @l2.ppm @l3.ppm @l4.ppm\n"
         "[ 5 1 5 ] 2 3 0 1 9 -4 @gate.ppm @f2.ppm\n"
         "[ 5 1 5 ] 2 3 0 1\n",
         flaggers_read);
    // In this file, the first line fills the starter, the second the lap flagger and the third a
    // gate flagger, while the fourth, which has no texture names, adds nothing.
    ASSERT_TRUE(objects.have_starter);
    EXPECT_EQ(objects.starter.travel_seconds, 1.0f);  // not given
    EXPECT_EQ(objects.starter.textures[4].name, "@gate.ppm");
    EXPECT_EQ(objects.billboards[(size_t)objects.starter.billboard].texture.name, "@s1.ppm");
    ASSERT_TRUE(objects.have_lap_flagger);
    EXPECT_EQ(objects.lap_flagger.textures[3].name, "@l4.ppm");
    ASSERT_EQ(objects.gate_flaggers.size(), 1u);
    EXPECT_EQ(objects.gate_flaggers[0].gates[2], 1);
    EXPECT_EQ(objects.gate_flaggers[0].gates[3], -1);
    // Each accepted flagger adds one billboard after the pool: three in all.
    EXPECT_EQ(objects.billboards.size(), roost_pool_size + 3u);
}

TEST_F(ObjectsTest, Lighting) {
    Lighting l;
    lighting_defaults(&l);
    // Leading and trailing spaces and a blank line are accepted.
    put("lighting",
        "  sun_vector [ 0 0 0 ]\n"
        "sun_color [ 1 0.9 0.8 ]   \n"
        "\n"
        "near_plane 2\nfar_plane 1\n"
        "fog [ 0.5 0.6 0.7 ] 0.01\n"
        "flare_element [ 1 0.5 ] [ 1 1 1 ] 0.2 @flare.ppm\n"
        "flare_element [ 1 0.5 ] [ 1 1 1 ]\n"
        "flare_vector [ 1 1 0 ]\n"
        "sky_n @north.ppm\n"
        "Sun_vector [ 0 1 0 ]\n"
        "ambient [ 0 0 0 ]\n");
    lighting_load(&l, "t");
    EXPECT_NEAR(l.sun_vector[0], 1 / std::sqrt(3.0f), 1e-6);  // a zero vector keeps the default
    EXPECT_EQ(l.sun_color[1], 0.9f);
    // A near plane of 2 is clamped to 0.875, and the far plane of 1, being nearer, ends equal to
    // it.
    EXPECT_EQ(l.near_plane, 0.875f);
    EXPECT_EQ(l.far_plane, 0.875f);
    EXPECT_EQ(l.fog_density, 0.01f);
    EXPECT_EQ(l.fog_color[2], 0.7f);
    ASSERT_EQ(l.flare_count, 1);
    // The second flare element lacks a size and texture and is refused.
    EXPECT_EQ(l.flares[0].element_count, 1);
    EXPECT_TRUE(l.flares[0].at_infinity);
    EXPECT_EQ(l.sky[sky_north].name, "@north.ppm");
    // An unnamed sky face keeps a default name.
    EXPECT_EQ(l.sky[sky_east].name, "@sky-e.ppm");
    // Keys are case sensitive: "Sun_vector" is unknown, and reading stops there.
    EXPECT_TRUE(was_shown("Error reading lighting: Unknown identifier 'Sun_vector'"));
    EXPECT_EQ(l.ambient[0], 0.5f);  // after the unknown key nothing more is read

    // Without a file: defaults and no sky textures.
    remove(path("lighting").c_str());
    // The same object, which held loaded values, returns to the defaults, so the load resets every
    // field.
    lighting_load(&l, "t");
    EXPECT_EQ(l.sky[sky_north].name, "");
    EXPECT_EQ(l.far_plane, 5000.0f);
}

// The clipping planes: the near plane is clamped to 1/1024..0.875 and the
// far plane to at most 2^20; a far plane nearer than the near one, as given
// or once the near plane is clamped, ends equal to the near plane.
TEST_F(ObjectsTest, LightingFarPlaneNeverEndsNearerThanTheNearPlane) {
    // 2^−10, the lower clamp of the near plane.
    const float least = 0.0009765625f;
    struct Case {
        const char* near_text;
        const char* far_text;
        float near_plane, far_plane;
    } cases[] = {
        {"0.25", "5000", 0.25f, 5000},        {"0.5", "0.6", 0.5f, 0.6f},
        {"5", "6", 0.875f, 6},                {"0.5", "2000000", 0.5f, 1048576},
        {"2", "1", 0.875f, 0.875f},           {"2", "0.5", 0.875f, 0.875f},
        {"0.0001", "0.0005", least, least},   {"-1", "-0.5", least, least},
        {"0.25", "-3", 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        put("lighting", std::string("near_plane ") + c.near_text + "\nfar_plane " + c.far_text + "\n");
        // A fresh object with no `lighting_defaults` call; the load sets both planes.
        Lighting l;
        lighting_load(&l, "t");
        EXPECT_EQ(l.near_plane, c.near_plane) << c.near_text << " " << c.far_text;
        EXPECT_EQ(l.far_plane, c.far_plane) << c.near_text << " " << c.far_text;
    }
}

// A decal line whose five numbers are not all finite is refused, and the
// lines after it are still read.
TEST_F(ObjectsTest, DecalsRefuseANonFiniteValueInEachNumber) {
    const char* good = "[ 3 4 ] 0 2 1 @gate.ppm\n";
    for (int k = 0; k < 5; k++)
        for (const char* bad : {"nan", "inf", "-inf"}) {
            std::string numbers[5] = {"10", "20", "0.5", "4", "0.5"};
            numbers[k] = bad;
            std::string line = "[ " + numbers[0] + " " + numbers[1] + " ] " + numbers[2] + " " + numbers[3] + " " +
                               numbers[4] + " @gate.ppm\n";
            put("decals", line + good);
            std::vector<Decal> decals;
            ZFile* f = file_open("@t/decals", "rb");
            decals_read(&decals, f);
            file_close(f);
            // Only the good line survives, and its x of 3 shows it was read after the refused
            // line.
            ASSERT_EQ(decals.size(), 1u) << line;
            EXPECT_EQ(decals[0].x, 3) << line;
        }
}

TEST_F(ObjectsTest, Decals) {
    std::vector<Decal> decals;
    // The decal with a missing texture is dropped, unlike a billboard, and so is the nan line.
    put("decals", "[ 10 20 ] 1.5707964 4 0.5 @gate.ppm\n[ 1 1 ] 0 1 1 @missing.ppm\n[ 1 nan ] 0 1 1 @gate.ppm\n");
    ZFile* f = file_open("@t/decals", "rb");
    decals_read(&decals, f);
    file_close(f);
    ASSERT_EQ(decals.size(), 1u);
    // A quarter turn gives half extents of 2 along x and 1 along z.
    EXPECT_NEAR(decals[0].half_x, 2.0f, 1e-5);  // turned a quarter: its length lies along x
    EXPECT_NEAR(decals[0].half_z, 1.0f, 1e-5);
    std::string out = root / "decals.out";
    f = file_open(out.c_str(), "wb");
    decals_write(decals, f);
    file_close(f);
    // Six decimals: 1.5707964 prints as 1.570796.
    EXPECT_EQ(read_file(out), "[10.000000 20.000000] 1.570796 4.000000 0.500000 @gate.ppm\n");
}
}  // namespace
