/*
 * Tests the track list. track_list_build scans the data directory for subdirectories holding
 * terrain.hf or terrain.hf.gz and names each one by the first line of its desc file, or by the
 * directory name when there is none. It then sorts the tracks by name without regard to case.
 * track_name_from_desc extracts that first line with control bytes removed.
 */
#include "core/files.h"
#include "test_support.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

TEST(TrackList, NamesFromDescAndStableOrder) {
    TempDir root;
    std::string data = root / "data";
    write_file(data + "/zeta/terrain.hf", "4 2 0 1\n");
    write_file(data + "/zeta/desc", "Big Hill\r\nsecond line\n");
    write_file(data + "/alpha/terrain.hf.gz", "x");
    write_file(data + "/alpha/desc", "big hill\n");
    write_file(data + "/mid/terrain.hf", "4 2 0 1\n");  // no desc: the directory name
    // Only a tilemap and no terrain file, so this directory is left out of the list.
    write_file(data + "/notrack/tilemap", "x");
    files_set_search_dirs(nullptr, data.c_str());
    // 1 when tracks were found; NoTracks shows 0 for none.
    ASSERT_EQ(track_list_build(), 1);
    ASSERT_EQ(track_count(), 3);
    // Equal names (ignoring case) keep their file-list order: alpha before zeta.
    EXPECT_STREQ(track_display_name(0), "big hill");
    EXPECT_STREQ(track_dir(0), "alpha");
    EXPECT_STREQ(track_display_name(1), "Big Hill");
    EXPECT_STREQ(track_dir(2), "mid");
    EXPECT_EQ(track_find("zeta"), 1);
    EXPECT_EQ(track_find("notrack"), -1);
    track_list_free();
    files_set_search_dirs(nullptr, nullptr);
}

TEST(TrackList, DescNameIsTheFirstLineWithoutControlBytes) {
    char name[32];
    // The name ends at the zero byte, so 'C' is lost, while the tab is kept.
    const char bytes[] = {'A', 9, 'B', 0, 'C'};
    track_name_from_desc(bytes, 5, name, sizeof name);
    EXPECT_STREQ(name, "A\tB");
    // ESC, BEL and DEL are removed but the printable bytes around them stay, and the name stops at
    // the newline.
    const char escapes[] = "\x1b]0;X\x07Hill\x7f\x1b[2J\nnext";
    track_name_from_desc(escapes, (int)sizeof escapes - 1, name, sizeof name);
    EXPECT_STREQ(name, "]0;XHill[2J");
    // A 4-byte buffer holds three characters plus the terminator.
    track_name_from_desc("abcdef", 6, name, 4);
    EXPECT_STREQ(name, "abc");
}

TEST(TrackList, NoTracks) {
    TempDir root;
    files_set_search_dirs(nullptr, root.path.c_str());
    EXPECT_EQ(track_list_build(), 0);
    track_list_free();
    files_set_search_dirs(nullptr, nullptr);
}
