// The built-in bike catalogue: every bike the program can ride, compiled in.
// A record holds the bike's geometry, masses, suspension ranges, gearing,
// engine torque curves and the names of its model, texture and shape files.
// Lengths in feet, masses in slugs, angles in radians, torque in lbf·ft.
#pragma once

constexpr int bike_count = 80;
constexpr int torque_table_size = 50;  // 0, 500 ... 24500 rpm
constexpr int bike_file_count = 23;

// Indexes into BikeRecord::files, in record order.
enum BikeFile {
    file_frame_model,
    file_frame_shape,
    file_bike_texture,
    file_fork_upper_model,
    file_fork_upper_shape,
    file_fork_lower_model,
    file_fork_lower_shape,
    file_swingarm_model,
    file_swingarm_shape,
    file_front_wheel_model,
    file_front_wheel_shape,
    file_rear_wheel_model,
    file_rear_wheel_shape,
    file_wheel_texture,
    file_rider_head_model,
    file_rider_head_texture,
    file_rider_body_model,
    file_rider_body_fp_model,
    file_rider_shape,
    file_rider_body_texture,
    file_side_plates_model,
    file_front_plate_model,
    file_rider_plate_model,
};

struct WheelSpec {
    float x, y, z;
    float torus_radius;    // R: hub centre to the centre of the tyre section
    float section_radius;  // r
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

struct DampingBase {
    float compression, slow_compression, rebound, slow_rebound;
};

// Where the rider's limbs attach; the same in every record.
struct RiderPose {
    float head[3];
    float shoulders[2][3];  // left, right, on the rider body
    float hips[2][3];       // on the rider body
    float grips[2][3];      // on fork_upper
    float feet[2][3];       // foot pegs on frame
    float upper_arm, forearm, thigh, shin;
    float bone_pivots[9][3];
};

struct BikeRecord {
    char model[16];
    char engine_class[16];  // "125", "250", "250f", "450f" or "50"
    WheelSpec front, rear;
    float frame_pos[3];
    float frame_mass;
    float frame_box[3];
    float fork_upper_pos[3];
    float swingarm_pos[3];
    float pivot_pos[3];
    float fork_lower_pos[3];
    float fork_spacing, fork_tube_length, fork_mass;
    float fork_rate[2], fork_preload[2], fork_air_gap[2];  // at setting 0 and 1
    DampingBase fork_damping;
    float fork_travel;
    float swingarm_mass;
    float shock_rate[2], shock_preload[2];
    DampingBase shock_damping;
    // Linkage: k0 shock compression at the break point k3, k1 at full
    // travel, the swing-arm travel angle, k3, and the slopes k4..k6.
    float link_k0, link_k1, swingarm_travel, link_k3, link_k4, link_k5, link_k6;
    float primary_ratio, front_teeth, rear_teeth;
    float gears[6];  // 0 or less: no such gear
    float engine_inertia, drive_stiffness, drive_damping;
    float closed_torque[torque_table_size];
    float open_torque[torque_table_size];
    float shift_down_rpm, shift_up_rpm, third_rpm;
    float rider_slide_dir[3], rider_rest[3];
    float rider_slide_min, rider_slide_max;
    float rider_mass;
    char files[bike_file_count][64];
    RiderPose pose;
};

// The catalogue, in its fixed order (built on first use).
const BikeRecord* bike_catalogue();
// Index of the record with exactly this model name, or -1.
int bike_find(const char* name);
// Index of the record to ride for NAME: the exact match, else the fallback
// ("125" bikes for names containing "125", else the first "250f"), which is
// reported as "bike info for '%.20s' not found using '%.20s' instead".
int bike_find_or_fallback(const char* name);

// The Bike menu list: catalogue indexes, newest and largest first.
int bike_menu_count();
int bike_menu_entry(int i);
// Menu position of a model name, or -1.
int bike_menu_find(const char* name);
// The paint-file prefix of a record, e.g. "450sxfv2016-" or "cr125-".
const char* bike_paint_prefix(int bike);
// Translates the four old short names ("yz250f" ...) a setup may hold.
const char* bike_alias(const char* name);
