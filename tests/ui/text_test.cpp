// Text layout: advances, white space, line breaks and tabs; escape
// sequences (colour, bright, shadow colour, cut short at the end); the
// widest line; and stripping control characters from outside text.
#include "ui/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Every printable character present with advance 0.5, except 'W' (1.0);
// '-' is 0.25 wide, so a space is too.
FontMetrics test_font() {
    FontMetrics m;
    for (int c = 0; c < 256; c++) {
        m.present[c] = c > 32 && c < 127;
        m.advance[c] = m.present[c] ? 0.5f : font_default_advance;
    }
    m.advance['W'] = 1.0f;
    m.advance['-'] = 0.25f;
    m.space_advance = 0.25f;
    return m;
}

std::vector<TextGlyph> layout(const char* text, bool shadow = false, Rgba colour = Rgba{0.5f, 0.5f, 0.5f, 0.8f}) {
    static FontMetrics font = test_font();
    TextWalk w;
    text_walk_begin(&w, &font, text, colour, shadow);
    std::vector<TextGlyph> out;
    TextGlyph g;
    while (text_walk_next(&w, &g)) out.push_back(g);
    return out;
}

void expect_colour(const Rgba& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}
}  // namespace

TEST(TextLayout, AdvancesSpacesAndLineBreaks) {
    std::vector<TextGlyph> g = layout("aW b\r\nc\rd");
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].c, 'a');
    EXPECT_FLOAT_EQ(g[1].x, 0.5f);
    EXPECT_FLOAT_EQ(g[2].x, 1.75f);  // after W (1.0) and a space (0.25)
    EXPECT_FLOAT_EQ(g[3].x, 0);      // CR LF: next line
    EXPECT_FLOAT_EQ(g[3].y, 1);
    EXPECT_FLOAT_EQ(g[4].x, 0);      // CR alone: same line, start again
    EXPECT_FLOAT_EQ(g[4].y, 1);
    // Empty and white-space-only texts draw nothing; absent glyphs advance
    // by the default and are not drawn.
    EXPECT_TRUE(layout("").empty());
    EXPECT_TRUE(layout(" \t\r\n ").empty());
    g = layout("a\x01" "b");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(g[1].x, 0.5f + font_default_advance);
}

TEST(TextLayout, TabMovesToTheNextEightSpaces) {
    // Three glyphs of 0.5 end at 1.5; eight spaces are 2.0.
    std::vector<TextGlyph> g = layout("abc\td\t\te");
    ASSERT_EQ(g.size(), 5u);
    EXPECT_FLOAT_EQ(g[3].x, 2.0f);
    EXPECT_FLOAT_EQ(g[4].x, 6.0f);  // 2.5 -> 4 -> 6
    // A tab exactly on a stop moves to the next one.
    g = layout("abcd\te");
    EXPECT_FLOAT_EQ(g[4].x, 4.0f);
}

TEST(TextLayout, ColourEscapesAreInvisible) {
    std::vector<TextGlyph> g = layout("a\x1b[31mb\x1b[0mc\x1b[1;32md\x1b[22me\x1b[mf");
    ASSERT_EQ(g.size(), 6u);
    expect_colour(g[0].colour, 0.5f, 0.5f, 0.5f, 0.8f);
    expect_colour(g[1].colour, 1, 0.75f, 0, 0.8f);  // table colour 1
    EXPECT_FLOAT_EQ(g[1].x, 0.5f);                   // the sequence takes no room
    expect_colour(g[2].colour, 0.5f, 0.5f, 0.5f, 0.8f);
    expect_colour(g[3].colour, 0.25f, 1, 0.25f, 0.8f);  // colour 2, bright
    expect_colour(g[4].colour, 0, 1, 0, 0.8f);
    expect_colour(g[5].colour, 0.5f, 0.5f, 0.5f, 0.8f);
    EXPECT_FLOAT_EQ(g[5].x, 2.5f);
    // Other sequences are skipped whole: ESC without "[", other final
    // characters, a colour list with junk in it.
    g = layout("a\x1b" "Ab\x1b[2Jc\x1b[3?md");
    ASSERT_EQ(g.size(), 4u);
    std::string drawn{(char)g[1].c, (char)g[2].c, (char)g[3].c};
    EXPECT_EQ(drawn, "bcd");
    expect_colour(g[3].colour, 0.5f, 0.5f, 0.5f, 0.8f);
}

TEST(TextLayout, ShadowPassObeysOnlyShadowColours) {
    const char* text = "a\x1b[31;41mb\x1b[1mc\x1b[0md";
    std::vector<TextGlyph> normal = layout(text), shadow = layout(text, true);
    ASSERT_EQ(shadow.size(), 4u);
    expect_colour(shadow[0].colour, 0, 0, 0, 0.4f);
    expect_colour(shadow[1].colour, 1, 0.75f, 0, 0.4f);  // 41; 31 ignored
    expect_colour(shadow[2].colour, 1, 0.75f, 0, 0.4f);  // bright ignored
    expect_colour(shadow[3].colour, 0, 0, 0, 0.4f);
    expect_colour(normal[1].colour, 1, 0.75f, 0, 0.8f);  // 31; 41 ignored
    expect_colour(normal[2].colour, 1, 1, 0.25f, 0.8f);
}

TEST(TextLayout, EscapeAtTheEndDrawsNothingPastIt) {
    // Each text ends inside a sequence; the walk must stop at the terminator.
    const std::string cases[] = {"ab\x1b", "ab\x1b[", "ab\x1b[31", "ab\x1b[31;"};
    for (const std::string& t : cases) {
        // Bytes after the terminator that would draw if the walk ran past it.
        std::string buffer = t + std::string(1, '\0') + "XYZm";
        std::vector<TextGlyph> g = layout(buffer.c_str());
        EXPECT_EQ(g.size(), 2u) << t.size();
    }
}

TEST(TextLayout, MeasureGivesTheWidestLine) {
    static FontMetrics font = test_font();
    EXPECT_FLOAT_EQ(text_measure(&font, "ab\nWWW\nc"), 3.0f);
    EXPECT_FLOAT_EQ(text_measure(&font, "a\x1b[31mbc"), 1.5f);
    EXPECT_FLOAT_EQ(text_measure(&font, "ab  \nc"), 1.5f);  // trailing spaces count
    EXPECT_FLOAT_EQ(text_measure(&font, "a\t"), 2.0f);
    EXPECT_FLOAT_EQ(text_measure(&font, ""), 0.0f);
}

TEST(TextStrip, ControlCharactersGo) {
    char out[16];
    text_strip_controls("a\x1b[31mb\tc\r\nd\x7f" "e", out, sizeof out);
    EXPECT_STREQ(out, "a[31mb\tcde");
    text_strip_controls("0123456789abcdefghij", out, 8);
    EXPECT_STREQ(out, "0123456");
    text_strip_controls(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}
