// The menu framework without a window: moving the selection, stepping and
// searching choices, numbers by key and by slider, text editing within its
// length, the list chooser, the back action, hovering and clicking through
// the layout, and a two-column page that fits the window.
#include "core/config.h"
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {
const char* const bikes[] = {"yz250f(2017)", "crf450r", "KX450F", "rm125", "kx250f", "ktm350"};
ChoiceSetting g_bike{"Bike", bikes, 6, 0};
const char* const colours[] = {"Red", "Green", "Blue"};
ChoiceSetting g_colour{"Colour", colours, 3, 0};
ChoiceSetting g_empty{"Nothing", nullptr, 0, 0};
NumberSetting g_minutes{"Minutes", 0, 1, 0, 60};
TextSetting g_number{"Number", 3, "999"};
std::string g_ran;
int g_changes = 0;

void record_run(int arg) { g_ran += std::to_string(arg) + ";"; }
void count_change(MenuItem*) { g_changes++; }

void fill_test_main(MenuPage* p) {
    menu_add_link(p, "Settings", menu_page_new_race);
    menu_add_action(p, "Go", record_run, 7);
    menu_add_link(p, "Nowhere", menu_page_series);  // not defined
}

void fill_test_settings(MenuPage* p) {
    menu_add_back(p, "Back to Main Menu", menu_page_main);
    menu_add_choice(p, &g_bike)->changed = count_change;
    menu_add_choice(p, &g_colour);
    menu_add_number(p, &g_minutes);
    menu_add_text(p, &g_number);
    menu_add_choice(p, &g_empty)->chooser_title = "Choose Nothing";
}

// 45 entries for the chooser's pages.
char g_many_texts[45][16];
const char* g_many[45];
ChoiceSetting g_long_list{"Track", g_many, 45, 0};

void fill_test_chooser_source(MenuPage* p) {
    menu_add_back(p, "Back", menu_page_main);
    menu_add_number(p, &g_minutes);
    menu_add_choice(p, &g_long_list)->chooser_title = "Choose Track";
}

struct MenuFixture : ::testing::Test {
    void SetUp() override {
        g_menu = Menu{};
        g_bike.index = 0;
        g_colour.index = 0;
        g_minutes.value = 0;
        snprintf(g_number.text, sizeof g_number.text, "999");
        g_number.max_length = 3;
        g_long_list.index = 0;
        g_ran.clear();
        g_changes = 0;
        for (int i = 0; i < 45; i++) {
            snprintf(g_many_texts[i], sizeof g_many_texts[i], "track%02d", i);
            g_many[i] = g_many_texts[i];
        }
        menu_define_page(menu_page_main, "", fill_test_main);
        menu_define_page(menu_page_new_race, "Settings", fill_test_settings);
        menu_define_page(menu_page_time_trial, "Source", fill_test_chooser_source);
    }
    static void press(MenuKey key, unsigned char ch = 0) { menu_key(MenuKeyEvent{key, ch}); }
    static void type(const char* text) {
        for (const char* c = text; *c; c++) press(menu_key_char, (unsigned char)*c);
    }
    static void select(int item) {
        while (g_menu.selected > item) press(menu_key_up);
        while (g_menu.selected < item) press(menu_key_down);
    }
};
}  // namespace

TEST_F(MenuFixture, SelectionStaysOnThePageAndBackReturnsToTheParentAtItsTop) {
    menu_open(menu_page_main);
    press(menu_key_up);
    EXPECT_EQ(g_menu.selected, 0);
    for (int i = 0; i < 5; i++) press(menu_key_down);
    EXPECT_EQ(g_menu.selected, 2);  // Down on the last item keeps it there
    // An entry for a page nobody defined opens nothing.
    press(menu_key_activate);
    EXPECT_EQ(g_menu.page, menu_page_main);
    press(menu_key_up);
    press(menu_key_char, ' ');  // Space activates
    EXPECT_EQ(g_ran, "7;");
    select(0);
    press(menu_key_activate);
    ASSERT_EQ(g_menu.page, menu_page_new_race);
    EXPECT_EQ(g_menu.selected, 0);
    select(3);
    press(menu_key_back);  // the pad's B takes the back action
    EXPECT_EQ(g_menu.page, menu_page_main);
    EXPECT_EQ(g_menu.selected, 0);
    press(menu_key_back);  // nothing above the main menu
    EXPECT_EQ(g_menu.page, menu_page_main);
}

// Esc over a race opens and closes the menus; at the title, with no race,
// it steps back a page and leaves the main menu standing.
TEST_F(MenuFixture, EscClosesTheMenusOverARaceAndStepsBackAtTheTitle) {
    struct Case {
        bool race;
        int from, to;
    } cases[] = {
        {true, menu_page_none, menu_page_main},       {true, menu_page_main, menu_page_none},
        {true, menu_page_new_race, menu_page_none},   {false, menu_page_new_race, menu_page_main},
        {false, menu_page_main, menu_page_main},      {false, menu_page_none, menu_page_main},
    };
    for (const Case& c : cases) {
        menu_open(c.from);
        menu_escape(c.race);
        EXPECT_EQ(g_menu.page, c.to) << (c.race ? "race, " : "title, ") << c.from;
    }
}

TEST_F(MenuFixture, ChoicesStepWrappingAndSearchTypedText) {
    menu_open(menu_page_new_race);
    select(2);  // Colour
    press(menu_key_left);
    EXPECT_EQ(g_colour.index, 2);  // wraps back to the last
    press(menu_key_right);
    press(menu_key_activate);
    EXPECT_EQ(g_colour.index, 1);
    select(1);  // Bike
    type("kx");
    EXPECT_EQ(g_bike.index, 2);  // "KX450F": the first from the current one containing "kx", any case
    press(menu_key_tab);
    EXPECT_EQ(g_bike.index, 4);  // the next match
    press(menu_key_tab);
    EXPECT_EQ(g_bike.index, 2);  // wrapping
    type("q");                   // matches nothing: dropped, the search stays "kx"
    EXPECT_EQ(g_bike.index, 2);
    EXPECT_STREQ(g_menu.search, "kx");
    type("4");
    EXPECT_EQ(g_bike.index, 2);
    EXPECT_STREQ(g_menu.search, "kx4");
    press(menu_key_backspace);  // clears the search
    type("rm");
    EXPECT_EQ(g_bike.index, 3);
    EXPECT_EQ(g_changes, 4);  // every change told, a search that stays put not
    // Another choice starts with an empty search.
    select(2);
    type("b");
    EXPECT_EQ(g_colour.index, 2);
    EXPECT_STREQ(g_menu.search, "b");
    EXPECT_TRUE(g_menu.values_changed);
}

TEST_F(MenuFixture, ChoiceIndicesOutOfTheirListAreClampedAndEmptyListsDoNothing) {
    MenuItem item;
    item.kind = item_choice;
    item.choice = &g_colour;
    g_colour.index = 99;  // e.g. a list that shrank under a stored index
    EXPECT_EQ(menu_choice_index(&item), 2);
    EXPECT_STREQ(menu_choice_entry(&item, menu_choice_index(&item)), "Blue");
    menu_choice_step(&item, 1);
    EXPECT_EQ(g_colour.index, 0);
    g_colour.index = -5;
    EXPECT_EQ(menu_choice_index(&item), 0);
    item.choice = &g_empty;
    EXPECT_EQ(menu_choice_index(&item), -1);
    EXPECT_STREQ(menu_choice_entry(&item, 0), "");
    menu_choice_step(&item, 1);
    EXPECT_EQ(g_empty.index, 0);
    // The chooser of an empty list does not open, and typing finds nothing.
    menu_open(menu_page_new_race);
    select(5);
    press(menu_key_activate);
    EXPECT_EQ(g_menu.page, menu_page_new_race);
    type("a");
    press(menu_key_right);
    EXPECT_EQ(g_empty.index, 0);
}

TEST_F(MenuFixture, NumbersStepWithinTheirRange) {
    menu_open(menu_page_new_race);
    select(3);
    press(menu_key_left);
    EXPECT_EQ(g_minutes.value, 0);
    for (int i = 0; i < 65; i++) press(menu_key_right);
    EXPECT_EQ(g_minutes.value, 60);
    press(menu_key_left);
    EXPECT_EQ(g_minutes.value, 59);
}

TEST(MenuSlider, ValueForAFractionIsWholeStepsFromTheMinimum) {
    struct Case {
        NumberSetting s;
        double fraction, want;
    } cases[] = {
        {{"", 0, 1, 0, 60}, 0.5, 30},
        {{"", 0, 1, 0, 60}, 0.509, 31},  // 30.54 rounds to 31
        {{"", 0, 1, 0, 60}, -1, 0},
        {{"", 0, 1, 0, 60}, 2, 60},
        {{"", 0, 0.125, 0, 1}, 0.3, 0.25},
        {{"", 0, 1, 5, 60}, 0.02, 6},        // from the minimum, not from 0
        {{"", 0, 0.0078125, 0, 0.5}, 1, 0.5},
        {{"", 0, 10, 0, 1005}, 1, 1005},     // the last step would pass the maximum: clamped
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(menu_slider_value(&c.s, c.fraction), c.want) << c.fraction;
}

TEST_F(MenuFixture, TextsEditWithinTheirMaximum) {
    menu_open(menu_page_new_race);
    select(4);  // the cursor comes at the end of the text
    press(menu_key_right);  // and stays there
    type("12");
    EXPECT_STREQ(g_number.text, "999");  // full: nothing grows it
    press(menu_key_backspace);
    type("12");
    EXPECT_STREQ(g_number.text, "991");
    press(menu_key_left);
    press(menu_key_left);
    press(menu_key_delete);
    EXPECT_STREQ(g_number.text, "91");
    press(menu_key_insert);  // overwrite
    type("5");
    EXPECT_STREQ(g_number.text, "95");
    type("678");
    EXPECT_STREQ(g_number.text, "956");  // overwrites, then appends up to the maximum only
    // A maximum beyond the buffer is held to the buffer; a longer text is cut.
    g_number.max_length = 1000;
    memset(g_number.text, 'a', sizeof g_number.text - 1);
    g_number.text[sizeof g_number.text - 1] = 0;
    press(menu_key_insert);
    type("b");
    EXPECT_EQ(strlen(g_number.text), sizeof g_number.text - 1);
    g_number.max_length = 2;
    snprintf(g_number.text, sizeof g_number.text, "abcdef");
    type("x");
    EXPECT_STREQ(g_number.text, "ab");
}

TEST_F(MenuFixture, TheListChooserPagesThroughAndSetsTheChoice) {
    g_long_list.index = 23;
    menu_open(menu_page_time_trial);
    select(2);
    press(menu_key_right);  // Left and Right still step
    EXPECT_EQ(g_long_list.index, 24);
    press(menu_key_activate);
    ASSERT_EQ(g_menu.page, menu_page_chooser);
    MenuPage* p = menu_current();
    EXPECT_STREQ(p->title, "Choose Track");
    // "Cancel", "Prev Page", the 20 entries of the page with entry 24, "Next Page".
    ASSERT_EQ(p->count, 23);
    EXPECT_STREQ(p->items[2].label, "track20");
    select(22);
    press(menu_key_activate);  // Next Page: the last five
    ASSERT_EQ(p->count, 8);
    EXPECT_STREQ(p->items[2].label, "track40");
    EXPECT_EQ(g_menu.selected, 7);
    press(menu_key_activate);  // no page after the last
    EXPECT_EQ(p->count, 8);
    press(menu_key_page_up);  // the page keys flip too
    EXPECT_STREQ(p->items[2].label, "track20");
    select(1);
    press(menu_key_activate);
    press(menu_key_activate);  // no page before the first
    EXPECT_STREQ(p->items[2].label, "track00");
    select(5);
    press(menu_key_activate);  // track03
    EXPECT_EQ(g_long_list.index, 3);
    EXPECT_EQ(g_menu.page, menu_page_time_trial);
    EXPECT_EQ(g_menu.selected, 2);  // back on the item it came from
    press(menu_key_activate);
    press(menu_key_back);  // the pad's B cancels
    EXPECT_EQ(g_menu.page, menu_page_time_trial);
    EXPECT_EQ(g_long_list.index, 3);
}

TEST_F(MenuFixture, ThePointerHoversClicksAndDragsThroughTheLayout) {
    menu_open(menu_page_new_race);
    MenuLayout l;
    menu_layout(menu_current(), menu_page_new_race, 640, 480, &l);
    const MenuItemBox& colour = l.items[2];
    menu_hover((int)(colour.row.x0 + 5), (int)((colour.row.y0 + colour.row.y1) / 2), 640, 480);
    EXPECT_EQ(g_menu.selected, 2);
    menu_hover(1, 1, 640, 480);  // over nothing: the selection stays
    EXPECT_EQ(g_menu.selected, 2);
    menu_click((int)(colour.row.x0 + 5), (int)((colour.row.y0 + colour.row.y1) / 2), 640, 480);
    EXPECT_EQ(g_colour.index, 1);
    // The slider: a click sets the value under the pointer, within 15 pixels
    // of the bar's ends; a drag follows the pointer.
    const MenuItemBox& minutes = l.items[3];
    float y = (minutes.row.y0 + minutes.row.y1) / 2;
    float x_quarter = minutes.slider.x0 + (minutes.slider.x1 - minutes.slider.x0) * 0.25f;
    menu_click((int)x_quarter, (int)y, 640, 480);
    EXPECT_EQ(g_menu.selected, 3);
    EXPECT_NEAR(g_minutes.value, 15, 1);
    menu_click((int)minutes.slider.x1 + 10, (int)y, 640, 480);
    EXPECT_EQ(g_minutes.value, 60);
    menu_click((int)minutes.slider.x0 - 20, (int)y, 640, 480);
    EXPECT_EQ(g_minutes.value, 60);  // too far left of the bar
    menu_drag((int)minutes.slider.x0 - 10, (int)y + 100, 640, 480);
    EXPECT_EQ(g_minutes.value, 0);
    // A click on an action activates it.
    const MenuItemBox& back = l.items[0];
    menu_click((int)back.row.x0 + 2, (int)back.row.y0 + 2, 640, 480);
    EXPECT_EQ(g_menu.page, menu_page_main);
}

TEST(MenuLayoutTest, TwoColumnsOfGatesFitTheWindowSideBySide) {
    static ChoiceSetting gates[40];
    static const char* const who[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
    MenuPage* p = menu_define_page(menu_page_new_race, "New Race", [](MenuPage* page) {
        for (int i = 0; i < 7; i++) menu_add_link(page, "Item", menu_page_main);
        for (int i = 0; i < 40; i++) {
            gates[i] = ChoiceSetting{"Gate", who, 5, 0};
            menu_add_choice(page, &gates[i])->column = i < 20 ? column_left : column_right;
        }
    });
    g_menu = Menu{};
    menu_open(menu_page_new_race);
    ASSERT_EQ(p->count, 47);
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        MenuLayout l;
        menu_layout(p, menu_page_new_race, w, h, &l);
        for (int i = 0; i < p->count; i++) {
            const MenuRect& r = l.items[i].row;
            EXPECT_GE(r.x0, 0);
            EXPECT_LE(r.x1, w);
            EXPECT_GE(r.y0, l.title_y + l.title_size);
            EXPECT_LE(r.y1, h) << i;
        }
        // Gate 21 stands beside gate 1, below the last full-width item.
        EXPECT_FLOAT_EQ(l.items[27].row.y0, l.items[7].row.y0);
        EXPECT_GT(l.items[27].row.x0, l.items[7].row.x1);
        EXPECT_FLOAT_EQ(l.items[7].row.y0, l.items[6].row.y1);
        EXPECT_FLOAT_EQ(l.items[26].row.y0, l.items[25].row.y1);
        EXPECT_GE(l.text_size, 10);
    }
}
