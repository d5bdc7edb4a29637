#include "core/asset_hooks.h"
#include "core/files.h"

AssetHooks g_asset_hooks{};
int g_load_generation = 0;

bool texture_ref_load(TextureRef* ref, const char* name) {
    ref->name = name ? name : "";
    ref->id = 0;
    ref->loaded = false;
    if (ref->name.empty()) return false;
    if (g_asset_hooks.texture_load) {
        ref->id = g_asset_hooks.texture_load(ref->name.c_str());
        ref->loaded = ref->id != 0;
        return ref->loaded;
    }
    // "!name" only asks the texture loader to keep full detail.
    const char* file = ref->name[0] == '!' ? ref->name.c_str() + 1 : ref->name.c_str();
    if (ZFile* f = file_open(file, "rb")) {
        file_close(f);
        ref->loaded = true;
    }
    return ref->loaded;
}
