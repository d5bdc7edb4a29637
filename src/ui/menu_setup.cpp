/*
 * Builds the Bike Setup, Suspension and Gearing, Advanced Stability, Graphics/Sound, Advanced
 * Graphics and Customize Controls pages. The bike pages do not edit the player's Setup (g_setup)
 * directly. Each fill first copies it into the menu records in g_bike_setup_items with
 * bike_setup_items_load, and each change made through an item copies every record back with
 * bike_setup_items_store. That store then reloads the records and calls the profile and setup
 * hooks. The graphics pages edit g_config directly; after each change they recompute the preset
 * heading and call the graphics hook, and their key handler moves the selection past rows that
 * only show text. The controls page attaches a note to every binding, which is shown only while
 * calibration runs.
 */
#include "ui/menu_setup.h"
#include "platform/controls.h"
#include "sim/catalogue.h"
#include "ui/draw2d.h"
#include "ui/menu.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

MenuSetupHooks g_menu_setup_hooks;
BikeSetupItems g_bike_setup_items;

namespace {
// Indexed by SetupValue, so the order here must match that enum; the Advanced Stability page
// relies on it, since it walks the values from Leveling to Restricted Lock Angle as one range.
const char* const value_captions[setup_value_count] = {
    "Stability",
    "Leveling",
    "Roll Damping",
    "Roll Limit Angle",
    "Roll Limit Factor",
    "Steering Damping",
    "Steering Strength",
    "Max Steering Force",
    "Direct Steering",
    "Slow Damping Speed",
    "Slow Damping Factor",
    "Landing Damping Ramp Up",
    "Landing Damping Falloff",
    "Landing Damping Factor",
    "Full Lock Speed",
    "Restricted Lock Speed",
    "Restricted Lock Angle",
    "Auto Clutch RPMs",
    "Braking Torque (Front)",
    "Braking Torque (Rear)",
    "Max Dab Speed (MPH)",
    "Countershaft Sprocket",
    "Rear Sprocket",
    "Fork High Speed Compression Damping",
    "Fork Low Speed Compression Damping",
    "Fork High Speed Rebound Damping",
    "Fork Low Speed Rebound Damping",
    "Fork Spring Rate",
    "Fork Preload",
    "Fork Oil Level",
    "Shock High Speed Compression Damping",
    "Shock Low Speed Compression Damping",
    "Shock High Speed Rebound Damping",
    "Shock Low Speed Rebound Damping",
    "Shock Spring Rate",
    "Shock Preload",
    "Rider Vertical Spring",
    "Rider Vertical Damping",
    "Rider Forward Spring",
    "Rider Forward Damping",
    "Rider Mass Distribution",
};

// In SetupChoice order.
const char* const choice_captions[setup_choice_count] = {
    "Arcade Physics",   "Front Brake",        "Rear Brake",     "Stop Wheelies",     "Automatic Shifting",
    "Dab When Stopped", "Realign After Fall", "Sticky Sit/Dab", "Reversed Steering", "Lean Indicator",
};

// In PaintKind order.
const char* const paint_captions[paint_kind_count] = {"Bike Graphics", "Riding Gear", "Helmet", "Wheel Graphics"};

// The entry texts of the bike and paint choices.
const char* g_bike_names[bike_count];
// Entry text tables that the paint choice records point into; they are rewritten on every load.
const char* g_paint_names[paint_kind_count][max_paints];


// TEXTS must end with a null pointer, which is where the count stops.
int count_of(const char* const* texts) {
    int n = 0;
    while (texts[n]) n++;
    return n;
}

void load_paint_choices(const Setup* s) {
    for (int k = 0; k < paint_kind_count; k++) {
        const PaintList& list = g_paints[k];
        // Paint lists are cut to max_paints, the size of the name table.
        int n = std::clamp(list.count, 0, max_paints);
        for (int i = 0; i < n; i++) g_paint_names[k][i] = list.names[i];
        ChoiceSetting& c = g_bike_setup_items.paints[k];
        c.caption = paint_captions[k];
        c.choices = g_paint_names[k];
        c.count = n;
        c.index = 0;
        // setup_paint_text takes a non-const Setup, so the const is cast away here for a lookup.
        const char* chosen = setup_paint_text(const_cast<Setup*>(s), (PaintKind)k);
        // The index starts at 0 and moves to the entry whose name matches the setup's paint; if no
        // name matches it stays on the first entry, and if several match the last one wins.
        for (int i = 0; i < n; i++)
            if (!strcmp(list.names[i], chosen)) c.index = i;
    }
}
}  // namespace

void bike_setup_items_load(const Setup* s) {
    BikeSetupItems& m = g_bike_setup_items;
    // No more bikes are listed than g_bike_names can hold.
    int n = std::min(bike_menu_count(), bike_count);
    for (int i = 0; i < n; i++) g_bike_names[i] = bike_catalogue()[bike_menu_entry(i)].model;
    // A bike the menu cannot find selects entry 0.
    m.bike = ChoiceSetting{"Bike", g_bike_names, n, std::max(bike_menu_find(s->bike), 0)};
    m.name = TextSetting{"Name", 63, {}};
    // The name is cut to 63 characters and the number to 3, the same limits the store uses when
    // comparing.
    snprintf(m.name.text, sizeof m.name.text, "%.63s", s->name);
    m.number = TextSetting{"Number", 3, {}};
    snprintf(m.number.text, sizeof m.number.text, "%.3s", s->number);
    load_paint_choices(s);
    for (int v = 0; v < setup_value_count; v++) {
        const SetupRange& r = setup_range((SetupValue)v);
        // Each slider is built from the setup's current value and that value's step, minimum and
        // maximum.
        m.values[v] = NumberSetting{value_captions[v], s->values[v], r.step, r.minimum, r.maximum};
    }
    for (int c = 0; c < setup_choice_count; c++) {
        const char* const* texts = setup_choice_texts((SetupChoice)c);
        m.choices[c] = ChoiceSetting{choice_captions[c], texts, count_of(texts), s->choices[c]};
    }
}

bool bike_setup_items_store(Setup* s) {
    BikeSetupItems& m = g_bike_setup_items;
    bool profile = false;
    // Copies FROM (cut to MAX characters) into TO when it differs.
    auto copy_text = [&](char* to, size_t size, const char* from, int max) {
        char cut[1024];
        snprintf(cut, sizeof cut, "%.*s", max, from);
        if (!strcmp(to, cut)) return;
        snprintf(to, size, "%s", cut);
        profile = true;
    };
    // With an empty bike list, the bike is left as it is.
    int bike = m.bike.count > 0 ? std::clamp(m.bike.index, 0, m.bike.count - 1) : -1;
    bool new_bike = bike >= 0 && strcmp(s->bike, m.bike.choices[bike]) != 0;
    if (new_bike) copy_text(s->bike, sizeof s->bike, m.bike.choices[bike], (int)sizeof s->bike - 1);
    copy_text(s->name, sizeof s->name, m.name.text, 63);
    copy_text(s->number, sizeof s->number, m.number.text, 3);
    for (int k = 0; k < paint_kind_count; k++) {
        const ChoiceSetting& c = m.paints[k];
        if (c.count <= 0) continue;
        // Paint texts are copied before a bike change, and that change then rebuilds the paints.
        copy_text(setup_paint_text(s, (PaintKind)k), 1024, c.choices[std::clamp(c.index, 0, c.count - 1)], 1023);
    }
    if (new_bike) {
        // A new bike wears its own first paint.
        snprintf(s->bike_texture, sizeof s->bike_texture, "%s", "");
        setup_rebuild_paints(s);
    }
    for (int v = 0; v < setup_value_count; v++) {
        // Stability goes through its own setter below instead of being clamped and copied like the
        // other values.
        if (v == sv_stability) continue;
        const NumberSetting& n = m.values[v];
        s->values[v] = (float)std::clamp(n.value, n.minimum, n.maximum);
    }
    setup_set_stability(s, (float)m.values[sv_stability].value);
    for (int c = 0; c < setup_choice_count; c++)
        s->choices[c] = std::clamp(m.choices[c].index, 0, std::max(m.choices[c].count - 1, 0));
    // Reloading makes the items show the setup as it now is, for example the paints rebuilt after
    // a bike change.
    bike_setup_items_load(s);
    // True only when a text field changed, meaning the profile needs the profile hook; number and
    // choice changes leave it false.
    return profile;
}

void bike_setup_note(const Setup* s, SetupValue v, char* buf, int size) {
    // Values without a unit conversion get an empty note, which fill_suspension uses to decide
    // whether to attach one.
    buf[0] = 0;
    int bike = bike_find(s->bike);
    // An unknown bike falls back to catalogue entry 0 for the conversions.
    if (bike < 0) bike = 0;
    const BikeRecord& d = bike_catalogue()[bike];
    switch (v) {
    case sv_fork_spring_rate: snprintf(buf, (size_t)size, "%.3f kg/mm", (double)setup_fork_spring_kg_mm(s, bike)); break;
    case sv_fork_preload: snprintf(buf, (size_t)size, "%.2f mm", (double)setup_fork_preload_mm(s, bike)); break;
    case sv_fork_oil_level: snprintf(buf, (size_t)size, "%.2f mm", (double)setup_fork_air_gap_mm(s, bike)); break;
    case sv_shock_spring_rate:
        snprintf(buf, (size_t)size, "%.2f kg/mm", (double)setup_shock_spring_kg_mm(s, bike));
        break;
    case sv_shock_preload: snprintf(buf, (size_t)size, "%.2f mm", (double)setup_shock_preload_mm(s, bike)); break;
    case sv_front_sprocket_adjustment:
        // Sprocket notes add the adjustment to the bike's stock tooth count: 13 teeth and an
        // adjustment of 1 read "14.00 teeth".
        snprintf(buf, (size_t)size, "%.2f teeth", (double)(d.front_teeth + s->values[v]));
        break;
    case sv_rear_sprocket_adjustment:
        snprintf(buf, (size_t)size, "%.2f teeth", (double)(d.rear_teeth + s->values[v]));
        break;
    default: break;
    }
}

namespace {
// ---- Bike Setup ----

void setup_item_changed(MenuItem*) {
    // Every bike item shares this one callback, which stores the whole record set, not only the
    // item that changed.
    bool profile = bike_setup_items_store(&g_setup);
    if (profile && g_menu_setup_hooks.profile_changed) g_menu_setup_hooks.profile_changed();
    if (g_menu_setup_hooks.setup_changed) g_menu_setup_hooks.setup_changed();
}

// ITEM (when the page had room) runs CHANGED after the player changed it.
MenuItem* on_change(MenuItem* item, void (*changed)(MenuItem*)) {
    if (item) item->changed = changed;
    return item;
}
MenuItem* add_value(MenuPage* p, SetupValue v) {
    return on_change(menu_add_number(p, &g_bike_setup_items.values[v]), setup_item_changed);
}
MenuItem* add_setup_choice(MenuPage* p, ChoiceSetting* c) {
    return on_change(menu_add_choice(p, c), setup_item_changed);
}

// The item's value index in the setup (the items point into the records).
SetupValue value_of(const MenuItem* item) {
    // The item's number pointer points into g_bike_setup_items.values, so the pointer difference
    // is the value's index; it is clamped to the array's range.
    return (SetupValue)std::clamp((int)(item->number - g_bike_setup_items.values), 0, setup_value_count - 1);
}

void value_note(const MenuItem* item, char* buf, int size) { bike_setup_note(&g_setup, value_of(item), buf, size); }

void fill_bike_setup(MenuPage* p) {
    BikeSetupItems& m = g_bike_setup_items;
    // Reloading here, and in the other two bike fills, means each page opens showing the current
    // setup.
    bike_setup_items_load(&g_setup);
    menu_add_back(p, "Back to Main Menu", menu_page_main);
    menu_add_link(p, "Suspension and Gearing", menu_page_suspension);
    menu_add_link(p, "Advanced Stability Setup", menu_page_stability);
    if (MenuItem* bike = add_setup_choice(p, &m.bike)) bike->chooser_title = "Choose Bike";
    on_change(menu_add_text(p, &m.name), setup_item_changed);
    on_change(menu_add_text(p, &m.number), setup_item_changed);
    add_setup_choice(p, &m.paints[paint_rider_body]);
    add_setup_choice(p, &m.paints[paint_helmet]);
    if (MenuItem* bike = add_setup_choice(p, &m.paints[paint_bike])) bike->chooser_title = "Choose Bike Graphics";
    if (MenuItem* wheels = add_setup_choice(p, &m.paints[paint_wheels]))
        wheels->chooser_title = "Choose Wheel Graphics";
    for (SetupValue v : {sv_stability, sv_auto_clutch_rpms, sv_brake_torque, sv_rear_brake_torque, sv_max_dab_speed})
        add_value(p, v);
    for (SetupChoice c : {sc_arcade, sc_front_brake, sc_rear_brake, sc_stop_wheelies, sc_auto_shift, sc_auto_dab,
                          sc_sticky_dab, sc_auto_align, sc_reverse_steering, sc_lean_indicator})
        add_setup_choice(p, &m.choices[c]);
}

void fill_suspension(MenuPage* p) {
    bike_setup_items_load(&g_setup);
    menu_add_back(p, "Back to Bike Setup Menu", menu_page_bike_setup);
    for (SetupValue v : {sv_fork_compression, sv_fork_slow_compression, sv_fork_rebound, sv_fork_slow_rebound,
                         sv_fork_spring_rate, sv_fork_preload, sv_fork_oil_level, sv_shock_compression,
                         sv_shock_slow_compression, sv_shock_rebound, sv_shock_slow_rebound, sv_shock_spring_rate,
                         sv_shock_preload, sv_front_sprocket_adjustment, sv_rear_sprocket_adjustment,
                         sv_rider_yspring, sv_rider_ydamping, sv_rider_zspring, sv_rider_zdamping,
                         sv_rider_mass_distribution}) {
        // The note is attached only to values whose probe gives text, that is the spring, preload,
        // oil level and sprocket values; the rest show none.
        MenuItem* item = add_value(p, v);
        char probe[64];
        bike_setup_note(&g_setup, v, probe, sizeof probe);
        if (item && probe[0]) item->note = value_note;
    }
}

void fill_stability(MenuPage* p) {
    bike_setup_items_load(&g_setup);
    menu_add_back(p, "Back to Bike Setup Menu", menu_page_bike_setup);
    // This relies on the SetupValue order from Leveling to Restricted Lock Angle having no gaps.
    for (int v = sv_leveling; v <= sv_restricted_lock; v++) add_value(p, (SetupValue)v);
}

// ---- Graphics/Sound Setup ----

char g_heading[64];
// Fixed buffers, because item labels keep the pointer and it has to stay valid after the fill
// returns.
char g_driver_lines[3][200];

void refresh_heading() {
    static const char* const names[] = {"Compatibility", "High FPS", "Normal", "High Detail"};
    int preset = config_current_preset();
    // A negative preset means the settings match none of the four presets, so the heading reads
    // "Custom".
    snprintf(g_heading, sizeof g_heading, "Current Settings: %s", preset >= 0 ? names[preset] : "Custom");
}

void graphics_changed(MenuItem*) {
    refresh_heading();
    if (g_menu_setup_hooks.graphics_changed) g_menu_setup_hooks.graphics_changed();
}

void use_preset(int preset) {
    config_apply_preset(preset);
    // Marks the settings as changed so they are written when the menus close.
    g_menu.values_changed = true;
    graphics_changed(nullptr);
}

void switch_video_mode(int) {
    if (g_menu_setup_hooks.switch_video_mode) g_menu_setup_hooks.switch_video_mode();
}

// Rows that only inform (the heading, the driver's strings): the selection
// steps over them.
void nothing(int) {}
// An action whose run is the empty function nothing is treated as text only.
bool is_inert(const MenuItem& item) { return item.kind == item_action && item.run == nothing; }

bool skip_inert_rows(const MenuKeyEvent& e) {
    MenuPage* p = menu_current();
    // Keys other than Up and Down go back to the framework.
    if (!p || p->count == 0 || (e.key != menu_key_up && e.key != menu_key_down)) return false;
    int step = e.key == menu_key_up ? -1 : 1;
    // Searches in the key's direction for the first selectable item: from the link at index 1,
    // Down skips the heading at 2 and lands on the first preset at 3.
    for (int i = g_menu.selected + step; i >= 0 && i < p->count; i += step)
        if (!is_inert(p->items[i])) {
            g_menu.selected = i;
            // Resets the cursor, as a new selection needs.
            g_menu.cursor = 0;
            return true;
        }
    return true;  // nothing selectable that way: stay
}

MenuItem* add_graphics_number(MenuPage* p, NumberSetting* s) { return on_change(menu_add_number(p, s), graphics_changed); }
MenuItem* add_graphics_choice(MenuPage* p, ChoiceSetting* s) { return on_change(menu_add_choice(p, s), graphics_changed); }

void fill_graphics(MenuPage* p) {
    Config& c = g_config;
    refresh_heading();
    menu_add_back(p, "Back to Main Menu", menu_page_main);
    menu_add_link(p, "Advanced Graphics Setup", menu_page_advanced_graphics);
    // The label points at g_heading itself, so each refresh_heading call changes the shown text
    // without a refill.
    menu_add_action(p, g_heading, nothing);
    menu_add_action(p, "Use Compatibility Settings", use_preset, 0);
    menu_add_action(p, "Use High FPS Settings", use_preset, 1);
    menu_add_action(p, "Use Normal Settings", use_preset, 2);
    menu_add_action(p, "Use High Detail Settings", use_preset, 3);
    // The video mode choice has no graphics callback; the next action applies it.
    menu_add_choice(p, &c.video_mode);
    menu_add_action(p, "Switch To Selected Mode Now", switch_video_mode);
    add_graphics_choice(p, &c.hide_rider);
    add_graphics_choice(p, &c.rigid_camera);
    for (NumberSetting* n : {&c.fov, &c.first_person_height, &c.first_person_angle, &c.first_person_gimbal,
                             &c.third_person_height, &c.third_person_distance, &c.volume, &c.comp_volume})
        add_graphics_number(p, n);
    menu_add_action(p, "Some settings will not take effect until next restart", nothing);
    static const char* const driver_labels[] = {"Driver info:  ", "", ""};
    for (int i = 0; i < 3; i++) {
        const char* text = g_menu_setup_hooks.driver_text ? g_menu_setup_hooks.driver_text(i) : "";
        // The driver text is cut to 150 characters, and the first line carries the "Driver info:"
        // prefix; a missing hook or a null text leaves the line with only its label.
        snprintf(g_driver_lines[i], sizeof g_driver_lines[i], "%s%.150s", driver_labels[i], text ? text : "");
        menu_add_action(p, g_driver_lines[i], nothing);
    }
}

void fill_advanced_graphics(MenuPage* p) {
    Config& c = g_config;
    menu_add_back(p, "Back to Graphics/Sound Menu", menu_page_graphics);
    add_graphics_number(p, &c.ground_detail);
    add_graphics_number(p, &c.ground_texture_detail);
    add_graphics_choice(p, &c.ground_texture_dim);
    add_graphics_choice(p, &c.ground_mipmaps);
    add_graphics_choice(p, &c.texture_compress);
    add_graphics_number(p, &c.model_detail);
    add_graphics_number(p, &c.model_texture_detail);
    add_graphics_number(p, &c.roost_density);
    add_graphics_number(p, &c.reshade_delay);
    add_graphics_choice(p, &c.lens_flare);
    add_graphics_choice(p, &c.reflections);
    menu_add_action(p, "Some settings will not take effect until next restart", nothing);
}

// ---- Customize Controls ----

void binding_note(const MenuItem* item, char* buf, int size) {
    buf[0] = 0;
    if (!calibration_running()) return;
    const MenuPage* p = menu_current();
    // The prompt appears only beside the selected binding, and only while calibration runs.
    if (p && g_menu.selected >= 0 && g_menu.selected < p->count && &p->items[g_menu.selected] == item)
        snprintf(buf, (size_t)size, "press a key or button, or move an axis (Esc cancels)");
}

void fill_controls(MenuPage* p) {
    Config& c = g_config;
    menu_add_back(p, "Back to Main Menu", menu_page_main);
    for (Binding* b : {&c.throttle_key, &c.front_brake_key, &c.rear_brake_key, &c.left_key, &c.right_key,
                       &c.clutch_key, &c.upshift_key, &c.downshift_key, &c.dab_key, &c.back_up_key,
                       &c.lean_forward_key, &c.lean_backward_key, &c.pause_key, &c.step_key, &c.rewind_key,
                       &c.skip_key, &c.prev_key, &c.next_key, &c.console_key, &c.screenshot_key})
        if (MenuItem* item = menu_add_binding(p, b)) item->note = binding_note;
}
}  // namespace

const char* graphics_settings_heading() {
    // Recomputes the heading before returning it, so callers get the current preset name in the
    // shared buffer.
    refresh_heading();
    return g_heading;
}

void menu_setup_install(const MenuSetupHooks& hooks) {
    g_menu_setup_hooks = hooks;
    menu_define_page(menu_page_bike_setup, "Bike Setup", fill_bike_setup);
    menu_define_page(menu_page_suspension, "Suspension and Gearing", fill_suspension);
    menu_define_page(menu_page_stability, "Advanced Stability Setup", fill_stability);
    // Only the two graphics pages get the inert-row handler, since only they contain text rows.
    menu_define_page(menu_page_graphics, "Graphics/Sound Setup", fill_graphics)->key = skip_inert_rows;
    menu_define_page(menu_page_advanced_graphics, "Advanced Graphics Setup", fill_advanced_graphics)->key =
        skip_inert_rows;
    menu_define_page(menu_page_controls, "Customize Controls", fill_controls);
}
