/*
 * Turns wheel contact into terrain edits in stages. erosion_sample reduces a wheel's force, speed
 * and slip to a horizontal push. stroke_add_sample averages pushes into points, stroke_add_point
 * groups points into strokes, and stroke_send encodes a stroke and hands it to the sink. Payloads
 * given to erosion_queue_payload are decoded into a fixed-size ring, and erosion_apply drains it a
 * budget of points per frame: each point is dug with terrain_bump and its dirt laid with
 * terrain_bump_normalised. A StrokeBuilder keeps pending sums and points between calls, so a
 * stroke only leaves through stroke_send.
 */
#include "track/erosion.h"
#include "core/messages.h"
#include "track/terrain.h"
#include "track/tiles.h"

#include <algorithm>
#include <cmath>

namespace {
// ------------------------------------------------------------------ bumps

// The grid vertices a bump of radius R around (x, z) reaches, in grid units
// and clipped to the grid.
struct BumpArea {
    int col0, row0, col1, row1;
    double cx, cz, r;
};

bool bump_area(const Terrain* t, float x, float z, float radius, BumpArea* area) {
    if (t->verts == 0 || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !(radius > 0))
        return false;
    double cx = (double)x * t->inv_spacing, cz = (double)z * t->inv_spacing, r = (double)radius * t->inv_spacing;
    if (!(r > 0) || !std::isfinite(r)) return false;
    double last = t->verts - 1;
    // In grid units, cx 10.3 with r 2 gives columns ceil(8.3) = 9 through floor(12.3) = 12, which
    // are then clipped to 0..verts-1; an area wholly off the grid returns false.
    double c0 = std::max(std::ceil(cx - r), 0.0), c1 = std::min(std::floor(cx + r), last);
    double r0 = std::max(std::ceil(cz - r), 0.0), r1 = std::min(std::floor(cz + r), last);
    if (c0 > c1 || r0 > r1) return false;
    *area = {(int)c0, (int)r0, (int)c1, (int)r1, cx, cz, r};
    return true;
}

// 2t^3 - 3t^2 + 1 of t = distance / R, 0 past the rim.
double bump_weight(const BumpArea& a, int col, int row) {
    double dx = col - a.cx, dz = row - a.cz;
    double t = std::sqrt(dx * dx + dz * dz) / a.r;
    if (t > 1) return 0;
    // Smooth falloff: t 0 gives 1, t 0.5 gives 0.5 and t 1 gives 0, with zero slope at both ends.
    return (2 * t - 3) * t * t + 1;
}

// Moves every vertex of AREA by its weight times SCALE; the sum of the
// changes made.
double apply_bump(Terrain* t, const BumpArea& area, double scale) {
    double total = 0;
    bool changed = false;
    for (int row = area.row0; row <= area.row1; row++)
        for (int col = area.col0; col <= area.col1; col++) {
            double w = bump_weight(area, col, row);
            if (w <= 0) continue;
            float* h = &t->heights[(size_t)col + (size_t)row * (size_t)t->verts];
            float old = *h;
            terrain_set_height(t, col, row, (float)(old + w * scale));
            // The change is read back from the stored height, so the total is what
            // terrain_set_height actually wrote, not what was asked for.
            total += (double)*h - (double)old;
            changed |= *h != old;
        }
    // Neighbours are told, and change_count is bumped, only when some height really moved.
    if (changed) {
        terrain_heights_changed(t, area.col0, area.row0, area.col1, area.row1);
        t->change_count++;
    }
    return total;
}

// ------------------------------------------------------ stage 1: samples

// How far V lies from LO towards HI, clamped to 0..1; equal ends make a
// step at LO.
double ramp(double v, double lo, double hi) {
    if (!(v == v)) return 0;
    if (hi == lo) return v >= lo ? 1 : 0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

double length3(const float v[3]) { return std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]); }

// A stroke step longer than this starts a new stroke: the payload codes
// steps only within +-1024 units (less the widening of the step range).
constexpr float stroke_max_step = 1000;

void restart_stroke(StrokeBuilder* b, const ErodePoint& first) {
    b->points[0] = first;
    // step_low and step_high are left stale here; stroke_add_point ignores them while count is 1.
    b->count = 1;
}

// The pending samples' average as a stroke point.
void emit_pending(StrokeBuilder* b, const Terrain* t, int tick, const StrokeSink& sink) {
    if (b->samples <= 0) return;
    double n = b->samples;
    // The last field carries how many samples were averaged, and dig_point multiplies the outer
    // dig by it.
    ErodePoint p{(float)(b->sum[0] / n), (float)(b->sum[1] / n), (float)(b->sum[2] / n), (float)(b->sum[3] / n),
                 b->samples};
    b->samples = 0;
    for (double& s : b->sum) s = 0;
    stroke_add_point(b, t, p, tick, sink);
}

// ------------------------------------------------------- stage 3: the dirt

// The outer and inner dig factors at depth D below the ground as loaded:
// the first limit above the shallowest depth, else interpolated along the
// limits' depths (the deepest limit's values past it).
void dig_limits(const ErodeParams& e, double depth, double* outer, double* inner) {
    int k = std::clamp(e.limit_count, 1, max_erode_limits);
    *outer = e.limit_a[0];
    *inner = e.limit_b[0];
    if (k < 2 || !(depth >= e.limit_depth[0])) return;
    double f = k - 1;
    // For example, limit depths 0, 1, 3 with depth 2 give f = 1 + (2 - 1) / 2 = 1.5, which lands
    // halfway between limits 1 and 2; a depth past the last leaves f = k - 1.
    for (int j = 1; j < k; j++) {
        if (!(e.limit_depth[j] > depth)) continue;
        double span = (double)e.limit_depth[j] - e.limit_depth[j - 1];
        f = j - 1 + (span > 0 ? (depth - e.limit_depth[j - 1]) / span : 1);
        break;
    }
    int i = std::clamp((int)std::floor(f), 0, k - 1);
    if (i >= k - 1) {
        *outer = e.limit_a[k - 1];
        *inner = e.limit_b[k - 1];
        return;
    }
    double frac = f - i;
    *outer = e.limit_a[i] + frac * ((double)e.limit_a[i + 1] - e.limit_a[i]);
    *inner = e.limit_b[i] + frac * ((double)e.limit_b[i + 1] - e.limit_b[i]);
}

// One queued point: dig where the wheel pushed and lay the dirt down where
// it was thrown (behind the push, up to erode_displacement away).
void dig_point(Terrain* t, const ErodePoint& p, double a, ErosionFrame* frame) {
    const ErodeParams& e = terrain_tile(t, terrain_tile_at(t, p.x, p.z))->erode;
    double u = terrain_height_at(t, p.x, p.z);
    double length = std::hypot((double)p.dx, (double)p.dz);
    if (!(length > 0) || !std::isfinite(length)) {
        frame->dropped++;
        return;
    }
    // The throw distance ramps from 0 at a push length of 0.125 to the full displacement at 1, so
    // a push of 0.5625 throws half of it.
    double w = std::clamp((length - 0.125) * 8 / 7, 0.0, 1.0) * e.displacement;
    float ex = (float)(p.x - p.dx / length * w), ez = (float)(p.z - p.dz / length * w);
    double b = terrain_height_at(t, ex, ez);
    // Dirt is not thrown up a steep face, nor far down one.
    if (b - u > e.max_slope * w || b - u < e.min_slope * w) {
        frame->dropped++;
        return;
    }
    double amount = a;
    // Throwing downhill adds (u - b) / w times downhill_scale of the base amount, so a steeper
    // drop moves more dirt.
    if (b < u && w > 0) amount += (u - b) * e.downhill_scale / w * a;
    double outer, inner;
    // Depth is how far the current ground lies below the loaded base height, so the dig factors
    // change as a rut deepens.
    dig_limits(e, terrain_base_height_at(t, p.x, p.z) - u, &outer, &inner);
    double dug = terrain_bump(t, p.x, p.z, e.radius, (float)(-p.count * e.depth * amount * outer));
    dug += terrain_bump(t, p.x, p.z, e.inner_radius, (float)(-e.inner_depth * amount * inner));
    frame->dug += dug;
    // What was dug is laid over the same radius at the landing point, normalised so the total laid
    // matches the total dug when the weights sum to at least 1.
    frame->laid += terrain_bump_normalised(t, ex, ez, e.radius, (float)-dug);
}
}  // namespace

double terrain_bump(Terrain* terrain, float x, float z, float radius, float amount) {
    BumpArea area;
    if (amount == 0 || !std::isfinite(amount) || !bump_area(terrain, x, z, radius, &area)) return 0;
    return apply_bump(terrain, area, amount);
}

double terrain_bump_normalised(Terrain* terrain, float x, float z, float radius, float amount) {
    BumpArea area;
    if (amount == 0 || !std::isfinite(amount) || !bump_area(terrain, x, z, radius, &area)) return 0;
    double sum = 0;
    for (int row = area.row0; row <= area.row1; row++)
        for (int col = area.col0; col <= area.col1; col++) sum += bump_weight(area, col, row);
    // Dividing by the weight sum makes AMOUNT the total over all vertices; a sum under 1 is not
    // scaled up, so a tiny area adds less than AMOUNT.
    return apply_bump(terrain, area, amount / std::max(sum, 1.0));
}

bool erosion_sample(const Terrain* terrain, const WheelErosionInput& wheel, float direction[2]) {
    const ErodeParams& e = terrain_tile(terrain, terrain_tile_at(terrain, wheel.point[0], wheel.point[2]))->erode;
    // c fades the effect in between off_speed and on_speed; s runs from slip_base_scale at low
    // slip to slip_scale at high slip.
    double c = ramp(length3(wheel.velocity), e.off_speed, e.on_speed);
    double s = e.slip_base_scale + ramp(length3(wheel.slip_velocity), e.slip_lower, e.slip_upper) *
                                       ((double)e.slip_scale - e.slip_base_scale);
    // The push along the ground: the force less (a share of) its part
    // along the ground's normal.
    float nf[3];
    terrain_normal_at(terrain, wheel.point[0], wheel.point[2], nf);
    const float* f = wheel.force;
    double nn = (double)nf[0] * nf[0] + (double)nf[1] * nf[1] + (double)nf[2] * nf[2];
    // along is the force's dot product with the normal divided by |n|^2, so the normal need not be
    // unit length; project_to_ground 1 removes the whole normal part of the force, and 0 removes
    // none.
    double along = nn > 0 ? ((double)f[0] * nf[0] + (double)f[1] * nf[1] + (double)f[2] * nf[2]) / nn : 0;
    double n = c * s * (f[0] - e.project_to_ground * along * nf[0]);
    double p = c * s * (f[2] - e.project_to_ground * along * nf[2]);
    // The part across the wheel's path is scaled on its own.
    double vx = wheel.velocity[0], vz = wheel.velocity[2], vh = std::hypot(vx, vz);
    if (vh > 0) {
        // (lx, lz) is the horizontal unit vector across the direction of travel; adding
        // (lateral_scale - 1) times the across part scales only that part by lateral_scale.
        double lx = -vz / vh, lz = vx / vh;
        double across = (n * lx + p * lz) * ((double)e.lateral_scale - 1);
        n += across * lx;
        p += across * lz;
    }
    if (wheel.front) {
        n *= e.front_scale;
        p *= e.front_scale;
    }
    double m = std::hypot(n, p);
    // A push at or below lower, or of length at most 1/32, gives no sample.
    if (!(m > e.lower) || m * m <= 1.0 / 1024 || !std::isfinite(m)) return false;
    // The output length maps m over lower..upper onto 0.125..1, so every accepted direction has a
    // length of at least 0.125.
    double q = (ramp(m, e.lower, e.upper) * 0.875 + 0.125) / m;
    direction[0] = (float)(n * q);
    direction[1] = (float)(p * q);
    return true;
}

void stroke_wheel_tick(StrokeBuilder* builder, const Terrain* terrain, const WheelErosionInput& wheel, int tick,
                       const StrokeSink& sink) {
    float direction[2];
    if (wheel.depth > 0 && erosion_sample(terrain, wheel, direction))
        stroke_add_sample(builder, terrain, wheel.point[0], wheel.point[2], direction, tick, sink);
    // A stroke that has had no new point for more than stroke_idle_ticks is flushed even while no
    // samples arrive.
    if (builder->count > 0 && tick - builder->last_point_tick > stroke_idle_ticks) stroke_send(builder, terrain, sink);
}

void stroke_add_sample(StrokeBuilder* builder, const Terrain* terrain, float x, float z, const float direction[2],
                       int tick, const StrokeSink& sink) {
    StrokeBuilder* b = builder;
    if (b->has_last) b->distance += (float)std::hypot((double)x - b->last[0], (double)z - b->last[1]);
    b->last[0] = x;
    b->last[1] = z;
    b->has_last = true;
    // The pending samples become a point before this sample is added, once a unit of travel or the
    // per-point cap is reached.
    if (b->samples > 0 && (b->distance >= 1 || b->samples >= stroke_samples_per_point)) {
        bool restart = b->distance >= 2 || b->samples >= stroke_samples_per_point;
        emit_pending(b, terrain, tick, sink);
        // A short overshoot carries into the next point, so 1.3 leaves 0.3; two or more units, or
        // an emit forced by the cap, restart the count from 0.
        b->distance = restart ? 0 : b->distance - 1;
    }
    b->sum[0] += x;
    b->sum[1] += z;
    b->sum[2] += direction[0];
    b->sum[3] += direction[1];
    b->samples++;
}

void stroke_add_point(StrokeBuilder* builder, const Terrain* terrain, const ErodePoint& point, int tick,
                      const StrokeSink& sink) {
    StrokeBuilder* b = builder;
    b->last_point_tick = tick;
    if (b->count == 0) {
        restart_stroke(b, point);
        return;
    }
    const ErodePoint& prev = b->points[b->count - 1];
    float step[2] = {point.x - prev.x, point.z - prev.z};
    // A point joins only if the stroke has room, the step is within ±stroke_max_step, and the
    // spread of all the stroke's steps stays within stroke_step_box on each axis.
    bool fits = b->count < stroke_max_points && std::fabs(step[0]) <= stroke_max_step &&
                std::fabs(step[1]) <= stroke_max_step;
    float low[2], high[2];
    for (int a = 0; a < 2; a++) {
        low[a] = b->count == 1 ? step[a] : std::min(b->step_low[a], step[a]);
        high[a] = b->count == 1 ? step[a] : std::max(b->step_high[a], step[a]);
        fits &= high[a] - low[a] <= stroke_step_box;
    }
    if (!fits) {
        // Otherwise the current stroke is sent and this point starts a new one.
        stroke_send(b, terrain, sink);
        restart_stroke(b, point);
        return;
    }
    for (int a = 0; a < 2; a++) {
        b->step_low[a] = low[a];
        b->step_high[a] = high[a];
    }
    b->points[b->count++] = point;
}

void stroke_send(StrokeBuilder* builder, const Terrain* terrain, const StrokeSink& sink) {
    StrokeBuilder* b = builder;
    // Pending samples first become a final point, which may itself send the stroke and start a new
    // one before this one is encoded.
    emit_pending(b, terrain, b->last_point_tick, sink);
    b->distance = 0;
    if (b->count == 0) return;
    uint8_t payload[stroke_payload_max];
    int size = stroke_encode(b->points, b->count, terrain->world_size, payload);
    // The points are dropped even when encoding yields nothing; a null send or a zero size means
    // nothing is sent.
    b->count = 0;
    if (sink.send && size > 0) sink.send(sink.context, payload, size);
}

void erosion_queue_push(ErosionQueue* queue, const ErodePoint* points, int count) {
    ErosionQueue* q = queue;
    if (count <= 0) return;
    if (q->ring.empty()) q->ring.resize(erosion_queue_size);
    for (int i = 0; i < count; i++) {
        // Once the ring is full, the rest of this batch is dropped and the message is shown only
        // once.
        if (q->count >= erosion_queue_size) {
            if (!q->full_reported) show_message("Erode queue full!");
            q->full_reported = true;
            return;
        }
        q->ring[(size_t)((q->read + q->count) % erosion_queue_size)] = points[i];
        q->count++;
    }
}

int erosion_queue_payload(ErosionQueue* queue, const uint8_t* payload, size_t size, float world_size) {
    ErodePoint points[stroke_max_points];
    int n = stroke_decode(payload, size, world_size, points);
    int before = queue->count;
    erosion_queue_push(queue, points, n);
    // Returns how many decoded points fit in the queue, not how many were decoded.
    return queue->count - before;
}

void erosion_queue_clear(ErosionQueue* queue) {
    queue->read = queue->count = 0;
    queue->deferral = erosion_never;
}

// The points handled per frame grow with the backlog: 1000 queued gives 1 + 0 + 4 = 5, and 10000
// gives 19 + 28 + 4 = 51.
int erosion_frame_budget(int count) { return count / 512 + std::max(0, count - 8192) / 64 + 4; }

ErosionFrame erosion_apply(Terrain* terrain, ErosionQueue* queue, float rate, const float* rider, int now) {
    ErosionFrame frame;
    ErosionQueue* q = queue;
    if (terrain->verts == 0 || q->count == 0 || !(rate > 0) || !std::isfinite(rate)) return frame;
    // When the deadline has passed or the backlog exceeds 8192, the rider is ignored for this
    // frame, so points near the rider are dug anyway.
    if (now >= q->deferral || q->count > 8192) {
        rider = nullptr;
        q->deferral = erosion_never;
    }
    int budget = erosion_frame_budget(q->count);
    int frozen = terrain->frozen;
    terrain->frozen = 0;
    double a = rate / 2048.0;
    while (budget-- > 0 && q->count > 0) {
        const ErodePoint& p = q->ring[(size_t)q->read];
        if (rider) {
            double dx = (double)p.x - rider[0], dz = (double)p.z - rider[1];
            // If the head point lies within 10 units of the rider, draining stops for this frame
            // and queue order is kept. A deadline 256 ticks ahead is set unless an earlier one
            // exists, saturating at erosion_never.
            if (dx * dx + dz * dz < 100) {
                frame.deferred = true;
                q->deferral = std::min(q->deferral, now > erosion_never - 256 ? erosion_never : now + 256);
                break;
            }
        }
        ErodePoint point = p;
        q->read = (q->read + 1) % erosion_queue_size;
        q->count--;
        frame.taken++;
        dig_point(terrain, point, a, &frame);
    }
    terrain->frozen = frozen;
    return frame;
}
