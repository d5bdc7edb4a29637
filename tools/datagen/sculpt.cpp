#include "sculpt.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float pi = 3.14159265f;
float g_detail = 1;
float g_smallest = 0;  // far variants: thinner pieces are left out, tubes stay open

// Whether a piece of thickness SIZE across is drawn at the current level.
bool shows(float size) { return size >= g_smallest; }

// The middle one of three sizes: a box or ellipsoid that is thin in two
// directions is a line, one thin in only one direction still a plate.
float middle(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Two unit vectors perpendicular to D, E1 x E2 = D.
void basis(V3f d, V3f* e1, V3f* e2) {
    V3f helper = std::fabs(d.x) < 0.9f ? V3f{1, 0, 0} : V3f{0, 1, 0};
    *e1 = unit3(cross3(helper, d));
    *e2 = cross3(d, *e1);
}

V3f pitch_yaw(V3f v, float pitch, float yaw) {
    float c = std::cos(pitch), s = std::sin(pitch);
    V3f p{v.x, c * v.y - s * v.z, s * v.y + c * v.z};
    c = std::cos(yaw), s = std::sin(yaw);
    return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}
}  // namespace

V3f cross3(V3f a, V3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot3(V3f a, V3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3f unit3(V3f a) {
    float l = std::sqrt(dot3(a, a));
    return l > 1e-12f ? a * (1 / l) : V3f{0, 1, 0};
}

int Sculpt::vertex(V3f p, V3f n, float s, float t, Cell c) {
    // Cells keep a margin so that filtering does not reach the neighbours.
    float u = c.whole || c.band ? s : (c.column + 0.08f + 0.84f * s) / 4;
    float row = c.whole ? t : (c.row + 0.08f + 0.84f * t) / 4;
    V3f q = p - origin;
    n = unit3(n);
    for (float v : {q.x, q.y, q.z, n.x, n.y, n.z, u, 1 - row}) mesh->vertices.push_back(v);
    if (weigh) {
        BoneWeights w = weigh(p);
        mesh->weights.insert(mesh->weights.end(), w.begin(), w.end());
    }
    return (int)(mesh->vertices.size() / 8) - 1;
}

void sculpt_set_detail(float detail) { g_detail = detail; }
void sculpt_set_far(float smallest) { g_smallest = smallest; }

void Sculpt::grid(int nu, int nv, Cell c, const std::function<void(float, float, V3f*, V3f*)>& f, float u_repeat) {
    if (nu >= 3) nu = std::max(3, (int)std::lround(nu * g_detail));
    if (nv >= 2) nv = std::max(2, (int)std::lround(nv * g_detail));
    std::vector<int> index((size_t)(nu + 1) * (nv + 1));
    std::vector<V3f> pos(index.size()), nrm(index.size());
    for (int j = 0; j <= nv; j++)
        for (int i = 0; i <= nu; i++) {
            float s = (float)i / nu, t = (float)j / nv;
            size_t k = (size_t)j * (nu + 1) + i;
            f(s, t, &pos[k], &nrm[k]);
            index[k] = vertex(pos[k], nrm[k], s * u_repeat, t, c);
        }
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            size_t a = (size_t)j * (nu + 1) + i, b = a + 1, d = a + (nu + 1), e = d + 1;
            for (auto tri : {std::array<size_t, 3>{a, b, e}, std::array<size_t, 3>{a, e, d}}) {
                V3f n = cross3(pos[tri[1]] - pos[tri[0]], pos[tri[2]] - pos[tri[0]]);
                if (dot3(n, n) < 1e-14f) continue;  // collapsed at a pole
                V3f mean = nrm[tri[0]] + nrm[tri[1]] + nrm[tri[2]];
                if (dot3(n, mean) < 0) std::swap(tri[1], tri[2]);
                for (size_t v : tri) mesh->triangles.push_back(index[v]);
            }
        }
}

void Sculpt::tube(V3f a, V3f b, float ra, float rb, int sides, Cell c, bool caps) {
    if (!shows(2 * std::max(ra, rb))) return;
    // Far away a tube's end is a pixel or two across, and most ends lie
    // inside the piece they join: the caps are left off.
    tube_parts(a, b, ra, rb, sides, c, true, caps && g_smallest <= 0);
}

void Sculpt::tube_parts(V3f a, V3f b, float ra, float rb, int sides, Cell c, bool wall, bool caps) {
    V3f d = unit3(b - a), e1, e2;
    basis(d, &e1, &e2);
    float len = std::sqrt(dot3(b - a, b - a));
    float slope = len > 0 ? (ra - rb) / len : 0;
    if (wall) grid(sides, 1, c, [&](float s, float t, V3f* p, V3f* n) {
        float angle = s * 2 * pi;
        V3f radial = e1 * std::cos(angle) + e2 * std::sin(angle);
        *p = a + (b - a) * t + radial * (ra + (rb - ra) * t);
        *n = radial + d * slope;
    });
    if (!caps) return;
    for (int end = 0; end < 2; end++) {
        V3f centre = end ? b : a, n = end ? d : d * -1;
        float r = end ? rb : ra;
        grid(sides, 1, c, [&](float s, float t, V3f* p, V3f* nn) {
            float angle = s * 2 * pi;
            *p = centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * (r * t);
            *nn = n;
        });
    }
}

void Sculpt::pipe(const std::vector<V3f>& points, float r, int sides, Cell c) {
    for (size_t i = 0; i + 1 < points.size(); i++) tube(points[i], points[i + 1], r, r, sides, c, true);
}

void Sculpt::ellipsoid(V3f centre, V3f radii, int rings, int sides, Cell c, float pitch) {
    if (!shows(2 * middle(radii.x, radii.y, radii.z))) return;
    grid(sides, rings, c, [&](float s, float t, V3f* p, V3f* n) {
        float theta = t * pi, phi = s * 2 * pi;
        V3f unit{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
        V3f q{unit.x * radii.x, unit.y * radii.y, unit.z * radii.z};
        V3f m{unit.x / radii.x, unit.y / radii.y, unit.z / radii.z};
        *p = centre + pitch_yaw(q, pitch, 0);
        *n = pitch_yaw(m, pitch, 0);
    });
}

void Sculpt::box(V3f centre, V3f half, Cell c, float pitch, float yaw) {
    if (!shows(2 * middle(half.x, half.y, half.z))) return;
    // Each face: its normal axis and two in-plane axes.
    const V3f faces[6][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    auto scale = [&](V3f v) { return V3f{v.x * half.x, v.y * half.y, v.z * half.z}; };
    for (const auto& f : faces) {
        grid(1, 1, c, [&](float s, float t, V3f* p, V3f* n) {
            V3f local = scale(f[0]) + scale(f[1]) * (2 * s - 1) + scale(f[2]) * (1 - 2 * t);
            *p = centre + pitch_yaw(local, pitch, yaw);
            *n = pitch_yaw(f[0], pitch, yaw);
        });
    }
}

void Sculpt::torus_x(V3f centre, float r, float a, float b, int segments, int sides, Cell c, float u_repeat) {
    if (!shows(2 * std::max(a, b))) return;
    grid(segments, sides, c,
         [&](float s, float t, V3f* p, V3f* n) {
             float phi = s * 2 * pi, psi = t * 2 * pi;
             V3f radial{0, std::cos(phi), std::sin(phi)};
             *p = centre + radial * (r + a * std::cos(psi)) + V3f{b * std::sin(psi), 0, 0};
             *n = radial * (std::cos(psi) / a) + V3f{std::sin(psi) / b, 0, 0};
         },
         u_repeat);
}

void Sculpt::disc_x(V3f centre, float r, float t, int segments, Cell c) {
    // Its faces are the caps, which it keeps at every level; the rim round
    // its edge goes with the thin pieces.
    if (shows(2 * r))
        tube_parts(centre + V3f{-t / 2, 0, 0}, centre + V3f{t / 2, 0, 0}, r, r, segments, c, shows(t), true);
}
