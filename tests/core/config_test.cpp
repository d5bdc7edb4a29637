#include "core/config.h"
#include "core/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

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

TEST_F(ConfigFixture, ValuesAreClampedOrKept) {
    struct Case {
        const char* line;
        double NumberSetting::*field;
        NumberSetting* setting;
        double expected;
    };
    read_text("fov=500\nlaps=-3\nvolume=nan\nminutes=inf\nground_detail=abc\n");
    EXPECT_EQ(g_config.fov.value, 170);
    EXPECT_EQ(g_config.laps.value, 0);
    EXPECT_EQ(g_config.volume.value, 10);
    EXPECT_EQ(g_config.minutes.value, 0);
    EXPECT_EQ(g_config.ground_detail.value, 70);  // preset 0, unchanged by junk
    config_defaults();
    read_text("fov=abc\nmap_scale=20\n");
    EXPECT_EQ(g_config.fov.value, 110);
    EXPECT_EQ(g_config.map_scale, 8.0f);
    read_text("map_scale=0\n");
    EXPECT_EQ(g_config.map_scale, 0.125f);
    read_text("map_scale=nan\n");
    EXPECT_EQ(g_config.map_scale, 0.125f);
}

TEST_F(ConfigFixture, KeysMatchExactly) {
    read_text("skill=expert\nxres = 800\nyres=600\nrecord=Yes\r\n");
    EXPECT_STREQ(choice_text(&g_config.skill), "Novice");
    EXPECT_EQ(g_config.xres, 640);
    EXPECT_EQ(g_config.yres, 600);
    EXPECT_STREQ(choice_text(&g_config.record), "Yes");
}

TEST_F(ConfigFixture, LegacyUseFboSetsRenderMethodAndIsNotWritten) {
    read_text("use_fbo=Yes\n");
    EXPECT_STREQ(choice_text(&g_config.render_texture), "Hardware/Direct");
    read_text("use_fbo=No\nground_texture_distance=5\n");
    EXPECT_STREQ(choice_text(&g_config.render_texture), "Hardware/Copy");
    for (const std::string& k : written_keys()) {
        EXPECT_NE(k, "use_fbo");
        EXPECT_NE(k, "ground_texture_distance");
    }
}

TEST_F(ConfigFixture, WritesEveryKeyInTableOrder) {
    std::vector<std::string> keys = written_keys();
    std::vector<std::string> expected;
    for (int i = 0; i < config_table_size(); i++) expected.push_back(config_table()[i].key);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(keys.front(), "xres");
    EXPECT_EQ(keys.back(), "screenshot_key");
    std::string text = read_file(root / "home/config");
    EXPECT_NE(text.find("slot19=Human\n"), std::string::npos);
    EXPECT_NE(text.find("dab_key=(k)right ctrl\n"), std::string::npos);
    EXPECT_NE(text.find("rewind_key=(k)\\\n"), std::string::npos);
    EXPECT_NE(text.find("fov=110.000000\n"), std::string::npos);
}

TEST_F(ConfigFixture, BindingsReadAndWriteBothForms) {
    read_text("throttle_key=(-0.5,1)XInputGamepad0 axis 5\nleft_key=(k)Left Shift\nright_key=  q\n");
    EXPECT_STREQ(g_config.throttle_key.axis_name, "XInputGamepad0 axis 5");
    EXPECT_FLOAT_EQ(g_config.throttle_key.low, -0.5f);
    EXPECT_EQ(g_config.throttle_key.control_name, nullptr);
    EXPECT_STREQ(g_config.left_key.control_name, "Left Shift");
    EXPECT_STREQ(g_config.right_key.control_name, "q");
    std::string text = (written_keys(), read_file(root / "home/config"));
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
    config_add_server_history("one");
    config_add_server_history("two");
    config_add_server_history("two");
    config_add_server_history("");
    EXPECT_STREQ(g_config.server_name_hist[0].text, "two");
    EXPECT_STREQ(g_config.server_name_hist[1].text, "one");
    EXPECT_STREQ(g_config.server_name_hist[2].text, "");
    for (int i = 0; i < 20; i++) config_add_server_history(("s" + std::to_string(i)).c_str());
    EXPECT_STREQ(g_config.server_name_hist[0].text, "s19");
    EXPECT_STREQ(g_config.server_name_hist[15].text, "s4");
    // Too long for the history: not stored from the file.
    read_text("server_name_hist03=" + std::string(127, 'h') + "\n");
    EXPECT_STREQ(g_config.server_name_hist[3].text, "s16");
}

TEST_F(ConfigFixture, PresetsSetTheirTenSettings) {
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
    static std::string seen;
    config_set_profile_hooks(
        [](const char* key, const char* value) {
            if (strcmp(key, "bike")) return false;
            seen = value;
            return true;
        },
        [](ZFile* f) { file_printf(f, "bike=%s\n", seen.c_str()); });
    read_text("bike=cr125(2002)\n");
    EXPECT_EQ(seen, "cr125(2002)");
    std::vector<std::string> keys = written_keys();
    config_set_profile_hooks(nullptr, nullptr);
    auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_EQ(at("bike"), at("time_trial_abort") + 1);
    EXPECT_EQ(at("video_mode"), at("bike") + 1);
}

TEST_F(ConfigFixture, TrackNameWaitsForTheTrackList) {
    read_text("track=otherhill\n");
    static const char* const tracks[] = {"alpha", "otherhill", "rabbithill"};
    choice_set_list(&g_config.track, tracks, 3);
    EXPECT_STREQ(choice_text(&g_config.track), "otherhill");
    config_defaults();
    read_text("track=missing\n");
    choice_set_list(&g_config.track, tracks, 3);
    EXPECT_STREQ(choice_text(&g_config.track), "rabbithill");  // preselection unchanged
}
