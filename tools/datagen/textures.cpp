// Generic textures every track and screen shares: the HUD images (tachometer
// dial, gear display, pit board, title), the default sky box with its sun
// and environment map, lens-flare sprites and smoke and dust particles.
// Drawn procedurally with supersampled shapes, so edges are smooth and the
// bytes are the same on every run.
#include "art.h"
#include "datagen.h"
#include "image/formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {
constexpr double pi = 3.14159265358979323846;

// HUD lettering: the game's stroke design at a cap height of CAP pixels.
StrokePen hud_pen(double cap, double weight, const int colour[4]) {
    StrokePen pen;
    pen.scale_x = pen.scale_y = cap / 11;
    pen.radius = weight * pen.scale_x;
    for (int k = 0; k < 4; k++) pen.colour[k] = colour[k];
    return pen;
}

// TEXT centred on (CX, CY) (the middle of its capitals).
void paint_text_centred(Image* im, const char* text, double cx, double cy, const StrokePen& pen) {
    double w = stroke_text_width(text, pen, 1.6);
    stroke_text_paint(im, text, pen, cx - w / 2, cy - 9.5 * pen.scale_y, 1.6);
}

// A shape painted over an RGBA image: COVERAGE(x, y) in [0, 1] at sample
// points, 4 x 4 samples per pixel, blended in with COLOUR.
void paint(Image* im, const std::function<double(double, double)>& coverage, const int colour[4]) {
    for (int y = 0; y < im->height; y++)
        for (int x = 0; x < im->width; x++) {
            double c = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) c += coverage(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            double a = c / 16 * colour[3] / 255.0;
            if (a <= 0) continue;
            uint8_t* p = &im->pixels[((size_t)y * im->width + x) * 4];
            double below = p[3] / 255.0, out = a + below * (1 - a);
            for (int k = 0; k < 3; k++)
                p[k] = (uint8_t)std::lround((colour[k] * a + p[k] * below * (1 - a)) / std::max(out, 1e-9));
            p[3] = (uint8_t)std::lround(out * 255);
        }
}

double disc(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) <= r ? 1 : 0; }


// The tachometer dial: 0 to 16000 rpm over 270 degrees, -135 degrees at 0,
// a red zone from 13000; the needle is drawn by the HUD.
Image tach_image() {
    const double c = 128, r = 120;
    Image im = make_image(256, 256, 4);
    const int rim[4] = {40, 40, 44, 255}, face[4] = {18, 18, 22, 235}, tick[4] = {235, 235, 230, 255},
              red[4] = {210, 30, 24, 255}, hub[4] = {90, 90, 96, 255};
    paint(&im, [&](double x, double y) { return disc(x, y, c, c, r); }, rim);
    paint(&im, [&](double x, double y) { return disc(x, y, c, c, r - 8); }, face);
    // Angle of rpm on the dial, clockwise from straight up (screen y down).
    auto angle_of = [](double rpm) { return (rpm * 4.6875e-5 - 0.375) * 2 * pi; };
    auto on_arc = [&](double x, double y, double inner, double outer, double from, double to) {
        double d = std::hypot(x - c, y - c);
        double a = std::atan2(x - c, -(y - c));
        return d >= inner && d <= outer && a >= from && a <= to ? 1.0 : 0.0;
    };
    paint(&im, [&](double x, double y) { return on_arc(x, y, r - 26, r - 12, angle_of(13000), angle_of(16000)); },
          red);
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        double a = angle_of(rpm), len = rpm % 1000 ? 10 : 20, width = rpm % 1000 ? 1.5 : 3;
        double dx = std::sin(a), dy = -std::cos(a);
        paint(&im,
              [&](double x, double y) {
                  double along = (x - c) * dx + (y - c) * dy, across = (x - c) * dy - (y - c) * dx;
                  return along >= r - 12 - len && along <= r - 12 && std::fabs(across) <= width / 2 ? 1.0 : 0.0;
              },
              tick);
        if (rpm % 2000) continue;
        char label[8];
        snprintf(label, sizeof label, "%d", rpm / 1000);
        paint_text_centred(&im, label, c + dx * (r - 50), c + dy * (r - 50), hud_pen(20, 1.1, tick));
    }
    paint(&im, [&](double x, double y) { return disc(x, y, c, c, 10); }, hub);
    return im;
}

// The gear display: a 3 x 3 grid of cells (thirds of the image), cell
// (gear mod 3, gear / 3) showing the gear as the rider counts it: gear
// index 0 is first gear (the gearbox has no neutral).
Image shifter_image() {
    const double cell = 256 / 3.0;
    Image im = make_image(256, 256, 4);
    const int back[4] = {12, 12, 16, 200}, ink[4] = {255, 200, 40, 255};
    for (int gear = 0; gear < 9; gear++) {
        double cx = (gear % 3) * cell, cy = (gear / 3) * cell;
        paint(&im,
              [&](double x, double y) {
                  return x >= cx + 4 && x < cx + cell - 4 && y >= cy + 4 && y < cy + cell - 4 ? 1.0 : 0.0;
              },
              back);
        char label[2] = {(char)('1' + gear), 0};
        paint_text_centred(&im, label, cx + cell / 2, cy + cell / 2, hud_pen(52, 1.3, ink));
    }
    return im;
}

// The pit board: a dark board with a white frame on a pole.
Image pitboard_image() {
    Image im = make_image(256, 256, 4);
    const int pole[4] = {120, 120, 124, 255}, frame[4] = {235, 235, 235, 255}, board[4] = {20, 22, 26, 240};
    paint(&im, [](double x, double y) { return x >= 122 && x < 134 && y >= 190 ? 1.0 : 0.0; }, pole);
    paint(&im, [](double x, double y) { return x >= 8 && x < 248 && y >= 8 && y < 196 ? 1.0 : 0.0; }, frame);
    paint(&im, [](double x, double y) { return x >= 16 && x < 240 && y >= 16 && y < 188 ? 1.0 : 0.0; }, board);
    return im;
}

// The title: the game's name in heavy leaning capitals, an orange fill
// darkening to dirt brown with grain, a dark outline and a soft drop
// shadow, on a transparent background (four times as wide as high).
Image title_image() {
    const char* name = "SCRUBWERK";
    const int width = 1024, height = 256, white[4] = {255, 255, 255, 255};
    const double spacing = 1.0;
    StrokePen pen = hud_pen(100, 1.55, white);
    pen.shear = 0.16;
    double scale = 900 / stroke_text_width(name, pen, spacing);
    pen = hud_pen(100 * scale, 1.55, white);
    pen.shear = 0.16;
    double cap = 11 * pen.scale_y, left = (width - stroke_text_width(name, pen, spacing)) / 2;
    double top = (height - cap) / 2 - 4 * pen.scale_y;
    // Coverage masks: the letters, the letters with their outline, and the
    // outline moved down and right for the shadow.
    Image fill = make_image(width, height, 4), outline = make_image(width, height, 4), shadow = make_image(width, height, 4);
    stroke_text_paint(&fill, name, pen, left, top, spacing);
    StrokePen thick = pen;
    thick.grow = 5;
    stroke_text_paint(&outline, name, thick, left, top, spacing);
    stroke_text_paint(&shadow, name, thick, left + 4, top + 9, spacing);
    Image im = make_image(width, height, 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            size_t i = ((size_t)y * width + x) * 4;
            double f = fill.pixels[i + 3] / 255.0, o = outline.pixels[i + 3] / 255.0, sh = shadow.pixels[i + 3] / 255.0;
            double t = std::clamp((y - top - 4 * pen.scale_y) / cap, 0.0, 1.0), grain = value_noise(x / 4.0, y / 4.0, 1024, 77);
            double fill_rgb[3] = {250 - 95 * t - 30 * grain, 168 - 88 * t - 25 * grain, 48 - 22 * t - 8 * grain};
            const double outline_rgb[3] = {34, 22, 12};
            // Shadow, then outline, then fill, each over the last.
            double rgb[3] = {0, 0, 0}, a = sh * 0.55;
            for (int k = 0; k < 3; k++) rgb[k] = outline_rgb[k] * o + rgb[k] * (1 - o) * a / std::max(1e-9, o + a * (1 - o));
            a = o + a * (1 - o);
            for (int k = 0; k < 3; k++) rgb[k] = fill_rgb[k] * f + rgb[k] * (1 - f);
            set_pixel(&im, x, y, (int)std::lround(rgb[0]), (int)std::lround(rgb[1]), (int)std::lround(rgb[2]),
                      (int)std::lround(a * 255));
        }
    return im;
}

// The sky seen along a unit direction: blue deepening upwards, pale haze at
// the horizon, soft clouds, a warm ground below, and the sun towards SUN.
void sky_colour(double x, double y, double z, const double sun[3], double rgb[3]) {
    double up = std::clamp(y, -1.0, 1.0);
    if (up < 0) {
        double t = std::min(1.0, -up * 4);
        const double haze[3] = {196, 204, 210}, ground[3] = {110, 98, 78};
        for (int k = 0; k < 3; k++) rgb[k] = haze[k] + (ground[k] - haze[k]) * t;
        return;
    }
    double t = std::pow(up, 0.6);
    const double horizon[3] = {200, 218, 236}, zenith[3] = {58, 110, 200};
    for (int k = 0; k < 3; k++) rgb[k] = horizon[k] + (zenith[k] - horizon[k]) * t;
    // Clouds on a plane above the ground, thinning towards the horizon.
    double u = x / (up + 0.15), v = z / (up + 0.15);
    double cloud = fractal_noise(u * 2 + 17, v * 2 + 5, 4096, 5, 911);
    cloud = std::clamp((cloud - 0.55) * 3.5, 0.0, 1.0) * std::min(1.0, up * 3);
    for (int k = 0; k < 3; k++) rgb[k] += (248 - rgb[k]) * cloud * 0.8;
    double cos_sun = x * sun[0] + y * sun[1] + z * sun[2];
    double glow = std::pow(std::max(0.0, cos_sun), 64) * 120 + std::pow(std::max(0.0, cos_sun), 8) * 30;
    for (int k = 0; k < 3; k++) rgb[k] += glow;
    if (cos_sun > 0.9993) rgb[0] = rgb[1] = rgb[2] = 255;  // the disc itself
}

}  // namespace

// Sky box faces as drawn: corner 0 is the top-left of the image, corner 1
// below it, corner 3 to its right (north, east, south, west, up).
Image sky_box_face(int face, const double sun[3]) {
    static const double corners[5][3][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}}, {{1, 1, -1}, {1, -1, -1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, 1, 1}},     {{-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}}};
    const int size = 128;
    Image im = make_image(size, size, 3);
    const double(*c)[3] = corners[face];
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double u = (x + 0.5) / size, v = (y + 0.5) / size, d[3];
            for (int k = 0; k < 3; k++) d[k] = c[0][k] + u * (c[2][k] - c[0][k]) + v * (c[1][k] - c[0][k]);
            double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), rgb[3];
            sky_colour(d[0] / l, d[1] / l, d[2] / l, sun, rgb);
            set_pixel(&im, x, y, (int)std::clamp(rgb[0], 0.0, 255.0), (int)std::clamp(rgb[1], 0.0, 255.0),
                      (int)std::clamp(rgb[2], 0.0, 255.0));
        }
    return im;
}

// The environment map as a mirror ball: texel (s, t) looks along the
// direction whose xz part points along (s, t) - 0.5 at angle acos(y)
// = |(s, t) - 0.5| / 0.159 from straight up.
Image sky_environment(const double sun[3]) {
    const int size = 128;
    Image im = make_image(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double px = (x + 0.5) / size - 0.5, pz = (y + 0.5) / size - 0.5;
            double angle = std::min(std::hypot(px, pz) / 0.15915494309189535, pi);
            double l = std::hypot(px, pz), dx = l > 0 ? px / l : 0, dz = l > 0 ? pz / l : 0;
            double rgb[3];
            sky_colour(dx * std::sin(angle), std::cos(angle), dz * std::sin(angle), sun, rgb);
            set_pixel(&im, x, y, (int)std::clamp(rgb[0], 0.0, 255.0), (int)std::clamp(rgb[1], 0.0, 255.0),
                      (int)std::clamp(rgb[2], 0.0, 255.0));
        }
    return im;
}

namespace {
// Lens-flare sprites: white, tinted by each element's colour when drawn.
Image flare_sprite(int kind) {
    Image im = make_image(64, 64, 4);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double d = std::hypot(x - 31.5, y - 31.5) / 31.5, a = 0;
            if (kind == 0) a = std::pow(std::max(0.0, 1 - d), 2.2);           // soft glow
            if (kind == 1) a = std::exp(-std::pow((d - 0.8) / 0.07, 2)) * 0.9;  // thin ring
            if (kind == 2) {                                                    // hexagonal iris
                double angle = std::atan2(y - 31.5, x - 31.5);
                double edge = std::cos(pi / 6) / std::cos(std::fmod(std::fabs(angle), pi / 3) - pi / 6);
                a = d < 0.85 * edge ? 0.55 * (0.6 + 0.4 * d) : 0;
            }
            set_pixel(&im, x, y, 255, 255, 255, (int)std::clamp(a * 255, 0.0, 255.0));
        }
    return im;
}

// Particles: a billowing grey smoke puff and a speckled brown dust cloud.
Image particle(bool smoke) {
    Image im = make_image(32, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
            double n = fractal_noise(x / 6.0, y / 6.0, 64, 3, smoke ? 41u : 42u);
            double a = std::clamp((1 - d) * 1.6 * (0.45 + 0.8 * n), 0.0, 1.0);
            int grey = (int)(smoke ? 170 + 60 * n : 0);
            if (smoke) set_pixel(&im, x, y, grey, grey, grey + 6, (int)(a * 200));
            else set_pixel(&im, x, y, (int)(150 + 50 * n), (int)(118 + 40 * n), (int)(80 + 25 * n), (int)(a * 230));
        }
    return im;
}
}  // namespace

void generate_textures(const std::string& out_dir) {
    write_data_file(out_dir, "tach.png", png_rgba(tach_image()));
    write_data_file(out_dir, "shifter.png", png_rgba(shifter_image()));
    write_data_file(out_dir, "pitboard.png", png_rgba(pitboard_image()));
    write_data_file(out_dir, "title.png", png_rgba(title_image()));
    // The default sky has its sun where the default lighting puts it, (1, 1, 1).
    const double sun[3] = {0.57735026919, 0.57735026919, 0.57735026919};
    const char* faces[5] = {"n", "e", "s", "w", "u"};
    for (int f = 0; f < 5; f++)
        write_data_file(out_dir, std::string("sky-") + faces[f] + ".ppm", ppm_encode(sky_box_face(f, sun)));
    write_data_file(out_dir, "sky-env.ppm", ppm_encode(sky_environment(sun)));
    write_data_file(out_dir, "flare-glow.png", png_rgba(flare_sprite(0)));
    write_data_file(out_dir, "flare-ring.png", png_rgba(flare_sprite(1)));
    write_data_file(out_dir, "flare-iris.png", png_rgba(flare_sprite(2)));
    write_data_file(out_dir, "smoke.png", png_rgba(particle(true)));
    write_data_file(out_dir, "dust.png", png_rgba(particle(false)));
}
