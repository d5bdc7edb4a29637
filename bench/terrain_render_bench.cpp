// Draws the ground of a track (default: the generated "rabbithill") from the
// free TV camera's default view on a real GL context, and prints how long the
// track load takes until the texture pyramid has settled, then the frame
// times over a run of frames with triangles and draw calls per frame.
//   terrain_render_bench [--frames N] [--width W] [--height H] [--track DIR]
//                        [--data DIR] [--camera X Y Z YAW PITCH] [--shot FILE.png]
//                        [--warm] [--verbose] [--scene] [--erode N] [--reshade-delay N]
//                        [--race-erode F] [--riders N] [--laps N]
// --warm loads the track once before the measured load, so that the shader
// variants the driver compiles on first use are not counted; --verbose
// prints every frame until the pyramid settles; --scene draws whole frames
// of the TV view (sky box, ground, statues, billboards) as the game does,
// instead of the ground alone. --erode N then runs as many frames again with
// N erosion points a frame dug into the ground in view (ruts of riders
// circling there), applied and reshaded as the main loop does, and prints
// what repainting the changed ground costs a frame (--reshade-delay: the
// setting's value, default the preset's). --race-erode F first races N
// robots (default 20) for their laps (default 1) with erosion F over the
// loaded track, headless, and draws the ground they left: --shot then
// shows the ruts.
// Run it headless with SDL_VIDEODRIVER=offscreen.
#include "core/clock.h"
#include "core/config.h"
#include "core/files.h"
#include "core/game_time.h"
#include "image/io.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/camera.h"
#include "render/free_camera.h"
#include "render/gl_layer.h"
#include "render/render_params.h"
#include "render/scene.h"
#include "render/screenshot.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "session/session.h"
#include "track/erosion.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct Options {
    int frames = 300, width = 1024, height = 768;
    int erode = 0;  // erosion points a frame
    int reshade_delay = -1;  // -1: the setting's default
    double race_erode = 0;   // > 0: race over the ground first with this erosion rate
    int riders = 20, laps = 1;
    std::string track = "rabbithill", data = ZR_BENCH_DATA_DIR, shot;
    bool camera_given = false, warm = false, verbose = false, scene = false;
    FreeCamera camera;
};

// The session whose track is loaded and drawn (and raced over first with
// --race-erode).
Session* g_session = nullptr;

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--frames" && (v = next())) o->frames = std::max(1, atoi(v));
        else if (a == "--width" && (v = next())) o->width = atoi(v);
        else if (a == "--height" && (v = next())) o->height = atoi(v);
        else if (a == "--track" && (v = next())) o->track = v;
        else if (a == "--data" && (v = next())) o->data = v;
        else if (a == "--shot" && (v = next())) o->shot = v;
        else if (a == "--warm") o->warm = true;
        else if (a == "--verbose") o->verbose = true;
        else if (a == "--scene") o->scene = true;
        else if (a == "--erode" && (v = next())) o->erode = std::max(0, atoi(v));
        else if (a == "--reshade-delay" && (v = next())) o->reshade_delay = std::clamp(atoi(v), 0, 20);
        else if (a == "--race-erode" && (v = next())) o->race_erode = std::clamp(atof(v), 0.0, 100.0);
        else if (a == "--riders" && (v = next())) o->riders = std::clamp(atoi(v), 1, rider_slot_count);
        else if (a == "--laps" && (v = next())) o->laps = std::clamp(atoi(v), 1, 100);
        else if (a == "--camera" && i + 5 < argc) {
            FreeCamera& c = o->camera;
            c.x = (float)atof(argv[++i]), c.y = (float)atof(argv[++i]), c.z = (float)atof(argv[++i]);
            c.yaw = (float)atof(argv[++i]), c.pitch = (float)atof(argv[++i]);
            o->camera_given = true;
        } else {
            fprintf(stderr, "bad argument '%s'\n", argv[i]);
            return false;
        }
    }
    return true;
}

void set_projection(const Camera& camera, int width, int height) {
    Projection p;
    const Lighting& l = g_session->track.objects.lighting;
    projection_compute(width, height, camera.fov, l.near_plane, l.far_plane, &p);
    float m[16];
    projection_matrix(p, m);
    gl_matrix_mode(gl_projection);
    gl_load_matrix(m);
    gl_matrix_mode(gl_modelview);
}

bool g_whole_scene = false;

// One frame: the ground alone on the fog colour, or the TV view as the game
// draws it; returns the ground's figures.
TerrainFrameStats frame(const Camera& camera, int width, int height) {
    if (g_whole_scene) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_set_projection(width, height, camera.fov);
        render_scene(nullptr, camera);
        glFinish();
        return terrain_render_stats();
    }
    const float* fog = g_session->track.objects.lighting.fog_color;
    glViewport(0, 0, width, height);
    glClearColor(fog[0], fog[1], fog[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_projection(camera, width, height);
    glEnable(GL_DEPTH_TEST);
    terrain_render_draw(&g_session->track.terrain, &g_session->track.objects.lighting, camera);
    glDisable(GL_DEPTH_TEST);
    glFinish();
    return terrain_render_stats();
}

// The view of the free TV camera.
Camera free_view(const FreeCamera& f) {
    Camera c{};
    tv_view_camera(-1, f, nullptr, &c);
    return c;
}

// N points of ruts this frame: riders circling 15 to 40 units in front of
// the camera, each wheel pushing along its path.
void dig_in_view(ErosionQueue* queue, const Camera& camera, int n, int frame) {
    const float* forward = &camera.axes[6];
    float cx = camera.position[0] - forward[0] * 60, cz = camera.position[2] - forward[2] * 60;
    std::vector<ErodePoint> points;
    for (int i = 0; i < n; i++) {
        float radius = 15 + (float)(i % 6) * 5;
        float angle = (float)(frame * n + i) * 0.02f / (1 + (float)(i % 6));
        float c = std::cos(angle), s = std::sin(angle);
        points.push_back(ErodePoint{cx + radius * c, cz + radius * s, -s * 0.8f, c * 0.8f, 6});
    }
    erosion_queue_push(queue, points.data(), n);
}

// A race of robots over the loaded track with erosion RATE, its ruts dug a
// frame (two ticks) at a time and the queue drained after the finish.
void race_over_ground(Session* session, const Options& o) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < o.riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = o.track.c_str();
    request.picks = picks;
    request.laps = o.laps;
    request.seed = 3;
    request.skill = 2;  // expert lines, as the race runner rides by default
    request.erosion_setting = (int)(o.race_erode * 1024);
    Race* race = &session->race;
    session_start_race(session, request);
    int end = race->now + (120 + 600 * o.laps) * 128;
    while (!race->results_final && race->now < end) {
        session_tick(session);
        if (race->now % 2 == 0) session_erosion_frame(session);
    }
    while (race->erosion.count > 0) session_erosion_frame(session);
    const Terrain& t = session->track.terrain;
    long changed = 0;
    for (size_t i = 0; i < t.heights.size(); i++) changed += t.heights[i] != t.base_heights[i];
    printf("raced %d robots for %.1f s with erosion %.1f: %ld heights changed\n", o.riders, race->now * tick_seconds,
           o.race_erode, changed);
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5));
    return v[i];
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) return 2;
    files_set_search_dirs(nullptr, o.data.c_str());
    config_defaults();
    config_apply_preset(0);
    g_render_params.ground_detail_scale = 0.125 / g_config.ground_detail.value;
    g_render_params.ground_texture_reduction = (int)std::clamp(10 - g_config.ground_texture_detail.value, 0.0, 10.0);
    g_render_params.terrain_texture_size = 32 << g_config.ground_texture_dim.index;
    window_request_gl(3, 1, gl_dialect_core);
    Window* window = window_open("terrain bench", o.width, o.height, 24, 0, 24, 0, 0);
    if (!window || !gl_load_entry_points() || !gl_build_programs()) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    texture_init();
    scene_init();
    g_session = session_create();
    scene_attach(&g_session->track, &g_session->robots.lines);
    LoadedTrack& track = g_session->track;
    terrain_render_install();
    g_scene_terrain.paint = [](const Camera& c) { terrain_render_paint(&g_session->track.terrain, c); };
    g_scene_terrain.draw = [](const Camera& c) {
        terrain_render_mesh(&g_session->track.terrain, &g_session->track.objects.lighting, c);
    };
    g_whole_scene = o.scene;
    files_build_index();
    track_list_build();
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    printf("GL_RENDERER: %s\n", gl_context().renderer.c_str());

    if (o.warm) {
        // Warm-up load: shader variants are compiled by the first painting.
        track_load(&track, o.track, o.track, {});
        FreeCamera f = o.camera;
        free_camera_place_default(&f, &track.objects, &track.terrain);
        f.fov = (float)g_config.fov.value;
        Camera c = free_view(f);
        for (int i = 0; i < 20; i++) frame(c, o.width, o.height);
        track_unload(&track);
    }
    // The load, then frames until every texture the view uses is painted.
    double start = clock_now_seconds();
    if (!track_load(&track, o.track, o.track, {})) {
        fprintf(stderr, "can't load %s\n", o.track.c_str());
        return 1;
    }
    double loaded = clock_now_seconds();
    if (o.race_erode > 0) {
        race_over_ground(g_session, o);
        // The whole field's shading at once, as many frames of reshading would.
        while (terrain_render_reshades_pending(&track.terrain) > 0) terrain_render_reshade(&track.terrain, 0);
        loaded = clock_now_seconds();
    }
    FreeCamera free = o.camera;
    if (!o.camera_given) free_camera_place_default(&free, &track.objects, &track.terrain);
    free.fov = (float)g_config.fov.value;
    Camera camera = free_view(free);
    int settle_frames = 0;
    int painted = 0;
    while (settle_frames < 200) {
        double t0 = clock_now_seconds();
        TerrainFrameStats s = frame(camera, o.width, o.height);
        if (o.verbose) printf("settle frame %d: %.1f ms, %d painted\n", settle_frames, (clock_now_seconds() - t0) * 1e3, s.painted);
        settle_frames++;
        painted += s.painted;
        if (s.settled && s.painted == 0) break;
    }
    double settled = clock_now_seconds();
    printf("%s at %dx%d, %s, camera (%.1f, %.1f, %.1f) yaw %.2f pitch %.2f, %.1f above the ground\n", o.track.c_str(),
           o.width, o.height, o.scene ? "whole TV view" : "ground only", free.x, free.y, free.z, free.yaw, free.pitch,
           free.y - terrain_height_at(&track.terrain, free.x, free.z));
    printf("track load (with GL textures): %.1f ms\n", (loaded - start) * 1e3);
    printf("load to settled pyramid: %.1f ms (%d frames, %d textures painted)\n", (settled - start) * 1e3,
           settle_frames, painted);

    std::vector<double> times;
    double triangles = 0, draws = 0;
    for (int i = 0; i < o.frames; i++) {
        double t0 = clock_now_seconds();
        TerrainFrameStats s = frame(camera, o.width, o.height);
        times.push_back(clock_now_seconds() - t0);
        triangles += s.triangles;
        draws += s.draws;
    }
    printf("frame time over %d frames: median %.2f ms, 95th percentile %.2f ms\n", o.frames,
           percentile(times, 0.5) * 1e3, percentile(times, 0.95) * 1e3);
    printf("ground triangles per frame %.0f, draw calls per frame %.1f\n", triangles / o.frames, draws / o.frames);

    if (o.erode > 0) {
        // The same view while ruts are dug into it: the main loop's erosion
        // step and reshading before each frame, at the default reshade delay.
        ErosionQueue queue;
        int delay = o.reshade_delay >= 0 ? o.reshade_delay : std::clamp((int)g_config.reshade_delay.value, 0, 20);
        int threshold = (1 << delay) - 1;
        std::vector<double> with, erode_times, reshade_times, repaint_times, idle_paint_times;
        int repainted = 0, dug = 0;
        for (int i = 0; i < o.frames; i++) {
            dig_in_view(&queue, camera, o.erode, i);
            double t0 = clock_now_seconds();
            ErosionFrame f = erosion_apply(&track.terrain, &queue, 4, nullptr, 2 * i);
            double t1 = clock_now_seconds();
            terrain_render_reshade(&track.terrain, threshold);
            glFinish();
            double t2 = clock_now_seconds();
            // The frame's painting on its own (what repainting the changed
            // ground costs), then the frame, which finds nothing left to paint.
            terrain_render_paint(&track.terrain, camera);
            glFinish();
            int painted = terrain_render_stats().painted;
            double t3 = clock_now_seconds();
            frame(camera, o.width, o.height);
            double t4 = clock_now_seconds();
            with.push_back(t4 - t2);
            erode_times.push_back(t1 - t0);
            reshade_times.push_back(t2 - t1);
            (painted > 0 ? repaint_times : idle_paint_times).push_back(t3 - t2);
            repainted += painted;
            dug += f.taken;
        }
        printf("with %d erosion points a frame (%d dug, %d still queued), reshade delay %d:\n", o.erode, dug,
               queue.count, delay);
        printf("  frame time: median %.2f ms, 95th percentile %.2f ms; %.2f textures repainted a frame\n",
               percentile(with, 0.5) * 1e3, percentile(with, 0.95) * 1e3, (double)repainted / o.frames);
        if (!repaint_times.empty())
            printf("  painting in %zu frames that repainted: median %.2f ms, 95th percentile %.2f ms, max %.2f ms; "
                   "in the other %zu: median %.3f ms\n",
                   repaint_times.size(), percentile(repaint_times, 0.5) * 1e3, percentile(repaint_times, 0.95) * 1e3,
                   percentile(repaint_times, 1) * 1e3, idle_paint_times.size(),
                   idle_paint_times.empty() ? 0.0 : percentile(idle_paint_times, 0.5) * 1e3);
        printf("  erosion step: median %.3f ms, 95th percentile %.3f ms; reshade: median %.3f ms, max %.3f ms\n",
               percentile(erode_times, 0.5) * 1e3, percentile(erode_times, 0.95) * 1e3,
               percentile(reshade_times, 0.5) * 1e3, percentile(reshade_times, 1) * 1e3);
    }

    if (!o.shot.empty()) {
        std::vector<uint8_t> pixels((size_t)o.width * o.height * 3);
        if (!frame_read_rgb(0, 0, o.width, o.height, pixels.data(), pixels.size()) || !png_write_rgb(o.shot.c_str(), pixels.data(), o.width, o.height)) fprintf(stderr, "can't write %s\n", o.shot.c_str());
    }
    session_destroy(g_session);
    texture_collect(true);
    gl_shutdown();
    window_close(window);
    return 0;
}
