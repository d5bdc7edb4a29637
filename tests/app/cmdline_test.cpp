/*
 * Checks parse_command_line: its exact error texts, option values given joined or separate, the
 * clamping and conversion of values, the dialects of --glversion, and the settings an option
 * writes into g_config. Each parse first resets g_config to its defaults and puts a program name
 * in front, so settings from one parse never carry into the next.
 */
#include "app/cmdline.h"
#include "core/config.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct Parsed {
    ParseResult result;
    CommandLine command_line;
    std::string error;
};

// The arguments are taken by value, so the program name is inserted only into this copy.
Parsed parse(std::vector<const char*> args) {
    // This reset is why the final parse in JoinedAndSeparateValuesAreTheSame sees xres back at
    // 640.
    config_defaults();
    args.insert(args.begin(), "scrubwerk");
    Parsed p;
    p.result = parse_command_line((int)args.size(), args.data(), &p.command_line, &p.error);
    return p;
}
}  // namespace

TEST(CommandLine, ErrorsGiveExactTexts) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"a.zrdemo", "b.zrdemo"}, "Too many files!\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--fugly=1"}, "bad option '--fugly=1'\n"},
        {{"--texture-detail", "many"}, "Bad arg for --texture-detail\n"},
        {{"--erode", "nan"}, "Bad arg for --erode\n"},
        {{"--lock-fps=inf"}, "Bad arg for --lock-fps\n"},
        {{"--lod-scale"}, "Bad arg for --lod-scale\n"},
        {{"--track"}, "Bad arg for --track\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1,nan,2"}, "Bad arg for --chase-center\n"},
        {{"--glversion", "three"}, "bad arg for --glversion\n"},
        {{"--glversion", "3.2gl"}, "unknown OpenGL dialect for --glversion (must be 'compatibility', 'core' or 'es')\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // Streams the first argument so a failing case can be identified.
        EXPECT_EQ(p.result, parse_error) << c.args[0];
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

TEST(CommandLine, JoinedAndSeparateValuesAreTheSame) {
    Parsed a = parse({"--width=800", "--lock-fps", "30"});
    EXPECT_EQ(a.result, parse_ok);
    EXPECT_EQ(g_config.xres, 800);
    EXPECT_EQ(a.command_line.lock_fps, 30);
    Parsed b = parse({"--width", "800"});
    EXPECT_EQ(g_config.xres, 800);
    // "--" ends the options, so "--width" becomes the file name and sets nothing.
    Parsed c = parse({"--", "--width"});
    EXPECT_EQ(c.result, parse_ok);
    EXPECT_EQ(c.command_line.file, "--width");
    EXPECT_EQ(g_config.xres, 640);
}

TEST(CommandLine, ValuesAreClampedAndConverted) {
    // Expected results: texture detail 9 is clamped to 4 and also sets the ground detail; roost
    // frequency 5000 becomes 1000; erode 2.5 becomes 2560, which is 2.5 × 1024; fake lag 250
    // becomes 0.25; fake loss -4 becomes 0; a lod scale of 0 becomes 1e-6.
    Parsed p = parse({"--texture-detail", "9", "--roostfrequency", "5000", "--erode", "2.5", "--fake-lag", "250",
                      "--fake-loss", "-4", "--lod-scale", "0"});
    ASSERT_EQ(p.result, parse_ok);
    EXPECT_EQ(p.command_line.texture_detail, 4);
    EXPECT_EQ(p.command_line.ground_texture_detail, 4);
    EXPECT_EQ(p.command_line.roost_frequency, 1000);
    EXPECT_EQ(p.command_line.erode, 2560);
    EXPECT_DOUBLE_EQ(p.command_line.fake_lag, 0.25);
    EXPECT_EQ(p.command_line.fake_loss, 0);
    EXPECT_DOUBLE_EQ(p.command_line.lod_scale, 1e-6);
}

TEST(CommandLine, GlVersionDialects) {
    struct Case {
        const char* value;
        int major, minor, dialect;
    } cases[] = {{"3.2es", 3, 2, 2}, {"4.5core", 4, 5, 1}, {"3.3", 3, 3, 0}, {"3.1compatibility", 3, 1, 0}};
    for (const Case& c : cases) {
        Parsed p = parse({"--glversion", c.value});
        ASSERT_EQ(p.result, parse_ok) << c.value;
        EXPECT_EQ(p.command_line.gl_major, c.major);
        EXPECT_EQ(p.command_line.gl_minor, c.minor);
        EXPECT_EQ(p.command_line.gl_dialect, c.dialect) << c.value;
    }
    // With no arguments the defaults are core 3.1.
    Parsed d = parse({});
    EXPECT_EQ(d.command_line.gl_dialect, 1);
    EXPECT_EQ(d.command_line.gl_major * 10 + d.command_line.gl_minor, 31);
}

TEST(CommandLine, SettingsOverridesAndConnect) {
    // The "scrubwerk:" prefix is dropped, and the address also becomes the server name and the
    // first history entry.
    Parsed p = parse({"--connect", "scrubwerk:race.example:19800", "--draw-fps", "1", "--chase-center", "1,2,3"});
    ASSERT_EQ(p.result, parse_ok);
    EXPECT_EQ(p.command_line.connect, "race.example:19800");
    EXPECT_STREQ(g_config.server_name.text, "race.example:19800");
    EXPECT_STREQ(g_config.server_name_hist[0].text, "race.example:19800");
    EXPECT_EQ(g_config.draw_fps, 1);
    EXPECT_FLOAT_EQ(p.command_line.chase_center[2], 3);
    // parse_open_home is expected even though a bad option follows "--open-home".
    Parsed h = parse({"--debug", "--open-home", "-bogus"});
    EXPECT_EQ(h.result, parse_open_home);
}
