// The game's pages: the main menu's entries, New Race's items in order with
// their defaults, the gate picks clamped to their kinds, the line-up moved on
// after a start, the gate of a race against a demo, the quit confirmation
// taking any key and the disclaimer's fade.
#include "core/config.h"
#include "ui/menu.h"
#include "ui/menu_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
int g_starts = 0, g_quits = 0;

struct PagesFixture : ::testing::Test {
    void SetUp() override {
        config_defaults();
        g_menu = Menu{};
        g_starts = g_quits = 0;
        MenuPageHooks hooks;
        hooks.start_new_race = [] { g_starts++; };
        hooks.quit = [] { g_quits++; };
        menu_pages_install(hooks);
    }
};

std::vector<std::string> labels(const MenuPage* p) {
    std::vector<std::string> out;
    for (int i = 0; i < p->count; i++) {
        const MenuItem& item = p->items[i];
        const char* label = item.label ? item.label : item.choice ? item.choice->caption : item.number->caption;
        out.push_back(label);
    }
    return out;
}
}  // namespace

TEST_F(PagesFixture, TheMainMenuOffersWhatHasAPage) {
    menu_open(menu_page_main);
    EXPECT_EQ(labels(menu_current()),
              (std::vector<std::string>{"New Race", "Playback Race", "Time Trial", "Bike Setup", "Graphics/Sound Setup",
                                        "Customize Controls", "Quit"}));
    // "Quit" asks first; there any key ends the game, B goes back.
    for (int i = 0; i < 6; i++) menu_key(MenuKeyEvent{menu_key_down});
    menu_key(MenuKeyEvent{menu_key_activate});
    ASSERT_EQ(g_menu.page, menu_page_quit);
    menu_key(MenuKeyEvent{menu_key_back});
    EXPECT_EQ(g_menu.page, menu_page_main);
    EXPECT_EQ(g_quits, 0);
    menu_open(menu_page_quit);
    menu_key(MenuKeyEvent{menu_key_other});
    EXPECT_EQ(g_quits, 1);
}

TEST_F(PagesFixture, NewRaceListsItsItemsWithTheirDefaults) {
    menu_open(menu_page_new_race);
    const MenuPage* p = menu_current();
    std::vector<std::string> l = labels(p);
    ASSERT_EQ(l.size(), 47u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 8),
              (std::vector<std::string>{"Back to Main Menu", "Start", "Track", "Record Demo", "Robot Skill", "Minutes",
                                        "Laps", "Gate 1"}));
    EXPECT_EQ(l[46], "Gate 40");
    EXPECT_EQ(p->items[26].column, column_left);  // gate 20
    EXPECT_EQ(p->items[27].column, column_right);  // gate 21
    std::string who;
    for (int g = 0; g < gate_slot_count; g++) who += std::to_string(menu_choice_index(&p->items[7 + g]));
    EXPECT_EQ(who, "0000000000000000022122200000000000000000");
    menu_key(MenuKeyEvent{menu_key_down});
    menu_key(MenuKeyEvent{menu_key_activate});
    EXPECT_EQ(g_starts, 1);
}

TEST(MenuPages, GatePicksAreClampedAndMoveOnAfterAStart) {
    config_defaults();
    ChoiceSetting* gates = g_config.slots;
    gates[0].index = 7;    // out of its list
    gates[1].index = -3;
    int picks[rider_slot_count];
    new_race_picks(gates, picks);
    EXPECT_EQ(picks[0], 4);
    EXPECT_EQ(picks[1], 0);
    EXPECT_EQ(picks[19], 1);
    EXPECT_EQ(picks[17], 2);
    EXPECT_EQ(picks[40], 0);
    EXPECT_EQ(picks[159], 0);
    gates[0].index = 0;
    gates[1].index = 0;
    gates[39].index = 3;
    new_race_rotate_gates(gates, 2);  // gate g's pick to gate g + 2; past 40 dropped
    std::string who;
    for (int g = 0; g < gate_slot_count; g++) who += std::to_string(gates[g].index);
    EXPECT_EQ(who, "0000000000000000000221222000000000000000");
    new_race_rotate_gates(gates, -20);  // and back past gate 1
    who.clear();
    for (int g = 0; g < gate_slot_count; g++) who += std::to_string(gates[g].index);
    EXPECT_EQ(who, "2122200000000000000000000000000000000000");
    EXPECT_EQ(race_against_gate(gates), 1);  // the first "Human"
    for (int g = 0; g < gate_slot_count; g++) gates[g].index = 2;
    EXPECT_EQ(race_against_gate(gates), 0);  // none: gate 1
}

TEST(MenuPages, TheDisclaimerFadesBetweenNineAndTenSeconds) {
    EXPECT_EQ(menu_disclaimer_alpha(0), 1);
    EXPECT_EQ(menu_disclaimer_alpha(9), 1);
    EXPECT_FLOAT_EQ(menu_disclaimer_alpha(9.25), 0.75f);
    EXPECT_EQ(menu_disclaimer_alpha(10), 0);
    EXPECT_EQ(menu_disclaimer_alpha(100), 0);
}
