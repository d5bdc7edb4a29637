/*
 * Builds a closed loop from control points and answers distance-based queries on it. course_build
 * evaluates the spline densely, measures cumulative arc length, resamples at equal spacing, and
 * then derives tangents and box-smoothed curvature from neighbouring samples. course_wrap folds
 * any distance into the loop. course_at and course_feature_height both rely on it to look up the
 * nearest sample or to sum feature heights measured from each feature's start.
 */
#include "course.h"

#include <algorithm>
#include <cmath>

namespace {
// Point on the closed Catmull-Rom spline at segment I, parameter T.
CoursePoint spline(const std::vector<CoursePoint>& c, int i, double t) {
    // Indices wrap, so the last segment joins c[n-1] to c[0]; at t = 0 the blend reduces to b, so
    // each segment starts exactly on its control point.
    int n = (int)c.size();
    const CoursePoint& p0 = c[(size_t)((i - 1 + n) % n)];
    const CoursePoint& p1 = c[(size_t)(i % n)];
    const CoursePoint& p2 = c[(size_t)((i + 1) % n)];
    const CoursePoint& p3 = c[(size_t)((i + 2) % n)];
    double t2 = t * t, t3 = t2 * t;
    auto blend = [&](double a, double b, double cc, double d) {
        return 0.5 * (2 * b + (-a + cc) * t + (2 * a - 5 * b + 4 * cc - d) * t2 + (-a + 3 * b - 3 * cc + d) * t3);
    };
    return {blend(p0.x, p1.x, p2.x, p3.x), blend(p0.z, p1.z, p2.z, p3.z)};
}

}  // namespace

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Course course_build(const std::vector<CoursePoint>& control, double step, double smooth) {
    // A dense polyline first, then resampled at equal arc length.
    std::vector<CoursePoint> dense;
    const int sub = 200;
    for (size_t i = 0; i < control.size(); i++)
        for (int k = 0; k < sub; k++) dense.push_back(spline(control, (int)i, (double)k / sub));
    // along[i] is the distance to dense[i]; the extra entry holds the closing edge back to
    // dense[0], so along.back() is the full loop length.
    std::vector<double> along(dense.size() + 1, 0.0);
    for (size_t i = 0; i < dense.size(); i++) {
        const CoursePoint& a = dense[i];
        const CoursePoint& b = dense[(i + 1) % dense.size()];
        along[i + 1] = along[i] + std::hypot(b.x - a.x, b.z - a.z);
    }
    Course course;
    double total = along.back();
    // Flooring stretches the step so samples tile the loop evenly: with a total of 1000.5 and a
    // step of 1, count is 1000 and course.step is 1.0005.
    int count = (int)std::floor(total / step);
    course.step = total / count;
    course.length = total;
    size_t seg = 0;
    for (int i = 0; i < count; i++) {
        double s = i * course.step;
        while (seg + 1 < along.size() - 1 && along[seg + 1] < s) seg++;
        const CoursePoint& a = dense[seg];
        const CoursePoint& b = dense[(seg + 1) % dense.size()];
        // The floor keeps a zero-length dense segment from dividing by zero.
        double f = (s - along[seg]) / std::max(1e-9, along[seg + 1] - along[seg]);
        CourseSample cs;
        cs.x = a.x + (b.x - a.x) * f;
        cs.z = a.z + (b.z - a.z) * f;
        cs.s = s;
        course.samples.push_back(cs);
    }
    int n = (int)course.samples.size();
    std::vector<double> heading((size_t)n);
    for (int i = 0; i < n; i++) {
        // A central difference over both wrapped neighbours, so sample 0 uses the last sample.
        const CourseSample& p = course.samples[(size_t)((i - 1 + n) % n)];
        const CourseSample& q = course.samples[(size_t)((i + 1) % n)];
        double dx = q.x - p.x, dz = q.z - p.z, len = std::hypot(dx, dz);
        course.samples[(size_t)i].tx = dx / len;
        course.samples[(size_t)i].tz = dz / len;
        heading[(size_t)i] = std::atan2(dx, dz);
    }
    // Curvature from the change of heading, averaged over +-smooth feet.
    std::vector<double> raw((size_t)n);
    for (int i = 0; i < n; i++) {
        // Unwrapping into [-pi, pi] keeps a heading crossing atan2's ±pi seam from reading as a
        // near full turn; the neighbours are two steps apart, hence 2 * step below.
        double d = heading[(size_t)((i + 1) % n)] - heading[(size_t)((i - 1 + n) % n)];
        while (d > M_PI) d -= 2 * M_PI;
        while (d < -M_PI) d += 2 * M_PI;
        // Heading measured from +z towards +x: it grows while the course
        // turns towards its left normal (tz, -tx).
        raw[(size_t)i] = d / (2 * course.step);
    }
    // For example, smooth 10 and step 1.0005 give w = 10, a 21-sample average; w is never below 1.
    int w = std::max(1, (int)std::lround(smooth / course.step));
    for (int i = 0; i < n; i++) {
        double sum = 0;
        for (int k = -w; k <= w; k++) sum += raw[(size_t)((i + k + n) % n)];
        course.samples[(size_t)i].curvature = sum / (2 * w + 1);
    }
    return course;
}

double course_wrap(const Course& course, double s) {
    s = std::fmod(s, course.length);
    return s < 0 ? s + course.length : s;
}

const CourseSample& course_at(const Course& course, double s) {
    int n = (int)course.samples.size();
    // Rounding lets s just below length reach n, which % n maps back to sample 0.
    int i = (int)std::lround(course_wrap(course, s) / course.step) % n;
    return course.samples[(size_t)i];
}

double feature_length(const CourseFeature& f) {
    switch (f.kind) {
        // Totals: 78 feet for the tabletop, 83 for the double and 104 for the rollers.
        case feature_tabletop: return 14 + 36 + 28;   // face, table, landing
        case feature_double: return 15 + 30 + 38;     // face, gap, landing
        case feature_rollers: return 4 * 26;          // four rollers
    }
    return 0;
}

double feature_profile(const CourseFeature& f, double u) {
    double h = f.height;
    if (u <= 0 || u >= feature_length(f)) return 0;
    switch (f.kind) {
        case feature_tabletop:
            // A face of about 20 degrees, a flat table, a long landing.
            if (u < 14) return h * std::pow(u / 14, 1.3);
            if (u < 50) return h;
            return h * (1 - smoothstep(50, 78, u));
        case feature_double: {
            // Face, a gap filled to a third of the lip, then a landing ramp.
            if (u < 15) return h * std::pow(u / 15, 1.3);
            // Drops to 0.3 h over feet 15 to 18, holds, then climbs back to h over feet 42 to 45.
            if (u < 18) return h * (1 - smoothstep(15, 18, u) * 0.7);
            if (u < 42) return h * 0.3;
            if (u < 45) return h * (0.3 + 0.7 * smoothstep(42, 45, u));
            return h * (1 - smoothstep(45, 83, u));
        }
        case feature_rollers: {
            // Each 26-foot roller is a sin² hump that peaks at 13 feet.
            double phase = std::fmod(u, 26.0) / 26.0;
            double s = std::sin(M_PI * phase);
            return h * s * s;
        }
    }
    return 0;
}

double course_feature_height(const Course& course, double s) {
    double total = 0;
    for (const CourseFeature& f : course.features) {
        // Wrapping lets a feature that straddles the seam at s = 0 still count past it.
        double u = course_wrap(course, s - f.s);
        total += feature_profile(f, u);
    }
    return total;
}
