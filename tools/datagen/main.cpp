// zr_datagen OUT_DIR: writes the default game data set into OUT_DIR.
#include "datagen.h"
#include "../tool_options.h"
#include "core/files.h"

#include <cstdio>
#include <cstring>

namespace {
// One runnable kind of data: the name matched against the command line and the function that
// writes it.
struct Generator {
    const char* name;
    void (*run)(const std::string& out_dir);
    bool game_data;  // false: only when asked for by name (test fixtures)
};

// Later kinds of data (textures, models, shapes, sounds, ...) add a line here.
const Generator generators[] = {
    {"marker", generate_marker, true},
    {"tracks", generate_tracks, true},
    {"sounds", generate_sounds, true},
    {"image_fixtures", generate_image_fixtures, false},
    {"track_fixture", generate_track_fixture, false},
    {"shapes", generate_shapes, true},
    {"textures", generate_textures, true},
    {"fonts", generate_fonts, true},
    {"bikes", generate_bikes, true},
    {"icons", generate_icons, false},
};
}  // namespace

void write_data_file(const std::string& out_dir, const std::string& relative, const Bytes& bytes) {
    std::string path = out_dir + "/" + relative;
    files_make_dirs_for(path.c_str());
    // The data goes to a .tmp file first. The final name is only renamed into after every byte was
    // written and the file closed.
    std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    // An empty buffer skips fwrite. A failed open, write, close or rename prints the path and
    // exits with status 1.
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "zr_datagen: can't write %s\n", path.c_str());
        exit(1);
    }
}

void write_text_file(const std::string& out_dir, const std::string& relative, const std::string& text) {
    write_data_file(out_dir, relative, Bytes(text.begin(), text.end()));
}

// Little-endian: 0x1234 appends 0x34 and then 0x12.
void put_u16(Bytes& b, uint16_t v) {
    b.push_back((uint8_t)(v & 0xff));
    b.push_back((uint8_t)(v >> 8));
}

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

void put_f32(Bytes& b, float v) {
    // The float's bit pattern is copied and then written little-endian like any u32.
    uint32_t u;
    memcpy(&u, &v, 4);
    put_u32(b, u);
}

int main(int argc, char** argv) {
    const char* usage = "usage: zr_datagen OUT_DIR [KIND...]\n"
                        "Writes the default game data (or the kinds named) into OUT_DIR.\n";
    if (tool_help_or_version(argc, argv, "zr_datagen", usage)) return 0;
    if (argc < 2) {
        fputs(usage, stderr);
        return 2;
    }
    std::string out = argv[1];
    for (const Generator& g : generators) {
        // With only OUT_DIR, every game_data kind runs. Naming kinds runs just those, fixtures
        // included, in table order. Unknown names are ignored, and a repeated name runs once.
        bool wanted = argc == 2 && g.game_data;
        for (int i = 2; i < argc; i++)
            if (!strcmp(argv[i], g.name)) wanted = true;
        if (wanted) g.run(out);
    }
    return 0;
}
