/*
 * Reads and writes the demo file's two layers: a text header (a version line, the track name, then
 * for each rider a "|"-separated paints line and a number line, plus from version 6 a name line
 * and further lines up to an empty one) and the binary chunks that follow it. Parsing counts every
 * byte it consumes, so the caller learns where the chunks begin. Each chunk head stores its
 * payload length XORed with the previous chunk's length, so the writer and the reader must carry
 * last_length through the chunks in file order. Text taken from the file is sanitised before it is
 * kept.
 */
#include "demo/demo_file.h"
#include "core/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Reads one line (without its LF) into BUF, cutting it at SIZE - 1; every
// byte read, the LF included, is added to *OFFSET. False at the end of the
// file before any byte.
bool read_line(ZFile* f, char* buf, int size, long* offset) {
    int n = 0, c;
    bool any = false;
    while ((c = file_getc(f)) != -1) {
        any = true;
        ++*offset;
        if (c == '\n') break;
        // Bytes past SIZE - 1 are dropped but still counted in *OFFSET, so the body offset stays
        // exact even for overlong lines.
        if (n < size - 1) buf[n++] = (char)c;
    }
    buf[n] = 0;
    return any;
}

// Field I of a "|"-separated line into OUT (empty when missing). A field
// too long for OUT is cut to fit, or with WHOLE (a file name, which cut
// would name another file) left empty.
void field(const char* line, int i, char* out, int size, bool whole = false) {
    const char* p = line;
    for (int k = 0; k < i && p; k++) {
        p = strchr(p, '|');
        if (p) p++;
    }
    out[0] = 0;
    if (!p) return;
    const char* end = strchr(p, '|');
    int n = end ? (int)(end - p) : (int)strlen(p);
    if (n > size - 1) {
        // With WHOLE, an overlong field is left empty rather than cut to a shorter, different
        // name.
        if (whole) return;
        n = size - 1;
    }
    memcpy(out, p, (size_t)n);
    out[n] = 0;
    demo_sanitise(out);
}

void copy_line(const char* line, char* out, int size) {
    snprintf(out, (size_t)size, "%s", line);
    demo_sanitise(out);
}

uint32_t get32(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
void put32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b[i] = (uint8_t)(v >> (8 * i));
}
}  // namespace

void demo_sanitise(char* text) {
    for (unsigned char* p = (unsigned char*)text; *p; p++)
        if (*p < 32 || *p == 127) *p = '?';
}

std::string demo_header_text(const DemoHeader& h, int gate_drop) {
    std::string s;
    char line[512];
    snprintf(line, sizeof line, "ZR06 %d %d %d %4d\n", h.riders, h.time_limit, h.laps, gate_drop);
    s += line;
    s += h.track;
    s += '\n';
    for (int i = 0; i < h.riders && i < rider_slot_count; i++) {
        const DemoRiderProfile& r = h.rider[i];
        s += std::string(r.bike) + "|" + r.gear + "|" + r.bike_gfx + "|" + r.wheel_gfx + "|" + r.helmet + "\n";
        s += std::string(r.number) + "\n" + r.name + "\n\n";
    }
    return s;
}

bool demo_header_parse(ZFile* f, DemoHeader* h, long* body) {
    *h = DemoHeader{};
    long offset = 0;
    char line[1100];
    if (!read_line(f, line, sizeof line, &offset)) return false;
    int version = 0, riders = 0, time_limit = 0, laps = 0, gate_drop = demo_default_gate_drop;
    // At least the version, riders and time limit must parse, so "ZR5 2 300" is accepted with laps
    // 0 and the default gate drop.
    int fields = sscanf(line, "ZR%d %d %d %d %d", &version, &riders, &time_limit, &laps, &gate_drop);
    if (fields < 3 || version < 4 || version > 6) return false;
    if (riders < 0 || riders > rider_slot_count) return false;
    if (fields < 4) laps = 0;
    if (fields < 5) gate_drop = demo_default_gate_drop;
    // The race's length and gate drop within what a race can hold.
    h->version = version;
    h->riders = riders;
    h->time_limit = time_limit < 0 ? 0 : time_limit;
    h->laps = laps < 0 ? 0 : laps > 1000000 ? 1000000 : laps;
    h->gate_drop = gate_drop < 0 ? 0 : gate_drop > (1 << 24) ? (1 << 24) : gate_drop;
    if (!read_line(f, line, sizeof line, &offset)) return false;
    // Unlike the other fields, the track name is rejected rather than sanitised or cut when it is
    // empty, too long, unsafe as a file name or holds control bytes.
    if (!line[0] || strlen(line) >= sizeof h->track || !file_name_is_safe(line)) return false;
    for (const char* p = line; *p; p++)
        if ((unsigned char)*p < 32) return false;
    memcpy(h->track, line, strlen(line) + 1);  // the length was checked above
    for (int i = 0; i < riders; i++) {
        DemoRiderProfile& r = h->rider[i];
        if (!read_line(f, line, sizeof line, &offset)) return false;
        field(line, 0, r.bike, sizeof r.bike);
        field(line, 1, r.gear, sizeof r.gear, true);
        field(line, 2, r.bike_gfx, sizeof r.bike_gfx, true);
        field(line, 3, r.wheel_gfx, sizeof r.wheel_gfx, true);
        field(line, 4, r.helmet, sizeof r.helmet, true);
        if (!read_line(f, line, sizeof line, &offset)) return false;
        copy_line(line, r.number, sizeof r.number);
        // Versions 4 and 5 end a rider after its number, with no name line and no closing empty
        // line.
        if (version < 6) continue;
        if (!read_line(f, line, sizeof line, &offset)) return false;
        copy_line(line, r.name, sizeof r.name);
        // Anything more up to the empty line is for newer readers.
        do {
            // The loop ends on the first empty line; running out of file before it fails the whole
            // header.
            if (!read_line(f, line, sizeof line, &offset)) return false;
        } while (line[0]);
    }
    *body = offset;
    return true;
}

bool demo_chunk_write(ZFile* f, int* last_length, int tick, int type, const void* payload, int length) {
    uint8_t head[demo_chunk_header];
    // With lengths 100 and then 40, the second head stores 40 ^ 100 = 76, and a reader holding 100
    // recovers 76 ^ 100 = 40.
    put32(head, (uint32_t)length ^ (uint32_t)*last_length);
    put32(head + 4, (uint32_t)tick);
    head[8] = (uint8_t)type;
    *last_length = length;
    if (file_write(f, head, sizeof head) != (int)sizeof head) return false;
    if (length > 0 && file_write(f, payload, length) != length) return false;
    return !file_error(f);
}

bool demo_chunk_read_head(ZFile* f, long offset, long file_size, int last_length, DemoChunkHead* out) {
    uint8_t head[demo_chunk_header];
    if (file_read(f, head, sizeof head) != (int)sizeof head) return false;
    out->stored = get32(head);
    out->tick = (int32_t)get32(head + 4);
    out->type = head[8];
    uint32_t length = out->stored ^ (uint32_t)last_length;
    // States chunks are capped at demo_states_payload_max, and other chunks at the int maximum so
    // that the later cast to int cannot turn negative.
    uint32_t bound = out->type == demo_chunk_states ? (uint32_t)demo_states_payload_max : 0x7fffffffu;
    if (length > bound) return false;
    // The sum is taken in long long so a huge length cannot wrap; a FILE_SIZE below zero skips
    // this check.
    if (file_size >= 0 && (long long)offset + demo_chunk_header + length > (long long)file_size) return false;
    out->length = (int)length;
    return true;
}
