#include "core/config.h"
#include "core/messages.h"

#include <gtest/gtest.h>

#include <string>

TEST(Messages, ShownCountAndExpiry) {
    config_defaults();
    messages_clear();
    messages_set_clock(10);
    for (int i = 0; i < 8; i++) show_message("message %d", i);
    EXPECT_EQ(messages_shown(), 5);
    EXPECT_STREQ(message_recent(0), "message 7");
    messages_expire(11.9);
    EXPECT_EQ(messages_shown(), 5);
    messages_expire(12.01);  // 2 s after the last arrival
    EXPECT_EQ(messages_shown(), 4);
    messages_expire(16.0);
    EXPECT_EQ(messages_shown(), 4);
    messages_expire(17.02);  // then one more every 5 s
    EXPECT_EQ(messages_shown(), 3);
}

TEST(Messages, LongTextsAreCutAndSpamIsHidden) {
    config_defaults();
    messages_clear();
    std::string long_text(300, 'z');
    show_message("%s", long_text.c_str());
    EXPECT_EQ(std::string(message_recent(0)), std::string(255, 'z'));
    show_message("[SPAM] Setup change ab--");
    EXPECT_EQ(std::string(message_recent(0)), std::string(255, 'z'));
    messages_hide_spam = 0;
    show_message("[SPAM] Setup change ab--");
    EXPECT_STREQ(message_recent(0), "[SPAM] Setup change ab--");
    messages_hide_spam = 1;
    int flag = 0;
    message_toggle("Spy mode", &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(message_recent(0), "Spy mode ON");
    EXPECT_EQ(message_recent(5), nullptr);
}

// Texts from files and the network may hold control characters: only TAB,
// LF and colour sequences survive into the list (and the log); a sequence
// cut short by the end of the text is dropped whole.
TEST(Messages, ControlCharactersAreStripped) {
    config_defaults();
    messages_clear();
    struct Case {
        const char* in;
        const char* shown;
    } cases[] = {
        {"Can't open '\x1b]0;owned\x07terrain.hf'", "Can't open '0;ownedterrain.hf'"},
        {"tile\x1b[2J\x1b[Hkey\rback\x7f\x08", "tilekeyback"},
        {"\x1b[31mred\x1b[0m and\ttab\nline", "\x1b[31mred\x1b[0m and\ttab\nline"},
        {"\x1b[1;33mbright\x1b[", "\x1b[1;33mbright"},
        {"cut \x1b[31", "cut "},
    };
    for (const Case& c : cases) {
        show_message("%s", c.in);
        EXPECT_STREQ(message_recent(0), c.shown);
    }
}
