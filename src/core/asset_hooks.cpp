/*
 * Holds the hook table and the load generation, keeps the list of generations held by loaded
 * tracks, and resolves a texture reference either through the installed loader or, headless, by
 * checking that its file opens.
 */
#include "core/asset_hooks.h"
#include "core/files.h"

#include <algorithm>
#include <vector>

// Zero-initialised: every hook is null until the renderer installs one.
AssetHooks g_asset_hooks{};
int g_load_generation = 0;

namespace {
// The generations of the tracks loaded now (one per loaded track).
std::vector<int> g_live_generations;
}  // namespace

void load_generation_hold(int generation) { g_live_generations.push_back(generation); }

// Only one matching entry is erased, so a generation held twice needs two releases before it stops
// being live.
void load_generation_release(int generation) {
    auto at = std::find(g_live_generations.begin(), g_live_generations.end(), generation);
    if (at != g_live_generations.end()) g_live_generations.erase(at);
}

bool load_generation_live(int generation) {
    return std::find(g_live_generations.begin(), g_live_generations.end(), generation) != g_live_generations.end();
}

bool texture_ref_load(TextureRef* ref, const char* name) {
    ref->name = name ? name : "";
    ref->id = 0;
    ref->loaded = false;
    // A null or empty name loads nothing and calls no hook.
    if (ref->name.empty()) return false;
    if (g_asset_hooks.texture_load) {
        ref->id = g_asset_hooks.texture_load(ref->name.c_str());
        ref->loaded = ref->id != 0;
        return ref->loaded;
    }
    // "!name" only asks the texture loader to keep full detail.
    const char* file = ref->name[0] == '!' ? ref->name.c_str() + 1 : ref->name.c_str();
    // Headless, this is only an existence test; id stays 0.
    if (ZFile* f = file_open(file, "rb")) {
        file_close(f);
        ref->loaded = true;
    }
    return ref->loaded;
}
