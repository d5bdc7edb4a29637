// Drawing models: the GL buffers of their meshes, the level of detail for
// the camera distance, the lit pass (norm_spec_lit) and the reflective pass
// (norm_env), static or skinned with up to 32 bones.
#pragma once

struct Model;
struct Mesh;

// Installs the mesh upload and release functions in the GPU hooks (needs a
// GL context); models loaded afterwards get their buffers.
void model_draw_init();

// The light every lit mesh gets: the track's ambient (plus any extra) and
// its sun colour, and the alpha the scene draws with (faded riders).
struct ModelLighting {
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    float extra_ambient[3] = {0, 0, 0};
    float sun_color[3] = {1, 1, 1};
    float alpha = 1;
};
extern ModelLighting g_model_lighting;

// Bones of a skinned draw: a vertex p becomes R (p - centre) + translation;
// rotations are 3 x 3 column-major.
struct ModelBones {
    int count;
    const float* centres;
    const float* translations;
    const float* rotations;
};

// The variant to draw at squared camera distance D2 (the model_detail setting).
const Model* model_for_distance(const Model* model, float d2);

// The lit pass with the current program (norm_spec_lit): every mesh before
// the first reflective one. SPECULAR_MAP tells whether the bound texture set
// has a specular map (then the sun colour is the specular colour).
void model_draw_lit(const Model* model, bool specular_map, const ModelBones* bones = nullptr);
// The reflective pass with the current program (norm_env): every reflective mesh.
void model_draw_reflective(const Model* model, const ModelBones* bones = nullptr);
bool model_has_reflective(const Model* model);

// The same a mesh at a time, for drawing the same mesh of many models in a
// row (the bones, when any, set beforehand): the lit pass draws meshes
// 0 .. model_lit_mesh_count - 1; the reflective pass draws mesh INDEX when
// it is reflective.
int model_lit_mesh_count(const Model* model);
void model_draw_lit_mesh(const Model* model, int index, bool specular_map);
void model_draw_reflective_mesh(const Model* model, int index);
void model_set_bones(const ModelBones* bones);

// What was drawn since the last reset (render statistics).
struct ModelDrawStats {
    long triangles = 0, vertices = 0, draws = 0;
};
extern ModelDrawStats g_model_draw_stats;
