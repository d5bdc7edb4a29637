// The generated default track and the fixture track: they load headless,
// their heights and tiles are what the generator meant, and the editor's
// writers reproduce their files byte for byte.
#include "core/clock.h"
#include "core/files.h"
#include "core/messages.h"
#include "test_support.h"
#include "track/lighting.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "image/formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

namespace {
struct LoadedTrack {
    Lighting lighting;
    Terrain terrain;
    TrackObjects objects;
    double seconds = 0;
    bool load(const char* dir) {
        double start = clock_now_seconds();
        lighting_load(&lighting, dir);
        if (!terrain_load(&terrain, dir)) return false;
        objects_load(&objects, &terrain, dir);
        seconds = clock_now_seconds() - start;
        return true;
    }
    ~LoadedTrack() { terrain_free(&terrain); }
};

struct DefaultTrack : ::testing::Test {
    TempDir home;
    void use_data(const std::string& data) {
        files_set_search_dirs(home.path.c_str(), data.c_str());
        messages_clear();
    }
    void TearDown() override {
        model_collect(true);
        files_free_index();
    }
    // Runs CHECK(data directory, track, loaded track) on the generated
    // default track and on the fixture track.
    template <class Check>
    void on_every_generated_track(Check check) {
        const std::pair<std::string, const char*> tracks[] = {{test_data_dir(), "rabbithill"},
                                                              {test_build_dir() + "/fixtures", "tinyhill"}};
        for (const auto& [data, name] : tracks) {
            SCOPED_TRACE(name);
            use_data(data);
            LoadedTrack t;
            ASSERT_TRUE(t.load(name));
            check(data, name, t);
        }
    }
};

struct CentrePoint {
    float x, y, z, width;
};

std::vector<CentrePoint> read_centreline(const std::string& path) {
    std::vector<CentrePoint> out;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return out;
    int count = 0;
    if (fscanf(f, "%d", &count) == 1)
        for (int i = 0; i < count; i++) {
            CentrePoint p;
            if (fscanf(f, "%f %f %f %f", &p.x, &p.y, &p.z, &p.width) != 4) break;
            out.push_back(p);
        }
    fclose(f);
    return out;
}

// Tiles (column, row) under the course's width, sampled every half foot
// across it at each centreline point, that are not the tile under the
// centreline there.
std::set<std::pair<int, int>> tiles_off_course(const Terrain& t, const std::vector<CentrePoint>& line) {
    std::set<std::pair<int, int>> off;
    size_t n = line.size();
    for (size_t i = 0; i < n; i++) {
        const CentrePoint& p = line[i];
        const CentrePoint& before = line[(i + n - 1) % n];
        const CentrePoint& after = line[(i + 1) % n];
        float dx = after.x - before.x, dz = after.z - before.z, len = std::hypot(dx, dz);
        if (!(len > 0)) continue;
        float left_x = -dz / len, left_z = dx / len;
        int course = terrain_tile_at(&t, p.x, p.z);
        for (float d = -p.width / 2; d <= p.width / 2; d += 0.5f) {
            float x = p.x + left_x * d, z = p.z + left_z * d;
            if (terrain_tile_at(&t, x, z) != course)
                off.insert({(int)std::floor(x / t.double_spacing), (int)std::floor(z / t.double_spacing)});
        }
    }
    return off;
}

TEST_F(DefaultTrack, CourseSurfaceIsOneTileAcrossItsWholeWidth) {
    struct Case {
        std::string data;
        const char* dir;
    } cases[] = {{test_data_dir(), "rabbithill"}, {test_build_dir() + "/fixtures", "tinyhill"}};
    for (const Case& c : cases) {
        use_data(c.data);
        LoadedTrack t;
        ASSERT_TRUE(t.load(c.dir)) << c.dir;
        std::vector<CentrePoint> line = read_centreline(c.data + "/" + c.dir + "/centreline");
        ASSERT_GT(line.size(), 20u) << c.dir;
        for (const CentrePoint& p : line) ASSERT_EQ(terrain_tile_at(&t.terrain, p.x, p.z), 0) << c.dir;
        // No grass and no dirt-grass transition anywhere on the course:
        // the transitions lie beyond its edges.
        std::set<std::pair<int, int>> off = tiles_off_course(t.terrain, line);
        EXPECT_TRUE(off.empty()) << c.dir << ": " << off.size() << " tiles, the first at tile "
                                 << (off.empty() ? 0 : off.begin()->first) << ","
                                 << (off.empty() ? 0 : off.begin()->second);
    }
}

TEST_F(DefaultTrack, LoadsHeadlessWithEverything) {
    use_data(test_data_dir());
    LoadedTrack t;
    ASSERT_TRUE(t.load("rabbithill"));
    printf("headless load of rabbithill: %.3f s\n", t.seconds);
    const Terrain& g = t.terrain;
    EXPECT_EQ(g.size_log2, 8);
    EXPECT_EQ(g.spacing, 2.0f);
    EXPECT_EQ(g.world_size, 1024.0f);
    EXPECT_EQ(g.tile_count, 20);
    for (const GroundTile& tile : g.tiles) EXPECT_TRUE(tile.texture.loaded) << tile.texture.name;
    EXPECT_EQ(transition_base(g.tiles[3].transition), 0);    // dirt-grass-0001
    EXPECT_EQ(transition_second(g.tiles[3].transition), 1);
    EXPECT_EQ(transition_mask(g.tiles[3].transition), 1);
    EXPECT_EQ(g.decals.size(), 2u);
    bool shaded = false;
    for (uint8_t v : g.light) shaded |= v < 255;
    EXPECT_TRUE(shaded);

    const TrackObjects& o = t.objects;
    EXPECT_GE(o.start_slots.size(), 20u);
    EXPECT_GE(o.gates.size(), 10u);
    EXPECT_GT(o.first_lap.size(), 2u);
    EXPECT_GT(o.normal_lap.size(), 2u);
    EXPECT_TRUE(o.have_starter);
    EXPECT_TRUE(o.have_lap_flagger);
    EXPECT_GE(o.gate_flaggers.size(), 2u);
    EXPECT_GE(o.cameras.size(), 4u);
    EXPECT_GT(o.billboards.size() - (size_t)o.first_track_billboard, 100u);
    EXPECT_GT(o.statues.size() - (size_t)o.first_track_statue, 10u);
    for (const Statue& s : o.statues) {
        EXPECT_TRUE(s.model) << s.model_name;
        EXPECT_TRUE(s.texture.loaded) << s.texture.name;
        EXPECT_TRUE(file_exists(test_data_dir() + "/" + s.shape_name.substr(1))) << s.shape_name;
    }
    for (size_t i = (size_t)o.first_track_billboard; i < o.billboards.size(); i++)
        EXPECT_TRUE(o.billboards[i].texture.loaded) << o.billboards[i].texture.name;
    for (const TextureRef& sky : t.lighting.sky) EXPECT_TRUE(sky.loaded) << sky.name;
    EXPECT_TRUE(file_exists(test_data_dir() + "/rabbithill/map.png"));
    // Nothing the loaders read gave a warning.
    for (int i = 0; message_recent(i); i++) ADD_FAILURE() << message_recent(i);
}

// Every model the generator writes, coarse variants included, reads without
// a warning: a degenerate triangle would be reported to the player each time
// its model is first drawn.
TEST_F(DefaultTrack, EveryGeneratedModelReadsCleanly) {
    use_data(test_data_dir());
    std::vector<std::string> names;
    for (const char* const* name = files_build_index(); *name; name++) names.push_back(*name);
    int models = 0;
    for (const std::string& n : names) {
        bool jm = n.size() > 3 && (n.compare(n.size() - 3, 3, ".jm") == 0 ||
                                   (n.size() > 6 && n.compare(n.size() - 6, 6, ".jm.gz") == 0));
        if (!jm) continue;
        Model* m = model_read(("@" + n).c_str());
        EXPECT_TRUE(m) << n;
        if (m) model_free(m);
        models++;
    }
    EXPECT_GT(models, 40);
    for (int i = 0; message_recent(i); i++) ADD_FAILURE() << message_recent(i);
}

TEST_F(DefaultTrack, HeightsTilesAndCourse) {
    use_data(test_data_dir());
    LoadedTrack t;
    ASSERT_TRUE(t.load("rabbithill"));
    Terrain& g = t.terrain;
    // Every vertex is exactly its decoded sample.
    std::string hf = read_file(test_data_dir() + "/rabbithill/terrain.hf");
    int b;
    float a, low, high;
    ASSERT_EQ(sscanf(hf.c_str(), "%d %f %f %f", &b, &a, &low, &high), 4);
    size_t colon = hf.find(':');
    ASSERT_NE(colon, std::string::npos);
    int n = g.verts;
    ASSERT_EQ(hf.size(), colon + 1 + 2 * (size_t)n * n);
    for (int row = 0; row < n; row += 3)
        for (int col = 0; col < n; col += 3) {
            size_t i = colon + 1 + 2 * ((size_t)col + (size_t)row * n);
            unsigned s = (uint8_t)hf[i] | (unsigned)(uint8_t)hf[i + 1] << 8;
            float expect = (float)(low + ((double)high - low) * s / 65535.0);
            ASSERT_EQ(terrain_height_at(&g, col * a, row * a), expect) << col << "," << row;
        }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(-10.0f, g.world_size + 10);
    for (int i = 0; i < 2000; i++) {
        float nrm[3];
        terrain_normal_at(&g, pos(rng), pos(rng), nrm);
        ASSERT_EQ(nrm[1], g.spacing * g.spacing);
    }

    // The course: a closed loop of 2000-3000 ft, dirt all the way, the
    // surface where the generator put it, and at least two real jumps.
    std::vector<CentrePoint> line = read_centreline(test_data_dir() + "/rabbithill/centreline");
    ASSERT_GT(line.size(), 500u);
    double length = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const CentrePoint& p = line[i];
        const CentrePoint& q = line[(i + 1) % line.size()];
        length += std::hypot(q.x - p.x, q.z - p.z);
        EXPECT_EQ(terrain_tile_at(&g, p.x, p.z), 0) << p.x << "," << p.z;
        EXPECT_NEAR(terrain_height_at(&g, p.x, p.z), p.y, 1.0) << p.x << "," << p.z;
        EXPECT_GE(p.width, 24.0f);
    }
    EXPECT_GT(length, 2000);
    EXPECT_LT(length, 3000);
    int lips = 0;
    for (size_t i = 0; i < line.size(); i++) {
        // A lip: at least 4 ft above the course 15 ft before it, and a
        // drop of 3 ft or more within the next 70 ft (a table, or a gap).
        size_t back = (i + line.size() - 7) % line.size();
        float rise = line[i].y - line[back].y;
        float drop = 0;
        for (size_t k = 1; k < 35; k++) drop = std::max(drop, line[i].y - line[(i + k) % line.size()].y);
        if (rise > 4 && drop > 3) {
            lips++;
            i += 35;
        }
    }
    EXPECT_GE(lips, 2);
    // The starting gate stands on the course, across a 20-slot straight.
    const StartSlot& first = t.objects.start_slots.front();
    const StartSlot& last = t.objects.start_slots.back();
    EXPECT_GT(std::hypot(last.x - first.x, last.z - first.z), 60.0f);
    EXPECT_EQ(terrain_tile_at(&g, first.x, first.z), 0);
}

// On every generated track the first lap begins at the first timing gate
// ahead of the starting gate in the direction the riders face; distances
// along the course come from the generator's centreline.
// The TV cameras see the riders: every timing gate belongs to a camera
// from which a rider at the gate shows over the ground (a camera behind a
// hill or a tree filled the view once it zoomed in on the rider).
TEST_F(DefaultTrack, EveryGateIsSeenByItsTvCamera) {
    use_data(test_data_dir());
    LoadedTrack t;
    ASSERT_TRUE(t.load("rabbithill"));
    const TrackObjects& o = t.objects;
    ASSERT_GE(o.cameras.size(), 4u);
    for (size_t g = 0; g < o.gates.size(); g++) {
        SCOPED_TRACE("gate " + std::to_string(g));
        int k = o.camera_for_gate[g];
        ASSERT_GE(k, 0);
        ASSERT_LT(k, (int)o.cameras.size());
        const TrackCamera& cam = o.cameras[(size_t)k];
        const TimingGate& gate = o.gates[g];
        // The rider's chest at the gate centre.
        float px = gate.centre[0], pz = gate.centre[2];
        float py = terrain_height_at(&t.terrain, px, pz) + 3.5f;
        float dx = px - cam.x, dy = py - cam.y, dz = pz - cam.z, length = std::hypot(dx, dz);
        EXPECT_LT(length, 600);
        int hidden = 0;
        for (float u = 2 / length; u < 1; u += 2 / length)
            hidden += terrain_height_at(&t.terrain, cam.x + dx * u, cam.z + dz * u) > cam.y + dy * u;
        EXPECT_EQ(hidden, 0) << "camera " << k;
        // Nor do the trees' crowns (the middle half of each picture) or the
        // banners stand in the way.
        for (size_t i = (size_t)o.first_track_billboard; i < o.billboards.size(); i++) {
            const Billboard& b = o.billboards[i];
            float u = std::clamp(((b.x - cam.x) * dx + (b.z - cam.z) * dz) / (length * length), 0.0f, 1.0f);
            if (u > 1 - 4 / length) continue;  // just behind the rider
            float off = std::hypot(cam.x + dx * u - b.x, cam.z + dz * u - b.z);
            float y = cam.y + dy * u;
            EXPECT_FALSE(off < b.size * b.size2 / 4 && y > b.y && y < b.y + b.size)
                << "camera " << k << " looks through the billboard at " << b.x << " " << b.z;
        }
    }
}

TEST_F(DefaultTrack, FirstLapBeginsAtTheFirstGateAheadOfTheStart) {
    on_every_generated_track([&](const std::string& data, const char* name, const LoadedTrack& t) {
        const TrackObjects& o = t.objects;
        ASSERT_FALSE(o.first_lap.empty());
        ASSERT_FALSE(o.start_slots.empty());
        std::vector<CentrePoint> line = read_centreline(data + "/" + name + "/centreline");
        ASSERT_GT(line.size(), 10u);
        std::vector<double> arc(line.size() + 1, 0.0);
        for (size_t i = 0; i < line.size(); i++) {
            const CentrePoint& q = line[(i + 1) % line.size()];
            arc[i + 1] = arc[i] + std::hypot(q.x - line[i].x, q.z - line[i].z);
        }
        double length = arc.back();
        auto nearest = [&](float x, float z) {
            size_t best = 0;
            for (size_t i = 1; i < line.size(); i++)
                if (std::hypot(line[i].x - x, line[i].z - z) < std::hypot(line[best].x - x, line[best].z - z)) best = i;
            return best;
        };
        // The middle slot: it faces the way the centreline runs.
        const StartSlot& slot = o.start_slots[o.start_slots.size() / 2];
        size_t at = nearest(slot.x, slot.z);
        const CentrePoint& next = line[(at + 1) % line.size()];
        double tx = next.x - line[at].x, tz = next.z - line[at].z;
        EXPECT_GT((-std::sin(slot.angle) * tx - std::cos(slot.angle) * tz) / std::hypot(tx, tz), 0.9);
        int first_ahead = -1;
        double best_ahead = length;
        for (size_t g = 0; g < o.gates.size(); g++) {
            double ahead = arc[nearest(o.gates[g].centre[0], o.gates[g].centre[2])] - arc[at];
            if (ahead <= 0) ahead += length;
            if (ahead < best_ahead) best_ahead = ahead, first_ahead = (int)g;
        }
        EXPECT_EQ(o.first_lap[0], first_ahead) << "the first gate ahead lies " << best_ahead << " ft on";
    });
}

TEST_F(DefaultTrack, SavedFilesMatchTheGeneratedOnes) {
    use_data(test_data_dir());
    LoadedTrack t;
    ASSERT_TRUE(t.load("rabbithill"));
    ASSERT_TRUE(timing_gates_write(&t.objects, "rabbithill"));
    ASSERT_TRUE(billboards_write(&t.objects, "rabbithill"));
    ASSERT_TRUE(statues_write(&t.objects, "rabbithill"));
    ASSERT_EQ(terrain_save(&t.terrain, "rabbithill", &t.lighting), 1);
    for (const char* file : {"timing_gates", "billboards", "statues", "decals", "tilemap"})
        EXPECT_EQ(read_file(home / ("rabbithill/" + std::string(file))),
                  read_file(test_data_dir() + "/rabbithill/" + file))
            << file;
    // Loading again reads the saved copies (home first): heights come back
    // within one 16-bit step, objects unchanged.
    LoadedTrack again;
    ASSERT_TRUE(again.load("rabbithill"));
    float step = (t.terrain.max_height - t.terrain.min_height) / 65535;
    for (size_t i = 0; i < t.terrain.heights.size(); i++)
        ASSERT_NEAR(again.terrain.heights[i], t.terrain.heights[i], step) << i;
    EXPECT_EQ(again.objects.statues.size(), t.objects.statues.size());
    EXPECT_EQ(again.objects.billboards.size(), t.objects.billboards.size());
}

// From a rider's eye anywhere on the field, in every direction, the ground
// ends behind something: the margin's hills rise above the eye before the
// field's edge, or a stand of trees beyond the edge does. The ground past
// the edge runs on flat at the edge's heights, so its horizon is the only
// edge there is to see.
TEST_F(DefaultTrack, NoEdgeOfTheGroundShowsFromTheField) {
    on_every_generated_track([&](const std::string& data, const char* name, const LoadedTrack& t) {
        const Terrain& g = t.terrain;
        float world = g.world_size;
        auto inside = [&](float x, float z) { return x >= 0 && z >= 0 && x <= world && z <= world; };
        std::vector<const Billboard*> stands;
        for (size_t i = (size_t)t.objects.first_track_billboard; i < t.objects.billboards.size(); i++)
            if (!inside(t.objects.billboards[i].x, t.objects.billboards[i].z)) stands.push_back(&t.objects.billboards[i]);
        ASSERT_FALSE(stands.empty());
        // Eyes on the course and on a grid over the whole field.
        std::vector<std::pair<float, float>> eyes;
        std::vector<CentrePoint> line = read_centreline(data + "/" + name + "/centreline");
        for (size_t i = 0; i < line.size(); i += 10) eyes.push_back({line[i].x, line[i].z});
        float step = std::max(world / 32, 4.0f);
        for (float z = 2; z < world; z += step)
            for (float x = 2; x < world; x += step) eyes.push_back({x, z});
        int rays = 0, open = 0;
        std::string first;
        for (auto [ex, ez] : eyes) {
            float eye = terrain_height_at(&g, ex, ez) + 6;
            for (int k = 0; k < 36; k++) {
                float dx = std::sin((float)k * 0.17453292f), dz = std::cos((float)k * 0.17453292f);
                rays++;
                bool hidden = false;
                float d = 2;
                for (; inside(ex + dx * d, ez + dz * d) && !hidden; d += 2)
                    hidden = terrain_height_at(&g, ex + dx * d, ez + dz * d) > eye;
                for (const Billboard* b : stands) {
                    if (hidden) break;
                    float px = b->x - ex, pz = b->z - ez;
                    float along = px * dx + pz * dz, across = std::fabs(px * dz - pz * dx);
                    hidden = along > 0 && across < b->size * b->size2 / 2 && b->y + b->size > eye;
                }
                if (hidden) continue;
                if (open++ == 0)
                    first = "from " + std::to_string(ex) + "," + std::to_string(ez) + " towards " + std::to_string(dx) +
                            "," + std::to_string(dz);
            }
        }
        EXPECT_EQ(open, 0) << open << " of " << rays << " views see the ground end, the first " << first;
    });
}

// The ground tiles' pictures are painted inset by a sixteenth on every
// side, so they repeat every 56 of their 64 pixels: then neighbouring tiles
// meet without a seam. The other looks of grass keep the common look along
// the tiles' sides, so any mix of them is seamless too, and they ride as
// grass does.
TEST_F(DefaultTrack, GroundTilesMeetWithoutSeamsAndGrassLooksRideAlike) {
    auto picture = [](const std::string& file) {
        std::string bytes = read_file(test_data_dir() + "/rabbithill/" + file);
        Image image;
        std::string error;
        EXPECT_TRUE(ppm_decode((const uint8_t*)bytes.data(), bytes.size(), &image, &error)) << file << error;
        return image;
    };
    auto at = [](const Image& i, int x, int y) {
        const uint8_t* p = &i.pixels[((size_t)y * i.width + x) * 3];
        return std::vector<uint8_t>(p, p + 3);
    };
    Image grass = picture("grass.ppm");
    ASSERT_EQ(grass.width, 64);
    for (const char* file : {"grass.ppm", "grass-alt1.ppm", "grass-alt2.ppm", "grass-alt3.ppm", "dirt.ppm", "hardpack.ppm"}) {
        Image i = picture(file);
        ASSERT_EQ(i.width, 64) << file;
        ASSERT_EQ(i.height, 64) << file;
        for (int a = 0; a < 64; a++)
            for (int b = 0; b < 8; b++) {
                ASSERT_EQ(at(i, b, a), at(i, b + 56, a)) << file << " column " << b;
                ASSERT_EQ(at(i, a, b), at(i, a, b + 56)) << file << " row " << b;
            }
        if (std::string(file).find("alt") == std::string::npos) continue;
        // Along the painted sides (pixels 3 and 4 meet the neighbour's 59
        // and 60) every look of grass is the common one; inside it is not.
        for (int a = 0; a < 64; a++)
            for (int b : {3, 4}) {
                ASSERT_EQ(at(i, b, a), at(grass, b, a)) << file << " column " << b;
                ASSERT_EQ(at(i, a, b), at(grass, a, b)) << file << " row " << b;
            }
        int differ = 0;
        for (int y = 16; y < 48; y++)
            for (int x = 16; x < 48; x++) differ += at(i, x, y) != at(grass, x, y);
        EXPECT_GT(differ, 32 * 32 / 2) << file;
    }
    // A transition whose -x side is all grass (corner bits 2 and 8) meets
    // grass there.
    Image edge = picture("dirt-grass-1010.ppm");
    for (int a = 8; a < 56; a++) ASSERT_EQ(at(edge, 4, a), at(grass, 4, a)) << a;

    use_data(test_data_dir());
    LoadedTrack t;
    ASSERT_TRUE(t.load("rabbithill"));
    const Terrain& g = t.terrain;
    int looks[256] = {};
    for (uint8_t tile : g.tilemap) looks[tile]++;
    const GroundTile& plain = g.tiles[1];
    for (int k = 17; k < 20; k++) {
        const GroundTile& look = g.tiles[(size_t)k];
        EXPECT_EQ(transition_base(look.transition), 1) << k;
        EXPECT_EQ(transition_second(look.transition), 1) << k;
        EXPECT_EQ(memcmp(look.friction, plain.friction, sizeof plain.friction), 0) << k;
        EXPECT_EQ(memcmp(look.roll_resist, plain.roll_resist, sizeof plain.roll_resist), 0) << k;
        EXPECT_EQ(memcmp(&look.erode, &plain.erode, sizeof plain.erode), 0) << k;
        EXPECT_EQ(memcmp(look.roost, plain.roost, sizeof plain.roost), 0) << k;
        EXPECT_GT(looks[k], looks[1] / 2) << "grass look " << k << " is scattered as often as plain grass";
    }
}

TEST_F(DefaultTrack, GeneratorIsDeterministic) {
    TempDir out;
    RunResult r = run_program(test_build_dir() + "/tools/zr_datagen", {out.path, "tracks"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int compared = 0;
    for (const char* dir : {"", "rabbithill/"}) {
        std::string listing = out.path + "/" + dir;
        RunResult ls = run_program("/bin/ls", {listing}, {});
        for (const std::string& name : split_lines(ls.out)) {
            std::string path = std::string(dir) + name;
            struct stat st;
            if (stat((out.path + "/" + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            EXPECT_EQ(read_file(out.path + "/" + path), read_file(test_data_dir() + "/" + path)) << path;
            compared++;
        }
    }
    EXPECT_GT(compared, 50);
}

TEST_F(DefaultTrack, FixtureTrackIsSmallAndComplete) {
    use_data(test_build_dir() + "/fixtures");
    LoadedTrack t;
    ASSERT_TRUE(t.load("tinyhill"));
    EXPECT_EQ(t.terrain.size_log2, 4);
    EXPECT_EQ(t.objects.start_slots.size(), 2u);
    EXPECT_GE(t.objects.gates.size(), 4u);
    EXPECT_GT(t.objects.first_lap.size(), 2u);
    std::vector<CentrePoint> line = read_centreline(test_build_dir() + "/fixtures/tinyhill/centreline");
    ASSERT_FALSE(line.empty());
    for (const CentrePoint& p : line) EXPECT_EQ(terrain_tile_at(&t.terrain, p.x, p.z), 0);
}
}  // namespace
