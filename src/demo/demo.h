// Demos: a race recorded to a file while it runs, and played back with
// every recorded rider as a remote rider posed from its stored states. The
// writer samples every simulated rider's compact state every 4 ticks and
// writes a chunk of them every 16 ticks. The recording is written under its
// own name ("@demos/default.zrdemo", the time trial's "lastlap.zrdemo") and
// flushed with every chunk, so a game killed mid-race leaves a demo that
// plays up to the last chunk; closing writes what is pending, rewrites the
// header in place with the true values and moves the file to the name given
// with namedemo. The reader reads up to 64 ticks ahead of the race clock,
// and can seek a second back (along the chunk length chain) or on (by
// running race ticks); ruts read from a demo are dug once however often the
// demo is rewound.
//
// The time trial records each lap to the track's "lastlap.zrdemo" and rides
// the fastest ("fastlap.zrdemo") as a ghost that starts with the lap.
//
// A session (session/session.h) holds one Demo, a writer and a reader, and
// calls these functions in the race's start and tick; the states go through
// the session's state histories (demo/state_history.h).
#pragma once

#include "core/slots.h"
#include "demo/demo_file.h"

#include <cstdint>
#include <string>
#include <vector>

struct Entrant;
struct Race;
struct Sim;
struct StateHistories;
struct ZFile;

struct DemoWriter {
    ZFile* file = nullptr;
    DemoHeader header;
    int slot_of[rider_slot_count] = {};  // demo rider index -> slot
    int last_length = 0;
    long header_length = 0;
    int now = 0;  // the race clock at the last tick recorded
    float extent = 0, y_min = 0;
    std::string target;      // the "@" name being written
    std::string rename_to;   // namedemo: where the finished file goes
    bool time_trial = false;
};

struct DemoReader {
    ZFile* file = nullptr;
    DemoHeader header;
    uint64_t device = 0, inode = 0;
    bool identity = false;
    int placed = 0;  // demo riders given to the line-up
    int slot_of[rider_slot_count] = {};
    long header_length = 0;
    long offset = 0;
    long file_size = -1;
    int last_length = 0;
    int first_state_tick = -1;
    int tick_offset = 0;
    int next_chunk_tick = 0;
    bool ended = false;
    bool ghost = false;
    long strokes_done = 0;
    int strokes_applied = 0;
    int old_next_tick = -1;  // versions 4 and 5: the tick of the next record set
    // Versions 4 and 5: riders whose record at the end was cut short (by
    // slot); their engines fall silent.
    bool silent[rider_slot_count] = {};
};

struct Demo {
    DemoWriter writer;
    DemoReader reader;
    // --accurate-skip: a version 4 or 5 demo skips on by racing too.
    bool accurate_skip = false;
    std::vector<uint8_t> payload;  // one chunk's payload, read or written
};

// Playback. Opens NAME ("@" name or path) and reads its header into *OUT
// (the caller starts a race with its track, length and gate drop and
// play_demo set; its riders take the empty slots in order). False, with
// nothing kept open, when the file does not open or its header is bad.
bool demo_open_playback(Demo* demo, const char* name, DemoHeader* out);
void demo_close_playback(Demo* demo);
bool demo_playing(const Demo* demo);
// The version of the demo being played (0 when none).
int demo_playing_version(const Demo* demo);
// A version 4 or 5 rider whose last record was cut short by the end of the
// file: its engine is silent (it stands where its last whole record left it).
bool demo_rider_silent(const Demo* demo, int slot);

// The line-up: the next rider of the demo being played not yet placed into
// ENTRANT, wearing the paints its header names (only data file "@" names
// that stay inside the searched directories; others are left to the bike's
// own); false when it has none left.
bool demo_next_entrant(Demo* demo, Entrant* entrant);
// The riders stand on the grid: a demo being played maps its riders to
// their slots and reads its first states (which set the race clock), and
// they stand where those put them; a recording starts when the race records.
void demo_race_started(Demo* demo, StateHistories* histories, Race* race, Sim* sim);
// After the race clock advanced: every 4 ticks the simulated riders' states
// go into their histories and every 16 a chunk of them into the demo being
// written; the demo being played is read up to 64 ticks ahead into the
// remote riders' histories.
void demo_tick(Demo* demo, StateHistories* histories, Race* race, Sim* sim);
// A stroke of ruts dug at TICK goes into the demo being written (nothing
// when none is).
void demo_record_stroke(Demo* demo, int tick, const uint8_t* payload, int size);

// Recording into NAME (null: "@demos/default.zrdemo" after shifting the
// backups), which is written in place from the start. Recording a file that
// is being played is refused with a message. Every simulated rider of the
// race is recorded, with the paints of its entrant. A write error stops the
// recording with a message and keeps what was written.
bool demo_start_recording(Demo* demo, StateHistories* histories, Race* race, Sim* sim, const char* name);
// Writes what is pending, rewrites the header, closes the file and moves
// it to the name given with demo_set_name. Safe when nothing is recorded.
void demo_close_recording(Demo* demo, StateHistories* histories);
bool demo_recording(const Demo* demo);
// The namedemo command: the answer to show.
const char* demo_set_name(Demo* demo, const char* name, bool time_trial);

// Seeking the demo being played by SECONDS (-1 or +1 from the keys).
enum DemoSeek {
    demo_seek_refused,  // not allowed (a rider is not a demo rider, or a demo is being recorded): nothing changed
    demo_seek_race_on,  // on by racing: the caller runs race ticks until *UNTIL (gates and ruts on the way happen)
    demo_seek_moved,    // the reader moved and read what is due: the caller runs one race tick
};
// Forward, a version 6 demo races on; a version 4 or 5 demo jumps to its
// records a second on, or races on too with accurate skip. Back, the reader
// walks back along the chunk chain, the histories are cleared and the gates
// passed after the target are passed again.
DemoSeek demo_seek(Demo* demo, StateHistories* histories, Race* race, Sim* sim, double seconds, int* until);

// The time trial's demos. The demos of the attempt close (the lap being
// recorded and the ghost).
void demo_trial_close(Demo* demo, StateHistories* histories);
// The lap just recorded ("lastlap") becomes the ghost ("fastlap") when it
// was FASTER, or when the track has no ghost yet.
void demo_trial_keep_lap(const Race* race, bool faster);
// Opens "fastlap" as the ghost: its riders are created in slots 1.. with
// their gate histories cut back to the lap's start, and stand where the lap
// starts at once.
void demo_trial_open_ghost(Demo* demo, StateHistories* histories, Race* race, Sim* sim);
// Starts recording the next lap into "lastlap".
void demo_trial_start_recording(Demo* demo, StateHistories* histories, Race* race, Sim* sim);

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
DemoReadStats demo_read_stats(const Demo* demo);
