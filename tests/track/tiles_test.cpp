/*
 * Tests the two ground tile readers. tiles_read_tileinfo parses keyword lines into pending
 * parameters, and each addtile line turns them into the next tile of a Terrain.
 * tiles_read_texturelist builds one tile from each one-line record. Each test writes its text into
 * the fixture's track directory with put, opens it through the files layer and checks three
 * things: the returned tile count, the stored tile fields and the warnings left in the message
 * log. Texture loading goes through g_asset_hooks, which some tests point at a recorder and
 * TearDown puts back to its default.
 */
#include "core/files.h"
#include "core/messages.h"
#include "track/terrain.h"
#include "track/tiles.h"
#include "track_fixture.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <set>

namespace {
// Records the texture names the tile reader asks the renderer for.
std::vector<std::string> g_requested;
// Returns the 1-based position of the name in g_requested as the texture id, so a test can map an
// id back to the name that was asked for; the first request of a test gets id 1, never 0.
unsigned recording_texture_load(const char* name) {
    g_requested.push_back(name);
    return (unsigned)g_requested.size();
}

// One Terrain per test. Later reads in the same test find their tiles again from index 0, so each
// read refills t.tiles rather than adding after the earlier tiles.
struct TilesTest : TrackFixture {
    Terrain t;
    void SetUp() override {
        TrackFixture::SetUp();
        // Cleared per test so the ids handed out by recording_texture_load start again at 1.
        g_requested.clear();
    }
    void TearDown() override {
        // Restores the default hooks, because tests that set texture_load would otherwise leave
        // the recorder installed for the next test.
        g_asset_hooks = AssetHooks{};
        TrackFixture::TearDown();
    }
    // Writes TEXT as the track's tileinfo, reads it back through the files layer and returns the
    // reader's tile count; the file is closed before any check runs.
    int read_tileinfo(const std::string& text) {
        put("tileinfo", text);
        ZFile* f = file_open("@t/tileinfo", "rb");
        int n = tiles_read_tileinfo(&t, f);
        file_close(f);
        return n;
    }
    // Same round trip for the texturelist format, one tile per non-empty line.
    int read_texturelist(const std::string& text) {
        put("texturelist", text);
        ZFile* f = file_open("@t/texturelist", "rb");
        int n = tiles_read_texturelist(&t, f);
        file_close(f);
        return n;
    }
};

TEST_F(TilesTest, BlocksAndDefaults) {
    // Parameters given without any addtile line produce no tile, so the count is 0.
    EXPECT_EQ(read_tileinfo("texture @dirt.ppm\nfriction 0.5 1\n"), 0);  // no addtile, no tile

    // A bare addtile shows the defaults. The two curves end differently: friction with
    // friction_end_marker in a slip_speed, rolling resistance with a speed of 0. Later tests rely
    // on both terminators.
    ASSERT_EQ(read_tileinfo("addtile\n"), 1);
    const GroundTile& d = t.tiles[0];
    EXPECT_STREQ(d.name, "");
    EXPECT_EQ(d.texture.id, 0u);
    EXPECT_EQ(d.friction[0].coefficient, 1.0f);
    EXPECT_EQ(d.friction[0].slip_speed, 1.0f);
    EXPECT_EQ(d.friction[7].slip_speed, friction_end_marker);
    EXPECT_EQ(d.roll_resist[0].value_a, 5.0f);
    EXPECT_EQ(d.roll_resist[0].speed, 1.0f);
    EXPECT_EQ(d.roll_resist[3].speed, 0.0f);
    for (const RoostType& r : d.roost) EXPECT_EQ(r.kind, roost_none);
    EXPECT_EQ(d.erode.limit_count, 1);
    EXPECT_EQ(d.erode.limit_a[0], 1.0f);
    EXPECT_EQ(d.erode.radius, 4.0f);
    EXPECT_EQ(d.roost[0].fade[3], -2);
    EXPECT_EQ(shown_messages().size(), 0u);

    // Parameters reset between blocks; lines after the last addtile do nothing.
    ASSERT_EQ(read_tileinfo("name first\nerode_radius 9\naddtile\naddtile\nname lost\n"), 2);
    EXPECT_STREQ(t.tiles[0].name, "first");
    EXPECT_EQ(t.tiles[0].erode.radius, 9.0f);
    EXPECT_STREQ(t.tiles[1].name, "");
    EXPECT_EQ(t.tiles[1].erode.radius, 4.0f);

    // Reading stops at the 256th tile.
    EXPECT_EQ(read_tileinfo(default_tiles(300)), max_ground_tiles);
}

TEST_F(TilesTest, FrictionAndRollingResistanceCurves) {
    // Points are stored sorted by speed, not in file order. Friction 0.8@10 then 1.2@2 ends as
    // 1.2@2 then 0.8@10. A negative value is raised to 0.
    ASSERT_EQ(read_tileinfo("friction 0.8 10\n"
                            "friction 1.2 2\n"
                            "friction -1 2000000\n"
                            "roll_resist 1 2 30\n"
                            "roll_resist -4 6 0\n"
                            "addtile\n"),
              1);
    const GroundTile& g = t.tiles[0];
    EXPECT_EQ(g.friction[0].coefficient, 1.2f);
    EXPECT_EQ(g.friction[0].slip_speed, 2.0f);
    EXPECT_EQ(g.friction[1].coefficient, 0.8f);
    EXPECT_EQ(g.friction[1].slip_speed, 10.0f);
    // Too fast a slip speed becomes a real point, never the end marker.
    EXPECT_EQ(g.friction[2].coefficient, 0.0f);
    EXPECT_EQ(g.friction[2].slip_speed, 1048575.0f);
    // Three real friction points, so the fourth slot carries the end marker.
    EXPECT_EQ(g.friction[3].slip_speed, friction_end_marker);
    // A zero speed would end the curve, so it is raised.
    EXPECT_EQ(g.roll_resist[0].value_a, 0.0f);
    // 0x1p-20f is 2^-20. Because it is below 30, the -4 6 0 line sorts first and becomes point 0
    // ahead of the 1 2 30 line.
    EXPECT_EQ(g.roll_resist[0].speed, 0x1p-20f);
    EXPECT_EQ(g.roll_resist[1].speed, 30.0f);
    // Speed 0 in slot 2 ends the two-point rolling resistance curve.
    EXPECT_EQ(g.roll_resist[2].speed, 0.0f);

    std::string many;
    // Nine points for each curve: the ninth of each is refused with a warning while the first
    // eight are kept.
    for (int i = 0; i < 9; i++) many += "friction 1 " + std::to_string(i + 1) + "\nroll_resist 1 1 1\n";
    ASSERT_EQ(read_tileinfo(many + "addtile\n"), 1);
    EXPECT_TRUE(was_shown("tileinfo warning: too many friction points"));
    EXPECT_TRUE(was_shown("tileinfo warning: too many roll_resist points"));
    // Slot 7 holds speed 8, which shows the point with speed 9 is the one dropped, not an earlier
    // one.
    EXPECT_EQ(t.tiles[0].friction[7].slip_speed, 8.0f);
}

TEST_F(TilesTest, BadLinesWarnAndKeepValues) {
    struct Case {
        const char* line;
        const char* warning;
    };
    // Each case covers one way a value can be bad: too few numbers, nan or inf, unparsable text,
    // an out-of-range choice, a wrong-case keyword, and roost key=value pairs with bad or unknown
    // keys.
    const Case cases[] = {
        {"friction 0.5", "tileinfo warning: bad friction parameters"},
        {"friction nan 2", "tileinfo warning: bad friction parameters"},
        {"friction 0.5 inf", "tileinfo warning: bad friction parameters"},
        {"roll_resist 1 2", "tileinfo warning: bad roll_resist parameters"},
        {"slip_function x", "tileinfo warning: bad slip_function"},
        {"slip_function 5", "tileinfo warning: bad slip_function"},
        {"erode_radius abc", "tileinfo warning: bad erode_radius"},
        {"erode_front_scale nan", "tileinfo warning: bad erode_front_scale"},
        {"erode_limit 1 2", "tileinfo warning: bad erode_limit"},
        {"Friction 1 1", "tileinfo warning: Unknown identifier 'Friction'"},
        {"roost count=abc size=0.5", "tileinfo warning: bad count"},
        {"roost vscale=", "tileinfo warning: bad vscale"},
        {"roost wobble=3", "tileinfo warning: unknown roost parameter 'wobble=3'"},
        {"roost fade_g=x", "tileinfo warning: bad fade_g"},
        // Finite for strtod, but past what a float holds.
        {"roost count=1e39", "tileinfo warning: bad count"},
        {"roost grow=-1e300", "tileinfo warning: bad grow"},
    };
    // Every case must warn and still leave the checked defaults as a bare addtile sets them.
    for (const Case& c : cases) {
        // Cleared per case so was_shown only sees the warning from this line.
        messages_clear();
        ASSERT_EQ(read_tileinfo(std::string(c.line) + "\naddtile\n"), 1) << c.line;
        EXPECT_TRUE(was_shown(c.warning)) << c.line;
        const GroundTile& g = t.tiles[0];
        EXPECT_EQ(g.friction[0].coefficient, 1.0f) << c.line;
        EXPECT_EQ(g.erode.radius, 4.0f) << c.line;
        EXPECT_EQ(g.erode.front_scale, 1.0f) << c.line;
        EXPECT_EQ(g.erode.limit_count, 1) << c.line;
    }
    // The out-of-range slip function is kept but acts as 0.
    EXPECT_EQ(read_tileinfo("slip_function 5\naddtile\nslip_function 2\naddtile\n"), 2);
    EXPECT_EQ(ground_tile_slip_function(&t.tiles[0]), 0);
    EXPECT_EQ(ground_tile_slip_function(&t.tiles[1]), 2);
    // count=abc stores 0, size=0.5 still applies.
    read_tileinfo("roost count=abc size=0.5\naddtile\n");
    EXPECT_EQ(t.tiles[0].roost[0].count, 0.0f);
    EXPECT_EQ(t.tiles[0].roost[0].size, 0.5f);
    // So does a number past a float's range: 0, never an infinity.
    read_tileinfo("roost grow=-1e300 fade_a=1e39 size=0.5\naddtile\n");
    EXPECT_EQ(t.tiles[0].roost[0].grow, 0.0f);
    // fade_a lands in fade[3]; the bad value replaces the default -2 with 0 instead of leaving the
    // default.
    EXPECT_EQ(t.tiles[0].roost[0].fade[3], 0);
    EXPECT_EQ(t.tiles[0].roost[0].size, 0.5f);
}

// Five roost lines against the slots: the fifth (count=9) is refused with a warning, so roost[3]
// is the last filled slot.
TEST_F(TilesTest, RoostTypes) {
    g_asset_hooks.texture_load = recording_texture_load;
    // Colour bytes are clamped to 0..255, so b=-5 becomes 0. fade_a and fade_r are stored scaled
    // down: -256 becomes fade[3] = -2 and 640 becomes fade[0] = 5.
    ASSERT_EQ(read_tileinfo("roost count=3 r=120 g=300 b=-5 fade_a=-256 fade_r=640\n"
                            "roost splash=1 texture=\"@my drops.png\" slow_angle=0.5\n"
                            "roost splash=0\n"
                            "roost dig=2\n"
                            "roost count=9\n"
                            "addtile\n"),
              1);
    const GroundTile& g = t.tiles[0];
    EXPECT_TRUE(was_shown("tileinfo warning: too many roost types"));
    // Without splash=1 a roost type is roost_dig, so both the first line and splash=0 give dig.
    EXPECT_EQ(g.roost[0].kind, roost_dig);
    EXPECT_EQ(g.roost[0].count, 3.0f);
    EXPECT_EQ(g.roost[0].colour[0], 120);
    EXPECT_EQ(g.roost[0].colour[1], 255);  // kept within a byte
    EXPECT_EQ(g.roost[0].colour[2], 0);
    EXPECT_EQ(g.roost[0].colour[3], 255);
    EXPECT_EQ(g.roost[0].fade[3], -2);
    EXPECT_EQ(g.roost[0].fade[0], 5);
    EXPECT_EQ(g.roost[0].texture, 1u);  // the default roost texture
    EXPECT_EQ(g.roost[1].kind, roost_splash);
    EXPECT_EQ(g.roost[1].slow_angle, 0.5f);
    EXPECT_EQ(g.roost[2].kind, roost_dig);
    EXPECT_EQ(g.roost[3].dig, 2.0f);
    // Compared as a set so the check holds whatever the order or repetition of texture requests.
    std::set<std::string> names(g_requested.begin(), g_requested.end());
    EXPECT_TRUE(names.count("@my drops.png"));
    EXPECT_TRUE(names.count("@roost.png"));
    // The id for the custom texture is the 1-based position of its first request, which is what
    // recording_texture_load returns.
    EXPECT_EQ(g.roost[1].texture, (unsigned)(std::find(g_requested.begin(), g_requested.end(), "@my drops.png") -
                                              g_requested.begin() + 1));
}

TEST_F(TilesTest, ErodeParameters) {
    // Depths must rise. The 0.25 limit after 0.5 is refused with a warning, and the 0.75 limit
    // then takes the second slot with its own values.
    ASSERT_EQ(read_tileinfo("erode_depth 0.5\nerode_lower 10\nerode_downhill_scale 3\n"
                            "erode_project_to_ground 0\nerode_lateral_scale 2\n"
                            "erode_limit 0.5 1 1\nerode_limit 0.25 1 1\nerode_limit 0.75 2 3\n"
                            "addtile\n"),
              1);
    const ErodeParams& e = t.tiles[0].erode;
    EXPECT_TRUE(was_shown("tileinfo warning: erode_limit depth <= prev depth"));
    EXPECT_EQ(e.depth, 0.5f);
    EXPECT_EQ(e.lower, 10.0f);
    EXPECT_EQ(e.downhill_scale, 3.0f);
    EXPECT_EQ(e.project_to_ground, 0.0f);
    EXPECT_EQ(e.lateral_scale, 2.0f);
    // The refused limit's slot went to the next one.
    EXPECT_EQ(e.limit_count, 2);
    EXPECT_EQ(e.limit_depth[0], 0.5f);
    EXPECT_EQ(e.limit_depth[1], 0.75f);
    EXPECT_EQ(e.limit_b[1], 3.0f);

    std::string nine;
    // Depths 0 to 8 all rise, so only the count cap applies and limit_count stops at
    // max_erode_limits.
    for (int i = 0; i < 9; i++) nine += "erode_limit " + std::to_string(i) + " 1 1\n";
    ASSERT_EQ(read_tileinfo(nine + "addtile\n"), 1);
    EXPECT_TRUE(was_shown("tileinfo warning: too many erode limits"));
    EXPECT_EQ(t.tiles[0].erode.limit_count, max_erode_limits);
}

TEST_F(TilesTest, NamesAndTextures) {
    g_asset_hooks.texture_load = recording_texture_load;
    // The 60-character stem makes the path longer than a tile name can hold.
    std::string long_path = "@" + std::string(60, 'x') + ".png";
    // The first tile has no name line, so its name comes from the texture path cut to 47
    // characters, while texture.name keeps the whole path. The blanks between the keyword and Mud
    // are skipped.
    ASSERT_EQ(read_tileinfo("texture " + long_path + "\naddtile\nname  Mud  \ntexture @mud.png\naddtile\n"), 2);
    EXPECT_EQ(std::string(t.tiles[0].name), long_path.substr(0, 47));
    EXPECT_EQ(t.tiles[0].texture.name, long_path);
    EXPECT_EQ(t.tiles[0].texture.id, 1u);
    EXPECT_STREQ(t.tiles[1].name, "Mud  ");  // trailing blanks belong to the value
}

TEST_F(TilesTest, Texturelist) {
    // Four lines, one of them empty: the empty line makes no tile, so the count is 3. Every file
    // name gains the @ prefix, and a line with only a file name keeps the tileinfo defaults.
    ASSERT_EQ(read_texturelist("0.7 5 15 mud.png\n\nmud.png\n2 -1 8 last.png"), 3);
    const GroundTile& a = t.tiles[0];
    EXPECT_EQ(a.texture.name, "@mud.png");
    // Each curve slot gets the line's coefficient and value_b, but only slot 0 has a real speed.
    // The other slots hold each curve's terminator, so each curve has a single point.
    for (int i = 0; i < tile_curve_points; i++) {
        EXPECT_EQ(a.friction[i].coefficient, 0.7f);
        EXPECT_EQ(a.friction[i].slip_speed, i == 0 ? 1.0f : friction_end_marker);
        EXPECT_EQ(a.roll_resist[i].value_b, 15.0f);
        EXPECT_EQ(a.roll_resist[i].speed, i == 0 ? 1.0f : 0.0f);
    }
    // A texturelist tile gets one dig roost type and an empty name.
    EXPECT_EQ(a.roost[0].kind, roost_dig);
    EXPECT_EQ(a.roost[1].kind, roost_none);
    EXPECT_STREQ(a.name, "");
    EXPECT_EQ(t.tiles[1].texture.name, "@mud.png");
    EXPECT_EQ(t.tiles[1].friction[0].coefficient, 1.0f);
    EXPECT_EQ(t.tiles[1].roll_resist[0].value_a, 5.0f);
    // The last line keeps its whole name without a newline.
    EXPECT_EQ(t.tiles[2].texture.name, "@last.png");
    // The second field of the last line is -1, and value_a ends as 0.
    EXPECT_EQ(t.tiles[2].roll_resist[0].value_a, 0.0f);
}

TEST_F(TilesTest, TransitionCodes) {
    struct Case {
        std::vector<const char*> textures;
        std::vector<std::array<int, 3>> codes;  // base, second, mask; {-1} = unknown
    };
    // Names of the form base-second-mask give the tile indices of both textures and a four-digit
    // binary mask. For example, sand-mud-1001 gives base 0, second 3 and mask 9. An -alt suffix,
    // an unreadable or missing mask, and a leading directory still resolve to the named tiles.
    // Names with no transition form map to their own index. A second texture that has no tile
    // makes the whole code transition_unknown.
    const Case cases[] = {
        {{"@sand.png", "@sand-alt2.png", "@sand-mud-1001.png", "@mud.png"}, {{0, 0, 0}, {0, 0, 0}, {0, 3, 9}, {3, 3, 0}}},
        {{"@dirt.ppm", "@grass.ppm", "@tiles/dirt-grass-0011.ppm", "@dirt-grass-01x1.ppm", "@dirt-grass"},
         {{0, 0, 0}, {1, 1, 0}, {0, 1, 3}, {0, 1, 0}, {0, 1, 0}}},
        {{"@dirt.ppm", "@dirt-rock-0001.ppm", "@rock-dirt.ppm", "@x-alt.ppm", ""},
         {{0, 0, 0}, {-1, 0, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}}},
    };
    for (const Case& c : cases) {
        std::string text;
        // One tile per texture, so tile i is the texture at position i and the expected indices
        // line up with the list.
        for (const char* tex : c.textures) text += std::string("texture ") + tex + "\naddtile\n";
        ASSERT_EQ(read_tileinfo(text), (int)c.textures.size());
        for (size_t i = 0; i < c.codes.size(); i++) {
            uint32_t code = t.tiles[i].transition;
            // transition_unknown is compared as the whole code; base, second and mask are not read
            // for it.
            if (c.codes[i][0] < 0) {
                EXPECT_EQ(code, transition_unknown) << c.textures[i];
                continue;
            }
            EXPECT_EQ(transition_base(code), c.codes[i][0]) << c.textures[i];
            EXPECT_EQ(transition_second(code), c.codes[i][1]) << c.textures[i];
            EXPECT_EQ(transition_mask(code), c.codes[i][2]) << c.textures[i];
        }
    }
}
}  // namespace
