// The seven contact shape files shared by every bike: spheres in body
// coordinates (relative to each body's rest position) that stand for the
// frame with engine, tank and seat, the handlebar, the fork legs, the swing
// arm, the two tyres and the rider. Each line after the count is centre x,
// y, z, radius, friction, stiffness, damping.
#include "art.h"
#include "datagen.h"

#include <cmath>

namespace {

// Hard parts of the bike: plastic and metal slide on the ground.
constexpr float bike_friction = 0.6f, bike_stiffness = 10000, bike_damping = 1000;
// The rider is softer and grips more.
constexpr float rider_friction = 0.8f, rider_stiffness = 5000, rider_damping = 500;

void write_shape(const std::string& out_dir, const char* name, const std::vector<ShapeSphere>& spheres) {
    write_text_file(out_dir, name, shape_text(spheres));
}

// A tyre as a ring of eight spheres of the section radius.
void write_wheel(const std::string& out_dir, const char* name, float torus_radius, float section_radius) {
    std::vector<ShapeSphere> ring;
    for (int i = 0; i < 8; i++) {
        float a = (float)i * 0.7853982f;
        ring.push_back({0, torus_radius * std::cos(a), torus_radius * std::sin(a), section_radius, 1, 25000, 2500});
    }
    write_shape(out_dir, name, ring);
}
}  // namespace

void generate_shapes(const std::string& out_dir) {
    const float f = bike_friction, k = bike_stiffness, d = bike_damping;
    // Frame (rest position 0, 1.98, 3.6): crankcase, tank, seat, rear
    // fender and the two radiator shrouds.
    const std::vector<ShapeSphere> frame = {
        {0, -0.45f, -0.2f, 0.45f, f, k, d},  {0, 0.55f, -0.45f, 0.4f, f, k, d},
        {0, 0.6f, 0.5f, 0.35f, f, k, d},     {0, 0.65f, 1.4f, 0.3f, f, k, d},
        {-0.45f, 0.35f, -0.55f, 0.25f, f, k, d}, {0.45f, 0.35f, -0.55f, 0.25f, f, k, d},
    };
    write_shape(out_dir, "generic_frame.shp", frame);
    // Fork upper (0, 2.9, 2.16): bar ends near the grips, the bar clamp and
    // the number plate.
    const std::vector<ShapeSphere> fork_upper = {
        {-0.95f, 1.12f, 0.72f, 0.15f, f, k, d},
        {0.95f, 1.12f, 0.72f, 0.15f, f, k, d},
        {0, 0.95f, 0.55f, 0.25f, f, k, d},
        {0, 0.2f, -0.35f, 0.3f, f, k, d},
    };
    write_shape(out_dir, "generic_fork_upper.shp", fork_upper);
    // Fork lower (0, 1.77, 1.59): the two legs down to the axle.
    const std::vector<ShapeSphere> fork_lower = {
        {-0.42f, -0.5f, -0.35f, 0.15f, f, k, d},
        {0.42f, -0.5f, -0.35f, 0.15f, f, k, d},
        {-0.42f, 0.1f, 0.07f, 0.15f, f, k, d},
        {0.42f, 0.1f, 0.07f, 0.15f, f, k, d},
    };
    write_shape(out_dir, "generic_fork_lower.shp", fork_lower);
    // Swing arm (0, 1.34, 4.99): both arms from the pivot to the axle.
    const std::vector<ShapeSphere> swingarm = {
        {-0.42f, 0.13f, -0.45f, 0.18f, f, k, d},
        {0.42f, 0.13f, -0.45f, 0.18f, f, k, d},
        {-0.42f, -0.15f, 0.5f, 0.18f, f, k, d},
        {0.42f, -0.15f, 0.5f, 0.18f, f, k, d},
    };
    write_shape(out_dir, "generic_swingarm.shp", swingarm);
    write_wheel(out_dir, "front_wheel.shp", 0.833333f, 0.333333f);
    write_wheel(out_dir, "rear_wheel.shp", 0.75f, 0.333333f);
    // Rider (rest 0, 4.5, 4.12): helmet at the head point, torso, hips and
    // knees.
    const float rf = rider_friction, rk = rider_stiffness, rd = rider_damping;
    const std::vector<ShapeSphere> rider = {
        {0, 0.808383f, -0.943369f, 0.45f, rf, rk, rd},
        {0, 0.05f, -0.15f, 0.65f, rf, rk, rd},
        {0, -0.55f, 0.6f, 0.5f, rf, rk, rd},
        {-0.55f, -1.1f, -0.4f, 0.3f, rf, rk, rd},
        {0.55f, -1.1f, -0.4f, 0.3f, rf, rk, rd},
    };
    write_shape(out_dir, "generic_rider.shp", rider);
}
