/*
 * Loads textures by name into GL, keeps a record of each one in a shared table, and drives
 * animated textures. texture_load strips a leading "!", follows LINK entries and looks in the
 * record table, first by exact name and then ignoring case. Only on a miss does it read the file,
 * choose a decoder from the bytes' format, and pass the result through build_texture and upload.
 * Every upload adds its bytes to texture_memory, and each record keeps the load generation that
 * texture_collect uses to decide what to delete. Animated textures keep their decoded frames
 * beside their record and reuse the same GL texture for every frame.
 */
#include "render/texture.h"
#include "core/alloc.h"
#include "core/asset_hooks.h"
#include "core/config.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/io.h"
#include "image/png.h"
#include "render/gl_layer.h"
#include "render/render_params.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

int64_t texture_memory = 0;

namespace {
// One record per GL texture made here. Lookups scan the vector, and pointers into it are valid
// only until the vector next grows or shrinks.
struct TextureRecord {
    unsigned id = 0;
    // The g_load_generation when the record was made or last reused by a cache hit. Records of
    // generation 0 survive texture_collect(false).
    int generation = 0;
    // Bytes charged to texture_memory at upload. The same amount is charged again when a later
    // track reuses the texture.
    int64_t bytes = 0;
    // PNG text chunks followed by the ".info" side file, searched for tags such as "[mip_custom]"
    // and "[compress]".
    std::string info;
    // The file name after "!" is stripped and links are followed, or empty for textures made from
    // memory. Empty names are never matched by a name lookup.
    std::string name;
    bool opaque = false;  // every texel's alpha is full
};

// Animation state for an animated texture, keyed by the same GL id as its record. The decoded
// frames stay here so that later frames can be uploaded into the existing texture.
struct TextureAnim {
    unsigned id = 0;
    SeqAnimation seq;
    // Tick the frame sequence is timed from, set by texture_anim_start.
    int64_t start = 0;
    bool stopped = false;
    // The frame index now in the texture. It starts at -1 until the first upload sets it, and
    // later uploads happen only when the frame changes.
    int uploaded = -1;  // frame index now in the texture
    Image canvas;       // with its chain once cleared
};

// A LINK file's name and the texture name it stands for. It is recorded before the target loads,
// so later requests for the link skip the file.
struct Link {
    std::string name, target;
};

// Links to links are followed this far, so a cycle of LINK files ends.
constexpr int max_link_hops = 8;

// All texture state of this file. record_for, anim_for and link_target scan these vectors
// linearly.
struct TextureState {
    std::vector<TextureRecord> records;  // load order
    std::vector<Link> links;
    std::vector<TextureAnim> anims;
};
TextureState g_textures;

enum Wrap { wrap_clamp, wrap_repeat };
struct WrapModes {
    Wrap s = wrap_clamp, t = wrap_clamp;
};

// Wrap modes come from the name. For example, "road-hrepeat.png" repeats only along s, and
// "-repeat." is tested first so that it sets both directions.
WrapModes wrap_from_name(const std::string& name) {
    WrapModes w;
    if (name.find("-repeat.") != std::string::npos) w.s = w.t = wrap_repeat;
    else if (name.find("-hrepeat.") != std::string::npos) w.s = wrap_repeat;
    else if (name.find("-vrepeat.") != std::string::npos) w.t = wrap_repeat;
    return w;
}

// Id 0 is never a texture, so it returns null without scanning.
TextureRecord* record_for(unsigned id) {
    if (!id) return nullptr;
    for (TextureRecord& r : g_textures.records)
        if (r.id == id) return &r;
    return nullptr;
}

TextureAnim* anim_for(unsigned id) {
    if (!id) return nullptr;
    for (TextureAnim& a : g_textures.anims)
        if (a.id == id) return &a;
    return nullptr;
}

// The first link with this exact name, or null.
const std::string* link_target(const std::string& name) {
    for (const Link& l : g_textures.links)
        if (l.name == name) return &l.target;
    return nullptr;
}

// Only 4 bytes per pixel is treated as having alpha; any other count is uploaded as RGB.
GLenum pixel_format(int bytes_per_pixel) { return bytes_per_pixel == 4 ? GL_RGBA : GL_RGB; }

// Uploads levels FIRST.. of CHAIN (or one level) into a new texture and
// returns its id; *BYTES is the memory charged.
unsigned upload(const Image& chain, int first, bool single, WrapModes wrap, bool compress, int64_t* bytes) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap.s == wrap_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap.t == wrap_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // A single-level texture cannot use mipmap filtering, because the level-0-only texture would
    // then be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, single ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed, so RGB rows whose width is not a multiple of 4 are read without
    // padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int bpp = chain.bytes_per_pixel;
    GLenum format = pixel_format(bpp);
    // Generic compressed formats exist on desktop GL only.
    compress = compress && !gl_context().es;
    // Asking for a generic compressed format lets the driver choose. The driver may still store
    // the data uncompressed, which is checked for each level below.
    GLint internal = compress ? (bpp == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB) : (GLint)format;
    // Skipping FIRST levels makes level FIRST of the chain become level 0 of the texture, and
    // MAX_LEVEL stops sampling past the last uploaded level.
    int levels = single ? 1 : mip_level_count(chain.width, chain.height) - first;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    *bytes = 0;
    for (int k = 0; k < levels; k++) {
        int level = first + k;
        // Width and height of chain level LEVEL, and its byte offset inside the packed chain.
        int w = mip_level_width(chain.width, level), h = mip_level_width(chain.height, level);
        const uint8_t* pixels = chain.pixels.data() + mip_level_offset(chain.width, chain.height, bpp, level);
        glTexImage2D(GL_TEXTURE_2D, k, internal, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        GLint compressed = 0, size = 0;
        if (compress) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_COMPRESSED, &compressed);
            // The driver-reported size is only trusted when the level really is compressed and the
            // size is positive. Otherwise w*h*bpp is charged.
            if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        }
        *bytes += compressed && size > 0 ? size : (int64_t)w * h * bpp;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The charge adds to the current track's total; deleting a texture later does not subtract it.
    texture_memory += *bytes;
    return id;
}

// Every level of a chain into an existing texture of the same size.
void upload_sub(unsigned id, const Image& chain) {
    // Assumes the texture was made from a chain of the same size and format, and does not change
    // texture_memory.
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int levels = mip_level_count(chain.width, chain.height);
    for (int k = 0; k < levels; k++) {
        int w = mip_level_width(chain.width, k), h = mip_level_width(chain.height, k);
        glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, w, h, pixel_format(chain.bytes_per_pixel), GL_UNSIGNED_BYTE,
                        chain.pixels.data() + mip_level_offset(chain.width, chain.height, chain.bytes_per_pixel, k));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Whether every texel of every level of CHAIN is fully opaque.
bool chain_opaque(const Image& chain) {
    // Images without alpha count as opaque. For RGBA, every fourth byte across all levels is an
    // alpha value that must be 255.
    if (chain.bytes_per_pixel != 4) return true;
    for (size_t i = 3; i < chain.pixels.size(); i += 4)
        if (chain.pixels[i] != 255) return false;
    return true;
}

unsigned add_record(unsigned id, const std::string& name, const std::string& info, int64_t bytes,
                    bool opaque = false) {
    TextureRecord r;
    r.id = id;
    r.opaque = opaque;
    // New records belong to the current load generation, so texture_collect(false) removes them
    // once the generation moves on.
    r.generation = g_load_generation;
    r.bytes = bytes;
    r.info = info;
    r.name = name;
    g_textures.records.push_back(std::move(r));
    return id;
}

// Builds the chain of a still image, shrinks it as the detail settings and
// its content allow, and uploads it.
unsigned build_texture(const std::string& name, Image image, const std::string& info, int reduction, WrapModes wrap,
                       bool compress) {
    // The file's own size is kept for the non-power-of-two warning, because image is resized
    // below.
    int file_width = image.width, file_height = image.height;
    bool custom = info_has_tag(info, "[mip_custom]");
    // A custom chain that cannot be read falls back to building the chain automatically, after a
    // warning.
    if (custom && !mip_chain_from_custom(&image)) {
        show_message("Warning: Invalid height for custom MIP map in '%.950s'", name.c_str());
        custom = false;
    }
    if (!custom) {
        image = image_to_power_of_two(image);
        mip_chain_build(&image, info_has_tag(info, "[mip_max_alpha]"));
    }
    // texture_plan picks the first chain level to upload from the reduction and the image;
    // plan.width and plan.height are that level's size.
    TexturePlan plan = texture_plan(image, reduction);
    if (plan.detail_dropped)
        show_message("%.64s reduced to %dx%d (originally %dx%d)", name.c_str(), plan.width, plan.height, image.width,
                     image.height);
    int64_t bytes;
    // The record's opacity is checked over the whole chain, including levels that were skipped in
    // the upload.
    unsigned id = upload(image, plan.first_level, false, wrap, compress, &bytes);
    if (!custom && (!is_power_of_two(file_width) || !is_power_of_two(file_height)))
        show_message("Warning: Non power of 2 texture '%.950s'", name.c_str());
    return add_record(id, name, info, bytes, chain_opaque(image));
}

bool load_seq_png(const char* name, Image* out, void*) { return png_read(name, out); }

unsigned load_named(const std::string& requested, int hops);

// Reads and uploads the file NAME (not in the cache).
unsigned load_file(const std::string& name, bool full_detail, int hops) {
    std::vector<uint8_t> bytes;
    if (!image_file_bytes(name.c_str(), &bytes)) {
        if (g_verbose) show_message("Can't open texture \"%.900s\"", name.c_str());
        return 0;
    }
    WrapModes wrap = wrap_from_name(name);
    // A "!" request loads at full detail. A cache hit returns the existing texture whatever detail
    // it was loaded with.
    int reduction = full_detail ? 0 : g_render_params.model_texture_reduction;
    Image image;
    std::string error, info;
    // The decoder is chosen from the file's bytes, not from its extension.
    ImageKind kind = image_kind(bytes.data(), bytes.size());
    switch (kind) {
    case image_kind_j7:
    case image_kind_j6:
        // The two j kinds decode to 4 or 3 bytes per pixel. A decode failure breaks out of the
        // switch to the shared error message.
        if (!j_decode(bytes.data(), bytes.size(), kind == image_kind_j7 ? 4 : 3, &image, &error)) break;
        return build_texture(name, std::move(image), info, reduction, wrap, false);
    case image_kind_ppm:
        if (!ppm_decode(bytes.data(), bytes.size(), &image, &error)) break;
        return build_texture(name, std::move(image), info, reduction, wrap, false);
    case image_kind_anim: {
        TextureAnim anim;
        if (!seq_decode(bytes.data(), bytes.size(), load_seq_png, nullptr, &anim.seq, &error)) break;
        int64_t charged;
        // The first frame shown is the one named by sequence[0], uploaded as a full mip chain. The
        // record gets empty info and stays non-opaque because the frames change.
        const Image& first = anim.seq.frames[anim.seq.sequence[0]];
        anim.id = upload(first, 0, false, wrap, false, &charged);
        anim.uploaded = anim.seq.sequence[0];
        unsigned id = anim.id;
        g_textures.anims.push_back(std::move(anim));
        return add_record(id, name, "", charged);
    }
    case image_kind_link: {
        std::string target;
        if (!link_decode(bytes.data(), bytes.size(), &target)) {
            error = "Empty LINK file";
            break;
        }
        // The link is stored before its target loads, so even a failed target load leaves the link
        // for later lookups. hops grows by one per LINK file read.
        g_textures.links.push_back(Link{name, target});
        return load_named(target, hops + 1);
    }
    case image_kind_png: {
        if (!png_decode(bytes.data(), bytes.size(), &image, &info, &error)) break;
        std::string side_name = name + ".info";
        int side_length = 0;
        // A side file named NAME plus ".info" adds its text to the PNG's info.
        if (char* side = file_to_string(side_name.c_str(), &side_length)) {
            info.append(side, (size_t)side_length);
            zr_free(side);
        }
        // Only PNGs can be compressed. Mode 2 compresses every PNG, mode 1 only PNGs tagged
        // "[compress]", and any other mode none.
        int mode = g_config.texture_compress.index;
        bool compress = mode == 2 || (mode == 1 && info_has_tag(info, "[compress]"));
        return build_texture(name, std::move(image), info, reduction, wrap, compress);
    }
    }
    // Reached by every decode failure. error holds the decoder's or LINK message.
    show_message("Can't read texture \"%.900s\": %s", name.c_str(), error.c_str());
    return 0;
}

// Link substitution, the cache, then the file.
unsigned load_named(const std::string& requested, int hops) {
    std::string name = requested;
    bool full_detail = false;
    // The "!" is removed before lookups, so "!a.png" and "a.png" share one cache entry.
    if (!name.empty() && name[0] == '!') {
        name.erase(0, 1);
        full_detail = true;
    }
    // Follows recorded links, counting each hop. With max_link_hops 8, a cycle of links stops
    // after the ninth hop and reports the original request.
    while (const std::string* target = link_target(name)) {
        if (++hops > max_link_hops) break;
        name = *target;
    }
    if (hops > max_link_hops) {
        show_message("Too many links to texture \"%.900s\"", requested.c_str());
        return 0;
    }
    TextureRecord* hit = nullptr;
    // Exact matches scan the whole table, so the last record with the name wins.
    for (TextureRecord& r : g_textures.records)
        if (r.name == name) hit = &r;
    if (!hit) {
        for (TextureRecord& r : g_textures.records)
            if (!r.name.empty() && strcasecmp(r.name.c_str(), name.c_str()) == 0) {
                show_message("Warning: case mismatch on '%.900s'", name.c_str());
                hit = &r;
                break;
            }
    }
    if (hit) {
        // A record from an earlier track is charged again and moved into the current generation,
        // so texture_collect(false) keeps it. Generation 0 records are never recharged.
        if (hit->generation != 0 && hit->generation != g_load_generation) {
            // Kept from an earlier track: this track uses it too.
            texture_memory += hit->bytes;
            hit->generation = g_load_generation;
        }
        return hit->id;
    }
    // The name here is the one after links were followed and "!" was stripped, so the record
    // stores that name.
    return load_file(name, full_detail, hops);
}

// Adapter with the hook's pointer signature.
void hook_companion_maps(const char* texture, const char* model, unsigned* normal, unsigned* specular) {
    texture_companion_maps(texture, model, normal, specular);
}

// The first of the candidate names for one kind of map ("_norm" or "_spec").
unsigned companion(const std::string& texture, const std::string& model, const char* kind) {
    auto ends_with = [](const std::string& s, const char* tail) {
        size_t n = strlen(tail);
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    std::vector<std::string> candidates;
    // Repeating textures keep "-repeat" last. For example, kind "_norm" on "wall-repeat.png" gives
    // "wall_norm-repeat.seq", then ".png", then ".ppm"; "wall.png" gives "wall_norm.seq" and so
    // on.
    bool repeat = ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") ||
                  ends_with(texture, "-repeat.seq");
    size_t dash = texture.rfind('-'), dot = texture.rfind('.');
    if (repeat) {
        for (const char* ext : {".seq", ".png", ".ppm"})
            candidates.push_back(texture.substr(0, dash) + kind + "-repeat" + ext);
    } else if (dot != std::string::npos) {
        for (const char* ext : {".seq", ".png", ".ppm"}) candidates.push_back(texture.substr(0, dot) + kind + ext);
    }
    // The model's candidates come after the texture's. For example, "car.obj" gives
    // "car_norm.seq", "car_norm.png" and "car_norm.ppm".
    size_t model_dot = model.rfind('.');
    if (model_dot != std::string::npos)
        for (const char* ext : {".seq", ".png", ".ppm"}) candidates.push_back(model.substr(0, model_dot) + kind + ext);
    // Each candidate goes through texture_load, so links and the cache apply and a missing file
    // just moves on to the next name.
    for (const std::string& c : candidates)
        if (unsigned id = texture_load(c.c_str())) return id;
    return 0;
}

void delete_record_at(size_t i) {
    TextureRecord& r = g_textures.records[i];
    if (g_verbose) log_printf("deleting tid %u (%.900s)\n", r.id, r.name.c_str());
    // Deletes the GL texture before erasing the record that holds its id.
    glDeleteTextures(1, &r.id);
    g_textures.records.erase(g_textures.records.begin() + (long)i);
}

void collect_orphan_anims() {
    // Walks backwards so that erasing an entry does not skip the next one.
    for (size_t i = g_textures.anims.size(); i-- > 0;) {
        if (record_for(g_textures.anims[i].id)) continue;
        if (g_verbose) log_printf("deleting anim %d for tid %u\n", (int)i, g_textures.anims[i].id);
        g_textures.anims.erase(g_textures.anims.begin() + (long)i);
    }
}
}  // namespace

void texture_init() {
    g_asset_hooks.texture_load = texture_load;
    g_asset_hooks.texture_companion_maps = hook_companion_maps;
    // The hook reports the total as unsigned long; the reset lambda zeroes it for a new track.
    g_asset_hooks.texture_memory = [] { return (unsigned long)texture_memory; };
    g_asset_hooks.texture_memory_reset = [] { texture_memory = 0; };
    g_asset_hooks.texture_collect = [] { texture_collect(false); };
}

unsigned texture_load(const char* name) {
    // Null and empty names return 0 without a lookup.
    if (!name || !*name) return 0;
    return load_named(name, 0);
}

const char* texture_name(unsigned id) {
    TextureRecord* r = record_for(id);
    return r ? r->name.c_str() : nullptr;
}

bool texture_opaque(unsigned id) {
    const TextureRecord* r = record_for(id);
    return r && r->opaque;
}

const char* texture_info(unsigned id) {
    TextureRecord* r = record_for(id);
    if (!r) return nullptr;
    // A link's info is its target's: the record is the target's own.
    return r->info.c_str();
}

unsigned texture_load_variant(const char* name, const char* tail, const char* new_tail) {
    size_t n = strlen(name), t = strlen(tail);
    // Replaces only a matching ending. For example, "car.png" with tail ".png" and new tail
    // "_dirt.png" loads "car_dirt.png".
    if (n < t || strcmp(name + n - t, tail) != 0) return 0;
    std::string variant = std::string(name, n - t) + new_tail;
    return texture_load(variant.c_str());
}

void texture_companion_maps(const char* texture_name, const char* model_name, unsigned* normal, unsigned* specular) {
    // Null names become empty strings, which add no candidates.
    std::string t = texture_name ? texture_name : "", m = model_name ? model_name : "";
    if (normal) *normal = companion(t, m, "_norm");
    if (specular) *specular = companion(t, m, "_spec");
}

unsigned texture_create(const uint8_t* chain, int width, int height, int bytes_per_pixel) {
    // CHAIN must hold a whole packed mip chain, mip_chain_size bytes, for WIDTH x HEIGHT.
    if (!chain || !image_size_ok(width, height) || (bytes_per_pixel != 3 && bytes_per_pixel != 4)) return 0;
    Image image;
    image.width = width;
    image.height = height;
    image.bytes_per_pixel = bytes_per_pixel;
    image.pixels.assign(chain, chain + mip_chain_size(width, height, bytes_per_pixel));
    int64_t bytes;
    unsigned id = upload(image, 0, false, WrapModes{}, false, &bytes);
    // The empty name keeps this texture out of name lookups. It still takes the current
    // generation, so texture_collect(false) can remove it later.
    return add_record(id, "", "", bytes, chain_opaque(image));
}

unsigned texture_create_single(const uint8_t* pixels, int width, int height, int bytes_per_pixel) {
    if (!pixels || !image_size_ok(width, height) || (bytes_per_pixel != 3 && bytes_per_pixel != 4)) return 0;
    Image image;
    image.width = width;
    image.height = height;
    image.bytes_per_pixel = bytes_per_pixel;
    // Only the base level is copied, and upload is told to make one level with linear filtering.
    image.pixels.assign(pixels, pixels + (size_t)width * height * bytes_per_pixel);
    int64_t bytes;
    unsigned id = upload(image, 0, true, WrapModes{}, false, &bytes);
    return add_record(id, "", "", bytes, chain_opaque(image));
}

void texture_delete(unsigned id) {
    for (size_t i = 0; i < g_textures.records.size(); i++)
        if (g_textures.records[i].id == id) {
            delete_record_at(i);
            break;
        }
    // Also removes any animation whose record is now gone.
    collect_orphan_anims();
}

void texture_collect(bool all) {
    // Walks backwards because delete_record_at erases from the vector. ALL also removes generation
    // 0 records.
    for (size_t i = g_textures.records.size(); i-- > 0;) {
        int generation = g_textures.records[i].generation;
        if (all || (generation != 0 && generation != g_load_generation)) delete_record_at(i);
    }
    collect_orphan_anims();
    // Links are kept unless ALL is set, so a later track reuses them without reading the LINK
    // files again.
    if (all) g_textures.links.clear();
}

int texture_count() { return (int)g_textures.records.size(); }

void texture_anim_update(int64_t tick) {
    for (TextureAnim& a : g_textures.anims) {
        if (a.stopped) continue;
        // The frame is computed from the animation's start tick, and frames index into seq.frames.
        int frame = seq_frame_at(a.seq, tick, a.start);
        if (frame == a.uploaded) continue;
        // Each frame is a full chain of the texture's size, so upload_sub can replace every level.
        upload_sub(a.id, a.seq.frames[frame]);
        a.uploaded = frame;
    }
}

void texture_anim_start(unsigned id, int64_t tick) {
    if (TextureAnim* a = anim_for(id)) {
        a->stopped = false;
        a->start = tick;
    }
}

void texture_anim_stop(unsigned id) {
    if (TextureAnim* a = anim_for(id)) a->stopped = true;
}

int texture_anim_frame(unsigned id) {
    TextureAnim* a = anim_for(id);
    return a ? a->uploaded : -1;
}

int texture_anim_canvas_clear(unsigned id) {
    TextureAnim* a = anim_for(id);
    if (!a) return 0;
    // The canvas takes frame 0's size and format and is allocated for a whole chain.
    const Image& frame = a->seq.frames[0];
    if (a->canvas.pixels.empty()) {
        a->canvas.width = frame.width;
        a->canvas.height = frame.height;
        a->canvas.bytes_per_pixel = frame.bytes_per_pixel;
        a->canvas.pixels.resize(mip_chain_size(frame.width, frame.height, frame.bytes_per_pixel));
    }
    // Clears only the base level; the lower levels are rebuilt from it on upload.
    memset(a->canvas.pixels.data(), 0, (size_t)frame.width * frame.height * frame.bytes_per_pixel);
    return 1;
}

int texture_anim_canvas_blit(unsigned id, int frame, float source_x, float source_y, float dest_x, float dest_y,
                             float width, float height) {
    TextureAnim* a = anim_for(id);
    if (!a || frame < 0 || frame >= (int)a->seq.frames.size()) return 0;
    // Scripts clear first; a blit before that has nothing to draw into.
    if (a->canvas.pixels.empty()) return 0;
    // canvas_blit decides clipping and returns false when nothing is drawn.
    return canvas_blit(&a->canvas, a->seq.frames[frame], source_x, source_y, dest_x, dest_y, width, height) ? 1 : 0;
}

int texture_anim_canvas_upload(unsigned id) {
    TextureAnim* a = anim_for(id);
    if (!a || a->canvas.pixels.empty()) return 0;
    // Cuts the canvas back to its base level so that mip_chain_build regenerates every lower level
    // from the drawn pixels before the upload.
    a->canvas.pixels.resize((size_t)a->canvas.width * a->canvas.height * a->canvas.bytes_per_pixel);
    mip_chain_build(&a->canvas, false);
    upload_sub(a->id, a->canvas);
    return 1;
}
