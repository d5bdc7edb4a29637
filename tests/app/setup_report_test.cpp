#include "app/setup_report.h"
#include "core/config.h"
#include "sim/setup.h"
#include "ui/menu.h"
#include "ui/menu_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(SetupReport, LettersMarkTheChangedValues) {
    ::Setup s;
    setup_defaults(&s);
    setup_report_snapshot(&s);
    char text[80];
    EXPECT_FALSE(setup_report_text(&s, text, sizeof text));
    EXPECT_EQ(std::string(text), "[SPAM] Setup change " + std::string(40, '-'));
    s.values[sv_leveling] += 1;
    s.values[sv_rider_zspring] += 1;
    s.values[sv_shock_preload] += 1;
    ASSERT_TRUE(setup_report_text(&s, text, sizeof text));
    std::string marks = std::string(text).substr(20);
    ASSERT_EQ(marks.size(), 40u);
    EXPECT_EQ(marks[0], 'l');
    EXPECT_EQ(marks[34], 'p');
    EXPECT_EQ(marks[36], 'z');  // forward spring comes before vertical damping
    EXPECT_EQ(std::count(marks.begin(), marks.end(), '-'), 37);
    // The stability value itself is not tracked.
    setup_report_snapshot(&s);
    s.values[sv_stability] += 5;
    EXPECT_FALSE(setup_report_text(&s, text, sizeof text));
}

// Changes made on the Suspension and Gearing page light their letters: the
// fork's high speed compression "C" and the countershaft sprocket "g".
TEST(SetupReport, ChangesFromTheSetupPagesLightTheirLetters) {
    config_defaults();
    setup_defaults(&g_setup);
    setup_rebuild_paints(&g_setup);
    g_menu = Menu{};
    menu_setup_install(MenuSetupHooks{});
    setup_report_snapshot(&g_setup);
    menu_open(menu_page_suspension);
    g_menu.selected = 1;  // Fork High Speed Compression Damping
    menu_key(MenuKeyEvent{menu_key_left});
    g_menu.selected = 14;  // Countershaft Sprocket
    menu_key(MenuKeyEvent{menu_key_right});
    char text[80];
    ASSERT_TRUE(setup_report_text(&g_setup, text, sizeof text));
    std::string marks = std::string(text).substr(20);
    EXPECT_EQ(marks, "--------------------g-C-----------------");
    setup_report_snapshot(&g_setup);
    EXPECT_FALSE(setup_report_text(&g_setup, text, sizeof text));
}
