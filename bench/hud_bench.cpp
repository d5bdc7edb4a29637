// The HUD's cost per frame over the 3D view of the default track with 20
// riders: the robots' labels, the text lines with five messages, the
// tachometer, the lean indicator, the map with every rider and the race
// overlay, on an offscreen Mesa context. Prints the HUD's CPU time per
// frame (the main thread's, building and issuing its batches) next to the
// whole frame's.
//   hud_bench [--width W] [--height H] [--frames N] [--riders N] [--shot FILE]
//   hud_bench --race LAPS [--width W] [--height H] [--riders N] [--seed N] [--shot PREFIX]
//   hud_bench --race-frames N [--gap TICKS] [--windows K --skip TICKS] [--riding] [--path DIR] [--compare DIR]
//             [--riders N] [--seed N] [--breakdown]
//   hud_bench --riding-shots PREFIX [--riders N] [--seed N]
//   hud_bench --lod-shots PREFIX [--riders N] [--seed N]
//   hud_bench --trial [--width W] [--height H] [--seed N] [--shot PREFIX]
// With --race it runs a real race of robots instead (seeded, so it repeats;
// the robots ride their lines, as in the game) and draws it as the game does,
// from the chase camera behind slot 0 with the robots' labels:
// PREFIX-start.png 5 s after the gate drop from ahead of the viewed rider,
// PREFIX-race.png during the leader's last lap and PREFIX-results.png once
// the results are final.
// With --race-frames it times N frames of such a race from the chase camera
// (--riding: the riding view) with the HUD on, the race going on by 4
// ticks (--gap: TICKS) between frames: the default times the pack bunched
// after the start, a gap of 64 spreads 150 frames over a lap; --windows K
// times K runs of N frames each, the race going on by --skip TICKS untimed
// between runs, the ground's textures repainted for the new place before
// each run is timed (as a game following the race has them): frames as
// close together as a game's over a whole lap; --path DIR
// keeps every 25th frame and --compare DIR prints how far each differs from
// those kept earlier; --breakdown then measures eight moments of the race without each
// part of the frame in turn (scene parts, labels, HUD, map, overlay).
// --riding-shots writes the riding view at rest, at speed and
// leaning, as PREFIX-rest.png, PREFIX-speed.png and PREFIX-lean.png.
// --lod-shots writes slot 0 at the gate from ahead and from behind at
// camera distances on both sides of where the bikes' coarser models take
// over, as PREFIX-front-DISTft.png and PREFIX-back-DISTft.png.
// With --trial it rides a time trial (the player's bike on the centreline
// autopilot, demos written under a fresh home in /tmp): the first whole lap
// leaves lastlap and fastlap, then the player brakes for 2 s after the line
// so that the ghost of that lap pulls away, drawn from beside the player as
// PREFIX-ghost-0ft.png as the lap starts and PREFIX-ghost-5.0ft.png,
// -6.5ft, -7.5ft, -9.0ft and -15.0ft once it is that far ahead (with the
// default fade distance it fades out within 10 ft and is gone within 5).
#include "core/config.h"
#include "core/files.h"
#include "core/clock.h"
#include "core/messages.h"
#include "image/png.h"
#include "platform/window.h"
#include "sim/centreline_pilot.h"
#include "race/race.h"
#include "race/timing.h"
#include "render/bike_draw.h"
#include "render/camera.h"
#include "render/gl_layer.h"
#include "render/model_draw.h"
#include "render/race_number.h"
#include "render/scene.h"
#include "render/screenshot.h"
#include "render/terrain_render.h"
#include "render/texture.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/model.h"
#include "track/track_list.h"
#include "ui/draw2d.h"
#include "ui/hud.h"
#include "ui/race_overlay.h"
#include "ui/race_view.h"
#include "ui/text.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {
double thread_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void write_shot(const std::string& file, int width, int height) {
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    if (!frame_read_rgb(0, 0, width, height, pixels.data(), pixels.size())) return;
    std::vector<uint8_t> png = png_encode_rgb(pixels.data(), width, height, true);
    if (FILE* out = fopen(file.c_str(), "wb")) {
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
        printf("wrote %s\n", file.c_str());
    }
}

// The session drawn: the scene and the ground draw its track.
Session* g_session = nullptr;

// A new session, attached to the scene. Its robots ride their lines, as
// the game's do.
Session* open_session() {
    g_session = session_create();
    scene_attach(&g_session->track, &g_session->robots.lines);
    return g_session;
}

// Starts a seeded race of RIDERS robots over LAPS laps on the default track,
// watched from slot 0.
Race* start_race(Session* session, int riders, int laps, int seed) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = "rabbithill";
    request.picks = picks;
    request.laps = laps;
    request.seed = seed;
    Race* race = &session->race;
    if (!session_start_race(session, request) || !race_has_timing(race)) {
        fprintf(stderr, "can't race on the default track\n");
        return nullptr;
    }
    race->viewed_slot = 0;
    g_config.draw_fps = g_config.draw_time = g_config.draw_speed = 1;
    return race;
}

// The camera behind the viewed rider or (FRONT) standing DISTANCE ft out,
// ORBIT radians round from straight ahead of it, where the plates show; or
// the rider's riding view.
Camera race_camera(const Race* race, const Sim* sim, bool front, bool riding, float orbit = 0.7f,
                   float distance = 14) {
    Camera camera{};
    if (riding) {
        riding_view_camera(sim, race->viewed_slot, &camera);
        return camera;
    }
    const float centre[3] = {0, 2.52f, 0.52f};
    const Rider* viewed = sim->riders[race->viewed_slot];
    const dReal* m = dBodyGetRotation(viewed->body[body_frame]);
    float heading = std::atan2(-(float)m[2], -(float)m[10]);
    chase_view_camera(viewed, !front, centre, ChaseOrbit{heading + orbit, distance, 4}, &camera);
    return camera;
}

void race_scene(const Sim* sim, const Camera& camera, int width, int height) {
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_set_projection(width, height, camera.fov);
    render_scene(sim, camera);
}

// What race_hud draws; the race breakdown leaves one out at a time.
struct HudParts {
    bool labels = true, hud = true, map = true, overlay = true;
};
HudParts g_hud_parts;

// The robots' labels, the HUD and the race overlay over the scene, as the
// game draws them.
void race_hud(Session* session, const Camera& camera, int width, int height) {
    Race* race = &session->race;
    const Sim* sim = session->sim;
    double clock = race->now * tick_seconds;
    draw2d_begin(width, height);
    static WorldLabel labels[rider_slot_count];
    static RiderLabelText texts[rider_slot_count];
    int n = race_robot_labels(race, sim, race->viewed_slot, labels, texts);
    for (int i = 0; i < n; i++) labels[i].max_size = hud_line_size(height);
    if (g_hud_parts.labels) hud_draw_world_labels(camera, scene_projection(), labels, n);
    static int order[rider_slot_count];
    static bool hidden[rider_slot_count];
    HudFrame f;
    f.width = width, f.height = height, f.frame_time = 1 / 60.0, f.sim = sim, f.track = &session->track;
    f.gate_drop_tick = race->gate_drop_tick, f.viewed = race->viewed_slot;
    int count;
    const RaceEntry* list = race_displayed_list(race, &count);
    for (int i = 0; i < count; i++)
        if (sim->riders[list[i].slot]) order[f.order_count++] = list[i].slot;
    for (int slot = 0; slot < rider_slot_count; slot++) hidden[slot] = race_hidden(race, slot);
    f.order = order, f.finished = race->finished, f.hidden = hidden;
    // The map draws only with a track.
    if (!g_hud_parts.map) f.track = nullptr;
    if (g_hud_parts.hud) hud_draw(f);
    static RaceOverlayFrame overlay;
    overlay.width = width, overlay.height = height, overlay.game_clock = clock;
    race_overlay_frame(race, sim, session->track.name.c_str(), race->viewed_slot, &overlay);
    if (g_hud_parts.overlay) race_overlay_draw(overlay);
    draw2d_end();
}

// The race from CAMERA once the ground has painted what it needs, with the
// labels, HUD and overlay, written into FILE.
void race_shot(Session* session, const Camera& camera, int width, int height, const std::string& file) {
    const Sim* sim = session->sim;
    for (int i = 0; i < 300; i++) {
        race_scene(sim, camera, width, height);
        if (terrain_render_stats().settled) break;
    }
    race_scene(sim, camera, width, height);
    race_hud(session, camera, width, height);
    glFinish();
    write_shot(file, width, height);
}

// A real race of RIDERS robots over LAPS laps, drawn as the game draws the
// chase camera's view of slot 0: the scene, the robots' labels, the HUD and
// the race overlay.
int race_shots(Window* window, int width, int height, int riders, int laps, int seed, const std::string& prefix) {
    track_list_build();
    Session* session = open_session();
    Sim* sim = session->sim;
    Race* race = start_race(session, riders, laps, seed);
    if (!race) return 1;
    auto draw = [&](const char* name, bool front = false) {
        race_shot(session, race_camera(race, sim, front, false), width, height, prefix + name);
        window_end_frame(window);
    };
    int end_tick = race->now + (laps + 2) * 300 * 128;
    int last_lap_tick = -1;
    bool shot_race = false;
    while (!race->results_final && race->now < end_tick) {
        session_tick(session);
        messages_expire(race->now * tick_seconds);
        int n;
        const RaceEntry* list = race_displayed_list(race, &n);
        int leader_laps = n ? race_laps_completed_at(race, list[0].passed) : 0;
        if (race->now == race->gate_drop_tick + 5 * 128) draw("-start.png", true);
        // 15 s into the leader's last lap.
        if (last_lap_tick < 0 && leader_laps == laps - 1 && (laps == 1 || race_lap_ticks(race, list[0].slot, -1) > 0))
            last_lap_tick = race->now;
        if (!shot_race && last_lap_tick >= 0 && race->now - last_lap_tick > 15 * 128) {
            draw("-race.png");
            shot_race = true;
        }
    }
    // A rider stuck for good keeps the results unofficial.
    if (!race->results_final) printf("the results are not final after %d s\n", race->now / 128);
    draw("-results.png");
    session_destroy(session);
    return 0;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

// How far the frame on screen is from the PNG in FILE: the pixels that
// differ at all and those that differ by more than 16 in some channel.
bool compare_shot(const std::string& file, int width, int height, long* differ, long* differ_much) {
    std::vector<uint8_t> bytes;
    if (FILE* in = fopen(file.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(in);
    }
    Image reference;
    std::string error;
    if (bytes.empty() || !png_decode(bytes.data(), bytes.size(), &reference, nullptr, &error) ||
        reference.width != width || reference.height != height || reference.bytes_per_pixel != 3)
        return false;
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    if (!frame_read_rgb(0, 0, width, height, pixels.data(), pixels.size())) return false;
    *differ = *differ_much = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // GL's rows start at the bottom, the PNG's at the top.
            const uint8_t* a = &pixels[((size_t)(height - 1 - y) * width + x) * 3];
            const uint8_t* b = &reference.pixels[((size_t)y * width + x) * 3];
            int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            *differ += d > 0;
            *differ_much += d > 16;
        }
    return true;
}

// Each part's share of the race's frame: the same moments of the race drawn
// without each part in turn, the parts taking turns in short rounds so that
// other work on the machine weighs on all of them alike. The race moves on
// between the moments (eight, a second apart).
void race_breakdown(Session* session, int width, int height, bool riding) {
    Race* race = &session->race;
    Sim* sim = session->sim;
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
        {"reflections", [] { g_config.reflections.index = 0; }, [] { g_config.reflections.index = 1; }},
        {"statues", [&] { statues.swap(session->track.objects.statues); },
         [&] { statues.swap(session->track.objects.statues); }},
        {"billboards", [&] { boards.swap(session->track.objects.billboards); },
         [&] { boards.swap(session->track.objects.billboards); }},
        {"lens flares", [] { g_config.lens_flare.index = 0; }, [] { g_config.lens_flare.index = 1; }},
        {"labels", [] { g_hud_parts.labels = false; }, [] { g_hud_parts.labels = true; }},
        {"HUD", [] { g_hud_parts.hud = false; }, [] { g_hud_parts.hud = true; }},
        {"minimap", [] { g_hud_parts.map = false; }, [] { g_hud_parts.map = true; }},
        {"overlay", [] { g_hud_parts.overlay = false; }, [] { g_hud_parts.overlay = true; }},
    };
    const int part_count = (int)(sizeof parts / sizeof parts[0]);
    std::vector<double> wall[part_count], cpu[part_count], main_cpu[part_count];
    for (int moment = 0; moment < 8; moment++) {
        for (int t = 0; t < 128; t++) session_tick(session);
        messages_expire(race->now * tick_seconds);
        Camera camera = race_camera(race, sim, false, riding);
        for (int round = 0; round < 3; round++)
            for (int p = 0; p < part_count; p++) {
                parts[p].off();
                for (int f = 0; f < 3; f++) {
                    double t0 = clock_now_seconds(), c0 = process_cpu_seconds(), m0 = thread_cpu_seconds();
                    race_scene(sim, camera, width, height);
                    race_hud(session, camera, width, height);
                    glFinish();
                    // The first draw after a change settles the caches.
                    if (f == 0) continue;
                    wall[p].push_back((clock_now_seconds() - t0) * 1000);
                    cpu[p].push_back((process_cpu_seconds() - c0) * 1000);
                    main_cpu[p].push_back((thread_cpu_seconds() - m0) * 1000);
                }
                parts[p].on();
            }
    }
    double full = median(wall[0]), full_cpu = median(cpu[0]), full_main = median(main_cpu[0]);
    for (int p = 0; p < part_count; p++) {
        double t = median(wall[p]), c = median(cpu[p]), m = median(main_cpu[p]);
        printf("  without %-12s median %6.2f ms (%+.2f), CPU %6.2f ms (%+.2f), main thread %6.2f ms (%+.2f)\n",
               parts[p].name, t, t - full, c, c - full_cpu, m, m - full_main);
    }
}

// The frame time of a seeded race of RIDERS robots as the game draws it:
// from 5 s after the gate drop, four ticks of racing between frames, the
// scene, labels, HUD and overlay from the chase camera behind slot 0 (or its
// riding view). PATH writes every 25th frame into a directory, COMPARE
// prints each such frame's difference from those written there earlier: the
// same race seen along the same camera path.
int race_frames(int width, int height, int riders, int frames, int gap, int windows, int skip, int seed,
                bool riding, const std::string& path, const std::string& compare, bool breakdown) {
    track_list_build();
    Session* session = open_session();
    Sim* sim = session->sim;
    Race* race = start_race(session, riders, 3, seed);
    if (!race) return 1;
    while (race->now < race->gate_drop_tick + 5 * 128) session_tick(session);
    Camera camera;
    // Draws until the ground's textures around the camera are painted.
    auto settle = [&] {
        camera = race_camera(race, sim, false, riding);
        for (int i = 0; i < 300; i++) {
            race_scene(sim, camera, width, height);
            if (terrain_render_stats().settled) break;
        }
    };
    settle();
    // Process CPU time (every llvmpipe thread) as well: on a busy machine
    // it shows the work apart from the wait for a core; the main thread's
    // share is the issuing, vertex shading and binning, the rest the
    // rasterizer threads' fragments.
    auto cpu_seconds = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double)t.tv_sec + t.tv_nsec * 1e-9;
    };
    std::vector<double> times, cpu, main_cpu;
    long worst = 0, worst_much = 0, changed = 0, triangles = 0, draws = 0, vertices = 0;
    // Each window's first five frames are not timed.
    int per_window = frames + 5, total = per_window * windows;
    for (int f = 0; f < total; f++) {
        if (f > 0 && f % per_window == 0) {
            for (int t = 0; t < skip; t++) session_tick(session);
            settle();
        }
        bool timed = f % per_window >= 5;
        for (int t = 0; t < gap; t++) session_tick(session);
        messages_expire(race->now * tick_seconds);
        double t0 = clock_now_seconds(), c0 = cpu_seconds(), m0 = thread_cpu_seconds();
        long triangles0 = g_model_draw_stats.triangles, draws0 = g_model_draw_stats.draws, vertices0 = g_model_draw_stats.vertices;
        camera = race_camera(race, sim, false, riding);
        race_scene(sim, camera, width, height);
        if (timed)
            triangles += g_model_draw_stats.triangles - triangles0, draws += g_model_draw_stats.draws - draws0,
                vertices += g_model_draw_stats.vertices - vertices0;
        race_hud(session, camera, width, height);
        glFinish();
        double t1 = clock_now_seconds(), c1 = cpu_seconds(), m1 = thread_cpu_seconds();
        if (timed)
            times.push_back((t1 - t0) * 1000), cpu.push_back((c1 - c0) * 1000), main_cpu.push_back((m1 - m0) * 1000);
        if (f % 25) continue;
        char name[32];
        snprintf(name, sizeof name, "/%03d.png", f / 25);
        if (!path.empty()) write_shot(path + name, width, height);
        long differ = 0, much = 0;
        if (!compare.empty()) {
            if (!compare_shot(compare + name, width, height, &differ, &much)) {
                printf("  %s: no reference\n", name + 1);
                continue;
            }
            printf("  %s: %ld pixels differ, %ld by more than 16\n", name + 1, differ, much);
            worst = std::max(worst, differ), worst_much = std::max(worst_much, much);
            changed += differ > 0;
        }
    }
    printf("%dx%d %s view with HUD, %d robots racing, %d frames %d ticks apart", width, height,
           riding ? "riding" : "chase", riders, frames, gap);
    if (windows > 1) printf(" in each of %d runs %d ticks apart", windows, skip + per_window * gap);
    printf(": median %.2f ms, 95th percentile %.2f ms (CPU median %.2f ms, 95th percentile %.2f ms)\n",
           percentile(times, 0.5), percentile(times, 0.95), percentile(cpu, 0.5), percentile(cpu, 0.95));
    for (int w = 0; w < windows && windows > 1; w++) {
        std::vector<double> run(times.begin() + (long)w * frames, times.begin() + (long)(w + 1) * frames);
        printf("  run %d (race tick %d): median %.2f ms, slowest %.2f ms\n", w + 1,
               race->gate_drop_tick + 5 * 128 + w * (skip + per_window * gap), percentile(run, 0.5), percentile(run, 1.0));
    }
    printf("main thread CPU median %.2f ms, 95th percentile %.2f ms\n", percentile(main_cpu, 0.5),
           percentile(main_cpu, 0.95));
    printf("model triangles per frame %ld (%ld vertices, %ld draws), ground triangles %d\n",
           triangles / (frames * windows), vertices / (frames * windows), draws / (frames * windows),
           terrain_render_stats().triangles);
    if (!compare.empty())
        printf("against %s: %ld frames differ; at most %ld pixels, %ld by more than 16\n", compare.c_str(), changed,
               worst, worst_much);
    if (breakdown) race_breakdown(session, width, height, riding);
    session_destroy(session);
    return 0;
}

// The riding view of slot 0 in a seeded race: waiting at the gate, at its
// fastest and leaning hardest (both within the first 40 s), found by racing
// once without drawing and drawn on a second, identical run.
int riding_shots(int width, int height, int riders, int seed, const std::string& prefix) {
    track_list_build();
    Session* session = open_session();
    Sim* sim = session->sim;
    int fastest_tick = 0, leaning_tick = 0;
    float fastest = 0, leaning = 0;
    Race* race = start_race(session, riders, 3, seed);
    if (!race) return 1;
    int end = race->gate_drop_tick + 40 * 128;
    while (race->now < end) {
        session_tick(session);
        const Rider* r = sim->riders[0];
        float speed = rider_speed(r);
        // The frame's sideways axis up or down: its lean.
        float lean = std::fabs((float)dBodyGetRotation(r->body[body_frame])[4]);
        if (speed > fastest) fastest = speed, fastest_tick = race->now;
        if (speed > 8 && lean > leaning) leaning = lean, leaning_tick = race->now;
    }
    race = start_race(session, riders, 3, seed);
    if (!race) return 1;
    const struct {
        int tick;
        const char* name;
    } shots[] = {{race->gate_drop_tick - 64, "-rest.png"}, {fastest_tick, "-speed.png"}, {leaning_tick, "-lean.png"}};
    for (const auto& shot : shots) {
        while (race->now < shot.tick) session_tick(session);
        race_shot(session, race_camera(race, sim, false, true), width, height, prefix + shot.name);
    }
    printf("fastest %.1f at %.2f s, leaning %.2f at %.2f s after the gate drop\n", fastest,
           (fastest_tick - race->gate_drop_tick) * tick_seconds, leaning,
           (leaning_tick - race->gate_drop_tick) * tick_seconds);
    session_destroy(session);
    return 0;
}

// Slot 0 of a seeded race waiting at the gate with the others in line
// beside it, from ahead and from behind at camera distances around 32 and
// 64 ft (where the bikes' two coarsest models take over).
int lod_shots(int width, int height, int riders, int seed, const std::string& prefix) {
    track_list_build();
    Session* session = open_session();
    Sim* sim = session->sim;
    Race* race = start_race(session, riders, 3, seed);
    if (!race) return 1;
    while (race->now < race->gate_drop_tick - 64) session_tick(session);
    const dReal* frame = dBodyGetPosition(sim->riders[race->viewed_slot]->body[body_frame]);
    for (bool front : {true, false})
        for (float distance : {24.0f, 30.0f, 34.0f, 48.0f, 60.0f, 62.0f, 64.0f, 66.0f, 68.0f, 80.0f}) {
            Camera camera = race_camera(race, sim, true, false, front ? 0.7f : 3.0f, distance);
            double d2 = 0;
            for (int k = 0; k < 3; k++) d2 += (camera.position[k] - frame[k]) * (camera.position[k] - frame[k]);
            char name[32];
            snprintf(name, sizeof name, "-%s-%02.0fft.png", front ? "front" : "back", distance);
            printf("camera %.1f ft from the frame: ", std::sqrt(d2));
            race_shot(session, camera, width, height, prefix + name);
        }
    session_destroy(session);
    return 0;
}

// A time trial on the default track with the player's bike on the
// centreline autopilot (see the top of the file).
int trial_shots(Window* window, int width, int height, int seed, const std::string& prefix) {
    char home[] = "/tmp/hud_bench_trial_XXXXXX";
    if (!mkdtemp(home)) return 1;
    files_free_index();
    files_set_search_dirs(home, ZR_BENCH_DATA_DIR);
    files_build_index();
    track_list_build();
    Session* session = open_session();
    Sim* sim = session->sim;
    RaceStartRequest request;
    request.track_dir = "rabbithill";
    request.seed = seed;
    Race* race = &session->race;
    if (!session_start_race(session, request) || !race->time_trial || !race_has_timing(race) || !sim->riders[0]) {
        fprintf(stderr, "can't ride a time trial on the default track\n");
        return 1;
    }
    race->viewed_slot = 0;
    pilot_start(&race->pilot[0], race->pilot_path, sim->riders[0], false);
    const int line_index = race_first_lap_gates(race) - 1;
    const float feet[] = {0, 5, 6.5f, 7.5f, 9, 15};
    size_t shots = 0;
    int laps = 0, hold_until = -1, limit = race->now + 600 * 128;
    while (race->now < limit && shots < std::size(feet)) {
        Rider* player = sim->riders[0];
        if (race->now < hold_until) {
            pilot_wait(player);
            rider_set_front_brake(player, 1);
            rider_set_rear_brake(player, 1);
        } else {
            pilot_steer(&race->pilot[0], race->pilot_path, player);
        }
        int line_before = race_gate_tick(race, 0, line_index);
        session_tick(session);
        int line = race_gate_tick(race, 0, line_index);
        if (line != line_before && line >= 0 && race->trial.best_lap > 0 && laps++ == 0) {
            printf("lap %.2f s: %s/rabbithill/fastlap.zrdemo and lastlap.zrdemo\n", race->trial.best_lap * tick_seconds,
                   home);
            hold_until = race->now + 2 * 128;
        }
        const Rider* ghost = sim->riders[1];
        if (laps != 1 || !ghost || race->slot_kind[1] != slot_remote) continue;
        const dReal* a = dBodyGetPosition(player->body[body_frame]);
        const dReal* b = dBodyGetPosition(ghost->body[body_frame]);
        float d = (float)std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        if (d >= feet[shots]) {
            char name[32];
            snprintf(name, sizeof name, feet[shots] > 0 ? "-ghost-%.1fft.png" : "-ghost-0ft.png", feet[shots]);
            printf("ghost %.1f ft from the player, fade %.2f: ", d, ghost_fade(d, (float)g_config.ghost_fade_distance.value));
            race_shot(session, race_camera(race, sim, true, false, 2.2f, 16), width, height, prefix + name);
            window_end_frame(window);
            shots++;
        }
    }
    if (shots < std::size(feet)) printf("the ghost never drew %.0f ft ahead\n", feet[shots]);
    session_destroy(session);
    model_collect(true);
    files_free_index();
    return shots == std::size(feet) ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    int width = 1024, height = 768, frames = 300, riders = 20, race_laps = 0, seed = 7, race_frame_count = 0, gap = 4,
        windows = 1, skip = 0;
    bool riding = false, trial = false, breakdown = false;
    std::string shot, riding_prefix, lod_prefix, path, compare;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--width") width = atoi(next());
        else if (a == "--height") height = atoi(next());
        else if (a == "--frames") frames = atoi(next());
        else if (a == "--riders") riders = std::clamp(atoi(next()), 1, 40);
        else if (a == "--shot") shot = next();
        else if (a == "--seed") seed = atoi(next());
        else if (a == "--race") race_laps = std::clamp(atoi(next()), 1, 50);
        else if (a == "--race-frames") race_frame_count = std::max(atoi(next()), 1);
        else if (a == "--gap") gap = std::clamp(atoi(next()), 1, 128 * 60);
        else if (a == "--windows") windows = std::clamp(atoi(next()), 1, 100);
        else if (a == "--skip") skip = std::clamp(atoi(next()), 0, 128 * 600);
        else if (a == "--riding") riding = true;
        else if (a == "--riding-shots") riding_prefix = next();
        else if (a == "--lod-shots") lod_prefix = next();
        else if (a == "--path") path = next();
        else if (a == "--compare") compare = next();
        else if (a == "--trial") trial = true;
        else if (a == "--breakdown") breakdown = true;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Window* window = window_open("hud bench", width, height, 24, 8, 24, 0, 0);
    if (!window || !gl_load_entry_points() || !gl_build_programs()) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    config_defaults();
    texture_init();
    scene_init();
    files_set_search_dirs("/tmp", ZR_BENCH_DATA_DIR);
    files_build_index();
    glEnable(GL_CULL_FACE);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    fonts_load();
    race_number_fonts_load();
    hud_load_images();
    terrain_render_install();
    g_scene_terrain.paint = [](const Camera& c) { terrain_render_paint(&g_session->track.terrain, c); };
    g_scene_terrain.draw = [](const Camera& c) {
        terrain_render_mesh(&g_session->track.terrain, &g_session->track.objects.lighting, c);
    };
    if (trial) return trial_shots(window, width, height, seed, shot.empty() ? "trial" : shot);
    if (race_frame_count)
        return race_frames(width, height, riders, race_frame_count, gap, windows, skip, seed, riding, path, compare,
                           breakdown);
    if (!riding_prefix.empty()) return riding_shots(width, height, riders, seed, riding_prefix);
    if (!lod_prefix.empty()) return lod_shots(width, height, riders, seed, lod_prefix);
    if (race_laps) return race_shots(window, width, height, riders, race_laps, seed, shot.empty() ? "hud" : shot);
    Session* session = open_session();
    Sim* sim = session->sim;
    LoadedTrack& loaded = session->track;
    if (!track_load(&loaded, "rabbithill", "Rabbit Hill", nullptr)) {
        fprintf(stderr, "can't load the default track\n");
        return 1;
    }
    ::Setup s;
    setup_defaults(&s);
    for (int k = 0; k < riders; k++) {
        float x, z, heading;
        track_start_position(&loaded.objects, &loaded.terrain, k, &x, &z, &heading);
        char number[16];
        snprintf(number, sizeof number, "%d", 20 + k);
        Rider* r = bike_build(sim, k, s.bike, number, k == 0 ? rider_local : rider_robot);
        setup_apply(r, &s, true);
        rider_place(r, x, z, heading);
        bike_art_prepare(r);
    }
    // The race the labels are read from: the robots' numbers and names.
    Race& field = session->race;
    field.viewed_slot = 0;
    field.laps = 5;
    for (int k = 1; k < riders; k++) {
        field.slot_kind[k] = slot_robot;
        snprintf(field.entrant[k].number, sizeof field.entrant[k].number, "%.3s", std::to_string(20 + k).c_str());
        snprintf(field.entrant[k].name, sizeof field.entrant[k].name, "Roborider");
    }
    sim->tick = 4000;
    g_config.draw_fps = g_config.draw_time = g_config.draw_speed = 1;
    for (int i = 0; i < 5; i++) show_message("A message line of the usual length, number %d", i);
    int order[rider_slot_count];
    for (int k = 0; k < riders; k++) order[k] = k;
    HudFrame f;
    f.width = width, f.height = height, f.frame_time = 1 / 60.0, f.sim = sim, f.track = &loaded, f.viewed = 0;
    f.gate_drop_tick = field.gate_drop_tick;
    f.order = order, f.order_count = riders;
    // The race overlay at its busiest: the whole running order, the pit
    // board, a lapping notice and the results table of a finished race.
    static RaceOverlayFrame race;
    race.width = width, race.height = height, race.game_clock = 12.3, race.race_seconds = 1.5;
    snprintf(race.track_name, sizeof race.track_name, "Rabbit Hill");
    snprintf(race.length_text, sizeof race.length_text, "5 laps");
    race.order_count = race.row_count = riders;
    for (int k = 0; k < riders; k++) {
        OverlayEntry& e = race.order[k];
        e.slot = k;
        snprintf(e.number, sizeof e.number, "%.7s", std::to_string(20 + k).c_str());
        snprintf(e.name, sizeof e.name, "Roborider");
        e.laps = 5;
        e.has_gap = k > 0;
        e.gap = 1.234f * k;
        e.best_time = 61.5f + k * 0.3f, e.best_lap = 2 + k % 3;
        e.local = k == 3;
        e.penalized = k == 7, e.laps_off = 1, e.penalty = 10.5f;
        race.rows[k] = e;
    }
    race.leader_laps = 4, race.total_laps = 5;
    race.pit.show = true;
    snprintf(race.pit.number, sizeof race.pit.number, "20");
    race.pit.lap = 5, race.pit.position = 1, race.pit.has_gap = true, race.pit.gap = 1.2f;
    race.pit.last_lap = 62.4f, race.pit.best_lap = 61.5f;
    snprintf(race.lapping, sizeof race.lapping, " 38 (1.2)  39 (2.5) ");
    race.results = race.results_final = true;
    race.total_time = 312.25f;
    Camera camera{};
    riding_view_camera(sim, 0, &camera);
    auto draw_scene = [&] {
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_set_projection(width, height, camera.fov);
        render_scene(sim, camera);
    };
    static WorldLabel labels[rider_slot_count];
    static RiderLabelText texts[rider_slot_count];
    auto draw_hud = [&] {
        draw2d_begin(width, height);
        int n = race_robot_labels(&field, sim, 0, labels, texts);
        for (int i = 0; i < n; i++) labels[i].max_size = hud_line_size(height);
        hud_draw_world_labels(camera, scene_projection(), labels, n);
        hud_draw(f);
        race_overlay_draw(race);
        draw2d_end();
    };
    for (int i = 0; i < 300; i++) {
        draw_scene();
        if (terrain_render_stats().settled) break;
    }
    std::vector<double> hud_cpu, hud_wall, frame_wall;
    for (int i = 0; i < frames + 5; i++) {
        double t0 = clock_now_seconds();
        draw_scene();
        double c0 = thread_cpu_seconds(), t1 = clock_now_seconds();
        draw_hud();
        double c1 = thread_cpu_seconds(), t2 = clock_now_seconds();
        glFinish();
        double t3 = clock_now_seconds();
        window_end_frame(window);
        if (i < 5) continue;
        hud_cpu.push_back((c1 - c0) * 1000);
        hud_wall.push_back((t2 - t1) * 1000);
        frame_wall.push_back((t3 - t0) * 1000);
    }
    // The parts alone: the HUD of the rider, the race overlay, the results.
    auto part_cpu = [&](auto draw) {
        std::vector<double> t;
        for (int i = 0; i < 40; i++) {
            draw_scene();
            double c0 = thread_cpu_seconds();
            draw2d_begin(width, height);
            int flushes = draw2d_flushes();
            draw();
            draw2d_end();
            t.push_back((thread_cpu_seconds() - c0) * 1000);
            if (i == 39) printf("  %d batches, ", draw2d_flushes() - flushes);
            glFinish();
        }
        return median(t);
    };
    printf("rider HUD %.3f ms\n", part_cpu([&] { hud_draw(f); }));
    printf("order bar and pit board %.3f ms\n", part_cpu([&] { race_overlay_order_bar(race); race_overlay_pit_board(race); }));
    printf("results table %.3f ms\n", part_cpu([&] { race_overlay_results(race); }));
    double cpu = median(hud_cpu), frame = median(frame_wall);
    printf("%dx%d, %d riders, %d frames: HUD CPU %.3f ms per frame (issue %.3f ms), whole frame %.2f ms: %.1f %%\n",
           width, height, riders, frames, cpu, median(hud_wall), frame, 100 * cpu / frame);
    if (!shot.empty()) {
        draw_scene();
        draw_hud();
        glFinish();
        std::vector<uint8_t> pixels((size_t)width * height * 3);
        if (frame_read_rgb(0, 0, width, height, pixels.data(), pixels.size())) {
            std::vector<uint8_t> png = png_encode_rgb(pixels.data(), width, height, true);
            if (FILE* out = fopen(shot.c_str(), "wb")) {
                fwrite(png.data(), 1, png.size(), out);
                fclose(out);
            }
        }
    }
    return 0;
}
