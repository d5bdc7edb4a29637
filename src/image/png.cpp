/*
 * Wraps libpng to decode PNG bytes from memory into 8-bit RGB or RGBA textures or 16-bit grey
 * samples, and to encode RGB, RGBA, 16-bit grey and packed layouts into an in-memory byte vector.
 * Decoding runs png_decode or png_decode_gray16, then png_read_buffer, which trims the input to
 * whole chunks, then png_read_raw, which sets transforms, reads into malloc'ed buffers in a
 * PngRead record and gathers text. The public functions then copy the results out and free them.
 * Encoding fills a PngWriteJob and passes it through encode to png_write_raw, whose on_write
 * callback fills a growing PngWrite buffer.
 */
#include "image/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Everything between png_create_*_struct and png_destroy_*_struct below is
// plain C: libpng's error handler longjmps back to the setjmp in the same
// function, so no object with a destructor may live there. Buffers are
// malloc'ed into the plain records and copied out afterwards.
namespace {
// Shared between png_read_raw and its callbacks through libpng's io and error pointers.
// png_read_buffer zeroes it first, and the public decoders free pixels and text.
struct PngRead {
    const uint8_t* data;
    size_t size;
    size_t position;
    int width, height, channels, bit_depth;
    uint8_t* pixels;
    png_bytep* rows;
    char* text;
    int image_done;  // rows read: a damaged tail only loses trailing text
    char error[128];
};

enum PngReadMode { png_mode_texture, png_mode_gray16 };

// Keeps libpng's message for png_read_buffer to report, then jumps back to the setjmp in
// png_read_raw; this function never returns normally.
void on_error(png_structp png, png_const_charp message) {
    PngRead* r = (PngRead*)png_get_error_ptr(png);
    snprintf(r->error, sizeof r->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Feeds libpng from the memory buffer. The subtraction cannot wrap because position never passes
// size, and a request beyond the end becomes a libpng error.
void on_read(png_structp png, png_bytep out, size_t n) {
    PngRead* r = (PngRead*)png_get_io_ptr(png);
    if (n > r->size - r->position) png_error(png, "Truncated PNG data");
    memcpy(out, r->data + r->position, n);
    r->position += n;
}

// Joins the text of every text chunk, without separators, into one malloc'ed string in r->text;
// keys are not kept. With no chunks or only empty texts nothing is allocated, and a failed malloc
// just leaves no text.
void collect_text(png_structp png, png_infop info, PngRead* r) {
    png_textp chunks;
    int count = 0;
    png_get_text(png, info, &chunks, &count);
    size_t total = 0;
    for (int i = 0; i < count; i++) total += strlen(chunks[i].text ? chunks[i].text : "");
    if (!count || !total) return;
    r->text = (char*)malloc(total + 1);
    if (!r->text) return;
    // Appended at a running end: strcat would rescan the text gathered so
    // far for every chunk, quadratic in a file with many long chunks.
    char* end = r->text;
    for (int i = 0; i < count; i++) {
        if (!chunks[i].text) continue;
        size_t n = strlen(chunks[i].text);
        memcpy(end, chunks[i].text, n);
        end += n;
    }
    *end = 0;
}

// Frees only the row pointer table; the pixels stay for the caller.
void release(PngRead* r) {
    free(r->rows);
    r->rows = nullptr;
}

bool png_read_raw(PngRead* r, PngReadMode mode) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, on_error, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // This branch is reached by longjmp on any libpng error. If every row was already read, the
    // image is kept with whatever text was parsed before the failure. Otherwise the pixels are
    // freed too and the call fails.
    if (setjmp(png_jmpbuf(png))) {
        bool kept = r->image_done;
        if (kept) collect_text(png, info, r);
        release(r);
        if (!kept) {
            free(r->pixels);
            r->pixels = nullptr;
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return kept;
    }
    png_set_read_fn(png, r, on_read);
    png_set_user_limits(png, image_max_side, image_max_side);
    png_set_chunk_malloc_max(png, 1 << 20);  // text chunks are short
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!image_size_ok(width, height)) png_error(png, "Bad PNG size");
    // Deflate expands at most 1032 times: a file too small to hold the image
    // it claims is refused before anything that size is allocated.
    if ((double)height * (png_get_rowbytes(png, info) + 1) > 1040.0 * r->size + 4096)
        png_error(png, "PNG data too short for its size");
    int color = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    // Palette images and grey below 8 bits become 8-bit samples in both modes.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Texture mode ends at 8-bit RGB or RGBA: tRNS becomes an alpha channel, 16-bit samples are
    // scaled down, and grey is widened to RGB.
    if (mode == png_mode_texture) {
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (depth == 16) png_set_scale_16(png);
        if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    } else {
        png_set_strip_alpha(png);
        if (color == PNG_COLOR_TYPE_PALETTE || (color & PNG_COLOR_MASK_COLOR))
            png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    // Interlaced files are assembled into full rows by png_read_image.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    r->width = (int)width;
    r->height = (int)height;
    r->channels = png_get_channels(png, info);
    r->bit_depth = png_get_bit_depth(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    // The layout after the transforms is checked against what the mode promises, and the row size
    // against width x channels x bytes per sample, so the buffers match what the decoders index.
    bool shape_ok = mode == png_mode_texture ? (r->bit_depth == 8 && (r->channels == 3 || r->channels == 4))
                                             : (r->channels == 1 && (r->bit_depth == 8 || r->bit_depth == 16));
    if (!shape_ok || row_bytes != (size_t)width * r->channels * (r->bit_depth / 8))
        png_error(png, "Unexpected PNG layout");
    r->pixels = (uint8_t*)malloc(row_bytes * height);
    r->rows = (png_bytep*)malloc(sizeof(png_bytep) * height);
    if (!r->pixels || !r->rows) png_error(png, "Out of memory for PNG");
    for (png_uint_32 y = 0; y < height; y++) r->rows[y] = r->pixels + row_bytes * y;
    png_read_image(png, r->rows);
    // From here on, a libpng error still returns true with the pixels read.
    r->image_done = 1;
    png_read_end(png, info);
    collect_text(png, info, r);
    release(r);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct PngWrite {
    uint8_t* bytes;
    size_t size, capacity;
    int failed;
};

// Capacity doubles from 64 KiB until the write fits; a first write of 100000 bytes makes it
// 131072. A failed realloc keeps the old buffer for encode to free.
void on_write(png_structp png, png_bytep data, size_t n) {
    PngWrite* w = (PngWrite*)png_get_io_ptr(png);
    if (w->size + n > w->capacity) {
        size_t capacity = w->capacity ? w->capacity : 65536;
        while (capacity < w->size + n) capacity *= 2;
        uint8_t* grown = (uint8_t*)realloc(w->bytes, capacity);
        if (!grown) png_error(png, "Out of memory writing PNG");
        w->bytes = grown;
        w->capacity = capacity;
    }
    memcpy(w->bytes + w->size, data, n);
    w->size += n;
}

void on_flush(png_structp) {}

// No message is kept; every write failure just makes png_write_raw return false.
void on_write_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// One encode: source rows STRIDE bytes apart, taken bottom up when bottom_row_first is set, plus
// an optional palette, tRNS and Comment texts before and after the image data.
struct PngWriteJob {
    const uint8_t* pixels;
    int width, height, color_type, bit_depth;
    size_t stride;
    int bottom_row_first, swap_16, interlaced;
    const uint8_t* palette;  // RGB triples
    int palette_count;
    const uint8_t* transparency;
    int transparency_count;
    png_text* texts;
    int text_count;
    png_text* texts_after;
    int text_after_count;
    png_bytep* rows;
};

bool png_write_raw(PngWriteJob* job, PngWrite* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_write_error, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // rows is cleared before the setjmp, so the error branch can free it whether or not the
    // allocation below happened.
    job->rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(job->rows);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, on_write, on_flush);
    png_set_IHDR(png, info, job->width, job->height, job->bit_depth, job->color_type,
                 job->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (job->palette_count) png_set_PLTE(png, info, (png_const_colorp)job->palette, job->palette_count);
    if (job->transparency_count)
        png_set_tRNS(png, info, (png_const_bytep)job->transparency, job->transparency_count, nullptr);
    if (job->text_count) png_set_text(png, info, job->texts, job->text_count);
    png_write_info(png, info);
    // On a little-endian host the samples are in host order, and the swap has libpng write them
    // big-endian as PNG requires.
    if (job->swap_16) png_set_swap(png);
    job->rows = (png_bytep*)malloc(sizeof(png_bytep) * job->height);
    if (!job->rows) png_error(png, "Out of memory writing PNG");
    for (int y = 0; y < job->height; y++) {
        // With bottom_row_first and height 480, file row 0 comes from source row 479.
        int source = job->bottom_row_first ? job->height - 1 - y : y;
        job->rows[y] = (png_bytep)(job->pixels + job->stride * source);
    }
    png_write_image(png, job->rows);
    // Texts set after the image data are written by png_write_end, after the image data.
    if (job->text_after_count) png_set_text(png, info, job->texts_after, job->text_after_count);
    png_write_end(png, info);
    free(job->rows);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Returns an empty vector for bad sizes, null pixels or any libpng failure; image_write_file
// treats an empty vector as failure.
std::vector<uint8_t> encode(PngWriteJob job) {
    std::vector<uint8_t> result;
    if (!image_size_ok(job.width, job.height) || !job.pixels) return result;
    PngWrite out{nullptr, 0, 0, 0};
    if (png_write_raw(&job, &out)) result.assign(out.bytes, out.bytes + out.size);
    free(out.bytes);
    return result;
}

bool little_endian_host() {
    uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1;
}
}  // namespace

namespace {
// The bytes up to the first chunk that claims more data than the file holds.
// libpng allocates a chunk's whole length before reading it, so a damaged
// length must never reach it.
size_t whole_chunks_size(const uint8_t* data, size_t size) {
    // Starts after the 8-byte signature. A chunk is 4 length bytes, 4 type bytes, its data and 4
    // CRC bytes, hence the 12. With size 100, a chunk at 8 claiming 90 bytes exceeds 100-8-12 =
    // 80, and 8 is returned.
    size_t at = 8;
    while (at + 12 <= size) {
        uint32_t length = (uint32_t)data[at] << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (length > size - at - 12) return at;
        at += 12 + (size_t)length;
    }
    return std::min(at, size);
}

bool png_read_buffer(const uint8_t* data, size_t size, PngReadMode mode, PngRead* r, std::string* error) {
    // Zeroing starts every pointer as null and image_done as 0, which the frees and the setjmp
    // branch rely on.
    memset(r, 0, sizeof *r);
    r->data = data;
    r->size = whole_chunks_size(data, size);
    bool ok = png_read_raw(r, mode);
    // An empty message means png_read_raw failed without libpng reporting one, for example when
    // its structs could not be created.
    if (!ok && error) *error = r->error[0] ? r->error : "Not a PNG image";
    return ok;
}
}  // namespace

bool png_decode(const uint8_t* data, size_t size, Image* out, std::string* info, std::string* error) {
    PngRead r;
    bool ok = png_read_buffer(data, size, png_mode_texture, &r, error);
    if (ok) {
        out->width = r.width;
        out->height = r.height;
        out->bytes_per_pixel = r.channels;
        out->pixels.assign(r.pixels, r.pixels + (size_t)r.width * r.height * r.channels);
        if (info) *info = r.text ? r.text : "";
    }
    free(r.pixels);
    free(r.text);
    return ok;
}

bool png_decode_gray16(const uint8_t* data, size_t size, Gray16Image* out, std::string* error) {
    PngRead r;
    bool ok = png_read_buffer(data, size, png_mode_gray16, &r, error);
    if (ok) {
        size_t count = (size_t)r.width * r.height;
        out->width = r.width;
        out->height = r.height;
        out->samples.resize(count);
        // 16-bit rows arrive big-endian as PNG stores them. 8-bit samples are spread to 16 bits by
        // 257, so 255 becomes 65535.
        for (size_t i = 0; i < count; i++)
            out->samples[i] = r.bit_depth == 16 ? (uint16_t)(r.pixels[2 * i] << 8 | r.pixels[2 * i + 1])
                                                : (uint16_t)(r.pixels[i] * 257);
    }
    free(r.pixels);
    free(r.text);
    return ok;
}

namespace {
// A zeroed job with no palette, texts, interlacing or flipping, and tightly packed rows. The
// stride counts whole bytes per sample, so depths below 8 need their own stride.
PngWriteJob simple_job(const void* pixels, int width, int height, int color_type, int bit_depth, int channels) {
    PngWriteJob job;
    memset(&job, 0, sizeof job);
    job.pixels = (const uint8_t*)pixels;
    job.width = width;
    job.height = height;
    job.color_type = color_type;
    job.bit_depth = bit_depth;
    job.stride = (size_t)width * channels * (bit_depth / 8);
    return job;
}
}  // namespace

std::vector<uint8_t> png_encode_rgb(const uint8_t* pixels, int width, int height, bool bottom_row_first) {
    PngWriteJob job = simple_job(pixels, width, height, PNG_COLOR_TYPE_RGB, 8, 3);
    job.bottom_row_first = bottom_row_first;
    return encode(job);
}

std::vector<uint8_t> png_encode_rgba(const uint8_t* pixels, int width, int height) {
    return encode(simple_job(pixels, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, 4));
}

std::vector<uint8_t> png_encode_gray16(const uint16_t* samples, int width, int height) {
    PngWriteJob job = simple_job(samples, width, height, PNG_COLOR_TYPE_GRAY, 16, 1);
    job.swap_16 = little_endian_host();
    return encode(job);
}

namespace {
// Each text becomes an uncompressed chunk keyed "Comment". The pointers borrow the strings in
// TEXTS, which must outlive the encode.
std::vector<png_text> text_chunks(const std::vector<std::string>& texts) {
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        memset(&chunks[i], 0, sizeof chunks[i]);
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = (png_charp) "Comment";
        chunks[i].text = (png_charp)texts[i].c_str();
    }
    return chunks;
}
}  // namespace

std::vector<uint8_t> png_encode_packed(const PngLayout& layout, const uint8_t* rows) {
    // Indexed by PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    PngWriteJob job = simple_job(rows, layout.width, layout.height, layout.color, layout.bit_depth, 1);
    // Bits are rounded up to whole bytes, so 10 pixels of 1-bit grey take 2 bytes per row.
    job.stride = ((size_t)layout.width * channels[layout.color] * layout.bit_depth + 7) / 8;
    job.interlaced = layout.interlaced;
    job.palette = layout.palette.data();
    job.palette_count = (int)layout.palette.size() / 3;
    job.transparency = layout.transparency.data();
    job.transparency_count = (int)layout.transparency.size();
    // Both vectors stay alive until encode returns, which the borrowed text pointers need.
    std::vector<png_text> texts = text_chunks(layout.texts), after = text_chunks(layout.texts_after);
    job.texts = texts.data();
    job.text_count = (int)texts.size();
    job.texts_after = after.data();
    job.text_after_count = (int)after.size();
    return encode(job);
}
