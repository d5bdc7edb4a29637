// The game's lettering: one stroke design (straight lines and elliptical
// arcs drawn with a round pen) from which the text font, the two race
// number fonts and the lettering of the HUD images are all rendered.
//
// Design units: a glyph cell is 20 units high; capitals and figures stand
// from y = 4 to the baseline at y = 15, small letters rise to y = 7.5 with
// ascenders at 3.6 and descenders down to 18.6 (y grows downwards, as in
// the images). Coverage comes from the distance of each pixel centre to
// the pen's path, so edges are smooth at any size and the bytes never
// change between runs.
#include "art.h"
#include "datagen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {
constexpr double pi = 3.14159265358979323846;

// Path language: "M x y" starts a new stroke at a point, "L x y" draws a
// line to a point, "A cx cy rx ry from to" draws an arc (degrees, 0 along
// +x, 90 along +y, in either direction) joined to the stroke so far, and
// "|" ends the stroke (an arc after it starts a fresh one).
struct GlyphDesign {
    char c;
    const char* path;
};

const GlyphDesign designs[] = {
    {'!', "M 0 4 L 0 11.4 M 0 14.9 L 0 15"},
    {'"', "M 0 4 L 0 7.2 M 3 4 L 3 7.2"},
    {'#', "M 2.6 4.4 L 1.4 14.6 M 6.4 4.4 L 5.2 14.6 M 0 7.8 L 7.8 7.8 M 0 11.4 L 7.4 11.4"},
    {'$', "| A 3.8 6.8 3.6 2.8 -30 -270 A 3.9 12.2 3.9 2.8 -90 150 M 3.9 2.6 L 3.9 16.4"},
    {'%', "M 8.4 4 L 1.2 15 | A 1.8 6.3 1.8 2.2 0 360 | A 7.2 12.7 1.8 2.2 0 360"},
    {'&', "M 8.2 15 L 2.4 8.5 A 3.5 6.4 2.2 2.4 120 420 L 1 11.3 A 3.8 12.3 3.4 2.7 200 -20 L 8.2 10"},
    {'\'', "M 0 4 L 0 7.2"},
    {'(', "| A 5 10 5 7 235 125"},
    {')', "| A 0 10 5 7 -55 55"},
    {'*', "M 2.5 4.4 L 2.5 9.6 M 0.2 5.7 L 4.8 8.3 M 4.8 5.7 L 0.2 8.3"},
    {'+', "M 0 10.5 L 7 10.5 M 3.5 7 L 3.5 14"},
    {',', "M 0.9 14.5 L 0.9 15.3 L 0 17.4"},
    {'-', "M 0 11 L 4.2 11"},
    {'.', "M 0 14.9 L 0 15"},
    {'/', "M 5.2 3.6 L 0 16.4"},
    {'0', "| A 3.6 9.5 3.6 5.5 0 360"},
    {'1', "M 0.6 6.8 L 3.6 4 L 3.6 15 M 0.4 15 L 6.8 15"},
    {'2', "| A 3.6 7.6 3.6 3.6 -165 25 L 0 15 L 7.4 15"},
    {'3', "| A 3.5 6.8 3.3 2.8 -150 90 M 2.2 9.6 L 3.5 9.6 A 3.5 12.25 3.8 2.75 -90 150"},
    {'4', "M 5.6 15 L 5.6 4 L 0 11.8 L 7.6 11.8"},
    {'5', "M 6.9 4 L 1.3 4 L 0.9 8.8 A 3.7 11.3 3.7 3.7 -130 150"},
    {'6', "| A 3.7 11.3 3.7 3.7 0 360 M 0 11.3 A 7.4 11.3 7.4 7.3 180 243"},
    {'7', "M 0 4 L 7.4 4 L 2.6 15"},
    {'8', "| A 3.7 6.75 3.2 2.75 0 360 | A 3.7 12.25 3.7 2.75 0 360"},
    {'9', "| A 3.7 7.7 3.7 3.7 0 360 M 7.4 7.7 A 0 7.7 7.4 7.3 0 63"},
    {':', "M 0 8.4 L 0 8.5 M 0 14.9 L 0 15"},
    {';', "M 0.9 8.4 L 0.9 8.5 M 0.9 14.5 L 0.9 15.3 L 0 17.4"},
    {'<', "M 6.6 7 L 0 10.5 L 6.6 14"},
    {'=', "M 0 8.8 L 7 8.8 M 0 12.2 L 7 12.2"},
    {'>', "M 0 7 L 6.6 10.5 L 0 14"},
    {'?', "| A 3.3 7.2 3.3 3.2 -160 70 L 3.3 10.9 L 3.3 11.8 M 3.3 14.9 L 3.3 15"},
    {'@', "| A 4.9 10.3 1.9 2.3 0 360 M 6.8 8 L 6.8 11.6 A 8.1 11.6 1.3 1.4 180 0 A 5 10 5 5.6 0 -290"},
    {'A', "M 0 15 L 4.5 4 L 9 15 M 1.6 11.2 L 7.4 11.2"},
    {'B', "M 0 15 L 0 4 L 4.5 4 A 4.5 6.6 2.6 2.6 -90 90 L 4.7 9.2 A 4.7 12.1 2.9 2.9 -90 90 L 0 15 M 0 9.2 L 4.6 9.2"},
    {'C', "| A 4.4 9.5 4.4 5.5 -45 -315"},
    {'D', "M 0 4 L 0 15 L 3 15 A 3 9.5 5 5.5 90 -90 L 0 4"},
    {'E', "M 7 4 L 0 4 L 0 15 L 7 15 M 0 9.5 L 5.8 9.5"},
    {'F', "M 7 4 L 0 4 L 0 15 M 0 9.5 L 5.8 9.5"},
    {'G', "| A 4.4 9.5 4.4 5.5 -45 -360 L 5.2 9.5"},
    {'H', "M 0 4 L 0 15 M 8 4 L 8 15 M 0 9.5 L 8 9.5"},
    {'I', "M 0 4 L 4 4 M 2 4 L 2 15 M 0 15 L 4 15"},
    {'J', "M 6 4 L 6 11.5 A 3 11.5 3 3.5 0 180"},
    {'K', "M 0 4 L 0 15 M 7.6 4 L 0 11 M 2.7 8.6 L 7.8 15"},
    {'L', "M 0 4 L 0 15 L 6.6 15"},
    {'M', "M 0 15 L 0 4 L 5 12 L 10 4 L 10 15"},
    {'N', "M 0 15 L 0 4 L 8 15 L 8 4"},
    {'O', "| A 4.6 9.5 4.6 5.5 0 360"},
    {'P', "M 0 15 L 0 4 L 4.3 4 A 4.3 7.1 3.1 3.1 -90 90 L 0 10.2"},
    {'Q', "| A 4.6 9.5 4.6 5.5 0 360 M 5.8 12.2 L 9.4 16"},
    {'R', "M 0 15 L 0 4 L 4.3 4 A 4.3 7.1 3.1 3.1 -90 90 L 0 10.2 M 4.2 10.2 L 7.6 15"},
    {'S', "| A 3.8 6.8 3.6 2.8 -30 -270 A 3.9 12.2 3.9 2.8 -90 150"},
    {'T', "M 0 4 L 8 4 M 4 4 L 4 15"},
    {'U', "M 0 4 L 0 11 A 4 11 4 4 180 0 L 8 4"},
    {'V', "M 0 4 L 4.5 15 L 9 4"},
    {'W', "M 0 4 L 3 15 L 6 6.4 L 9 15 L 12 4"},
    {'X', "M 0 4 L 8 15 M 8 4 L 0 15"},
    {'Y', "M 0 4 L 4.2 10 L 8.4 4 M 4.2 10 L 4.2 15"},
    {'Z', "M 0.3 4 L 8 4 L 0 15 L 8 15"},
    {'[', "M 3 3.6 L 0 3.6 L 0 16.4 L 3 16.4"},
    {'\\', "M 0 3.6 L 5.2 16.4"},
    {']', "M 0 3.6 L 3 3.6 L 3 16.4 L 0 16.4"},
    {'^', "M 0 8 L 3 4 L 6 8"},
    {'_', "M 0 17.4 L 8 17.4"},
    {'`', "M 0 4 L 1.6 5.8"},
    {'a', "| A 3.6 11.25 3.6 3.75 0 360 M 7.2 7.5 L 7.2 15"},
    {'b', "| A 3.6 11.25 3.6 3.75 0 360 M 0 3.6 L 0 15"},
    {'c', "| A 3.7 11.25 3.7 3.75 -45 -315"},
    {'d', "| A 3.6 11.25 3.6 3.75 0 360 M 7.2 3.6 L 7.2 15"},
    {'e', "M 0 11.2 L 7.2 11.2 A 3.6 11.25 3.6 3.75 0 -310"},
    {'f', "M 2 15 L 2 5.6 A 4 5.6 2 2 180 300 M 0 7.6 L 4.8 7.6"},
    {'g', "| A 3.6 11.25 3.6 3.75 0 360 M 7.2 7.5 L 7.2 16 A 3.6 16 3.6 2.6 0 150"},
    {'h', "M 0 3.6 L 0 15 M 0 10.5 A 3.4 10.5 3.4 3 180 360 L 6.8 15"},
    {'i', "M 0 7.5 L 0 15 M 0 4.4 L 0 4.6"},
    {'j', "M 2.5 7.5 L 2.5 16.4 A 0.5 16.4 2 2.2 0 130 M 2.5 4.4 L 2.5 4.6"},
    {'k', "M 0 3.6 L 0 15 M 6 7.5 L 0 12.2 M 2.4 10.4 L 6.4 15"},
    {'l', "M 0 3.6 L 0 13.2 A 1.9 13.2 1.9 1.8 180 90"},
    {'m', "M 0 7.5 L 0 15 M 0 10.3 A 2.7 10.3 2.7 2.8 180 360 L 5.4 15 M 5.4 10.3 A 8.1 10.3 2.7 2.8 180 360 L 10.8 15"},
    {'n', "M 0 7.5 L 0 15 M 0 10.5 A 3.4 10.5 3.4 3 180 360 L 6.8 15"},
    {'o', "| A 3.7 11.25 3.7 3.75 0 360"},
    {'p', "| A 3.6 11.25 3.6 3.75 0 360 M 0 7.5 L 0 18.6"},
    {'q', "| A 3.6 11.25 3.6 3.75 0 360 M 7.2 7.5 L 7.2 18.6"},
    {'r', "M 0 7.5 L 0 15 M 0 11 A 3.6 11 3.6 3.5 180 290"},
    {'s', "| A 3 9.4 2.9 1.9 -30 -270 A 3.1 13.1 3.1 1.9 -90 150"},
    {'t', "M 1.8 4.8 L 1.8 13 A 3.8 13 2 2 180 90 L 4.6 15 M 0 7.5 L 4.6 7.5"},
    {'u', "M 0 7.5 L 0 12 A 3.4 12 3.4 3 180 0 M 6.8 7.5 L 6.8 15"},
    {'v', "M 0 7.5 L 3.5 15 L 7 7.5"},
    {'w', "M 0 7.5 L 2.6 15 L 5 9 L 7.4 15 L 10 7.5"},
    {'x', "M 0 7.5 L 6.6 15 M 6.6 7.5 L 0 15"},
    {'y', "M 0 7.5 L 3.6 15.2 M 7.2 7.5 L 2.6 18.6"},
    {'z', "M 0.3 7.5 L 6.6 7.5 L 0 15 L 6.6 15"},
    {'{', "M 3.6 3.6 L 2.6 3.8 L 1.9 4.6 L 1.8 8.6 L 0.2 10 L 1.8 11.4 L 1.9 15.4 L 2.6 16.2 L 3.6 16.4"},
    {'|', "M 0 3 L 0 17"},
    {'}', "M 0 3.6 L 1 3.8 L 1.7 4.6 L 1.8 8.6 L 3.4 10 L 1.8 11.4 L 1.7 15.4 L 1 16.2 L 0 16.4"},
    {'~', "| A 1.6 11 1.6 1.3 180 360 A 4.8 11 1.6 1.3 180 0"},
};

struct Point {
    double x, y;
};
using Stroke = std::vector<Point>;

const char* design_path(char c) {
    for (const GlyphDesign& d : designs)
        if (d.c == c) return d.path;
    return nullptr;
}

std::vector<Stroke> parse_path(const char* path) {
    std::vector<Stroke> strokes;
    std::istringstream in(path);
    std::string op;
    bool open = false;
    auto point = [&](double x, double y) {
        if (!open) strokes.emplace_back(), open = true;
        strokes.back().push_back(Point{x, y});
    };
    while (in >> op) {
        if (op == "|") {
            open = false;
        } else if (op == "M" || op == "L") {
            double x, y;
            in >> x >> y;
            if (op == "M") open = false;
            point(x, y);
        } else if (op == "A") {
            double cx, cy, rx, ry, from, to;
            in >> cx >> cy >> rx >> ry >> from >> to;
            int steps = std::max(2, (int)std::ceil(std::fabs(to - from) / 4));
            for (int i = 0; i <= steps; i++) {
                double a = (from + (to - from) * i / steps) * pi / 180;
                point(cx + rx * std::cos(a), cy + ry * std::sin(a));
            }
        } else {
            fprintf(stderr, "zr_datagen: bad glyph path '%s'\n", path);
            exit(1);
        }
    }
    return strokes;
}

double segment_distance(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The horizontal extent of a design's pen path (centre lines).
void design_extent(const std::vector<Stroke>& strokes, double* min_x, double* max_x) {
    *min_x = 1e9, *max_x = -1e9;
    for (const Stroke& s : strokes)
        for (Point p : s) *min_x = std::min(*min_x, p.x), *max_x = std::max(*max_x, p.x);
}
}  // namespace

bool stroke_glyph_exists(char c) { return design_path(c) != nullptr; }

double stroke_glyph_width(char c) {
    const char* path = design_path(c);
    if (!path) return 0;
    double lo, hi;
    design_extent(parse_path(path), &lo, &hi);
    return hi - lo;
}

void stroke_glyph_paint(Image* image, char c, const StrokePen& pen, double left, double top) {
    const char* path = design_path(c);
    if (!path || image->bytes_per_pixel != 4) return;
    std::vector<Stroke> strokes = parse_path(path);
    double lo, hi;
    design_extent(strokes, &lo, &hi);
    // Into pixels: the pen path's left edge at LEFT, the design's top at TOP,
    // leaning right by SHEAR per unit of height above the baseline.
    for (Stroke& s : strokes)
        for (Point& p : s) {
            p.x = left + (p.x - lo + pen.shear * (15 - p.y)) * pen.scale_x;
            p.y = top + p.y * pen.scale_y;
        }
    double r = pen.radius + pen.grow;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Stroke& s : strokes)
        for (Point p : s) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    int px0 = std::max(0, (int)std::floor(x0 - r - 1)), px1 = std::min(image->width - 1, (int)std::ceil(x1 + r + 1));
    int py0 = std::max(0, (int)std::floor(y0 - r - 1)), py1 = std::min(image->height - 1, (int)std::ceil(y1 + r + 1));
    for (int y = py0; y <= py1; y++)
        for (int x = px0; x <= px1; x++) {
            Point centre{x + 0.5, y + 0.5};
            double d = 1e9;
            for (const Stroke& s : strokes) {
                if (s.size() == 1) d = std::min(d, segment_distance(centre, s[0], s[0]));
                for (size_t k = 1; k < s.size(); k++) d = std::min(d, segment_distance(centre, s[k - 1], s[k]));
            }
            double a = std::clamp(r + 0.5 - d, 0.0, 1.0) * pen.colour[3] / 255.0;
            if (a <= 0) continue;
            uint8_t* q = &image->pixels[((size_t)y * image->width + x) * 4];
            double below = q[3] / 255.0, out = a + below * (1 - a);
            for (int k = 0; k < 3; k++)
                q[k] = (uint8_t)std::lround((pen.colour[k] * a + q[k] * below * (1 - a)) / out);
            q[3] = (uint8_t)std::lround(out * 255);
        }
}

double stroke_text_width(const char* text, const StrokePen& pen, double spacing) {
    double w = 0;
    for (const char* c = text; *c; c++) w += (stroke_glyph_width(*c) + spacing) * pen.scale_x + 2 * pen.radius;
    return std::max(0.0, w - spacing * pen.scale_x);
}

void stroke_text_paint(Image* image, const char* text, const StrokePen& pen, double left, double top, double spacing) {
    double x = left;
    for (const char* c = text; *c; c++) {
        stroke_glyph_paint(image, *c, pen, x + pen.radius, top);
        x += (stroke_glyph_width(*c) + spacing) * pen.scale_x + 2 * pen.radius;
    }
}

namespace {
// A font image: a separator row on top whose separator pixels start the
// cells (one row of cells), the glyphs white with coverage as alpha on a
// transparent white ground. The top-left pixel names the separator colour.
constexpr uint8_t separator[4] = {255, 0, 255, 255};

struct FontCell {
    char c;
    int width;  // pixels, separator column included
    double ink_left;  // where the pen path's left edge goes inside the cell
};

Image font_image(const std::vector<FontCell>& cells, int image_width, int cell_height, const StrokePen& pen,
                 double top) {
    Image im = make_image(image_width, cell_height, 4);
    for (size_t i = 0; i < im.pixels.size(); i += 4) im.pixels[i] = im.pixels[i + 1] = im.pixels[i + 2] = 255;
    int x = 0;
    for (const FontCell& cell : cells) {
        if (x + cell.width >= image_width) {
            fprintf(stderr, "zr_datagen: font cells do not fit in %d pixels\n", image_width);
            exit(1);
        }
        stroke_glyph_paint(&im, cell.c, pen, x + cell.ink_left, top);
        memcpy(&im.pixels[(size_t)x * 4], separator, 4);
        x += cell.width;
    }
    // The last separator closes the last cell.
    memcpy(&im.pixels[(size_t)x * 4], separator, 4);
    return im;
}

// The text font: 94 printable characters, proportional, figures all as
// wide as the widest so that columns of numbers line up.
Image text_font() {
    const int cell_height = 64;
    StrokePen pen;
    pen.scale_x = pen.scale_y = cell_height / 20.0;
    pen.radius = 0.95 * pen.scale_x;
    const double gap = 1.5 * pen.scale_x;  // ink to ink between neighbours
    double figure_width = 0;
    for (char c = '0'; c <= '9'; c++) figure_width = std::max(figure_width, stroke_glyph_width(c));
    std::vector<FontCell> cells;
    for (int c = 33; c <= 126; c++) {
        double body = stroke_glyph_width((char)c), box = body;
        if (c >= '0' && c <= '9') box = figure_width;
        int width = (int)std::lround(box * pen.scale_x + 2 * pen.radius + gap);
        double ink_left = (width - body * pen.scale_x) / 2;
        cells.push_back(FontCell{(char)c, width, ink_left});
    }
    return font_image(cells, 4096, cell_height, pen, 0);
}

// The race number fonts: heavy figures filling a 128-pixel cell, about two
// to a 128-pixel plate (three for the condensed cut).
Image number_font(bool condensed) {
    const int cell_height = 128;
    StrokePen pen;
    pen.scale_y = 96 / 11.0;  // figures from y = 4 to 15 span 96 pixels
    pen.scale_x = condensed ? 3.1 : 4.9;
    pen.radius = condensed ? 7.5 : 9.5;
    const double gap = condensed ? 3 : 6;
    double figure_width = 0;
    for (char c = '0'; c <= '9'; c++) figure_width = std::max(figure_width, stroke_glyph_width(c));
    std::vector<FontCell> cells;
    for (char c = '0'; c <= '9'; c++) {
        int width = (int)std::lround(figure_width * pen.scale_x + 2 * pen.radius + gap);
        double ink_left = (width - stroke_glyph_width(c) * pen.scale_x) / 2;
        cells.push_back(FontCell{c, width, ink_left});
    }
    // The figures' top (y = 4 units) sits 16 pixels down the cell.
    return font_image(cells, 1024, cell_height, pen, 16 - 4 * pen.scale_y);
}
}  // namespace

void generate_fonts(const std::string& out_dir) {
    write_data_file(out_dir, "font.png", png_rgba(text_font()));
    write_data_file(out_dir, "numbers.png", png_rgba(number_font(false)));
    write_data_file(out_dir, "numbers-condensed.png", png_rgba(number_font(true)));
}
