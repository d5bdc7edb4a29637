// Procedural art for the default tracks: ground, sky, billboard and decal
// images, .jm models and contact shapes. Everything is computed from fixed
// seeds and integer hashes, so the bytes never change between runs.
#pragma once

#include "datagen.h"
#include "image/image.h"

#include <string>
#include <vector>

// Smooth value noise in [0, 1) with a period of PERIOD cells (tileable).
double value_noise(double x, double y, int period, uint32_t seed);
// Sum of OCTAVES octaves of tileable value noise, in [0, 1).
double fractal_noise(double x, double y, int period, int octaves, uint32_t seed);

Image make_image(int width, int height, int bytes_per_pixel);
// An RGBA image as PNG file bytes.
Bytes png_rgba(const Image& image);
void set_pixel(Image* image, int x, int y, int r, int g, int b, int a = 255);

// Ground tiles: 64 x 64 RGB, tileable. Transition textures show grass over
// dirt at the corners named by MASK (1 = +x+z, 2 = -x+z, 4 = +x-z, 8 = -x-z;
// image x runs along +x, rows along +z).
Image ground_texture(const char* kind);
// Another look of the same ground (VARIANT 1, 2, ...): the same along the
// tile's sides, so the looks can be mixed freely without seams.
Image ground_texture_variant(const char* kind, int variant);
Image dirt_grass_transition(int mask);

// Sky box faces (RGB) and the small images billboards and decals use (RGBA).
// Sky box face (0..4: north, east, south, west, up) and the mirror-ball
// environment map of a sky whose sun lies towards the unit vector SUN.
Image sky_box_face(int face, const double sun[3]);
Image sky_environment(const double sun[3]);
Image tree_image(int variant);
// A stand of trees (256 x 128) for the tree lines around a track's field.
Image tree_line_image(int variant);
Image banner_image(int variant);
Image flagger_image(int flag_colour_rgb, int pose);
Image roost_image();
Image stripe_decal(bool checkered);
Image solid_texture(int r, int g, int b, int noise_amount, uint32_t seed);

// A .jm model builder.
struct JmMesh {
    float shininess = 8, reflection = 1, colour[3] = {1, 1, 1};
    std::vector<float> vertices;  // x y z nx ny nz u v
    std::vector<float> weights;   // skinned models: the bone weights of each vertex in turn
    std::vector<int> triangles;
    int add_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);
    // An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), texture wrapped per face.
    void add_box(float x0, float y0, float z0, float x1, float y1, float z1);
    // A vertical cylinder (with caps) of radius R from y0 to y1 around (cx, cz).
    void add_cylinder(float cx, float cz, float r, float y0, float y1, int sides);
};
// The .jm text of MESHES: JM1, or JM2 with BONES weights per vertex for the
// skeleton SKELETON when BONES > 0.
std::string jm_text(const std::vector<JmMesh>& meshes, int bones = 0, const char* skeleton = "");

// Contact shapes: the sphere count, then one "x y z radius friction stiffness
// damping" line per sphere.
struct ShapeSphere {
    float x, y, z, radius, friction, stiffness, damping;
};
std::string shape_text(const std::vector<ShapeSphere>& spheres);

// The game's lettering (fonts.cpp): a stroke design for the 94 printable
// characters, painted with a round pen. Glyph units: 20 to the cell height,
// capitals from y = 4 down to the baseline at y = 15.
struct StrokePen {
    double scale_x = 1, scale_y = 1;  // pixels per design unit
    double radius = 1;                // pen radius in pixels
    double shear = 0;                 // rightward lean per unit above the baseline
    double grow = 0;                  // pixels added to the radius when painting (outlines), not to spacing
    int colour[4] = {255, 255, 255, 255};
};
bool stroke_glyph_exists(char c);
// Width of a glyph's pen path (centre lines) in design units.
double stroke_glyph_width(char c);
// Paints glyph C with the left edge of its pen path at LEFT and the design's
// top (y = 0) at TOP, blending over IMAGE (RGBA).
void stroke_glyph_paint(Image* image, char c, const StrokePen& pen, double left, double top);
// A line of glyphs SPACING design units apart (ink to ink), its ink
// starting at LEFT; and its width in pixels.
void stroke_text_paint(Image* image, const char* text, const StrokePen& pen, double left, double top, double spacing);
double stroke_text_width(const char* text, const StrokePen& pen, double spacing);
