/*
 * Spawns, moves and retires dirt and splash particles held in a fixed RoostPool, where particle i
 * always drives billboard i of the track objects. Particles sit on one of two singly linked index
 * lists, free or active, each ended by -1. roost_reset must run first to build the free list and
 * set ready. After that, roost_emit picks emission per wheel from the tile's roost types and calls
 * roost_spawn. roost_move advances every active particle and moves those below the terrain back to
 * the free list. Each function that writes billboards first checks that the track has at least
 * roost_particle_count of them.
 */
#include "sim/roost.h"
#include "sim/rider.h"
#include "sim/vec.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <cmath>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;

// Particle indices are used directly as billboard indices, so the billboard array needs at least
// one slot per particle.
bool pool_usable(const TrackObjects* objects) { return (int)objects->billboards.size() >= roost_particle_count; }

float uniform(std::mt19937& random) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

// N whole passes plus one more with the fractional part as probability.
int with_fraction(float n, std::mt19937& random) {
    // Written as !(n > 0) so that NaN counts as zero, just as negatives do.
    if (!(n > 0)) return 0;
    // A tile may ask for any number; callers take a few passes at most, and
    // a whole part past an int's range would not convert.
    constexpr float most = 1 << 20;
    // The cap keeps the float-to-int conversion in range.
    if (n > most) n = most;
    int whole = (int)n;
    // For n = 2.3 this returns 2, or 3 with probability 0.3. For n = 0.25 it returns 1 a quarter
    // of the time and 0 otherwise.
    return whole + (uniform(random) < n - (float)whole ? 1 : 0);
}

// V rotated by ANGLE about the unit axis A.
V3 rotate_about(V3 v, V3 a, float angle) {
    // Rodrigues' rotation formula; it relies on A having unit length.
    float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(a, v) * s + a * (dot(a, v) * (1 - c));
}

// Each component is uniform in [-randomize/2, randomize/2).
V3 jitter(const RoostType& t, std::mt19937& random) {
    return V3{(uniform(random) - 0.5f) * t.randomize, (uniform(random) - 0.5f) * t.randomize,
              (uniform(random) - 0.5f) * t.randomize};
}

void emit_wheel(RoostPool* pool, Rider* r, int w, TrackObjects* objects, const Terrain* terrain, int passes, std::mt19937& random) {
    const WheelContact& c = r->wheel[w];
    // A wheel without ground contact this tick (depth not positive, or NaN) throws nothing.
    if (!(c.refresh_depth > 0)) return;
    // Caps the dig arc: up to pi/8 for the front wheel and up to a full turn for the rear.
    float spread = w == 0 ? pi / 8 : 2 * pi;
    V3 point = v3(c.refresh_point), slip = v3(c.refresh_velocity);
    const GroundTile* tile = terrain_tile(terrain, terrain_tile_at(terrain, point.x, point.z));
    dBodyID wheel = c.body;
    V3 centre = body_position(wheel), axle = body_vector(wheel, V3{1, 0, 0});
    V3 centre_velocity = body_velocity(wheel);
    V3 omega = v3(dBodyGetAngularVel(wheel));
    // The sign of spin about the axle sets which way the dig arc turns. Its square drives how wide
    // the arc grows.
    float spin = dot(omega, axle);
    for (const RoostType& t : tile->roost) {
        if (t.kind == roost_none) continue;
        // Each type gets its own fractional count, capped by the density passes. For example,
        // passes 2 and count 3.4 give 2.
        int count = std::min(passes, with_fraction(t.count, random));
        if (t.kind == roost_dig) {
            // Digging needs the slip speed at the contact to reach slip_threshold; both sides are
            // compared squared.
            if (dot(slip, slip) < t.slip_threshold * t.slip_threshold) continue;
            float arc = pi / 64;
            // The arc widens only when slip opposes the wheel centre's velocity; otherwise it
            // stays pi/64. f places spin² between slow_speed² and fast_speed². With slow 0, fast
            // 10 and spin 5, f is 0.25 and the arc sits a quarter of the way from slow_angle to
            // fast_angle, capped at spread. A zero span takes the fast angle.
            if (dot(centre_velocity, slip) < 0) {
                float span = t.fast_speed * t.fast_speed - t.slow_speed * t.slow_speed;
                float f = span != 0 ? clampf((spin * spin - t.slow_speed * t.slow_speed) / span, 0, 1) : 1;
                arc = std::fmin(t.slow_angle + f * (t.fast_angle - t.slow_angle), spread);
            }
            for (int i = 0; i < count; i++) {
                // Turned with the tyre's own rotation, up from the contact.
                float angle = uniform(random) * arc * (spin >= 0 ? 1 : -1);
                V3 start = centre + rotate_about(point - centre, axle, angle);
                V3 v = (body_point_velocity(wheel, start) + jitter(t, random)) * t.vscale;
                // Particle i is moved i/count of a tick along its velocity, so one tick's batch
                // leaves as a streak instead of a clump.
                start = start + v * ((float)i / (float)count * (float)tick_seconds);
                float p[3], vv[3];
                store(start, p);
                store(v, vv);
                roost_spawn(pool, objects, p, vv, &t);
            }
        } else {
            // Splash: two streams 45 degrees either side of the wheel's path
            // along the ground, at 0.7071 of its speed.
            V3 flat{centre_velocity.x, 0, centre_velocity.z};
            for (int i = 0; i < count; i++) {
                // Sides alternate by index and tick parity, so even one particle per tick
                // alternates between ticks.
                float side = ((i + r->sim->tick) & 1) ? 1.0f : -1.0f;
                V3 dir = rotate_about(flat, V3{0, 1, 0}, side * pi / 4) * 0.7071f;
                V3 v = (dir + jitter(t, random)) * t.vscale;
                float p[3], vv[3];
                store(point, p);
                store(v, vv);
                roost_spawn(pool, objects, p, vv, &t);
            }
        }
    }
}
}  // namespace

void roost_reset(RoostPool* pool, TrackObjects* objects) {
    // The lists are rebuilt and ready is set even on a track with too few billboards; only the
    // hiding below is skipped there.
    pool->active_head = -1;
    pool->active = 0;
    for (int i = 0; i < roost_particle_count; i++) {
        pool->particles[i].billboard = i;
        pool->particles[i].next = i + 1 < roost_particle_count ? i + 1 : -1;
    }
    pool->free_head = 0;
    pool->ready = true;
    if (!pool_usable(objects)) return;
    // Texture id 0 is how a pool billboard is hidden, both here and when a particle is retired.
    for (int i = 0; i < roost_particle_count; i++) objects->billboards[i].texture.id = 0;
}

bool roost_spawn(RoostPool* pool, TrackObjects* objects, const float pos[3], const float vel[3],
                 const RoostType* type) {
    // Returns false, changing nothing, before any reset, when all particles are in flight, or when
    // the track has too few billboards.
    if (!pool->ready || pool->free_head < 0 || !pool_usable(objects)) return false;
    int n = pool->free_head;
    RoostParticle& node = pool->particles[n];
    pool->free_head = node.next;
    for (int i = 0; i < 3; i++) {
        node.pos[i] = pos[i];
        node.vel[i] = vel[i];
    }
    // Only the pointer is kept, so the RoostType has to stay alive while its particles fly;
    // roost_move reads it every tick.
    node.type = type;
    Billboard& b = objects->billboards[node.billboard];
    b.x = pos[0], b.y = pos[1], b.z = pos[2];
    b.size = type->size;
    b.texture.id = type->texture;
    for (int i = 0; i < 4; i++) b.colour[i] = type->colour[i];
    // New particles are pushed at the head of the active list, so the list runs newest first.
    node.next = pool->active_head;
    pool->active_head = n;
    pool->active++;
    return true;
}

void roost_move(RoostPool* pool, TrackObjects* objects, const Terrain* terrain) {
    if (!pool->ready || !pool_usable(objects)) return;
    float t = (float)tick_seconds;
    // link points at the slot holding the current index, either the head or the previous node's
    // next. Unlinking therefore just rewrites *link, with no separate previous node.
    int* link = &pool->active_head;
    while (*link >= 0) {
        int n = *link;
        RoostParticle& node = pool->particles[n];
        const RoostType& type = *node.type;
        for (int i = 0; i < 3; i++) node.pos[i] += node.vel[i] * t;
        // Drag scales all three velocity components by m, and the vertical one also loses 32 * t
        // per tick. With drag * t = 0.02, m is 0.98.
        float m = 1 - type.drag * t;
        node.vel[0] *= m;
        node.vel[2] *= m;
        node.vel[1] = m * node.vel[1] - 32 * t;
        Billboard& b = objects->billboards[node.billboard];
        b.x = node.pos[0], b.y = node.pos[1], b.z = node.pos[2];
        b.size += type.grow * t;
        // fade is added to each colour channel per tick and clamped to 0..255, so a negative alpha
        // fade turns the particle transparent.
        for (int i = 0; i < 4; i++) b.colour[i] = (uint8_t)clampf((float)b.colour[i] + (float)type.fade[i], 0, 255);
        // Without a usable terrain the ground is taken as height 0.
        float ground = terrain && terrain->verts >= 2 ? terrain_height_at(terrain, node.pos[0], node.pos[2]) : 0;
        // Retired only while falling, so a particle that starts under the ground but rises keeps
        // flying until it turns down.
        if (node.vel[1] < 0 && ground > node.pos[1]) {
            b.texture.id = 0;
            *link = node.next;
            node.next = pool->free_head;
            pool->free_head = n;
            pool->active--;
            continue;
        }
        // link advances only past a node that stays on the list.
        link = &node.next;
    }
}

void roost_emit(Rider* r, TrackObjects* objects, const Terrain* terrain, float density, std::mt19937& random) {
    RoostPool* pool = &r->sim->roost;
    // No emission without a terrain of at least 2 vertices, or while the rider's physics_weight is
    // at or below 0.25.
    if (!pool->ready || !terrain || terrain->verts < 2 || r->physics_weight <= 0.25f) return;
    // density is a percentage: 100 gives one pass, and 150 gives one or two with even odds.
    int passes = with_fraction(density / 100, random);
    if (passes <= 0) return;
    for (int w = 0; w < 2; w++) emit_wheel(pool, r, w, objects, terrain, passes, random);
}

int roost_active_count(const RoostPool* pool) { return pool->active; }
