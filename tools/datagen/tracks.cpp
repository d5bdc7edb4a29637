// The default tracks.
#include "datagen.h"

namespace {
// A small flat track directory so start-up finds a track.
void generate_rabbithill(const std::string& out_dir) {
    const int b = 4;
    const int n = (1 << (b + 1)) + 1;
    Bytes hf;
    std::string header = std::to_string(b) + " 2.000000 0.000000 10.000000\n:";
    hf.insert(hf.end(), header.begin(), header.end());
    for (int i = 0; i < n * n; i++) put_u16(hf, 0);
    write_data_file(out_dir, "rabbithill/terrain.hf", hf);
    write_data_file(out_dir, "rabbithill/tilemap", Bytes((size_t)(1 << b) * (1 << b), 0));
    write_text_file(out_dir, "rabbithill/desc", "Rabbit Hill\n");
}
}  // namespace

void generate_tracks(const std::string& out_dir) { generate_rabbithill(out_dir); }
