#include "sim/shape.h"
#include "core/alloc.h"
#include "core/files.h"
#include "core/messages.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct CachedShape {
    std::string file;
    ContactShape* shape;  // null: the file could not be loaded
};
std::vector<CachedShape> g_shapes;

// Reads one number; false at the end of the text, on junk or non-finite.
bool next_number(const char*& p, const char* end, double* out) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    if (p >= end) return false;
    char buf[64];
    int n = 0;
    while (p < end && n < (int)sizeof buf - 1 && !strchr(" \t\r\n", *p)) buf[n++] = *p++;
    buf[n] = 0;
    char* stop;
    double v = strtod(buf, &stop);
    if (stop == buf || *stop || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
}  // namespace

bool shape_parse(const char* text, int length, ContactShape* out) {
    const char* p = text;
    const char* end = text + length;
    double count;
    if (!next_number(p, end, &count) || count < 0 || count != std::floor(count) || count > 1e6) return false;
    // Spheres are collected as they are read, so a count larger than the
    // file holds never sizes an allocation.
    std::vector<ShapeSphere> spheres;
    for (int i = 0; i < (int)count; i++) {
        float v[7];
        for (float& x : v) {
            double d;
            // Beyond a float's range a value would turn infinite in the shape.
            if (!next_number(p, end, &d) || std::fabs(d) > FLT_MAX) return false;
            x = (float)d;
        }
        // A negative size or response would pull bodies into each other.
        for (int k = 3; k < 7; k++)
            if (v[k] < 0) return false;
        spheres.push_back(ShapeSphere{{v[0], v[1], v[2]}, v[3], v[4], v[5], v[6]});
    }
    float bounding_radius = 0;
    for (const ShapeSphere& s : spheres) {
        float r = std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] + s.centre[2] * s.centre[2]) +
                  s.radius;
        // A sphere that far out gives an infinite reach, and every contact
        // test against the shape would pass and compute with infinities.
        if (!std::isfinite(r)) return false;
        if (r > bounding_radius) bounding_radius = r;
    }
    out->count = (int)spheres.size();
    out->spheres = (ShapeSphere*)zr_alloc_or_die((spheres.size() + 1) * sizeof(ShapeSphere));
    if (!spheres.empty()) memcpy(out->spheres, spheres.data(), spheres.size() * sizeof(ShapeSphere));
    out->bounding_radius = bounding_radius;
    return true;
}

const ContactShape* shape_get(const char* file) {
    for (const CachedShape& c : g_shapes)
        if (c.file == file) return c.shape;
    int length = 0;
    char* text = file_to_string(file, &length);
    ContactShape* shape = nullptr;
    if (text) {
        shape = new ContactShape;
        if (!shape_parse(text, length, shape)) {
            delete shape;
            shape = nullptr;
        }
        zr_free(text);
    }
    if (!shape) show_message("Warning: Can't load %.900s", file);
    g_shapes.push_back(CachedShape{file, shape});
    return shape;
}

void shapes_free_all() {
    for (CachedShape& c : g_shapes)
        if (c.shape) {
            zr_free(c.shape->spheres);
            delete c.shape;
        }
    g_shapes.clear();
}
