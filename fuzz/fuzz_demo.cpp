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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        sim_library_init();
        demo_install_hooks();
        return "/tmp/fuzz_demo_" + std::to_string((long)getpid()) + ".zrdemo";
    }();
    static Sim* sim = sim_create();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    static Race race;
    race = Race{};
    DemoHeader h;
    if (demo_open_playback(path.c_str(), &h)) {
        if (h.riders < 0 || h.riders > rider_slot_count) __builtin_trap();
        race.play_demo = true;
        for (int s = 0; s < h.riders; s++) race.slot_kind[s] = slot_remote;
        g_race_hooks.demo_race_started(&race, sim);
        for (int i = 0; i < 600; i++) {
            race.now++;
            g_race_hooks.demo_tick(&race, sim);
            if (race.now < 0 || race.now > (1 << 30) + 1) __builtin_trap();
            if (i == 300) demo_seek(&race, sim, -1.0);
            if (i == 400) demo_seek(&race, sim, 1.0);
        }
        for (int s = h.riders; s < rider_slot_count; s++)
            if (g_state_history[s].entry[g_state_history[s].newest].tick >= 0) __builtin_trap();
    }
    demo_close_playback();
    unlink(path.c_str());
    return 0;
}
