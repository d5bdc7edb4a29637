// Frame time of the 3D view on the default track: the local rider and nine
// parked bikes in view, drawn from the riding view (or the chase or a TV
// camera), on an offscreen Mesa context. Prints the median and the 95th
// percentile over the frames, and what each stage of the frame costs.
//   scene_bench [--width W] [--height H] [--frames N] [--view riding|chase|tv]
//               [--shots DIR] [--data DIR] [--track DIR] [--no-ground] [--breakdown]
//   (--view also side, front, horizon, horizon-in, summit, summit-1..3 or grass)
// --breakdown also measures the frame without each part in turn.
// --shots writes riding.png, chase.png, tv.png, the close-ups side.png and
// front.png, and horizon.png and horizon-in.png (from the highest ground of
// the field, outward and across), summit.png and summit-1..3.png (from the
// highest point of the course towards the field's nearest edge, then turned
// a quarter at a time) and grass.png (a rider's view across the widest
// grass) into DIR and exits. --view takes those names too.
#include "core/clock.h"
#include "core/config.h"
#include "core/files.h"
#include "image/png.h"
#include "platform/window.h"
#include "render/bike_draw.h"
#include "render/gl_api.h"
#include "render/gl_layer.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "render/screenshot.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {
// The track drawn: the scene is attached to it.
LoadedTrack g_scene_track;

bool save_png(const std::string& path, int w, int h) {
    std::vector<uint8_t> pixels((size_t)w * h * 3);
    if (!frame_read_rgb(0, 0, w, h, pixels.data(), pixels.size())) return false;
    std::vector<uint8_t> png = png_encode_rgb(pixels.data(), w, h, true);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}
}  // namespace

int main(int argc, char** argv) {
    int width = 1024, height = 768, frames = 300;
    std::string view = "riding", shots, data = ZR_BENCH_DATA_DIR, track_name = "rabbithill";
    bool ground = true, breakdown = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--width") width = atoi(next());
        else if (a == "--height") height = atoi(next());
        else if (a == "--frames") frames = atoi(next());
        else if (a == "--view") view = next();
        else if (a == "--shots") shots = next();
        else if (a == "--data") data = next();
        else if (a == "--track") track_name = next();
        else if (a == "--no-ground") ground = false;
        else if (a == "--breakdown") breakdown = true;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Window* window = window_open("scene bench", width, height, 24, 8, 24, 0, 0);
    if (!window || !gl_load_entry_points() || !gl_build_programs()) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    config_defaults();
    texture_init();
    scene_init();
    files_set_search_dirs("/tmp", data.c_str());
    files_build_index();
    glEnable(GL_CULL_FACE);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);

    const char* track = track_name.c_str();
    LoadedTrack& loaded = g_scene_track;
    scene_attach(&loaded, nullptr);
    if (ground) {
        terrain_render_install();
        g_scene_terrain.paint = [](const Camera& c) { terrain_render_paint(&g_scene_track.terrain, c); };
        g_scene_terrain.draw = [](const Camera& c) {
            terrain_render_mesh(&g_scene_track.terrain, &g_scene_track.objects.lighting, c);
        };
    }
    lighting_load(&loaded.objects.lighting, track);
    if (!terrain_load(&loaded.terrain, track)) {
        fprintf(stderr, "can't load %s\n", track);
        return 1;
    }
    Sim* sim = sim_create();
    sim_set_terrain(sim, &loaded.terrain);
    objects_load(&loaded.objects, &loaded.terrain, track);
    // The local rider at the first gate and nine bikes parked ahead of it.
    ::Setup s;
    setup_defaults(&s);
    for (int k = 0; k < 10; k++) {
        float x, z, heading;
        track_start_position(&loaded.objects, &loaded.terrain, k == 0 ? 0 : k, &x, &z, &heading);
        Rider* r = bike_build(sim, k, s.bike, "1", k == 0 ? rider_local : rider_robot);
        setup_apply(r, &s, true);
        if (k > 0) {
            // Parked in a loose arc in front of the camera.
            float ahead = 16 + 11.0f * (float)((k - 1) / 3), across = (float)((k - 1) % 3 - 1) * 8.0f;
            track_start_position(&loaded.objects, &loaded.terrain, 0, &x, &z, &heading);
            x += -std::sin(heading) * ahead + std::cos(heading) * across;
            z += -std::cos(heading) * ahead - std::sin(heading) * across;
            heading += 0.6f * (float)(k % 3 - 1);
        }
        rider_place(r, x, z, heading);
    }
    // Let the bikes settle onto their suspension.
    for (int t = 0; t < 128; t++) {
        for (Rider* r : sim->riders)
            if (r) {
                rider_set_front_brake(r, 1);
                rider_set_rear_brake(r, 1);
            }
        sim_step(sim);
        sim->tick++;
    }
    for (Rider* r : sim->riders)
        if (r) bike_art_prepare(r);

    auto camera_for = [&](const std::string& v, Camera* c) {
        if (v == "chase") {
            const float centre[3] = {0, 2.52f, 0.52f};
            chase_view_camera(sim->riders[0], true, centre, ChaseOrbit{0, 10, 5}, c);
        } else if (v == "tv") {
            FreeCamera free_camera;
            free_camera.fov = 60;
            tv_view_camera(loaded.objects.cameras.empty() ? -1 : 0, free_camera, sim->riders[0], c);
            if (loaded.objects.cameras.empty()) {
                const dReal* p = dBodyGetPosition(sim->riders[0]->body[body_frame]);
                c->position[0] = (float)p[0] + 25, c->position[1] = (float)p[1] + 8, c->position[2] = (float)p[2] - 30;
                const float target[3] = {(float)p[0], (float)p[1] + 1, (float)p[2]};
                camera_look_at(c, target);
                c->fov = 40;
            }
        } else if (v == "side" || v == "front") {
            // Close-ups of the local rider from its right side and from ahead.
            const Rider* r = sim->riders[0];
            const dReal* p = dBodyGetPosition(r->body[body_frame]);
            const dReal* m = dBodyGetRotation(r->body[body_frame]);
            float dir[3] = {(float)m[0], 0, (float)m[8]};
            if (v == "front") dir[0] = -(float)m[2], dir[2] = -(float)m[10];
            c->position[0] = (float)p[0] + dir[0] * 11, c->position[1] = (float)p[1] + 0.5f;
            c->position[2] = (float)p[2] + dir[2] * 11;
            const float target[3] = {(float)p[0], (float)p[1] - 0.1f, (float)p[2]};
            camera_look_at(c, target);
            c->fov = 45;
            c->viewed_slot = no_slot;
        } else if (v == "horizon" || v == "horizon-in") {
            // A rider's eye on the highest ground of the field, looking out
            // over the field's nearest edge (horizon) or across the field
            // (horizon-in).
            const Terrain& t = loaded.terrain;
            size_t top = 0;
            for (size_t i = 0; i < t.heights.size(); i++)
                if (t.heights[i] > t.heights[top]) top = i;
            float x = (float)(top % (size_t)t.verts) * t.spacing, z = (float)(top / (size_t)t.verts) * t.spacing;
            c->position[0] = x, c->position[1] = t.heights[top] + 6, c->position[2] = z;
            float half = t.world_size / 2, dx = x - half, dz = z - half;
            if (v == "horizon-in") dx = -dx, dz = -dz;
            float l = std::max(std::hypot(dx, dz), 1e-3f);
            const float target[3] = {x + dx / l, c->position[1], z + dz / l};
            camera_look_at(c, target);
            c->fov = 70;
            c->viewed_slot = no_slot;
        } else if (v.compare(0, 6, "summit") == 0) {
            // A rider's eye on the highest point of the course (the highest
            // vertex under the course's own tile), looking level towards the
            // field's nearest edge, or a quarter, half or three quarters round.
            const Terrain& t = loaded.terrain;
            size_t top = 0;
            bool found = false;
            for (size_t i = 0; i < t.heights.size(); i++) {
                float x = (float)(i % (size_t)t.verts) * t.spacing, z = (float)(i / (size_t)t.verts) * t.spacing;
                if (terrain_tile_at(&t, x, z) != 0) continue;
                if (!found || t.heights[i] > t.heights[top]) top = i, found = true;
            }
            float x = (float)(top % (size_t)t.verts) * t.spacing, z = (float)(top / (size_t)t.verts) * t.spacing;
            c->position[0] = x, c->position[1] = t.heights[top] + 6, c->position[2] = z;
            float edges[4][2] = {{x, -1}, {t.world_size - x, 1}, {z, -1}, {t.world_size - z, 1}};
            int nearest = 0;
            for (int e = 1; e < 4; e++)
                if (edges[e][0] < edges[nearest][0]) nearest = e;
            float heading = std::atan2(nearest < 2 ? edges[nearest][1] : 0.0f, nearest < 2 ? 0.0f : edges[nearest][1]);
            int turns = v.size() > 7 ? v[7] - '0' : 0;
            heading += (float)turns * 1.5707964f;
            const float target[3] = {x + std::sin(heading), c->position[1], z + std::cos(heading)};
            camera_look_at(c, target);
            c->fov = 70;
            c->viewed_slot = no_slot;
        } else if (v == "grass") {
            // A rider's eye 5 ft over the grass farthest from any other
            // ground and from the field's edge, looking along the way with
            // the most grass ahead, a little down as a rider looks.
            const Terrain& t = loaded.terrain;
            int tiles = 1 << t.size_log2;
            auto grass = [&](int tx, int tz) {
                if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles) return false;
                int tile = t.tilemap[(size_t)tx + (size_t)tz * tiles];
                if (tile >= t.tile_count) return false;
                uint32_t code = t.tiles[(size_t)tile].transition;  // grass and its other looks
                return transition_base(code) == 1 && transition_second(code) == 1;
            };
            int best = -1, best_x = 0, best_z = 0;
            for (int tz = 0; tz < tiles; tz += 2)
                for (int tx = 0; tx < tiles; tx += 2) {
                    int clear = std::min({tx, tz, tiles - 1 - tx, tiles - 1 - tz}) / 4;
                    for (int r = 1; r < clear; r++)
                        if (!grass(tx - r, tz) || !grass(tx + r, tz) || !grass(tx, tz - r) || !grass(tx, tz + r) ||
                            !grass(tx - r, tz - r) || !grass(tx + r, tz + r) || !grass(tx + r, tz - r) ||
                            !grass(tx - r, tz + r)) {
                            clear = r;
                            break;
                        }
                    if (clear > best) best = clear, best_x = tx, best_z = tz;
                }
            float x = ((float)best_x + 0.5f) * t.double_spacing, z = ((float)best_z + 0.5f) * t.double_spacing;
            float heading = 0;
            int most = -1;
            for (int k = 0; k < 8; k++) {
                float h = (float)k * 0.7853982f;
                int count = 0;
                for (float d = 4; d < 200; d += 4) {
                    int tx = (int)std::floor((x + std::sin(h) * d) / t.double_spacing);
                    int tz = (int)std::floor((z + std::cos(h) * d) / t.double_spacing);
                    if (!grass(tx, tz)) break;
                    count++;
                }
                if (count > most) most = count, heading = h;
            }
            c->position[0] = x, c->position[1] = terrain_height_at(&t, x, z) + 5, c->position[2] = z;
            float ax = x + std::sin(heading) * 30, az = z + std::cos(heading) * 30;
            const float target[3] = {ax, terrain_height_at(&t, ax, az), az};
            camera_look_at(c, target);
            c->fov = 75;
            c->viewed_slot = no_slot;
        } else {
            riding_view_camera(sim, 0, c);
        }
    };
    auto frame = [&](const std::string& v) {
        Camera c{};
        camera_for(v, &c);
        scene_set_projection(width, height, c.fov);
        render_scene(sim, c);
    };
    // The ground paints its textures over the first frames: let it settle.
    for (int f = 0; f < 300 && ground; f++) {
        frame(view);
        if (terrain_render_stats().settled) break;
    }
    if (!shots.empty()) {
        for (const char* v : {"riding", "chase", "tv", "side", "front", "horizon", "horizon-in", "summit", "summit-1",
                              "summit-2", "summit-3", "grass"}) {
            for (int f = 0; f < 300 && ground; f++) {
                frame(v);
                if (terrain_render_stats().settled) break;
            }
            frame(v);
            glFinish();
            std::string path = shots + "/" + v + ".png";
            if (!save_png(path, width, height)) fprintf(stderr, "can't write %s\n", path.c_str());
            else printf("wrote %s\n", path.c_str());
        }
        return 0;
    }
    // The camera stays where the view puts it now, whatever is taken away.
    Camera fixed{};
    camera_for(view, &fixed);
    // Process CPU time (every llvmpipe thread) tells the work apart from
    // waiting for cores that others are using.
    auto cpu_seconds = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double)t.tv_sec + t.tv_nsec * 1e-9;
    };
    // The main thread's share of it is the issuing, vertex shading and
    // binning; the rest is the rasterizer threads' fragments.
    std::vector<double> cpu_times, main_times;
    auto thread_seconds = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (double)t.tv_sec + t.tv_nsec * 1e-9;
    };
    auto measure = [&](int count) {
        std::vector<double> times;
        for (int f = 0; f < count + 5; f++) {
            double t0 = clock_now_seconds(), c0 = cpu_seconds(), m0 = thread_seconds();
            scene_set_projection(width, height, fixed.fov);
            render_scene(sim, fixed);
            glFinish();
            double t1 = clock_now_seconds();
            if (f >= 5)
                times.push_back((t1 - t0) * 1000), cpu_times.push_back((cpu_seconds() - c0) * 1000),
                    main_times.push_back((thread_seconds() - m0) * 1000);
        }
        return times;
    };
    g_model_draw_stats = ModelDrawStats{};
    double cpu0 = cpu_seconds();
    std::vector<double> times = measure(frames);
    double cpu_per_frame = (cpu_seconds() - cpu0) * 1000 / (frames + 5);
    long triangles = g_model_draw_stats.triangles / (frames + 5);
    const SceneFrameStats st = scene_frame_stats();
    printf("%dx%d %s view, %d frames: median %.2f ms, 95th percentile %.2f ms (CPU %.2f ms per frame)\n", width,
           height, view.c_str(), frames, percentile(times, 0.5), percentile(times, 0.95), cpu_per_frame);
    if (breakdown) {
        // Each part's share: the frame without it, one part at a time. The
        // configurations take turns in short rounds so that other work on
        // the machine weighs on all of them alike.
        struct Part {
            const char* name;
            std::function<void()> off, on;
        };
        SceneTerrainHooks hooks = g_scene_terrain;
        Rider* parked[rider_slot_count] = {};
        std::vector<Statue> statues;
        std::vector<Billboard> boards;
        const Part parts[] = {
            {"nothing", [] {}, [] {}},
            {"ground", [] { g_scene_terrain = SceneTerrainHooks{}; }, [&] { g_scene_terrain = hooks; }},
            {"riders", [&] { memcpy(parked, sim->riders, sizeof parked); memset(sim->riders, 0, sizeof parked); },
             [&] { memcpy(sim->riders, parked, sizeof parked); }},
            {"statues", [&] { statues.swap(loaded.objects.statues); }, [&] { statues.swap(loaded.objects.statues); }},
            {"billboards", [&] { boards.swap(loaded.objects.billboards); }, [&] { boards.swap(loaded.objects.billboards); }},
            {"lens flares", [] { g_config.lens_flare.index = 0; }, [] { g_config.lens_flare.index = 1; }},
            {"reflections", [] { g_config.reflections.index = 0; }, [] { g_config.reflections.index = 1; }},
            {"own rider", [] { g_config.hide_rider.index = 1; }, [] { g_config.hide_rider.index = 0; }},
        };
        const int part_count = (int)(sizeof parts / sizeof parts[0]);
        std::vector<double> samples[part_count], cpu_samples[part_count], main_samples[part_count];
        for (int round = 0; round < 8; round++)
            for (int p = 0; p < part_count; p++) {
                parts[p].off();
                cpu_times.clear();
                main_times.clear();
                std::vector<double> t = measure(std::max(frames / 24, 4));
                samples[p].insert(samples[p].end(), t.begin(), t.end());
                cpu_samples[p].insert(cpu_samples[p].end(), cpu_times.begin(), cpu_times.end());
                main_samples[p].insert(main_samples[p].end(), main_times.begin(), main_times.end());
                parts[p].on();
            }
        double full = percentile(samples[0], 0.5), full_cpu = percentile(cpu_samples[0], 0.5),
               full_main = percentile(main_samples[0], 0.5);
        for (int p = 0; p < part_count; p++) {
            double t = percentile(samples[p], 0.5), c = percentile(cpu_samples[p], 0.5),
                   m = percentile(main_samples[p], 0.5);
            printf("  without %-12s median %6.2f ms (%+.2f), CPU %6.2f ms (%+.2f), main thread %6.2f ms (%+.2f)\n",
                   parts[p].name, t, t - full, c, c - full_cpu, m, m - full_main);
        }
    }
    printf("per frame: riders %d, statues %d, billboards %d, texture changes %d, model triangles %ld, ground "
           "triangles %d in %d draws\n",
           st.riders_drawn, st.statues_drawn, st.billboards_drawn, st.texture_changes, triangles,
           terrain_render_stats().triangles, terrain_render_stats().draws);
    return 0;
}
