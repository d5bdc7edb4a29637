// Input devices and control names. Every input is a control with a stable
// name and an integer code: typed characters 0..255, keys 0x1000 + set-1
// scan code, mouse buttons 0x2000..0x2002, "Close" 0xDEAD, and device
// buttons (device id | button). Analogue axes are read by name.
#pragma once

struct Window;

constexpr unsigned control_key_base = 0x1000;
constexpr unsigned control_mouse_left = 0x2000;
constexpr unsigned control_mouse_middle = 0x2001;
constexpr unsigned control_mouse_right = 0x2002;
constexpr unsigned control_close = 0xDEAD;
constexpr int max_input_devices = 32;
constexpr int max_open_axes = 64;

// An input device: a game controller, a joystick, the mouse, the cursor.
struct InputDevice {
    char name[128];
    unsigned id;
    int buttons, axes;
    int open_count;
    bool (*open)(InputDevice* d);       // open count 0 -> 1; may fail
    void (*close)(InputDevice* d);      // open count back to 0
    int (*read_axis)(InputDevice* d, int axis);
    void (*poll)(InputDevice* d, Window* w);  // posts button changes as events
    void (*destroy)(InputDevice* d);
    void* impl;
};

// Discovers the devices when the window opens (controllers, joysticks, the
// mouse, the cursor) and registers the aliases.
void input_discover();
// Destroys every device (closing the open ones first).
void input_shutdown();
// Adds a device to the list (discovery, and tests); it gets an id from its
// name. Returns the stored record, or null when the list is full.
InputDevice* input_add_device(const InputDevice& device);
// Lists the device's axes as "NAME axis N" for the axis calibration
// (discovery does it for controllers and joysticks).
void input_list_axes(const InputDevice* d);
int input_device_count();
InputDevice* input_device(int i);
// Polls every open device that has a poll operation (the event queue is empty).
void input_poll_devices(Window* w);
// Extra SDL controller mappings from a "gamecontrollerdb.txt" file.
void input_add_controller_mappings(const char* path);

// A game controller's buttons are its XInput bits (its codes: id | bit).
enum PadButton {
    pad_dpad_up = 0,
    pad_dpad_down = 1,
    pad_dpad_left = 2,
    pad_dpad_right = 3,
    pad_start = 4,
    pad_back = 5,
    pad_a = 12,
    pad_b = 13,
    pad_x = 14,
    pad_y = 15,
};
// The button (PadButton) a game controller ("XInputGamepadN") press or
// release of CODE stands for, or -1 when CODE is no controller's.
int pad_button(unsigned code);

// The device id from a name: sums of the even and odd bytes, then increased
// by 0x10000 while it is 0 or already taken.
unsigned device_id_for_name(const char* name, const unsigned* taken, int taken_count);
// A free device name: BASE, else BASE#2, BASE#3, ...
void device_unique_name(const char* base, char* out, int size);

// Aliases ("cursor-x" -> "cursor.axis[0]", ...). A second alias for a name
// is refused with a log line.
void input_add_alias(const char* alias, const char* target);
void input_clear_aliases();

// The code of a control name, or 0 when nothing matches. Looks through the
// aliases, then exact names ("Close", mouse buttons, system key names, the
// built-in key names), then the same ignoring case and with space, tab and
// "_" equal, then "0x%x" scan codes up to 511, then device buttons (which
// opens and keeps open the device).
unsigned control_code(const char* name);
// The name of a code, into BUF.
const char* control_name(unsigned code, char* buf, int size);

// Analogue axes: "Device.axis[n]" or "Device axis n" (after aliases).
int axis_open(const char* name);  // handle or -1
int axis_read(int handle);        // raw value, -32768..32767 for sticks
void axis_close(int handle);
// Names of all absolute axes in discovery order (for the axis calibration).
int axis_name_count();
const char* axis_name(int i);
