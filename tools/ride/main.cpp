// zr_ride: rides bikes headless on a track and writes a CSV trace.
//   zr_ride --data DIR --track NAME [--home DIR] [--bike NAME] [--riders N]
//           [--seconds S] [--script FILE] [--out FILE] [--every N]
//           [--at X Z HEADING] [--drop FEET] [--setup] [--record-audio FILE] [--hash]
//           [--threads N]
// Riders stand side by side 8 ft apart from the start point (by default the
// middle of the track facing -z). --setup applies the default setup to each
// rider. The control script is "from_tick to_tick control=value" lines (see
// sim/ride_script.h); every rider follows it, the steering assists holding it up.
// --record-audio writes the engine notes as the game's --record-audio does:
// raw 8-bit unsigned stereo at 88320 Hz, one 1380-byte fragment per tick,
// heard from rider 0's seat with the sounds updated every other tick.
// --hash prints "hash %016llx" on standard error at the end: a digest of
// every body's position, orientation and velocities, bit for bit, so two
// builds can be checked for identical simulation. --threads finds the
// riders' contacts on N threads (0: one per core); the hash is the same for
// every N.
#include "../tool_options.h"
#include "core/alloc.h"
#include "core/files.h"
#include "core/messages.h"
#include "platform/audio.h"
#include "sim/contact.h"
#include "sim/ride_script.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/steering.h"
#include "sim/world.h"
#include "sound/rider_sound.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char* const usage_text =
    "usage: zr_ride --data DIR --track NAME [--home DIR] [--bike NAME] [--riders N] [--seconds S]\n"
    "               [--script FILE] [--out FILE] [--every N] [--at X Z HEADING] [--drop FEET] [--setup]\n"
    "               [--record-audio FILE] [--hash] [--threads N]\n"
    "Rides bikes headless under a control script and writes a CSV trace.\n";

void usage() {
    fputs(usage_text, stderr);
    exit(2);
}

void write_row(FILE* out, const Rider* r, int tick) {
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    const dReal* v = dBodyGetLinearVel(r->body[body_frame]);
    const dReal* q = dBodyGetQuaternion(r->body[body_frame]);
    dVector3 fwd;
    dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, fwd);
    float pitch = std::asin(std::fmax(-1.0, std::fmin(1.0, fwd[1])));
    float heading = std::atan2(-fwd[0], -fwd[2]);
    SteeringState st;
    steering_state(r, &st);
    fprintf(out, "%d,%.4f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.1f,%d,%.4f,%.4f,%d,%.5f,%.5f,%.5f,%.5f,%.4f,%.4f,%.3f,%.4f,%.4f,%.3f\n",
            tick, tick * tick_seconds, r->slot, p[0], p[1], p[2], v[0], v[1], v[2],
            std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), pitch, rider_fork_position(r),
            rider_swingarm_angle(r), rider_steering_angle(r), rider_rpm(r), r->gear + 1, r->wheel[0].depth,
            r->wheel[1].depth, r->crash_counter, q[0], q[1], q[2], q[3], rider_lean_angle(r), heading,
            r->dab_blend, st.roll_rate, st.castor, r->lean_indicator);
}
}  // namespace

int main(int argc, char** argv) {
    if (tool_help_or_version(argc, argv, "zr_ride", usage_text)) return 0;
    std::string data, track, home, bike = "yz250f(2017)", script_file, out_file, audio_file;
    int riders = 1, every = 1, threads = 1;
    double seconds = 5;
    bool at_given = false, use_setup = false, print_hash = false;
    float at_x = 0, at_z = 0, heading = 0, drop = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--data") data = next();
        else if (a == "--track") track = next();
        else if (a == "--home") home = next();
        else if (a == "--bike") bike = next();
        else if (a == "--riders") riders = atoi(next());
        else if (a == "--seconds") seconds = atof(next());
        else if (a == "--script") script_file = next();
        else if (a == "--out") out_file = next();
        else if (a == "--every") every = atoi(next());
        else if (a == "--drop") drop = (float)atof(next());
        else if (a == "--setup") use_setup = true;
        else if (a == "--hash") print_hash = true;
        else if (a == "--threads") threads = atoi(next());
        else if (a == "--record-audio") audio_file = next();
        else if (a == "--at") {
            at_x = (float)atof(next());
            at_z = (float)atof(next());
            heading = (float)atof(next());
            at_given = true;
        } else usage();
    }
    if (data.empty() || track.empty() || riders < 1 || riders > rider_slot_count || every < 1 ||
        !(seconds >= 0 && seconds <= 1e6))
        usage();
    files_set_search_dirs(home.empty() ? nullptr : home.c_str(), data.c_str());
    files_build_index();
    Terrain terrain;
    if (!terrain_load(&terrain, track.c_str())) {
        fprintf(stderr, "zr_ride: can't load track '%s'\n", track.c_str());
        for (int i = 0; message_recent(i); i++) fprintf(stderr, "  %s\n", message_recent(i));
        return 1;
    }
    RideScript script;
    if (!script_file.empty()) {
        char* text = file_to_string(script_file.c_str());
        if (!text) {
            fprintf(stderr, "zr_ride: can't read %s\n", script_file.c_str());
            return 1;
        }
        std::vector<std::string> errors;
        script = ride_script_parse(text, &errors);
        zr_free(text);
        for (const std::string& e : errors) fprintf(stderr, "zr_ride: script %s\n", e.c_str());
        if (!errors.empty()) return 1;
    }
    FILE* out = out_file.empty() ? stdout : fopen(out_file.c_str(), "w");
    if (!out) {
        fprintf(stderr, "zr_ride: can't write %s\n", out_file.c_str());
        return 1;
    }
    Sim* sim = sim_create();
    sim_set_threads(sim, threads);
    sim_set_terrain(sim, &terrain);
    setup_defaults(&g_setup);
    if (!at_given) {
        at_x = terrain.world_size / 2 - 4.0f * (float)(riders - 1);
        at_z = terrain.world_size / 2;
    }
    for (int i = 0; i < riders; i++) {
        Rider* r = bike_build(sim, i, bike.c_str(), "1");
        if (use_setup) setup_apply(r, &g_setup, true);
        float dx = 8.0f * (float)i * std::cos(heading), dz = -8.0f * (float)i * std::sin(heading);
        rider_place(r, at_x + dx, at_z + dz, heading);
        if (drop > 0) rider_move(r, 0, drop, 0);
    }
    AudioDevice* audio = nullptr;
    FILE* audio_out = nullptr;
    if (!audio_file.empty()) {
        audio = audio_open_capture(nullptr, 88320, 690);
        audio_out = fopen(audio_file.c_str(), "wb");
        if (!audio || !audio_out) {
            fprintf(stderr, "zr_ride: can't record audio to %s\n", audio_file.c_str());
            return 1;
        }
    }
    fprintf(out, "tick,time,slot,x,y,z,vx,vy,vz,speed,pitch,fork,shock,steer,rpm,gear,front_depth,rear_depth,crash,qw,qx,qy,qz,lean,heading,dab,roll_rate,castor,lean_indicator\n");
    int ticks = (int)std::lround(seconds / tick_seconds);
    for (int tick = 0; tick < ticks; tick++) {
        sim->tick = tick;
        for (int i = 0; i < riders; i++) ride_script_apply(&script, sim->riders[i], tick);
        sim_step(sim);
        if (audio) {
            if (tick % 2 == 0) {
                sound_set_listener(rider_listener(sim->riders[0]));
                const EngineLevels levels{1, 10, 8};  // the default volume settings
                rider_engine_sounds_update(sim, levels, 0, nullptr);
            }
            fwrite(audio_captured_fragment(audio), 1, (size_t)audio_fragment_bytes(audio), audio_out);
        }
        if ((tick + 1) % every == 0)
            for (int i = 0; i < riders; i++) write_row(out, sim->riders[i], tick + 1);
    }
    if (out != stdout) fclose(out);
    if (print_hash) fprintf(stderr, "hash %016llx\n", (unsigned long long)sim_state_hash(sim));
    if (audio) {
        rider_engine_sounds_free();
        audio_close(audio);
        fclose(audio_out);
        sound_tables_free();
    }
    bool failed = sim->step_failed;
    sim_destroy(sim);
    terrain_free(&terrain);
    files_free_index();
    return failed ? 1 : 0;
}
