// SHA-1 digests (through nettle): the data marker, the fixed shape files,
// the track digest and the server password proof.
#pragma once

#include <nettle/sha1.h>

#include <cstddef>
#include <cstdint>

struct Sha1 {
    sha1_ctx ctx;
};

void sha1_begin(Sha1* s);
void sha1_add(Sha1* s, const void* data, size_t size);
void sha1_finish(Sha1* s, uint8_t out[20]);
// 40 lowercase hex digits plus the terminating zero.
void sha1_hex(const uint8_t digest[20], char out[41]);
// Feeds the whole content of a data file (read through the file layer in
// 1024-byte pieces); a missing file contributes nothing. False when missing.
bool sha1_add_file(Sha1* s, const char* name);
