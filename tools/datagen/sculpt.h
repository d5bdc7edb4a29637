// A small modelling kit for the bike and rider meshes: tubes, ellipsoids,
// boxes, tyres and discs placed in a body's own coordinates, textured from
// cells of a 4 x 4 atlas, optionally skinned with per-vertex bone weights.
// The meshes are JmMesh records (art.h), skinned ones with nine weights per
// vertex.
#pragma once

#include "art.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

struct V3f {
    float x, y, z;
};
inline V3f operator+(V3f a, V3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3f operator-(V3f a, V3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3f operator*(V3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3f cross3(V3f a, V3f b);
float dot3(V3f a, V3f b);
V3f unit3(V3f a);

// A cell of the 4 x 4 texture atlas: column, row (row 0 at the image top).
// A band is a whole row whose u repeats (tyre treads).
struct Cell {
    int column, row;
    bool band = false;
    bool whole = false;  // the whole image instead (the race number on plates)
};

constexpr int sculpt_bones = 9;
using BoneWeights = std::array<float, sculpt_bones>;

struct Sculpt {
    JmMesh* mesh = nullptr;
    V3f origin{0, 0, 0};  // subtracted from every position: the body's rest position
    // Skinned models weigh each vertex by its rest position.
    std::function<BoneWeights(V3f)> weigh;

    int vertex(V3f p, V3f n, float s, float t, Cell c);
    // A grid of (NU + 1) x (NV + 1) vertices from F(s, t) -> position and
    // normal; triangles face along the normals; collapsed ones are skipped.
    void grid(int nu, int nv, Cell c, const std::function<void(float s, float t, V3f* p, V3f* n)>& f,
              float u_repeat = 1);
    // A tube from A to B with radii RA and RB (capped when CAPS).
    void tube(V3f a, V3f b, float ra, float rb, int sides, Cell c, bool caps = true);
    // A path of tubes through POINTS with one radius.
    void pipe(const std::vector<V3f>& points, float r, int sides, Cell c);
    // An ellipsoid with semi-axes RADII, turned by PITCH about x (radians).
    void ellipsoid(V3f centre, V3f radii, int rings, int sides, Cell c, float pitch = 0);
    // A box with half sizes HALF, turned by PITCH about x then YAW about y.
    void box(V3f centre, V3f half, Cell c, float pitch = 0, float yaw = 0);
    // A ring around the x axis: the section is an ellipse with radial half
    // size A and lateral half size B at radius R from CENTRE.
    void torus_x(V3f centre, float r, float a, float b, int segments, int sides, Cell c, float u_repeat = 1);
    // A flat disc around the x axis (both faces) of radius R and thickness T.
    void disc_x(V3f centre, float r, float t, int segments, Cell c);
    // The side wall (WALL) and the end caps (CAPS) of a tube, whatever the
    // far setting: what tube and disc_x draw.
    void tube_parts(V3f a, V3f b, float ra, float rb, int sides, Cell c, bool wall, bool caps);
};

// Scales how finely every later primitive is divided (1 = full detail;
// coarser level-of-detail variants use less).
void sculpt_set_detail(float detail);
// For variants seen only from far away (0 = off): every later piece thinner
// than SMALLEST across is left out, and tubes stay open at their ends.
void sculpt_set_far(float smallest);
