// One libFuzzer entry point per image reader, chosen at build time. Every
// input must either decode or fail; the sanitizers report the rest.
#include "image/formats.h"
#include "image/png.h"

#include <cstddef>
#include <cstdint>

namespace {
// .seq frames that name a PNG get a fixed small picture.
[[maybe_unused]] bool small_png(const char*, Image* out, void*) {
    out->width = 3;
    out->height = 5;
    out->bytes_per_pixel = 4;
    out->pixels.assign(3 * 5 * 4, 7);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image image;
    std::string text;
#if defined(ZR_FUZZ_READER_j)
    j_decode(data, size, 0, &image, &text);
    j_decode(data, size, 4, &image, &text);
#elif defined(ZR_FUZZ_READER_ppm)
    ppm_decode(data, size, &image, &text);
#elif defined(ZR_FUZZ_READER_pgm)
    pgm_decode(data, size, &image, &text);
#elif defined(ZR_FUZZ_READER_png)
    std::string info;
    if (png_decode(data, size, &image, &info, &text)) mip_chain_build(&image, info_has_tag(info, "[mip_max_alpha]"));
#elif defined(ZR_FUZZ_READER_png_gray16)
    Gray16Image grey;
    png_decode_gray16(data, size, &grey, &text);
#elif defined(ZR_FUZZ_READER_seq)
    SeqAnimation anim;
    if (seq_decode(data, size, small_png, nullptr, &anim, &text)) seq_frame_at(anim, 12345, 0);
#elif defined(ZR_FUZZ_READER_link)
    link_decode(data, size, &text);
    image_kind(data, size);
#endif
    return 0;
}
