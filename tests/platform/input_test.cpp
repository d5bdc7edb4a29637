/*
 * Runs the input layer through its public calls: control names resolve to codes and back, fake
 * devices expose buttons and axes by name, raw axis readings map onto ranges, and the bindings in
 * g_config fold into a control vector, follow key events and are set by calibration. Fake devices
 * read their axes from fake_axes, so a test changes a reading by writing the array. The fixture
 * calls input_shutdown before and after each of its tests.
 */
#include "core/config.h"
#include "platform/controls.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A scripted device: axis values and button count set by the test.
int fake_axes[4];
// Every fake device shares fake_axes, so the device argument is ignored and axis must stay below
// 4.
int fake_read_axis(InputDevice*, int axis) { return fake_axes[axis]; }

InputDevice fake_device(const char* name, int buttons, int axes) {
    InputDevice d{};
    snprintf(d.name, sizeof d.name, "%s", name);
    d.buttons = buttons;
    d.axes = axes;
    d.read_axis = fake_read_axis;
    return d;
}

struct InputFixture : ::testing::Test {
    void SetUp() override { input_shutdown(); }
    void TearDown() override { input_shutdown(); }
};
}  // namespace

// Case and the separators space, tab and underscore do not matter. A hex name gives 0x1000 plus
// its value, so 0x1c is 0x101C, while 0x200 gives 0. An alias takes its target's code, and unknown
// or empty names give 0.
TEST_F(InputFixture, ControlNamesResolveInOrder) {
    input_add_alias("cursor-left", "Mouse Left");
    struct Case {
        const char* name;
        unsigned code;
    } cases[] = {
        {"right ctrl", 0x111D}, {"Right Ctrl", 0x111D}, {"left_shift", 0x102A}, {"LEFT\tSHIFT", 0x102A},
        {"0x1c", 0x101C},       {"0x200", 0},           {"x", 0x102D},          {"X", 0x102D},
        {"up", 0x1148},         {"enter", 0x101C},      {"esc", 0x1001},        {"pause", 0x1045},
        {"\\", 0x102B},         {"/", 0x1035},          {"[", 0x101A},          {".", 0x1034},
        {"keypad enter", 0x111C}, {"page up", 0x1149},  {"Close", 0xDEAD},      {"close", 0xDEAD},
        {"Mouse Right", 0x2002}, {"cursor-left", 0x2000}, {"no such key", 0},   {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(control_code(c.name), c.code) << c.name;
}

// The name written back may differ in spelling from the one given; only the code must survive the
// round trip. A key code with no name prints as its hex offset from 0x1000.
TEST_F(InputFixture, NamesOfCodesRoundTrip) {
    char buf[128];
    for (const char* name : {"Right Ctrl", "Left Shift", "Close", "Mouse Middle", "F12", "Keypad 5"}) {
        unsigned code = control_code(name);
        ASSERT_NE(code, 0u) << name;
        EXPECT_EQ(control_code(control_name(code, buf, sizeof buf)), code) << name;
    }
    EXPECT_STREQ(control_name(0x1000 + 0x1ff, buf, sizeof buf), "0x1ff");
}

// A button code is the device id ORed with the button index, written Name.key[i] or Name button i.
// Index 12 on a 12-button device, a negative index or an unknown device gives 0. axis_open returns
// -1 in the same cases, and axis_read goes through fake_read_axis.
TEST_F(InputFixture, DeviceButtonsAndAxes) {
    InputDevice* pad = input_add_device(fake_device("Wheel", 12, 3));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(control_code("Wheel.key[3]"), pad->id | 3);
    EXPECT_EQ(control_code("Wheel button 11"), pad->id | 11);
    EXPECT_EQ(control_code("Wheel button 12"), 0u);  // beyond its buttons
    EXPECT_EQ(control_code("Wheel.key[-1]"), 0u);
    EXPECT_EQ(control_code("Pedals.key[0]"), 0u);
    char buf[128];
    EXPECT_STREQ(control_name(pad->id | 3, buf, sizeof buf), "Wheel button 3");
    EXPECT_GT(pad->open_count, 0);  // a resolved button keeps its device open
    fake_axes[2] = -16384;
    int h = axis_open("Wheel axis 2");
    ASSERT_GE(h, 0);
    EXPECT_EQ(axis_read(h), -16384);
    EXPECT_EQ(axis_open("Wheel.axis[3]"), -1);
    EXPECT_EQ(axis_open("Wheel.axis[-2]"), -1);
    axis_close(h);
}

TEST_F(InputFixture, DeviceIdsAndNames) {
    unsigned none[1] = {0};
    // "ab": even bytes sum to 'a', odd to 'b'.
    EXPECT_EQ(device_id_for_name("ab", none, 0), ((unsigned)('b' * 256 + 'a') << 16) & 0x7fff0000u);
    unsigned taken[] = {device_id_for_name("ab", none, 0)};
    EXPECT_EQ(device_id_for_name("ab", taken, 1), taken[0] + 0x10000);
    // Even the empty name gets a nonzero id.
    EXPECT_NE(device_id_for_name("", none, 0), 0u);
    // With a Gamepad registered, the next free name is Gamepad#2; registering that as well moves
    // the suggestion on to Gamepad#3.
    input_add_device(fake_device("Gamepad", 4, 2));
    char name[128];
    device_unique_name("Gamepad", name, sizeof name);
    EXPECT_STREQ(name, "Gamepad#2");
    input_add_device(fake_device(name, 4, 2));
    device_unique_name("Gamepad", name, sizeof name);
    EXPECT_STREQ(name, "Gamepad#3");
    EXPECT_NE(input_device(0)->id, input_device(1)->id);
}

// The first alias keeps its target, so thing stays on Mouse Left, 0x2000.
TEST_F(InputFixture, SecondAliasIsRefused) {
    input_add_alias("thing", "Mouse Left");
    input_add_alias("thing", "Mouse Right");
    EXPECT_EQ(control_code("thing"), 0x2000u);
}

TEST(AnalogueRange, MapsAndClamps) {
    struct Case {
        int raw;
        float low, high, expected;
    } cases[] = {
        {0, 0, 1, 0},          {16384, 0, 1, 0.5f},  {32767, 0, 1, 32767 / 32768.0f}, {-32768, 0, 1, 0},
        {0, 1, 0, 1},          {16384, 1, 0, 0.5f},  {8192, 1, 0, 0.75f},             {16384, 0.5f, 0.5f, 0},
        {-16384, -0.5f, -1, 0}, {-32768, -0.5f, -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(analogue_value(c.raw, c.low, c.high), c.expected) << c.raw << " " << c.low << " " << c.high;
}

// Paired bindings fold into one signed value: steer is left 1 minus right 0.25 = 0.75. Downshift
// alone gives shift -1, and lean forward alone gives lean -1.
TEST_F(InputFixture, ControlVectorFoldsBindings) {
    config_defaults();
    g_config.left_key.value = 1;
    g_config.right_key.value = 0.25f;
    g_config.throttle_key.value = 1;
    g_config.downshift_key.value = 1;
    g_config.lean_forward_key.value = 1;
    ControlVector v = controls_build_vector();
    EXPECT_FLOAT_EQ(v.v[control_steer], 0.75f);
    EXPECT_FLOAT_EQ(v.v[control_throttle], 1);
    EXPECT_FLOAT_EQ(v.v[control_shift], -1);
    EXPECT_FLOAT_EQ(v.v[control_lean], -1);
    EXPECT_FLOAT_EQ(v.v[control_clutch], 0);
}

TEST_F(InputFixture, DigitalBindingsFollowPressAndRelease) {
    config_defaults();
    controls_open();
    unsigned x = control_code("x");
    controls_route_event(x, true);
    EXPECT_EQ(g_config.throttle_key.value, 1);
    controls_route_event(x, false);
    EXPECT_EQ(g_config.throttle_key.value, 0);
    controls_close();
}

// The aliases are added before controls_open, so cursor-left and cursor-right resolve to the mouse
// codes when it fills g_fixed_controls.
TEST_F(InputFixture, FixedControlsTakeTheCodesOfTheirNames) {
    config_defaults();
    input_add_alias("cursor-left", "Mouse Left");
    input_add_alias("cursor-right", "Mouse Right");
    controls_open();
    const FixedControls& f = g_fixed_controls;
    struct Case {
        unsigned code, expected;
        const char* name;
    } cases[] = {
        {f.up, 0x1148, "up"},           {f.down, 0x1150, "down"},
        {f.left, 0x114B, "left"},       {f.right, 0x114D, "right"},
        {f.enter, 0x101C, "enter"},     {f.keypad_enter, 0x111C, "keypad enter"},
        {f.esc, 0x1001, "esc"},         {f.pause, 0x1045, "pause"},
        {f.cursor_left, 0x2000, "cursor-left"}, {f.cursor_right, 0x2002, "cursor-right"},
        {f.page_up, 0x1149, "page up"}, {f.page_down, 0x1151, "page down"},
        {f.close, 0xDEAD, "close"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.name;
    controls_close();
}

// A key pressed during calibration binds that key, but only at a later tick: the tick 0.1 s after
// the press leaves calibration running, and the one 0.3 s after ends it. The fixed escape control
// ends calibration at once.
TEST_F(InputFixture, CalibrationBindsTheAxisThatMoves) {
    config_defaults();
    InputDevice* pad = input_add_device(fake_device("Stick", 2, 2));
    ASSERT_NE(pad, nullptr);
    fake_axes[0] = 0;
    fake_axes[1] = 0;
    controls_open();
    Binding* b = &g_config.throttle_key;
    calibration_start(b, 100.0);
    EXPECT_TRUE(calibration_running());
    // The fake device's axes are not listed yet, so a key decides.
    calibration_key(control_code("q"), 100.1);
    calibration_tick(100.2);
    EXPECT_TRUE(calibration_running());
    calibration_tick(100.4);
    EXPECT_FALSE(calibration_running());
    EXPECT_STREQ(b->control_name, "Q");
    calibration_start(b, 200.0);
    calibration_key(g_fixed_controls.esc, 200.1);
    EXPECT_FALSE(calibration_running());

    // With the device's axes listed, the one pushed past half its travel
    // and held there for a quarter second is bound, its range cut by a
    // sixteenth at each end; the other stays free.
    input_list_axes(pad);
    ASSERT_EQ(axis_name_count(), 2);
    EXPECT_STREQ(axis_name(1), "Stick axis 1");
    calibration_start(b, 300.0);
    fake_axes[1] = 16384;  // half travel: not yet far enough
    calibration_tick(300.1);
    calibration_tick(300.5);
    EXPECT_TRUE(calibration_running());
    // 32000 is past half travel. Calibration stays running at 300.6 and 300.8 and binds the axis
    // at 300.9, 0.3 s after the reading settled.
    fake_axes[1] = 32000;
    calibration_tick(300.6);
    calibration_tick(300.8);
    EXPECT_TRUE(calibration_running()) << "still moving a quarter second ago";
    calibration_tick(300.9);
    EXPECT_FALSE(calibration_running());
    EXPECT_STREQ(b->axis_name, "Stick axis 1");
    EXPECT_EQ(b->control_name, nullptr);
    // A sixteenth of the observed travel 32000/32768 = 0.9766 is trimmed at each end, so low is
    // 0.061 and high is 0.9155.
    EXPECT_FLOAT_EQ(b->low, 32000 / 32768.0f / 16);
    EXPECT_FLOAT_EQ(b->high, 32000 / 32768.0f * 15 / 16);
    EXPECT_EQ(axis_read(b->axis), 32000);
    // Reading 32000 lies above high and clamps to 1; reading 0 lies below low and clamps to 0.
    controls_read_analogue();
    EXPECT_FLOAT_EQ(b->value, 1);
    fake_axes[1] = 0;
    controls_read_analogue();
    EXPECT_FLOAT_EQ(b->value, 0);
    controls_close();
}
