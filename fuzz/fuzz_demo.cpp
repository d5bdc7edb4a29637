// The demo reader on any bytes: the header is parsed, the demo's riders
// take remote slots, and the body is read as the race clock runs, with a
// second's rewind and skip on the way. Whatever the file holds, reading
// stays inside it, every state lands in a slot of the line-up, and the
// clock stays a race's.
#include "core/files.h"
#include "demo/demo.h"
#include "demo/state_history.h"
#include "race/race.h"
#include "sim/world.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {
// What a race tick does with the demo: the clock advances and what is due
// is read.
void tick(Demo* demo, StateHistories* histories, Race* race, Sim* sim) {
    race->now++;
    demo_tick(demo, histories, race, sim);
    if (race->now < 0 || race->now > (1 << 30) + 1) __builtin_trap();
}

void seek(Demo* demo, StateHistories* histories, Race* race, Sim* sim, double seconds) {
    int until = 0;
    switch (demo_seek(demo, histories, race, sim, seconds, &until)) {
    case demo_seek_race_on:
        while (race->now < until) tick(demo, histories, race, sim);
        break;
    case demo_seek_moved:
        tick(demo, histories, race, sim);
        break;
    case demo_seek_refused:
        break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        sim_library_init();
        return "/tmp/fuzz_demo_" + std::to_string((long)getpid()) + ".zrdemo";
    }();
    static Sim* sim = sim_create();
    static Demo demo;
    static StateHistories histories;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    static Race race;
    race = Race{};
    state_history_clear_all(&histories);
    DemoHeader h;
    if (demo_open_playback(&demo, path.c_str(), &h)) {
        if (h.riders < 0 || h.riders > rider_slot_count) __builtin_trap();
        race.play_demo = true;
        Entrant e;
        while (demo_next_entrant(&demo, &e)) {}
        for (int s = 0; s < h.riders; s++) race.slot_kind[s] = slot_remote;
        demo_race_started(&demo, &histories, &race, sim);
        for (int i = 0; i < 600; i++) {
            tick(&demo, &histories, &race, sim);
            if (i == 300) seek(&demo, &histories, &race, sim, -1.0);
            if (i == 400) seek(&demo, &histories, &race, sim, 1.0);
        }
        for (int s = h.riders; s < rider_slot_count; s++)
            if (histories.slot[s].entry[histories.slot[s].newest].tick >= 0) __builtin_trap();
    }
    demo_close_playback(&demo);
    unlink(path.c_str());
    return 0;
}
