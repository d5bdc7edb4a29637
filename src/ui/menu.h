// The menus: full-screen pages drawn over the dimmed view, each a vertical
// list of items with one selected. Item values are the settings themselves
// (core/config.h records), so what a page changes is what the game reads and
// what "@config" keeps.
//
// A page is data: a title and a table of items, filled by a function. To add
// a page:
//
//     void fill_my_page(MenuPage* p) {
//         menu_add_back(p, "Back to Main Menu", menu_page_main);       // item 0
//         menu_add_number(p, &g_config.fov);                            // a slider
//         menu_add_choice(p, &g_config.rigid_camera);                   // "No"/"Yes"
//         menu_add_action(p, "Use Normal Settings", apply_preset, 2);   // runs apply_preset(2)
//     }
//     menu_define_page(menu_page_graphics, "Graphics/Sound Setup", fill_my_page);
//
// Pages are defined once at start-up (the app's install_menus calls
// menu_pages_install; a new page module's install goes beside it); a page
// id without a definition opens nothing, so a main menu entry can wait for
// its page. Values changed through the items are written to "@config" when
// the menus close (Menu::values_changed).
//
// The fill function runs each time the page opens (and again after
// menu_refill), so lists that change (demos, bikes) are read afresh. Items
// can carry a CHANGED callback (after the value changed), a NOTE (text drawn
// after the value, e.g. "%.3f kg/mm"), entry texts other than the record's
// (tracks by long name) and a list chooser title. A page can also have a
// KEY handler that sees every key first and a DRAW function for extras.
//
// Keys (menu_key): Up/Down move the selection (clamped, no wrap); Enter,
// keypad Enter, Space and the pad's A activate; Left/Right step choices,
// numbers and the text cursor; typed characters search a choice or edit a
// text; the pad's B takes the back action (item 0); Page Up and Page Down
// are the page's own (the list chooser flips its pages). The mouse selects what
// it hovers, clicks like Enter (numbers: on the slider bar, the value under
// the pointer) and drags sliders. Esc (close all menus) belongs to the app.
#pragma once

#include "core/config.h"

// Page ids: the menu selector (App's "which page is open") takes these; the
// console page is ui/console.h's menu_page_console. A page without a
// definition does not open.
enum MenuPageId {
    menu_page_none = -1,
    menu_page_main = 0,
    menu_page_new_race,
    menu_page_playback,
    menu_page_series,
    menu_page_time_trial,
    menu_page_multiplayer,
    menu_page_bike_setup,
    menu_page_suspension,
    menu_page_stability,
    menu_page_profile,
    menu_page_graphics,
    menu_page_advanced_graphics,
    menu_page_controls,
    menu_page_chooser,
    menu_page_quit,
    menu_page_count
};

enum MenuItemKind { item_action, item_choice, item_number, item_text, item_binding };
// Where an item sits: across the page, or in the left or right of two
// columns (consecutive left items stack, right items stack beside them).
enum MenuColumn { column_full, column_left, column_right };

struct MenuItem {
    MenuItemKind kind = item_action;
    const char* label = nullptr;  // null: the record's caption
    ChoiceSetting* choice = nullptr;
    NumberSetting* number = nullptr;
    TextSetting* text = nullptr;
    Binding* binding = nullptr;
    // Actions: open page OPENS (menu_page_none: none), then run RUN(ARG).
    int opens = menu_page_none;
    void (*run)(int arg) = nullptr;
    int arg = 0;
    // After a choice, number or text changed by the player.
    void (*changed)(MenuItem* item) = nullptr;
    // Choices: the text shown for entry I instead of the record's (tracks
    // by long name); null entries fall back to the record's.
    const char* (*entry_text)(int i) = nullptr;
    // Choices: Enter, Space, A or a click open the list chooser with this
    // title instead of stepping (Left/Right still step).
    const char* chooser_title = nullptr;
    // Text drawn after the value (physical units and the like).
    void (*note)(const MenuItem* item, char* buf, int size) = nullptr;
    MenuColumn column = column_full;
};

constexpr int menu_max_items = 64;
constexpr int menu_search_max = 255;

struct MenuKeyEvent;
struct MenuPage {
    const char* title = "";
    MenuItem items[menu_max_items];
    int count = 0;
    void (*fill)(MenuPage* page) = nullptr;
    // Sees every key first; true when it used the key.
    bool (*key)(const MenuKeyEvent& e) = nullptr;
    // Extra drawing over the items (headings, tables, texts beside them).
    void (*draw)(const MenuPage* page, int width, int height) = nullptr;
};

// Keys as the menus understand them (the app maps controls onto these).
enum MenuKey {
    menu_key_up,
    menu_key_down,
    menu_key_left,
    menu_key_right,
    menu_key_activate,  // Enter, keypad Enter, the pad's A
    menu_key_back,      // the pad's B
    menu_key_char,      // a typed character (Space included): CH
    menu_key_backspace,
    menu_key_delete,
    menu_key_insert,
    menu_key_tab,
    menu_key_page_up,
    menu_key_page_down,
    menu_key_other,  // any other key or button (the quit confirmation)
};
struct MenuKeyEvent {
    MenuKey key;
    unsigned char ch = 0;
};

// The menus' state (the open page is the menu selector).
struct Menu {
    int page = menu_page_none;
    int selected = 0;
    // The search text of the choice item last typed into.
    char search[menu_search_max + 1] = {};
    int search_length = 0;
    const ChoiceSetting* search_choice = nullptr;
    // Text items: cursor and insert (else overwrite) mode.
    int cursor = 0;
    bool insert = true;
    // The list chooser: the choice it sets, its title and entry texts, the
    // page to return to and the first entry of the shown page.
    MenuItem chooser_item;
    int chooser_return = menu_page_none;
    int chooser_return_selected = 0;
    int chooser_first = 0;
    // Set when the open page changed; the app passes no further presses
    // in that frame and clears it.
    bool page_changed = false;
    // Set whenever a value changed (the app then writes the settings).
    bool values_changed = false;
};
extern Menu g_menu;

// What the menus reach outside themselves (installed by the app).
struct MenuHooks {
    unsigned title_texture = 0;  // drawn at the top of the main menu
    double (*clock)() = nullptr; // the game clock (the disclaimer's fade)
};
extern MenuHooks g_menu_hooks;

// Defines page ID with its title and fill function (and returns it for the
// optional key and draw functions).
MenuPage* menu_define_page(int id, const char* title, void (*fill)(MenuPage* page));
MenuPage* menu_page(int id);  // null when not defined

// Filling a page (in its fill function). Each returns the item (null when
// the page is full) so its optional fields can be set.
MenuItem* menu_add_action(MenuPage* p, const char* label, void (*run)(int arg), int arg = 0);
MenuItem* menu_add_link(MenuPage* p, const char* label, int opens);
// The back or cancel action (item 0 of every page but the main menu).
MenuItem* menu_add_back(MenuPage* p, const char* label, int parent);
MenuItem* menu_add_choice(MenuPage* p, ChoiceSetting* s, const char* label = nullptr);
MenuItem* menu_add_number(MenuPage* p, NumberSetting* s, const char* label = nullptr);
MenuItem* menu_add_text(MenuPage* p, TextSetting* s, const char* label = nullptr);
MenuItem* menu_add_binding(MenuPage* p, Binding* b);

// Opens page ID with item 0 selected (refilling it); menu_page_none or the
// console page are taken as they are; an undefined page changes nothing.
void menu_open(int id);
void menu_close();
bool menu_is_open();
// Fills the open page again (after its list moved on a page), keeping the
// selection where it was as far as the new list reaches.
void menu_refill();
// The open page's record (null when none or not a defined page).
MenuPage* menu_current();

// One key press on the open page.
void menu_key(const MenuKeyEvent& e);
// Esc (or a controller's Start): over a race it opens the main menu or
// closes every page; where no race runs (RACE_SHOWN false) an open page
// goes back to its parent and the main menu stays, so the title is never
// left bare.
void menu_escape(bool race_shown);
// Whether the selected item takes typed characters (a choice's search, a
// text): the app's own keys (the screenshot key) then leave them alone.
bool menu_takes_typing();
// The pointer at (X, Y) in a WIDTH x HEIGHT window (origin top left):
// hovering selects the item under it; a click activates it (on a number's
// slider bar: sets the value there); a drag with the button held moves the
// selected number's slider.
void menu_hover(int x, int y, int width, int height);
void menu_click(int x, int y, int width, int height);
void menu_drag(int x, int y, int width, int height);

// Values and texts the pages show.
// A choice's entry count, its selected entry clamped to the list (-1 when
// the list is empty) and the text shown for entry I.
int menu_choice_count(const MenuItem* item);
int menu_choice_index(const MenuItem* item);
const char* menu_choice_entry(const MenuItem* item, int i);
// A number's value as shown ("5", "0.125").
void menu_number_text(double value, char* buf, int size);
// The slider value for FRACTION (0..1) along the bar: minimum + whole steps.
double menu_slider_value(const NumberSetting* s, double fraction);
// Steps a choice by DELTA, wrapping (nothing for an empty list).
void menu_choice_step(MenuItem* item, int delta);

// Layout: where each item of PAGE lies in a WIDTH x HEIGHT window.
struct MenuRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
struct MenuItemBox {
    MenuRect row;        // the whole item (hover and click)
    float value_x = 0;   // where the value starts
    MenuRect slider;     // numbers: the bar
};
struct MenuLayout {
    float title_y = 0, title_size = 0;  // the page title's top and size
    float text_size = 0, row_height = 0;
    MenuRect title_image;               // main menu only
    MenuItemBox items[menu_max_items];
};
void menu_layout(const MenuPage* page, int id, int width, int height, MenuLayout* out);
// The item under (X, Y), or -1.
int menu_item_at(const MenuLayout& layout, int count, float x, float y);

// Draws the open page over the view (between draw2d_begin and draw2d_end):
// the view dimmed, the title, the items with the selected one lit.
void menu_draw(int width, int height);
