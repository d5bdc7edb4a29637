/*
 * Mixes integer voices into one output fragment at a time. Each Sound owns a voice and a reference
 * to a SampleBuffer that its clones share. While playing, the voice is linked into the list for
 * its level on each side (only side 0 in mono), and every sound also sits in the mixer's all list.
 * mixer_mix_fragment adds the loudest voices through the volume table into 32-bit accumulators,
 * then advances every listed voice and unlists finished one-shots, then converts to interleaved
 * 8-bit unsigned or 16-bit signed output. After mixer_release clears a sound's mixer pointer, its
 * voice operations do nothing, and mixer_free_sound only releases its buffer.
 */
#include "platform/mixer.h"
#include "platform/audio.h"

#include <cstdlib>
#include <cstring>

namespace {
// Positions carry a 31-bit fraction. Bit 31 is the carry into whole samples after an add, and two
// fractions below 2^31 never overflow 32 bits.
constexpr uint32_t fraction_mask = 0x7fffffffu;

// Rows 1..31 of the volume table, built once by accumulation.
struct VolumeTable {
    int8_t rows[mixer_levels - 1][256];
    // Row i-1 holds s * i / 32, built by adding s i times. C++ division truncates toward zero, so
    // s = -100 at level 5 gives -500 / 32 = -15. Rows are indexed by the sample's byte, so -100
    // sits at index 156.
    VolumeTable() {
        for (int s = -128; s < 128; s++) {
            int sum = 0;
            for (int i = 1; i < mixer_levels; i++) {
                sum += s;
                rows[i - 1][(uint8_t)s] = (int8_t)(sum / 32);
            }
        }
    }
};

// A function-local static, so the table is built on first use, and C++ makes that construction
// happen once even when threads race.
const VolumeTable& volume_table() {
    static const VolumeTable table;
    return table;
}

// Takes long long so callers can pass products of ints without overflow; the result lies in
// lo..hi.
int clamp_int(long long v, long long lo, long long hi) { return (int)(v < lo ? lo : v > hi ? hi : v); }

int sides(const Mixer* m) { return m->stereo ? 2 : 1; }

// The left weight is 0x7fff - pan and the right weight pan + 0x8000, which always sum to 0xffff;
// the product with the volume is shifted down 26 bits. For volume 0x8000 and pan 0: left is (32767
// * 32768) >> 26 = 15, right is 2^30 >> 26 = 16, and mono is 0x8000 >> 11 = 16.
void compute_levels(const Mixer* m, Sound* s) {
    if (m->stereo) {
        s->level[0] = (int)(((long long)(0x7fff - s->pan) * s->volume) >> 26);
        s->level[1] = (int)(((long long)s->volume * (s->pan + 0x8000)) >> 26);
    } else {
        s->level[0] = s->volume >> 11;
        s->level[1] = 0;
    }
}

// Finds the list head through s->level, so the levels must still be the ones the voice was linked
// under; relevel restores them before calling this. Clearing the links lets a later enlist start
// clean.
void unlist(Mixer* m, Sound* s) {
    if (!s->listed) return;
    for (int side = 0; side < sides(m); side++) {
        if (s->prev[side])
            s->prev[side]->next[side] = s->next[side];
        else
            m->lists[side][s->level[side]] = s->next[side];
        if (s->next[side]) s->next[side]->prev[side] = s->prev[side];
        s->next[side] = s->prev[side] = nullptr;
    }
    s->listed = false;
}

// Newest first within a level.
void enlist(Mixer* m, Sound* s) {
    if (s->listed) return;
    compute_levels(m, s);
    for (int side = 0; side < sides(m); side++) {
        // A reference to the head slot, so pushing the voice updates the list itself.
        Sound*& head = m->lists[side][s->level[side]];
        s->prev[side] = nullptr;
        s->next[side] = head;
        if (head) head->prev[side] = s;
        head = s;
    }
    s->listed = true;
}

// A playing voice whose volume or pan changed moves to its new lists.
void relevel(Mixer* m, Sound* s) {
    int old_left = s->level[0], old_right = s->level[1];
    compute_levels(m, s);
    // An unlisted voice just keeps its new levels; enlist would recompute them anyway.
    if (!s->listed || (s->level[0] == old_left && s->level[1] == old_right)) return;
    int new_left = s->level[0], new_right = s->level[1];
    // Unlink from the lists it sits in now, then link at the new levels.
    s->level[0] = old_left;
    s->level[1] = old_right;
    unlist(m, s);
    s->level[0] = new_left;
    s->level[1] = new_right;
    enlist(m, s);
}

// Per output frame the position moves by rate / R samples: whole part plus a
// 31-bit fraction.
void voice_step(const Mixer* m, const Sound* s, int* whole, uint32_t* fraction) {
    *whole = s->rate / m->rate;
    *fraction = (uint32_t)(((uint64_t)(s->rate % m->rate) << 31) / (uint64_t)m->rate);
}

// Moves the voice to where the fragment leaves it: the same arithmetic as
// mixing it frame by frame, done at once, so voices that are not heard keep
// their timing. False when a one-shot ran out.
bool advance_voice(const Mixer* m, Sound* s) {
    int whole;
    uint32_t step_fraction;
    voice_step(m, s, &whole, &step_fraction);
    // Adds all N fraction steps in 64 bits. The bits above 31 are the whole samples carried, the
    // same total as carrying frame by frame in mix_voice.
    uint64_t fractions = (uint64_t)s->fraction + (uint64_t)m->fragment_frames * step_fraction;
    long long position = (long long)s->position + (long long)m->fragment_frames * whole + (long long)(fractions >> 31);
    int length = s->samples->length;
    s->fraction = (uint32_t)(fractions & fraction_mask);
    // Wrapping once at the end matches wrapping at each step, since (a + b) % L equals ((a % L) +
    // b) % L. For length 100, position 90, N 344 and a step of one sample, 434 wraps to 34.
    if (position >= length) {
        if (!s->loop) {
            s->position = 0;
            return false;
        }
        position %= length;
    }
    s->position = (int)position;
    return true;
}

// Reads the voice's position and fraction but never stores them; advance_voice moves the voice
// after every side is mixed. level is 1..31 from the caller and picks row level - 1.
void mix_voice(const Mixer* m, const Sound* s, int level, int32_t* accumulator) {
    const int8_t* row = volume_table().rows[level - 1];
    const int8_t* data = s->samples->data;
    int length = s->samples->length;
    int whole;
    uint32_t step_fraction;
    voice_step(m, s, &whole, &step_fraction);
    int position = s->position;
    uint32_t fraction = s->fraction;
    for (int i = 0; i < m->fragment_frames; i++) {
        accumulator[i] += row[(uint8_t)data[position]];
        fraction += step_fraction;
        position += whole + (int)(fraction >> 31);
        fraction &= fraction_mask;
        if (position >= length) {
            // A one-shot that runs out leaves the rest of this fragment silent.
            if (!s->loop) break;
            position %= length;
        }
    }
}

// Writes frames interleaved, channel 0 then channel 1. The 8-bit path clamps to -128..127 and adds
// 128, so 200 gives 255 and -300 gives 0. The 16-bit path clamps to -127..127 and scales by 256.
void convert_output(Mixer* m) {
    int n = m->fragment_frames;
    int channels = sides(m);
    if (!m->sixteen_bit) {
        uint8_t* out = m->output;
        for (int i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) *out++ = (uint8_t)(clamp_int(m->accumulator[c][i], -128, 127) + 128);
    } else {
        int16_t* out = (int16_t*)m->output;
        for (int i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) *out++ = (int16_t)(clamp_int(m->accumulator[c][i], -127, 127) * 256);
    }
}

// The buffer starts with one reference, held by the sound it is created for.
SampleBuffer* make_buffer(int length) {
    SampleBuffer* b = (SampleBuffer*)malloc(sizeof(SampleBuffer));
    if (!b) return nullptr;
    b->data = (int8_t*)malloc((size_t)length);
    if (!b->data) {
        free(b);
        return nullptr;
    }
    b->length = length;
    b->references = 1;
    return b;
}

// Accepts null. The data and header are freed only when the last sharing sound lets go.
void release_buffer(SampleBuffer* b) {
    if (b && --b->references == 0) {
        free(b->data);
        free(b);
    }
}

// calloc zeroes the voice, so it starts unlisted, stopped, not looping and at position 0. Its rate
// equals the mixer's, giving one sample per output frame. It goes at the front of the all list,
// and the caller holds the lock.
Sound* new_voice(Mixer* m, SampleBuffer* samples) {
    Sound* s = (Sound*)calloc(1, sizeof(Sound));
    if (!s) return nullptr;
    s->mixer = m;
    s->samples = samples;
    s->volume = sound_volume_max;
    s->pan = m->stereo ? 0 : sound_pan_left;
    s->rate = m->rate;
    compute_levels(m, s);
    s->all_next = m->all;
    if (m->all) m->all->all_prev = s;
    m->all = s;
    return s;
}

// Undoes the all-list link from new_voice; the head pointer moves when s is first.
void forget_voice(Mixer* m, Sound* s) {
    if (s->all_prev)
        s->all_prev->all_next = s->all_next;
    else
        m->all = s->all_next;
    if (s->all_next) s->all_next->all_prev = s->all_prev;
    s->all_next = s->all_prev = nullptr;
}
}  // namespace

// Levels outside 1..31, including 0, give 0.
int mixer_volume_table(int level, int8_t sample) {
    if (level <= 0 || level >= mixer_levels) return 0;
    return volume_table().rows[level - 1][(uint8_t)sample];
}

int mixer_clamp_rate(int rate) { return clamp_int(rate, mixer_rate_min, mixer_rate_max); }
int mixer_clamp_voices(int voices) { return clamp_int(voices, 1, mixer_voice_limit_max); }
// 64 fragments a second: 22050 Hz gives 344 frames, with the integer division dropping the rest.
int mixer_fragment_frames_for_rate(int rate) { return mixer_clamp_rate(rate) / 64; }

// Milliseconds times 64 fragments a second: 125 ms gives 8000 / 1000 = 8, and 10 ms gives 0, which
// is raised to 1.
int mixer_lead_for_mixahead(int mixahead_ms) {
    return clamp_int((long long)mixahead_ms * 64 / 1000, 1, mixer_lead_max);
}

// Frames × channels × bytes per sample: 344 stereo 16-bit frames take 1376 bytes.
int mixer_fragment_bytes(const Mixer* m) {
    return m->fragment_frames * sides(m) * (m->sixteen_bit ? 2 : 1);
}

// lists and all are cleared before any allocation, so mixer_release can run on a half-built mixer.
bool mixer_init(Mixer* m, int rate, int fragment_frames, bool stereo, bool sixteen_bit, int voice_limit) {
    m->rate = mixer_clamp_rate(rate);
    m->fragment_frames = clamp_int(fragment_frames, 1, m->rate);
    m->stereo = stereo;
    m->sixteen_bit = sixteen_bit;
    m->voice_limit = mixer_clamp_voices(voice_limit);
    memset(m->lists, 0, sizeof m->lists);
    m->all = nullptr;
    m->accumulator[0] = (int32_t*)calloc((size_t)m->fragment_frames, sizeof(int32_t));
    // Allocated in mono as well, because mixer_mix_fragment clears both accumulators.
    m->accumulator[1] = (int32_t*)calloc((size_t)m->fragment_frames, sizeof(int32_t));
    // Four bytes a frame fits the largest format, stereo 16-bit.
    m->output = (uint8_t*)calloc((size_t)m->fragment_frames, 4);
    if (!m->accumulator[0] || !m->accumulator[1] || !m->output) {
        mixer_release(m);
        return false;
    }
    return true;
}

// Sounds are not freed here. Each keeps its buffer, and with its mixer null, mixer_free_sound
// later only releases that buffer.
void mixer_release(Mixer* m) {
    std::lock_guard<std::mutex> hold(m->lock);
    for (Sound* s = m->all; s;) {
        Sound* next = s->all_next;
        unlist(m, s);
        s->playing = false;
        s->mixer = nullptr;
        s->all_next = s->all_prev = nullptr;
        s = next;
    }
    m->all = nullptr;
    memset(m->lists, 0, sizeof m->lists);
    free(m->accumulator[0]);
    free(m->accumulator[1]);
    free(m->output);
    m->accumulator[0] = m->accumulator[1] = nullptr;
    m->output = nullptr;
}

void mixer_mix_fragment(Mixer* m) {
    int n = m->fragment_frames;
    memset(m->accumulator[0], 0, sizeof(int32_t) * (size_t)n);
    memset(m->accumulator[1], 0, sizeof(int32_t) * (size_t)n);
    // Loudest first; each side counts its own audible entries, so a centred
    // voice is heard on both sides or on neither.
    int heard[2] = {0, 0};
    // Level 0 is never mixed, but its voices still advance below. Within a level the most recently
    // linked voice comes first, so it wins a tie at the limit.
    for (int level = mixer_levels - 1; level >= 1; level--)
        for (int side = 0; side < sides(m); side++)
            for (Sound* s = m->lists[side][level]; s; s = s->next[side])
                if (heard[side] < m->voice_limit) {
                    mix_voice(m, s, level, m->accumulator[side]);
                    heard[side]++;
                }
    // Every playing voice is in exactly one left (or mono) list.
    for (int level = 0; level < mixer_levels; level++) {
        for (Sound* s = m->lists[0][level]; s;) {
            // Saved before advancing, since unlist clears s->next.
            Sound* next = s->next[0];
            // Runs after all the mixing because mix_voice reads the position the fragment started
            // from.
            if (!advance_voice(m, s)) {
                s->playing = false;
                unlist(m, s);
            }
            s = next;
        }
    }
    convert_output(m);
}

Sound* mixer_create_sound(Mixer* m, int length, const int8_t* samples, int rate) {
    if (!m || length <= 0 || !samples) return nullptr;
    long long out_length = length;
    // rate 0 keeps the samples as given; any other rate is resampled to the mixer's rate.
    if (rate != 0) {
        rate = clamp_int(rate, sound_rate_min, sound_rate_max);
        // For example, 1000 samples at 11025 Hz on a 22050 Hz mixer become 2000.
        out_length = (long long)length * m->rate / rate;
        if (out_length < 1) out_length = 1;
    }
    // Checked in long long before the narrowing to int in make_buffer.
    if (out_length > mixer_max_sound_bytes) return nullptr;
    SampleBuffer* buffer = make_buffer((int)out_length);
    if (!buffer) return nullptr;
    if (rate == 0 || rate == m->rate) {
        memcpy(buffer->data, samples, (size_t)out_length);
    } else {
        // Nearest source sample for every output sample.
        for (long long i = 0; i < out_length; i++) {
            // Rounds i * rate / R to the nearest sample: for rate 11025, R 22050 and i 3, (33075 +
            // 11025) / 22050 = 2. The index is clamped to length - 1 when rounding reaches past
            // the end.
            long long from = (i * rate + m->rate / 2) / m->rate;
            buffer->data[i] = samples[from < length ? from : length - 1];
        }
    }
    // Only linking the new voice needs the lock; the buffer was private until now.
    std::lock_guard<std::mutex> hold(m->lock);
    Sound* s = new_voice(m, buffer);
    if (!s) release_buffer(buffer);
    return s;
}

// The clone shares the samples but gets new_voice's defaults, not the source's volume, pan, rate
// or loop.
Sound* mixer_clone_sound(Sound* source) {
    Mixer* m = source ? source->mixer : nullptr;
    if (!m) return nullptr;
    std::lock_guard<std::mutex> hold(m->lock);
    Sound* s = new_voice(m, source->samples);
    if (s) source->samples->references++;
    return s;
}

void mixer_free_sound(Sound* s) {
    if (!s) return;
    if (Mixer* m = s->mixer) {
        std::lock_guard<std::mutex> hold(m->lock);
        // Unlinked under the lock before the free, so a fragment never walks a freed sound.
        unlist(m, s);
        forget_voice(m, s);
        release_buffer(s->samples);
    } else {
        release_buffer(s->samples);
    }
    free(s);
}

// Restarts from the beginning even when already playing; enlist leaves an already listed voice
// where it is.
void mixer_play(Sound* s) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    s->position = 0;
    s->fraction = 0;
    s->playing = true;
    enlist(m, s);
}

void mixer_stop(Sound* s) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    // Keeps the position, although mixer_play_position then reports 0 and mixer_play restarts from
    // 0.
    unlist(m, s);
    s->playing = false;
}

void mixer_set_rate(Sound* s, int rate) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    // voice_step reads the new rate from the next fragment on. No relinking is needed, since
    // levels depend only on volume and pan.
    s->rate = clamp_int(rate, sound_rate_min, sound_rate_max);
}

void mixer_set_volume(Sound* s, int volume) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    s->volume = clamp_int(volume, 0, sound_volume_max);
    relevel(m, s);
}

void mixer_set_pan(Sound* s, int pan) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    // A mono output has no pan: its single level comes from the volume.
    if (m->stereo) s->pan = clamp_int(pan, sound_pan_left, sound_pan_right);
    relevel(m, s);
}

void mixer_set_loop(Sound* s, bool loop) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return;
    std::lock_guard<std::mutex> hold(m->lock);
    s->loop = loop;
}

int mixer_play_position(Sound* s) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m) return 0;
    std::lock_guard<std::mutex> hold(m->lock);
    return s->playing ? s->position : 0;
}

// Writes into the shared sample buffer as a ring, so clones that share it hear the change.
void mixer_write(Sound* s, int length, const int8_t* data, int offset) {
    Mixer* m = s ? s->mixer : nullptr;
    if (!m || !data || length <= 0) return;
    std::lock_guard<std::mutex> hold(m->lock);
    int size = s->samples->length;
    // Wraps any offset, negative ones too, into 0..size-1: offset -1 with size 100 gives 99.
    int at = (int)(((long long)offset % size + size) % size);
    // Only the last size bytes survive, placed where a full write would have left them: size 100,
    // offset 10 and length 250 drop 150 bytes and start at 60.
    if (length > size) {
        int dropped = length - size;
        data += dropped;
        at = (int)(((long long)at + dropped) % size);
        length = size;
    }
    // Splits at the buffer end. Continuing that example, 40 bytes fill 60..99 and 60 bytes fill
    // 0..59; the second copy may be empty.
    int first = length < size - at ? length : size - at;
    memcpy(s->samples->data + at, data, (size_t)first);
    memcpy(s->samples->data, data + first, (size_t)(length - first));
}
