// The bike and rider: seven rigid bodies joined by six joints in a world
// (sim/world.h), one rider record per occupied slot. This header holds the
// record, building and placing a bike, its queries and the per-rider update
// that follows every world step.
#pragma once

#include "core/game_time.h"
#include "core/slots.h"
#include "sim/catalogue.h"
#include "sim/suspension.h"
#include "track/erosion.h"

#include <ode/ode.h>

struct ContactShape;
struct Sim;
namespace vec {
struct V3;
}

// How far any part of a bike and its rider reaches from the frame body.
constexpr float bike_reach_ft = 8;

enum RiderKind { rider_local = 0, rider_remote = 1, rider_robot = 2 };

enum BodyIndex { body_frame, body_front_wheel, body_rear_wheel, body_fork_upper, body_fork_lower, body_swingarm,
                 body_rider, body_count };
enum JointIndex { joint_front_axle, joint_rear_axle, joint_steering, joint_fork_slider, joint_swingarm_pivot,
                  joint_rider_mount, joint_count };
// The five bodies that carry contact shapes, in shape order.
enum ShapeIndex { shape_frame, shape_fork_upper, shape_fork_lower, shape_swingarm, shape_rider, shape_count };

// Flag bits of a rider.
enum RiderFlag : unsigned {
    flag_direct_steering = 1u << 0,
    flag_front_antilock = 1u << 1,
    flag_rear_antilock = 1u << 2,
    flag_stop_wheelie_engine = 1u << 3,  // stop-wheelies engine cut
    flag_stop_wheelie_brake = 1u << 4,   // stop-wheelies front-brake cut
    flag_auto_shift = 1u << 5,
    flag_auto_dab = 1u << 6,
    flag_auto_align = 1u << 7,
};

// The rider-assist parameters (clamped to their ranges when set).
struct Assists {
    float leveling, roll_damping, roll_limit_angle, roll_limit_factor;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_rampup, land_falloff, land_factor;
    float full_lock_speed, restricted_lock_speed, restricted_lock;
    float auto_clutch_rpm, brake_torque, rear_brake_torque, max_dab_speed;
    int arcade;
};

// One wheel's tyre contact of the last tick.
struct WheelContact {
    dBodyID body;
    float axle[3];  // body coordinates: (1, 0, 0)
    float torus_radius, section_radius;
    float point[3], velocity[3], normal[3];
    float depth;  // 0 or less: not touching
    int tile;     // ground tile under the point (-1: none)
    dJointFeedback feedback;
    // The once-per-tick refresh for ruts, sounds and roost.
    int refresh_tick;
    float refresh_point[3], refresh_velocity[3];
    float refresh_depth;
};

struct Rider {
    Sim* sim;  // the world the rider lives in
    int slot;
    int kind;
    int bike;
    const BikeRecord* record;
    dBodyID body[body_count];
    dJointID joint[joint_count];
    dJointFeedback feedback[joint_count];
    bool mount_attached;

    // Control inputs (set through sim/rider_controls.h).
    float throttle, clutch, front_brake, rear_brake, steer, sit, back_up, lean;
    float dab_blend;       // how far a foot is down, 0..1
    float lean_indicator;  // for the HUD, 0..1
    int shift_control;  // the last value handed to rider_shift

    // Drivetrain.
    int gear;
    int last_shift;
    float engine_angle;  // rear-wheel radians, wrapped to ±pi
    float engine_speed;  // rad/s
    float final_drive;

    Suspension fork, shock;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    float mass_distribution;
    float total_mass;
    Assists assists;
    unsigned flags;

    WheelContact wheel[2];  // front, rear
    StrokeBuilder rut[2];   // the stroke each wheel is digging
    const ContactShape* shape[shape_count];
    float reach;  // radius around the frame that holds every part (pair tests)
    char number[8];

    // Crash state.
    int crash_counter;  // 0 = riding
    int crash_count;
    float reset_counter;
    float feet[2][3], feet_velocity[2][3];
    float foot_down[2];  // how far each foot has left its peg for the ground (drawing)
    int left_ground_tick, touched_ground_tick;
    float landing_damping;
    int last_collision_tick;
    bool line_disturbed;

    float physics_weight;
    float body_velocity_history[4][3];
};

// Builds a bike in SLOT of world SIM (above 159 is refused: null); a rider
// already in the slot is destroyed first. Unknown bike names fall back with
// a message. The rider is reset at its rest pose.
Rider* bike_build(Sim* sim, int slot, const char* bike_name, const char* number, int kind = rider_local);
void bike_destroy(Rider* r);
// Destroys every rider in the world's slots.
void bikes_destroy_all(Sim* sim);

void rider_reset(Rider* r);
void rider_move(Rider* r, float dx, float dy, float dz);
// Rotates every body about the world origin by ANGLE about AXIS (rest pose).
void rider_orient(Rider* r, const float axis[3], float angle);
// Reset, turn by HEADING about y and stand on the world's terrain at (x, z),
// lifted 0.25 ft at a time (a bounded number of times) while it touches the
// ground.
void rider_place(Rider* r, float x, float z, float heading);
void rider_set_physics_weight(Rider* r, float w);
// Replaces the frame and rider-body masses for a rider mass distribution d
// (clamped 0.33-0.5).
void rider_set_mass_distribution(Rider* r, float d);
// Puts the rider body at its rest point on the frame and attaches the mount.
void rider_attach_mount(Rider* r);
void rider_detach_mount(Rider* r);

// The steering axis of a bike at rest (unit, from the lower fork point to
// the steering head), and a point of the rest pose carried with the frame's
// current pose into world coordinates.
vec::V3 steering_axis_rest(const BikeRecord& d);
vec::V3 rider_frame_point(const Rider* r, vec::V3 rest_point);

// A torque about the steering axis: TAU on the front wheel, -TAU on frame
// (nothing when TAU is not finite).
void rider_apply_steering_torque(Rider* r, float tau);

// Queries.
float rider_rpm(const Rider* r);
float rider_speed(const Rider* r);
float rider_steering_angle(const Rider* r);
float rider_fork_position(const Rider* r);
float rider_swingarm_angle(const Rider* r);
bool wheel_touching(const Rider* r, int w);

// Logs where the rider is WHEN ("placed", "finished"): position, heading,
// speed and crashes.
void rider_log(const Rider* r, const char* when);

// The per-rider update after the world step (the order is written out in
// rider.cpp and src/README.md).
void rider_update(Rider* r);

// An angular motor of this tick (in the world's contact group) turning the frame
// about AXIS (world coordinates; RELATIVE 1: the axis turns with the frame,
// 0: it stays fixed in the world) toward VELOCITY with at most MAX_TORQUE.
// Nothing when a value is not finite.
void frame_motor(Rider* r, vec::V3 axis, int relative, float velocity, float max_torque);
