/*
 * Generates the procedural pictures and model text for the game's data. A hashed integer lattice
 * feeds value noise and its fractal sum, and the painters use that noise to fill zeroed Image
 * buffers through set_pixel: ground tiles and their variants, dirt-to-grass transitions, tree
 * billboards, banners, flaggers, decals and plain textures. JmMesh gathers vertices of eight
 * floats (position, normal, texture coordinate) plus index triples through add_box and
 * add_cylinder. jm_text writes meshes as JM1 or JM2 text with four-decimal numbers and leaves out
 * triangles that collapse at that precision, and shape_text writes sphere lists. Every output
 * depends only on its arguments and fixed seeds, so it is deterministic.
 */
#include "art.h"
#include "image/png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Multiplies the seed and each coordinate by its own odd constant and xors them together, then
// alternates xor-shifts and multiplies so that neighbouring inputs give unrelated outputs;
// unsigned arithmetic wraps modulo 2^32.
uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ (uint32_t)x * 0x85EBCA77u ^ (uint32_t)y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double cell_value(int x, int y, int period, uint32_t seed) {
    // The double modulo keeps the cell in [0, period) for negative coordinates too, so the lattice
    // tiles: x = -1 with period 8 gives (-1 % 8 + 8) % 8 = 7.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // The top 24 bits over 2^24 give a value in [0, 1) that a double holds exactly.
    return (hash3(x, y, seed) >> 8) / 16777216.0;
}

// Smoothstep: 0 at 0, 1 at 1, with zero slope at both ends so blends have no kink at cell borders;
// fade(0.25) = 0.15625.
double fade(double t) { return t * t * (3 - 2 * t); }

// The cast truncates after clamping, so 254.9 gives 254 and -3 gives 0.
int clamp_byte(double v) { return (int)std::clamp(v, 0.0, 255.0); }

// Writes a formatted number with a fixed number of decimals.
std::string num(double v) {
    char buf[32];
    // Tiny values would otherwise print as -0.0000; they are forced to a plain zero.
    snprintf(buf, sizeof buf, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
    return buf;
}
}  // namespace

// Blends the four lattice values around the point with faded weights, so the result stays in [0,
// 1); floor rather than truncation puts negative coordinates in the right cell.
double value_noise(double x, double y, int period, uint32_t seed) {
    int xi = (int)std::floor(x), yi = (int)std::floor(y);
    double fx = fade(x - xi), fy = fade(y - yi);
    double a = cell_value(xi, yi, period, seed), b = cell_value(xi + 1, yi, period, seed);
    double c = cell_value(xi, yi + 1, period, seed), d = cell_value(xi + 1, yi + 1, period, seed);
    // Interpolates along x on both rows, then along y between the two rows.
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Each octave doubles frequency and period, so the wrap stays at the same place, halves amplitude
// and shifts the seed; dividing by the summed amplitudes keeps [0, 1). Three octaves weigh 0.5,
// 0.25 and 0.125, so norm is 0.875.
double fractal_noise(double x, double y, int period, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * value_noise(x, y, period, seed + (uint32_t)o * 101u);
        norm += amp;
        x *= 2, y *= 2, period *= 2, amp *= 0.5;
    }
    return sum / norm;
}

Image make_image(int width, int height, int bytes_per_pixel) {
    Image image;
    image.width = width, image.height = height, image.bytes_per_pixel = bytes_per_pixel;
    image.pixels.assign((size_t)width * height * bytes_per_pixel, 0);
    return image;
}

Bytes png_rgba(const Image& image) { return png_encode_rgba(image.pixels.data(), image.width, image.height); }

void set_pixel(Image* image, int x, int y, int r, int g, int b, int a) {
    // Out-of-range writes are dropped, so painters may run past the edges; alpha is stored only
    // for four-byte images.
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    uint8_t* p = &image->pixels[((size_t)y * image->width + x) * image->bytes_per_pixel];
    p[0] = (uint8_t)clamp_byte(r), p[1] = (uint8_t)clamp_byte(g), p[2] = (uint8_t)clamp_byte(b);
    if (image->bytes_per_pixel == 4) p[3] = (uint8_t)clamp_byte(a);
}

namespace {
// Base colour, how far the noise swings the brightness, the noise seed, and the noise period in
// lattice cells.
struct GroundLook {
    double r, g, b, contrast;
    uint32_t seed;
    int period;
};

// The ground painter draws each tile from 1/16 to 15/16 of its picture, so
// the ground repeats every 56 of the 64 pixels: the pattern has that period
// from pixel 4 on, and neighbouring tiles meet without a seam.
constexpr int tile_inset = 4, tile_period = 56;

// Pixel 4 maps to 0, pixel 3 to 55 and pixel 60 back to 0, so pixels 4 and 60 get the same
// pattern.
int tile_wrap(int x) { return ((x - tile_inset) % tile_period + tile_period) % tile_period; }

// The ground's brightness factor at pixel (X, Y); SEED picks the pattern.
double ground_factor(const GroundLook& look, int x, int y, uint32_t seed) {
    int u = tile_wrap(x), v = tile_wrap(y);
    // Dividing by 7 makes the 56-pixel period exactly 8 lattice cells, matching the looks' period
    // 8, so the noise wraps with the tile.
    double n = fractal_noise(u / 7.0, v / 7.0, look.period, 3, seed);
    double grain = (hash3(u, v, seed + 7) >> 24) / 255.0;
    // Noise moves the factor by up to plus or minus contrast, and grain by up to 0.06; dirt with n
    // = 0.75 and grain 0.5 gives 1 + 0.22 * 0.5 = 1.11.
    return 1 + look.contrast * (n - 0.5) * 2 + (grain - 0.5) * 0.12;
}

void ground_colour(const GroundLook& look, int x, int y, int* r, int* g, int* b) {
    double k = ground_factor(look, x, y, look.seed);
    *r = clamp_byte(look.r * k), *g = clamp_byte(look.g * k), *b = clamp_byte(look.b * k);
}

const GroundLook dirt_look = {138, 98, 64, 0.22, 11, 8};
const GroundLook grass_look = {74, 116, 46, 0.3, 23, 8};
const GroundLook hardpack_look = {156, 132, 100, 0.12, 37, 8};
}  // namespace

Image ground_texture(const char* kind) {
    // Only the first character chooses: 'g' is grass, 'h' is hardpack, and anything else is dirt.
    const GroundLook& look = kind[0] == 'g' ? grass_look : kind[0] == 'h' ? hardpack_look : dirt_look;
    Image image = make_image(64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int r, g, b;
            ground_colour(look, x, y, &r, &g, &b);
            set_pixel(&image, x, y, r, g, b);
        }
    return image;
}

Image ground_texture_variant(const char* kind, int variant) {
    const GroundLook& look = kind[0] == 'g' ? grass_look : kind[0] == 'h' ? hardpack_look : dirt_look;
    Image image = make_image(64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Another pattern of the same ground inside the tile, blending
            // into the common one towards the tile's sides so that any two
            // looks meet without a seam.
            int u = tile_wrap(x), v = tile_wrap(y);
            // Pixels 0 and 55 of the pattern meet at the tile's side (3 and 4 of the picture).
            double side = std::min(std::min(u, tile_period - 1 - u), std::min(v, tile_period - 1 - v));
            // w is 0 at the tile's side, where the common pattern is kept, and reaches 1 ten
            // pixels in along a smoothstep; side 5 gives w = 0.5.
            double w = side / 10.0;
            w = w >= 1 ? 1 : w * w * (3 - 2 * w);
            // Variant 0 adds nothing to the seed, so its two patterns are the same.
            double k = ground_factor(look, x, y, look.seed) * (1 - w) +
                       ground_factor(look, x, y, look.seed + 1000 * (uint32_t)variant) * w;
            // A look a shade lusher or drier than the common one.
            double tint = (variant % 2 ? 0.05 : -0.04) * w;
            set_pixel(&image, x, y, clamp_byte(look.r * k * (1 + tint)), clamp_byte(look.g * k * (1 - tint * 0.3)),
                      clamp_byte(look.b * k));
        }
    return image;
}

Image dirt_grass_transition(int mask) {
    Image image = make_image(64, 64, 3);
    // Corner weights: (+x,+z)=1, (-x,+z)=2, (+x,-z)=4, (-x,-z)=8.
    double c_pp = mask & 1 ? 1 : 0, c_np = mask & 2 ? 1 : 0, c_pn = mask & 4 ? 1 : 0, c_nn = mask & 8 ? 1 : 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double u = (x + 0.5) / 64, v = (y + 0.5) / 64;  // u along +x, v along +z
            // Bilinear weight of the set corners at the pixel centre: mask 15 gives 1 everywhere,
            // mask 0 gives 0, and mask 1 rises towards +x,+z.
            double w = c_nn * (1 - u) * (1 - v) + c_pn * u * (1 - v) + c_np * (1 - u) * v + c_pp * u * v;
            // Noise moves the weight by up to 0.25 either way to fray the boundary, and a fixed
            // seed makes every mask share the same fraying; above 0.5 is grass. Both looks wrap
            // like the plain tiles, so transitions meet them without a seam.
            double edge = w + (fractal_noise(x / 6.0, y / 6.0, 16, 2, 91) - 0.5) * 0.5;
            int r, g, b;
            ground_colour(edge > 0.5 ? grass_look : dirt_look, x, y, &r, &g, &b);
            set_pixel(&image, x, y, r, g, b);
        }
    return image;
}

namespace {
// Clear pixels of a billboard picture take the foliage's colour, so that the
// filtered edges of a crown fade out green instead of black.
void clear_to_foliage(Image* image, int r, int g, int b) {
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) set_pixel(image, x, y, r, g, b, 0);
}
}  // namespace

Image tree_image(int variant) {
    Image image = make_image(64, 128, 4);
    clear_to_foliage(&image, 36, 86, 34);
    uint32_t seed = 500 + (uint32_t)variant;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 64; x++) {
            // The centre at 31.5 makes the 64 columns symmetric; top is 0 on the bottom row.
            double cx = x - 31.5, top = 127 - y;  // height above the bottom
            // Trunk.
            if (std::fabs(cx) < 3 + (top < 10 ? 1 : 0) && top < 40) {
                // The top four hash bits times 3 jitter the bark colour by 0 to 45. The trunk
                // skips the crown test, so it stays visible where both would cover a pixel.
                int n = (int)((hash3(x, y, seed) >> 28) * 3);
                set_pixel(&image, x, y, 92 + n, 64 + n, 40 + n, 255);
                continue;
            }
            // Crown: a conifer for even variants, a round tree for odd ones.
            double inside;
            // Conifer half-width shrinks linearly from 30 at height 18 to 0 at height 128; the
            // round crown is a circle of radius 30 around height 74, stretched to about 33
            // vertically by the 0.9 factor.
            if (variant % 2 == 0)
                inside = (top > 18) ? (1 - (top - 18) / 110.0) * 30 - std::fabs(cx) : -1;
            else
                inside = 30 - std::hypot(cx, (top - 74) * 0.9);
            double n = fractal_noise(x / 5.0, y / 5.0, 64, 3, seed);
            // Noise moves the outline by up to 5 pixels; the left side is lit more than the right.
            if (inside + (n - 0.5) * 10 > 0) {
                double shade = 0.7 + 0.5 * n + (cx < 0 ? 0.1 : -0.05);
                set_pixel(&image, x, y, (int)(40 * shade), (int)(96 * shade), (int)(38 * shade), 255);
            }
        }
    return image;
}

Image tree_line_image(int variant) {
    // A stand of trees twice as wide as it is tall: conifers and round
    // crowns of different heights overlapping, farther ones darker, none
    // cut by the picture's sides.
    Image image = make_image(256, 128, 4);
    clear_to_foliage(&image, 32, 80, 32);
    uint32_t seed = 900 + (uint32_t)variant;
    struct Stem {
        double x, height, radius;
        bool conifer;
        double shade;
    };
    std::vector<Stem> stems;
    for (int k = 0; k < 11; k++) {
        // Two independent values in [0, 1) per stem: v sets height 70 to 126 and shade 0.75 to
        // 1.05, so taller stems are also lighter.
        double u = (hash3(k, 1, seed) >> 8) / 16777216.0, v = (hash3(k, 2, seed) >> 8) / 16777216.0;
        double height = 70 + 56 * v;
        double radius = height * (0.2 + 0.08 * u);
        // Eleven evenly spaced slots jittered by up to 0.4 of a slot, mapped into [radius, 256 -
        // radius] so no crown crosses the sides.
        double x = radius + (256 - 2 * radius) * ((k + 0.5 + (u - 0.5) * 0.8) / 11);
        stems.push_back({x, height, radius, (hash3(k, 3, seed) & 1) != 0, 0.75 + 0.3 * v});
    }
    // Shortest last, so the nearer, lower crowns overlap the tall ones.
    std::sort(stems.begin(), stems.end(), [](const Stem& a, const Stem& b) { return a.height > b.height; });
    // Every stem repaints the whole picture, so later, shorter stems overwrite earlier ones.
    for (const Stem& t : stems)
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 256; x++) {
                double cx = x + 0.5 - t.x, top = 127.5 - y;
                // The trunk is narrower than 12% of the radius and lower than 40% of the height.
                if (std::fabs(cx) < t.radius * 0.12 && top < t.height * 0.4) {
                    int n = (int)((hash3(x, y, seed) >> 28) * 3);
                    set_pixel(&image, x, y, (int)((70 + n) * t.shade), (int)((50 + n) * t.shade), (int)((34 + n) * t.shade));
                    continue;
                }
                double inside;
                if (t.conifer)
                    inside = top > t.height * 0.12 ? (1 - (top - t.height * 0.12) / (t.height * 0.88)) * t.radius - std::fabs(cx) : -1;
                else
                    inside = t.radius - std::hypot(cx, (top - (t.height - t.radius * 1.1)) * 0.9);
                double n = fractal_noise(x / 5.0, y / 5.0, 256, 3, seed);
                if (inside + (n - 0.5) * 9 <= 0) continue;
                double shade = t.shade * (0.7 + 0.5 * n + (cx < 0 ? 0.08 : -0.05));
                set_pixel(&image, x, y, (int)(36 * shade), (int)(88 * shade), (int)(36 * shade), 255);
            }
    return image;
}

Image banner_image(int variant) {
    // The colour cycles red, blue, yellow with the variant.
    static const int colours[3][3] = {{200, 40, 30}, {30, 80, 190}, {240, 190, 20}};
    const int* c = colours[variant % 3];
    Image image = make_image(128, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 128; x++) {
            bool border = y < 3 || y > 28 || x < 3 || x > 124;
            // Block "letters": a fixed pattern of bars in the middle band.
            bool letter = y >= 9 && y <= 22 && x >= 12 && x < 116 && ((x - 12) % 13 < 9) &&
                          ((hash3((x - 12) / 13, (y - 9) / 5, 77 + (uint32_t)variant) >> 30) != 0);
            // Letter cells are 13 pixels wide (9 of bar, 4 of gap) and 5 rows tall; a cell is
            // blank only when its hash's top two bits are zero, so about three in four are lit.
            if (border)
                set_pixel(&image, x, y, 250, 250, 250, 255);
            else if (letter)
                set_pixel(&image, x, y, 255, 255, 255, 255);
            else
                set_pixel(&image, x, y, c[0], c[1], c[2], 255);
        }
    return image;
}

Image flagger_image(int flag_rgb, int pose) {
    Image image = make_image(32, 64, 4);
    // Both corners are inclusive; set_pixel clips anything outside.
    auto fill = [&](int x0, int y0, int x1, int y1, int r, int g, int b) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) set_pixel(&image, x, y, r, g, b, 255);
    };
    fill(12, 40, 14, 63, 40, 40, 60);   // legs
    fill(17, 40, 19, 63, 40, 40, 60);
    fill(11, 20, 20, 40, 230, 120, 20);  // orange vest
    fill(13, 11, 18, 19, 220, 180, 150);  // head
    fill(12, 9, 19, 12, 30, 30, 30);      // cap
    // The flag arm: down (pose 0), out (1), up (2).
    int ay = pose == 2 ? 2 : pose == 1 ? 20 : 30;
    // min and max let the arm run from the shoulder at row 22 up or down to the hand; any pose but
    // 1 or 2 hangs down.
    fill(20, std::min(ay, 22), 22, std::max(ay, 22), 220, 180, 150);
    // A negative flag_rgb draws no flag; otherwise it is unpacked as 0xRRGGBB.
    if (flag_rgb >= 0) {
        int r = (flag_rgb >> 16) & 255, g = (flag_rgb >> 8) & 255, b = flag_rgb & 255;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 9; x++) {
                // Exactly 0x010101 selects a chequer of 3-pixel squares alternating with white.
                bool checker = flag_rgb == 0x010101 && ((x / 3 + y / 3) & 1);
                set_pixel(&image, 23 + x, ay + y - 2, checker ? 250 : r, checker ? 250 : g, checker ? 250 : b, 255);
            }
    }
    return image;
}

Image roost_image() {
    Image image = make_image(16, 16, 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double d = std::hypot(x - 7.5, y - 7.5) / 7.5;
            double n = (hash3(x, y, 606) >> 24) / 255.0;
            // Alpha falls from about 224 to 320 at the centre (clamped to 255) to 0 at radius 7.5;
            // the corners lie beyond it and clamp to 0. d = 0.5 with n = 0.5 gives 136.
            int a = clamp_byte((1 - d) * 320 * (0.7 + 0.3 * n));
            set_pixel(&image, x, y, 255, 255, 255, a);
        }
    return image;
}

Image stripe_decal(bool checkered) {
    Image image = make_image(64, 16, 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 64; x++) {
            bool dark = checkered && ((x / 4 + y / 4) & 1);
            // Wear is 0 to 63, so alpha runs from 137 to 200.
            int wear = (int)((hash3(x, y, 808) >> 24) / 4);
            set_pixel(&image, x, y, dark ? 20 : 240, dark ? 20 : 240, dark ? 20 : 235, 200 - wear);
        }
    return image;
}

Image solid_texture(int r, int g, int b, int noise_amount, uint32_t seed) {
    Image image = make_image(32, 32, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // The same offset on every channel keeps the hue; 8 cells of 4 pixels span the
            // 32-pixel image, so it tiles.
            double n = (fractal_noise(x / 4.0, y / 4.0, 8, 2, seed) - 0.5) * noise_amount;
            set_pixel(&image, x, y, (int)(r + n), (int)(g + n), (int)(b + n));
        }
    return image;
}

int JmMesh::add_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    for (float f : {x, y, z, nx, ny, nz, u, v}) vertices.push_back(f);
    // Returns the new vertex's index, counting eight floats per vertex.
    return (int)(vertices.size() / 8) - 1;
}

void JmMesh::add_box(float x0, float y0, float z0, float x1, float y1, float z1) {
    struct Face {
        float n[3];
        float corners[4][3];
    };
    // Each face has its own four corners, giving flat normals (24 vertices, 12 triangles); with x0
    // < x1, y0 < y1 and z0 < z1, each face's corners wind so the right-hand rule gives its outward
    // normal.
    const Face faces[6] = {
        {{1, 0, 0}, {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}},
        {{0, 1, 0}, {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}},
        {{0, -1, 0}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
        {{0, 0, 1}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
        {{0, 0, -1}, {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}},
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Face& f : faces) {
        int base = 0;
        for (int k = 0; k < 4; k++) {
            int i = add_vertex(f.corners[k][0], f.corners[k][1], f.corners[k][2], f.n[0], f.n[1], f.n[2], uv[k][0],
                               uv[k][1]);
            if (k == 0) base = i;
        }
        // Splits the quad into triangles 0-1-2 and 0-2-3.
        for (int t : {0, 1, 2, 0, 2, 3}) triangles.push_back(base + t);
    }
}

void JmMesh::add_cylinder(float cx, float cz, float r, float y0, float y1, int sides) {
    int first = (int)(vertices.size() / 8);
    // sides + 1 columns: the last repeats the first position with u = 1 so the texture wraps
    // without a seam; each column adds a bottom then a top vertex.
    for (int i = 0; i <= sides; i++) {
        double a = 2 * M_PI * i / sides;
        float nx = (float)std::sin(a), nz = (float)std::cos(a);
        add_vertex(cx + r * nx, y0, cz + r * nz, nx, 0, nz, (float)i / sides, 0);
        add_vertex(cx + r * nx, y1, cz + r * nz, nx, 0, nz, (float)i / sides, 1);
    }
    for (int i = 0; i < sides; i++) {
        int a = first + 2 * i;
        // With bottom i at a, top i at a + 1 and the next column at a + 2 and a + 3, both
        // triangles wind outward.
        for (int t : {0, 2, 3, 0, 3, 1}) triangles.push_back(a + t);
    }
    // Each cap is a centre plus sides + 1 rim vertices; the bottom cap swaps the rim order so it
    // faces down.
    for (int cap = 0; cap < 2; cap++) {
        float y = cap ? y1 : y0, ny = cap ? 1.0f : -1.0f;
        int centre = add_vertex(cx, y, cz, 0, ny, 0, 0.5f, 0.5f);
        for (int i = 0; i <= sides; i++) {
            double a = 2 * M_PI * i / sides;
            add_vertex(cx + r * (float)std::sin(a), y, cz + r * (float)std::cos(a), 0, ny, 0,
                       0.5f + 0.5f * (float)std::sin(a), 0.5f + 0.5f * (float)std::cos(a));
        }
        for (int i = 0; i < sides; i++) {
            triangles.push_back(centre);
            triangles.push_back(cap ? centre + 1 + i : centre + 2 + i);
            triangles.push_back(cap ? centre + 2 + i : centre + 1 + i);
        }
    }
}

std::string jm_text(const std::vector<JmMesh>& meshes, int bones, const char* skeleton) {
    // Skinned output starts with JM2, the bone count and the skeleton name; otherwise JM1.
    std::string out = bones > 0 ? "JM2\n" + std::to_string(bones) + " " + skeleton + "\n" : "JM1\n";
    for (const JmMesh& m : meshes) {
        // Coarse variants pinch thin parts to a point; the triangles that lose
        // their area at the written precision are left out, or the game would
        // remove them and tell the player so.
        auto written = [&](int vertex, int k) {
            // Reads a coordinate back as it will appear after printing with four decimals, so the
            // area test sees what a reader will.
            return std::strtod(num(m.vertices[8 * (size_t)vertex + (size_t)k]).c_str(), nullptr);
        };
        std::vector<int> kept;
        // A trailing partial triple is ignored.
        for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
            const int* t = &m.triangles[i];
            double e1[3], e2[3];
            for (int k = 0; k < 3; k++) {
                e1[k] = written(t[1], k) - written(t[0], k);
                e2[k] = written(t[2], k) - written(t[0], k);
            }
            double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // The cross product's squared length measures twice the area, squared; two corners
            // that print the same make it zero. The vertex count still includes every vertex, so
            // indices stay valid.
            if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-20) continue;
            kept.insert(kept.end(), t, t + 3);
        }
        out += num(m.shininess) + " " + num(m.reflection) + " " + num(m.colour[0]) + " " + num(m.colour[1]) + " " +
               num(m.colour[2]) + " " + std::to_string(m.vertices.size() / 8) + " " + std::to_string(kept.size() / 3) +
               "\n";
        for (size_t i = 0; i < m.vertices.size(); i += 8) {
            // With bones the line continues with that vertex's weights, stored at vertex * bones +
            // b.
            for (int k = 0; k < 8; k++) out += num(m.vertices[i + (size_t)k]) + (k == 7 && bones <= 0 ? "\n" : " ");
            for (int b = 0; b < bones; b++)
                out += num(m.weights[i / 8 * (size_t)bones + (size_t)b]) + (b == bones - 1 ? "\n" : " ");
        }
        for (size_t i = 0; i < kept.size(); i += 3)
            out += std::to_string(kept[i]) + " " + std::to_string(kept[i + 1]) + " " + std::to_string(kept[i + 2]) +
                   "\n";
    }
    return out;
}

std::string shape_text(const std::vector<ShapeSphere>& spheres) {
    std::string out = std::to_string(spheres.size()) + "\n";
    for (const ShapeSphere& s : spheres) {
        char line[160];
        // Seven numbers per sphere, printed with %f's six decimals, after the count line.
        snprintf(line, sizeof line, "%f %f %f %f %f %f %f\n", s.x, s.y, s.z, s.radius, s.friction, s.stiffness,
                 s.damping);
        out += line;
    }
    return out;
}
