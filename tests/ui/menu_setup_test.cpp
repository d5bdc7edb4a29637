// The setup pages: Bike Setup and its sub-pages edit the player's setup
// (clamped, with the stability presets and the bike's physical values beside
// the suspension items), the graphics heading names the preset in force,
// and Customize Controls lists every binding with its default key.
#include "core/config.h"
#include "sim/setup.h"
#include "ui/menu.h"
#include "ui/menu_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Counters bumped by the hooks installed in SetUp; tests compare them to count how many setup
// changes were offered and whether the profile was marked changed.
int g_setup_offers = 0, g_profile_changes = 0;

// Each test starts from the default config, the default setup with its paints rebuilt, and an
// empty menu, so the expected values below are those defaults; the hooks are installed last, so
// none of this resetting is counted.
struct SetupPagesFixture : ::testing::Test {
    void SetUp() override {
        config_defaults();
        setup_defaults(&g_setup);
        setup_rebuild_paints(&g_setup);
        g_menu = Menu{};
        g_setup_offers = g_profile_changes = 0;
        MenuSetupHooks hooks;
        hooks.setup_changed = [] { g_setup_offers++; };
        hooks.profile_changed = [] { g_profile_changes++; };
        menu_setup_install(hooks);
    }
    // Selects the item labelled LABEL on the open page (fails when absent).
    MenuItem* select(const char* label) {
        MenuPage* p = menu_current();
        // The p check covers the case where no page is open, which then falls through to the
        // failure below.
        for (int i = 0; p && i < p->count; i++)
            if (label_of(p->items[i]) == label) {
                // The selection is set directly rather than by pressing Up or Down, so no key
                // event is sent and no change hook runs while selecting.
                g_menu.selected = i;
                return &p->items[i];
            }
        // Returns nullptr after recording the failure; callers that go on to use the item guard
        // with ASSERT_NE, as the stability test does.
        ADD_FAILURE() << "no item " << label;
        return nullptr;
    }
    void press(MenuKey key, int times = 1) {
        for (int i = 0; i < times; i++) menu_key(MenuKeyEvent{key});
    }
    // Tries the plain label first, then the caption of whichever setting the item holds; an item
    // with none of them yields "".
    static std::string label_of(const MenuItem& item) {
        if (item.label) return item.label;
        if (item.choice) return item.choice->caption;
        if (item.number) return item.number->caption;
        if (item.text) return item.text->caption;
        return item.binding ? item.binding->caption : "";
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (int i = 0; i < menu_current()->count; i++) out.push_back(label_of(menu_current()->items[i]));
        return out;
    }
    // Selects the item, then lets its note callback write the text shown beside it into a 128-byte
    // buffer; an absent item or an item without a note gives "".
    std::string note(const char* label) {
        MenuItem* item = select(label);
        char buf[128] = "";
        if (item && item->note) item->note(item, buf, sizeof buf);
        return buf;
    }
};
}  // namespace

TEST_F(SetupPagesFixture, BikeSetupShowsTheSetupAndItsChangesReachTheSetup) {
    menu_open(menu_page_bike_setup);
    std::vector<std::string> l = labels();
    ASSERT_EQ(l.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 11),
              (std::vector<std::string>{"Back to Main Menu", "Suspension and Gearing", "Advanced Stability Setup",
                                        "Bike", "Name", "Number", "Riding Gear", "Helmet", "Bike Graphics",
                                        "Wheel Graphics", "Stability"}));
    EXPECT_EQ(l[24], "Lean Indicator");
    // The default bike is yz250f(2017) out of a list of 80.
    EXPECT_STREQ(choice_text(&g_bike_setup_items.bike), "yz250f(2017)");
    EXPECT_EQ(g_bike_setup_items.bike.count, 80);
    // The choices in page order with their defaults.
    const char* choices[][2] = {{"Arcade Physics", "Yes"},     {"Front Brake", "Antilock"},
                                {"Rear Brake", "Normal"},      {"Stop Wheelies", "Yes"},
                                {"Automatic Shifting", "Yes"}, {"Dab When Stopped", "Yes"},
                                {"Sticky Sit/Dab", "No"},      {"Realign After Fall", "Yes"},
                                {"Reversed Steering", "Yes"},  {"Lean Indicator", "Yes"}};
    // The ten choices are the last ten of the 25 items, at indices 15 to 24.
    for (int i = 0; i < 10; i++) {
        const MenuItem& item = menu_current()->items[15 + i];
        EXPECT_EQ(label_of(item), choices[i][0]);
        EXPECT_STREQ(menu_choice_entry(&item, menu_choice_index(&item)), choices[i][1]) << choices[i][0];
    }

    // Braking Torque (Front): 500 is the top; Left goes down by 10.
    select("Braking Torque (Front)");
    // At 500 Right changes nothing, so the setup_changed hook is not called.
    press(menu_key_right);
    EXPECT_EQ(g_setup.values[sv_brake_torque], 500);
    EXPECT_EQ(g_setup_offers, 0);  // nothing changed, nothing offered
    // Three Left presses of 10 each: 500 to 490, 480, 470, with one offer per step.
    press(menu_key_left, 3);
    EXPECT_EQ(g_setup.values[sv_brake_torque], 470);
    EXPECT_EQ(g_setup_offers, 3);
    // Stop Wheelies steps through its three texts.
    select("Stop Wheelies");
    press(menu_key_right);
    EXPECT_EQ(g_setup.choices[sc_stop_wheelies], 2);
    // Stability 50 (integer part changed) brings its presets.
    select("Stability");
    // From the start-up stability of 100, fifty Left presses reach 50, one per press; the presets
    // for 50 then replace roll damping, restricted lock and roll limit.
    press(menu_key_left, 50);
    EXPECT_EQ(g_setup.values[sv_stability], 50);
    EXPECT_FLOAT_EQ(g_setup.values[sv_roll_damping], 65);
    EXPECT_FLOAT_EQ(g_setup.values[sv_restricted_lock], 7.5f);
    menu_open(menu_page_stability);
    EXPECT_EQ(select("Roll Limit Factor")->number->value, 21);
}

// At start-up the stability presets of 100 are in force: the page lists
// those (not the milder values the assists are built with) and every change
// on it reaches the setup the bike rides.
TEST_F(SetupPagesFixture, AdvancedStabilityListsThePresetsInForce) {
    menu_open(menu_page_stability);
    const struct {
        const char* label;
        SetupValue value;
        double shown;
    } rows[] = {{"Roll Damping", sv_roll_damping, 80},       {"Roll Limit Factor", sv_roll_limit_factor, 32},
                {"Steering Damping", sv_steering_damping, 60}, {"Direct Steering", sv_direct_steering, 0.125},
                {"Restricted Lock Angle", sv_restricted_lock, 1}};
    // Each row is checked twice: against the expected preset value and against the setup itself,
    // so the page must show the values the bike rides with.
    for (const auto& row : rows) {
        MenuItem* item = select(row.label);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->number->value, row.shown) << row.label;
        EXPECT_EQ(item->number->value, g_setup.values[row.value]) << row.label;
    }
    select("Restricted Lock Angle");
    // Four Right presses take the lock angle from 1 to 1.5, 0.125 each, while stability stays 100.
    press(menu_key_right, 4);
    EXPECT_EQ(g_setup.values[sv_restricted_lock], 1.5f);
    EXPECT_EQ(g_setup.values[sv_stability], 100) << "a preset value changed alone";
    EXPECT_EQ(g_setup_offers, 4);  // each step offered to the player's bike
}

TEST_F(SetupPagesFixture, TextsAreCutToTheirMaximumAndMarkTheProfile) {
    menu_open(menu_page_bike_setup);
    select("Number");
    // With the cursor at 0, Backspace has nothing before it; the three Deletes clear the text, and
    // of the five typed digits only "123" remains.
    g_menu.cursor = 0;
    press(menu_key_backspace);  // the cursor is at the start: nothing to delete
    for (int i = 0; i < 3; i++) press(menu_key_delete);
    for (char c : std::string("12345")) menu_key(MenuKeyEvent{menu_key_char, (unsigned char)c});
    EXPECT_STREQ(g_setup.number, "123");
    select("Name");
    // The cursor goes after "Joe" of the default name; of 80 typed letters only 50 fit, since
    // "Joe" plus 50 plus " Motocross" is 63 characters.
    g_menu.cursor = 3;
    for (int i = 0; i < 80; i++) menu_key(MenuKeyEvent{menu_key_char, 'a'});
    EXPECT_EQ(strlen(g_setup.name), 63u);
    // Inserted where the cursor stood (after "Joe").
    EXPECT_EQ(std::string(g_setup.name), "Joe" + std::string(50, 'a') + " Motocross");
    EXPECT_GT(g_profile_changes, 0);
}

TEST_F(SetupPagesFixture, ANewBikeRebuildsItsPaintsAndTheChooserSetsIt) {
    menu_open(menu_page_bike_setup);
    select("Bike");
    // Typing searches the 80 bikes; Enter opens "Choose Bike".
    for (char c : std::string("kx450f(2013")) menu_key(MenuKeyEvent{menu_key_char, (unsigned char)c});
    EXPECT_STREQ(g_setup.bike, "kx450f(2013)");
    EXPECT_STREQ(g_setup.bike_texture, "default");
    EXPECT_GT(g_profile_changes, 0);
    select("Bike");
    press(menu_key_activate);
    ASSERT_EQ(g_menu.page, menu_page_chooser);
    EXPECT_STREQ(menu_current()->title, "Choose Bike");
    // Items 0 and 1 of the chooser are Cancel and Prev Page, so item 2 is the first bike listed;
    // activating it sets that bike and returns to Bike Setup.
    g_menu.selected = 2;  // the first entry of the page holding the bike
    std::string first = label_of(menu_current()->items[2]);
    press(menu_key_activate);
    EXPECT_EQ(g_menu.page, menu_page_bike_setup);
    EXPECT_EQ(std::string(g_setup.bike), first);
}

// The physical values beside the suspension items come from the chosen
// bike's catalogue ranges (yz250f(2017): fork spring 335.984..873.560,
// 13 and 50 teeth).
TEST_F(SetupPagesFixture, SuspensionItemsShowTheBikesPhysicalValues) {
    menu_open(menu_page_suspension);
    std::vector<std::string> l = labels();
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[0], "Back to Bike Setup Menu");
    EXPECT_EQ(l[1], "Fork High Speed Compression Damping");
    EXPECT_EQ(l[20], "Rider Mass Distribution");
    EXPECT_EQ(note("Fork Spring Rate"), "0.450 kg/mm");
    EXPECT_EQ(note("Fork Oil Level"), "101.60 mm");
    select("Fork Spring Rate");
    // Sixty Left presses stop at 0, and the note then shows the bike's lower value, 0.250 kg/mm.
    press(menu_key_left, 60);  // clamped at 0
    EXPECT_EQ(g_setup.values[sv_fork_spring_rate], 0);
    EXPECT_EQ(note("Fork Spring Rate"), "0.250 kg/mm");
    select("Countershaft Sprocket");
    // The adjustment stops at -2 after five presses, so 13 teeth become 11.
    press(menu_key_left, 5);
    EXPECT_EQ(g_setup.values[sv_front_sprocket_adjustment], -2);
    EXPECT_EQ(note("Countershaft Sprocket"), "11.00 teeth");
    select("Rear Sprocket");
    // One step up turns the 50-tooth rear sprocket into 51.
    press(menu_key_right, 1);
    EXPECT_EQ(note("Rear Sprocket"), "51.00 teeth");
    select("Rider Mass Distribution");
    // Forty Right presses stop the distribution at 0.5.
    press(menu_key_right, 40);
    EXPECT_FLOAT_EQ(g_setup.values[sv_rider_mass_distribution], 0.5f);
    EXPECT_EQ(note("Fork High Speed Compression Damping"), "");  // damping clicks have no unit
}

TEST_F(SetupPagesFixture, TheGraphicsHeadingNamesThePresetInForce) {
    const struct {
        int preset;
        const char* heading;
    } presets[] = {{0, "Current Settings: Compatibility"},
                   {1, "Current Settings: High FPS"},
                   {2, "Current Settings: Normal"},
                   {3, "Current Settings: High Detail"}};
    // Each preset index names its heading: 0 Compatibility, 1 High FPS, 2 Normal, 3 High Detail.
    for (const auto& p : presets) {
        config_apply_preset(p.preset);
        EXPECT_STREQ(graphics_settings_heading(), p.heading);
    }
    // Through the page: "Use High FPS Settings", then Roost Density moves.
    menu_open(menu_page_graphics);
    select("Use High FPS Settings");
    // Activating the item applies the preset, and item 2 of the page is the heading showing it.
    press(menu_key_activate);
    EXPECT_STREQ(graphics_settings_heading(), "Current Settings: High FPS");
    EXPECT_EQ(label_of(menu_current()->items[2]), "Current Settings: High FPS");
    menu_open(menu_page_advanced_graphics);
    select("Roost Density");
    // Changing one advanced value by hand leaves no preset in force, so the heading turns to
    // Custom and the menu records a change.
    press(menu_key_right);
    EXPECT_STREQ(graphics_settings_heading(), "Current Settings: Custom");
    EXPECT_TRUE(g_menu.values_changed);
}

TEST_F(SetupPagesFixture, TheSelectionStepsOverTheHeadingAndTheNotes) {
    menu_open(menu_page_graphics);
    select("Advanced Graphics Setup");
    // Down passes over the heading at item 2 and stops on the next selectable item; Up returns
    // past it the same way.
    press(menu_key_down);
    EXPECT_EQ(label_of(menu_current()->items[g_menu.selected]), "Use Compatibility Settings");
    press(menu_key_up);
    EXPECT_EQ(label_of(menu_current()->items[g_menu.selected]), "Advanced Graphics Setup");
    // Forty presses run off the end, and the selection stays on the last item, Competitor Volume.
    press(menu_key_down, 40);
    EXPECT_EQ(label_of(menu_current()->items[g_menu.selected]), "Competitor Volume");
}

TEST_F(SetupPagesFixture, CustomizeControlsListsEveryBindingWithItsDefaultKey) {
    menu_open(menu_page_controls);
    const MenuPage* p = menu_current();
    // 21 items: item 0 followed by the 20 bindings checked below.
    ASSERT_EQ(p->count, 21);
    const char* expected[][2] = {{"Throttle", "x"},       {"Front Brake", "c"},   {"Rear Brake", "v"},
                                 {"Left", "left"},        {"Right", "right"},     {"Clutch", "z"},
                                 {"Upshift", "up"},       {"Downshift", "down"},  {"Sit/Dab", "right ctrl"},
                                 {"Back up", "b"},        {"Lean Forward", "n"},  {"Lean Backward", "m"},
                                 {"Pause", "pause"},      {"Step", "."},          {"Rewind", "\\"},
                                 {"Skip", "/"},           {"Previous Bike", "["}, {"Next Bike", "]"},
                                 {"Chat", "t"},           {"Screenshot", "s"}};
    for (int i = 0; i < 20; i++) {
        // Bindings start at item 1, hence the offset of one.
        const Binding* b = p->items[i + 1].binding;
        ASSERT_NE(b, nullptr) << i;
        EXPECT_STREQ(b->caption, expected[i][0]);
        EXPECT_STREQ(b->control_name, expected[i][1]) << b->caption;
    }
}
