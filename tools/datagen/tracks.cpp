// The default tracks: "rabbithill", a full motocross course in rolling
// hills, and "tinyhill", a small fixture for fast tests. Both come from one
// pipeline: a closed course (course.h), terrain shaped around it (berms in
// the turns, rollers and jumps on the straights, a wide start straight),
// ground tiles that follow it with dirt-grass transitions at its edges, and
// the object files (gates, flaggers, billboards, statues, decals, cameras,
// lighting) placed along it.
#include "art.h"
#include "course.h"
#include "datagen.h"
#include "image/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>

namespace {
constexpr double pi = 3.14159265358979323846;

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Numbers in the object files are written as the game's writers write
// them (single precision, "%f"), so a track saved by the editor without
// changes comes out byte for byte the same.
double f32(double v) { return (double)(float)v; }


// What one default track is built from.
struct TrackPlan {
    std::string dir;
    std::string name;
    int size_log2;
    double spacing;
    uint32_t seed;
    std::vector<CoursePoint> control;
    double hill_amplitude;
    double start_s;          // distance of the starting gate along the course
    int gate_slots;
    double start_width;      // track width at the starting gate
    int tree_count;
    int margin_trees;        // trees on the hills of the margin
    int tree_line_rows;      // rows of tree stands beyond the field's edge
    double tree_line_out;    // how far beyond the edge the first row stands (ft)
    int grass_looks;         // grass and its other looks (1: grass alone)
    bool full_dressing;      // banners, statues, cameras, shadows
};

// Where each grid vertex lies relative to the course.
struct CourseMap {
    std::vector<float> s, d;     // distance along and signed lateral offset (left +)
    std::vector<uint8_t> valid;  // 0 = farther than the influence radius
};

struct TrackBuild {
    const TrackPlan* plan;
    Course course;
    int n = 0;
    std::vector<double> hills, heights;
    std::vector<double> base;  // smoothed track base height per course sample
    CourseMap map;
    std::vector<float> margin;  // how far each vertex was raised towards the margin's hills (0-1)
    double low = 0, high = 0;

    double width_at(double s) const {
        double ds = course_wrap(course, s - plan->start_s);
        if (ds > course.length / 2) ds -= course.length;  // -L/2 .. L/2 around the gate
        double extra = plan->start_width - 24;
        double k = smoothstep(-160, -100, ds) * (1 - smoothstep(30, 220, ds));
        return 24 + extra * k;
    }
    double vertex_height(int col, int row) const {
        col = std::clamp(col, 0, n - 1), row = std::clamp(row, 0, n - 1);
        return heights[(size_t)col + (size_t)row * n];
    }
    // Bilinear height (good enough for placing objects).
    double height_at(double x, double z) const {
        double X = x / plan->spacing, Z = z / plan->spacing;
        int c = (int)std::floor(X), r = (int)std::floor(Z);
        double fx = X - c, fz = Z - r;
        double a = vertex_height(c, r), b = vertex_height(c + 1, r), cc = vertex_height(c, r + 1),
               d = vertex_height(c + 1, r + 1);
        return (a + (b - a) * fx) * (1 - fz) + (cc + (d - cc) * fx) * fz;
    }
    // The riding surface at distance S along the course and D to its left:
    // the smoothed base, the jumps and rollers (falling away at the sides),
    // and in the turns a berm that banks up towards the outside and ends in
    // a lip that falls away behind it.
    double surface(double s, double d) const {
        double half = width_at(s) / 2;
        size_t i = (size_t)(std::lround(course_wrap(course, s) / course.step) % (long)course.samples.size());
        double lateral = 1 - smoothstep(half, half + 8, std::fabs(d));
        double h = base[i] + course_feature_height(course, s) * lateral;
        double curvature = course.samples[i].curvature;
        double bank = std::clamp(std::fabs(curvature) * 420 - 0.4, 0.0, 5.5);
        if (bank > 0) {
            double out = curvature > 0 ? -d : d;  // towards the outside
            double berm = bank * std::clamp((out + half) / (2 * half), 0.0, 1.0);
            if (out > half)
                berm = bank * (1 + 0.2 * smoothstep(half, half + 3, out)) * (1 - smoothstep(half + 3, half + 16, out));
            h += berm;
        }
        return h;
    }
    double track_height(double s) const { return surface(s, 0); }
    // Distance from (x, z) to the centreline (large when far away).
    double course_distance(double x, double z, double* s_out = nullptr) const {
        int col = std::clamp((int)std::lround(x / plan->spacing), 0, n - 1);
        int row = std::clamp((int)std::lround(z / plan->spacing), 0, n - 1);
        size_t i = (size_t)col + (size_t)row * n;
        if (!map.valid[i]) return 1e9;
        if (s_out) *s_out = map.s[i];
        return std::fabs(map.d[i]);
    }
};

double hill_height(const TrackPlan& plan, double x, double z, const double* phase) {
    double a = plan.hill_amplitude;
    double world = plan.spacing * (2 << plan.size_log2);
    double cx = x - world / 2, cz = z - world / 2;
    double h = a * (0.55 * std::sin(x / 170 + phase[0]) * std::cos(z / 210 + phase[1]) +
                    0.35 * std::sin((x + 0.6 * z) / 115 + phase[2]) + 0.2 * std::cos((z - 0.8 * x) / 70 + phase[3]));
    // The land rises towards the edges, like a valley around the course.
    h += a * 0.9 * (cx * cx + cz * cz) / (world * world / 4);
    h += a * 0.15 * (fractal_noise(x / 40, z / 40, 1024, 3, 4242) - 0.5);
    return h;
}

void map_course(TrackBuild* t, double radius) {
    int n = t->n;
    double a = t->plan->spacing;
    std::vector<double> best((size_t)n * n, 1e18);
    t->map.s.assign((size_t)n * n, 0);
    t->map.d.assign((size_t)n * n, 0);
    t->map.valid.assign((size_t)n * n, 0);
    int reach = (int)std::ceil(radius / a) + 1;
    for (const CourseSample& cs : t->course.samples) {
        int c0 = (int)std::lround(cs.x / a), r0 = (int)std::lround(cs.z / a);
        for (int r = std::max(0, r0 - reach); r <= std::min(n - 1, r0 + reach); r++)
            for (int c = std::max(0, c0 - reach); c <= std::min(n - 1, c0 + reach); c++) {
                double px = c * a - cs.x, pz = r * a - cs.z;
                double d2 = px * px + pz * pz;
                size_t i = (size_t)c + (size_t)r * n;
                if (d2 >= best[i] || d2 > radius * radius) continue;
                best[i] = d2;
                double along = px * cs.tx + pz * cs.tz;
                t->map.s[i] = (float)course_wrap(t->course, cs.s + along);
                t->map.d[i] = (float)(px * cs.tz - pz * cs.tx);
                t->map.valid[i] = 1;
            }
    }
}

// Places the jumps and rollers on the straightest stretches away from the start.
void place_features(TrackBuild* t) {
    Course& c = t->course;
    if (!t->plan->full_dressing) return;
    struct Want {
        CourseFeatureKind kind;
        double height;
    };
    const Want wants[] = {{feature_tabletop, 5.0}, {feature_rollers, 2.2}, {feature_double, 6.0}};
    for (const Want& w : wants) {
        CourseFeature f{w.kind, 0, w.height};
        double len = feature_length(f) + 70;  // room to set up and land
        double best_score = 1e18, best_s = -1;
        for (double fs = 0; fs < c.length; fs += 5) {
            // The whole feature, with room before and after it, lies away
            // from the start area and from the features already placed.
            double from_start = course_wrap(c, fs - 35 - t->plan->start_s);
            if (from_start < 320 || from_start + len > c.length - 200) continue;
            bool clear = true;
            for (const CourseFeature& g : c.features)
                if (course_wrap(c, fs - g.s) < feature_length(g) + 80 || course_wrap(c, g.s - fs) < feature_length(f) + 80)
                    clear = false;
            if (!clear) continue;
            double score = 0;
            for (double u = -35; u < len - 35; u += 2) score += std::fabs(course_at(c, fs + u).curvature);
            if (score < best_score) best_score = score, best_s = fs;
        }
        if (best_s >= 0) {
            f.s = course_wrap(c, best_s);
            c.features.push_back(f);
        }
    }
}

// Distance from every vertex to the nearest edge of the course's width, up
// to LIMIT (LIMIT where the course is farther away).
std::vector<float> course_clearance(const TrackBuild& t, double limit) {
    int n = t.n;
    double a = t.plan->spacing;
    std::vector<float> clear((size_t)n * n, (float)limit);
    const Course& course = t.course;
    // A sample every 4 ft along the course is close enough for a margin
    // this wide (the distances come out at most 2 ft long).
    size_t every = std::max<size_t>(1, (size_t)std::lround(4 / course.step));
    for (size_t k = 0; k < course.samples.size(); k += every) {
        const CourseSample& cs = course.samples[k];
        double half = t.width_at(cs.s) / 2, reach_ft = limit + half;
        int reach = (int)std::ceil(reach_ft / a) + 1;
        int c0 = (int)std::lround(cs.x / a), r0 = (int)std::lround(cs.z / a);
        for (int r = std::max(0, r0 - reach); r <= std::min(n - 1, r0 + reach); r++) {
            double pz = r * a - cs.z;
            for (int c = std::max(0, c0 - reach); c <= std::min(n - 1, c0 + reach); c++) {
                double px = c * a - cs.x;
                float d = (float)(std::sqrt(px * px + pz * pz) - half);
                float& v = clear[(size_t)c + (size_t)r * n];
                v = std::min(v, std::max(d, 0.0f));
            }
        }
    }
    return clear;
}

// Outside the riding area the land climbs into a ring of hills along the
// field's edge, so that from the course the skyline is hills (and the trees
// on them), never the end of the ground. The course and everything within
// margin_keep of its edges keep their heights exactly, and the hills stay
// inside the height range the course set: every other vertex keeps its
// 16-bit sample, so a rider on the course meets the same ground as before.
// The kept strip is wide: riders who run off and the roost they throw reach
// well past the course's shoulders (with 50 ft the robot lines learned on
// the course came out different; with 100 ft they are the same).
constexpr double margin_keep = 100;  // ft beyond the course's edge left alone
constexpr double margin_full = 260;  // ft beyond it the hills may reach full height
// The hills climb no faster than this from where they begin (about 14
// degrees), so a rider who goes up them is not stopped by a wall.
constexpr double margin_slope = 0.25;

void raise_margin(TrackBuild* t) {
    const TrackPlan& plan = *t->plan;
    int n = t->n;
    double a = plan.spacing;
    double world = a * (n - 1);
    double band = std::min(220.0, world * 0.22);  // how far in from the edge the hills begin
    // Far enough to know where the steepest allowed climb would top every crest.
    std::vector<float> clear = course_clearance(*t, margin_keep + (t->high - t->low) / margin_slope);
    t->margin.assign((size_t)n * n, 0);
    double top = t->high - 1;  // the crest stays below the highest sample
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            size_t i = (size_t)c + (size_t)r * n;
            double keep = smoothstep(margin_keep, margin_full, clear[i]);
            if (keep <= 0) continue;
            double x = c * a, z = r * a;
            double edge = std::min(std::min(x, z), std::min(world - x, world - z));
            // The hills' feet wander in and out, and their crests rise and
            // fall along the edge, so the ring reads as separate hills.
            double foot = band * (0.65 + 0.7 * fractal_noise(x / 150, z / 150, 1024, 2, 6161));
            double rise = smoothstep(foot, band * 0.12, edge);
            if (rise <= 0) continue;
            double crest = top - 16 * fractal_noise(x / 80, z / 80, 1024, 2, 7272);
            double h = t->heights[i];
            t->margin[i] = (float)(rise * keep);
            double climb = margin_slope * std::min(clear[i] - margin_keep, foot - edge);
            if (crest > h) t->heights[i] = h + std::min((crest - h) * rise * keep, climb);
        }
}

void shape_terrain(TrackBuild* t) {
    const TrackPlan& plan = *t->plan;
    int n = t->n;
    double a = plan.spacing;
    std::mt19937 rng(plan.seed);
    double phase[4];
    for (double& p : phase) p = (rng() / 4294967296.0) * 2 * pi;
    t->hills.resize((size_t)n * n);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) t->hills[(size_t)c + (size_t)r * n] = hill_height(plan, c * a, r * a, phase);

    // The track's own height: the hills under it, averaged over +-90 ft so
    // climbs stay gentle.
    const Course& course = t->course;
    int count = (int)course.samples.size();
    std::vector<double> under((size_t)count);
    for (int i = 0; i < count; i++)
        under[(size_t)i] = hill_height(plan, course.samples[(size_t)i].x, course.samples[(size_t)i].z, phase);
    int w = (int)std::lround(90 / course.step);
    t->base.resize((size_t)count);
    for (int i = 0; i < count; i++) {
        double sum = 0;
        for (int k = -w; k <= w; k++) sum += under[(size_t)((i + k + 2 * count) % count)];
        t->base[(size_t)i] = sum / (2 * w + 1);
    }

    map_course(t, 80);
    t->heights = t->hills;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            size_t i = (size_t)c + (size_t)r * n;
            if (!t->map.valid[i]) continue;
            double s = t->map.s[i], d = t->map.d[i];
            double half = t->width_at(s) / 2;
            double core = t->surface(s, d);
            double k = 1 - smoothstep(half + 6, half + 45, std::fabs(d));
            t->heights[i] = k * core + (1 - k) * t->hills[i];
        }
    auto [lo, hi] = std::minmax_element(t->heights.begin(), t->heights.end());
    t->low = std::floor(*lo) - 1;
    t->high = std::ceil(*hi) + 1;
    raise_margin(t);
    // Heights as they will load: quantised to the 16-bit samples.
    for (double& h : t->heights) {
        double sample = std::round((h - t->low) / (t->high - t->low) * 65535);
        h = t->low + (t->high - t->low) * sample / 65535;
    }
}

Bytes terrain_hf(const TrackBuild& t) {
    std::string header = fmt("%d %f %f %f\n:", t.plan->size_log2, t.plan->spacing, t.low, t.high);
    Bytes out(header.begin(), header.end());
    for (double h : t.heights) put_u16(out, (uint16_t)std::lround((h - t.low) / (t.high - t.low) * 65535));
    return out;
}

// Towards the sun: a mid-afternoon sun about 32 degrees up.
const double sun[3] = {0.62, 0.52, 0.58};

// Pictures of tree stands: few, since every change of picture between
// billboards costs a draw.
constexpr int tree_line_looks = 2;

struct Placed {
    double x, z, height;
};

// Light levels: vertices whose line towards the sun runs into the ground
// are in shadow, and so is the ground under each tree's crown.
Image shadow_image(const TrackBuild& t, const std::vector<Placed>& trees) {
    int n = t.n;
    Image image = make_image(n, n, 1);
    double len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    double dir[3] = {sun[0] / len, sun[1] / len, sun[2] / len};
    double horizontal = std::hypot(dir[0], dir[2]);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            double x = c * t.plan->spacing, z = r * t.plan->spacing, y = t.vertex_height(c, r) + 0.5;
            int light = 255;
            for (double step = 4; step < 240; step += 4) {
                double px = x + dir[0] / horizontal * step, pz = z + dir[2] / horizontal * step;
                double py = y + dir[1] / horizontal * step;
                if (t.height_at(px, pz) > py) {
                    light = 120;
                    break;
                }
            }
            image.pixels[(size_t)c + (size_t)r * n] = (uint8_t)light;
        }
    for (const Placed& tree : trees) {
        // The crown's shadow falls away from the sun, about half the tree's
        // height out from the trunk.
        double reach = tree.height * 0.55 / std::tan(std::asin(dir[1]));
        double cx = tree.x - dir[0] / horizontal * reach, cz = tree.z - dir[2] / horizontal * reach;
        double radius = tree.height * 0.3;
        int c0 = (int)std::floor((cx - radius) / t.plan->spacing), c1 = (int)std::ceil((cx + radius) / t.plan->spacing);
        int r0 = (int)std::floor((cz - radius) / t.plan->spacing), r1 = (int)std::ceil((cz + radius) / t.plan->spacing);
        for (int r = std::max(r0, 0); r <= std::min(r1, n - 1); r++)
            for (int c = std::max(c0, 0); c <= std::min(c1, n - 1); c++) {
                double dist = std::hypot(c * t.plan->spacing - cx, r * t.plan->spacing - cz) / radius;
                if (dist >= 1) continue;
                uint8_t& v = image.pixels[(size_t)c + (size_t)r * n];
                v = (uint8_t)std::min<int>(v, (int)(110 + 145 * smoothstep(0.6, 1.0, dist)));
            }
    }
    // Broad patches of lusher and thinner ground, from about a hundred feet
    // across down to a dozen: the sun lights them a little unevenly, so the
    // repeated tiles of a large field no longer line up into one pattern.
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            double x = c * t.plan->spacing, z = r * t.plan->spacing;
            double patches = fractal_noise(x / 96, z / 96, 1024, 4, 5151);
            uint8_t& v = image.pixels[(size_t)c + (size_t)r * n];
            v = (uint8_t)std::lround(v * (0.66 + 0.34 * std::clamp(patches * 1.4 - 0.2, 0.0, 1.0)));
        }
    return image;
}

// Ground tiles: 0 dirt, 1 grass, 2 hardpack, 3.. the dirt-grass transitions
// for corner masks 1..14 (tile 2 + mask), then the other looks of grass.
constexpr int tile_dirt = 0, tile_grass = 1, tile_hardpack = 2;
constexpr int tile_grass_alt = 17;  // the first other look of grass

// The look of a grass tile: scattered by a hash of its place, so no two
// neighbouring stretches repeat the same way.
int grass_tile_at(int tx, int tz, int looks) {
    uint32_t h = (uint32_t)tx * 0x8DA6B343u ^ (uint32_t)tz * 0xD8163841u ^ 0x5bd1e995u;
    h ^= h >> 13;
    h *= 0x2C1B3C6Du;
    h ^= h >> 16;
    int look = (int)(h % (uint32_t)looks);
    return look == 0 ? tile_grass : tile_grass_alt + look - 1;
}

Bytes tilemap(const TrackBuild& t) {
    int tiles = 1 << t.plan->size_log2;
    Bytes out((size_t)tiles * tiles, tile_grass);
    // A tile is dirt when all its corners are; a tile reaching the course's
    // width has every corner within a tile's diagonal of its edge, so with
    // that margin the whole width is dirt and the dirt-grass transitions
    // lie just outside it.
    double margin = 2 * t.plan->spacing * std::sqrt(2.0) + 0.5;
    auto dirt_corner = [&](int col, int row) {
        size_t i = (size_t)std::min(col, t.n - 1) + (size_t)std::min(row, t.n - 1) * t.n;
        return t.map.valid[i] && std::fabs(t.map.d[i]) <= t.width_at(t.map.s[i]) / 2 + margin;
    };
    auto paddock = [&](int col, int row) {
        size_t i = (size_t)std::min(col, t.n - 1) + (size_t)std::min(row, t.n - 1) * t.n;
        if (!t.map.valid[i] || !t.plan->full_dressing) return false;
        double ds = course_wrap(t.course, t.map.s[i] - t.plan->start_s);
        double half = t.width_at(t.map.s[i]) / 2;
        return (ds < 60 || ds > t.course.length - 110) && t.map.d[i] < -(half + 8) && t.map.d[i] > -(half + 40);
    };
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++) {
            // Corner bits: 1 (+x,+z), 2 (-x,+z), 4 (+x,-z), 8 (-x,-z) hold grass.
            int c0 = 2 * tx, c1 = 2 * tx + 2, r0 = 2 * tz, r1 = 2 * tz + 2;
            bool hard = paddock(c0, r0) && paddock(c1, r0) && paddock(c0, r1) && paddock(c1, r1);
            int mask = (dirt_corner(c1, r1) || paddock(c1, r1) ? 0 : 1) | (dirt_corner(c0, r1) || paddock(c0, r1) ? 0 : 2) |
                       (dirt_corner(c1, r0) || paddock(c1, r0) ? 0 : 4) | (dirt_corner(c0, r0) || paddock(c0, r0) ? 0 : 8);
            int tile = hard ? tile_hardpack : mask == 0 ? tile_dirt : mask == 15 ? grass_tile_at(tx, tz, t.plan->grass_looks) : 2 + mask;
            out[(size_t)tx + (size_t)tz * tiles] = (uint8_t)tile;
        }
    return out;
}

// A corner mask as the four digits in a transition texture's name ("0011").
std::string mask_digits(int mask) {
    std::string digits;
    for (int b = 3; b >= 0; b--) digits += (mask >> b) & 1 ? '1' : '0';
    return digits;
}

std::string tileinfo(const std::string& dir, int grass_looks) {
    const std::string dirt_block =
        "friction 1.15 0.5\nfriction 1.05 8\nfriction 0.9 25\nfriction 0.8 60\n"
        "slip_function 1\n"
        "roll_resist 2 14 1\nroll_resist 3 20 60\n"
        "roost count=5 dig=1 slip_threshold=3 size=0.3 grow=1.5 drag=0.8 vscale=0.9 randomize=10 "
        "r=110 g=82 b=56 a=255 fade_a=-180\n"
        "roost count=1.5 dig=1 slip_threshold=6 size=1.2 grow=6 drag=2 vscale=0.5 randomize=6 "
        "r=150 g=125 b=95 a=110 fade_a=-90\n"
        "erode_depth 1\nerode_radius 4\nerode_inner_depth 0.15\nerode_limit 0 1 1\nerode_limit 0.75 0.5 0.8\n";
    std::string out;
    out += "name Dirt\ntexture @" + dir + "/dirt.ppm\n" + dirt_block + "addtile\n";
    const std::string grass_block =
        "friction 0.85 0.5\nfriction 0.7 10\nfriction 0.6 40\nslip_function 1\n"
        "roll_resist 4 22 1\nroll_resist 5 28 60\n"
        "roost count=2 dig=1 slip_threshold=4 size=0.25 grow=1 drag=1 r=70 g=100 b=40 a=255 fade_a=-200\n"
        "erode_depth 0.35\nerode_radius 3\nerode_limit 0 1 1\nerode_limit 0.3 0.3 0.5\n";
    out += "name Grass\ntexture @" + dir + "/grass.ppm\n" + grass_block + "addtile\n";
    out += "name Hardpack\ntexture @" + dir +
           "/hardpack.ppm\n"
           "friction 1.3 0.5\nfriction 1.15 10\nfriction 1.0 40\nslip_function 1\n"
           "roll_resist 1.5 9 1\n"
           "roost count=0.6 dig=1 slip_threshold=6 size=0.8 grow=5 drag=2 vscale=0.4 r=170 g=150 b=120 a=90 "
           "fade_a=-80\n"
           "erode_depth 0.1\nerode_radius 3\naddtile\n";
    for (int mask = 1; mask <= 14; mask++) {
        std::string bits = mask_digits(mask);
        out += "name Dirt edge " + bits + "\ntexture @" + dir + "/dirt-grass-" + bits + ".ppm\n" +
               "friction 1.0 0.5\nfriction 0.9 10\nfriction 0.75 40\nslip_function 1\n"
               "roll_resist 3 18 1\nroll_resist 4 24 60\n"
               "roost count=3 dig=1 slip_threshold=3.5 size=0.28 grow=1.2 drag=0.9 r=95 g=90 b=50 a=255 "
               "fade_a=-190\n"
               "erode_depth 0.6\nerode_radius 3.5\nerode_limit 0 1 1\nerode_limit 0.5 0.4 0.6\naddtile\n";
    }
    // Grass in other looks, the same ground underneath.
    for (int look = 1; look < grass_looks; look++)
        out += "name Grass " + std::to_string(look + 1) + "\ntexture @" + dir + "/grass-alt" + std::to_string(look) +
               ".ppm\n" + grass_block + "addtile\n";
    return out;
}

void write_tile_textures(const std::string& out, const std::string& dir, int grass_looks) {
    write_data_file(out, dir + "/dirt.ppm", ppm_encode(ground_texture("dirt")));
    write_data_file(out, dir + "/grass.ppm", ppm_encode(ground_texture("grass")));
    for (int look = 1; look < grass_looks; look++)
        write_data_file(out, dir + "/grass-alt" + std::to_string(look) + ".ppm",
                        ppm_encode(ground_texture_variant("grass", look)));
    write_data_file(out, dir + "/hardpack.ppm", ppm_encode(ground_texture("hardpack")));
    for (int mask = 1; mask <= 14; mask++) {
        write_data_file(out, dir + "/dirt-grass-" + mask_digits(mask) + ".ppm", ppm_encode(dirt_grass_transition(mask)));
    }
}

// The shared start gate and roost particle (default names every track may use).
// The gate is modelled down: a plate hinged at the statue's origin lying
// flat toward the rider (+z). The race tilts it about its x axis by 33.75
// degrees while raised, so that it stands as a ramp whose edge rises in
// front of the front wheel, and lets it fall flat at the drop. Its contact
// spheres lie along the plate, sunk into the ground so that a fallen gate
// is ridden over.
void write_start_gate(const std::string& out) {
    JmMesh hinge, plate;
    hinge.shininess = 24;
    hinge.colour[0] = hinge.colour[1] = hinge.colour[2] = 0.8f;
    hinge.add_box(-1.6f, 0.0f, -0.15f, 1.6f, 0.2f, 0.15f);  // hinge bar
    plate.shininess = 40;
    plate.add_box(-1.4f, 0.0f, 0.1f, 1.4f, 0.12f, 2.6f);  // the plate that drops
    write_text_file(out, "startgate.jm", jm_text({hinge, plate}));
    write_data_file(out, "startgate.ppm", ppm_encode(solid_texture(190, 190, 196, 30, 17)));
    std::vector<ShapeSphere> spheres;
    for (float z : {0.6f, 1.5f, 2.3f})
        for (float x : {-0.9f, 0.0f, 0.9f}) spheres.push_back({x, -0.35f, z, 0.45f, 0.6f, 25000, 2500});
    write_text_file(out, "startgate.shp", shape_text(spheres));
}

void write_shared_art(const std::string& out) {
    write_start_gate(out);
    write_data_file(out, "roost.png", png_rgba(roost_image()));
}

void write_statue_art(const std::string& out, const std::string& dir) {
    JmMesh bale;
    bale.shininess = 2;
    bale.add_box(-2.0f, 0.0f, -1.0f, 2.0f, 1.6f, 1.0f);
    write_text_file(out, dir + "/haybale.jm", jm_text({bale}));
    write_data_file(out, dir + "/haybale.ppm", ppm_encode(solid_texture(214, 182, 96, 60, 29)));
    write_text_file(out, dir + "/haybale.shp",
                    shape_text({{-1.2f, 0.8f, 0, 0.95f, 0.5f, 20000, 2000}, {0, 0.8f, 0, 0.95f, 0.5f, 20000, 2000},
                                {1.2f, 0.8f, 0, 0.95f, 0.5f, 20000, 2000}}));
    JmMesh tyres;
    tyres.shininess = 6;
    tyres.colour[0] = tyres.colour[1] = tyres.colour[2] = 0.6f;
    for (int i = 0; i < 3; i++) tyres.add_cylinder(0, 0, 1.25f, 0.8f * i, 0.8f * i + 0.78f, 16);
    write_text_file(out, dir + "/tyres.jm", jm_text({tyres}));
    write_data_file(out, dir + "/tyres.ppm", ppm_encode(solid_texture(38, 38, 40, 20, 31)));
    write_text_file(out, dir + "/tyres.shp",
                    shape_text({{0, 0.45f, 0, 1.2f, 0.9f, 25000, 2500}, {0, 1.25f, 0, 1.2f, 0.9f, 25000, 2500},
                                {0, 2.0f, 0, 1.2f, 0.9f, 25000, 2500}}));
}

void objects_and_art(const std::string& out, TrackBuild* t, std::vector<Placed>* trees_out) {
    const TrackPlan& plan = *t->plan;
    const std::string& dir = plan.dir;
    const Course& c = t->course;
    std::mt19937 rng(plan.seed + 1);
    auto uniform = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
    auto left_of = [](const CourseSample& cs, double d, double* x, double* z) {
        *x = cs.x + cs.tz * d;
        *z = cs.z - cs.tx * d;
    };
    auto heading = [](const CourseSample& cs) { return std::atan2(-cs.tx, -cs.tz); };  // riders face along travel

    // Timing gates: the finish line 110 ft behind the starting gate, then
    // one gate about every 140 ft round the lap. On a course too short for
    // that the finish line moves up, so that the starting gate still lies
    // between it and the next gate, the first one of the first lap.
    int gate_count = std::max(4, (int)std::lround(c.length / 140));
    double spacing = c.length / gate_count;
    double finish_s = plan.start_s - std::min(110.0, std::max(spacing / 2, spacing - 15));
    std::string gates = "startinggate:\n";
    const CourseSample& gate_cs = course_at(c, plan.start_s);
    double a = heading(gate_cs);
    for (int k = 0; k < plan.gate_slots; k++) {
        double d = (k - (plan.gate_slots - 1) / 2.0) * 3.5;
        double x, z;
        left_of(gate_cs, d, &x, &z);
        gates += fmt("[%f %f %f] %f\n", f32(x), 0.0, f32(z), f32(a));
    }
    gates += "checkpoints:\n";
    std::vector<double> gate_s;
    for (int k = 0; k < gate_count; k++) {
        double s = course_wrap(c, finish_s + k * c.length / gate_count);
        const CourseSample& cs = course_at(c, s);
        gate_s.push_back(s);
        gates += fmt("%f [%f %f %f] [%f %f %f]\n", f32(t->width_at(s) / 2 + 6), f32(cs.x), f32(t->track_height(s) + 3),
                     f32(cs.z), f32(cs.tx), 0.0, f32(cs.tz));
    }
    std::string lap;
    for (int k = 1; k <= gate_count; k++) lap += std::to_string(k % gate_count) + " ";
    gates += "firstlap:\n" + lap + "\nnormallap:\n" + lap + "\n";
    write_text_file(out, dir + "/timing_gates", gates);

    // Flaggers: the starter beside the gate, the lap flagger at the finish,
    // a marshal at every jump.
    std::string flaggers;
    double sx, sz, bx, bz;
    double half_gate = t->width_at(plan.start_s) / 2;
    left_of(gate_cs, half_gate + 6, &sx, &sz);
    const CourseSample& ahead = course_at(c, plan.start_s + 6);
    left_of(ahead, half_gate + 2, &bx, &bz);
    std::string p = "@" + dir + "/";
    // The names of a flagger's COUNT pictures PREFIX0.png.. on one line.
    auto pictures = [&](const char* prefix, int count) {
        std::string names;
        for (int k = 0; k < count; k++) names += p + prefix + std::to_string(k) + (k + 1 < count ? ".png " : ".png\n");
        return names;
    };
    flaggers += fmt("[ %.3f 0 %.3f ] [ %.3f 0 %.3f ] 6 0.5 1.5 ", sx, sz, bx, bz) + pictures("starter", 5);
    const CourseSample& fin = course_at(c, finish_s);
    double fx, fz;
    left_of(fin, -(t->width_at(finish_s) / 2 + 5), &fx, &fz);
    flaggers += fmt("[ %.3f 0 %.3f ] 6 0.5 ", fx, fz) + pictures("lap", 4);
    for (const CourseFeature& f : c.features) {
        if (f.kind == feature_rollers) continue;
        const CourseSample& at = course_at(c, f.s + 20);
        double mx, mz;
        left_of(at, t->width_at(f.s) / 2 + 9, &mx, &mz);
        int next = 0;
        while (next < gate_count && course_wrap(c, gate_s[(size_t)next] - finish_s) < course_wrap(c, f.s - finish_s))
            next++;
        flaggers += fmt("[ %.3f 0 %.3f ] 6 0.5 %d %d -1 -1 ", mx, mz, (next + gate_count - 1) % gate_count,
                        next % gate_count) +
                    pictures("marshal", 2);
    }
    write_text_file(out, dir + "/flaggers", flaggers);
    // Each picture's flag colour (-1: no flag) and pose.
    struct FlaggerPicture {
        const char* name;
        int flag_rgb, pose;
    };
    const FlaggerPicture flagger_pictures[] = {
        {"starter0", -1, 0},       {"starter1", 0xE0D020, 1}, {"starter2", 0xE0D020, 2}, {"starter3", 0x20A040, 2},
        {"starter4", -1, 0},       {"lap0", -1, 0},           {"lap1", 0x2060D0, 2},     {"lap2", 0xF0F0F0, 2},
        {"lap3", 0x010101, 2},     {"marshal0", 0xF0D000, 0}, {"marshal1", 0xF0D000, 2},
    };
    for (const FlaggerPicture& f : flagger_pictures)
        write_data_file(out, dir + "/" + f.name + ".png", png_rgba(flagger_image(f.flag_rgb, f.pose)));

    // Billboards: trees on the grass away from the course, banners along
    // the start straight.
    std::string billboards;
    std::vector<Placed> trees, banners;
    double world = plan.spacing * (2 << plan.size_log2);
    for (int tries = 0; (int)trees.size() < plan.tree_count && tries < plan.tree_count * 40; tries++) {
        double x = uniform(10, world - 10), z = uniform(10, world - 10);
        double s = 0;
        double d = t->course_distance(x, z, &s);
        if (d < 1e8 && d < t->width_at(s) / 2 + 28) continue;
        bool crowded = false;
        for (const Placed& q : trees) crowded |= std::hypot(q.x - x, q.z - z) < 14;
        if (crowded) continue;
        double h = uniform(22, 38);
        trees.push_back({x, z, h});
        int variant = (int)(rng() % 4);
        billboards += fmt("[%f %f %f] %f %f ", f32(x), -0.5, f32(z), f32(h), 0.5) + p + fmt("tree%d.png\n", variant);
    }
    // More trees on the margin's hills, their own random sequence so the
    // trees above stay where they were.
    std::mt19937 margin_rng(plan.seed + 3);
    auto margin_uniform = [&](double a, double b) { return a + (b - a) * (margin_rng() / 4294967296.0); };
    int placed = 0;
    for (int tries = 0; placed < plan.margin_trees && tries < plan.margin_trees * 40; tries++) {
        double x = margin_uniform(4, world - 4), z = margin_uniform(4, world - 4);
        int col = std::clamp((int)std::lround(x / plan.spacing), 0, t->n - 1);
        int row = std::clamp((int)std::lround(z / plan.spacing), 0, t->n - 1);
        if (t->margin.empty() || t->margin[(size_t)col + (size_t)row * t->n] < 0.3f) continue;
        bool crowded = false;
        for (const Placed& q : trees) crowded |= std::hypot(q.x - x, q.z - z) < 12;
        if (crowded) continue;
        double h = margin_uniform(24, 40);
        trees.push_back({x, z, h});
        placed++;
        billboards += fmt("[%f %f %f] %f %f ", f32(x), -0.5, f32(z), f32(h), 0.5) + p +
                      fmt("tree%d.png\n", (int)(margin_rng() % 4));
    }
    // Stands of trees in rows round the outside of the field, where the
    // ground runs on at the edge's heights: from the margin's hills, or
    // where the course comes near the edge, the view out ends in woods.
    for (int row = 0; row < plan.tree_line_rows; row++) {
        double out_by = plan.tree_line_out + 40 * row;
        double tall = 34 + 8 * row;
        double wide = 2 * tall;  // the pictures are twice as wide as tall
        double side = world + 2 * out_by;
        int per_side = std::max(1, (int)std::ceil(side / (wide * 0.55)));
        for (int edge = 0; edge < 4; edge++)
            for (int k = 0; k < per_side; k++) {
                double along = -out_by + (k + margin_uniform(0.2, 0.8)) * side / per_side;
                double x = 0, z = 0;
                if (edge == 0) x = along, z = -out_by;
                if (edge == 1) x = world + out_by, z = along;
                if (edge == 2) x = world - along, z = world + out_by;
                if (edge == 3) x = -out_by, z = world - along;
                double h = tall * margin_uniform(0.85, 1.15);
                billboards += fmt("[%f %f %f] %f %f ", f32(x), -1.0, f32(z), f32(h), 2.0) + p +
                              fmt("treeline%d.png\n", (int)(margin_rng() % tree_line_looks));
            }
    }
    if (plan.full_dressing) {
        for (int k = 0; k < 6; k++) {
            double s = plan.start_s + 40 + k * 30;
            const CourseSample& cs = course_at(c, s);
            double x, z;
            left_of(cs, -(t->width_at(s) / 2 + 7), &x, &z);
            billboards += fmt("[%f %f %f] %f %f ", f32(x), 0.5, f32(z), 3.0, 4.0) + p + fmt("banner%d.png\n", k % 3);
            banners.push_back({x, z, 3.5});
        }
        // A sponsor banner tinted by its colour prefix.
        const CourseSample& cs = course_at(c, finish_s + 30);
        double x, z;
        left_of(cs, t->width_at(finish_s + 30) / 2 + 7, &x, &z);
        billboards += fmt("[%f %f %f] %f %f #ffd080#", f32(x), 0.5, f32(z), 3.0, 4.0) + p + "banner2.png\n";
        banners.push_back({x, z, 3.5});
    }
    write_text_file(out, dir + "/billboards", billboards);
    *trees_out = trees;
    for (int v = 0; v < 4; v++) write_data_file(out, dir + fmt("/tree%d.png", v), png_rgba(tree_image(v)));
    if (plan.tree_line_rows > 0)
        for (int v = 0; v < tree_line_looks; v++)
            write_data_file(out, dir + fmt("/treeline%d.png", v), png_rgba(tree_line_image(v)));
    for (int v = 0; v < 3; v++) write_data_file(out, dir + fmt("/banner%d.png", v), png_rgba(banner_image(v)));

    // Statues: hay bales on the outside of the turns, tyre stacks at the
    // ends of the starting gate and beside the jumps.
    std::string statues;
    auto statue = [&](double x, double z, double angle, const char* what) {
        statues += fmt("[%f %f %f] %f ", f32(x), 0.0, f32(z), f32(angle)) + p + what + ".jm " + p + what + ".ppm " + p +
                   what + ".shp\n";
    };
    if (plan.full_dressing) {
        for (double s = 0; s < c.length; s += 12) {
            const CourseSample& cs = course_at(c, s);
            if (std::fabs(cs.curvature) < 1.0 / 110) continue;
            double out_d = (cs.curvature > 0 ? -1 : 1) * (t->width_at(s) / 2 + 17);
            double x, z;
            left_of(cs, out_d, &x, &z);
            double other_s = 0;
            if (t->course_distance(x, z, &other_s) < t->width_at(other_s) / 2 + 8) continue;  // on another section
            statue(x, z, std::atan2(-cs.tz, cs.tx), "haybale");
        }
        for (int side = -1; side <= 1; side += 2) {
            double x, z;
            left_of(gate_cs, side * (half_gate + 2.5), &x, &z);
            statue(x, z, 0, "tyres");
        }
        for (const CourseFeature& f : c.features) {
            const CourseSample& cs = course_at(c, f.s + 8);
            for (int side = -1; side <= 1; side += 2) {
                double x, z;
                left_of(cs, side * (t->width_at(f.s) / 2 + 4), &x, &z);
                statue(x, z, 0, "tyres");
            }
        }
    }
    write_text_file(out, dir + "/statues", statues);
    write_statue_art(out, dir);

    // Decals: the start line in front of the gate and the chequered finish.
    const CourseSample& line = course_at(c, plan.start_s + 1.5);
    std::string decals = fmt("[%f %f] %f %f %f ", f32(line.x), f32(line.z), f32(std::atan2(line.tx, line.tz)), 1.5,
                             f32(2 * half_gate / 1.5)) +
                         p + "startline.png\n";
    decals += fmt("[%f %f] %f %f %f ", f32(fin.x), f32(fin.z), f32(std::atan2(fin.tx, fin.tz)), 2.0,
                  f32(t->width_at(finish_s) / 2)) +
              p + "finishline.png\n";
    write_text_file(out, dir + "/decals", decals);
    write_data_file(out, dir + "/startline.png", png_rgba(stripe_decal(false)));
    write_data_file(out, dir + "/finishline.png", png_rgba(stripe_decal(true)));

    // TV cameras beside the course, each watching a stretch of it: of the
    // places on either side of its stretch, the one that sees most of the
    // stretch over the hills, trees and banners (a camera placed blindly
    // filled the view with a hillside or a tree once it zoomed in). Each
    // timing gate goes to the camera that sees it from nearest.
    int camera_count = plan.full_dressing ? 6 : 2;
    // Whether a rider at (px, py, pz) shows from a camera at (cx, cy, cz).
    auto sees = [&](double cx, double cy, double cz, double px, double py, double pz) {
        double dx = px - cx, dy = py - cy, dz = pz - cz, length = std::hypot(dx, dz);
        if (length < 1) return true;
        for (double u = 3 / length; u < 1; u += 3 / length)
            if (t->height_at(cx + dx * u, cz + dz * u) > cy + dy * u) return false;
        auto blocks = [&](const Placed& o, double half_width) {
            // The nearest point of the sight line to the obstacle, and the
            // line's height there.
            double u = std::clamp(((o.x - cx) * dx + (o.z - cz) * dz) / (length * length), 0.0, 1.0);
            if (u > 1 - 4 / length) return false;  // just behind the rider
            double ox = cx + dx * u - o.x, oz = cz + dz * u - o.z;
            return std::hypot(ox, oz) < half_width && cy + dy * u < t->height_at(o.x, o.z) + o.height;
        };
        for (const Placed& tree : trees)
            if (blocks(tree, tree.height * 0.2)) return false;
        for (const Placed& b : banners)
            if (blocks(b, 6)) return false;
        return true;
    };
    auto rider_at = [&](double s, double* x, double* y, double* z) {
        const CourseSample& cs = course_at(c, s);
        *x = cs.x, *z = cs.z, *y = t->track_height(s) + 3.5;
    };
    struct TvCamera {
        double x, z, height;
    };
    std::vector<TvCamera> tv;
    for (int k = 0; k < camera_count; k++) {
        double from = finish_s + k * c.length / camera_count, span = c.length / camera_count;
        TvCamera best{0, 0, 12};
        double best_score = -1e9;
        for (double at = 0.2; at < 0.85; at += 0.15)
            for (int side = -1; side <= 1; side += 2)
                for (double away : {25.0, 40.0, 60.0})
                    for (double height : {12.0, 20.0}) {
                        double s = course_wrap(c, from + at * span);
                        const CourseSample& cs = course_at(c, s);
                        double x, z;
                        left_of(cs, side * (t->width_at(s) / 2 + away), &x, &z);
                        double other = 0;
                        if (t->course_distance(x, z, &other) < t->width_at(other) / 2 + 15) continue;  // on the course
                        bool in_tree = false;
                        for (const Placed& tree : trees) in_tree |= std::hypot(tree.x - x, tree.z - z) < 12;
                        if (in_tree) continue;
                        double y = t->height_at(x, z) + height;
                        int seen = 0, samples = 0;
                        double distance = 0;
                        for (double u = 0; u <= 1; u += 1.0 / 32, samples++) {
                            double px, py, pz;
                            rider_at(course_wrap(c, from + u * span), &px, &py, &pz);
                            seen += sees(x, y, z, px, py, pz);
                            distance += std::hypot(px - x, pz - z);
                        }
                        // Seeing the stretch counts most; then nearer and lower.
                        double score = (double)seen / samples - distance / samples / 4000 - height / 2000;
                        if (score > best_score) best_score = score, best = {x, z, height};
                    }
        tv.push_back(best);
    }
    std::vector<std::string> covered((size_t)camera_count);
    for (int g = 0; g < gate_count; g++) {
        double px, py, pz;
        rider_at(gate_s[(size_t)g], &px, &py, &pz);
        int pick = 0;
        double nearest = 1e18;
        for (int k = 0; k < camera_count; k++) {
            const TvCamera& cam = tv[(size_t)k];
            double d = std::hypot(px - cam.x, pz - cam.z);
            if (!sees(cam.x, t->height_at(cam.x, cam.z) + cam.height, cam.z, px, py, pz)) d += 1e9;
            if (d < nearest) nearest = d, pick = k;
        }
        covered[(size_t)pick] += " " + std::to_string(g);
    }
    std::string cameras;
    for (int k = 0; k < camera_count; k++) {
        const TvCamera& cam = tv[(size_t)k];
        cameras += fmt("fov %d\nautofovsize %d\n", 50 + 5 * (k % 3), 20 + 4 * k);
        cameras += "gate" + covered[(size_t)k];
        cameras += fmt("\naddcamera %.3f %.0f %.3f\n", cam.x, cam.height, cam.z);
    }
    write_text_file(out, dir + "/cameras", cameras);

    // Lighting with a sun, a little haze, the sky box and a lens flare.
    std::string lighting = fmt("sun_vector [ %.3f %.3f %.3f ]\n", sun[0], sun[1], sun[2]);
    lighting += "sun_color [ 1.0 0.95 0.86 ]\nambient [ 0.42 0.45 0.52 ]\nglobal_ambient [ 0.2 0.21 0.24 ]\n";
    static const char* const faces[6] = {"n", "e", "s", "w", "u", "env"};
    for (int f = 0; f < 6; f++) lighting += fmt("sky_%s @%s/sky-%s.ppm\n", faces[f], dir.c_str(), faces[f]);
    lighting += "fog [ 0.78 0.84 0.92 ] 0.0004\nnear_plane 0.25\nfar_plane 4000\n";
    // Glow on the sun, then rings and irises along the line through the
    // centre of the view.
    lighting += "flare_element [ 0 1 ] [ 1 0.95 0.8 ] 0.3 @flare-glow.png\n";
    lighting += "flare_element [ 0 0.55 ] [ 0.5 0.7 1 ] 0.1 @flare-ring.png\n";
    lighting += "flare_element [ 0 0.2 ] [ 1 0.8 0.5 ] 0.04 @flare-iris.png\n";
    lighting += "flare_element [ 0 -0.3 ] [ 0.6 1 0.6 ] 0.07 @flare-iris.png\n";
    lighting += "flare_element [ 0 -0.75 ] [ 0.8 0.6 1 ] 0.16 @flare-ring.png\n";
    lighting += "flare_element [ 0 -1.2 ] [ 1 0.9 0.6 ] 0.05 @flare-glow.png\n";
    lighting += fmt("flare_vector [ %.3f %.3f %.3f ]\n", sun[0], sun[1], sun[2]);
    write_text_file(out, dir + "/lighting", lighting);
    double len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    const double sun_unit[3] = {sun[0] / len, sun[1] / len, sun[2] / len};
    for (int f = 0; f < 5; f++) write_data_file(out, dir + "/sky-" + faces[f] + ".ppm", ppm_encode(sky_box_face(f, sun_unit)));
    write_data_file(out, dir + "/sky-env.ppm", ppm_encode(sky_environment(sun_unit)));
}

// A top-down map for the HUD: grass, course and paddock from the tiles,
// shaded by the ground's slope.
void write_map(const std::string& out, const TrackBuild& t, const Bytes& tiles) {
    int tiles_side = 1 << t.plan->size_log2;
    int side = std::min(256, tiles_side);
    Image image = make_image(side, side, 4);
    int step = tiles_side / side;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            int tile = tiles[(size_t)(x * step) + (size_t)(y * step) * tiles_side];
            int col = x * step * 2, row = y * step * 2;
            double slope = t.vertex_height(col + 2, row) - t.vertex_height(col - 2, row);
            double shade = std::clamp(1.0 - slope * 0.08, 0.6, 1.3);
            int r = 80, g = 120, b = 60;
            if (tile == tile_dirt) r = 170, g = 120, b = 70;
            if (tile == tile_hardpack) r = 190, g = 170, b = 130;
            if (tile > tile_hardpack && tile < tile_grass_alt) r = 130, g = 120, b = 65;
            set_pixel(&image, x, y, (int)(r * shade), (int)(g * shade), (int)(b * shade), 210);
        }
    write_data_file(out, t.plan->dir + "/map.png", png_rgba(image));
}

void write_centreline(const std::string& out, const TrackBuild& t) {
    const Course& c = t.course;
    int every = std::max(1, (int)std::lround(2 / c.step));
    std::string text = fmt("%d\n", (int)((c.samples.size() + (size_t)every - 1) / (size_t)every));
    for (size_t i = 0; i < c.samples.size(); i += (size_t)every) {
        const CourseSample& cs = c.samples[i];
        text += fmt("%.3f %.3f %.3f %.2f\n", cs.x, t.track_height(cs.s), cs.z, t.width_at(cs.s));
    }
    write_text_file(out, t.plan->dir + "/centreline", text);
}

void build_track(const std::string& out, const TrackPlan& plan) {
    TrackBuild t;
    t.plan = &plan;
    t.n = (2 << plan.size_log2) + 1;
    t.course = course_build(plan.control, 1.0, 15);
    place_features(&t);
    shape_terrain(&t);
    write_data_file(out, plan.dir + "/terrain.hf", terrain_hf(t));
    Bytes tiles = tilemap(t);
    write_data_file(out, plan.dir + "/tilemap", tiles);
    write_text_file(out, plan.dir + "/tileinfo", tileinfo(plan.dir, plan.grass_looks));
    write_tile_textures(out, plan.dir, plan.grass_looks);
    std::vector<Placed> trees;
    objects_and_art(out, &t, &trees);
    if (plan.full_dressing)
        write_data_file(out, plan.dir + "/shadows.pgm", pgm_encode(shadow_image(t, trees)));
    write_map(out, t, tiles);
    write_centreline(out, t);
    write_text_file(out, plan.dir + "/desc", plan.name + "\n");
}

// Eight control points on an ellipse of radii RX, RZ around (CX, CZ).
std::vector<CoursePoint> oval(double cx, double cz, double rx, double rz) {
    std::vector<CoursePoint> points;
    for (int k = 0; k < 8; k++) {
        double a = 2 * pi * k / 8;
        points.push_back({cx + rx * std::sin(a), cz + rz * std::cos(a)});
    }
    return points;
}

const TrackPlan rabbithill = {
    .dir = "rabbithill",
    .name = "Rabbit Hill",
    .size_log2 = 8,  // 513 x 513 vertices, 1024 ft across
    .spacing = 2,
    .seed = 20261212,
    // Clockwise seen from above: the start straight runs towards -z.
    .control = {{250, 880}, {250, 700}, {252, 520}, {270, 360}, {330, 240}, {450, 170}, {600, 200},
                {720, 170}, {830, 250}, {840, 380}, {760, 460}, {640, 470}, {560, 560}, {600, 680},
                {730, 690}, {840, 780}, {800, 900}, {640, 930}, {500, 860}, {390, 930}, {290, 960}},
    .hill_amplitude = 16,
    .start_s = 150,
    .gate_slots = 20,
    .start_width = 80,
    .tree_count = 140,
    .margin_trees = 160,
    .tree_line_rows = 2,
    .tree_line_out = 6,
    .grass_looks = 4,
    .full_dressing = true,
};

const TrackPlan tinyhill = {
    .dir = "tinyhill",
    .name = "Tiny Hill",
    .size_log2 = 4,  // 33 x 33 vertices, 64 ft across
    .spacing = 2,
    .seed = 4,
    .control = oval(32, 32, 21, 19),
    .hill_amplitude = 2,
    .start_s = 20,
    .gate_slots = 2,
    .start_width = 24,
    .tree_count = 4,
    .margin_trees = 0,
    .tree_line_rows = 1,
    .tree_line_out = 24,  // a clearing in the woods rather than woods at the course's edge
    .grass_looks = 1,
    .full_dressing = false,
};
}  // namespace

void generate_tracks(const std::string& out_dir) {
    write_shared_art(out_dir);
    build_track(out_dir, rabbithill);
}

void generate_track_fixture(const std::string& out_dir) {
    write_shared_art(out_dir);
    build_track(out_dir, tinyhill);
}
