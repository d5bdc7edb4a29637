// Where the bikes touch the world: the tyre tori and the bodies' contact
// spheres against the terrain triangles, riders against riders and against
// static track objects. Every contact becomes a joint in the contact group
// (or, between riders in a crowd, an explicit force).
#pragma once

#include "sim/rider.h"
#include "sim/vec.h"

#include <vector>

struct ContactShape;
struct FrictionPoint;
struct GroundTile;
struct RollResistPoint;
struct Rider;
struct Terrain;

// Speed thresholds shared with the crash and steering logic (ft/s).
constexpr float slow_speed_threshold = 5;
constexpr float medium_speed_threshold = 10;
constexpr float fast_speed_threshold = 15;

// Rider parts as bits (what touched).
enum RiderPartBit {
    part_frame = 1 << 0,
    part_front_wheel = 1 << 1,
    part_rear_wheel = 1 << 2,
    part_fork_upper = 1 << 3,
    part_fork_lower = 1 << 4,
    part_swingarm = 1 << 5,
    part_rider = 1 << 6,
};

enum ContactMode { contact_joint, contact_force, contact_test, contact_auto };

// Terrain height at (x, z), 0 without a terrain (null or empty).
float terrain_height_at_safe(const Terrain* t, float x, float z);

// A contact found by a geometric query.
struct ContactPoint {
    float point[3], normal[3];
    float depth;  // > 0: penetrating
};
// Deepest penetration of a tyre torus (core circle of radius R around CENTRE
// perpendicular to AXLE, section radius r) into the terrain triangles.
bool torus_terrain(const Terrain* t, const float centre[3], const float axle[3], float R, float r, ContactPoint* out);
// The first touching triangle, scanning cells from the middle outward.
bool torus_terrain_first(const Terrain* t, const float centre[3], const float axle[3], float R, float r,
                         ContactPoint* out);
bool sphere_terrain(const Terrain* t, const float centre[3], float radius, ContactPoint* out);

// Friction coefficient of a tile's curve at slip measure S (KIND 0 compares
// squared speeds), and the rolling-resistance pair at speed W.
float friction_lookup(const FrictionPoint* curve, float s, int kind);
void roll_resist_lookup(const RollResistPoint* curve, float w, float* a, float* b);
// Tyre spring: kp = 24000 c^3 + 1000, kd = 2300 c^3 + 200, c = min(1, depth / r).
void tyre_spring(float depth, float section_radius, float* kp, float* kd);

// Two spheres of two bodies (null: the world): the contact of the first
// (centre C1) with the second, made as MODE asks (a joint in world SIM, a
// force or only a test). Nearly coincident centres make no contact.
struct ShapeSphere;
bool sphere_pair(Sim* sim, dBodyID ba, vec::V3 c1, const ShapeSphere& s1, dBodyID bb, vec::V3 c2,
                 const ShapeSphere& s2, int mode, ContactPoint* out);

// Scratch the rider contacts reuse between calls: the world positions of
// the sphere centres of the shapes being tested. Each thread keeps its own.
struct ShapeCentres {
    std::vector<vec::V3> centres;
    bool done = false;
};
struct ContactScratch {
    ShapeCentres a[shape_count], b[shape_count];
};

// Both tyres and the five body shapes against the world's terrain. With CREATE false
// only tests (creates no joint, changes no state). True if anything touched.
bool rider_ground_contacts(Rider* r, bool create);
// Once per tick: the first touching point of each tyre (ruts, sounds, roost).
void wheel_refresh(Rider* r);
// Rider against rider (both ways) with the consequences of the hit; the
// bits of A's parts that touched. REMOTE_PASS: A's wheels and forks only
// test (the pass against remote riders).
int rider_pair_contacts(Rider* a, Rider* b, int mode, bool remote_pass = false);
// A rider against a static object's shape at POS with orientation ROT (3x3
// row-major, null = unrotated); contacts attach to the world.
int rider_object_contacts(Rider* r, const ContactShape* shape, const float pos[3], const float* rot);
// The bike's lean angle: 0 upright, +-pi/2 lying on a side.
float rider_lean_angle(const Rider* r);
