// Textures by name: one loader for every image format, with its own mip
// chains, the texture-detail reduction, the check that stores textures
// without real detail at a smaller size, and a cache by name that track
// loads collect by generation (g_load_generation, core/asset_hooks.h).
// Animated (.seq) textures and their script canvas live here too.
#pragma once

#include <cstdint>

// Texture memory charged to the current track: set to 0 when a track starts
// loading, increased by every upload and by cache hits kept from an earlier
// track.
extern int64_t texture_memory;

// Installs the texture functions in the GPU hooks (needs a GL context).
void texture_init();

// The texture NAME ("@" names through the file layer; "!" first keeps full
// detail), or 0 when it cannot be loaded.
unsigned texture_load(const char* name);
// The name a texture was requested under, and its info text (PNG text
// chunks plus the ".info" side file); null when the id is unknown.
const char* texture_name(unsigned id);
const char* texture_info(unsigned id);
// Whether every texel of texture ID is fully opaque (no alpha channel, or
// full alpha throughout its chain); false for unknown ids and for animated
// textures, whose frames change.
bool texture_opaque(unsigned id);
// When NAME ends in TAIL, the texture with TAIL replaced by NEW_TAIL;
// 0 otherwise or when that one does not load.
unsigned texture_load_variant(const char* name, const char* tail, const char* new_tail);
// The normal and specular maps that go with a texture on a model: the first
// of the "_norm" / "_spec" names of the texture, then of the model, that
// loads (0 when none does).
void texture_companion_maps(const char* texture_name, const char* model_name, unsigned* normal, unsigned* specular);

// Textures from pixels built in memory (clamped): with the whole mip chain,
// or one level with linear filtering.
unsigned texture_create(const uint8_t* chain, int width, int height, int bytes_per_pixel);
unsigned texture_create_single(const uint8_t* pixels, int width, int height, int bytes_per_pixel);
// Deletes one texture now, whatever its generation.
void texture_delete(unsigned id);

// Deletes textures of earlier track loads (neither generation 0 nor the
// current one), or everything with ALL; animations of deleted textures go too.
void texture_collect(bool all);
int texture_count();

// Animated textures: the frame of every running animation for TICK, and
// starting (from TICK) and stopping one.
void texture_anim_update(int64_t tick);
void texture_anim_start(unsigned id, int64_t tick);
void texture_anim_stop(unsigned id);
// The frame index an animation shows now (-1 for an unknown id).
int texture_anim_frame(unsigned id);
// Script canvas: 1 on success, 0 when the id is not an animated texture
// (the blit also when the frame does not exist or nothing is left after
// clipping, the upload when no canvas was cleared yet).
int texture_anim_canvas_clear(unsigned id);
int texture_anim_canvas_blit(unsigned id, int frame, float source_x, float source_y, float dest_x, float dest_y,
                             float width, float height);
int texture_anim_canvas_upload(unsigned id);
