/*
 * Tests reading, clamping, saving and presets of the settings table. Before each test,
 * ConfigFixture points the search directories into a fresh temporary root, restores the defaults
 * and applies preset 0, so values read in one test do not carry into the next. read_text writes
 * home/config and loads it with config_read. written_keys saves with config_write and returns each
 * saved line's text before its first '=', in file order. Profile hooks and track lists are set by
 * the tests that use them.
 */
#include "core/config.h"
#include "core/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
struct ConfigFixture : ::testing::Test {
    TempDir root;
    void SetUp() override {
        files_set_search_dirs((root / "home").c_str(), (root / "data").c_str());
        config_defaults();
        config_apply_preset(0);
    }
    void read_text(const std::string& text) {
        write_file(root / "home/config", text);
        config_read();
    }
    std::vector<std::string> written_keys() {
        EXPECT_TRUE(config_write());
        std::vector<std::string> keys;
        for (const std::string& line : split_lines(read_file(root / "home/config")))
            keys.push_back(line.substr(0, line.find('=')));
        return keys;
    }
};
}  // namespace

// Every ranged setting at and around both ends of its range, read from the
// file: below the minimum clamps to it, the ends and the values just inside
// them stay, above the maximum clamps, and NaN, infinities or junk leave
// the value as it was.
TEST_F(ConfigFixture, RangedSettingsClampAtBothEndsAndIgnoreJunk) {
    struct Range {
        const char* key;
        double minimum, maximum;
    };
    const Range ranges[] = {
        {"minutes", 0, 60},           {"laps", 0, 50},
        {"ghost_fade_distance", 0, 40}, {"ground_detail", 0, 100},
        {"ground_texture_detail", 0, 10}, {"roost_density", 0, 1000},
        {"reshade_delay", 0, 20},       {"model_detail", 0, 100},
        {"model_texture_detail", 0, 10}, {"fov", 10, 170},
        {"first_person_height", 0, 1},  {"first_person_angle", 0, 40},
        {"first_person_gimbal", 0, 100}, {"third_person_height", 0, 20},
        {"third_person_distance", 5, 40}, {"volume", 0, 10},
        {"comp_volume", 0, 10},         {"map_scale", 0.125, 8},
        {"sim_threads", 1, 16},
    };
    // Every ranged setting of the file has its row here.
    int ranged = 0;
    // Every number or float entry of the table must have a row in ranges. Adding a ranged setting
    // without a row fails here.
    for (int i = 0; i < config_table_size(); i++) {
        const SettingEntry& e = config_table()[i];
        if (e.kind != setting_number && e.kind != setting_float) continue;
        ranged++;
        bool listed = false;
        for (const Range& r : ranges) listed |= strcmp(r.key, e.key) == 0;
        EXPECT_TRUE(listed) << e.key << " has no row";
    }
    // Each table entry is listed and the counts match, so ranges has no row beyond the table's
    // ranged settings, as long as neither side repeats a key.
    EXPECT_EQ(ranged, (int)(sizeof ranges / sizeof ranges[0]));

    auto value_of = [](const char* key) {
        const SettingEntry* e = config_find(key);
        if (!e) return std::nan("");
        // Float settings keep a bare float at record, and number settings keep a NumberSetting
        // whose value is converted to double. A key that is not found gives NaN, which never
        // compares equal, so its check fails.
        return e->kind == setting_float ? (double)*(float*)e->record : ((NumberSetting*)e->record)->value;
    };
    // Values as offsets from an end (or the middle) of the range, in
    // thousandths of 1 (of the range, when that is smaller); a case with a
    // text writes that instead.
    enum End { minimum, maximum, middle };
    struct Case {
        const char* what;
        End end;
        double offset;
        const char* text;
        End expect_end;
        double expect_offset;
    };
    const Case cases[] = {
        {"just below the minimum", minimum, -1, nullptr, minimum, 0},
        {"far below the minimum", minimum, -5000, nullptr, minimum, 0},
        {"the minimum", minimum, 0, nullptr, minimum, 0},
        {"just above the minimum", minimum, 1, nullptr, minimum, 1},
        {"just below the maximum", maximum, -1, nullptr, maximum, -1},
        {"the maximum", maximum, 0, nullptr, maximum, 0},
        {"just above the maximum", maximum, 1, nullptr, maximum, 0},
        {"far above the maximum", maximum, 5000, nullptr, maximum, 0},
        {"NaN", middle, 0, "nan", middle, 0},
        {"infinity", middle, 0, "inf", middle, 0},
        {"minus infinity", middle, 0, "-inf", middle, 0},
        {"junk", middle, 0, "abc", middle, 0},
    };
    // Every range here is at least 1 wide, so each step is min(1, width)/1000 = 0.001. For
    // example, fov 10..170 at maximum +1 is 170.001 and clamps to 170. Far below the minimum
    // (-5000) is 10 - 5 = 5 and clamps to 10. map_scale's middle is (0.125 + 8)/2 = 4.0625.
    auto at = [](const Range& r, End end, double thousandths) {
        double base = end == minimum ? r.minimum : end == maximum ? r.maximum : (r.minimum + r.maximum) / 2;
        return base + thousandths * std::min(1.0, r.maximum - r.minimum) / 1000;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every setting first in the middle of its range, then the case.
        std::string before, text;
        char line[128];
        for (const Range& r : ranges) {
            // %.17g prints enough significant digits for the double to read back exactly.
            snprintf(line, sizeof line, "%s=%.17g\n", r.key, at(r, middle, 0));
            before += line;
            if (c.text) snprintf(line, sizeof line, "%s=%s\n", r.key, c.text);
            else snprintf(line, sizeof line, "%s=%.17g\n", r.key, at(r, c.end, c.offset));
            text += line;
        }
        // The middle values load first, so each setting has a known value. The NaN, infinity and
        // junk cases can then show that an unusable text leaves that value in place.
        read_text(before);
        read_text(text);
        for (const Range& r : ranges) {
            double want = at(r, c.expect_end, c.expect_offset);
            // Float settings store the clamped value as float, so the expectation is rounded the
            // same way. For example, map_scale's 0.125 + 0.001 is not exact in float.
            if (config_find(r.key)->kind == setting_float) want = (float)want;
            EXPECT_EQ(value_of(r.key), want) << r.key;
        }
    }
    // A map scale of 0.1249 is 0.125, 8.01 is 8.
    read_text("map_scale=0.1249\n");
    EXPECT_EQ(g_config.map_scale, 0.125f);
    read_text("map_scale=8.01\n");
    EXPECT_EQ(g_config.map_scale, 8.0f);
}

TEST_F(ConfigFixture, KeysMatchExactly) {
    // A key padded with spaces is not recognised, so xres keeps 640. A trailing CR still yields
    // Yes for record, and skill stays Novice after the text expert.
    read_text("skill=expert\nxres = 800\nyres=600\nrecord=Yes\r\n");
    EXPECT_STREQ(choice_text(&g_config.skill), "Novice");
    EXPECT_EQ(g_config.xres, 640);
    EXPECT_EQ(g_config.yres, 600);
    EXPECT_STREQ(choice_text(&g_config.record), "Yes");
}

TEST_F(ConfigFixture, LegacyUseFboSetsRenderMethodAndIsNotWritten) {
    read_text("use_fbo=Yes\n");
    EXPECT_STREQ(choice_text(&g_config.render_texture), "Hardware/Direct");
    // ground_texture_distance is given in the same file as use_fbo. Like use_fbo, it must be
    // absent from the saved keys.
    read_text("use_fbo=No\nground_texture_distance=5\n");
    EXPECT_STREQ(choice_text(&g_config.render_texture), "Hardware/Copy");
    for (const std::string& k : written_keys()) {
        EXPECT_NE(k, "use_fbo");
        EXPECT_NE(k, "ground_texture_distance");
    }
}

TEST_F(ConfigFixture, WritesEveryKeyInFileOrder) {
    // This is the exact order of the saved file. The slots and the server history entries are
    // numbered with two zero-padded digits: slot00 to slot39, and server_name_hist00 to
    // server_name_hist15.
    std::vector<std::string> expected = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "draw_speed", "spy",
                                         "track", "record", "skill", "minutes", "laps"};
    char key[32];
    // The comma operator runs snprintf first, then pushes the filled buffer as a new string.
    for (int i = 0; i < 40; i++) expected.push_back((snprintf(key, sizeof key, "slot%02d", i), key));
    for (const char* k : {"ghost_fade_distance", "time_trial_abort", "video_mode", "server_name"})
        expected.push_back(k);
    for (int i = 0; i < 16; i++) expected.push_back((snprintf(key, sizeof key, "server_name_hist%02d", i), key));
    for (const char* k :
         {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "texture_compress",
          "render_texture", "use_shader", "roost_density", "reshade_delay", "lens_flare", "reflections", "hide_rider",
          "rigid_camera", "model_detail", "model_texture_detail", "fov", "first_person_height", "first_person_angle",
          "first_person_gimbal", "third_person_height", "third_person_distance", "volume", "comp_volume",
          "playback_mode", "billboard_optimize_lookahead", "message_lines", "demo_backups", "map_scale",
          "sim_threads", "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key", "upshift_key",
          "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key", "pause_key", "step_key",
          "rewind_key", "skip_key", "prev_key", "next_key", "console_key", "screenshot_key"})
        expected.push_back(k);
    std::vector<std::string> keys = written_keys();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(keys.front(), "xres");
    EXPECT_EQ(keys.back(), "screenshot_key");
    std::string text = read_file(root / "home/config");
    // Spot checks of the written forms. A choice is written as its text. A key binding is (k)
    // followed by the control name, with a backslash name written as is. fov is written with the
    // six decimals of %f.
    EXPECT_NE(text.find("slot19=Human\n"), std::string::npos);
    EXPECT_NE(text.find("dab_key=(k)right ctrl\n"), std::string::npos);
    EXPECT_NE(text.find("rewind_key=(k)\\\n"), std::string::npos);
    EXPECT_NE(text.find("fov=110.000000\n"), std::string::npos);
}

TEST_F(ConfigFixture, BindingsReadAndWriteBothForms) {
    // Two binding forms. (low,high) comes before an axis name and clears the key name. (k) comes
    // before a key name. A bare value after blanks, as for right_key, is also read as a key name.
    read_text("throttle_key=(-0.5,1)XInputGamepad0 axis 5\nleft_key=(k)Left Shift\nright_key=  q\n");
    EXPECT_STREQ(g_config.throttle_key.axis_name, "XInputGamepad0 axis 5");
    EXPECT_FLOAT_EQ(g_config.throttle_key.low, -0.5f);
    EXPECT_EQ(g_config.throttle_key.control_name, nullptr);
    EXPECT_STREQ(g_config.left_key.control_name, "Left Shift");
    EXPECT_STREQ(g_config.right_key.control_name, "q");
    // The comma operator calls written_keys only to save the file, then reads the saved text.
    std::string text = (written_keys(), read_file(root / "home/config"));
    // Axis bounds are written with %f, so -0.5 and 1 come back as -0.500000 and 1.000000.
    EXPECT_NE(text.find("throttle_key=(-0.500000,1.000000)XInputGamepad0 axis 5\n"), std::string::npos);
    EXPECT_NE(text.find("left_key=(k)Left Shift\n"), std::string::npos);
}

TEST_F(ConfigFixture, OverlongLinesAreDiscardedWhole) {
    // The tail of a long line must not be read as a line of its own.
    read_text("server_name=" + std::string(1500, 'a') + "fov=20\nfov=30\n");
    EXPECT_EQ(g_config.fov.value, 30);
    EXPECT_STREQ(g_config.server_name.text, "localhost");
}

TEST_F(ConfigFixture, ServerHistoryMovesDown) {
    // Re-adding the name already at the top does not duplicate it, and an empty name is not added.
    // After one, two, two and "", the list reads two, one, then empty.
    config_add_server_history("one");
    config_add_server_history("two");
    config_add_server_history("two");
    config_add_server_history("");
    EXPECT_STREQ(g_config.server_name_hist[0].text, "two");
    EXPECT_STREQ(g_config.server_name_hist[1].text, "one");
    EXPECT_STREQ(g_config.server_name_hist[2].text, "");
    // Twenty more names push out the oldest. With 16 entries, s19 sits at index 0 and s4 at index
    // 15 (19 - 15).
    for (int i = 0; i < 20; i++) config_add_server_history(("s" + std::to_string(i)).c_str());
    EXPECT_STREQ(g_config.server_name_hist[0].text, "s19");
    EXPECT_STREQ(g_config.server_name_hist[15].text, "s4");
    // Too long for the history: not stored from the file.
    read_text("server_name_hist03=" + std::string(127, 'h') + "\n");
    // Entry 3 keeps s16 (19 - 3), set by the calls above, because the 127-character text is
    // refused.
    EXPECT_STREQ(g_config.server_name_hist[3].text, "s16");
}

TEST_F(ConfigFixture, PresetsSetTheirTenSettings) {
    // Checks a sample of the values that preset 3 and then preset 1 set.
    config_apply_preset(3);
    EXPECT_EQ(g_config.ground_detail.value, 90);
    EXPECT_EQ(g_config.model_texture_detail.value, 10);
    EXPECT_STREQ(choice_text(&g_config.ground_texture_dim), "256x256");
    EXPECT_STREQ(choice_text(&g_config.render_texture), "Shaders/Direct");
    EXPECT_EQ(g_config.reshade_delay.value, 0);
    config_apply_preset(1);
    EXPECT_STREQ(choice_text(&g_config.lens_flare), "No");
    EXPECT_EQ(g_config.roost_density.value, 0);
    EXPECT_STREQ(choice_text(&g_config.texture_compress), "Yes");
}

TEST_F(ConfigFixture, ProfileHookTakesItsKeysAndWritesBeforeVideoMode) {
    // Declared static so the lambdas can use it without capturing anything.
    static std::string seen;
    config_set_profile_hooks(
        [](const char* key, const char* value) {
            // Returns true only for the key bike; every other key gets false.
            if (strcmp(key, "bike")) return false;
            seen = value;
            return true;
        },
        [](ZFile* f) { file_printf(f, "bike=%s\n", seen.c_str()); });
    read_text("bike=cr125(2002)\n");
    EXPECT_EQ(seen, "cr125(2002)");
    std::vector<std::string> keys = written_keys();
    // Cleared right after saving, so later tests in this process write no bike line.
    config_set_profile_hooks(nullptr, nullptr);
    // Gives the index of k in keys, or keys.size() when k is absent.
    auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    // The writer hook's line lands right after time_trial_abort and right before video_mode.
    EXPECT_EQ(at("bike"), at("time_trial_abort") + 1);
    EXPECT_EQ(at("video_mode"), at("bike") + 1);
}

TEST_F(ConfigFixture, TrackNameWaitsForTheTrackList) {
    // The track name is read before any list exists. It is still expected to be selected once
    // choice_set_list supplies a list that contains it.
    read_text("track=otherhill\n");
    static const char* const tracks[] = {"alpha", "otherhill", "rabbithill"};
    choice_set_list(&g_config.track, tracks, 3);
    EXPECT_STREQ(choice_text(&g_config.track), "otherhill");
    // Resets the track, so otherhill does not carry over into the case of a name missing from the
    // list.
    config_defaults();
    read_text("track=missing\n");
    choice_set_list(&g_config.track, tracks, 3);
    EXPECT_STREQ(choice_text(&g_config.track), "rabbithill");  // preselection unchanged
}
