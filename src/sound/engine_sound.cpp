/*
 * Synthesizes each rider's engine note into a ring of float samples and streams it to a looping
 * audio channel. engine_sound_create applies the presets for the engine class, opens a channel of
 * silence and then reads a ".braap" description, whose statements overwrite those presets. Each
 * frame, engine_sounds_update calls engine_sound_update for every occupied slot. That call renders
 * just enough samples to keep the writer a fixed lead ahead of the channel's play position.
 * Rendering advances a 24-bit firing phase; on each wrap, fire restarts four oscillators on table
 * cells weighted by rpm and load, and their sum is mixed with pipe taps read back from the ring.
 */
#include "sound/engine_sound.h"
#include "core/files.h"
#include "platform/audio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
// Only valid because engine_ring_samples (32768) is a power of two; every ring index wraps with &
// instead of %.
constexpr int ring_mask = engine_ring_samples - 1;
// One whole firing period of the phase accumulator; the phase fires and wraps once it exceeds
// phase_one - 1.
constexpr uint32_t phase_one = 1u << 24;
// Bounds the ring, which feeds back into itself through the pipe taps; engine_output_sample
// saturates anything beyond ±1.
constexpr float sample_clamp = 16;
// Also the rate used when the computed rate is not finite.
constexpr float firing_hz_min = 5;
// Above this a firing would outrun the output rate.
constexpr float firing_hz_max = 20000;

// The values index presets, so this order must match the rows there.
enum EngineKind { kind_four_stroke, kind_two_stroke, kind_fifty };

struct Preset {
    const char* table;
    float pulses_per_revolution;
    float low_torque, high_torque;
    float gain_closed, gain_full;
    float min_rpm;
    int tap_delay[engine_pipe_taps];
    float tap_gain;
};

// Rows follow EngineKind: four-stroke (0.5 pulses a revolution, one firing every two turns),
// two-stroke, then fifty, which differs from the two-stroke only in its high torque.
const Preset presets[] = {
    {"default_four_stroke", 0.5f, -2.5f, 2.5f, 0.5f, 1, 1000,
     {386, 382, 377, 373, 368, 363, 359, 354, 349, 345, 340, 335, 330, 325, 320, 315}, -0.053125f},
    {"default_two_stroke", 1, -3.5f, 3.5f, 0.75f, 1, 1000,
     {135, 133, 132, 130, 129, 127, 126, 124, 123, 121, 120, 118, 116, 115, 113, 112}, -0.046875f},
    {"default_two_stroke", 1, -3.5f, 1.5f, 0.75f, 1, 1000,
     {135, 133, 132, 130, 129, 127, 126, 124, 123, 121, 120, 118, 116, 115, 113, 112}, -0.046875f},
};

// Tap delays a description starts from (all gains 0).
const int description_tap_delays[engine_pipe_taps] = {77, 72, 67, 62, 57, 52, 47, 42, 37, 32, 26, 21, 16, 10, 5, 0};

struct EngineSounds {
    EngineSound* slots[engine_sound_slots] = {};
};
// Owns one sound per rider slot; null slots are skipped by every update.
EngineSounds g_engines;

// Null gives two-stroke, exactly "50" gives fifty, a trailing 'f' such as "250f" gives
// four-stroke, and anything else such as "125" gives two-stroke.
EngineKind kind_of(const char* engine_class) {
    if (!engine_class) return kind_two_stroke;
    if (!strcmp(engine_class, "50")) return kind_fifty;
    size_t n = strlen(engine_class);
    if (n > 0 && engine_class[n - 1] == 'f') return kind_four_stroke;
    return kind_two_stroke;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// "pipe L W G F T" (see engine_sound_set_pipe).
void pipe_statement(EngineSound* e, const char* args) {
    // Each default stays for any number sscanf does not read, so "pipe 4" gives length 4 with the
    // default width and gain and taps 0..15.
    float length = 5, width = 0.91820717f, gain = -0.85f;
    int first = 0, last = 15;
    sscanf(args, "%f %f %f %d %d", &length, &width, &gain, &first, &last);
    engine_sound_set_pipe(e, length, width, gain, first, last);
}

// Up to engine_list_max numbers; an empty list leaves the old one.
void list_statement(const char* args, float* list, int* count) {
    float values[engine_list_max];
    int n = 0;
    const char* p = args;
    // Stops at the first non-number or non-finite value: "1 2 x 3" stores two values.
    while (n < engine_list_max) {
        char* end;
        float v = strtof(p, &end);
        if (end == p || !std::isfinite(v)) break;
        values[n++] = v;
        p = end;
    }
    // Leaving the old list keeps each count at least 1 (engine_sound_defaults sets 1), so the
    // modulo in fire never divides by zero.
    if (n == 0) return;
    memcpy(list, values, sizeof(float) * (size_t)n);
    *count = n;
}

void number_statement(const char* args, float* out) {
    float v;
    // Non-numbers and non-finite values leave the field unchanged.
    if (sscanf(args, "%f", &v) == 1 && std::isfinite(v)) *out = v;
}

void statement(EngineSound* e, char* line) {
    // Text from '#' onward is dropped before the keyword is read.
    if (char* hash = strchr(line, '#')) *hash = 0;
    char word[32];
    int used = 0;
    // %n records where the keyword ends, so args starts right after it; blank lines return here
    // and unknown keywords fall through all the branches.
    if (sscanf(line, " %31s%n", word, &used) != 1) return;
    const char* args = line + used;
    if (!strcmp(word, "pipe")) {
        pipe_statement(e, args);
    } else if (!strcmp(word, "minrpm")) {
        number_statement(args, &e->min_rpm);
    } else if (!strcmp(word, "lowtorque")) {
        number_statement(args, &e->low_torque);
    } else if (!strcmp(word, "hightorque")) {
        number_statement(args, &e->high_torque);
    } else if (!strcmp(word, "bias")) {
        list_statement(args, e->bias, &e->bias_count);
    } else if (!strcmp(word, "scale")) {
        list_statement(args, e->scale, &e->scale_count);
    } else if (!strcmp(word, "soundtable")) {
        char name[1024];
        if (sscanf(args, " %1023s", name) != 1) return;
        // An unknown table name keeps the current table.
        if (const SoundTable* t = sound_table_get(name)) e->table = t;
    }
}

// The name with its extension (from the last ".") replaced by ".braap", and
// optionally cut at its last "-" first.
bool description_name(const char* base, bool cut_at_dash, std::string* out) {
    std::string name = base;
    // Only the part after the last '/' is searched, so a dot or dash in a directory name is never
    // used; e.g. "bikes/red-cr.png" gives "bikes/red-cr.braap", or "bikes/red.braap" when cut.
    size_t slash = name.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot >= start) name.resize(dot);
    if (cut_at_dash) {
        size_t dash = name.find_last_of('-');
        // With no dash in the file part, a cut name does not exist.
        if (dash == std::string::npos || dash < start) return false;
        name.resize(dash);
    }
    *out = name + ".braap";
    return true;
}

// Row (or column) pair around V and the fraction between them.
void bracket(const std::vector<float>& values, float v, int* i0, int* i1, float* fraction) {
    int n = (int)values.size();
    int i = 0;
    // Takes the last index whose value is <= V, assuming ascending values; below the first value
    // it stays 0 and the clamp gives fraction 0. For rows 1000, 3000, 5000 and V 3500: i0 1, i1 2,
    // fraction 0.25.
    for (int k = 0; k < n; k++)
        if (values[k] <= v) i = k;
    *i0 = i;
    *i1 = i + 1 < n ? i + 1 : i;
    // At or past the last value, and for a single value, both indices are the same and fraction 1
    // gives that cell the whole weight.
    if (*i1 == *i0) {
        *fraction = 1;
        return;
    }
    float span = values[*i1] - values[*i0];
    // Equal or falling neighbours: take whichever side V has reached.
    if (!(span > 0)) {
        *fraction = v >= values[*i1] ? 1.0f : 0.0f;
        return;
    }
    *fraction = clampf((v - values[*i0]) / span, 0, 1);
}

void start_oscillator(EngineOscillator* o, const SoundCell& cell, float weight, uint32_t firing, float hz) {
    if (weight <= 0) {
        o->samples = nullptr;
        return;
    }
    // The cycle within the cell's recording comes from its remap table by firing count, else the
    // firing count modulo its whole cycles.
    int m = cell.remap.empty() ? (int)(firing % (uint32_t)cell.whole_cycles)
                               : cell.remap[firing % cell.remap.size()];
    double cycle = cell.length / (double)cell.cycles;
    o->samples = cell.samples;
    o->length = cell.length;
    o->weight = weight;
    // Starts m cycles into the recording, in 22.10 fixed point.
    o->position = (uint64_t)floor(m * cycle) << 10;
    // Plays one cycle per firing period: a 882-sample cycle at 50 Hz advances 882 × 50 / 44100 =
    // 1.0 sample per output sample, an increment of 1024.
    o->increment = (uint64_t)llround(cycle * hz / engine_sample_rate * 1024);
}

// A firing at sample K of COUNT: picks the cycle's rpm, the firing rate and
// the four cells around (rpm, load), and restarts their cycles.
void fire(EngineSound* e, int k, int count, float rpm, float load, float throttle) {
    uint32_t p = e->firing_count;
    float bias = e->bias[p % (uint32_t)e->bias_count];
    float scale = e->scale[p % (uint32_t)e->scale_count];
    // Rpm ramps linearly across the batch from the previous call's rpm, by the sample's place
    // k/count.
    float blended = (float)k / count * (rpm - e->previous_rpm) + e->previous_rpm;
    float q = (blended + bias) * scale;
    // The negated test also replaces NaN with the minimum.
    if (!(q >= e->min_rpm)) q = e->min_rpm;
    // For example, a four-stroke at 6000 rpm fires at 0.5 × 6000 / 60 = 50 Hz.
    float hz = clampf(finite_or(e->pulses_per_revolution * q / 60, firing_hz_min), firing_hz_min, firing_hz_max);
    // At 50 Hz this is about 19022 per sample, so a firing comes every 882 samples.
    e->phase_increment = (uint32_t)lround((double)phase_one * hz / engine_sample_rate);
    e->output_gain = e->gain_closed + throttle * (e->gain_full - e->gain_closed);
    const SoundTable* t = e->table;
    int i0, i1, j0, j1;
    float r, c;
    bracket(t->row_values, q, &i0, &i1, &r);
    bracket(t->column_values, load, &j0, &j1, &c);
    // A single load column gets c 0, so only the first two oscillators play instead of the one
    // column playing at full weight twice.
    if (j0 == j1) c = 0;
    // The bilinear weights sum to 1 across the four cells.
    start_oscillator(&e->oscillators[0], sound_table_cell(t, i0, j0), (1 - r) * (1 - c), p, hz);
    start_oscillator(&e->oscillators[1], sound_table_cell(t, i1, j0), r * (1 - c), p, hz);
    start_oscillator(&e->oscillators[2], sound_table_cell(t, i0, j1), (1 - r) * c, p, hz);
    start_oscillator(&e->oscillators[3], sound_table_cell(t, i1, j1), r * c, p, hz);
    e->firing_count = p + 1;
}
}  // namespace

void engine_sound_defaults(EngineSound* e, const char* engine_class) {
    const Preset& p = presets[kind_of(engine_class)];
    Sound* channel = e->channel;
    // Clears the whole struct, so the ring, the oscillators (null samples, silent) and the
    // counters all restart; only the channel survives.
    memset((void*)e, 0, sizeof *e);
    e->channel = channel;
    e->table = sound_table_find(p.table);
    e->pulses_per_revolution = p.pulses_per_revolution;
    e->low_torque = p.low_torque;
    e->high_torque = p.high_torque;
    e->gain_closed = p.gain_closed;
    e->gain_full = p.gain_full;
    e->min_rpm = p.min_rpm;
    for (int i = 0; i < engine_pipe_taps; i++) {
        e->tap_delay[i] = p.tap_delay[i];
        e->tap_gain[i] = p.tap_gain;
    }
    e->bias[0] = 0;
    e->bias_count = 1;
    e->scale[0] = 1;
    e->scale_count = 1;
    // The first sample fires, at the minimum rpm's rate until then.
    e->phase = phase_one - 1;
    // For the four-stroke preset at 1000 rpm: 0.5 × 1000 / 60 ≈ 8.3 Hz.
    e->phase_increment = (uint32_t)lround((double)phase_one * (p.pulses_per_revolution * p.min_rpm / 60) /
                                          engine_sample_rate);
    e->output_gain = p.gain_closed;
}

bool engine_sound_read_description(EngineSound* e, const char* name) {
    ZFile* f = file_open(name, "r");
    if (!f) return false;
    // Reset only after the file opened, so a missing file leaves the presets; an opened file
    // leaves the pipe silent unless it has a pipe statement.
    for (int i = 0; i < engine_pipe_taps; i++) {
        e->tap_gain[i] = 0;
        e->tap_delay[i] = description_tap_delays[i];
    }
    char line[4096];
    while (file_gets(f, line, sizeof line)) statement(e, line);
    file_close(f);
    return true;
}

const char* engine_sound_find_description(EngineSound* e, const char* engine_class, const char* bike_texture,
                                          const char* file_name, char* used, int used_size) {
    // A non-empty file name wins over the bike texture; the uncut name is tried before the cut
    // one.
    const char* base = file_name && *file_name ? file_name : bike_texture;
    std::string name;
    if (base && *base) {
        for (bool cut : {false, true}) {
            if (description_name(base, cut, &name) && engine_sound_read_description(e, name.c_str())) {
                snprintf(used, (size_t)used_size, "%s", name.c_str());
                return used;
            }
        }
    }
    static const char* const classes[] = {"50", "125", "250f", "250", "450f"};
    for (const char* c : classes) {
        // The class must equal one of the listed names exactly, e.g. "250f" reads
        // "@default250f.braap".
        if (!engine_class || strcmp(engine_class, c) != 0) continue;
        name = std::string("@default") + c + ".braap";
        if (engine_sound_read_description(e, name.c_str())) {
            snprintf(used, (size_t)used_size, "%s", name.c_str());
            return used;
        }
    }
    return nullptr;
}

EngineSound* engine_sound_create(AudioDevice* device, const char* engine_class, const char* bike_texture,
                                 const char* file_name) {
    EngineSound* e = new (std::nothrow) EngineSound;
    if (!e) return nullptr;
    // engine_sound_defaults keeps the channel it finds, so it must be null before the first call.
    e->channel = nullptr;
    engine_sound_defaults(e, engine_class);
    if (device) {
        // Silence is 0 in the channel's signed samples.
        static const int8_t silence[engine_ring_samples] = {};
        // The channel has as many samples as the ring, so one index names the same sample in both
        // and engine_sound_update can write at the ring's own index.
        e->channel = sound_create(device, engine_ring_samples, silence, 0);
        if (e->channel) {
            sound_set_loop(e->channel, true);
            // Silent until the first update sets the positional volume.
            sound_set_volume(e->channel, 0);
            sound_play(e->channel);
        }
    }
    char used[1100];
    // The name read is not used here.
    engine_sound_find_description(e, engine_class, bike_texture, file_name, used, sizeof used);
    return e;
}

void engine_sound_destroy(EngineSound* e) {
    if (!e) return;
    if (e->channel) sound_free(e->channel);
    delete e;
}

void engine_sound_set_pipe(EngineSound* e, float length, float width, float gain, int first, int last) {
    if (!std::isfinite(length) || !std::isfinite(width) || !std::isfinite(gain)) return;
    if (first < 0) first = 0;
    if (last > engine_pipe_taps - 1) last = engine_pipe_taps - 1;
    int n = last - first;
    if (n < 0) return;
    // Taps sit spread/(n+1) apart plus a growing quadratic term: length 5, width 0.918 over taps
    // 0..15 gives delays from 5 × 77.33 ≈ 386 down to about 315, as in the four-stroke preset.
    double spread = (width < length ? width : length) / (n + 1.0);
    for (int j = 0; j <= n; j++) {
        // A single tap sits at the full length, which also avoids dividing by n = 0.
        double along = n == 0 ? length : length - (j + ((double)j / n) * ((double)j / n)) * spread;
        double delay = along * engine_samples_per_foot;
        // Delays stay in 1..ring-1, so a tap never reads the sample being written.
        if (delay < 1) delay = 1;
        if (delay > engine_ring_samples - 1) delay = engine_ring_samples - 1;
        e->tap_delay[first + j] = (int)delay;
        // The gain is shared equally across the taps.
        e->tap_gain[first + j] = gain / (n + 1);
    }
}

float engine_sound_load(const EngineSound* e, float torque) {
    torque = finite_or(torque, 0);
    float span = e->high_torque - e->low_torque;
    // With no positive span, load steps from 0 to 1 at the high torque.
    if (!(span > 0)) return torque >= e->high_torque ? 1.0f : 0.0f;
    // For example, -2.5..2.5 maps torque 0 to load 0.5.
    return clampf((torque - e->low_torque) / span, 0, 1);
}

void engine_sound_render(EngineSound* e, const EngineSoundInput& in, int count) {
    float rpm = finite_or(in.rpm, 0);
    float throttle = clampf(finite_or(in.throttle, 0), 0, 1);
    float load = engine_sound_load(e, in.torque);
    int w = e->write;
    for (int k = 0; k < count; k++) {
        float s = 0;
        // The taps read earlier output back out of the ring, so the pipe echoes the engine's own
        // past sound.
        for (int t = 0; t < engine_pipe_taps; t++) s += e->ring[(w - e->tap_delay[t]) & ring_mask] * e->tap_gain[t];
        for (EngineOscillator& o : e->oscillators) {
            if (!o.samples) continue;
            uint64_t i = o.position >> 10;
            // An oscillator that reaches the end of its recording before the next firing goes
            // silent.
            if (i >= (uint64_t)o.length) {
                o.samples = nullptr;  // the cycle has run out before the next firing
                continue;
            }
            s += o.weight * o.samples[i];
            o.position += o.increment;
        }
        e->ring[w] = clampf(s, -sample_clamp, sample_clamp);
        e->phase += e->phase_increment;
        if (e->phase > phase_one - 1) {
            e->phase -= phase_one;
            // Firing after the write means new oscillators begin on the next sample.
            fire(e, k, count, rpm, load, throttle);
        }
        w = (w + 1) & ring_mask;
    }
    e->write = w;
    // Kept as the start of the next call's rpm ramp.
    e->previous_rpm = rpm;
}

int8_t engine_output_sample(float s) {
    // For example, 0.5 becomes lroundf(63.5) = 64.
    long v = lroundf(clampf(finite_or(s, 0), -sample_clamp, sample_clamp) * 127);
    return (int8_t)(v < -128 ? -128 : v > 127 ? 127 : v);
}

void engine_sound_update(EngineSound* e, const EngineSoundInput& in, float gain, const SoundListener& listener) {
    if (!e || !e->channel) return;
    // For example, with play 1000 and write 5000, target 5410 and count 410.
    int target = (sound_play_position(e->channel) + engine_lead_samples) & ring_mask;
    int count = (target - e->write) & ring_mask;
    if (count > engine_max_batch) count = engine_max_batch;
    int start = e->write;
    engine_sound_render(e, in, count);
    if (count > 0) {
        // Only the span just rendered is converted, starting at the old write position.
        for (int k = 0; k < count; k++) e->out[k] = engine_output_sample(e->ring[(start + k) & ring_mask]);
        sound_write(e->channel, count, e->out, start);
    }
    PositionalParams p = positional_sound(listener, in.position, in.velocity, engine_sample_rate,
                                          (double)gain * e->output_gain);
    sound_set_rate(e->channel, p.rate);
    sound_set_volume(e->channel, p.volume);
    sound_set_pan(e->channel, p.pan);
}

void engine_sound_slot_create(int slot, const char* engine_class, const char* bike_texture, const char* file_name) {
    if (slot < 0 || slot >= engine_sound_slots) return;
    // Any old sound goes first; with no current device the slot stays null.
    engine_sound_slot_destroy(slot);
    if (AudioDevice* device = audio_current())
        g_engines.slots[slot] = engine_sound_create(device, engine_class, bike_texture, file_name);
}

void engine_sound_slot_destroy(int slot) {
    if (slot < 0 || slot >= engine_sound_slots) return;
    engine_sound_destroy(g_engines.slots[slot]);
    g_engines.slots[slot] = nullptr;
}

EngineSound* engine_sound_in_slot(int slot) {
    return slot >= 0 && slot < engine_sound_slots ? g_engines.slots[slot] : nullptr;
}

void engine_sounds_destroy_all() {
    for (int i = 0; i < engine_sound_slots; i++) engine_sound_slot_destroy(i);
}

float engine_sound_gain(const EngineLevels& levels, const EngineSoundInput& in) {
    if (in.silent) return 0;
    // For example, master 1 and volume 10 give 1.0; a competitor with competitor volume 5 then
    // gets 0.5.
    float t = levels.master_gain * 0.1f * levels.volume;
    if (!in.viewed) t *= 0.1f * levels.competitor_volume;
    return t;
}

void engine_sounds_update(const EngineLevels& levels, const EngineSoundInput inputs[engine_sound_slots]) {
    // The listener is fetched once and shared by every slot this frame.
    const SoundListener& listener = sound_listener();
    for (int i = 0; i < engine_sound_slots; i++)
        if (EngineSound* e = g_engines.slots[i])
            engine_sound_update(e, inputs[i], engine_sound_gain(levels, inputs[i]), listener);
}
