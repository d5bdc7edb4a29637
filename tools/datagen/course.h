// A closed motocross course: a smooth loop through control points, sampled
// every foot of its length, with its width, curvature and the features built
// into it (jumps, rollers, berms). The default track generator builds the
// terrain around it and writes its centreline as the track's "centreline"
// file ("x y z width" per sample, one line each, after a count line), which
// later tools (robot lines, control tests) ride.
#pragma once

#include <string>
#include <vector>

struct CourseSample {
    double x = 0, z = 0;     // centreline position
    double s = 0;            // distance along the course from sample 0
    double tx = 0, tz = 1;   // unit direction of travel
    double curvature = 0;    // 1/radius, positive turning left (towards +left normal)
    double width = 24;       // track width
};

enum CourseFeatureKind { feature_tabletop, feature_double, feature_rollers };

// A shape along the course starting at distance `s`; heights in feet.
struct CourseFeature {
    CourseFeatureKind kind;
    double s;
    double height;  // lip / roller height
};

struct Course {
    std::vector<CourseSample> samples;  // every `step` feet, closed (last joins first)
    double length = 0;
    double step = 1;
    std::vector<CourseFeature> features;
};

struct CoursePoint {
    double x, z;
};

// Builds the loop through CONTROL (a closed Catmull-Rom spline) sampled every
// STEP feet, with curvature smoothed over +-SMOOTH feet.
Course course_build(const std::vector<CoursePoint>& control, double step, double smooth);
// The sample nearest distance S along the course (wrapping).
const CourseSample& course_at(const Course& course, double s);
// Distance S wrapped into [0, length).
double course_wrap(const Course& course, double s);
// The extra height the features give at distance S along the centreline.
double course_feature_height(const Course& course, double s);
// Height of a feature profile at distance U from its start (0 outside it),
// and its length.
double feature_profile(const CourseFeature& f, double u);
double feature_length(const CourseFeature& f);
// 0 up to E0, 1 from E1, a smooth cubic between (the ramps of widths,
// features and banks).
double smoothstep(double e0, double e1, double x);
