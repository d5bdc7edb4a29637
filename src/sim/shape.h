// Contact shapes: lists of spheres in body coordinates, read from ".shp"
// files and cached by file name for the whole run. The cache owns them:
// bikes only point at shapes, so destroying one bike never frees a shape
// another bike uses.
#pragma once

struct ShapeSphere {
    float centre[3];
    float radius, friction, stiffness, damping;
};

struct ContactShape {
    int count;
    ShapeSphere* spheres;
    float bounding_radius;  // largest |centre| + radius
};

// Parses shape file text: the sphere count, then per sphere centre x y z,
// radius, friction, stiffness, damping. False (nothing allocated) when the
// text does not hold every value the count promises, a value is not a
// finite float, a radius, friction, stiffness or damping is negative, or a
// sphere reaches too far from the origin for a float to measure (its
// centre's squared distance overflows).
bool shape_parse(const char* text, int length, ContactShape* out);
// The cached shape of FILE ("@..."), loading it on first use; null (after
// "Warning: Can't load %.900s") when the file is missing or unreadable.
const ContactShape* shape_get(const char* file);
// Frees every cached shape (shutdown).
void shapes_free_all();
