// Models: meshes in the program's own text format (.jm), optionally skinned
// with up to four bone influences per vertex, with coarser level-of-detail
// variants found by file name. Loading is headless; GL buffers are made
// through the GPU hooks when a renderer is installed. Models are cached by
// name and collected by the track-load generation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZFile;

constexpr int max_model_bones = 32;
constexpr int max_mesh_vertices = 1 << 20;
constexpr int max_mesh_triangles = 1 << 21;

struct Mesh {
    int vertex_count = 0, triangle_count = 0;
    float shininess = 32;     // -1 reflective, -2 self-lit, else lit
    float reflection = 1;     // kept only for shininess < 0
    float colour[3] = {1, 1, 1};
    bool reflective = false;  // shininess == -1
    int bone_count = 0;       // 0 for static meshes
    std::vector<float> positions, normals, tangents;  // 3 per vertex
    std::vector<float> uvs;                           // 2 per vertex; v stored as 1 - v of the file
    std::vector<float> weights;                       // 4 per vertex when skinned
    std::vector<int32_t> bones;                       // 4 per vertex when skinned
    std::vector<uint32_t> triangles;                  // 3 per triangle
    unsigned vertex_array = 0, vertex_buffer = 0, index_buffer = 0;  // GL objects
};

struct Model {
    std::string name;
    std::vector<Mesh> meshes;
    Model* lod_next = nullptr;  // the next coarser variant
    float lod_threshold = 0;    // distance at which this variant takes over (0 = base)
    int generation = 0;         // last track load that asked for it
    std::vector<int> asked_by;  // every track load that asked for it (0: before the first)
    float max_u_density = 0, max_v_density = 0;  // texture coordinates per unit of edge
};

// Returns the cached model of that name or reads it (with its _lodN
// variants); null when the file is missing or has no readable mesh.
Model* model_load(const char* name);
// Reads one file without the cache or variants (tools and tests).
Model* model_read(const char* name);
// Frees a model that is not in the cache, with its variants.
void model_free(Model* model);
// Deletes cached models (with their variants) that no track load still
// wants: every load that asked for one is neither 0, nor the current one,
// nor that of a track still loaded (load_generation_live); or every model
// when ALL.
void model_collect(bool all);
int model_cache_count();

// The variant to draw at squared camera distance D2 with the model_detail
// setting MODEL_DETAIL.
const Model* model_select_lod(const Model* model, float d2, float model_detail);
// Writes the model as POV-Ray mesh2 text (a union for several meshes).
bool model_write_pov(const Model* model, ZFile* f);
