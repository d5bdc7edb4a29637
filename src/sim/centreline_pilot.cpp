/*
 * Builds a closed course path, either from a centreline file or from the timing gates of one lap,
 * and steers a rider along it. The loaders fill the path's parallel x, z and width vectors, and
 * every later lookup wraps indexes so the last point leads back to the first. The nearest point is
 * found by a windowed search around a hint, so a moving bike can be tracked cheaply.
 * centreline_ahead and pilot_steer both aim at a point further along, shifted sideways by a lane
 * kept inside the course. pilot_steer keeps its place, progress and worst excursion in
 * CentrelinePilot between ticks, and starts the pilot itself while its place is -1.
 */
#include "sim/centreline_pilot.h"
#include "core/alloc.h"
#include "core/files.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/vec.h"
#include "track/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using vec::clampf;

namespace {
// Used to wrap the heading error into -pi..pi with std::remainder.
constexpr float two_pi = 6.2831853f;
// A course longer than this many points is not a course.
constexpr int max_path_points = 1 << 20;

// The bike's heading: a bike with heading a faces (-sin a, -cos a).
float heading(const Rider* r) {
    // The bike points along the frame's local -z axis. For f = (-sin a, y, -cos a) the atan2 below
    // returns a, so heading and the bearing in pilot_steer share one convention.
    dVector3 f;
    dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, f);
    return std::atan2((float)-f[0], (float)-f[2]);
}

// A modulo that also maps negative indexes onto 0..n-1. For example, wrap(-3, 10) is (-3 + 10) %
// 10 = 7. N must be positive.
int wrap(int i, int n) { return ((i % n) + n) % n; }

// The unit direction of travel at point I, and its right-hand side.
void path_direction(const CentrelinePath& path, int i, float* dx, float* dz) {
    // Takes the chord from two points behind to two points ahead, which smooths out a single
    // uneven point.
    int n = path.point_count();
    int a = wrap(i - 2, n), b = wrap(i + 2, n);
    float x = path.x[(size_t)b] - path.x[(size_t)a], z = path.z[(size_t)b] - path.z[(size_t)a];
    float l = std::hypot(x, z);
    // The negated test also catches NaN. Coincident neighbours fall back to facing -z.
    if (!(l > 1e-6f)) {
        *dx = 0, *dz = -1;
        return;
    }
    *dx = x / l, *dz = z / l;
}

// How far (x, z) lies right of the line at point I.
float across(const CentrelinePath& path, int i, float x, float z) {
    float dx, dz;
    path_direction(path, i, &dx, &dz);
    // Facing (dx, dz) with y up, the right-hand side is (-dz, dx).
    return (x - path.x[(size_t)i]) * -dz + (z - path.z[(size_t)i]) * dx;
}

// Half the width less a 3 ft margin, never negative. A course 20 ft wide allows 7 ft either side;
// one 4 ft wide allows 0.
float lane_limit(const CentrelinePath& path, int i) { return std::max(0.0f, path.width[(size_t)i] / 2 - 3); }

// The speed the course allows from point I on: the tightest bend within the
// next 60 ft taken at about three quarters of a g sideways.
float bend_speed(const CentrelinePath& path, int i) {
    // From v²/r = a, the speed is v = sqrt(a r), and with curvature c = 1/r that is sqrt(a / c).
    constexpr float sideways = 24;  // ft/s^2
    int n = path.point_count();
    float dx0, dz0;
    path_direction(path, i, &dx0, &dz0);
    float tightest = 0, travelled = 0;
    float px = path.x[(size_t)wrap(i, n)], pz = path.z[(size_t)wrap(i, n)];
    // The k bound keeps a short closed path from being walked past its start a second time.
    for (int k = 1; k <= std::min(n - 1, 60) && travelled < 60; k++) {
        int j = wrap(i + k, n);
        travelled += std::hypot(path.x[(size_t)j] - px, path.z[(size_t)j] - pz);
        px = path.x[(size_t)j], pz = path.z[(size_t)j];
        // Turns within the first 6 ft are skipped, since dividing by so small a distance would
        // make any wobble look like a hairpin.
        if (travelled < 6) continue;
        float dx, dz;
        path_direction(path, j, &dx, &dz);
        float turn = std::acos(clampf(dx * dx0 + dz * dz0, -1, 1));
        // Turn angle over distance travelled approximates curvature. A 90 degree turn (1.571 rad)
        // within 30 ft gives 0.0524; then 24 / 0.0524 = 458, a speed of about 21 ft/s.
        tightest = std::fmax(tightest, turn / travelled);  // 1/radius
    }
    // A straight gives 1e9, which the fmin in pilot_steer passes over in favour of the held speed.
    return tightest > 1e-6f ? std::sqrt(sideways / tightest) : 1e9f;
}
}  // namespace

// The path is cleared first, so any failure leaves it empty rather than holding old points.
bool centreline_parse(CentrelinePath* path, const char* text) {
    *path = CentrelinePath{};
    if (!text) return false;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || n <= 0) return false;
    // A huge count is capped; the loop still stops early when the numbers run out.
    n = std::min<long>(n, max_path_points);
    const char* p = end;
    for (long i = 0; i < n; i++) {
        float v[4];
        for (float& f : v) {
            f = std::strtof(p, &end);
            // A truncated or damaged tail ends the path but keeps the points already read. That
            // still counts as success if at least one point was read.
            if (end == p || !std::isfinite(f)) return path->point_count() > 0;
            p = end;
        }
        // The third value (y) is read past but not stored. A negative width is stored as 0.
        path->x.push_back(v[0]);
        path->z.push_back(v[2]);
        path->width.push_back(std::max(v[3], 0.0f));
    }
    return path->point_count() > 0;
}

bool centreline_load(CentrelinePath* path, const char* track_dir) {
    // The text is released after parsing. A null result makes centreline_parse return false with
    // an empty path.
    std::string name = std::string("@") + track_dir + "/centreline";
    char* text = file_to_string(name.c_str());
    bool ok = centreline_parse(path, text);
    zr_free(text);
    return ok;
}

void centreline_from_gates(CentrelinePath* path, const TrackObjects* o) {
    *path = CentrelinePath{};
    if (!o || o->gates.empty() || o->normal_lap.empty()) return;
    size_t n = o->normal_lap.size();
    for (size_t k = 0; k < n; k++) {
        // Pairs each lap gate with the next one, and the last with the first, so the path closes.
        int a = o->normal_lap[k] % gate_no_learn, b = o->normal_lap[(k + 1) % n] % gate_no_learn;
        // A gate number outside the gate list skips that leg.
        if (a < 0 || b < 0 || a >= (int)o->gates.size() || b >= (int)o->gates.size()) continue;
        const TimingGate &ga = o->gates[(size_t)a], &gb = o->gates[(size_t)b];
        float dx = gb.centre[0] - ga.centre[0], dz = gb.centre[2] - ga.centre[2];
        // One point per 2 ft, at least 1 and at most 10000. Gates 25 ft apart give 12 steps, so
        // points fall about 2.08 ft apart.
        int steps = std::clamp((int)(std::hypot(dx, dz) / 2), 1, 10000);
        // Each leg includes its start and excludes its end, which is the next leg's start, so no
        // gate centre is repeated.
        for (int s = 0; s < steps; s++) {
            float t = (float)s / (float)steps;
            path->x.push_back(ga.centre[0] + dx * t);
            path->z.push_back(ga.centre[2] + dz * t);
            path->width.push_back(20);
        }
    }
}

int centreline_nearest(const CentrelinePath& path, float x, float z, int hint, int window) {
    int n = path.point_count();
    if (n == 0) return -1;
    // Capped at half the path, so the search does not go round the path twice. When n is even,
    // only the two ends of the window meet on one point.
    window = std::min(window, n / 2);
    int best = wrap(hint, n);
    float best_d = 1e30f;
    for (int k = -window; k <= window; k++) {
        int i = wrap(hint + k, n);
        float d = (path.x[(size_t)i] - x) * (path.x[(size_t)i] - x) + (path.z[(size_t)i] - z) * (path.z[(size_t)i] - z);
        // Squared distance is enough for comparing. On a tie, the first point checked wins, which
        // is the one furthest behind the hint.
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

bool centreline_ahead(const CentrelinePath& path, float x, float z, int hint, float ahead_ft, float* tx, float* tz) {
    int n = path.point_count();
    if (n == 0) return false;
    // With no hint, the whole path is searched from point 0. With a hint, only 40 points either
    // side are searched, about 80 ft at 2 ft spacing.
    int at = hint < 0 ? centreline_nearest(path, x, z, 0, n / 2) : centreline_nearest(path, x, z, hint, 40);
    float lane = across(path, at, x, z);
    // Points are taken as 2 ft apart, so 30 ft ahead is 15 points; the target is always at least
    // one point on.
    int ahead = wrap(at + std::max(1, (int)(ahead_ft / 2)), n);
    float limit = lane_limit(path, ahead);
    // The lane is measured at the nearest point but limited by the course width at the target
    // point.
    lane = clampf(lane, -limit, limit);
    float dx, dz;
    path_direction(path, ahead, &dx, &dz);
    *tx = path.x[(size_t)ahead] - dz * lane;
    *tz = path.z[(size_t)ahead] + dx * lane;
    return true;
}

void pilot_start(CentrelinePilot* pilot, const CentrelinePath& path, const Rider* r, bool keep_lane) {
    // An empty path leaves the pilot as it was.
    if (path.point_count() == 0) return;
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    pilot->at = centreline_nearest(path, (float)p[0], (float)p[2], 0, path.point_count() / 2);
    pilot->progress = 0;
    pilot->worst_off = 0;
    // Without keep_lane, whatever lane was set before is kept.
    if (keep_lane) pilot->lane = across(path, pilot->at, (float)p[0], (float)p[2]);
}

void pilot_steer(CentrelinePilot* pilot, const CentrelinePath& path, Rider* r) {
    int n = path.point_count();
    if (n == 0) return;
    if (pilot->at < 0) pilot_start(pilot, path, r, false);
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    float px = (float)p[0], pz = (float)p[2];
    int now = centreline_nearest(path, px, pz, pilot->at, 40);
    // The signed shortest step. Crossing the join from point n-1 to point 0 counts as +1, not
    // -(n-1).
    int step = wrap(now - pilot->at, n);
    if (step > n / 2) step -= n;
    pilot->progress += step;
    pilot->at = now;
    // The start straight is wide and the bike starts off to one side.
    if (pilot->progress > 40) {
        // Negative while inside the course. Since worst_off starts at 0, it records only
        // excursions past the edge.
        float off = std::hypot(path.x[(size_t)now] - px, path.z[(size_t)now] - pz) - path.width[(size_t)now] / 2;
        pilot->worst_off = std::fmax(pilot->worst_off, off);
    }
    float v = rider_speed(r);
    // At least 15 points ahead, plus one point per ft/s of speed. At 2 ft per point that is about
    // two seconds of travel.
    int ahead = wrap(now + std::max(15, (int)v), n);
    float dx, dz;
    path_direction(path, ahead, &dx, &dz);
    float lane = clampf(pilot->lane, -lane_limit(path, ahead), lane_limit(path, ahead));
    // The target relative to the bike, shifted right by the lane using the target point's own
    // direction.
    float tx = path.x[(size_t)ahead] - dz * lane - px, tz = path.z[(size_t)ahead] + dx * lane - pz;
    // > 0: the point lies to the right.
    float error = std::remainder(heading(r) - std::atan2(-tx, -tz), two_pi);
    float distance = std::fmax(std::hypot(tx, tz), 1.0f);
    // Pure pursuit: the arc through the target has curvature 2 sin(error) / distance. Times v²
    // that gives the sideways acceleration, and divided by 32 ft/s² it is the tangent of the lean.
    // At 37 ft/s, an error of 0.1 rad and a distance of 74 ft give about 0.115 rad.
    float lean = std::atan(v * v * 2 * std::sin(error) / distance / 32);
    bool air = !wheel_touching(r, 0) && !wheel_touching(r, 1);
    // Full bar input stands for 45 degrees of lean, so 0.115 rad becomes about 0.15.
    rider_set_steer(r, air ? 0 : clampf(lean / 0.7853982f, -1, 1));
    float target = std::fmin(pilot->speed, bend_speed(path, now));
    if (!air) {
        // Throttle is full once the bike is 4 ft/s below target. The brake starts only 2 ft/s
        // above target and is capped at 0.6; 10 ft/s over gives 0.8, capped to 0.6. In the air,
        // throttle and brake keep their last values.
        rider_set_throttle(r, clampf((target - v) * 0.25f, 0, 1));
        rider_set_front_brake(r, clampf((v - target - 2) * 0.1f, 0, 0.6f));
    }
}

void pilot_wait(Rider* r) {
    // The brake is left as it is.
    rider_set_throttle(r, 0);
    rider_set_steer(r, 0);
}
