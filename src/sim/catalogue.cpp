#include "sim/catalogue.h"
#include "core/messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

// How the catalogue is made.
//
// Three rows are measured bikes and are copied exactly: cr125 (two-stroke
// 125), yz250f(2017) (250 four-stroke) and crf450(2011) (450 four-stroke).
// All bikes share the chassis geometry, wheels, linkage and rider pose.
// Every other row starts from the template of its engine class:
//   "125"  the cr125 row;
//   "250f" the yz250f(2017) row;
//   "450f" the crf450(2011) row (the 350sxf rows use it with a smaller,
//          higher-revving engine, whichever class they are listed in);
//   "250"  the two-stroke 250: the cr125 chassis 0.3 slug heavier, springs
//          0.02 kg/mm (fork) and 0.6 kg/mm (shock) stiffer, a five-speed box
//          with taller gearing and the cr125 torque curve scaled by 1.75
//          and compressed to 0.82 of its rpm (peak near 8600 rpm);
//   "50"   the minicross: about 40 % of the 125's chassis mass, a light
//          rider, soft springs and a 2.5 lbf·ft engine geared low.
// On top of the template each maker and model year moves the numbers a
// little, as real bikes of one class differ: the chassis mass by the maker's
// weight step (1.2 % each) and 0.4 % lighter per year newer; the fork and
// shock spring ranges by one spring step of the maker (0.01 kg/mm per leg,
// 0.1 kg/mm on the shock); the torque curve by 2 % per power step of the
// maker and 0.6 % per year; the gearbox by 1 % per gearing step. Four-stroke
// curves are drawn through knots (peak torque of the class at its peak rpm,
// a limiter cut above the shift-up rpm) and engine braking that grows with
// rpm and displacement; two-stroke curves are scaled from the cr125 table.
//
// Masses in slugs (1 slug = 32.174 lb); spring rates in lbf/ft, where 0.01
// kg/mm per fork leg is 13.4394 lbf/ft and 0.1 kg/mm on the shock 67.197.

namespace {
constexpr float fork_spring_step = 13.43938f;
constexpr float shock_spring_step = 67.1970f;

enum Maker { honda, kawasaki, suzuki, yamaha, ktm, husqvarna, mini };

struct RowSpec {
    const char* name;
    const char* engine_class;
    Maker maker;
    int year;  // 0 when the name has none
};

const RowSpec rows[bike_count] = {
    {"cr125", "125", honda, 0},
    {"crf250(2007)", "250f", honda, 2007},
    {"crf250(2008)", "250f", honda, 2008},
    {"crf250(2009)", "250f", honda, 2009},
    {"crf250(2013)", "250f", honda, 2013},
    {"crf250(2016)", "250f", honda, 2016},
    {"crf250(2017)", "250f", honda, 2017},
    {"crf250(2018)", "250f", honda, 2018},
    {"cr250(2007)", "250", honda, 2007},
    {"crf450(2011)", "450f", honda, 2011},
    {"crf450(2013)", "450f", honda, 2013},
    {"crf450(2016)", "450f", honda, 2016},
    {"crf450(2017)", "450f", honda, 2017},
    {"crf450(2018)", "450f", honda, 2018},
    {"kx125", "125", kawasaki, 0},
    {"kx250f(2007)", "250f", kawasaki, 2007},
    {"kx250f(2008)", "250f", kawasaki, 2008},
    {"kx250f(2009)", "250f", kawasaki, 2009},
    {"kx250f(2013)", "250f", kawasaki, 2013},
    {"kx250f(2016)", "250f", kawasaki, 2016},
    {"kx250f(2017)", "250f", kawasaki, 2017},
    {"kx250f(2018)", "250f", kawasaki, 2018},
    {"kx250(2006)", "250", kawasaki, 2006},
    {"kx450f(2011)", "450f", kawasaki, 2011},
    {"kx450f(2013)", "450f", kawasaki, 2013},
    {"kx450f(2016)", "450f", kawasaki, 2016},
    {"kx450f(2017)", "450f", kawasaki, 2017},
    {"kx450f(2018)", "450f", kawasaki, 2018},
    {"rm125", "125", suzuki, 0},
    {"rmz250(2007)", "250f", suzuki, 2007},
    {"rmz250(2008)", "250f", suzuki, 2008},
    {"rmz250(2009)", "250f", suzuki, 2009},
    {"rmz250(2013)", "250f", suzuki, 2013},
    {"rmz250(2016)", "250f", suzuki, 2016},
    {"rmz250(2017)", "250f", suzuki, 2017},
    {"rmz250(2018)", "250f", suzuki, 2018},
    {"rm250(2008)", "250", suzuki, 2008},
    {"rmz450(2011)", "450f", suzuki, 2011},
    {"rmz450(2013)", "450f", suzuki, 2013},
    {"rmz450(2016)", "450f", suzuki, 2016},
    {"rmz450(2017)", "450f", suzuki, 2017},
    {"rmz450(2018)", "450f", suzuki, 2018},
    {"yz125", "125", yamaha, 0},
    {"yz250f(2007)", "250f", yamaha, 2007},
    {"yz250f_se(2006)", "250f", yamaha, 2006},
    {"yz250f(2008)", "250f", yamaha, 2008},
    {"yz250f(2009)", "250f", yamaha, 2009},
    {"yz250f(2013)", "250f", yamaha, 2013},
    {"yz250f(2016)", "250f", yamaha, 2016},
    {"yz250f(2017)", "250f", yamaha, 2017},
    {"yz250f(2018)", "250f", yamaha, 2018},
    {"yz250(2012)", "250", yamaha, 2012},
    {"yz450f(2011)", "450f", yamaha, 2011},
    {"yz450f(2013)", "450f", yamaha, 2013},
    {"yz450f(2016)", "450f", yamaha, 2016},
    {"yz450f(2017)", "450f", yamaha, 2017},
    {"yz450f(2018)", "450f", yamaha, 2018},
    {"125sx", "125", ktm, 0},
    {"250sxf(2009)", "250f", ktm, 2009},
    {"250sxf(2013)", "250f", ktm, 2013},
    {"250sxf(2016)", "250f", ktm, 2016},
    {"250sxf(2017)", "250f", ktm, 2017},
    {"250sxf(2018)", "250f", ktm, 2018},
    {"250sx(2012)", "250", ktm, 2012},
    {"350sxf(2011)", "450f", ktm, 2011},
    {"350sxf(2013)", "250f", ktm, 2013},
    {"350sxf(2017)", "250f", ktm, 2017},
    {"450sxf(2011)", "450f", ktm, 2011},
    {"450sxf(2013)", "450f", ktm, 2013},
    {"450sxf(2016)", "450f", ktm, 2016},
    {"450sxf(2017)", "450f", ktm, 2017},
    {"450sxf(2018)", "450f", ktm, 2018},
    {"fc250(2017)", "250f", husqvarna, 2017},
    {"fc250(2018)", "250f", husqvarna, 2018},
    {"fc450(2017)", "450f", husqvarna, 2017},
    {"fc450(2018)", "450f", husqvarna, 2018},
    {"rs50cr", "50", mini, 0},
    {"rs50kx", "50", mini, 0},
    {"rs50rm", "50", mini, 0},
    {"rs50yz", "50", mini, 0},
};

// Per-maker steps (see the comment at the top).
struct MakerSteps {
    float weight, spring, power, gearing;
};
const MakerSteps maker_steps[] = {
    {0, 0, 0, 0},          // honda
    {1, 1, 1, 1},          // kawasaki
    {0.5f, 0, -1, 0.5f},   // suzuki
    {1.5f, 1, 0.5f, -1},   // yamaha
    {-1.5f, -1, 1.5f, 0},  // ktm
    {-1, -1, 1, 0.5f},     // husqvarna
    {0, 0, 0, 0},          // minicross
};

// The measured start of the closed-throttle table (0 ... 8000 rpm).
const float cr125_closed_start[17] = {2,     2,     1,     0,     -1,    -1.2f, -1.4f, -1.6f, -1.8f,
                                      -2,    -2.25f, -2.5f, -2.75f, -3,   -3.33f, -3.67f, -4};
const float cr125_open[torque_table_size] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.454f, 10.218f, 10.329f, 10.666f, 11.405f, 12.465f,
    13.262f, 14.15f, 14.764f, 15.812f, 15.966f, 15.906f, 15.756f, 15.117f, 12.736f, 2.101f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11, -11};

// Above 8000 rpm the drag grows by 1 per entry down to -10, then by 1 every
// two entries, ending at -23.
void fill_cr125_closed(float* t) {
    for (int i = 0; i < 17; i++) t[i] = cr125_closed_start[i];
    for (int i = 17; i < torque_table_size; i++) t[i] = i <= 22 ? -5.0f - (float)(i - 17) : -10.0f - (float)((i - 22) / 2);
}

// Piecewise-linear table through KNOTS (rpm, torque) up to the limiter; above
// the last knot the torque falls by 1 lbf·ft per 1000 rpm (the limiter).
struct Knot {
    float rpm, torque;
};
void fill_from_knots(float* t, const Knot* knots, int count, float scale, float rpm_stretch) {
    for (int i = 0; i < torque_table_size; i++) {
        float rpm = (float)i * 500.0f / rpm_stretch;
        float v;
        if (rpm >= knots[count - 1].rpm) {
            v = knots[count - 1].torque - (rpm - knots[count - 1].rpm) * 0.001f;
            t[i] = std::floor(v * 2.0f + 0.5f) * 0.5f;
            continue;
        }
        int k = 1;
        while (k < count - 1 && knots[k].rpm <= rpm) k++;
        const Knot& a = knots[k - 1];
        const Knot& b = knots[k];
        float f = (rpm - a.rpm) / (b.rpm - a.rpm);
        v = a.torque + f * (b.torque - a.torque);
        t[i] = v > 0 ? v * scale : v;
    }
}

// Engine braking of a four-stroke: a little drive at idle, then a drag that
// grows with rpm and with the engine's size.
void fill_engine_braking(float* t, float drag_per_1000, float base) {
    for (int i = 0; i < torque_table_size; i++) {
        float rpm = i * 500.0f;
        if (rpm < 1500) t[i] = 2.0f - rpm / 750.0f;
        else t[i] = -(base + drag_per_1000 * (rpm - 1500) / 1000.0f);
    }
}

const Knot knots_250f[] = {{0, 4},       {2000, 6},     {4000, 9},    {6000, 13},  {8000, 16.5f}, {10000, 19},
                           {11000, 19.5f}, {12500, 18}, {13500, 15.5f}, {14000, 3}, {14500, 0}};
const Knot knots_450f[] = {{0, 8},     {2000, 16},   {4000, 25},   {6000, 31}, {7500, 34}, {9000, 32},
                           {10500, 28}, {11500, 24}, {12000, 3},   {12500, 0}};
const Knot knots_50[] = {{0, 0.8f},   {3000, 1.2f},  {6000, 1.8f}, {9000, 2.4f},
                         {10500, 2.5f}, {12000, 2.0f}, {12500, 0.3f}, {13000, 0}};

// The shared chassis, wheels, linkage and rider; only masses and springs
// change between rows.
void fill_common(BikeRecord& b) {
    b.front = WheelSpec{0, 1.09f, 1.11f, 0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f};
    b.rear = WheelSpec{0, 1.04f, 6, 0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f};
    const float frame_pos[3] = {0, 1.98f, 3.6f}, box[3] = {0.833333f, 1.666667f, 1.666667f};
    const float fu[3] = {0, 2.9f, 2.16f}, sa[3] = {0, 1.34f, 4.99f}, pv[3] = {0, 1.6f, 4.08f},
                fl[3] = {0, 1.77f, 1.59f};
    memcpy(b.frame_pos, frame_pos, sizeof frame_pos);
    memcpy(b.frame_box, box, sizeof box);
    memcpy(b.fork_upper_pos, fu, sizeof fu);
    memcpy(b.swingarm_pos, sa, sizeof sa);
    memcpy(b.pivot_pos, pv, sizeof pv);
    memcpy(b.fork_lower_pos, fl, sizeof fl);
    b.fork_spacing = 0.833333f;
    b.fork_tube_length = 3;
    b.fork_preload[0] = 0;
    b.fork_preload[1] = 0.083333f;
    b.fork_air_gap[0] = 0.416667f;
    b.fork_air_gap[1] = 0.25f;
    b.fork_travel = 1;
    b.shock_preload[0] = 0;
    b.shock_preload[1] = 0.333333f;
    b.link_k0 = 0.283652f;
    b.link_k1 = 0.413386f;
    b.swingarm_travel = 0.530304f;
    b.link_k3 = 0.75f;
    b.link_k4 = 0.315039f;
    b.link_k5 = 0.460479f;
    b.link_k6 = 0.607049f;
    b.drive_stiffness = 7500;
    b.drive_damping = 0.75f;
    const float dir[3] = {0, 0.083333f, 0.083333f}, rest[3] = {0, 4.5f, 4.12f};
    memcpy(b.rider_slide_dir, dir, sizeof dir);
    memcpy(b.rider_rest, rest, sizeof rest);
    b.rider_slide_min = -0.666667f;
    b.rider_slide_max = 0.5f;
    RiderPose& p = b.pose;
    p = RiderPose{{0, 0.808383f, -0.943369f},
                  {{-0.556f, 0.580375f, -0.654514f}, {0.556f, 0.580375f, -0.654514f}},
                  {{-0.269f, -0.570887f, 0.670607f}, {0.269f, -0.570887f, 0.670607f}},
                  {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}},
                  {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}},
                  0.9f,
                  1.15f,
                  1.328f,
                  1.701f,
                  {{-1.456f, 0.875f, 0.01f},
                   {1.456f, 0.875f, 0.01f},
                   {-0.556f, 0.875f, 0.01f},
                   {0.556f, 0.875f, 0.01f},
                   {-0.269f, -2.208f, 0.01f},
                   {0.269f, -2.208f, 0.01f},
                   {-0.269f, -0.88f, 0.01f},
                   {0.269f, -0.88f, 0.01f},
                   {0, -0.88f, 0.01f}}};
}

// The model prefix of a row: "yz250f(2017)" -> "yz250fv2017".
void model_prefix(const char* name, char* out, int size) {
    int j = 0;
    for (const char* s = name; *s && j < size - 1; s++) {
        if (*s == '(') out[j++] = 'v';
        else if (*s != ')') out[j++] = *s;
    }
    out[j] = 0;
}

void fill_files(BikeRecord& b) {
    char p[32];
    model_prefix(b.model, p, sizeof p);
    const char* own[bike_file_count] = {nullptr};
    char names[bike_file_count][64];
    snprintf(names[file_frame_model], 64, "@%s_frame.jm", p);
    snprintf(names[file_bike_texture], 64, "@%s.png", p);
    snprintf(names[file_fork_upper_model], 64, "@%s_fork_upper.jm", p);
    snprintf(names[file_fork_lower_model], 64, "@%s_fork_lower.jm", p);
    snprintf(names[file_swingarm_model], 64, "@%s_swingarm.jm", p);
    snprintf(names[file_side_plates_model], 64, "@%s_side_plates.jm", p);
    snprintf(names[file_front_plate_model], 64, "@%s_front_plate.jm", p);
    for (int i : {file_frame_model, file_bike_texture, file_fork_upper_model, file_fork_lower_model,
                  file_swingarm_model, file_side_plates_model, file_front_plate_model})
        own[i] = names[i];
    own[file_frame_shape] = "@generic_frame.shp";
    own[file_fork_upper_shape] = "@generic_fork_upper.shp";
    own[file_fork_lower_shape] = "@generic_fork_lower.shp";
    own[file_swingarm_shape] = "@generic_swingarm.shp";
    own[file_front_wheel_model] = "@front_wheel.jm";
    own[file_front_wheel_shape] = "@front_wheel.shp";
    own[file_rear_wheel_model] = "@rear_wheel.jm";
    own[file_rear_wheel_shape] = "@rear_wheel.shp";
    own[file_wheel_texture] = "@wheels.png";
    own[file_rider_head_model] = "@rider_head.jm";
    own[file_rider_head_texture] = "@rider_head.png";
    own[file_rider_body_model] = "@rider_body.jm";
    own[file_rider_body_fp_model] = "@rider_body_fp.jm";
    own[file_rider_shape] = "@generic_rider.shp";
    own[file_rider_body_texture] = "@rider_body.png";
    own[file_rider_plate_model] = "@rider_plate.jm";
    for (int i = 0; i < bike_file_count; i++) snprintf(b.files[i], sizeof b.files[i], "%s", own[i]);
}

// How a template's torque tables are made.
enum TorqueRecipe {
    torque_cr125,           // the measured cr125 tables
    torque_four_stroke,     // engine braking, and the open curve through knots
    torque_two_stroke_250,  // the cr125 tables resampled and scaled
};

// What a template sets on top of the shared chassis (see the comment at the
// top). Masses in slugs, spring rates in lbf/ft, torques in lbf·ft.
struct Template {
    const char* measured;  // the row copied exactly, or null
    float frame_mass, fork_mass, swingarm_mass;
    float fork_rate[2], shock_rate[2];
    DampingBase fork_damping, shock_damping;
    float primary_ratio, front_teeth, rear_teeth;
    float gears[6];
    float engine_inertia;
    TorqueRecipe torque;
    // Four-stroke: the drag per 1000 rpm and at 1500 rpm, the scale of its
    // first three (idle) entries, the knots of the open curve, its torque
    // scale and rpm stretch. Two-stroke 250: the rpm factor the cr125
    // curves are sampled at, and the scales of the open curve's drive and
    // the closed curve's drag.
    float drag_per_1000, drag_base, idle_scale;
    const Knot* knots;
    int knot_count;
    float knot_scale, rpm_stretch;
    float rpm_factor, open_scale, closed_drag_scale;
    float shift_down_rpm, shift_up_rpm, third_rpm;
    float rider_mass;
};

enum TemplateIndex { template_125, template_250f, template_450f, template_250, template_50, template_350 };
const Template templates[] = {
    // The three measured bikes.
    {"cr125", 3.65375f, 0.739688f, 0.541875f, {322.545f, 860.120f}, {1814.32f, 4502.19f}, {60, 60, 30, 30},
     {800, 200, 600, 150}, 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, 0.004883f,
     torque_cr125, 0, 0, 1, nullptr, 0, 1, 1, 1, 1, 1, 9400, 12000, 12750, 4.6875f},
    {"yz250f(2017)", 4.24f, 0.703125f, 0.504375f, {335.984f, 873.560f}, {2217.50f, 4905.37f}, {60, 60, 30, 30},
     {800, 200, 600, 150}, 3.352941f, 13, 50, {2.142857f, 1.75f, 1.444445f, 1.222222f, 1.041667f, -1}, 0.004883f,
     torque_four_stroke, 0.95f, 0.5f, 1, knots_250f, (int)std::size(knots_250f), 1, 1, 1,
     1, 1, 8000, 12500, 13250, 4.6875f},
    {"crf450(2011)", 4.735f, 0.703125f, 0.5025f, {376.303f, 913.878f}, {2486.29f, 5174.16f}, {60, 60, 32, 30},
     {800, 200, 650, 150}, 2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}, 0.00885f,
     torque_four_stroke, 1.3f, 1.0f, 1, knots_450f, (int)std::size(knots_450f), 1, 1, 1,
     1, 1, 6000, 10500, 12000, 5.46875f},
    // The two-stroke 250: the cr125 chassis 0.3 slug heavier with stiffer
    // springs, a taller five-speed box, the cr125 curves at 0.82 of their
    // rpm with 1.75 times the drive.
    {nullptr, 3.65375f + 0.3f, 0.72f, 0.52f, {322.545f + 2 * fork_spring_step, 860.120f + 2 * fork_spring_step},
     {1814.32f + 6 * shock_spring_step, 4502.19f + 6 * shock_spring_step}, {60, 60, 31, 30}, {800, 200, 625, 150},
     2.8f, 13, 50, {1.928571f, 1.611111f, 1.35f, 1.142857f, 1.0f, -1}, 0.0065f, torque_two_stroke_250, 0, 0, 1,
     nullptr, 0, 1, 1, 0.82f, 1.75f, 1.3f, 6500, 9000, 9500, 4.6875f},
    // The minicross: a light chassis and rider, soft springs, a small
    // engine geared low.
    {nullptr, 1.55f, 0.4f, 0.3f, {16 * fork_spring_step, 56 * fork_spring_step},
     {16 * shock_spring_step, 56 * shock_spring_step}, {40, 40, 20, 20}, {500, 120, 380, 100}, 4.0f, 12, 50,
     {2.6f, 2.0f, 1.6f, 1.3f, 1.1f, -1}, 0.0015f, torque_four_stroke, 0.2f, 0.2f, 0.25f, knots_50,
     (int)std::size(knots_50), 1, 1, 1, 1, 1, 7000, 11000, 12000, 3.125f},
    // The 350: the 450 chassis with a smaller engine that revs higher.
    {nullptr, 4.55f, 0.703125f, 0.5025f, {376.303f, 913.878f}, {2486.29f, 5174.16f}, {60, 60, 32, 30},
     {800, 200, 650, 150}, 3.0f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}, 0.0068f,
     torque_four_stroke, 1.1f, 0.8f, 1, knots_450f, (int)std::size(knots_450f), 0.82f,
     1.15f, 1, 1, 1, 7500, 12000, 13000, 4.6875f},
};

// The torque tables of a template.
void fill_torque(BikeRecord& b, const Template& t) {
    switch (t.torque) {
    case torque_cr125:
        fill_cr125_closed(b.closed_torque);
        memcpy(b.open_torque, cr125_open, sizeof cr125_open);
        break;
    case torque_four_stroke:
        fill_engine_braking(b.closed_torque, t.drag_per_1000, t.drag_base);
        if (t.idle_scale != 1)
            for (int i = 0; i < 3; i++) b.closed_torque[i] = b.closed_torque[i] * t.idle_scale;
        fill_from_knots(b.open_torque, t.knots, t.knot_count, t.knot_scale, t.rpm_stretch);
        break;
    case torque_two_stroke_250: {
        float closed_cr125[torque_table_size];
        fill_cr125_closed(closed_cr125);
        for (int i = 0; i < torque_table_size; i++) {
            // The cr125 curves at rpm / factor (linear between entries).
            float s = i / t.rpm_factor;
            int k = (int)s;
            float f = s - k;
            int k1 = k + 1 < torque_table_size ? k + 1 : torque_table_size - 1;
            if (k >= torque_table_size - 1) k = k1 = torque_table_size - 1, f = 0;
            float open = cr125_open[k] + f * (cr125_open[k1] - cr125_open[k]);
            float closed = closed_cr125[k] + f * (closed_cr125[k1] - closed_cr125[k]);
            b.open_torque[i] = open > 0 ? open * t.open_scale : open;
            b.closed_torque[i] = closed > 0 ? closed : closed * t.closed_drag_scale;
        }
        break;
    }
    }
}

// The shared chassis with a template's masses, springs, gearing and engine.
void apply_template(BikeRecord& b, const Template& t) {
    fill_common(b);
    b.frame_mass = t.frame_mass;
    b.fork_mass = t.fork_mass;
    b.swingarm_mass = t.swingarm_mass;
    memcpy(b.fork_rate, t.fork_rate, sizeof b.fork_rate);
    memcpy(b.shock_rate, t.shock_rate, sizeof b.shock_rate);
    b.fork_damping = t.fork_damping;
    b.shock_damping = t.shock_damping;
    b.primary_ratio = t.primary_ratio;
    b.front_teeth = t.front_teeth;
    b.rear_teeth = t.rear_teeth;
    memcpy(b.gears, t.gears, sizeof b.gears);
    b.engine_inertia = t.engine_inertia;
    fill_torque(b, t);
    b.shift_down_rpm = t.shift_down_rpm;
    b.shift_up_rpm = t.shift_up_rpm;
    b.third_rpm = t.third_rpm;
    b.rider_mass = t.rider_mass;
}

// The template a row starts from: its engine class's, except that the
// 350sxf rows use the 350 whichever class they are listed in.
const Template& template_for(const RowSpec& r) {
    if (!strncmp(r.name, "350sxf", 6)) return templates[template_350];
    static const struct {
        const char* engine_class;
        TemplateIndex index;
    } by_class[] = {{"125", template_125}, {"250f", template_250f}, {"450f", template_450f}, {"250", template_250}};
    for (const auto& c : by_class)
        if (!strcmp(r.engine_class, c.engine_class)) return templates[c.index];
    return templates[template_50];
}

// The reference year of each template, for the per-year steps.
int reference_year(const char* engine_class) {
    if (!strcmp(engine_class, "250f")) return 2017;
    if (!strcmp(engine_class, "450f")) return 2011;
    return 2010;
}

void make_row(BikeRecord& b, const RowSpec& r) {
    memset(&b, 0, sizeof b);
    const Template& t = template_for(r);
    apply_template(b, t);
    snprintf(b.model, sizeof b.model, "%s", r.name);
    snprintf(b.engine_class, sizeof b.engine_class, "%s", r.engine_class);
    fill_files(b);
    // The measured rows are copied exactly.
    if (t.measured && !strcmp(t.measured, r.name)) return;

    const MakerSteps& m = maker_steps[r.maker];
    float years = r.year ? (float)(r.year - reference_year(r.engine_class)) : 0.0f;
    float mass_factor = 1 + 0.012f * m.weight - 0.004f * years;
    b.frame_mass *= mass_factor;
    b.swingarm_mass *= 1 + 0.01f * m.weight;
    b.fork_rate[0] += m.spring * fork_spring_step;
    b.fork_rate[1] += m.spring * fork_spring_step;
    b.shock_rate[0] += m.spring * shock_spring_step;
    b.shock_rate[1] += m.spring * shock_spring_step;
    float power = 1 + 0.02f * m.power + 0.006f * years;
    for (int i = 0; i < torque_table_size; i++)
        if (b.open_torque[i] > 0) b.open_torque[i] *= power;
    float gearing = 1 + 0.01f * m.gearing;
    for (float& g : b.gears)
        if (g > 0) g *= gearing;
    // A maker's sprockets: one tooth more on the rear for the bikes geared
    // shorter.
    if (m.gearing > 0.75f) b.rear_teeth += 1;
}

struct Catalogue {
    BikeRecord records[bike_count];
    bool built = false;
};
Catalogue g_catalogue;

// Menu order: the 450 class newest first (makers alphabetically within a
// year), the 350s, the two-stroke 250s, the 250 four-strokes, then the
// 125s and the minicross bikes.
const char* const menu_names[bike_count] = {
    "450sxf(2018)", "crf450(2018)", "fc450(2018)", "kx450f(2018)", "rmz450(2018)", "yz450f(2018)",
    "450sxf(2017)", "crf450(2017)", "fc450(2017)", "kx450f(2017)", "rmz450(2017)", "yz450f(2017)",
    "450sxf(2016)", "crf450(2016)", "kx450f(2016)", "rmz450(2016)", "yz450f(2016)",
    "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)",
    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)",
    "350sxf(2017)", "350sxf(2013)", "350sxf(2011)",
    "250sx(2012)", "yz250(2012)", "rm250(2008)", "cr250(2007)", "kx250(2006)",
    "250sxf(2018)", "crf250(2018)", "fc250(2018)", "kx250f(2018)", "rmz250(2018)", "yz250f(2018)",
    "250sxf(2017)", "crf250(2017)", "fc250(2017)", "kx250f(2017)", "rmz250(2017)", "yz250f(2017)",
    "250sxf(2016)", "crf250(2016)", "kx250f(2016)", "rmz250(2016)", "yz250f(2016)",
    "250sxf(2013)", "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)",
    "250sxf(2009)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
    "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
    "125sx", "cr125", "kx125", "rm125", "yz125", "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};

struct Menu {
    int entries[bike_count];
    char paint_prefix[bike_count][24];
    bool built = false;
};
Menu g_menu;

void build_menu() {
    if (g_menu.built) return;
    for (int i = 0; i < bike_count; i++) g_menu.entries[i] = bike_find(menu_names[i]);
    for (int b = 0; b < bike_count; b++) {
        const RowSpec& r = rows[b];
        char* out = g_menu.paint_prefix[b];
        if (r.maker == mini) {
            // The minicross bikes wear the paints of their maker's 125.
            snprintf(out, 24, "%.2s125-", r.name + 4);
        } else if (!r.year || !strncmp(r.name, "yz250f_se", 9)) {
            int n = (int)(strchr(r.name, '(') ? strchr(r.name, '(') - r.name : (long)strlen(r.name));
            snprintf(out, 24, "%.*s-", n, r.name);
        } else {
            // 2018 models kept the 2016 bodywork and share its paints.
            int n = (int)(strchr(r.name, '(') - r.name);
            snprintf(out, 24, "%.*sv%d-", n, r.name, r.year == 2018 ? 2016 : r.year);
        }
    }
    g_menu.built = true;
}
}  // namespace

const BikeRecord* bike_catalogue() {
    if (!g_catalogue.built) {
        for (int i = 0; i < bike_count; i++) make_row(g_catalogue.records[i], rows[i]);
        g_catalogue.built = true;
    }
    return g_catalogue.records;
}

int bike_find(const char* name) {
    const BikeRecord* c = bike_catalogue();
    for (int i = 0; i < bike_count; i++)
        if (!strcmp(c[i].model, name)) return i;
    return -1;
}

int bike_find_or_fallback(const char* name) {
    int i = bike_find(name);
    if (i >= 0) return i;
    const BikeRecord* c = bike_catalogue();
    const char* want = strstr(name, "125") ? "125" : "250f";
    for (i = 0; i < bike_count; i++)
        if (strstr(c[i].model, want)) break;
    show_message("bike info for '%.20s' not found using '%.20s' instead", name, c[i].model);
    return i;
}

int bike_menu_count() { return bike_count; }

int bike_menu_entry(int i) {
    build_menu();
    return i >= 0 && i < bike_count ? g_menu.entries[i] : -1;
}

int bike_menu_find(const char* name) {
    build_menu();
    int b = bike_find(name);
    for (int i = 0; i < bike_count && b >= 0; i++)
        if (g_menu.entries[i] == b) return i;
    return -1;
}

const char* bike_paint_prefix(int bike) {
    build_menu();
    return bike >= 0 && bike < bike_count ? g_menu.paint_prefix[bike] : "";
}

const char* bike_alias(const char* name) {
    static const char* const aliases[][2] = {
        {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};
    for (const auto& a : aliases)
        if (!strcmp(name, a[0])) return a[1];
    return name;
}
