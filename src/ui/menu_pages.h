// The menu pages of the game itself (ui/menu.h is the framework): the main
// menu with the title and the disclaimer, New Race, Time Trial, Playback
// Race and the quit confirmation. The setup pages plug into the main menu's
// entries through their page ids.
#pragma once

#include "core/config.h"
#include "core/slots.h"

// What the pages start and read outside the user interface (the app).
struct MenuPageHooks {
    void (*start_new_race)() = nullptr;
    void (*start_time_trial)() = nullptr;
    // Plays demo I of the list, or races against it ("Playback Mode").
    void (*start_playback)(int demo, bool race_against) = nullptr;
    void (*quit)() = nullptr;
    int (*demo_count)() = nullptr;
    const char* (*demo_name)(int i) = nullptr;
    // The track editor has unsaved changes (the quit confirmation warns).
    bool (*track_modified)() = nullptr;
};
extern MenuPageHooks g_menu_page_hooks;

// Defines the pages (once the track list exists).
void menu_pages_install(const MenuPageHooks& hooks);

// The disclaimer under the main menu: fully there until 9 s of game clock,
// gone by 10 s.
float menu_disclaimer_alpha(double game_clock);

// The picks of the 40 gates from the New Race items (each clamped to the
// five kinds); every slot, the gates first and the rest empty.
void new_race_picks(const ChoiceSetting gates[gate_slot_count], int picks[rider_slot_count]);
// After a New Race has started: the pick of gate g moves to gate g + N,
// picks moved past either end are dropped and the gates they left are
// "Empty".
void new_race_rotate_gates(ChoiceSetting gates[gate_slot_count], int n);
// The gate (0-based) the player takes when racing against a demo: the
// first "Human" of the New Race gates, else the first.
int race_against_gate(const ChoiceSetting gates[gate_slot_count]);
