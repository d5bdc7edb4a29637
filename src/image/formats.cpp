/*
 * Decodes and encodes several small image formats from byte buffers: the predictive J6/J7 format,
 * binary and decimal PPM and PGM, the ANIM1 frame sequence (.seq) and LINK redirects, with
 * image_kind telling them apart by their first token. Every reader walks the buffer with a Cursor
 * and bounds each read by the bytes left; j_decode, the netpbm readers and seq_decode report
 * failures through an optional error string. seq_decode reuses j_decode and its consumed count to
 * step over inline frames, and a caller-supplied loader for PNG frames, then scales every frame
 * alike so all must agree in size and depth.
 */
#include "image/formats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
const char* const truncated_text = "Truncated image data";

// A read position in a byte buffer with scanf-like number reading.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    bool at_end() const { return p >= end; }
    // peek and get return -1 at the end rather than read past it.
    int peek() const { return p < end ? *p : -1; }
    int get() { return p < end ? *p++ : -1; }
    size_t left() const { return (size_t)(end - p); }
    static bool space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void skip_space() {
        while (p < end && space(*p)) p++;
    }
    // White space and whole lines starting with '#'.
    void skip_comments() {
        // A '#' wherever a token would start skips to the newline, which the next skip_space
        // consumes.
        for (;;) {
            skip_space();
            if (peek() != '#') return;
            while (p < end && *p != '\n') p++;
        }
    }
    // "%d": optional sign and up to 18 digits; false when none or too long.
    bool read_int(int64_t* out) {
        // Eighteen digits stay below 10^18 and so fit int64_t. On failure, a lone sign included,
        // the position returns to the first non-blank byte, so at_end() afterwards is true only
        // when the input really ran out.
        skip_space();
        const uint8_t* start = p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        int64_t v = 0;
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (++digits > 18) {
                p = start;
                return false;
            }
            v = v * 10 + (*p++ - '0');
        }
        if (!digits) {
            p = start;
            return false;
        }
        *out = negative ? -v : v;
        return true;
    }
    // "%15s"-like: the next token, false at the end.
    bool read_token(char* buf, int size) {
        // Bytes beyond SIZE - 1 are consumed but dropped, so a long token never equals a short
        // magic.
        skip_space();
        int n = 0;
        while (p < end && !space(*p)) {
            if (n < size - 1) buf[n++] = (char)*p;
            p++;
        }
        buf[n] = 0;
        return n > 0;
    }
};

// Rounds down: 512 of 1023 gives 127; negative values clamp to 0.
uint8_t scale_sample(int64_t v, int64_t maxval) {
    int64_t s = v * 255 / maxval;
    return (uint8_t)std::clamp<int64_t>(s, 0, 255);
}

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The three numbers of a netpbm header, each possibly after comment lines.
bool read_pnm_header(Cursor* c, int64_t* width, int64_t* height, int64_t* maxval, bool* have_dimensions) {
    *have_dimensions = false;
    // HAVE_DIMENSIONS turns true once width and height are read, which picks the caller's message.
    c->skip_comments();
    if (!c->read_int(width)) return false;
    c->skip_comments();
    if (!c->read_int(height)) return false;
    *have_dimensions = true;
    c->skip_comments();
    return c->read_int(maxval);
}

// Binary samples after the header: one byte, or two (big-endian) when maxval
// is above 255.
bool read_binary_samples(Cursor* c, size_t count, int64_t maxval, uint8_t* out) {
    // Exactly one byte separates header and samples; further white space would be read as samples.
    c->get();  // the separator byte
    size_t width = maxval > 255 ? 2 : 1;
    // Dividing keeps count * width from overflowing.
    if (c->left() / width < count) return false;
    for (size_t i = 0; i < count; i++) {
        int64_t v = c->p[0];
        if (width == 2) v = v << 8 | c->p[1];
        c->p += width;
        // maxval 255 copies bytes; others rescale, so 65535 of 65535 becomes 255.
        out[i] = maxval == 255 ? (uint8_t)v : scale_sample(v, maxval);
    }
    return true;
}
}  // namespace

// Anything unrecognised, an empty buffer included, is taken as PNG.
ImageKind image_kind(const uint8_t* data, size_t size) {
    Cursor c{data, data + size};
    char token[16];
    c.read_token(token, sizeof token);
    if (!strcmp(token, "J7")) return image_kind_j7;
    if (!strcmp(token, "J6")) return image_kind_j6;
    if (!strcmp(token, "P6") || !strcmp(token, "P3")) return image_kind_ppm;
    if (!strcmp(token, "ANIM1")) return image_kind_anim;
    if (!strcmp(token, "LINK")) return image_kind_link;
    return image_kind_png;
}

bool j_decode(const uint8_t* data, size_t size, int bytes_per_pixel, Image* out, std::string* error,
              size_t* consumed) {
    Cursor c{data, data + size};
    c.skip_space();
    if (c.left() < 2 || c.p[0] != 'J' || (c.p[1] != '6' && c.p[1] != '7')) return fail(error, "Not a J image");
    int channels = c.p[1] == '7' ? 4 : 3;
    c.p += 2;
    // Comment lines are allowed only when decoding to 4 bytes per pixel, as seq_decode does.
    bool comments = bytes_per_pixel == 4;
    int64_t width, height;
    if (comments) c.skip_comments();
    bool got_width = c.read_int(&width);
    if (comments) c.skip_comments();
    // at_end after a failed read means the data stopped rather than held a bad number.
    if (!got_width || !c.read_int(&height)) return fail(error, c.at_end() ? truncated_text : "Bad J image size");
    if (!image_size_ok(width, height)) return fail(error, "Bad J image size");
    if (c.get() < 0) return fail(error, truncated_text);
    size_t row_bytes = (size_t)width * channels;
    // Divides rather than multiplies so a huge claimed size is refused without overflow.
    if (c.left() / row_bytes < (size_t)height) return fail(error, truncated_text);

    // 0 keeps the file's channel count.
    int out_bpp = bytes_per_pixel ? bytes_per_pixel : channels;
    out->width = (int)width;
    out->height = (int)height;
    out->bytes_per_pixel = out_bpp;
    out->pixels.assign((size_t)width * height * out_bpp, 0);
    // Decode each row into a scratch row of the file's own layout, keeping
    // the previous one for the prediction.
    std::vector<uint8_t> rows(2 * row_bytes);
    uint8_t* above = rows.data();
    uint8_t* row = rows.data() + row_bytes;
    const uint8_t* src = c.p;
    for (int64_t y = 0; y < height; y++) {
        for (int64_t x = 0; x < width; x++) {
            for (int ch = 0; ch < channels; ch++) {
                size_t i = (size_t)x * channels + ch;
                // Each sample is its prediction plus the stored residual, modulo 256. Prediction:
                // the left neighbour on the first row, the byte above in the first column, else
                // left + above - above-left clamped to 0..255, so left 100, above 120, above-left
                // 110 predict 110.
                int prediction;
                if (y == 0) prediction = x == 0 ? 0 : row[i - channels];
                else if (x == 0) prediction = above[i];
                else prediction = std::clamp(row[i - channels] + above[i] - above[i - channels], 0, 255);
                row[i] = (uint8_t)(prediction + *src++);
            }
        }
        uint8_t* dst = &out->pixels[(size_t)y * width * out_bpp];
        if (out_bpp == channels) {
            memcpy(dst, row, row_bytes);
        } else {
            // Other depths copy the first channels; extra bytes keep the 0 from the assign above.
            int copy = std::min(channels, out_bpp);
            for (int64_t x = 0; x < width; x++) memcpy(dst + x * out_bpp, row + x * channels, copy);
        }
        // The decoded row becomes the prediction source for the next.
        std::swap(above, row);
    }
    // Counted from DATA, leading blanks included, which lets seq_decode resume right after an
    // inline frame.
    if (consumed) *consumed = (size_t)(src - data);
    return true;
}

// Applies the decoder's predictor to the original pixels and stores pixel minus prediction modulo
// 256, so j_decode restores the bytes exactly. J7 is written for 4 bytes per pixel, J6 for any
// other.
std::vector<uint8_t> j_encode(const Image& image) {
    int channels = image.bytes_per_pixel;
    char header[64];
    int n = snprintf(header, sizeof header, "J%d\n%d %d\n", channels == 4 ? 7 : 6, image.width, image.height);
    std::vector<uint8_t> out(header, header + n);
    size_t row_bytes = (size_t)image.width * channels;
    out.reserve(out.size() + row_bytes * image.height);
    for (int y = 0; y < image.height; y++) {
        const uint8_t* row = &image.pixels[(size_t)y * row_bytes];
        const uint8_t* above = y > 0 ? row - row_bytes : nullptr;
        for (size_t i = 0; i < row_bytes; i++) {
            int prediction;
            if (y == 0) prediction = i < (size_t)channels ? 0 : row[i - channels];
            else if (i < (size_t)channels) prediction = above[i];
            else prediction = std::clamp(row[i - channels] + above[i] - above[i - channels], 0, 255);
            out.push_back((uint8_t)(row[i] - prediction));
        }
    }
    return out;
}

namespace {
// The shared body of the PPM and PGM readers once the magic is known.
struct PnmRules {
    const char* kind;      // "PPM" or "PGM", for the messages
    int channels;
    bool fill_unreadable;  // decimal samples that cannot be read count as -1 (PPM)
};

// Checks maxval 1..65535 and at least one byte per sample before allocating; decimal samples are
// then read one by one through scale_sample.
bool pnm_decode_body(Cursor* c, bool binary, const PnmRules& rules, Image* out, std::string* error) {
    char text[64];
    int64_t width, height, maxval;
    bool have_dimensions;
    if (!read_pnm_header(c, &width, &height, &maxval, &have_dimensions)) {
        snprintf(text, sizeof text, have_dimensions ? "Bad %s header" : "Can't get %s dimensions", rules.kind);
        return fail(error, text);
    }
    if (!image_size_ok(width, height)) {
        snprintf(text, sizeof text, "Bad %s size", rules.kind);
        return fail(error, text);
    }
    if (maxval <= 0 || maxval > 65535) {
        snprintf(text, sizeof text, "Bad %s maxval", rules.kind);
        return fail(error, text);
    }
    size_t count = (size_t)width * height * rules.channels;
    // Every sample takes at least one byte: a file far shorter than the
    // image it claims is refused before anything that size is allocated.
    if (c->left() < count) return fail(error, truncated_text);
    out->width = (int)width;
    out->height = (int)height;
    out->bytes_per_pixel = rules.channels;
    out->pixels.assign(count, 0);
    if (binary) return read_binary_samples(c, count, maxval, out->pixels.data()) || fail(error, truncated_text);
    for (size_t i = 0; i < count; i++) {
        int64_t v;
        if (c->read_int(&v)) {
            out->pixels[i] = scale_sample(v, maxval);
        } else if (rules.fill_unreadable) {
            // Nothing after an unreadable sample reads either.
            memset(&out->pixels[i], (uint8_t)(-255 / maxval), count - i);
            break;
        } else {
            return fail(error, truncated_text);
        }
    }
    return true;
}
}  // namespace

bool ppm_decode(const uint8_t* data, size_t size, Image* out, std::string* error) {
    Cursor c{data, data + size};
    char magic[16];
    c.read_token(magic, sizeof magic);
    // P6 binary, P3 decimal, anything else refused.
    bool binary = !strcmp(magic, "P6");
    if (!binary && strcmp(magic, "P3")) return fail(error, "Not a PPM image");
    return pnm_decode_body(&c, binary, PnmRules{"PPM", 3, true}, out, error);
}

bool pgm_decode(const uint8_t* data, size_t size, Image* out, std::string* error) {
    Cursor c{data, data + size};
    char magic[16];
    // Any token other than P5 is read as decimal samples.
    if (!c.read_token(magic, sizeof magic)) return fail(error, "Can't get PGM dimensions");
    return pnm_decode_body(&c, !strcmp(magic, "P5"), PnmRules{"PGM", 1, false}, out, error);
}

namespace {
// Writes maxval 255 and the first width x height x CHANNELS pixel bytes raw, so IMAGE must have
// exactly CHANNELS bytes per pixel.
std::vector<uint8_t> pnm_encode(const char* magic, const Image& image, int channels) {
    char header[64];
    int n = snprintf(header, sizeof header, "%s\n%d %d\n255\n", magic, image.width, image.height);
    std::vector<uint8_t> out(header, header + n);
    size_t bytes = (size_t)image.width * image.height * channels;
    out.insert(out.end(), image.pixels.begin(), image.pixels.begin() + bytes);
    return out;
}
}  // namespace

std::vector<uint8_t> ppm_encode(const Image& rgb) { return pnm_encode("P6", rgb, 3); }
std::vector<uint8_t> pgm_encode(const Image& grey) { return pnm_encode("P5", grey, 1); }

namespace {
// A frame at its final size: a power of two, at most 65536 pixels, with mips.
void seq_prepare_frame(Image* frame) {
    // Halves until width x height is within seq_max_frame_pixels, then builds the mip chain.
    Image pow2 = image_to_power_of_two(*frame);
    while ((int64_t)pow2.width * pow2.height > seq_max_frame_pixels) pow2 = image_halve(pow2, false);
    mip_chain_build(&pow2, false);
    *frame = std::move(pow2);
}

bool seq_fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Messages longer than 1023 characters are cut.
bool seq_fail(std::string* error, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (error) *error = text;
    return false;
}
}  // namespace

// Layout: ANIM1, sequence length, frame count, ticks per step, loop flag, then LENGTH frame
// indices, then FRAMES frames, each inline J6/J7 data or a PNG line naming a file for LOAD_PNG.
// OUT is cleared first and keeps whatever was read when a failure returns.
bool seq_decode(const uint8_t* data, size_t size, SeqPngLoader load_png, void* context, SeqAnimation* out,
                std::string* error) {
    Cursor c{data, data + size};
    char token[16];
    if (!c.read_token(token, sizeof token) || strcmp(token, "ANIM1")) return seq_fail(error, "Not a .seq file");
    int64_t length, frames, ticks, loop;
    if (!c.read_int(&length) || !c.read_int(&frames) || !c.read_int(&ticks) || !c.read_int(&loop)) {
        c.skip_space();
        return seq_fail(error, c.at_end() ? "EOF while reading .seq" : "Bad .seq header");
    }
    if (length < 1 || length > seq_max_sequence || frames < 1 || frames > seq_max_frames || ticks < 1 ||
        ticks > 0x7fffffff)
        return seq_fail(error, "Bad .seq header");
    out->ticks_per_step = (int)ticks;
    out->loop = loop != 0;
    out->sequence.clear();
    out->frames.clear();
    for (int64_t i = 0; i < length; i++) {
        int64_t index;
        if (!c.read_int(&index)) {
            c.skip_space();
            if (c.at_end()) return seq_fail(error, "EOF while reading .seq");
            return seq_fail(error, "Bad .seq sequence entry %d", (int)i);
        }
        // Indices must name one of the FRAMES frames still to be read.
        if (index < 0 || index >= frames) return seq_fail(error, "Bad .seq sequence entry %d", (int)i);
        out->sequence.push_back((int)index);
    }
    for (int i = 0; i < frames; i++) {
        c.skip_space();
        const uint8_t* start = c.p;
        if (!c.read_token(token, sizeof token)) return seq_fail(error, "EOF while reading .seq");
        Image frame;
        if (!strcmp(token, "J6") || !strcmp(token, "J7")) {
            size_t consumed;
            std::string why;
            // Decoded from the token's start at 4 bytes per pixel, so the magic is read again and
            // comment lines are allowed; a truncated frame reports as the end of the file.
            if (!j_decode(start, (size_t)(c.end - start), 4, &frame, &why, &consumed)) {
                if (why == truncated_text) return seq_fail(error, "EOF while reading .seq");
                return seq_fail(error, "Error reading .seq frame %d", i);
            }
            c.p = start + consumed;
        } else if (!strcmp(token, "PNG")) {
            // The rest of the line, blanks around it removed.
            std::string name;
            while (!c.at_end() && c.peek() != '\n' && c.peek() != '\r') name += (char)c.get();
            size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
            name = a == std::string::npos ? "" : name.substr(a, b - a + 1);
            // Names are cut to 1023 bytes; the message shows at most 900.
            if (name.size() > 1023) name.resize(1023);
            if (name.empty() || !load_png || !load_png(name.c_str(), &frame, context) ||
                (frame.bytes_per_pixel != 3 && frame.bytes_per_pixel != 4))
                return seq_fail(error, "Can't read %.900s", name.c_str());
        } else {
            return seq_fail(error, "Error reading .seq frame %d", i);
        }
        seq_prepare_frame(&frame);
        // Compared after preparation, so frames of different sizes that scale to the same size
        // pass.
        if (!out->frames.empty()) {
            const Image& first = out->frames[0];
            if (frame.width != first.width || frame.height != first.height)
                return seq_fail(error, "Width/height mismatch reading .seq");
            if (frame.bytes_per_pixel != first.bytes_per_pixel) return seq_fail(error, "Depth mismatch reading .seq");
        }
        out->frames.push_back(std::move(frame));
    }
    return true;
}

// Ticks before START count as 0. Example: ticks_per_step 4, three entries, 14 ticks elapsed give
// step 3, which loops to entry 0 or else holds on entry 2. Needs a non-empty sequence and positive
// ticks_per_step, which seq_decode ensures.
int seq_frame_at(const SeqAnimation& anim, int64_t tick, int64_t start) {
    int64_t s = (int64_t)anim.sequence.size();
    int64_t step = std::max<int64_t>(0, tick - start) / anim.ticks_per_step;
    step = anim.loop ? step % s : std::min(step, s - 1);
    return anim.sequence[(size_t)step];
}

// Takes at most 1023 bytes after LINK, before trimming white space; false when nothing remains or
// the name holds a NUL byte.
bool link_decode(const uint8_t* data, size_t size, std::string* target) {
    Cursor c{data, data + size};
    char token[16];
    if (!c.read_token(token, sizeof token) || strcmp(token, "LINK")) return false;
    size_t n = std::min<size_t>(c.left(), 1023);
    std::string rest((const char*)c.p, n);
    size_t a = rest.find_first_not_of(" \t\r\n\v\f"), b = rest.find_last_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return false;
    *target = rest.substr(a, b - a + 1);
    return target->find('\0') == std::string::npos;
}
