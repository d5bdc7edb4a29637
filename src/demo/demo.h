// Demos: a race recorded to a file while it runs, and played back with
// every recorded rider as a remote rider posed from its stored states. The
// writer samples every simulated rider's compact state every 4 ticks and
// writes a chunk of them every 16 ticks (flushed, so an interrupted
// recording stays readable); closing writes what is pending, rewrites the
// header with the true values and moves the file to its name. The reader
// reads up to 64 ticks ahead of the race clock, and can seek a second back
// (along the chunk length chain) or on (by running race ticks); ruts read
// from a demo are dug once however often the demo is rewound.
//
// The time trial records each lap to the track's "lastlap.zrdemo" and rides
// the fastest ("fastlap.zrdemo") as a ghost that starts with the lap.
#pragma once

#include "demo/demo_file.h"

#include <cstdint>

struct Race;
struct Sim;

// Installs the demo hooks of the race (recording, playback, posing remote
// riders, the time trial's demos). The strokes of ruts go through the demo
// writer while it records (and on into the race's erosion queue).
void demo_install_hooks();

// Playback. Opens NAME ("@" name or path) and reads its header into *OUT
// (the caller resets the race with its track, length and gate drop and
// play_demo set; its riders take the empty slots in order). False, with
// nothing kept open, when the file does not open or its header is bad.
bool demo_open_playback(const char* name, DemoHeader* out);
void demo_close_playback();
bool demo_playing();
// The version of the demo being played (0 when none).
int demo_playing_version();
// A version 4 or 5 rider whose last record was cut short by the end of the
// file: its engine is silent (it stands where its last whole record left it).
bool demo_rider_silent(int slot);

// Recording: the race's reset starts it when the race has its record flag
// (into "@demos/default.zrdemo" after shifting the backups). Recording a
// file that is being played is refused with a message. NAME is where the
// file goes; a null NAME means the default one.
bool demo_start_recording(Race* race, Sim* sim, const char* name);
// Writes what is pending, rewrites the header, commits the file and moves
// it to the name given with demo_set_name. Safe when nothing is recorded.
void demo_close_recording(Race* race);
bool demo_recording();
// The namedemo command: the answer to show.
const char* demo_set_name(const char* name, bool time_trial);

// Seeks the demo being played by SECONDS (-1 or +1 from the keys). False,
// changing nothing, when seeking is not allowed (a rider is not a demo
// rider, or a demo is being recorded). Forward, a version 6 demo races on
// tick by tick (gates and ruts on the way happen); a version 4 or 5 demo
// jumps to its records a second on, or races on too with accurate skip.
bool demo_seek(Race* race, Sim* sim, double seconds);
// The --accurate-skip option (off by default).
void demo_set_accurate_skip(bool on);

// Shifts "@demos/default.zrdemo" and its numbered backups on by one so the
// newest BACKUPS recordings stay (values above 100 count as 100).
void demo_shift_backups(int backups);

// Where the demo reader is (tests and the benchmark).
struct DemoReadStats {
    long offset = 0;          // the read offset
    long strokes_done = 0;    // strokes are applied only from chunks before this offset once
    int strokes_applied = 0;  // stroke chunks applied since the playback opened
    int next_chunk_tick = 0;
};
DemoReadStats demo_read_stats();
