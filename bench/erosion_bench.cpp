// What ruts cost with a field of robots racing the default track: every
// tick each rider's wheels sample their push on the ground and build strokes
// (rider_dig_ruts, which the race tick runs while erosion is on), and every
// frame (one per two ticks, a 64 Hz game) a share of the queued points is
// dug into the ground (erosion_apply). Both are timed here around the same
// calls the game makes, beside the race tick itself.
//   zr_erosion_bench [--riders N] [--seconds S] [--erode F] [--data DIR] [--seed N]
#include "core/files.h"
#include "core/game_time.h"
#include "race/race.h"
#include "session/session.h"
#include "sim/rider.h"
#include "sim/ruts.h"
#include "sim/world.h"
#include "track/erosion.h"
#include "track/model.h"
#include "track/track_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5))];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / (double)v.size();
}

struct Strokes {
    ErosionQueue queue;
    float world_size = 0;
    long payloads = 0;
};
}  // namespace

int main(int argc, char** argv) {
    int riders = 40, seconds = 120, seed = 1;
    double erode = 4;
    std::string data = ZR_BENCH_DATA_DIR;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--riders" && v) riders = std::clamp(atoi(argv[++i]), 1, rider_slot_count);
        else if (a == "--seconds" && v) seconds = std::max(1, atoi(argv[++i]));
        else if (a == "--erode" && v) erode = std::clamp(atof(argv[++i]), 0.0, 100.0);
        else if (a == "--data" && v) data = argv[++i];
        else if (a == "--seed" && v) seed = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: zr_erosion_bench [--riders N] [--seconds S] [--erode F] [--data DIR] [--seed N]\n");
            return 2;
        }
    }
    files_set_search_dirs(nullptr, data.c_str());
    files_build_index();
    track_list_build();
    Session* session = session_create();
    Sim* sim = session->sim;
    int picks[rider_slot_count] = {};
    for (int k = 0; k < riders; k++) picks[k] = pick_robot;
    RaceStartRequest request;
    request.track_dir = "rabbithill";
    request.picks = picks;
    request.laps = 100;
    request.seed = seed;
    request.skill = 2;  // expert lines, as the race runner rides by default
    // The race does not dig itself: the bench does, around the same calls.
    request.erosion_setting = 0;
    Race* race = &session->race;
    if (!session_start_race(session, request)) {
        fprintf(stderr, "can't load rabbithill from %s\n", data.c_str());
        return 1;
    }
    Strokes strokes;
    strokes.world_size = session->track.terrain.world_size;
    StrokeSink sink;
    sink.context = &strokes;
    sink.send = [](void* c, const uint8_t* payload, int size) {
        Strokes* s = (Strokes*)c;
        s->payloads++;
        erosion_queue_payload(&s->queue, payload, (size_t)size, s->world_size);
    };

    // From the gate drop on.
    while (race->now <= race->gate_drop_tick) session_tick(session);
    std::vector<double> tick_times, dig_times, frame_times, frame_points;
    int most_queued = 0;
    int end = race->now + seconds * 128;
    while (race->now < end) {
        double t0 = now_seconds();
        session_tick(session);
        double t1 = now_seconds();
        for (Rider* r : sim->riders)
            if (r) rider_dig_ruts(r, sink);
        double t2 = now_seconds();
        tick_times.push_back(t1 - t0);
        dig_times.push_back(t2 - t1);
        most_queued = std::max(most_queued, strokes.queue.count);
        if (race->now % 2 == 0) {
            double t3 = now_seconds();
            ErosionFrame f = erosion_apply(&session->track.terrain, &strokes.queue, (float)erode, nullptr, race->now);
            frame_times.push_back(now_seconds() - t3);
            frame_points.push_back(f.taken);
        }
    }
    printf("%d robots on rabbithill, %d s from the gate drop, erosion %.1f\n", riders, seconds, erode);
    printf("race tick: mean %.1f us; solver messages %ld\n", mean(tick_times) * 1e6, sim_solver_messages());
    printf("samples and strokes (all riders) per tick: mean %.2f us, 95th percentile %.2f us, max %.1f us "
           "(%.3f us per rider)\n",
           mean(dig_times) * 1e6, percentile(dig_times, 0.95) * 1e6, percentile(dig_times, 1) * 1e6,
           mean(dig_times) * 1e6 / riders);
    printf("digging per frame: mean %.3f ms, 95th percentile %.3f ms, max %.3f ms; %.1f points a frame, "
           "at most %d queued, %ld strokes\n",
           mean(frame_times) * 1e3, percentile(frame_times, 0.95) * 1e3, percentile(frame_times, 1) * 1e3,
           mean(frame_points), most_queued, strokes.payloads);
    session_destroy(session);
    model_collect(true);
    track_list_free();
    files_free_index();
    return 0;
}
