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
constexpr int chunks_per_tick = 128;
// Ticks beyond this in a demo are damage (the race clock would overflow).
constexpr int max_demo_tick = 1 << 30;
const char* const default_demo = "@demos/default.zrdemo";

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

DemoWriter g_writer;
// The width of the field the race rides (strokes are coded against it).
float g_field_width = 0;
DemoReader g_reader;
// --accurate-skip: a version 4 or 5 demo skips on by racing too.
bool g_accurate_skip = false;
std::vector<uint8_t> g_payload;

int record_size(int version) { return version == 4 ? compact_state_size_v4 : compact_state_size; }

void put32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// ------------------------------------------------------------ writing

void stop_on_error() {
    if (!g_writer.file) return;
    show_message("Error writing demo - recording stopped");
    // What was written is kept: the reader stops at a chunk cut short.
    if (!file_commit_partial(g_writer.file)) log_printf("Can't keep '%s'\n", g_writer.target.c_str());
    g_writer.file = nullptr;
}

// One state chunk with every recorded rider's unsaved states.
void write_pending(int tick) {
    if (!g_writer.file) return;
    g_payload.clear();
    for (int i = 0; i < g_writer.header.riders; i++) {
        StateHistory& h = g_state_history[g_writer.slot_of[i]];
        for (int k = h.unsaved - 1; k >= 0; k--) {
            const StateEntry& e = h.entry[(h.newest - k + state_history_size) % state_history_size];
            if (e.tick < 0) continue;
            uint8_t rec[demo_state_record];
            rec[0] = (uint8_t)i;
            put32(rec + 1, (uint32_t)e.tick);
            memcpy(rec + 5, e.state, compact_state_size);
            g_payload.insert(g_payload.end(), rec, rec + demo_state_record);
        }
        h.unsaved = 0;
    }
    if (g_payload.empty()) return;
    if (!demo_chunk_write(g_writer.file, &g_writer.last_length, tick, demo_chunk_states, g_payload.data(),
                          (int)g_payload.size()) ||
        file_flush(g_writer.file) != 0)
        stop_on_error();
}

void write_chunk(int tick, int type, const void* payload, int length) {
    if (!g_writer.file) return;
    if (!demo_chunk_write(g_writer.file, &g_writer.last_length, tick, type, payload, length)) stop_on_error();
}

// The gate drop the header carries while recording many riders: a little
// early, by an amount that changes with the moment the recording starts.
int early_gate_drop(int riders, int gate_drop) {
    if (riders <= 16 || gate_drop > 9999) return gate_drop;
    double whole;
    double frac = std::modf(g_game_clock, &whole);
    if (frac < 0) frac += 1;
    uint64_t f = (uint64_t)(frac * 65536);
    int k = (int)(((f * 119093684ull + 49380ull) >> 26) & 63);
    return gate_drop - 32 - k;
}

void record_tick(Race* race, Sim* sim) {
    if (!g_writer.file) return;
    g_writer.now = race->now;
    if (race->now % sample_every == 0) {
        for (int i = 0; i < g_writer.header.riders; i++) {
            int s = g_writer.slot_of[i];
            const Rider* r = sim->riders[s];
            if (!r) continue;
            CompactState st;
            compact_state_write(r, g_writer.extent, g_writer.y_min, &st);
            state_history_add(s, race->now, st.bytes, compact_state_size);
        }
    }
    if (race->now % chunk_every == 0) write_pending(race->now);
}

// ------------------------------------------------------------ reading

void close_reader() {
    if (g_reader.file) file_close(g_reader.file);
    g_reader = DemoReader{};
}

// Reads the payload of a chunk of LENGTH bytes: a state chunk whole, any
// other only its first 1023 bytes, the rest skipped. False when cut short.
bool read_payload(const DemoChunkHead& head) {
    int keep = head.type == demo_chunk_states ? head.length : std::min(head.length, demo_text_payload_max);
    g_payload.resize((size_t)keep);
    if (keep > 0 && file_read(g_reader.file, g_payload.data(), keep) != keep) return false;
    if (keep < head.length && !file_seek(g_reader.file, g_reader.offset + demo_chunk_header + head.length))
        return false;
    return true;
}

void add_state(Race* race, int slot, int tick, const uint8_t* state, int length) {
    if (!state_history_add(slot, tick, state, length)) return;
    g_state_history[slot].version = g_reader.header.version == 4 ? 4 : 5;
    race->remote_state_tick[slot] = std::max(race->remote_state_tick[slot], state_history_newest_tick(slot));
}

void apply_states(Race* race, const uint8_t* p, int length) {
    if (length % demo_state_record != 0) return;
    for (int at = 0; at < length; at += demo_state_record) {
        int index = p[at];
        int tick = (int32_t)get32(p + at + 1);
        if (index >= g_reader.header.riders || tick < 0 || tick > max_demo_tick) continue;
        int slot = g_reader.slot_of[index];
        if (slot < 0 || slot >= rider_slot_count) continue;
        add_state(race, slot, tick + g_reader.tick_offset, p + at + 5, compact_state_size);
    }
}

void handle_chunk(Race* race, Sim* sim, const DemoChunkHead& head, long chunk_offset) {
    const uint8_t* p = g_payload.data();
    int n = (int)g_payload.size();
    switch (head.type) {
    case demo_chunk_states:
        apply_states(race, p, n);
        break;
    case demo_chunk_message: {
        char text[demo_text_payload_max + 1];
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
        if (sscanf(text, "erode %d", &value) == 1) race->erosion_rate = std::clamp(value, -1, 100 * 1024);
        break;
    }
    case demo_chunk_strokes:
        // Ruts are dug once: a chunk read again after a rewind is passed over.
        if (chunk_offset >= g_reader.strokes_done && sim->terrain) {
            erosion_queue_payload(&race->erosion, p, (size_t)n, sim->terrain->world_size);
            g_reader.strokes_done = chunk_offset + demo_chunk_header + head.length;
            g_reader.strokes_applied++;
        }
        break;
    default:
        break;  // script messages wait for the track script; others are unknown
    }
}

void read_chunks(Race* race, Sim* sim) {
    for (int n = 0; n < chunks_per_tick && !g_reader.ended; n++) {
        if (g_reader.first_state_tick >= 0 && race->now < g_reader.next_chunk_tick - read_ahead) return;
        long at = g_reader.offset;
        DemoChunkHead head;
        if (!demo_chunk_read_head(g_reader.file, at, g_reader.file_size, g_reader.last_length, &head) ||
            head.tick < 0 || head.tick > max_demo_tick || !read_payload(head)) {
            g_reader.ended = true;
            return;
        }
        g_reader.offset = at + demo_chunk_header + head.length;
        g_reader.last_length = head.length;
        if (head.type == demo_chunk_states && g_reader.first_state_tick < 0) {
            g_reader.first_state_tick = head.tick;
            if (g_reader.ghost) {
                g_reader.tick_offset = race->now - head.tick;
            } else {
                race->now = head.tick;
                sim->tick = head.tick;
            }
        }
        handle_chunk(race, sim, head, at);
        if (g_reader.first_state_tick >= 0) g_reader.next_chunk_tick = head.tick + g_reader.tick_offset;
    }
}

// Versions 4 and 5: a record per rider for every tick.
void read_old_records(Race* race) {
    int riders = g_reader.header.riders, size = record_size(g_reader.header.version);
    if (riders <= 0) return;
    if (g_reader.old_next_tick < 0) g_reader.old_next_tick = race->now;
    uint8_t rec[compact_state_size];
    while (!g_reader.ended && race->now >= g_reader.old_next_tick - 7) {
        for (int i = 0; i < riders; i++) {
            if (file_read(g_reader.file, rec, size) != size) {
                // This rider and those after it have no record for the tick.
                for (int k = i; k < riders; k++)
                    if (g_reader.slot_of[k] >= 0 && g_reader.slot_of[k] < rider_slot_count)
                        g_reader.silent[g_reader.slot_of[k]] = true;
                g_reader.ended = true;
                return;
            }
            g_reader.offset += size;
            add_state(race, g_reader.slot_of[i], g_reader.old_next_tick, rec, size);
        }
        g_reader.old_next_tick++;
    }
}

void read_due(Race* race, Sim* sim) {
    if (!g_reader.file || g_reader.ended) return;
    if (g_reader.header.version == 6)
        read_chunks(race, sim);
    else
        read_old_records(race);
}

// ------------------------------------------------------------ hooks

bool demo_entrant(Race*, Entrant* e) {
    if (!g_reader.file || g_reader.placed >= g_reader.header.riders) return false;
    const DemoRiderProfile& p = g_reader.header.rider[g_reader.placed++];
    snprintf(e->bike, sizeof e->bike, "%s", p.bike);
    snprintf(e->number, sizeof e->number, "%s", p.number);
    snprintf(e->name, sizeof e->name, "%s", p.name);
    return true;
}

void clear_remote_states() {
    // A new race: the recording of the last one closes first.
    demo_close_recording(nullptr);
    state_history_clear_all();
}

// The demo riders took the remote slots in slot order.
void map_demo_riders(Race* race) {
    for (int& s : g_reader.slot_of) s = no_slot;
    int i = 0;
    for (int s = 0; s < rider_slot_count && i < g_reader.placed; s++)
        if (race->slot_kind[s] == slot_remote) g_reader.slot_of[i++] = s;
}

void race_started(Race* race, Sim* sim) {
    g_field_width = sim->terrain ? sim->terrain->world_size : 0;
    if (race->play_demo && g_reader.file) {
        map_demo_riders(race);
        // The first states set the clock before the first tick, and the
        // riders stand where they are at once.
        read_due(race, sim);
        state_history_pose_remote(race, sim, race->now);
    } else if (!race->time_trial) {
        close_reader();
    }
    if (race->record_demo) demo_start_recording(race, sim, nullptr);
}

void demo_tick(Race* race, Sim* sim) {
    record_tick(race, sim);
    read_due(race, sim);
}

void send_stroke(Race* race, const uint8_t* payload, int size) {
    write_chunk(race->now, demo_chunk_strokes, payload, size);
    erosion_queue_payload(&race->erosion, payload, (size_t)size, g_field_width);
}

void trial_close_demos(Race* race, Sim*) {
    demo_close_recording(race);
    close_reader();
}

void trial_open_ghost(Race* race, Sim* sim) {
    std::string name = "@" + race->track_dir + "/fastlap.zrdemo";
    DemoHeader h;
    if (!demo_open_playback(name.c_str(), &h)) return;
    g_reader.ghost = true;
    Setup defaults;
    setup_defaults(&defaults);
    int first = race_has_timing(race) ? race_first_lap_gates(race) : 0;
    for (int i = 0; i < h.riders && 1 + i < rider_slot_count; i++) {
        int slot = 1 + i;
        Entrant e;
        demo_entrant(race, &e);
        Rider* r = race_create_rider(sim, slot, slot_remote, e, &defaults, 0, 0, 0);
        if (!r) continue;
        race->slot_kind[slot] = slot_remote;
        race->entrant[slot] = e;
        race->remote_state_tick[slot] = race->now;
        g_reader.slot_of[i] = slot;
        if (first > 0) race_cut_history(race, slot, first - 1);
    }
    // Posed where the lap starts at once, not seen where it was made.
    read_due(race, sim);
    state_history_pose_remote(race, sim, race->now);
}

void trial_start_recording(Race* race, Sim* sim) {
    std::string name = "@" + race->track_dir + "/lastlap.zrdemo";
    demo_start_recording(race, sim, name.c_str());
}
}  // namespace

// ------------------------------------------------------------ the interface

void demo_install_hooks() {
    g_race_hooks.clear_remote_states = clear_remote_states;
    g_race_hooks.demo_entrant = demo_entrant;
    g_race_hooks.demo_race_started = race_started;
    g_race_hooks.pose_remote = state_history_pose_remote;
    g_race_hooks.send_stroke = send_stroke;
    g_race_hooks.demo_tick = demo_tick;
    g_race_hooks.trial_close_demos = trial_close_demos;
    g_race_hooks.trial_open_ghost = trial_open_ghost;
    g_race_hooks.trial_start_recording = trial_start_recording;
}

bool demo_open_playback(const char* name, DemoHeader* out) {
    close_reader();
    ZFile* f = file_open(name, "rb");
    if (!f) return false;
    DemoHeader& h = g_reader.header;
    long body = 0;
    if (!demo_header_parse(f, &h, &body)) {
        file_close(f);
        g_reader = DemoReader{};
        return false;
    }
    g_reader.file = f;
    g_reader.identity = file_identity(f, &g_reader.device, &g_reader.inode);
    g_reader.header_length = body;
    g_reader.offset = body;
    g_reader.file_size = file_length(f);
    for (int& s : g_reader.slot_of) s = no_slot;
    if (out) *out = h;
    return true;
}

void demo_close_playback() { close_reader(); }
bool demo_playing() { return g_reader.file != nullptr; }
int demo_playing_version() { return g_reader.file ? g_reader.header.version : 0; }
bool demo_rider_silent(int slot) {
    return g_reader.file && slot >= 0 && slot < rider_slot_count && g_reader.silent[slot];
}
void demo_set_accurate_skip(bool on) { g_accurate_skip = on; }
bool demo_recording() { return g_writer.file != nullptr; }

void demo_shift_backups(int backups) {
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

bool demo_start_recording(Race* race, Sim* sim, const char* name) {
    demo_close_recording(race);
    std::string target = name ? name : default_demo;
    // The file being played must not be written over: compared by what it
    // is on the disk, not by name (another name may reach the same file).
    char path[1100];
    struct stat st;
    if (g_reader.file && g_reader.identity && file_home_path(target.c_str(), path, sizeof path) &&
        stat(path, &st) == 0 && (uint64_t)st.st_dev == g_reader.device && (uint64_t)st.st_ino == g_reader.inode) {
        show_message("Can't record and play from same file - recording disabled");
        race->record_demo = false;
        return false;
    }
    if (!name) demo_shift_backups(config_int("demo_backups", 0));
    ZFile* f = file_create_safe(target.c_str());
    if (!f) {
        show_message("Can't record demo '%.900s'", target.c_str());
        return false;
    }
    DemoWriter& w = g_writer;
    w = DemoWriter{};
    w.file = f;
    w.target = target;
    w.time_trial = race->time_trial;
    w.now = race->now;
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
        if (!sim->riders[s] || (kind != slot_local && kind != slot_robot)) continue;
        DemoRiderProfile& p = h.rider[h.riders];
        snprintf(p.bike, sizeof p.bike, "%s", race->entrant[s].bike);
        snprintf(p.number, sizeof p.number, "%s", race->entrant[s].number);
        snprintf(p.name, sizeof p.name, "%s", race->entrant[s].name);
        w.slot_of[h.riders++] = s;
        g_state_history[s].unsaved = 0;
    }
    std::string text = demo_header_text(h, early_gate_drop(h.riders, h.gate_drop));
    w.header_length = (long)text.size();
    if (file_write(f, text.data(), (int)text.size()) != (int)text.size()) {
        stop_on_error();
        return false;
    }
    // The ruts dug while recording are dug again on playback.
    if (race->erosion_rate > 0) {
        char erode[32];
        int n = snprintf(erode, sizeof erode, "erode %d", race->erosion_rate);
        write_chunk(race->now, demo_chunk_erode, erode, n);
    }
    if (g_writer.file) file_flush(g_writer.file);
    return g_writer.file != nullptr;
}

void demo_close_recording(Race*) {
    DemoWriter& w = g_writer;
    if (!w.file) return;
    write_pending(w.now);
    if (!w.file) return;
    // The true header, only where it fits exactly over the first one.
    std::string text = demo_header_text(w.header, w.header.gate_drop);
    if ((long)text.size() == w.header_length) {
        if (!file_seek(w.file, 0) || file_write(w.file, text.data(), (int)text.size()) != (int)text.size())
            log_printf("Can't rewrite the header of '%s'\n", w.target.c_str());
    } else {
        log_printf("Demo header of '%s' changed length; kept as first written\n", w.target.c_str());
    }
    bool ok = file_flush(w.file) == 0 && !file_error(w.file) ? file_commit(w.file) : false;
    if (!ok && w.file) file_commit_partial(w.file);
    w.file = nullptr;
    if (!ok) {
        show_message("Error writing demo '%.900s'", w.target.c_str());
    } else if (!w.rename_to.empty()) {
        if (!file_rename(w.target.c_str(), w.rename_to.c_str()))
            show_message("Can't rename demo to '%.900s'", w.rename_to.c_str());
    }
    w.rename_to.clear();
}

const char* demo_set_name(const char* name, bool time_trial) {
    if (!g_writer.file || time_trial || g_writer.time_trial) return "Not currently recording a demo";
    size_t n = strlen(name);
    if (n > 1016) return "Name too long";
    std::string to = std::string("@demos/") + name;
    if (n < 7 || strcmp(name + n - 7, ".zrdemo") != 0) to += ".zrdemo";
    g_writer.rename_to = to;
    return "Demo name updated";
}

DemoReadStats demo_read_stats() {
    DemoReadStats s;
    s.offset = g_reader.offset;
    s.strokes_done = g_reader.strokes_done;
    s.strokes_applied = g_reader.strokes_applied;
    s.next_chunk_tick = g_reader.next_chunk_tick;
    return s;
}

namespace {
// Backward along the length chain to the first chunk (from the read
// offset back) whose tick is at or before TARGET. A chain that does not
// strictly step back inside the body restarts at the body's start.
void walk_back(int target) {
    long off = g_reader.offset;
    int length = g_reader.last_length;  // of the chunk that ends at OFF
    bool found = false;
    while (off > g_reader.header_length) {
        long start = off - demo_chunk_header - (long)length;
        if (length < 0 || start < g_reader.header_length || start >= off || !file_seek(g_reader.file, start)) break;
        uint8_t head[demo_chunk_header];
        if (file_read(g_reader.file, head, sizeof head) != (int)sizeof head) break;
        uint32_t before = get32(head) ^ (uint32_t)length;
        int tick = (int32_t)get32(head + 4);
        if (before > (uint32_t)demo_states_payload_max && start > g_reader.header_length) break;
        off = start;
        length = (int)(before & 0x7fffffff);
        if (tick + g_reader.tick_offset <= target || off == g_reader.header_length) {
            found = true;
            break;
        }
    }
    if (!found || off == g_reader.header_length) {
        off = g_reader.header_length;
        length = 0;
    }
    g_reader.offset = off;
    g_reader.last_length = length;
    file_seek(g_reader.file, off);
    g_reader.ended = false;
}
}  // namespace

bool demo_seek(Race* race, Sim* sim, double seconds) {
    if (!g_reader.file || g_writer.file || g_reader.ghost) return false;
    for (int s = 0; s < rider_slot_count; s++)
        if (sim->riders[s] && race->slot_kind[s] != slot_remote) return false;
    int version = g_reader.header.version;
    long long t = (long long)(race->now - 1 + seconds / tick_seconds);
    if (t < 0) t = 0;
    if (seconds > 0 && (version == 6 || g_accurate_skip)) {
        // On by racing: everything read on the way is applied in order.
        int until = (int)(race->now + seconds / tick_seconds);
        int density = race->roost_density;
        race->roost_density = 0;
        while (race->now < until) race_tick(race, sim);
        race->roost_density = density;
        return true;
    }
    if (version == 6) {
        walk_back(t < read_ahead ? 0 : (int)t - read_ahead);
        g_reader.next_chunk_tick = (int)t;
    } else {
        long long offset = g_reader.header_length +
                           (long long)g_reader.header.riders * t * record_size(version);
        if (g_reader.file_size >= 0 && offset > g_reader.file_size) offset = g_reader.file_size;
        g_reader.offset = (long)offset;
        g_reader.ended = !file_seek(g_reader.file, g_reader.offset);
        g_reader.old_next_tick = (int)t;
        for (bool& s : g_reader.silent) s = false;
    }
    // Gates passed after the target are passed again.
    for (int s = 0; s < rider_slot_count; s++) {
        const std::vector<int>& g = race->gate_ticks[s];
        int keep = (int)g.size();
        while (keep > 0 && g[(size_t)keep - 1] > t) keep--;
        if (keep < (int)g.size()) race_cut_history(race, s, keep);
    }
    race->results_final = false;
    race_update_standings(race);
    race->now = (int)t;
    sim->tick = race->now;
    state_history_clear_all();
    for (int s = 0; s < rider_slot_count; s++)
        if (race->slot_kind[s] == slot_remote) race->remote_state_tick[s] = race->now;
    read_due(race, sim);
    race_tick(race, sim);
    return true;
}
