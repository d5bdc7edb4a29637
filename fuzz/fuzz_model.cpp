// The model reader on any bytes as a ".jm" file, through model_load (the
// cache and the "_lodN" variants) as the game loads a statue or bike part.
// A model it returns has at least one mesh; every mesh's arrays hold what
// its counts say, every triangle names three of its vertices, the bone
// weights of a skinned vertex sum to one over bones of the model, and the
// tangents are unit vectors.
#include "fuzz_files.h"
#include "track/model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {
void check_mesh(const Mesh& m) {
    size_t v = (size_t)m.vertex_count, t = (size_t)m.triangle_count;
    if (m.vertex_count < 0 || m.vertex_count > max_mesh_vertices || m.triangle_count < 0 ||
        m.triangle_count > max_mesh_triangles)
        __builtin_trap();
    if (m.positions.size() != 3 * v || m.normals.size() != 3 * v || m.tangents.size() != 3 * v ||
        m.uvs.size() != 2 * v || m.triangles.size() != 3 * t)
        __builtin_trap();
    for (uint32_t i : m.triangles)
        if (i >= v) __builtin_trap();
    for (float x : m.positions)
        if (!std::isfinite(x)) __builtin_trap();
    for (size_t i = 0; i < v; i++) {
        const float* tg = &m.tangents[3 * i];
        if (std::fabs(std::sqrt(tg[0] * tg[0] + tg[1] * tg[1] + tg[2] * tg[2]) - 1) > 1e-3f) __builtin_trap();
    }
    if (m.bone_count < 0 || m.bone_count > max_model_bones) __builtin_trap();
    if (m.bone_count == 0) return;
    if (m.weights.size() != 4 * v || m.bones.size() != 4 * v) __builtin_trap();
    for (size_t i = 0; i < v; i++) {
        float sum = 0;
        for (int k = 0; k < 4; k++) {
            float w = m.weights[4 * i + (size_t)k];
            int32_t b = m.bones[4 * i + (size_t)k];
            if (!std::isfinite(w) || w < 0 || b < 0 || b >= m.bone_count) __builtin_trap();
            sum += w;
        }
        if (std::fabs(sum - 1) > 1e-3f) __builtin_trap();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = fuzz_put("t/m.jm", data, size);
    if (const Model* model = model_load(name.c_str())) {
        if (model->meshes.empty()) __builtin_trap();
        for (const Model* at = model; at; at = at->lod_next)
            for (const Mesh& m : at->meshes) check_mesh(m);
        if (!std::isfinite(model->max_u_density) || !std::isfinite(model->max_v_density)) __builtin_trap();
        model_select_lod(model, 100, 1);
    }
    model_collect(true);
    return 0;
}
