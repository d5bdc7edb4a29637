/*
 * Thin wrappers over nettle's SHA-1 context: begin once, add any number of byte runs, finish once
 * to get 20 bytes, which sha1_hex can spell out.
 */
#include "core/digest.h"
#include "core/files.h"

#include <cstdio>

void sha1_begin(Sha1* s) { sha1_init(&s->ctx); }

void sha1_add(Sha1* s, const void* data, size_t size) {
    sha1_update(&s->ctx, size, (const uint8_t*)data);
}

void sha1_finish(Sha1* s, uint8_t out[20]) { sha1_digest(&s->ctx, SHA1_DIGEST_SIZE, out); }

void sha1_hex(const uint8_t digest[20], char out[41]) {
    // Each call writes two digits plus a zero, and the next pair overwrites that zero; the size 3
    // keeps every write inside its pair and terminator.
    for (int i = 0; i < 20; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
    out[40] = 0;
}

bool sha1_add_file(Sha1* s, const char* name) {
    ZFile* f = file_open(name, "rb");
    if (!f) return false;
    unsigned char piece[1024];
    int n;
    while ((n = file_read(f, piece, sizeof piece)) > 0) sha1_add(s, piece, (size_t)n);
    file_close(f);
    return true;
}
