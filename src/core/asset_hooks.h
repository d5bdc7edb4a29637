// The GL side of loading, reached through function pointers so that terrain,
// tile, object and model loading run headless (simulation, tests, tools,
// benchmarks). The renderer installs the real functions once a context
// exists; until then every pointer is null and loaders keep names only.
#pragma once

#include <string>

struct Mesh;

struct AssetHooks {
    // Loads a texture by data-file name: its GL name, 0 when it can't be loaded.
    unsigned (*texture_load)(const char* name);
    // Normal and specular maps that go with a texture on a model (0 = none).
    void (*texture_companion_maps)(const char* texture_name, const char* model_name, unsigned* normal,
                                   unsigned* specular);
    // Creates / deletes a mesh's vertex array, vertex buffer and index buffer.
    void (*mesh_upload)(Mesh* mesh);
    void (*mesh_release)(Mesh* mesh);
    // Bytes of texture memory the current track uses (verbose log lines),
    // the count restarting with a new track.
    unsigned long (*texture_memory)();
    void (*texture_memory_reset)();
    // Deletes the textures the latest track load did not ask for.
    void (*texture_collect)();
};
extern AssetHooks g_asset_hooks;

// The track-load generation: advanced by the track loader at every load;
// textures and models requested by an earlier load and not since are
// collected after the next one. 0 means "loaded before the first track".
extern int g_load_generation;
// A loaded track holds its load's generation live until it is unloaded:
// models it asked for are not collected while another track (of another
// session) loads beside it.
void load_generation_hold(int generation);
void load_generation_release(int generation);
bool load_generation_live(int generation);

// A texture a loaded object names. The name is kept whatever happens, so
// writers put it back unchanged; `id` is the GL name (0 headless or when the
// texture failed).
struct TextureRef {
    std::string name;
    unsigned id = 0;
    bool loaded = false;  // the texture exists (headless: its file opens)
};

// Loads NAME into REF. With a renderer installed, `loaded` means the
// texture loaded; headless it means the data file exists, so a headless run
// and a drawn run agree on which objects a track has. Returns `loaded`.
bool texture_ref_load(TextureRef* ref, const char* name);
