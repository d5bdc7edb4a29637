/*
 * Reads text models into Model objects: an optional "JM" header with a version and a bone count,
 * then one or more meshes of whitespace-separated numbers. Each mesh gets tangents computed,
 * degenerate triangles removed and its texture density measured before the model is handed to the
 * upload hook. model_load keeps loaded models in a cache matched by name, exactly and then
 * case-insensitively, chains any "_lodN" variant files behind a new model, and stamps every
 * request with the load generation. model_collect frees the models no live generation asked for,
 * model_select_lod walks the variant chain by distance, and model_write_pov exports meshes as
 * mesh2 text.
 */
#include "track/model.h"
#include "core/alloc.h"
#include "core/asset_hooks.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
struct ModelCache {
    // Kept in load order; model_collect walks it backwards so erasing by index doesn't skip
    // entries.
    std::vector<Model*> models;  // load order
};
ModelCache g_models;

// Reads whitespace-separated numbers from a whole file in memory.
struct NumberReader {
    const char* p;
    const char* end;

    void skip_space() {
        while (p < end && isspace((unsigned char)*p)) p++;
    }
    // Infinities and NaNs are refused as well as non-numbers; the reader stops at the first
    // character strtof does not take.
    bool read_float(float* out) {
        skip_space();
        if (p >= end) return false;
        char* stop = nullptr;
        float v = strtof(p, &stop);
        if (stop == p || !std::isfinite(v)) return false;
        p = stop;
        *out = v;
        return true;
    }
    bool read_int(int* out) {
        skip_space();
        if (p >= end) return false;
        char* stop = nullptr;
        errno = 0;
        long v = strtol(p, &stop, 10);
        // Values outside 32 bits are refused even where long is wider.
        if (stop == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        p = stop;
        *out = (int)v;
        return true;
    }
    // A word of at most SIZE - 1 characters (longer words are cut).
    bool read_word(char* out, int size) {
        skip_space();
        int n = 0;
        while (p < end && !isspace((unsigned char)*p)) {
            // Characters past the limit are still consumed, so the reader always moves past the
            // whole word; SIZE must be at least 1.
            if (n < size - 1) out[n++] = *p;
            p++;
        }
        out[n] = 0;
        return n > 0;
    }
};

// Places bone weight W of bone BONE into the slot holding the smallest weight.
// True when it pushed out a non-zero weight (more than four influences).
bool place_weight(float* weights, int32_t* bones, float w, int bone) {
    // Empty slots hold 0 and fill first. Example: weights {0.5, 0.3, 0, 0} put a new weight in
    // slot 2. With all four non-zero, the smallest is overwritten.
    int slot = 0;
    for (int i = 1; i < 4; i++)
        if (weights[i] < weights[slot]) slot = i;
    bool full = weights[slot] != 0;
    weights[slot] = w;
    bones[slot] = bone;
    return full;
}

// Per mesh: five header numbers (shininess, reflection, r, g, b) in the headed format, then the
// vertex and triangle counts, then eight numbers per vertex (position, normal, uv) plus one weight
// per bone, then three indices per triangle. Returns false on any shortfall; parse_model takes
// that as the end of the meshes.
bool read_mesh(NumberReader* in, Mesh* m, bool headed, int bone_count, const char* name) {
    int v = 0, t = 0;
    if (headed) {
        float header[5];
        for (float& x : header)
            if (!in->read_float(&x)) return false;
        m->shininess = header[0];
        // Reflection comes from the file only when shininess is negative, else it is 1.
        m->reflection = header[0] < 0 ? header[1] : 1;
        m->colour[0] = header[2], m->colour[1] = header[3], m->colour[2] = header[4];
    }
    if (!in->read_int(&v) || !in->read_int(&t)) return false;
    if (v < 0 || t < 0 || v > max_mesh_vertices || t > max_mesh_triangles) {
        log_printf("Mesh in %.900s too large (%d vertices, %d triangles)\n", name, v, t);
        return false;
    }
    // Every number takes at least one byte of the file: a file far shorter
    // than the mesh it claims is refused before anything that size is
    // allocated.
    size_t numbers = (size_t)v * (8 + (size_t)bone_count) + 3 * (size_t)t;
    // Example: 1000 vertices with 2 bones and 500 triangles claim 1000 * 10 + 1500 = 11500
    // numbers, so fewer than 11500 bytes left refuses the mesh.
    if (numbers > (size_t)(in->end - in->p)) {
        log_printf("Mesh in %.900s cut short (%d vertices, %d triangles)\n", name, v, t);
        return false;
    }
    // Only a shininess of exactly -1 marks the mesh reflective.
    m->reflective = m->shininess == -1;
    m->bone_count = bone_count;
    m->vertex_count = v;
    m->triangle_count = t;
    m->positions.resize(3 * (size_t)v);
    m->normals.resize(3 * (size_t)v);
    m->uvs.resize(2 * (size_t)v);
    if (bone_count > 0) {
        m->weights.assign(4 * (size_t)v, 0.0f);
        m->bones.assign(4 * (size_t)v, 0);
    }
    bool warned = false;
    for (int i = 0; i < v; i++) {
        float* pos = &m->positions[3 * (size_t)i];
        float* nrm = &m->normals[3 * (size_t)i];
        float* uv = &m->uvs[2 * (size_t)i];
        for (int k = 0; k < 3; k++)
            if (!in->read_float(&pos[k])) return false;
        for (int k = 0; k < 3; k++)
            if (!in->read_float(&nrm[k])) return false;
        if (!in->read_float(&uv[0]) || !in->read_float(&uv[1])) return false;
        // V is flipped: 0.25 in the file becomes 0.75.
        uv[1] = 1 - uv[1];
        if (bone_count == 0) continue;
        float* w = &m->weights[4 * (size_t)i];
        int32_t* b = &m->bones[4 * (size_t)i];
        for (int bone = 0; bone < bone_count; bone++) {
            float x;
            if (!in->read_float(&x)) return false;
            // Zero and negative weights are skipped; only the first vertex with more than four
            // influences in a mesh warns.
            if (x > 0 && place_weight(w, b, x, bone) && !warned) {
                show_message("Warning: vertex with more than 4 bone influences in '%.900s'", name);
                warned = true;
            }
        }
        // Weights are scaled to sum to 1: {2, 1, 1, 0} becomes {0.5, 0.25, 0.25, 0}. A vertex with
        // no positive weight gets 0.25 on each slot, all of them bone 0.
        float sum = w[0] + w[1] + w[2] + w[3];
        for (int k = 0; k < 4; k++) w[k] = sum > 0 ? w[k] / sum : 0.25f;
    }
    m->triangles.resize(3 * (size_t)t);
    for (int i = 0; i < 3 * t; i++) {
        int index;
        if (!in->read_int(&index)) return false;
        // Out-of-range indices are kept as an impossible value and removed
        // with the degenerate triangles.
        m->triangles[(size_t)i] = index < 0 ? UINT32_MAX : (uint32_t)index;
    }
    return true;
}

bool index_ok(const Mesh* m, uint32_t i) { return i < (uint32_t)m->vertex_count; }

// Each triangle's tangent, from its position edges and UV deltas, is added to its three vertices,
// and the sums are normalised per vertex. It runs before remove_degenerate, so only triangles with
// an out-of-range index are skipped here.
void compute_tangents(Mesh* m) {
    size_t v = (size_t)m->vertex_count;
    std::vector<double> sum(3 * v, 0.0);
    const double tiny = 0x1p-20;
    for (int t = 0; t < m->triangle_count; t++) {
        const uint32_t* tri = &m->triangles[3 * (size_t)t];
        if (!index_ok(m, tri[0]) || !index_ok(m, tri[1]) || !index_ok(m, tri[2])) continue;
        const float* p0 = &m->positions[3 * (size_t)tri[0]];
        const float* p1 = &m->positions[3 * (size_t)tri[1]];
        const float* p2 = &m->positions[3 * (size_t)tri[2]];
        const float* t0 = &m->uvs[2 * (size_t)tri[0]];
        const float* t1 = &m->uvs[2 * (size_t)tri[1]];
        const float* t2 = &m->uvs[2 * (size_t)tri[2]];
        double e1[3], e2[3];
        for (int k = 0; k < 3; k++) e1[k] = p1[k] - p0[k], e2[k] = p2[k] - p0[k];
        double du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
        double du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        double det = du1 * dv2 - du2 * dv1;
        double tangent[3];
        for (int k = 0; k < 3; k++)
            tangent[k] = std::fabs(det) >= tiny ? (e1[k] * dv2 - e2[k] * dv1) / det : e1[k] * tiny;
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++) sum[3 * tri[c] + (size_t)k] += tangent[k];
    }
    m->tangents.resize(3 * v);
    for (size_t i = 0; i < v; i++) {
        double* s = &sum[3 * i];
        double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        float* out = &m->tangents[3 * i];
        if (len > 0 && std::isfinite(len)) {
            for (int k = 0; k < 3; k++) out[k] = (float)(s[k] / len);
        } else {
            out[0] = 1, out[1] = 0, out[2] = 0;  // any unit vector will do
        }
    }
}

// Compacts in place, keeping order: a triangle goes when an index is out of range or its squared
// cross product is under 2^-80, i.e. it has practically no area. Returns the number removed.
int remove_degenerate(Mesh* m) {
    int kept = 0;
    for (int t = 0; t < m->triangle_count; t++) {
        const uint32_t* tri = &m->triangles[3 * (size_t)t];
        bool bad = !index_ok(m, tri[0]) || !index_ok(m, tri[1]) || !index_ok(m, tri[2]);
        if (!bad) {
            const float* p0 = &m->positions[3 * (size_t)tri[0]];
            const float* p1 = &m->positions[3 * (size_t)tri[1]];
            const float* p2 = &m->positions[3 * (size_t)tri[2]];
            double e1[3], e2[3];
            for (int k = 0; k < 3; k++) e1[k] = p1[k] - p0[k], e2[k] = p2[k] - p0[k];
            double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
            bad = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 0x1p-80;
        }
        if (bad) continue;
        if (kept != t) memmove(&m->triangles[3 * (size_t)kept], tri, 3 * sizeof(uint32_t));
        kept++;
    }
    int removed = m->triangle_count - kept;
    m->triangle_count = kept;
    m->triangles.resize(3 * (size_t)kept);
    return removed;
}

// Records the largest UV change per unit of edge length over all meshes of the model; edges
// shorter than 1/16 are skipped so tiny edges can't inflate the ratio. Example: a 2-unit edge with
// du 0.5 gives a u density of 0.25. The indices are valid here because remove_degenerate ran
// first.
void measure_density(Model* model, const Mesh* m) {
    for (int t = 0; t < m->triangle_count; t++)
        for (int e = 0; e < 3; e++) {
            uint32_t a = m->triangles[3 * (size_t)t + (size_t)e], b = m->triangles[3 * (size_t)t + (size_t)(e + 1) % 3];
            const float* pa = &m->positions[3 * (size_t)a];
            const float* pb = &m->positions[3 * (size_t)b];
            double dx = pb[0] - pa[0], dy = pb[1] - pa[1], dz = pb[2] - pa[2];
            double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (len < 0.0625) continue;
            double du = std::fabs(m->uvs[2 * (size_t)b] - m->uvs[2 * (size_t)a]);
            double dv = std::fabs(m->uvs[2 * (size_t)b + 1] - m->uvs[2 * (size_t)a + 1]);
            model->max_u_density = std::max(model->max_u_density, (float)(du / len));
            model->max_v_density = std::max(model->max_v_density, (float)(dv / len));
        }
}

// "JM" after leading whitespace selects the headed format; without it the text is one bare mesh.
// Version 2 adds a bone count and a skeleton word, which is read past.
Model* parse_model(const char* name, const char* text, int length) {
    NumberReader in{text, text + length};
    in.skip_space();
    bool headed = in.end - in.p >= 2 && in.p[0] == 'J' && in.p[1] == 'M';
    int bone_count = 0;
    if (headed) {
        in.p += 2;
        int version = 0;
        if (!in.read_int(&version) || (version != 1 && version != 2)) {
            log_printf("Unknown model version in %.900s\n", name);
            return nullptr;
        }
        if (version == 2) {
            char skeleton[1024];
            if (!in.read_int(&bone_count) || !in.read_word(skeleton, sizeof skeleton)) return nullptr;
            if (bone_count < 0 || bone_count > max_model_bones) {
                show_message("Too many bones (%d) in '%.900s'", bone_count, name);
                return nullptr;
            }
        }
    }
    Model* model = new Model;
    model->name = name;
    int removed = 0;
    // Meshes are read until one fails; earlier meshes are kept, and the model is null only when
    // not even one was read.
    for (;;) {
        Mesh mesh;
        if (!read_mesh(&in, &mesh, headed, bone_count, name)) break;
        compute_tangents(&mesh);
        removed += remove_degenerate(&mesh);
        measure_density(model, &mesh);
        model->meshes.push_back(std::move(mesh));
        if (!headed) break;  // the old format holds one mesh
    }
    if (model->meshes.empty()) {
        delete model;
        return nullptr;
    }
    if (removed > 0) show_message("%d degenerate triangles deleted in %.100s", removed, name);
    if (g_asset_hooks.mesh_upload)
        for (Mesh& m : model->meshes) g_asset_hooks.mesh_upload(&m);
    return model;
}

// Finds NAME's "_lodN" variants among the data files and chains them by
// increasing threshold.
void load_variants(Model* model) {
    // Only names starting with '@' have variants. Example: "@cars/bike.jm" gives the prefix
    // "cars/bike_lod"; a file "cars/bike_lod2.jm.gz" parses n = 2 (strtod stops at the 'j'), drops
    // ".gz", loads "@cars/bike_lod2.jm" and gets threshold 2^2 = 4.
    const char* const* list = files_list();
    if (!list || model->name.size() < 2 || model->name[0] != '@') return;
    std::string base = model->name.substr(1);
    size_t dot = base.rfind('.');
    size_t slash = base.rfind('/');
    std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? base : base.substr(0, dot);
    std::string prefix = stem + "_lod";
    for (int i = 0; list[i]; i++) {
        std::string file = list[i];
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        const char* number = file.c_str() + prefix.size();
        char* stop = nullptr;
        double n = strtod(number, &stop);
        if (stop == number || !std::isfinite(n) || n < -64 || n > 64) continue;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) file.resize(file.size() - 3);
        // Read directly rather than through model_load, so a variant is not cached and is owned
        // only by this chain.
        Model* variant = model_read(("@" + file).c_str());
        if (!variant) continue;
        variant->lod_threshold = (float)std::exp2(n);
        Model** link = &model->lod_next;
        while (*link && (*link)->lod_threshold < variant->lod_threshold) link = &(*link)->lod_next;
        variant->lod_next = *link;
        *link = variant;
    }
}

// Writes COUNT vectors of PER (2 or 3) floats in POV-Ray's "<a,b,c>" form, commas between items
// and none after the last.
void write_vectors(ZFile* f, const char* title, const std::vector<float>& values, int per, int count) {
    file_printf(f, "\t%s {\n\t\t%d\n", title, count);
    for (int i = 0; i < count; i++) {
        const float* v = &values[(size_t)per * i];
        const char* sep = i + 1 < count ? "," : "";
        if (per == 3)
            file_printf(f, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], sep);
        else
            file_printf(f, "\t\t<%f,%f>%s\n", v[0], v[1], sep);
    }
    file_puts(f, "\t}\n");
}

// Tangents, bone weights and material values are not written.
void write_mesh2(ZFile* f, const Mesh& m) {
    file_puts(f, "mesh2 {\n");
    write_vectors(f, "vertex_vectors", m.positions, 3, m.vertex_count);
    write_vectors(f, "normal_vectors", m.normals, 3, m.vertex_count);
    write_vectors(f, "uv_vectors", m.uvs, 2, m.vertex_count);
    file_printf(f, "\tface_indices {\n\t\t%d\n", m.triangle_count);
    for (int i = 0; i < m.triangle_count; i++) {
        const uint32_t* t = &m.triangles[3 * (size_t)i];
        file_printf(f, "\t\t<%d,%d,%d>%s\n", (int)t[0], (int)t[1], (int)t[2], i + 1 < m.triangle_count ? "," : "");
    }
    file_puts(f, "\t}\n}\n");
}
}  // namespace

Model* model_read(const char* name) {
    int length = 0;
    char* text = file_to_string(name, &length);
    if (!text) return nullptr;
    Model* model = parse_model(name, text, length);
    zr_free(text);
    return model;
}

// Frees the whole chain from MODEL along lod_next, passing each mesh to the release hook before
// deleting; only the head sits in the cache.
void model_free(Model* model) {
    while (model) {
        Model* next = model->lod_next;
        if (g_asset_hooks.mesh_release)
            for (Mesh& m : model->meshes) g_asset_hooks.mesh_release(&m);
        delete model;
        model = next;
    }
}

namespace {
// Records the current generation in asked_by at most once, however often the model is asked for.
Model* asked_for(Model* m) {
    m->generation = g_load_generation;
    if (std::find(m->asked_by.begin(), m->asked_by.end(), g_load_generation) == m->asked_by.end())
        m->asked_by.push_back(g_load_generation);
    return m;
}

// Wanted while any generation that asked for it is 0, is the current one, or is reported live by
// load_generation_live.
bool still_wanted(const Model* m) {
    for (int g : m->asked_by)
        if (g == 0 || g == g_load_generation || load_generation_live(g)) return true;
    return false;
}
}  // namespace

// An exact name wins over a case-insensitive match, so the warning appears only when no exact one
// exists. A failed read is not cached, so the next request tries the file again.
Model* model_load(const char* name) {
    if (!name || !*name) return nullptr;
    for (Model* m : g_models.models)
        if (m->name == name) return asked_for(m);
    for (Model* m : g_models.models)
        if (!strcasecmp(m->name.c_str(), name)) {
            show_message("Warning: case mismatch on '%.900s'", name);
            return asked_for(m);
        }
    Model* model = model_read(name);
    if (!model) return nullptr;
    load_variants(model);
    g_models.models.push_back(model);
    return asked_for(model);
}

void model_collect(bool all) {
    // With ALL set, every model is freed regardless of generation.
    for (size_t i = g_models.models.size(); i-- > 0;) {
        Model* m = g_models.models[i];
        if (!all && still_wanted(m)) continue;
        if (g_verbose) log_printf("deleting model %.900s\n", m->name.c_str());
        model_free(m);
        g_models.models.erase(g_models.models.begin() + (long)i);
    }
}

int model_cache_count() { return (int)g_models.models.size(); }

// k is (100 - detail) * 0.02 clamped to 0..2 and cubed above 1, so 0..8. The bias falls from 50 at
// detail 10 or less to 0 at 30 or more. A variant is taken while its threshold minus the bias is
// not positive or, squared, is at most d2 * k^2. Example: detail 50 gives k = 1 and bias 0; at d2
// = 100, threshold 4 is passed (16 <= 100) and threshold 16 is not (256 > 100), so the threshold-4
// variant is returned. At detail 100, scaled is 0 and the base model is always returned.
const Model* model_select_lod(const Model* model, float d2, float model_detail) {
    double k = std::max(0.0, std::min(100.0, 100.0 - model_detail)) * 0.02;
    if (k > 1) k = k * k * k;
    double scaled = (double)d2 * k * k;
    double bias = 50 - 50 * std::clamp((model_detail - 10) * 0.05, 0.0, 1.0);
    const Model* current = model;
    while (current && current->lod_next) {
        double t = current->lod_next->lod_threshold - bias;
        if (t > 0 && t * t > scaled) break;
        current = current->lod_next;
    }
    return current;
}

// Several meshes are wrapped in one union; returns false for no model, no meshes or a write error.
bool model_write_pov(const Model* model, ZFile* f) {
    if (!model || model->meshes.empty()) return false;
    bool several = model->meshes.size() > 1;
    if (several) file_puts(f, "union {\n");
    for (const Mesh& m : model->meshes) write_mesh2(f, m);
    if (several) file_puts(f, "}\n");
    return !file_error(f);
}
