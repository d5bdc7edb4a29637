// The setup pages on the menu framework (ui/menu.h): Bike Setup with its
// Suspension and Gearing and Advanced Stability Setup pages, Graphics/Sound
// Setup with Advanced Graphics Setup, and Customize Controls.
//
// The graphics and control items are the configuration's own records. The
// bike setup lives in a Setup (sim/setup.h, g_setup); its items are records
// of their own, loaded from g_setup when a page fills and stored back into it
// after every change, so the menus, "@config" and the rider read one setup.
#pragma once

#include "core/config.h"
#include "sim/setup.h"

// What the setup pages reach outside the user interface (the app).
struct MenuSetupHooks {
    // A bike setup value or choice changed: offered to the local rider.
    void (*setup_changed)() = nullptr;
    // The bike, name, number or a paint changed (the rider profile).
    void (*profile_changed)() = nullptr;
    // "Switch To Selected Mode Now": the window takes the chosen video mode.
    void (*switch_video_mode)() = nullptr;
    // A graphics or camera value changed: what can follow at once does.
    void (*graphics_changed)() = nullptr;
    // The driver's strings shown on Graphics/Sound Setup.
    const char* (*driver_text)(int line) = nullptr;  // 0 vendor, 1 renderer, 2 version
};
extern MenuSetupHooks g_menu_setup_hooks;

// Defines the setup pages.
void menu_setup_install(const MenuSetupHooks& hooks);

// "Current Settings: High Detail", "... Normal", "... High FPS",
// "... Compatibility" or "... Custom" for the settings as they are.
const char* graphics_settings_heading();

// The records behind the Bike Setup items.
struct BikeSetupItems {
    ChoiceSetting bike;  // the Bike menu list
    TextSetting name, number;
    ChoiceSetting paints[paint_kind_count];  // the paint lists of the chosen bike
    NumberSetting values[setup_value_count];
    ChoiceSetting choices[setup_choice_count];
};
extern BikeSetupItems g_bike_setup_items;

// Loads the items from S (paint lists as built for its bike).
void bike_setup_items_load(const Setup* s);
// Stores the items into S. A new bike rebuilds the paint lists with the
// bike's first paint; a new integer part of "Stability" sets the presets.
// Returns true when the bike, name, number or a paint changed.
bool bike_setup_items_store(Setup* s);

// The texts shown beside the suspension and gearing items, from the
// catalogue record of S's bike ("" for other values).
void bike_setup_note(const Setup* s, SetupValue v, char* buf, int size);
