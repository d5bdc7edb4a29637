// Text on a real (offscreen Mesa) context: the fonts load from the
// generated data, glyphs wholly off the window are never drawn, a missing
// font image is reported and draws nothing, and drawn text shows.
#include "../render/gl_fixture.h"
#include "core/files.h"
#include "core/messages.h"
#include "ui/console.h"
#include "ui/draw2d.h"
#include "ui/hud.h"
#include "ui/text.h"

#include <gtest/gtest.h>

namespace {
struct TextGl : ::testing::Test {
    GlWindow gl{gl_dialect_core, 320, 240};
    TempDir home;
    void SetUp() override {
        ASSERT_TRUE(gl.loaded);
        ASSERT_TRUE(gl_build_programs());
        texture_init();
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
    }
    void TearDown() override {
        fonts_free();
        files_free_index();
        files_set_search_dirs(nullptr, nullptr);
    }
    // Quads the text adds to the open batch.
    static int quads(const char* text, float x, float y, float size) {
        draw2d_begin(320, 240);
        draw2d_flush();
        text_draw(font_text, text, x, y, size, Rgba{});
        int n = draw2d_pending();
        draw2d_end();
        return n;
    }
};
}  // namespace

TEST_F(TextGl, GlyphsOffTheWindowAreSkipped) {
    fonts_load();
    ASSERT_TRUE(font_usable(font_text));
    ASSERT_TRUE(font_usable(font_numbers));
    EXPECT_EQ(quads("abcd", 10, 10, 20), 4);
    EXPECT_EQ(quads("ab cd", 10, 10, 20), 4);  // the space draws nothing
    EXPECT_EQ(quads("abcd", -10000, 10, 20), 0);
    EXPECT_EQ(quads("abcd", 10, 240, 20), 0);
    EXPECT_EQ(quads("abcd", 10, -20, 20), 0);
    // A line running off the right edge draws only what reaches the window.
    float w = text_width(font_text, "a", 20);
    EXPECT_EQ(quads("aaaaaaaaaa", 320 - 2.5f * w, 10, 20), 3);
    // Only the second line of two is on the window.
    EXPECT_EQ(quads("ab\ncd", 10, -20, 20), 2);
    // An enormous text stays within what is visible.
    std::string many(20000, 'W');
    EXPECT_LT(quads(many.c_str(), 0, 0, 20), 40);
}

TEST_F(TextGl, DrawnTextShows) {
    fonts_load();
    draw2d_begin(320, 240);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    text_draw_shadowed(font_text, "HUD", 10, 10, 40, Rgba{1, 1, 1, 1});
    draw2d_end();
    std::vector<uint8_t> pixels(320 * 240 * 3);
    ASSERT_TRUE(frame_read_rgb(0, 0, 320, 240, pixels.data(), pixels.size()));
    int lit = 0, lit_right = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            bool on = pixels[((size_t)y * 320 + x) * 3] > 200;
            lit += on;
            lit_right += on && x > 120;
        }
    EXPECT_GT(lit, 200);      // ink where the text is
    EXPECT_EQ(lit_right, 0);  // and none far from it
}

TEST_F(TextGl, MissingFontIsReportedAndDrawsNothing) {
    files_free_index();
    files_set_search_dirs(home.path.c_str(), home.path.c_str());
    files_build_index();
    messages_clear();
    fonts_load();
    EXPECT_FALSE(font_usable(font_text));
    bool reported = false;
    for (int i = 0; message_recent(i); i++)
        if (std::string(message_recent(i)) == "Can't open font '@font.png'") reported = true;
    EXPECT_TRUE(reported);
    EXPECT_EQ(quads("abcd", 10, 10, 20), 0);
    EXPECT_EQ(text_width(font_text, "abcd", 20), 0);
}

// The console page darkens the whole view, black at three quarters.
TEST_F(TextGl, TheConsolePageCoversTheView) {
    fonts_load();
    messages_clear();
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw2d_begin(320, 240);
    Console c;
    console_draw(c, 320, 240);
    draw2d_end();
    // Corners away from the text and the line.
    for (int x : {2, 317}) {
        std::vector<uint8_t> p = read_rgb(x, 237, 1, 1);
        EXPECT_NEAR(p[0], 64, 2) << x;
        EXPECT_NEAR(p[1], 64, 2) << x;
    }
}
