/*
 * Moves image files between the file layer and the in-memory coders. image_file_bytes reads a
 * whole file into a vector, and the readers pass that vector to a decoder. The writers encode to
 * bytes and hand them to image_write_file, which writes them through a temporary file.
 */
#include "image/io.h"
#include "core/files.h"
#include "image/formats.h"
#include "image/png.h"

bool image_file_bytes(const char* name, std::vector<uint8_t>* out, size_t max_bytes) {
    ZFile* f = file_open(name, "rb");
    if (!f) return false;
    out->clear();
    size_t length = 0;
    bool ok = true;
    for (;;) {
        // Whenever less than 64 KiB is free, the buffer grows by 64 KiB or half its size,
        // whichever is larger. Once it is already past MAX_BYTES the read fails instead. The final
        // length check catches a file that fit the buffer but still exceeds the limit.
        if (out->size() - length < 65536) {
            if (out->size() > max_bytes) {
                ok = false;
                break;
            }
            out->resize(out->size() + std::max<size_t>(65536, out->size() / 2));
        }
        // Each read asks for the free space, capped at 16 MiB so the count fits file_read's int.
        int chunk = (int)std::min<size_t>(out->size() - length, 1 << 24);
        int got = file_read(f, out->data() + length, chunk);
        // The loop ends at the first read that returns nothing; file_error then decides whether
        // the read counts as failed.
        if (got <= 0) break;
        length += (size_t)got;
    }
    if (file_error(f)) ok = false;
    file_close(f);
    // The buffer is trimmed to the bytes actually read, also when the result is false.
    out->resize(length);
    return ok && length <= max_bytes;
}

namespace {
// Reads the whole file NAME and hands it to DECODE.
template <typename Decode>
bool read_and_decode(const char* name, std::string* error, Decode decode) {
    std::vector<uint8_t> bytes;
    // Any failure of image_file_bytes, including a file over the 512 MiB default limit, reports
    // this same message.
    if (!image_file_bytes(name, &bytes)) {
        if (error) *error = "Can't open file";
        return false;
    }
    return decode(bytes.data(), bytes.size());
}
}  // namespace

bool png_read_gray16(const char* name, Gray16Image* out, std::string* error) {
    return read_and_decode(name, error, [&](const uint8_t* d, size_t n) { return png_decode_gray16(d, n, out, error); });
}

bool pgm_read(const char* name, Image* out, std::string* error) {
    return read_and_decode(name, error, [&](const uint8_t* d, size_t n) { return pgm_decode(d, n, out, error); });
}

bool png_read(const char* name, Image* out, std::string* info, std::string* error) {
    return read_and_decode(name, error, [&](const uint8_t* d, size_t n) { return png_decode(d, n, out, info, error); });
}

bool image_write_file(const char* name, const std::vector<uint8_t>& bytes) {
    // The encoders return an empty vector on failure, so empty bytes are refused before any file
    // is created.
    if (bytes.empty()) return false;
    ZFile* f = file_create_safe(name);
    if (!f) return false;
    if (file_write(f, bytes.data(), (int)bytes.size()) != (int)bytes.size()) {
        // Still consumed: the temporary file is removed, the old one stays.
        file_close(f);
        return false;
    }
    return file_commit(f);
}

bool png_write_rgb(const char* name, const uint8_t* pixels, int width, int height) {
    return image_write_file(name, png_encode_rgb(pixels, width, height, true));
}

bool png_write_gray16(const char* name, const uint16_t* samples, int width, int height) {
    return image_write_file(name, png_encode_gray16(samples, width, height));
}

bool pgm_write(const char* name, const uint8_t* grey, int width, int height) {
    // Copies width * height grey bytes into a one-channel Image so pgm_encode can write it.
    if (!image_size_ok(width, height) || !grey) return false;
    Image image;
    image.width = width;
    image.height = height;
    image.bytes_per_pixel = 1;
    image.pixels.assign(grey, grey + (size_t)width * height);
    return image_write_file(name, pgm_encode(image));
}
