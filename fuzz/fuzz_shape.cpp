// The contact shape parser on any bytes as ".shp" text. A shape it accepts
// holds finite spheres with sizes and responses of zero or more, and a
// finite bounding radius that reaches round every sphere; a refused text
// leaves nothing allocated (LeakSanitizer reports the rest).
#include "core/alloc.h"
#include "sim/shape.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser is handed a whole file, zero-terminated as the file layer reads it.
    std::string text((const char*)data, size);
    ContactShape shape{};
    if (!shape_parse(text.c_str(), (int)size, &shape)) return 0;
    if (shape.count < 0 || !shape.spheres || !std::isfinite(shape.bounding_radius)) __builtin_trap();
    for (int i = 0; i < shape.count; i++) {
        const ShapeSphere& s = shape.spheres[i];
        const float v[7] = {s.centre[0], s.centre[1], s.centre[2], s.radius, s.friction, s.stiffness, s.damping};
        for (int k = 0; k < 7; k++)
            if (!std::isfinite(v[k]) || (k >= 3 && v[k] < 0)) __builtin_trap();
        double reach = std::sqrt((double)s.centre[0] * s.centre[0] + (double)s.centre[1] * s.centre[1] +
                                 (double)s.centre[2] * s.centre[2]) +
                       s.radius;
        if (reach > shape.bounding_radius * (1 + 1e-6)) __builtin_trap();
    }
    zr_free(shape.spheres);
    return 0;
}
