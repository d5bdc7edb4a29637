/*
 * Builds GPU buffers for meshes and draws models through whatever program the GL layer has
 * current. model_draw_init puts mesh_upload and mesh_release into the asset hooks, so buffers come
 * and go with the meshes. Each draw binds one mesh's vertex array and issues one indexed triangle
 * draw through gl_draw_elements. The lit pass sets ambient, diffuse, specular and shininess for
 * each mesh; the reflective pass sets only the specular colour. Bones are set once per model,
 * before its meshes, and every draw adds to g_model_draw_stats.
 */
#include "render/model_draw.h"
#include "core/asset_hooks.h"
#include "core/config.h"
#include "render/gl_layer.h"
#include "track/model.h"

#include <algorithm>
#include <cstdint>
#include <vector>

ModelLighting g_model_lighting;
// In this file only draw_mesh adds to these counters, and nothing here resets them.
ModelDrawStats g_model_draw_stats;

namespace {
// Attribute locations of the model programs.
enum { attr_position = 0, attr_normal = 2, attr_texcoord = 8, attr_tangent = 9, attr_weights = 10, attr_bones = 11 };

// One buffer holds the arrays one after another: positions, normals,
// tangents, texture coordinates, then weights and bone numbers when skinned.
void mesh_upload(Mesh* m) {
    // An empty mesh gets no GL objects at all; draw_mesh skips any mesh whose vertex_array is 0.
    if (m->vertex_count <= 0 || m->triangle_count <= 0) return;
    size_t v = (size_t)m->vertex_count;
    // Skinning adds 32 bytes a vertex: four float weights and four 32-bit bone numbers.
    size_t skin = m->bone_count > 0 ? v * 32 : 0;
    // Each vertex takes 12 + 12 + 12 + 8 = 44 bytes; for example, 100 skinned vertices take 100 x
    // (44 + 32) = 7600 bytes.
    size_t total = v * (12 + 12 + 12 + 8) + skin;
    std::vector<uint8_t> data(total);
    size_t at = 0;
    // Copies BYTES into data at the running offset and returns where the block starts, which
    // becomes that attribute's offset in the buffer; each source array must hold at least that
    // many bytes.
    auto put = [&](const void* src, size_t bytes) {
        std::copy((const uint8_t*)src, (const uint8_t*)src + bytes, data.begin() + (long)at);
        size_t start = at;
        at += bytes;
        return start;
    };
    size_t positions = put(m->positions.data(), v * 12);
    size_t normals = put(m->normals.data(), v * 12);
    size_t tangents = put(m->tangents.data(), v * 12);
    size_t uvs = put(m->uvs.data(), v * 8);
    size_t weights = 0, bones = 0;
    if (skin) {
        weights = put(m->weights.data(), v * 16);
        bones = put(m->bones.data(), v * 16);
    }
    // The vertex array records the attribute pointers and the element buffer bound below, so a
    // draw only has to bind it.
    glGenVertexArrays(1, &m->vertex_array);
    glBindVertexArray(m->vertex_array);
    glGenBuffers(1, &m->vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)total, data.data(), GL_STATIC_DRAW);
    // A stride of 0 means tightly packed: each attribute is one contiguous block starting at
    // OFFSET in the bound buffer.
    auto attribute = [](int location, int size, unsigned type, size_t offset) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, GL_FALSE, 0, (const void*)offset);
    };
    attribute(attr_position, 3, GL_FLOAT, positions);
    attribute(attr_normal, 3, GL_FLOAT, normals);
    attribute(attr_tangent, 3, GL_FLOAT, tangents);
    attribute(attr_texcoord, 2, GL_FLOAT, uvs);
    if (skin) {
        attribute(attr_weights, 4, GL_FLOAT, weights);
        // Bone numbers are integers turned into floats by the vertex fetch.
        attribute(attr_bones, 4, GL_INT, bones);
    }
    glGenBuffers(1, &m->index_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->index_buffer);
    // Each element of triangles counts as four bytes, which draw_mesh reads as GL_UNSIGNED_INT.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)m->triangles.size() * 4, m->triangles.data(), GL_STATIC_DRAW);
    // Unbinding here keeps later element-buffer binds from being recorded into this mesh's vertex
    // array.
    glBindVertexArray(0);
}

void mesh_release(Mesh* m) {
    if (m->vertex_array) glDeleteVertexArrays(1, &m->vertex_array);
    if (m->vertex_buffer) glDeleteBuffers(1, &m->vertex_buffer);
    if (m->index_buffer) glDeleteBuffers(1, &m->index_buffer);
    // With the names zeroed, a second release deletes nothing and draw_mesh skips the mesh.
    m->vertex_array = m->vertex_buffer = m->index_buffer = 0;
}

void set_bones(const ModelBones* bones) {
    // A null or empty ModelBones still sends a count of 0, so the program's bone count from an
    // earlier skinned draw is replaced.
    if (bones && bones->count > 0) gl_bones(bones->count, bones->centres, bones->translations, bones->rotations);
    else gl_bones(0, nullptr, nullptr, nullptr);
}

void draw_mesh(const Mesh& m) {
    if (!m.vertex_array) return;
    glBindVertexArray(m.vertex_array);
    // The draw reads triangle_count * 3 indices from offset 0 of the element buffer held by the
    // vertex array.
    gl_draw_elements(GL_TRIANGLES, m.triangle_count * 3, GL_UNSIGNED_INT, 0);
    glBindVertexArray(0);
    g_model_draw_stats.triangles += m.triangle_count;
    g_model_draw_stats.vertices += m.vertex_count;
    g_model_draw_stats.draws++;
}
}  // namespace

void model_draw_init() {
    g_asset_hooks.mesh_upload = mesh_upload;
    g_asset_hooks.mesh_release = mesh_release;
}

const Model* model_for_distance(const Model* model, float d2) {
    // The model_detail setting goes to model_select_lod as its detail scale.
    return model_select_lod(model, d2, (float)g_config.model_detail.value);
}

int model_lit_mesh_count(const Model* model) {
    if (!model) return 0;
    int n = 0;
    while (n < (int)model->meshes.size() && !model->meshes[(size_t)n].reflective) n++;
    return n;
}

void model_draw_lit_mesh(const Model* model, int index, bool specular_map) {
    if (!model || index < 0 || index >= (int)model->meshes.size()) return;
    const Mesh& m = model->meshes[(size_t)index];
    const ModelLighting& l = g_model_lighting;
    if (m.shininess == -2) {
        // Self-lit: its own colour, no sun.
        const float ambient[4] = {m.colour[0], m.colour[1], m.colour[2], l.alpha};
        const float none[3] = {0, 0, 0};
        gl_ambient(ambient);
        gl_diffuse(none);
        gl_specular_color(none);
    } else {
        // The extra ambient is added channel by channel to the track's ambient.
        const float ambient[4] = {l.ambient[0] + l.extra_ambient[0], l.ambient[1] + l.extra_ambient[1],
                                  l.ambient[2] + l.extra_ambient[2], l.alpha};
        float specular[3];
        // With SPECULAR_MAP the sun colour is used as it is; otherwise it is scaled by the mesh
        // colour, so a sun of (1, 1, 0.8) on a colour of (0.5, 0.5, 0.5) gives (0.5, 0.5, 0.4).
        for (int k = 0; k < 3; k++) specular[k] = specular_map ? l.sun_color[k] : l.sun_color[k] * m.colour[k];
        gl_ambient(ambient);
        gl_diffuse(l.sun_color);
        gl_specular_color(specular);
    }
    // Any shininess below 0.125, including the -2 of self-lit meshes, is raised to 0.125 before
    // upload.
    gl_shininess(std::max(m.shininess, 0.125f));
    draw_mesh(m);
}

void model_draw_lit(const Model* model, bool specular_map, const ModelBones* bones) {
    if (!model) return;
    set_bones(bones);
    int n = model_lit_mesh_count(model);
    // The bones are set once for the whole model; each mesh then sets its own lighting uniforms.
    for (int k = 0; k < n; k++) model_draw_lit_mesh(model, k, specular_map);
}

void model_set_bones(const ModelBones* bones) { set_bones(bones); }

void model_draw_reflective_mesh(const Model* model, int index) {
    if (!model || index < 0 || index >= (int)model->meshes.size()) return;
    const Mesh& m = model->meshes[(size_t)index];
    if (!m.reflective) return;
    // The reflection scales the mesh colour: a colour of (0.8, 0.6, 0.4) with reflection 0.5 gives
    // a specular colour of (0.4, 0.3, 0.2); no other uniform is set here.
    const float specular[3] = {m.colour[0] * m.reflection, m.colour[1] * m.reflection, m.colour[2] * m.reflection};
    gl_specular_color(specular);
    draw_mesh(m);
}

void model_draw_reflective(const Model* model, const ModelBones* bones) {
    // Checking first means a model with no reflective mesh leaves the bone uniforms as they were.
    if (!model_has_reflective(model)) return;
    set_bones(bones);
    // Every mesh is visited, and model_draw_reflective_mesh skips the ones that are not
    // reflective, wherever they stand.
    for (int k = 0; k < (int)model->meshes.size(); k++) model_draw_reflective_mesh(model, k);
}

bool model_has_reflective(const Model* model) {
    if (!model) return false;
    for (const Mesh& m : model->meshes)
        if (m.reflective) return true;
    return false;
}
