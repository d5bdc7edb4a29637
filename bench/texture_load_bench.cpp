// Prints how long loading every texture of the default data takes through
// the texture loader (decode, mip chain, detail check, upload on an
// offscreen Mesa context), and how much of that is the CPU side alone.
//   texture_load_bench [DATA_DIR]
#include "core/clock.h"
#include "core/files.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/io.h"
#include "image/png.h"
#include "platform/window.h"
#include "render/gl_layer.h"
#include "render/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Matches case-insensitively on the suffix, so "a.PNG" counts. The name must be longer than the
// extension, so a bare ".png" does not.
bool is_texture_name(const char* name) {
    size_t n = strlen(name);
    for (const char* ext : {".png", ".ppm", ".seq", ".j6", ".j7"}) {
        size_t e = strlen(ext);
        if (n > e && strcasecmp(name + n - e, ext) == 0) return true;
    }
    return false;
}

// Decode, chain and plan, as the loader does before uploading.
bool cpu_side(const char* name) {
    std::vector<uint8_t> bytes;
    if (!image_file_bytes(name, &bytes)) return false;
    Image image;
    std::string info;
    // Only the four recognised kinds are decoded. Any other kind returns true with no work, so it
    // adds nothing to the CPU timing.
    switch (image_kind(bytes.data(), bytes.size())) {
    case image_kind_j7:
    case image_kind_j6: if (!j_decode(bytes.data(), bytes.size(), 0, &image, nullptr)) return false; break;
    case image_kind_ppm: if (!ppm_decode(bytes.data(), bytes.size(), &image, nullptr)) return false; break;
    case image_kind_png: if (!png_decode(bytes.data(), bytes.size(), &image, &info, nullptr)) return false; break;
    default: return true;
    }
    image = image_to_power_of_two(image);
    // Only the PNG decoder fills info. For the other formats info stays empty, and the
    // mip_max_alpha tag reads false.
    mip_chain_build(&image, info_has_tag(info, "[mip_max_alpha]"));
    texture_plan(image, 1);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const char* data = argc > 1 ? argv[1] : ZR_BENCH_DATA_DIR;
    // The last argument 0 keeps an SDL_VIDEODRIVER that the caller already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Window* window = window_open("texture bench", 64, 64, 24, 0, 16, 0, 0);
    if (!window || !gl_load_entry_points()) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    texture_init();
    files_set_search_dirs(nullptr, data);
    // The index is a null-terminated list. A null list leaves names empty.
    const char* const* list = files_build_index();
    std::vector<std::string> names;
    for (int i = 0; list && list[i]; i++)
        if (is_texture_name(list[i])) names.push_back(std::string("@") + list[i]);

    const int rounds = 5;
    double best = 1e9, best_cpu = 1e9;
    int loaded = 0;
    int64_t memory = 0;
    // Each round times the full loads, then the CPU side alone, and keeps the best time of each.
    // The glFinish inside the timed span waits for the uploads to finish. Memory is the figure
    // from the last round.
    for (int r = 0; r < rounds; r++) {
        // Reset each round, so memory counts one round's loads and not a running total.
        texture_memory = 0;
        double start = clock_now_seconds();
        loaded = 0;
        for (const std::string& n : names) loaded += texture_load(n.c_str()) != 0;
        glFinish();
        double t = clock_now_seconds() - start;
        best = t < best ? t : best;
        memory = texture_memory;
        // Textures are collected only after texture_memory has been read.
        texture_collect(true);
        start = clock_now_seconds();
        // Failures are ignored here, and only the time is used.
        for (const std::string& n : names) cpu_side(n.c_str());
        t = clock_now_seconds() - start;
        best_cpu = t < best_cpu ? t : best_cpu;
    }
    // Dividing by 1048576 turns bytes into MiB, e.g. 3145728 bytes prints as 3.0.
    printf("%d of %zu texture files loaded, %.1f MiB texture memory\n", loaded, names.size(), memory / 1048576.0);
    printf("load all textures: best %.1f ms over %d rounds (CPU side alone %.1f ms)\n", best * 1e3, rounds,
           best_cpu * 1e3);
    gl_shutdown();
    window_close(window);
    return 0;
}
