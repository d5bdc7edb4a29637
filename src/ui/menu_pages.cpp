/*
 * Defines the game's own pages (main menu, New Race, Time Trial, Playback Race and the quit
 * confirmation) and reaches the app only through the hooks copied in by menu_pages_install, so any
 * hook may be left null. Starters, playback and quit are thin wrappers that call a hook only when
 * it is set. The Playback Race page keeps one shared position, g_demo_first, which its Page
 * Up/Down handler and its Prev/Next Page actions move, followed by a refill. The New Race gate
 * helpers at the end read and rewrite the gate choice records directly, clamping each pick to the
 * five kinds.
 */
#include "ui/menu_pages.h"
#include "track/track_list.h"
#include "ui/draw2d.h"
#include "ui/menu.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

MenuPageHooks g_menu_page_hooks;

namespace {
// The Playback Race page lists this many demos at a time, between its Prev Page and Next Page
// items.
constexpr int demos_per_page = 20;
int g_demo_first = 0;  // the first demo of the Playback Race page

void start_new_race(int) {
    if (g_menu_page_hooks.start_new_race) g_menu_page_hooks.start_new_race();
}
void start_time_trial(int) {
    if (g_menu_page_hooks.start_time_trial) g_menu_page_hooks.start_time_trial();
}
void quit(int) {
    if (g_menu_page_hooks.quit) g_menu_page_hooks.quit();
}

// No demo-count hook means an empty list, so flipping and playing do nothing.
int demo_count() { return g_menu_page_hooks.demo_count ? g_menu_page_hooks.demo_count() : 0; }

void fill_main(MenuPage* p) {
    menu_add_link(p, "New Race", menu_page_new_race);
    menu_add_link(p, "Playback Race", menu_page_playback);
    menu_add_link(p, "Time Trial", menu_page_time_trial);
    menu_add_link(p, "Bike Setup", menu_page_bike_setup);
    menu_add_link(p, "Graphics/Sound Setup", menu_page_graphics);
    menu_add_link(p, "Customize Controls", menu_page_controls);
    menu_add_link(p, "Quit", menu_page_quit);
}

void draw_main(const MenuPage*, int width, int height) {
    // Without a clock hook the clock reads 0, so the disclaimer stays fully shown.
    double clock = g_menu_hooks.clock ? g_menu_hooks.clock() : 0;
    float alpha = menu_disclaimer_alpha(clock);
    if (alpha <= 0) return;
    // The text size follows the window height: 600 pixels gives 15, and it never goes below 9 or
    // above 24 before the width check shrinks it.
    float size = std::clamp(height / 40.0f, 9.0f, 24.0f);
    // Both lines fit the window however narrow: the longer is 66 glyphs.
    float widest = text_width(font_text, "Although this software depicts real objects and places, it is not", size);
    // Scales both lines by the same factor, so the longer line takes up 96% of the width.
    if (widest > width * 0.96f && widest > 0) size *= width * 0.96f / widest;
    Rgba colour{0.85f, 0.85f, 0.85f, alpha};
    // The two lines sit 1.3 sizes apart, near the bottom of the window.
    float y = height - size * 3.2f;
    text_draw_centred(font_text, "Although this software depicts real objects and places, it is not", 0, (float)width, y,
                      size, colour);
    text_draw_centred(font_text, "endorsed by or affiliated with any of the subjects depicted.", 0, (float)width,
                      y + size * 1.3f, size, colour);
}

const char* track_entry(int i) { return track_display_name(i); }

MenuItem* add_track_choice(MenuPage* p) {
    // The item is null when the page is already full, and then nothing else is set on it.
    MenuItem* item = menu_add_choice(p, &g_config.track);
    if (!item) return nullptr;
    item->entry_text = track_entry;
    item->chooser_title = "Choose Track";
    // The configured name follows the choice (it is what "@config" keeps).
    item->changed = [](MenuItem* it) {
        snprintf(g_config.track_name, sizeof g_config.track_name, "%s", choice_text(it->choice));
    };
    return item;
}

// The first items of the race starters: back, "Start", "Track".
void add_starter_items(MenuPage* p, void (*start)(int)) {
    menu_add_back(p, "Back to Main Menu", menu_page_main);
    menu_add_action(p, "Start", start);
    add_track_choice(p);
}

void fill_new_race(MenuPage* p) {
    add_starter_items(p, start_new_race);
    menu_add_choice(p, &g_config.record);
    menu_add_choice(p, &g_config.skill);
    menu_add_number(p, &g_config.minutes);
    menu_add_number(p, &g_config.laps);
    for (int g = 0; g < gate_slot_count; g++) {
        MenuItem* item = menu_add_choice(p, &g_config.slots[g]);
        // The first half of the gates stack in the left column and the rest stack beside them in
        // the right one.
        if (item) item->column = g < gate_slot_count / 2 ? column_left : column_right;
    }
}

void fill_time_trial(MenuPage* p) {
    add_starter_items(p, start_time_trial);
    menu_add_number(p, &g_config.ghost_fade_distance);
    menu_add_choice(p, &g_config.time_trial_abort);
}

void demo_flip(int delta) {
    // Moves by a whole page, and refuses any start before the first demo or past the last: with 45
    // demos, starting at 40 and flipping forward does nothing.
    int first = g_demo_first + delta * demos_per_page;
    if (first < 0 || first >= demo_count()) return;
    g_demo_first = first;
    // Refilling rebuilds the demo items and keeps the selection as far as the new list reaches.
    menu_refill();
}

bool playback_key(const MenuKeyEvent& e) {
    if (e.key != menu_key_page_up && e.key != menu_key_page_down) return false;
    demo_flip(e.key == menu_key_page_up ? -1 : 1);
    return true;
}

void play_demo(int i) {
    // Playback Mode entry 1 means racing against the demo.
    if (i < 0 || i >= demo_count() || !g_menu_page_hooks.start_playback) return;
    g_menu_page_hooks.start_playback(i, g_config.playback_mode.index == 1);
}

void fill_playback(MenuPage* p) {
    int n = demo_count();
    // When the list has shrunk below the current start, it moves to the last full page boundary:
    // 45 demos give (44 / 20) * 20 = 40, and no demos give 0.
    if (g_demo_first >= n) g_demo_first = std::max(0, (n - 1) / demos_per_page * demos_per_page);
    menu_add_back(p, "Cancel", menu_page_main);
    menu_add_choice(p, &g_config.playback_mode);
    menu_add_action(p, "Prev Page", demo_flip, -1);
    for (int i = g_demo_first; i < n && i < g_demo_first + demos_per_page; i++)
        menu_add_action(p, g_menu_page_hooks.demo_name(i), play_demo, i);
    menu_add_action(p, "Next Page", demo_flip, 1);
}

// Any key ends the program; the pad's B goes back (Esc, closing the menus,
// is the app's).
bool quit_key(const MenuKeyEvent& e) {
    // Esc never reaches this handler, since the app handles it; every other key, typed characters
    // included, quits.
    if (e.key == menu_key_back) menu_open(menu_page_main);
    else quit(0);
    return true;
}

void draw_quit(const MenuPage*, int width, int height) {
    float size = std::clamp(height / 16.0f, 14.0f, 64.0f), small = size * 0.45f;
    float y = height * 0.38f;
    Rgba white{1, 1, 1, 1};
    text_draw_centred(font_text, "Scrubwerk", 0, (float)width, y, size, Rgba{1, 0.85f, 0.3f, 1});
    text_draw_centred(font_text, "Press any key to exit or ESC to keep playing", 0, (float)width, y + size * 1.5f,
                      small, white);
    double clock = g_menu_hooks.clock ? g_menu_hooks.clock() : 0;
    // The warning is lit for the second quarter-second of each half-second: at clock 1.3 the
    // remainder is 0.3, so it shows.
    bool blink_on = std::fmod(clock, 0.5) >= 0.25;
    if (g_menu_page_hooks.track_modified && g_menu_page_hooks.track_modified() && blink_on)
        text_draw_centred(font_text, "Track has been modified since last save!  Think about it!!!", 0, (float)width,
                          y + size * 1.5f + small * 2, small, Rgba{1, 0.3f, 0.2f, 1});
}
}  // namespace

void menu_pages_install(const MenuPageHooks& hooks) {
    g_menu_page_hooks = hooks;
    // The main page has an empty title, because its top shows the title image instead.
    menu_define_page(menu_page_main, "", fill_main)->draw = draw_main;
    menu_define_page(menu_page_new_race, "New Race", fill_new_race);
    menu_define_page(menu_page_time_trial, "Time Trial", fill_time_trial);
    menu_define_page(menu_page_playback, "Playback Race", fill_playback)->key = playback_key;
    // The quit page has no fill function, so it has no items; its key and draw handlers do all the
    // work.
    MenuPage* q = menu_define_page(menu_page_quit, "", nullptr);
    q->key = quit_key;
    q->draw = draw_quit;
}

float menu_disclaimer_alpha(double game_clock) {
    // Full until 9 s of clock, then it fades linearly: at 9.5 s it is 0.5, and from 10 s on it is
    // 0.
    return (float)std::clamp(10 - game_clock, 0.0, 1.0);
}

void new_race_picks(const ChoiceSetting gates[gate_slot_count], int picks[rider_slot_count]) {
    // Rider slots past the gates stay 0.
    for (int k = 0; k < rider_slot_count; k++) picks[k] = 0;
    for (int g = 0; g < gate_slot_count; g++) picks[g] = std::clamp(gates[g].index, 0, 4);
}

void new_race_rotate_gates(ChoiceSetting gates[gate_slot_count], int n) {
    int moved[gate_slot_count];
    for (int g = 0; g < gate_slot_count; g++) moved[g] = 0;
    for (int g = 0; g < gate_slot_count; g++) {
        // Widened to long so that g + N cannot overflow before the range check.
        long to = (long)g + n;
        // With N = 1, gate 0's pick lands on gate 1, and the last gate's pick falls off the end.
        if (to >= 0 && to < gate_slot_count) moved[to] = std::clamp(gates[g].index, 0, 4);
    }
    // Gates that nothing moved into become 0.
    for (int g = 0; g < gate_slot_count; g++) gates[g].index = moved[g];
}

int race_against_gate(const ChoiceSetting gates[gate_slot_count]) {
    for (int g = 0; g < gate_slot_count; g++)
        if (gates[g].index == 1) return g;
    // When no gate holds entry 1, the player takes gate 0.
    return 0;
}
