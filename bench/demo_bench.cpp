// What demos cost: a race of robots on their lines recorded (with ruts),
// then played back.
//   zr_demo_bench [--data DIR] [--riders N] [--seconds S] [--seed N]
// Prints the demo's size in bytes per rider per minute of racing, the
// recording's share of a race tick, and the cost of a playback tick (the
// remote riders posed, the demo read ahead, timing), in thread CPU time.
#include "core/files.h"
#include "demo/demo.h"
#include "race/race.h"
#include "session/session.h"
#include "track/model.h"
#include "track/track_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Races RIDERS robots for SECONDS after the drop, recording or not; the CPU
// seconds of the ticks after the drop.
double race(Session* session, int riders, int seconds, int seed, bool record) {
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest r;
    r.track_dir = "rabbithill";
    r.picks = picks;
    r.laps = 100;
    r.seed = seed;
    r.erosion_setting = 1024;
    r.gate_drop_tick = 256;
    r.record_demo = record;
    session_start_race(session, r);
    const int& now = session->race.now;  // the race clock
    while (now <= 256) session_tick(session);
    double begin = thread_seconds();
    while (now < 256 + seconds * 128) {
        session_tick(session);
        if (now % 2 == 0) session_erosion_frame(session);
    }
    double cpu = thread_seconds() - begin;
    demo_close_recording(&session->demo, &session->histories);
    return cpu;
}
}  // namespace

int main(int argc, char** argv) {
    std::string data = ZR_BENCH_DATA_DIR;
    int riders = 40, seconds = 60, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--data")) data = argv[i + 1];
        else if (!strcmp(argv[i], "--riders")) riders = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds")) seconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) seed = atoi(argv[i + 1]);
    }
    if (riders < 1 || riders > rider_slot_count || seconds < 1) {
        fprintf(stderr, "usage: zr_demo_bench [--data DIR] [--riders 1..160] [--seconds S] [--seed N]\n");
        return 2;
    }
    char home[] = "/tmp/zr_demo_bench_XXXXXX";
    if (!mkdtemp(home)) return 1;
    files_set_search_dirs(home, data.c_str());
    files_build_index();
    track_list_build();
    Session* session = session_create();

    int ticks = seconds * 128;
    double plain = race(session, riders, seconds, seed, false);
    double recorded = race(session, riders, seconds, seed, true);
    char path[1100];
    struct stat st {};
    file_home_path("@demos/default.zrdemo", path, sizeof path);
    stat(path, &st);
    printf("%d robots, %d s of racing with ruts\n", riders, seconds);
    printf("demo: %lld bytes, %.0f bytes per rider per minute (states alone: %d)\n", (long long)st.st_size,
           (double)st.st_size / riders / (seconds / 60.0), 44 * 32 * 60);
    printf("race tick: %.1f us without recording, %.1f us recording (%+.1f%%)\n", plain * 1e6 / ticks,
           recorded * 1e6 / ticks, plain > 0 ? (recorded / plain - 1) * 100 : 0);

    DemoHeader h;
    if (!demo_open_playback(&session->demo, "@demos/default.zrdemo", &h)) return 1;
    RaceStartRequest r;
    int picks[rider_slot_count] = {};
    r.picks = picks;
    r.track_dir = h.track;
    r.laps = h.laps;
    r.gate_drop_tick = h.gate_drop;
    r.play_demo = true;
    session_start_race(session, r);
    const int& now = session->race.now;  // the race clock
    while (now <= 256) session_tick(session);
    int start = now;
    double begin = thread_seconds();
    while (now < 256 + ticks) {
        session_tick(session);
        if (now % 2 == 0) session_erosion_frame(session);
    }
    double played = thread_seconds() - begin;
    int n = now - start;
    printf("playback tick with %d demo riders: %.1f us (%.2f us per rider), real-time factor %.0f\n", riders,
           played * 1e6 / n, played * 1e6 / n / riders, n / 128.0 / played);

    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    std::string rm = std::string("rm -rf ") + home;
    return system(rm.c_str()) == 0 ? 0 : 1;
}
