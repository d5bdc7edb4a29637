// The application icon at the sizes desktops ask for (16 to 256 pixels):
// a bike in the air over a dirt hill against the sky, on a rounded square.
// Each size is drawn from the same shapes with 4 x 4 samples a pixel, so
// the small ones stay clean. Written as "icons/NxN/scrubwerk.png".
#include "datagen.h"
#include "image/png.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {
struct Colour {
    double r, g, b, a;
};

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The icon's colour at (x, y) in the unit square (y down).
Colour icon_at(double x, double y) {
    // The rounded square the icon lives on.
    const double corner = 0.18;
    double cx = std::clamp(x, corner, 1 - corner), cy = std::clamp(y, corner, 1 - corner);
    if (std::hypot(x - cx, y - cy) > corner) return {0, 0, 0, 0};
    // Sky, lighter towards the horizon.
    Colour c{0.22 + 0.35 * y, 0.55 + 0.25 * y, 0.86, 1};
    // The dirt hill: a take-off ramp rising to the right.
    double hill = 0.78 - 0.22 * std::exp(-std::pow((x - 0.82) / 0.28, 2)) - 0.04 * std::sin(x * 9);
    if (y > hill) c = y > hill + 0.035 ? Colour{0.55, 0.34, 0.17, 1} : Colour{0.70, 0.47, 0.25, 1};
    // The bike in the air above the lip, nose up.
    const double wheel_r = 0.085, rim = 0.028;
    const double front[2] = {0.60, 0.30}, rear[2] = {0.34, 0.42};
    for (const double* w : {front, rear}) {
        double d = std::hypot(x - w[0], y - w[1]);
        if (std::fabs(d - wheel_r) < rim) c = {0.08, 0.08, 0.09, 1};
    }
    // Bike and rider as thick strokes, back to front.
    struct Stroke {
        double ax, ay, bx, by, width;
        Colour colour;
    } strokes[] = {
        {0.34, 0.42, 0.47, 0.35, 0.022, {0.30, 0.30, 0.32, 1}},  // swingarm
        {0.45, 0.36, 0.53, 0.33, 0.035, {0.30, 0.30, 0.32, 1}},  // engine
        {0.38, 0.29, 0.57, 0.26, 0.032, {0.95, 0.45, 0.08, 1}},  // seat and tank
        {0.60, 0.30, 0.565, 0.20, 0.017, {0.78, 0.78, 0.82, 1}},  // fork
        {0.56, 0.20, 0.59, 0.195, 0.012, {0.08, 0.08, 0.09, 1}},  // handlebar
        {0.47, 0.26, 0.54, 0.30, 0.026, {0.15, 0.35, 0.75, 1}},  // thigh
        {0.54, 0.30, 0.50, 0.37, 0.022, {0.15, 0.35, 0.75, 1}},  // shin to the peg
        {0.465, 0.25, 0.515, 0.165, 0.032, {0.15, 0.35, 0.75, 1}},  // torso leaning on
        {0.515, 0.17, 0.57, 0.205, 0.016, {0.15, 0.35, 0.75, 1}},  // arm to the bar
        {0.53, 0.115, 0.53, 0.115, 0.042, {0.96, 0.96, 0.96, 1}},  // helmet
        {0.545, 0.115, 0.565, 0.12, 0.012, {0.85, 0.12, 0.10, 1}},  // visor
    };
    for (const Stroke& s : strokes)
        if (distance_to_segment(x, y, s.ax, s.ay, s.bx, s.by) < s.width) c = s.colour;
    return c;
}

Bytes draw_icon(int size) {
    constexpr int samples = 4;
    std::vector<uint8_t> rgba((size_t)size * size * 4);
    for (int py = 0; py < size; py++)
        for (int px = 0; px < size; px++) {
            double sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < samples; sy++)
                for (int sx = 0; sx < samples; sx++) {
                    Colour c = icon_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
                    sum[0] += c.r * c.a, sum[1] += c.g * c.a, sum[2] += c.b * c.a, sum[3] += c.a;
                }
            uint8_t* out = &rgba[((size_t)py * size + px) * 4];
            double a = sum[3] / (samples * samples);
            for (int k = 0; k < 3; k++) out[k] = (uint8_t)std::lround(a > 0 ? 255 * sum[k] / sum[3] : 0);
            out[3] = (uint8_t)std::lround(255 * a);
        }
    return png_encode_rgba(rgba.data(), size, size);
}
}  // namespace

void generate_icons(const std::string& out_dir) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string dir = std::to_string(size) + "x" + std::to_string(size);
        write_data_file(out_dir, "icons/" + dir + "/scrubwerk.png", draw_icon(size));
    }
}
