/*
 * Keeps the table of input devices (game controllers, other joysticks, the mouse and the window
 * cursor) and turns control names into integer codes and axis handles. input_discover fills
 * g_input.devices and the aliases, and each device carries function pointers for reading an axis,
 * polling buttons and destroying its state, with its SdlPad or MouseState behind impl.
 * control_code and axis_open resolve a name through the aliases and the name tables and take a
 * reference on the device. input_poll_devices then polls only devices with a nonzero open count
 * and posts each button change to the window as id | button. System key names are read lazily on
 * the first name lookup, and input_shutdown closes and destroys every device and frees all axis
 * handles.
 */
#include "platform/input.h"
#include "core/bindings.h"
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/keymap.h"
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Pairs a name with a scan code in 0..511; the control code of such a key is control_key_base plus
// the scan.
struct KeyName {
    const char* name;
    int scan;
};

// Key names used when the system has none for a scan code.
const KeyName builtin_key_names[] = {
    {"Esc", 0x01}, {"0", 0x0B}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06},
    {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E},
    {"D", 0x20}, {"E", 0x12}, {"F", 0x21}, {"G", 0x22}, {"H", 0x23}, {"I", 0x17}, {"J", 0x24},
    {"K", 0x25}, {"L", 0x26}, {"M", 0x31}, {"N", 0x32}, {"O", 0x18}, {"P", 0x19}, {"Q", 0x10},
    {"R", 0x13}, {"S", 0x1F}, {"T", 0x14}, {"U", 0x16}, {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D},
    {"Y", 0x15}, {"Z", 0x2C}, {"-", 0x0C}, {"=", 0x0D}, {"[", 0x1A}, {"]", 0x1B}, {";", 0x27},
    {"'", 0x28}, {"`", 0x29}, {"\\", 0x2B}, {",", 0x33}, {".", 0x34}, {"/", 0x35},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Enter", 0x1C}, {"Left Ctrl", 0x1D}, {"Left Shift", 0x2A},
    {"Right Shift", 0x36}, {"Space", 0x39}, {" ", 0x39}, {"Caps Lock", 0x3A}, {"Right Ctrl", 0x11D},
    {"Insert", 0x152}, {"Delete", 0x153}, {"Home", 0x147}, {"End", 0x14F}, {"Page Up", 0x149},
    {"Page Down", 0x151}, {"Up", 0x148}, {"Down", 0x150}, {"Left", 0x14B}, {"Right", 0x14D},
    {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40},
    {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58},
    {"Pause", 0x45}, {"Num Lock", 0x145}, {"Keypad /", 0x135}, {"Keypad *", 0x37},
    {"Keypad -", 0x4A}, {"Keypad 7", 0x47}, {"Keypad 8", 0x48}, {"Keypad 9", 0x49},
    {"Keypad +", 0x4E}, {"Keypad 4", 0x4B}, {"Keypad 5", 0x4C}, {"Keypad 6", 0x4D},
    {"Keypad 1", 0x4F}, {"Keypad 2", 0x50}, {"Keypad 3", 0x51}, {"Keypad Enter", 0x11C},
    {"Keypad 0", 0x52}, {"Keypad .", 0x53},
};

// One alias mapping; resolve_alias substitutes target for a name equal to alias, one level only,
// so the target is not looked up again.
struct Alias {
    std::string alias, target;
};

// A slot handed out by axis_open: an index into g_input.devices and the axis number on that
// device.
struct OpenAxis {
    int device = -1;  // -1 when free
    int axis = 0;
};

// Per-device state of an SDL game controller or joystick.
struct SdlPad {
    // Only one of controller and joystick is set: the controller pass fills the first, the
    // joystick pass the second, and pad_destroy closes whichever is set.
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    unsigned buttons_down = 0;  // controllers: the 16 XInput button bits
    // One 0/1 byte per joystick button, sized to the device's button count, so joystick_poll can
    // post only the buttons that changed.
    std::vector<unsigned char> joystick_buttons;
};

// last_x/last_y hold the global pointer position at the previous axis read; primed stays false
// until the first read.
struct MouseState {
    int last_x = 0, last_y = 0;
    bool primed = false;
    // Bit 0 left, bit 1 right, bit 2 middle, as mouse_poll packs them; these bit numbers become
    // the button numbers in the posted codes.
    unsigned buttons_down = 0;
};

// The single state shared by every function here; devices holds device_count live records in slot
// order, and OpenAxis.device indexes into it.
struct InputState {
    InputDevice devices[max_input_devices];
    int device_count = 0;
    std::vector<Alias> aliases;
    std::vector<std::string> axis_names;
    OpenAxis open_axes[max_open_axes];
    bool system_names_read = false;
    // Indexed by scan code; an empty string means the system gives no name for that scan.
    std::string system_names[512];
    // Set once SDL's controller and joystick subsystems have started, so input_discover starts
    // them only once.
    bool sdl_input_up = false;
};
InputState g_input;

// The system's key names for all 512 scan codes, read once.
void read_system_names() {
    if (g_input.system_names_read) return;
    g_input.system_names_read = true;
    for (int scan = 0; scan < 512; scan++) {
        int sdl = keymap_scan_to_sdl(scan);
        // A zero result means the scan has no SDL scancode; its slot stays empty and the built-in
        // table serves instead.
        if (!sdl) continue;
        const char* name = SDL_GetScancodeName((SDL_Scancode)sdl);
        if (name && *name) g_input.system_names[scan] = name;
    }
}

// At most one alias per name can exist, since input_add_alias refuses duplicates; unknown names
// come back unchanged.
const char* resolve_alias(const char* name) {
    for (const Alias& a : g_input.aliases)
        if (a.alias == name) return a.target.c_str();
    return name;
}

// Compares case-insensitively and treats tab and underscore as a space, so "left_shift" equals
// "Left Shift"; the loop ends true only when both strings end together.
bool relaxed_equal(const char* a, const char* b) {
    auto norm = [](unsigned char c) -> int {
        if (c == '\t' || c == '_') return ' ';
        return tolower(c);
    };
    for (;; a++, b++) {
        int ca = norm((unsigned char)*a), cb = norm((unsigned char)*b);
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// One pass over the special names, the system names and the built-in table.
unsigned match_names(const char* name, bool (*same)(const char*, const char*)) {
    static const struct {
        const char* name;
        unsigned code;
    } specials[] = {{"Close", control_close},
                    {"Mouse Left", control_mouse_left},
                    {"Mouse Middle", control_mouse_middle},
                    {"Mouse Right", control_mouse_right}};
    // Order matters: the specials win over any key with the same name, and system names win over
    // the built-in table, so the first hit across the three lists is the result.
    for (const auto& s : specials)
        if (same(name, s.name)) return s.code;
    // A key's code is control_key_base plus its scan, e.g. scan 0x1E gives 0x101E.
    for (int scan = 0; scan < 512; scan++)
        if (!g_input.system_names[scan].empty() && same(name, g_input.system_names[scan].c_str()))
            return control_key_base + (unsigned)scan;
    for (const KeyName& k : builtin_key_names)
        if (same(name, k.name)) return control_key_base + (unsigned)k.scan;
    // 0 means no match; control_code then tries its next rule.
    return 0;
}

bool exact_equal(const char* a, const char* b) { return strcmp(a, b) == 0; }

int find_device(const char* name) {
    for (int i = 0; i < g_input.device_count; i++)
        if (!strcmp(g_input.devices[i].name, name)) return i;
    return -1;
}

// Reference-counted: the open operation runs only on the step from 0 to 1, and a failed open
// leaves the count at 0.
bool device_open(InputDevice* d) {
    if (d->open_count == 0 && d->open && !d->open(d)) return false;
    d->open_count++;
    return true;
}

// A release at count 0 is ignored; close runs only when the count drops back to 0.
void device_release(InputDevice* d) {
    if (d->open_count <= 0) return;
    if (--d->open_count == 0 && d->close) d->close(d);
}

// Parses "Device.kind[n]" or "Device kind n" into the device index and number.
bool parse_device_item(const char* name, const char* kind, int* device, int* number) {
    char dev[64];
    int n;
    char dotted[32], spaced[32];
    // Builds the two scanf patterns from KIND; with "axis" they are "%63[^.].axis[%d]" and "%63s
    // axis %d", so "Mouse.axis[1]" gives device "Mouse" and number 1, and "XInputGamepad0 axis 3"
    // gives number 3.
    snprintf(dotted, sizeof dotted, "%%63[^.].%s[%%d]", kind);
    snprintf(spaced, sizeof spaced, "%%63s %s %%d", kind);
    if (sscanf(name, dotted, dev, &n) != 2 && sscanf(name, spaced, dev, &n) != 2) return false;
    int i = find_device(dev);
    // An unknown device name or a negative number fails the whole parse.
    if (i < 0 || n < 0) return false;
    *device = i;
    *number = n;
    return true;
}

// ---------------------------------------------------------------- devices

void post_button_changes(InputDevice* d, Window* w, unsigned before, unsigned after, int count) {
    // The XOR of before and after marks each changed bit; e.g. before 0b001 and after 0b100 post
    // bit 0 released and bit 2 pressed, each as d->id | bit.
    for (int bit = 0; bit < count; bit++) {
        unsigned mask = 1u << bit;
        if ((before ^ after) & mask) window_post_event(w, d->id | (unsigned)bit, (after & mask) != 0);
    }
}

// XInput's button bits, in SDL's controller buttons.
const SDL_GameControllerButton xinput_buttons[16] = {
    SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,     SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,     SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,  SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_GUIDE,         SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_A,             SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,             SDL_CONTROLLER_BUTTON_Y,
};

// Packs the controller's buttons into 16 bits in xinput_buttons order; the INVALID entry is
// skipped, so its bit stays 0.
unsigned pad_buttons(SdlPad* p) {
    unsigned bits = 0;
    for (int i = 0; i < 16; i++)
        if (xinput_buttons[i] != SDL_CONTROLLER_BUTTON_INVALID &&
            SDL_GameControllerGetButton(p->controller, xinput_buttons[i]))
            bits |= 1u << i;
    return bits;
}

int pad_read_axis(InputDevice* d, int axis) {
    SdlPad* p = (SdlPad*)d->impl;
    static const SDL_GameControllerAxis axes[6] = {SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
                                                   SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
                                                   SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    // Six axes: left stick x/y, right stick x/y, left and right trigger; any other number reads 0.
    if (axis < 0 || axis >= 6) return 0;
    int v = SDL_GameControllerGetAxis(p->controller, axes[axis]);
    // Negating -32768 would give 32768, outside the stick range, so it becomes 32767; every other
    // y value is simply negated.
    if (axis == 1 || axis == 3) return v == -32768 ? 32767 : -v;  // XInput's sticks point up
    if (axis >= 4) {
        // Worked numbers: v 32767 gives byte 255 and 255*128 + 127 = 32767, and v 0 gives 0;
        // adding byte/2 to the step of 128 spreads the 256 byte values over the whole positive
        // range.
        int byte = v >> 7;  // XInput's triggers are bytes: 0..255 -> 0..32767
        return byte * 128 + byte / 2;
    }
    return v;
}

void pad_poll(InputDevice* d, Window* w) {
    SdlPad* p = (SdlPad*)d->impl;
    // Updates SDL's controller state so pad_buttons sees current values; the changes against
    // buttons_down are posted, then the new bits are stored.
    SDL_GameControllerUpdate();
    unsigned now = pad_buttons(p);
    post_button_changes(d, w, p->buttons_down, now, 16);
    p->buttons_down = now;
}

int joystick_read_axis(InputDevice* d, int axis) {
    SdlPad* p = (SdlPad*)d->impl;
    int v = SDL_JoystickGetAxis(p->joystick, axis);
    // SDL can report -32768; it is raised to -32767 so the range is symmetric about 0.
    return v < -32767 ? -32767 : v;
}

void joystick_poll(InputDevice* d, Window* w) {
    SdlPad* p = (SdlPad*)d->impl;
    SDL_JoystickUpdate();
    // The bound of 256 matches the cap applied in input_discover and the size of joystick_buttons.
    for (int b = 0; b < d->buttons && b < 256; b++) {
        unsigned char now = SDL_JoystickGetButton(p->joystick, b) ? 1 : 0;
        if (now != p->joystick_buttons[b]) window_post_event(w, d->id | (unsigned)b, now != 0);
        p->joystick_buttons[b] = now;
    }
}

void pad_destroy(InputDevice* d) {
    SdlPad* p = (SdlPad*)d->impl;
    // Called from input_shutdown, and on a local record when input_add_device refuses it; it frees
    // the SdlPad and clears impl.
    log_printf("Killing %s\n", d->name);
    if (p->controller) SDL_GameControllerClose(p->controller);
    else if (p->joystick) SDL_JoystickClose(p->joystick);
    delete p;
    d->impl = nullptr;
}

// The relative mouse: movement since the last read, three buttons.
int mouse_read_axis(InputDevice* d, int axis) {
    MouseState* m = (MouseState*)d->impl;
    int x, y;
    SDL_GetGlobalMouseState(&x, &y);
    // The first read of either axis only records the position, so it returns 0 instead of the
    // whole screen position.
    if (!m->primed) {
        m->last_x = x;
        m->last_y = y;
        m->primed = true;
    }
    // Movement since the previous read of the same axis: each axis keeps its own last value, so
    // reading x leaves last_y alone. E.g. x at 500 after a read at 480 gives 20.
    int v = axis == 0 ? x - m->last_x : axis == 1 ? y - m->last_y : 0;
    if (axis == 0) m->last_x = x;
    if (axis == 1) m->last_y = y;
    return v;
}

void mouse_poll(InputDevice* d, Window* w) {
    MouseState* m = (MouseState*)d->impl;
    Uint32 state = SDL_GetMouseState(nullptr, nullptr);
    // Packs left, right and middle into bits 0, 1 and 2, matching the aliases mouse-left = key[0],
    // mouse-right = key[1] and mouse-middle = key[2].
    unsigned now = ((state & SDL_BUTTON_LMASK) ? 1u : 0) | ((state & SDL_BUTTON_RMASK) ? 2u : 0) |
                   ((state & SDL_BUTTON_MMASK) ? 4u : 0);
    post_button_changes(d, w, m->buttons_down, now, 3);
    m->buttons_down = now;
}

void mouse_destroy(InputDevice* d) {
    delete (MouseState*)d->impl;
    d->impl = nullptr;
}

// The cursor: the pointer in window client coordinates.
int cursor_read_axis(InputDevice*, int axis) {
    // Unlike the mouse device, this returns absolute window coordinates, not motion.
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return axis == 0 ? x : y;
}

}  // namespace

unsigned device_id_for_name(const char* name, const unsigned* taken, int taken_count) {
    unsigned even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        if (i % 2 == 0)
            even = (even + (unsigned char)name[i]) & 0xffff;
        else
            odd = (odd + (unsigned char)name[i]) & 0xff;
    }
    // Even-position bytes are summed into 16 bits and odd-position bytes into 8, then odd*256 +
    // even fills the top half with bit 31 cleared. For "Mouse": even 77+117+101 = 295, odd 111+115
    // = 226, 226*256+295 = 0xE327, giving 0x63270000. The low 16 bits stay zero for the button
    // number.
    unsigned id = ((odd * 256 + even) << 16) & 0x7fff0000u;
    for (int guard = 0; guard < 0x8000; guard++) {
        // Zero counts as taken, so an id is never 0; on a clash the id steps by 0x10000 and wraps
        // within bits 16..30.
        bool used = id == 0;
        for (int i = 0; i < taken_count && !used; i++) used = taken[i] == id;
        if (!used) return id;
        id = (id + 0x10000) & 0x7fff0000u;
    }
    // Reached only after all 0x8000 candidates were taken.
    return 0x10000;
}

void device_unique_name(const char* base, char* out, int size) {
    snprintf(out, (size_t)size, "%s", base);
    // Tries BASE, then BASE#2 up to BASE#999, stopping at the first name no device has.
    for (int n = 2; find_device(out) >= 0 && n < 1000; n++) snprintf(out, (size_t)size, "%s#%d", base, n);
}

InputDevice* input_add_device(const InputDevice& device) {
    // A full table returns null; the callers then destroy the impl they built.
    if (g_input.device_count >= max_input_devices) return nullptr;
    unsigned taken[max_input_devices];
    // The ids are gathered before the new slot is counted, so the id copied in with the record
    // never blocks its new id.
    for (int i = 0; i < g_input.device_count; i++) taken[i] = g_input.devices[i].id;
    InputDevice* d = &g_input.devices[g_input.device_count++];
    *d = device;
    d->id = device_id_for_name(d->name, taken, g_input.device_count - 1);
    // A stored record starts closed; a caller may raise the count afterwards, as discovery does
    // for the cursor.
    d->open_count = 0;
    return d;
}

int input_device_count() { return g_input.device_count; }
InputDevice* input_device(int i) { return (i >= 0 && i < g_input.device_count) ? &g_input.devices[i] : nullptr; }

void input_add_alias(const char* alias, const char* target) {
    for (const Alias& a : g_input.aliases)
        if (a.alias == alias) {
            log_printf("Second alias for '%s' ('%s') ignored\n", alias, target);
            return;
        }
    g_input.aliases.push_back(Alias{alias, target});
}

void input_list_axes(const InputDevice* d) {
    for (int a = 0; a < d->axes; a++) {
        char axis[256];
        snprintf(axis, sizeof axis, "%.200s axis %d", d->name, a);
        log_printf("Adding axis \"%s\"\n", axis);
        // These "NAME axis N" strings are what axis_name lists, and parse_device_item accepts them
        // for axis_open.
        g_input.axis_names.push_back(axis);
    }
}

void input_clear_aliases() { g_input.aliases.clear(); }

void input_add_controller_mappings(const char* path) {
    // SDL accepts mappings only with the controller subsystem up, so it is started here if nothing
    // has started it yet.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    int added = SDL_GameControllerAddMappingsFromFile(path);
    if (added > 0) log_printf("%d controller mappings from %s\n", added, path);
}

int pad_button(unsigned code) {
    for (int i = 0; i < input_device_count(); i++) {
        const InputDevice* d = input_device(i);
        // A code belongs to a controller when its upper 16 bits equal that controller's id and its
        // low bits are one of the 16 button bits; devices with other names never match.
        if (strncmp(d->name, "XInputGamepad", 13) == 0 && (code & 0xffff0000u) == d->id && (code & 0xffffu) < 16)
            return (int)(code & 0xffffu);
    }
    return -1;
}

void input_discover() {
    if (!g_input.sdl_input_up)
        g_input.sdl_input_up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) == 0;
    // "[virtualpad:on]": a game controller that is not there, for testing
    // the controller paths (its presses come from the events hook).
    static bool virtual_pad = false;
    // virtual_pad is static, so the pad is attached at most once per process, even if discovery
    // runs again after input_shutdown.
    if (g_input.sdl_input_up && !virtual_pad && platform_option_flag("virtualpad", 0)) {
        virtual_pad = true;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Virtual pad";
        if (SDL_JoystickAttachVirtualEx(&desc) < 0) log_printf("Can't attach the virtual pad: %s\n", SDL_GetError());
    }
    // Both passes are on unless an option turns them off.
    bool xinput = platform_option_flag("xinput", 1);
    bool others = platform_option_flag("dinput", 1);
    int joysticks = g_input.sdl_input_up ? SDL_NumJoysticks() : 0;
    if (!others) log_printf("DirectInput disabled\n");
    if (!xinput) log_printf("XInput disabled\n");
    // Game controllers first, as XInputGamepad0..3.
    if (xinput) {
        log_printf("XInput roll call...\n");
        int pads = 0;
        // At most four controllers become XInputGamepad0..3; joysticks that SDL does not see as
        // game controllers are left to the next pass.
        for (int j = 0; j < joysticks && pads < 4; j++) {
            if (!SDL_IsGameController(j)) continue;
            SDL_GameController* c = SDL_GameControllerOpen(j);
            if (!c) continue;
            InputDevice d{};
            snprintf(d.name, sizeof d.name, "XInputGamepad%d", pads);
            SdlPad* p = new SdlPad;
            p->controller = c;
            d.impl = p;
            d.buttons = 16;
            d.axes = 6;
            d.read_axis = pad_read_axis;
            d.poll = pad_poll;
            d.destroy = pad_destroy;
            InputDevice* added = input_add_device(d);
            // With the table full, the controller is closed and freed through pad_destroy and no
            // more controllers are added.
            if (!added) {
                pad_destroy(&d);
                break;
            }
            log_printf("%s found\n", d.name);
            input_list_axes(added);
            pads++;
        }
        log_printf("End of XInput roll call\n");
    }
    // Other joysticks, named after the device with spaces and dots removed.
    if (others) {
        log_printf("DirectInput roll call...\n");
        for (int j = 0; j < joysticks; j++) {
            // Game controllers are skipped here only when the first pass ran; with xinput off they
            // are opened as plain joysticks.
            if (xinput && SDL_IsGameController(j)) continue;
            SDL_Joystick* js = SDL_JoystickOpen(j);
            if (!js) continue;
            const char* product = SDL_JoystickName(js);
            log_printf("%s (%s)\n", product ? product : "", product ? product : "");
            std::string base;
            // Spaces and dots are dropped because parse_device_item splits a dotted name at its
            // first '.' and reads a spaced name only up to the first blank.
            for (const char* c = product ? product : "Joystick"; *c; c++)
                if (*c != ' ' && *c != '.') base += *c;
            if (base.empty()) base = "Joystick";
            InputDevice d{};
            device_unique_name(base.c_str(), d.name, sizeof d.name);
            // Negative counts are SDL's errors: no such items.
            d.axes = std::max(SDL_JoystickNumAxes(js), 0);
            d.buttons = std::max(SDL_JoystickNumButtons(js), 0);
            // A device with neither axes nor buttons is closed and not added.
            if (d.axes <= 0 && d.buttons <= 0) {
                log_printf("Ignoring Dunsel device\n");
                SDL_JoystickClose(js);
                continue;
            }
            // Capped at 100 axes and 256 buttons, so every button number stays within the 0..255
            // that control_code accepts.
            if (d.axes > 100) d.axes = 100;
            if (d.buttons > 256) d.buttons = 256;
            log_printf("%d axes, %d keys\n", d.axes, d.buttons);
            SdlPad* p = new SdlPad;
            p->joystick = js;
            p->joystick_buttons.assign((size_t)d.buttons, 0);
            d.impl = p;
            d.read_axis = joystick_read_axis;
            d.poll = joystick_poll;
            d.destroy = pad_destroy;
            InputDevice* added = input_add_device(d);
            if (!added) {
                pad_destroy(&d);
                break;
            }
            input_list_axes(added);
        }
        log_printf("End of DirectInput roll call\n");
    }
    InputDevice mouse{};
    snprintf(mouse.name, sizeof mouse.name, "Mouse");
    mouse.axes = 2;
    mouse.buttons = 3;
    mouse.impl = new MouseState;
    mouse.read_axis = mouse_read_axis;
    mouse.poll = mouse_poll;
    mouse.destroy = mouse_destroy;
    // With the table full the MouseState is freed; the aliases below are still registered, but a
    // target naming a missing device fails to parse.
    if (!input_add_device(mouse)) mouse_destroy(&mouse);
    static const char* const mouse_aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},         {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},       {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},     {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    for (const auto& a : mouse_aliases) input_add_alias(a[0], a[1]);
    InputDevice cursor{};
    snprintf(cursor.name, sizeof cursor.name, "cursor");
    cursor.axes = 2;
    cursor.read_axis = cursor_read_axis;
    // The cursor has no open, close, poll or destroy; starting its count at 1 keeps it open, and
    // balanced axis opens and closes never bring it back to 0.
    if (InputDevice* c = input_add_device(cursor)) c->open_count = 1;  // always open
    input_add_alias("cursor-x", "cursor.axis[0]");
    input_add_alias("cursor-y", "cursor.axis[1]");
    // These name the special mouse-button codes, not the Mouse device's buttons, so they resolve
    // without opening any device.
    input_add_alias("cursor-left", "Mouse Left");
    input_add_alias("cursor-middle", "Mouse Middle");
    input_add_alias("cursor-right", "Mouse Right");
}

void input_shutdown() {
    for (int i = 0; i < g_input.device_count; i++) {
        InputDevice* d = &g_input.devices[i];
        // Only devices still open are closed, and each one that has a destroy operation is then
        // destroyed; the cursor has neither and is just dropped.
        if (d->open_count > 0 && d->close) d->close(d);
        if (d->destroy) d->destroy(d);
    }
    g_input.device_count = 0;
    g_input.aliases.clear();
    g_input.axis_names.clear();
    // Every handle slot is freed without a release, since the devices themselves are gone.
    for (OpenAxis& a : g_input.open_axes) a = OpenAxis{};
}

void input_poll_devices(Window* w) {
    for (int i = 0; i < g_input.device_count; i++) {
        InputDevice* d = &g_input.devices[i];
        // Devices nobody opened are not polled, so a controller posts button events only after a
        // control name or axis on it has opened it.
        if (d->poll && d->open_count > 0) d->poll(d, w);
    }
}

unsigned control_code(const char* name) {
    // Null or empty names give 0 before any table is touched.
    if (!name || !*name) return 0;
    read_system_names();
    name = resolve_alias(name);
    // The exact pass runs over all three lists before the relaxed pass, so an exact system name
    // beats a relaxed match among the specials.
    if (unsigned code = match_names(name, exact_equal)) return code;
    if (unsigned code = match_names(name, relaxed_equal)) return code;
    unsigned scan;
    int used = 0;
    // %n and the terminator check accept only a whole hex literal such as "0x1C"; a value above
    // 511 returns 0 rather than trying device names.
    if (sscanf(name, "0x%x%n", &scan, &used) == 1 && name[used] == 0) return scan <= 511 ? control_key_base + scan : 0;
    int device, button;
    // "key" and "button" are both accepted, e.g. "Mouse.key[0]" or "XInputGamepad0 button 12".
    if (parse_device_item(name, "key", &device, &button) || parse_device_item(name, "button", &device, &button)) {
        InputDevice* d = &g_input.devices[device];
        if (button > 255 || button >= d->buttons) return 0;
        // Each successful resolution takes one reference on the device, which is what makes
        // input_poll_devices poll it.
        if (!device_open(d)) return 0;
        return d->id | (unsigned)button;
    }
    return 0;
}

const char* control_name(unsigned code, char* buf, int size) {
    read_system_names();
    // Special codes first; then key codes 0x1000..0x11FF by system name, built-in name or "0x%x";
    // then single characters below 256; else a device button as "NAME button N".
    if (code == control_close) snprintf(buf, (size_t)size, "Close");
    else if (code == control_mouse_left) snprintf(buf, (size_t)size, "Mouse Left");
    else if (code == control_mouse_middle) snprintf(buf, (size_t)size, "Mouse Middle");
    else if (code == control_mouse_right) snprintf(buf, (size_t)size, "Mouse Right");
    else if (code >= control_key_base && code < control_key_base + 512) {
        int scan = (int)(code - control_key_base);
        const char* name = g_input.system_names[scan].empty() ? nullptr : g_input.system_names[scan].c_str();
        // The first built-in entry with this scan is used only when the system has no name for it.
        for (const KeyName& k : builtin_key_names)
            if (!name && k.scan == scan) name = k.name;
        if (name)
            snprintf(buf, (size_t)size, "%s", name);
        else
            snprintf(buf, (size_t)size, "0x%x", scan);
    } else if (code < 256) {
        snprintf(buf, (size_t)size, "%c", (char)code);
    } else {
        // A code that matches no device id leaves an empty string.
        buf[0] = 0;
        for (int i = 0; i < g_input.device_count; i++)
            if (g_input.devices[i].id == (code & ~0xffffu))
                snprintf(buf, (size_t)size, "%.1000s button %d", g_input.devices[i].name, (int)(code & 0xffff));
    }
    return buf;
}

int axis_open(const char* name) {
    if (!name) return -1;
    name = resolve_alias(name);
    int device, axis;
    if (!parse_device_item(name, "axis", &device, &axis)) return -1;
    InputDevice* d = &g_input.devices[device];
    // An axis past the device's count, or a device without read_axis, gives -1 without touching
    // the open count.
    if (axis >= d->axes || !d->read_axis) return -1;
    // Takes the first free slot; the device reference is taken only once a slot is found, so a
    // full table leaves the count unchanged.
    for (int h = 0; h < max_open_axes; h++) {
        if (g_input.open_axes[h].device >= 0) continue;
        if (!device_open(d)) return -1;
        g_input.open_axes[h] = OpenAxis{device, axis};
        return h;
    }
    return -1;
}

int axis_read(int handle) {
    // Bad or free handles read 0, as does a slot whose device index is past the current count.
    if (handle < 0 || handle >= max_open_axes) return 0;
    const OpenAxis& a = g_input.open_axes[handle];
    if (a.device < 0 || a.device >= g_input.device_count) return 0;
    InputDevice* d = &g_input.devices[a.device];
    return d->read_axis ? d->read_axis(d, a.axis) : 0;
}

void axis_close(int handle) {
    if (handle < 0 || handle >= max_open_axes) return;
    OpenAxis& a = g_input.open_axes[handle];
    if (a.device < 0) return;
    // The reference is dropped only while the device index is valid; the slot is freed either way.
    if (a.device < g_input.device_count) device_release(&g_input.devices[a.device]);
    a.device = -1;
}

int axis_name_count() { return (int)g_input.axis_names.size(); }
const char* axis_name(int i) {
    // Out-of-range indexes give null.
    return (i >= 0 && i < axis_name_count()) ? g_input.axis_names[(size_t)i].c_str() : nullptr;
}
