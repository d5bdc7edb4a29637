/*
 * Records races to demo files and plays them back. While recording, each recorded rider's compact
 * state goes into the state histories every 4 ticks, and every 16 ticks the unsaved ones are
 * written as one state chunk; further chunks carry the erosion rate and rut strokes, and the
 * header is rewritten on close. During playback the header is parsed, demo riders are mapped to
 * remote slots, and each tick reads chunks (version 6) or fixed per-tick records (older versions)
 * into the histories ahead of the race clock. Time trials use both sides for a ghost lap.
 * demo_seek moves playback either by walking the chunk length chain backwards or by computing a
 * record offset.
 */
#include "demo/demo.h"
#include "core/config.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "demo/state_history.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/erosion.h"
#include "track/terrain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int sample_every = 4;   // ticks between sampled states
constexpr int chunk_every = 16;   // ticks between state chunks
constexpr int read_ahead = 64;    // ticks the reader reads ahead of the clock
// At most 128 chunks are read per call, so a single tick never reads an unbounded part of the
// file.
constexpr int chunks_per_tick = 128;
// Ticks beyond this in a demo are damage (the race clock would overflow).
constexpr int max_demo_tick = 1 << 30;
const char* const default_demo = "@demos/default.zrdemo";

// Every version other than 4 uses compact_state_size per record.
int record_size(int version) { return version == 4 ? compact_state_size_v4 : compact_state_size; }

void put32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b[i] = (uint8_t)(v >> (8 * i));
}
// Little-endian, the same byte order that put32 writes.
uint32_t get32(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// ------------------------------------------------------------ writing

void stop_on_error(Demo* d) {
    // After an error the handle is null and every later write returns here, so the message shows
    // only once.
    if (!d->writer.file) return;
    show_message("Error writing demo - recording stopped");
    // What was written stays: the reader stops at a chunk cut short.
    file_close(d->writer.file);
    d->writer.file = nullptr;
}

// One state chunk with every recorded rider's unsaved states.
void write_pending(Demo* d, StateHistories* histories, int tick) {
    if (!d->writer.file) return;
    // The payload buffer is reused for each chunk, and the reader fills the same buffer too.
    d->payload.clear();
    for (int i = 0; i < d->writer.header.riders; i++) {
        StateHistory& h = histories->slot[d->writer.slot_of[i]];
        // Unsaved entries go out oldest first, wrapping around the ring: with newest at 10 and
        // unsaved 3, entries 8, 9 and 10 are written in that order.
        for (int k = h.unsaved - 1; k >= 0; k--) {
            const StateEntry& e = h.entry[(h.newest - k + state_history_size) % state_history_size];
            // Empty history entries, marked by a negative tick, are skipped.
            if (e.tick < 0) continue;
            uint8_t rec[demo_state_record];
            // Each record is the demo rider index byte, then the tick as 4 little-endian bytes,
            // then the compact state.
            rec[0] = (uint8_t)i;
            put32(rec + 1, (uint32_t)e.tick);
            memcpy(rec + 5, e.state, compact_state_size);
            d->payload.insert(d->payload.end(), rec, rec + demo_state_record);
        }
        // Cleared even when every entry was skipped, so nothing is ever written twice.
        h.unsaved = 0;
    }
    // No chunk is written when nothing is pending.
    if (d->payload.empty()) return;
    // A flush follows every state chunk, so whatever has been written is on disk up to this chunk.
    if (!demo_chunk_write(d->writer.file, &d->writer.last_length, tick, demo_chunk_states, d->payload.data(),
                          (int)d->payload.size()) ||
        file_flush(d->writer.file) != 0)
        stop_on_error(d);
}

void write_chunk(Demo* d, int tick, int type, const void* payload, int length) {
    if (!d->writer.file) return;
    if (!demo_chunk_write(d->writer.file, &d->writer.last_length, tick, type, payload, length)) stop_on_error(d);
}

// The gate drop the header carries while recording many riders: a little
// early, by an amount that changes with the moment the recording starts.
int early_gate_drop(int riders, int gate_drop) {
    // Changes nothing for 16 riders or fewer, or for a gate drop above 9999. Otherwise k comes
    // from the fractional part of the game clock taken in 1/65536 steps and masked to 0..63, so
    // the header value lies 32 to 95 below the real gate drop. demo_close_recording writes the
    // real value over it when the header length still matches.
    if (riders <= 16 || gate_drop > 9999) return gate_drop;
    double whole;
    double frac = std::modf(g_game_clock, &whole);
    // modf gives a negative fraction for a negative clock; adding 1 brings it into [0,1).
    if (frac < 0) frac += 1;
    uint64_t f = (uint64_t)(frac * 65536);
    int k = (int)(((f * 119093684ull + 49380ull) >> 26) & 63);
    return gate_drop - 32 - k;
}

void record_tick(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    if (!d->writer.file) return;
    d->writer.now = race->now;
    // States are sampled on every 4th race tick, and riders whose slot has emptied are skipped.
    if (race->now % sample_every == 0) {
        for (int i = 0; i < d->writer.header.riders; i++) {
            int s = d->writer.slot_of[i];
            const Rider* r = sim->riders[s];
            if (!r) continue;
            CompactState st;
            // extent and y_min come from the terrain when recording starts and stay fixed for the
            // whole recording.
            compact_state_write(r, d->writer.extent, d->writer.y_min, &st);
            state_history_add(histories, s, race->now, st.bytes, compact_state_size);
        }
    }
    // Every 16th tick is also a sampled tick, so the states taken just above go out in this chunk.
    if (race->now % chunk_every == 0) write_pending(d, histories, race->now);
}

// ------------------------------------------------------------ reading

void close_reader(Demo* d) {
    if (d->reader.file) file_close(d->reader.file);
    // Resetting the reader clears its header, offsets, slot map, silent flags and ghost flag
    // together.
    d->reader = DemoReader{};
}

// Reads the payload of a chunk of LENGTH bytes: a state chunk whole, any
// other only its first 1023 bytes, the rest skipped. False when cut short.
bool read_payload(Demo* d, const DemoChunkHead& head) {
    // The skip below is computed from reader.offset, which still points at this chunk's head
    // because read_chunks advances it only after this call.
    int keep = head.type == demo_chunk_states ? head.length : std::min(head.length, demo_text_payload_max);
    d->payload.resize((size_t)keep);
    if (keep > 0 && file_read(d->reader.file, d->payload.data(), keep) != keep) return false;
    if (keep < head.length && !file_seek(d->reader.file, d->reader.offset + demo_chunk_header + head.length))
        return false;
    return true;
}

void add_state(Demo* d, StateHistories* histories, Race* race, int slot, int tick, const uint8_t* state, int length) {
    if (!state_history_add(histories, slot, tick, state, length)) return;
    // A rejected state leaves the version and the remote tick untouched, and any demo version
    // other than 4 marks the history as version 5.
    histories->slot[slot].version = d->reader.header.version == 4 ? 4 : 5;
    // remote_state_tick only ever moves forward.
    race->remote_state_tick[slot] = std::max(race->remote_state_tick[slot], state_history_newest_tick(histories, slot));
}

void apply_states(Demo* d, StateHistories* histories, Race* race, const uint8_t* p, int length) {
    // A payload that does not divide into whole records is ignored entirely.
    if (length % demo_state_record != 0) return;
    for (int at = 0; at < length; at += demo_state_record) {
        int index = p[at];
        // The tick is read as signed, so a value with the top bit set comes out negative and is
        // dropped below.
        int tick = (int32_t)get32(p + at + 1);
        // Records with an unknown rider index or an out-of-range tick are dropped one by one, and
        // the rest of the chunk still applies.
        if (index >= d->reader.header.riders || tick < 0 || tick > max_demo_tick) continue;
        int slot = d->reader.slot_of[index];
        // Demo riders that were never mapped hold no_slot, so their records end here.
        if (slot < 0 || slot >= rider_slot_count) continue;
        // tick_offset moves a ghost's ticks onto the current race clock; it is set only for a
        // ghost.
        add_state(d, histories, race, slot, tick + d->reader.tick_offset, p + at + 5, compact_state_size);
    }
}

void handle_chunk(Demo* d, StateHistories* histories, Race* race, Sim* sim, const DemoChunkHead& head,
                  long chunk_offset) {
    const uint8_t* p = d->payload.data();
    int n = (int)d->payload.size();
    switch (head.type) {
    case demo_chunk_states:
        apply_states(d, histories, race, p, n);
        break;
    case demo_chunk_message: {
        char text[demo_text_payload_max + 1];
        // read_payload keeps at most demo_text_payload_max bytes of any non-state chunk, so the
        // copy and its terminator fit in TEXT.
        memcpy(text, p, (size_t)n);
        text[n] = 0;
        demo_sanitise(text);
        show_message("%s", text);
        break;
    }
    case demo_chunk_erode: {
        char text[demo_text_payload_max + 1];
        memcpy(text, p, (size_t)n);
        text[n] = 0;
        int value;
        // The rate is clamped to -1..102400, and text that does not parse leaves the rate as it
        // was.
        if (sscanf(text, "erode %d", &value) == 1) race->erosion_rate = std::clamp(value, -1, 100 * 1024);
        break;
    }
    case demo_chunk_strokes:
        // Ruts are dug once: a chunk read again after a rewind is passed over.
        if (chunk_offset >= d->reader.strokes_done && sim->terrain) {
            erosion_queue_payload(&race->erosion, p, (size_t)n, sim->terrain->world_size);
            d->reader.strokes_done = chunk_offset + demo_chunk_header + head.length;
            d->reader.strokes_applied++;
        }
        break;
    default:
        break;  // script messages wait for the track script; others are unknown
    }
}

void read_chunks(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    // The loop stops after 128 chunks, at the end of the demo, or when the next chunk lies more
    // than 64 ticks ahead.
    for (int n = 0; n < chunks_per_tick && !d->reader.ended; n++) {
        // Until the first state chunk has been read nothing is held back. For example, at race
        // tick 100 a next chunk at tick 180 waits (100 < 116), and at tick 116 it is read.
        if (d->reader.first_state_tick >= 0 && race->now < d->reader.next_chunk_tick - read_ahead) return;
        long at = d->reader.offset;
        DemoChunkHead head;
        // An unreadable head, an out-of-range tick or a payload cut short ends playback.
        if (!demo_chunk_read_head(d->reader.file, at, d->reader.file_size, d->reader.last_length, &head) ||
            head.tick < 0 || head.tick > max_demo_tick || !read_payload(d, head)) {
            d->reader.ended = true;
            return;
        }
        // The chunk's length is kept for the next head read and for walk_back's backward chain.
        d->reader.offset = at + demo_chunk_header + head.length;
        d->reader.last_length = head.length;
        // The first state chunk fixes the timing. A ghost keeps the race clock and stores the
        // difference: race tick 500 with a first chunk at 16 gives offset 484, so a state at tick
        // 32 lands at 516. Plain playback instead jumps the race and sim clocks to the chunk's
        // tick.
        if (head.type == demo_chunk_states && d->reader.first_state_tick < 0) {
            d->reader.first_state_tick = head.tick;
            if (d->reader.ghost) {
                d->reader.tick_offset = race->now - head.tick;
            } else {
                race->now = head.tick;
                sim->tick = head.tick;
            }
        }
        // The chunk's own start offset AT is passed in, and the stroke check compares it with
        // strokes_done.
        handle_chunk(d, histories, race, sim, head, at);
        if (d->reader.first_state_tick >= 0) d->reader.next_chunk_tick = head.tick + d->reader.tick_offset;
    }
}

// Versions 4 and 5: a record per rider for every tick.
void read_old_records(Demo* d, StateHistories* histories, Race* race) {
    int riders = d->reader.header.riders, size = record_size(d->reader.header.version);
    if (riders <= 0) return;
    // Old demos start at the race clock of the first read.
    if (d->reader.old_next_tick < 0) d->reader.old_next_tick = race->now;
    uint8_t rec[compact_state_size];
    // Whole ticks are read until the reader is 7 ticks past the race clock: at tick 100 with
    // old_next_tick 95, ticks 95 through 107 are read.
    while (!d->reader.ended && race->now >= d->reader.old_next_tick - 7) {
        for (int i = 0; i < riders; i++) {
            if (file_read(d->reader.file, rec, size) != size) {
                // This rider and those after it have no record for the tick.
                for (int k = i; k < riders; k++)
                    if (d->reader.slot_of[k] >= 0 && d->reader.slot_of[k] < rider_slot_count)
                        d->reader.silent[d->reader.slot_of[k]] = true;
                d->reader.ended = true;
                return;
            }
            d->reader.offset += size;
            add_state(d, histories, race, d->reader.slot_of[i], d->reader.old_next_tick, rec, size);
        }
        d->reader.old_next_tick++;
    }
}

void read_due(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    if (!d->reader.file || d->reader.ended) return;
    // Any version other than 6 is read as fixed per-tick records.
    if (d->reader.header.version == 6)
        read_chunks(d, histories, race, sim);
    else
        read_old_records(d, histories, race);
}

// The demo riders took the remote slots in slot order.
void map_demo_riders(Demo* d, const Race* race) {
    // Demo riders beyond those placed keep no_slot.
    for (int& s : d->reader.slot_of) s = no_slot;
    int i = 0;
    // Pairs the i-th placed demo rider with the i-th remote slot in ascending slot order.
    for (int s = 0; s < rider_slot_count && i < d->reader.placed; s++)
        if (race->slot_kind[s] == slot_remote) d->reader.slot_of[i++] = s;
}
}  // namespace

// ------------------------------------------------------------ the race

namespace {
// A paint name read from a demo, into OUT when it is one the rider may be
// drawn in: a data file's "@" name that stays inside the searched
// directories. Anything else (a path, a name climbing out) is left out and
// the rider wears the bike's own paint there.
void take_paint(const char* name, char* out, size_t size) {
    out[0] = 0;
    // A name that would not fit in OUT is dropped rather than shortened.
    if (name[0] != '@' || !name[1] || !file_name_is_safe(name + 1) || strlen(name) >= size) return;
    snprintf(out, size, "%s", name);
}

// A paint name for the header: left empty when it could not be read back
// as the same name (a field separator or a control character in it).
void put_paint(const char* name, char* out, size_t size) {
    out[0] = 0;
    for (const char* p = name; *p; p++)
        if (*p == '|' || (unsigned char)*p < 32 || *p == 127) return;
    // Likewise, a name too long for the field is left empty, never cut.
    if (strlen(name) < size) snprintf(out, size, "%s", name);
}
}  // namespace

bool demo_next_entrant(Demo* d, Entrant* e) {
    // Entrants come out in header order, one per call, until every header rider has been placed.
    if (!d->reader.file || d->reader.placed >= d->reader.header.riders) return false;
    const DemoRiderProfile& p = d->reader.header.rider[d->reader.placed++];
    *e = Entrant{};
    snprintf(e->bike, sizeof e->bike, "%s", p.bike);
    snprintf(e->number, sizeof e->number, "%s", p.number);
    snprintf(e->name, sizeof e->name, "%s", p.name);
    take_paint(p.gear, e->paints[entrant_paint_body], sizeof e->paints[0]);
    take_paint(p.helmet, e->paints[entrant_paint_helmet], sizeof e->paints[0]);
    take_paint(p.bike_gfx, e->paints[entrant_paint_bike], sizeof e->paints[0]);
    take_paint(p.wheel_gfx, e->paints[entrant_paint_wheels], sizeof e->paints[0]);
    return true;
}

void demo_race_started(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    if (race->play_demo && d->reader.file) {
        map_demo_riders(d, race);
        // The first states set the clock before the first tick, and the
        // riders stand where they are at once.
        read_due(d, histories, race, sim);
        state_history_pose_remote(histories, race, sim, race->now);
    } else if (!race->time_trial) {
        // A time trial keeps its reader for the ghost, while any other race that plays no demo
        // closes it.
        close_reader(d);
    }
    // Recording starts only after playback setup, so demo_start_recording's same-file check sees
    // the open reader.
    if (race->record_demo) demo_start_recording(d, histories, race, sim, nullptr);
}

void demo_tick(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    // Recording runs before reading on every tick.
    record_tick(d, histories, race, sim);
    read_due(d, histories, race, sim);
}

void demo_record_stroke(Demo* d, int tick, const uint8_t* payload, int size) {
    write_chunk(d, tick, demo_chunk_strokes, payload, size);
}

void demo_trial_close(Demo* d, StateHistories* histories) {
    // Closing the recording writes its pending states and its header before the reader goes.
    demo_close_recording(d, histories);
    close_reader(d);
}

void demo_trial_keep_lap(const Race* race, bool faster) {
    std::string fastlap = "@" + race->track_dir + "/fastlap.zrdemo";
    // Whether a fast lap exists is found by opening it for reading.
    ZFile* f = file_open(fastlap.c_str(), "rb");
    bool have_fastlap = f != nullptr;
    if (f) file_close(f);
    // With an existing fast lap, only a faster lap replaces it; without one, the last lap always
    // becomes the fast lap.
    if (have_fastlap && !faster) return;
    // "lastlap" is copied over "fastlap" in 1024-byte blocks.
    std::string from = "@" + race->track_dir + "/lastlap.zrdemo";
    ZFile* in = file_open(from.c_str(), "rb");
    if (!in) return;
    // Written through a temporary file, so a failed copy leaves the old fast lap in place.
    ZFile* out = file_create_safe(fastlap.c_str());
    if (out) {
        char block[1024];
        int n;
        while ((n = file_read(in, block, sizeof block)) > 0) file_write(out, block, n);
        if (!file_commit(out)) log_printf("Can't write '%s'\n", fastlap.c_str());
    }
    file_close(in);
}

void demo_trial_open_ghost(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    std::string name = "@" + race->track_dir + "/fastlap.zrdemo";
    DemoHeader h;
    if (!demo_open_playback(d, name.c_str(), &h)) return;
    d->reader.ghost = true;
    Setup defaults;
    setup_defaults(&defaults);
    // With timing, each ghost's gate history is cut to first-1 gates.
    int first = race_has_timing(race) ? race_first_lap_gates(race) : 0;
    // Ghost riders take slots 1, 2, … in header order, and slot 0 is not used.
    for (int i = 0; i < h.riders && 1 + i < rider_slot_count; i++) {
        int slot = 1 + i;
        Entrant e;
        demo_next_entrant(d, &e);
        Rider* r = race_create_rider(sim, slot, slot_remote, e, &defaults, 0, 0, 0);
        // A rider that cannot be created leaves its demo index at no_slot, so its states are
        // dropped.
        if (!r) continue;
        race->slot_kind[slot] = slot_remote;
        race->entrant[slot] = e;
        race->remote_state_tick[slot] = race->now;
        d->reader.slot_of[i] = slot;
        if (first > 0) race_cut_history(race, slot, first - 1);
    }
    // Posed where the lap starts at once, not seen where it was made.
    read_due(d, histories, race, sim);
    state_history_pose_remote(histories, race, sim, race->now);
}

void demo_trial_start_recording(Demo* d, StateHistories* histories, Race* race, Sim* sim) {
    std::string name = "@" + race->track_dir + "/lastlap.zrdemo";
    demo_start_recording(d, histories, race, sim, name.c_str());
}

// ------------------------------------------------------------ playback and recording

bool demo_open_playback(Demo* d, const char* name, DemoHeader* out) {
    // Any earlier reader is closed first, even when this open fails.
    close_reader(d);
    ZFile* f = file_open(name, "rb");
    if (!f) return false;
    DemoHeader& h = d->reader.header;
    long body = 0;
    if (!demo_header_parse(f, &h, &body)) {
        file_close(f);
        // Clears the partly parsed header as well.
        d->reader = DemoReader{};
        return false;
    }
    d->reader.file = f;
    // The file's identity is kept so that recording can refuse to write over it.
    d->reader.identity = file_identity(f, &d->reader.device, &d->reader.inode);
    d->reader.header_length = body;
    d->reader.offset = body;
    // file_size is -1 for gzip data, and the seek clamp in demo_seek checks for that.
    d->reader.file_size = file_length(f);
    for (int& s : d->reader.slot_of) s = no_slot;
    if (out) *out = h;
    return true;
}

void demo_close_playback(Demo* d) { close_reader(d); }
bool demo_playing(const Demo* d) { return d->reader.file != nullptr; }
int demo_playing_version(const Demo* d) { return d->reader.file ? d->reader.header.version : 0; }
bool demo_rider_silent(const Demo* d, int slot) {
    return d->reader.file && slot >= 0 && slot < rider_slot_count && d->reader.silent[slot];
}
bool demo_recording(const Demo* d) { return d->writer.file != nullptr; }

void demo_shift_backups(int backups) {
    // At most 100 backups are kept. With 3: default01 becomes default02, default00 becomes
    // default01, and default becomes default00.
    backups = std::min(backups, 100);
    if (backups <= 0) return;
    char from[64], to[64];
    for (int n = backups - 2; n >= 0; n--) {
        snprintf(from, sizeof from, "@demos/default%02d.zrdemo", n);
        snprintf(to, sizeof to, "@demos/default%02d.zrdemo", n + 1);
        file_rename(from, to);
    }
    file_rename(default_demo, "@demos/default00.zrdemo");
}

bool demo_start_recording(Demo* d, StateHistories* histories, Race* race, Sim* sim, const char* name) {
    demo_close_recording(d, histories);
    std::string target = name ? name : default_demo;
    // The file being played must not be written over: compared by what it
    // is on the disk, not by name (another name may reach the same file).
    char path[1100];
    struct stat st;
    // The check is skipped when the reader's identity is unknown, when the target has no home
    // path, or when the target does not exist yet.
    if (d->reader.file && d->reader.identity && file_home_path(target.c_str(), path, sizeof path) &&
        stat(path, &st) == 0 && (uint64_t)st.st_dev == d->reader.device && (uint64_t)st.st_ino == d->reader.inode) {
        show_message("Can't record and play from same file - recording disabled");
        race->record_demo = false;
        return false;
    }
    // Backups are shifted only for the default name, and only when demo_backups is above 0.
    if (!name) demo_shift_backups(config_int("demo_backups", 0));
    // Written in place, not through a temporary file: a game that dies in
    // the race leaves the demo under its own name, readable up to the last
    // chunk flushed. The backups keep the recordings before it.
    ZFile* f = file_home_path(target.c_str(), path, sizeof path) ? file_open(path, "wb") : nullptr;
    if (!f) {
        show_message("Can't record demo '%.900s'", target.c_str());
        return false;
    }
    DemoWriter& w = d->writer;
    // The whole writer is reset, so a rename_to from an earlier recording does not carry over.
    w = DemoWriter{};
    w.file = f;
    w.target = target;
    w.time_trial = race->time_trial;
    w.now = race->now;
    // Without terrain, both values are 0.
    w.extent = sim->terrain ? sim->terrain->world_size : 0;
    w.y_min = sim->terrain ? sim->terrain->min_height : 0;
    DemoHeader& h = w.header;
    h = DemoHeader{};
    h.time_limit = race->time_limit;
    h.laps = race->laps;
    h.gate_drop = race->gate_drop_tick;
    snprintf(h.track, sizeof h.track, "%s", race->track_dir.c_str());
    for (int s = 0; s < rider_slot_count; s++) {
        int kind = race->slot_kind[s];
        // Only present local and robot riders are recorded; remote riders, including those of a
        // demo being played, are not.
        if (!sim->riders[s] || (kind != slot_local && kind != slot_robot)) continue;
        DemoRiderProfile& p = h.rider[h.riders];
        const Entrant& e = race->entrant[s];
        snprintf(p.bike, sizeof p.bike, "%s", e.bike);
        snprintf(p.number, sizeof p.number, "%s", e.number);
        snprintf(p.name, sizeof p.name, "%s", e.name);
        put_paint(e.paints[entrant_paint_body], p.gear, sizeof p.gear);
        put_paint(e.paints[entrant_paint_bike], p.bike_gfx, sizeof p.bike_gfx);
        put_paint(e.paints[entrant_paint_wheels], p.wheel_gfx, sizeof p.wheel_gfx);
        put_paint(e.paints[entrant_paint_helmet], p.helmet, sizeof p.helmet);
        // slot_of maps each demo index back to its race slot, and h.riders is the next index.
        w.slot_of[h.riders++] = s;
        // Samples taken before the start are dropped, so the first chunk holds only this
        // recording.
        histories->slot[s].unsaved = 0;
    }
    // The first header carries the early gate drop, and its length is kept so that close can
    // overwrite it in place.
    std::string text = demo_header_text(h, early_gate_drop(h.riders, h.gate_drop));
    w.header_length = (long)text.size();
    if (file_write(f, text.data(), (int)text.size()) != (int)text.size()) {
        stop_on_error(d);
        return false;
    }
    // The ruts dug while recording are dug again on playback.
    if (race->erosion_rate > 0) {
        char erode[32];
        int n = snprintf(erode, sizeof erode, "erode %d", race->erosion_rate);
        // Written at the current tick, before any state chunk.
        write_chunk(d, race->now, demo_chunk_erode, erode, n);
    }
    if (d->writer.file) file_flush(d->writer.file);
    return d->writer.file != nullptr;
}

void demo_close_recording(Demo* d, StateHistories* histories) {
    DemoWriter& w = d->writer;
    if (!w.file) return;
    // Pending states go out at the last recorded tick. A write failure there has already closed
    // the file, and the check below returns.
    write_pending(d, histories, w.now);
    if (!w.file) return;
    // The true header, only where it fits exactly over the first one.
    std::string text = demo_header_text(w.header, w.header.gate_drop);
    // A header of a different length would run into the first chunk, so it is left as first
    // written.
    if ((long)text.size() == w.header_length) {
        if (!file_seek(w.file, 0) || file_write(w.file, text.data(), (int)text.size()) != (int)text.size())
            log_printf("Can't rewrite the header of '%s'\n", w.target.c_str());
    } else {
        log_printf("Demo header of '%s' changed length; kept as first written\n", w.target.c_str());
    }
    // Both the flush result and the stream error flag count. On failure the file stays but is not
    // renamed.
    bool ok = file_flush(w.file) == 0 && !file_error(w.file);
    file_close(w.file);
    w.file = nullptr;
    if (!ok) {
        show_message("Error writing demo '%.900s'", w.target.c_str());
    } else if (!w.rename_to.empty()) {
        // The rename waits until the file is closed.
        if (!file_rename(w.target.c_str(), w.rename_to.c_str()))
            show_message("Can't rename demo to '%.900s'", w.rename_to.c_str());
    }
    w.rename_to.clear();
}

const char* demo_set_name(Demo* d, const char* name, bool time_trial) {
    // Refused while not recording and in time trials; the new name only takes effect when the
    // recording closes.
    if (!d->writer.file || time_trial || d->writer.time_trial) return "Not currently recording a demo";
    size_t n = strlen(name);
    if (n > 1016) return "Name too long";
    std::string to = std::string("@demos/") + name;
    // ".zrdemo" is appended unless the name already ends with it: "race" becomes
    // "@demos/race.zrdemo".
    if (n < 7 || strcmp(name + n - 7, ".zrdemo") != 0) to += ".zrdemo";
    d->writer.rename_to = to;
    return "Demo name updated";
}

DemoReadStats demo_read_stats(const Demo* d) {
    DemoReadStats s;
    s.offset = d->reader.offset;
    s.strokes_done = d->reader.strokes_done;
    s.strokes_applied = d->reader.strokes_applied;
    s.next_chunk_tick = d->reader.next_chunk_tick;
    return s;
}

namespace {
// Backward along the length chain to the first chunk (from the read
// offset back) whose tick is at or before TARGET. A chain that does not
// strictly step back inside the body restarts at the body's start.
void walk_back(Demo* d, int target) {
    long off = d->reader.offset;
    int length = d->reader.last_length;  // of the chunk that ends at OFF
    bool found = false;
    while (off > d->reader.header_length) {
        long start = off - demo_chunk_header - (long)length;
        // The walk stops on a negative length, a start outside the body, a start that fails to
        // step back, or a failed seek.
        if (length < 0 || start < d->reader.header_length || start >= off || !file_seek(d->reader.file, start)) break;
        uint8_t head[demo_chunk_header];
        if (file_read(d->reader.file, head, sizeof head) != (int)sizeof head) break;
        // The first word of a chunk head, XORed with that chunk's own length, gives the length of
        // the chunk before it; the top bit is masked off below.
        uint32_t before = get32(head) ^ (uint32_t)length;
        int tick = (int32_t)get32(head + 4);
        // A recovered length larger than any state payload means the chain is broken, except at
        // the first chunk of the body.
        if (before > (uint32_t)demo_states_payload_max && start > d->reader.header_length) break;
        off = start;
        length = (int)(before & 0x7fffffff);
        // The walk stops at the first chunk whose tick is at or before the target, or at the start
        // of the body.
        if (tick + d->reader.tick_offset <= target || off == d->reader.header_length) {
            found = true;
            break;
        }
    }
    // When the walk fails or reaches the start, playback restarts from the first chunk with no
    // previous length.
    if (!found || off == d->reader.header_length) {
        off = d->reader.header_length;
        length = 0;
    }
    d->reader.offset = off;
    d->reader.last_length = length;
    file_seek(d->reader.file, off);
    // Clearing ended lets a demo that has finished play again after a rewind.
    d->reader.ended = false;
}
}  // namespace

DemoSeek demo_seek(Demo* d, StateHistories* histories, Race* race, Sim* sim, double seconds, int* until) {
    // Refused while recording, for a ghost, and while any local or robot rider is in the race.
    if (!d->reader.file || d->writer.file || d->reader.ghost) return demo_seek_refused;
    for (int s = 0; s < rider_slot_count; s++)
        if (sim->riders[s] && race->slot_kind[s] != slot_remote) return demo_seek_refused;
    int version = d->reader.header.version;
    // The target tick: at tick 1000, a seek of -2 s gives 1000 - 1 - 256 = 743.
    long long t = (long long)(race->now - 1 + seconds / tick_seconds);
    if (t < 0) t = 0;
    // Forward seeks in version 6, or with accurate_skip, move nothing here. The caller races on to
    // *until (1256 for +2 s at tick 1000), applying every chunk on the way.
    if (seconds > 0 && (version == 6 || d->accurate_skip)) {
        // On by racing: everything read on the way is applied in order.
        *until = (int)(race->now + seconds / tick_seconds);
        return demo_seek_race_on;
    }
    if (version == 6) {
        // Chunks are re-read from 64 ticks before the target, so histories are filled when the
        // clock gets there; target 743 walks back to a chunk at or before tick 679.
        walk_back(d, t < read_ahead ? 0 : (int)t - read_ahead);
        d->reader.next_chunk_tick = (int)t;
    } else {
        // Old records have a fixed size, so the offset is the header length plus riders × tick ×
        // record size, clamped to the file size when that is known. With 2 riders and tick 743,
        // the offset is the header plus 1486 records.
        long long offset = d->reader.header_length +
                           (long long)d->reader.header.riders * t * record_size(version);
        if (d->reader.file_size >= 0 && offset > d->reader.file_size) offset = d->reader.file_size;
        d->reader.offset = (long)offset;
        d->reader.ended = !file_seek(d->reader.file, d->reader.offset);
        d->reader.old_next_tick = (int)t;
        // Silent flags are reset, since riders may have records again at the new position.
        for (bool& s : d->reader.silent) s = false;
    }
    // Gates passed after the target are passed again.
    for (int s = 0; s < rider_slot_count; s++) {
        const std::vector<int>& g = race->gate_ticks[s];
        // For example, gates passed at 500, 700 and 900 with target 743 keep the first two.
        int keep = (int)g.size();
        while (keep > 0 && g[(size_t)keep - 1] > t) keep--;
        if (keep < (int)g.size()) race_cut_history(race, s, keep);
    }
    // Results are reopened and standings recomputed after the cut.
    race->results_final = false;
    race_update_standings(race);
    race->now = (int)t;
    sim->tick = race->now;
    // Every history is cleared, so only states read from the new position are used for posing.
    state_history_clear_all(histories);
    for (int s = 0; s < rider_slot_count; s++)
        if (race->slot_kind[s] == slot_remote) race->remote_state_tick[s] = race->now;
    // Read at once, so the riders have states at the new clock.
    read_due(d, histories, race, sim);
    return demo_seek_moved;
}
