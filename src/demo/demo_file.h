// The demo file: a text header naming the track, the race's length, the
// gate drop and every recorded rider's profile, then a binary body. Version
// 6 (the one written) has a body of chunks; versions 4 and 5 (read only)
// have one compact state per rider and tick without tick numbers.
//
// Header (LF line ends):
//   "ZR06 riders time_limit laps gate_drop\n"   (gate drop at least 4 wide)
//   "track_dir\n"
//   per rider "bike|gear|bike_gfx|wheel_gfx|helmet\nnumber\nname\n\n"
//   (versions 4 and 5: only the first two lines per rider); the four
//   texture names are the rider's paints (rider body, bike, wheels, helmet:
//   data file "@" names, empty for the bike's own)
// Chunk (version 6):
//   bytes 0-3  payload length XOR the previous chunk's payload length (LE)
//   bytes 4-7  the tick it was written at (LE, signed)
//   byte  8    type (DemoChunkType)
//   then the payload
// The XOR chain lets a reader walk backwards from a chunk whose length it
// knows. Everything read is untrusted: counts, lengths, indices and names
// are bounded before use.
#pragma once

#include "core/slots.h"

#include <cstdint>
#include <string>

struct ZFile;

constexpr int demo_version_written = 6;
constexpr int demo_state_record = 44;  // rider index, tick, 39-byte compact state
constexpr int demo_chunk_header = 9;
// A state chunk holds at most every rider's whole history.
constexpr int demo_states_payload_max = rider_slot_count * 128 * demo_state_record;
// Other payloads: only this much is used (the rest is skipped).
constexpr int demo_text_payload_max = 1023;
// Without a gate drop in the header: 14 s.
constexpr int demo_default_gate_drop = 1792;

enum DemoChunkType {
    demo_chunk_states = 1,
    demo_chunk_message = 2,
    demo_chunk_erode = 3,
    demo_chunk_strokes = 5,
    demo_chunk_script = 6,
};

struct DemoRiderProfile {
    char bike[32] = "";
    char gear[64] = "", bike_gfx[64] = "", wheel_gfx[64] = "", helmet[64] = "";
    char number[4] = "";
    char name[64] = "";
};

struct DemoHeader {
    int version = demo_version_written;
    int riders = 0;      // 0..160
    int time_limit = 0;  // ticks, 0 for a lap race
    int laps = 0;
    int gate_drop = demo_default_gate_drop;
    char track[256] = "";
    DemoRiderProfile rider[rider_slot_count];
};

// The header as written (with GATE_DROP in place of the header's own).
std::string demo_header_text(const DemoHeader& h, int gate_drop);
// Reads a header from the start of F. False (nothing usable) for a bad
// magic or version, a missing field, a rider count outside 0..160, an
// unsafe or empty track name or a header cut short. BODY gets the offset
// of the body. Profile texts come back printable (control characters
// become '?'); a texture name too long for its field comes back empty.
// Whether a texture name is safe to draw with is for its user to judge
// (demo_next_entrant).
bool demo_header_parse(ZFile* f, DemoHeader* h, long* body);

// Writes one chunk; *LAST_LENGTH is the previous chunk's payload length
// and becomes this one's. False on a write error.
bool demo_chunk_write(ZFile* f, int* last_length, int tick, int type, const void* payload, int length);

// A chunk header read at some offset, its length recovered from the chain.
struct DemoChunkHead {
    uint32_t stored = 0;  // the stored length word
    int tick = 0;
    int type = 0;
    int length = 0;
};
// Reads the 9-byte chunk header at the current position and recovers the
// length from LAST_LENGTH. False at the end of the file (a short read), for
// a length beyond the type's bound, or for a payload running past
// FILE_SIZE from OFFSET (the chunk's own offset) — all of which end the
// demo there.
bool demo_chunk_read_head(ZFile* f, long offset, long file_size, int last_length, DemoChunkHead* out);

// Makes TEXT printable in place: control characters become '?'.
void demo_sanitise(char* text);
