// The bike and rider: seven rigid bodies joined by six joints in the shared
// world, one rider record per occupied slot. This header holds the record,
// the slots, building and placing a bike, the compact state and the
// simulation step with its fixed order of work.
#pragma once

#include "sim/catalogue.h"

#include <ode/ode.h>

#include <cstdint>

struct ContactShape;
struct Terrain;
struct TrackObjects;
struct V3;

constexpr int rider_slot_count = 160;
constexpr int rider_no_slot = 160;
constexpr double tick_seconds = 1.0 / 128.0;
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

struct Suspension {
    float compression, slow_compression, rebound, slow_rebound;
    float spring_rate, preload, air_gap;  // air gap: fork only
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

    // Race progress (kept by the race): the index of the next timing gate
    // to pass, and whether the rider has finished.
    int passed_count;
    bool finished;
};

// The shared rigid-body world, the contact group and the rider slots.
struct Sim {
    dWorldID world;
    dJointGroupID contacts;
    Rider* riders[rider_slot_count];
    const Terrain* terrain;
    int tick;  // the race tick counter (set by the race tick)
    bool step_failed;
    int crash_delay[16];
    // The race's view of the track (set by the race): the timing gates, the
    // number of gate indices in the race (0: no end) and the gate drop tick.
    TrackObjects* objects;
    int race_gates;
    int gate_drop_tick;
};
extern Sim g_sim;

// Creates the world (gravity (0, -32, 0), library ERP and CFM) and the
// contact group; destroys both and shuts the library down.
void sim_create_world();
void sim_destroy_world();
// The terrain every query reads (null: no ground).
void sim_set_terrain(const Terrain* t);

// Builds a bike in SLOT (above 159 is refused: null). Unknown bike names fall
// back with a message. The rider is reset at its rest pose.
Rider* bike_build(int slot, const char* bike_name, const char* number, int kind = rider_local);
void bike_destroy(Rider* r);
// Destroys every rider in the slots.
void bikes_destroy_all();

void rider_reset(Rider* r);
void rider_move(Rider* r, float dx, float dy, float dz);
// Rotates every body about the world origin by ANGLE about AXIS (rest pose).
void rider_orient(Rider* r, const float axis[3], float angle);
// Reset, turn by HEADING about y and stand on the terrain at (x, z), lifted
// 0.25 ft at a time (a bounded number of times) while it touches the ground.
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
V3 steering_axis_rest(const BikeRecord& d);
V3 rider_frame_point(const Rider* r, V3 rest_point);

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

// Suspension: the fork force along the slider at POSITION (<= 0) moving at
// RATE, the linkage curve (shock compression and its slope at swing-arm
// travel fraction X), and the shock torque at the pivot ANGLE and RATE.
float fork_force(const Suspension& s, float position, float rate, float travel);
void linkage_curve(const BikeRecord& d, float x, float* compression, float* slope);
float shock_torque(const BikeRecord& d, const Suspension& s, float angle, float rate);

// One simulation tick: contacts, world step, per-rider updates (the fixed
// order is written out in rider.cpp).
void sim_step();
// The per-rider update after the world step.
void rider_update(Rider* r);

// Spring-damper contact: a soft contact joint in the contact group pushing
// body A along N by DEPTH with stiffness KP and damping KD (B null: the
// world). Nothing is created when h*kp + kd <= 0. Returns the joint or null.
dJointID spring_damper_contact(dBodyID a, dBodyID b, const float pos[3], const float n[3], float depth, float kp,
                               float kd, float friction = 0, unsigned extra_mode = 0, const float fdir[3] = nullptr);

// An angular motor of this tick (in the contact group) turning the frame
// about AXIS (world coordinates; RELATIVE 1: the axis turns with the frame,
// 0: it stays fixed in the world) toward VELOCITY with at most MAX_TORQUE.
// Nothing when a value is not finite.
void frame_motor(Rider* r, V3 axis, int relative, float velocity, float max_torque);

// Compact rider state: 39 bytes (version 5), 26 bytes (version 4, read only).
constexpr int compact_state_size = 39;
constexpr int compact_state_size_v4 = 26;
struct CompactState {
    uint8_t bytes[compact_state_size];
};
// S = the track's horizontal extent, YMIN its lowest height.
void compact_state_write(const Rider* r, float extent, float y_min, CompactState* out);
// Decoded pose and controls of a record (quaternions normalised).
struct DecodedState {
    float frame_pos[3];
    float frame_quat[4];  // w, x, y, z
    float steering, swingarm, fork;
    bool has_rider_body;  // version 5
    float rider_offset[3];
    float rider_quat[4];
    float rider_slide;  // version 4: the slide distance
    float front_axle, rear_axle;
    int gear;  // 0-7; 7 = crashed
    bool dab;
    int throttle15;  // bits 4-7
    float rpm;
};
// False for an unknown version or a length that does not match it.
bool compact_state_decode(const uint8_t* bytes, int length, int version, float extent, float y_min,
                          const Rider* r, DecodedState* out);
// Applies a state to a remote rider (posing or following by its weight).
// K is the number of ticks between PREVIOUS and NEWEST (<= 0 counts as 1).
bool compact_state_apply(Rider* r, const uint8_t* newest, const uint8_t* previous, int length, int version, int k,
                         float extent, float y_min);
