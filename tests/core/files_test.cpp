/*
 * Tests the file layer: search directories, .saf archives and their index, gzip read
 * transparently, safe replacement of files, the reader helpers and the game-data check.
 * FilesFixture gives each test an empty home and data directory under a temporary root, and frees
 * the index afterwards. Names starting with '@' are resolved against these directories, home
 * first. Archive members are found through the index, which files_build_index builds after the
 * archives are written. gzip_bytes and archive build test inputs in memory, and directory_listing
 * checks that no temporary file is left behind.
 */
#include "core/alloc.h"
#include "core/files.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

namespace {
// A home and a data directory, installed as the search directories.
struct FilesFixture : ::testing::Test {
    TempDir root;
    std::string home = root / "home";
    std::string data = root / "data";
    void SetUp() override {
        mkdir(home.c_str(), 0755);
        mkdir(data.c_str(), 0755);
        files_set_search_dirs(home.c_str(), data.c_str());
    }
    // Frees the index, so the next test starts with no entries from this root.
    void TearDown() override { files_free_index(); }
    std::string read_all(const char* name) {
        ZFile* f = file_open(name, "rb");
        if (!f) return "<missing>";
        std::string out;
        int c;
        while ((c = file_getc(f)) != -1) out += (char)c;
        file_close(f);
        return out;
    }
};

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> directory_listing(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    // A missing directory gives a one-name marker list that no expected listing equals.
    if (!d) return {"<no directory>"};
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a gzip file by hand. Negative window bits give a raw deflate stream, which is wrapped in
// a ten-byte header carrying flags_extra as its flag byte. With bit 8 set, a zero-terminated name
// follows the header, as the gzip layout places it. Eight zero bytes stand where the CRC and
// length go. The output buffer is the input size plus 1024, so a single Z_FINISH call covers the
// inputs used here.
std::string gzip_bytes(const std::string& plain, int flags_extra = 0) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(plain.size() + 1024, 0);
    z.next_in = (Bytef*)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    std::string header = {31, (char)139, 8, (char)flags_extra, 0, 0, 0, 0, 0, 3};
    if (flags_extra & 8) header += std::string("name.txt") + '\0';
    return header + out + std::string(8, 0);
}

// Lays out a .saf file as one line per member giving its byte count and name, then a line "-",
// then the members' bytes back to back. For example, {{"m1","12"},{"m2","34"}} gives "2 m1\n2
// m2\n-\n1234".
std::string archive(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string header, body;
    for (auto& [name, bytes] : members) {
        header += std::to_string(bytes.size()) + " " + name + "\n";
        body += bytes;
    }
    return header + "-\n" + body;
}
}  // namespace

TEST_F(FilesFixture, ArchiveMemberReadsInPlace) {
    write_file(data + "/pack.saf", "5 a.txt\n-\nhello");
    files_build_index();
    int i = files_index_lookup("a.txt");
    ASSERT_GE(i, 0);
    // The header "5 a.txt\n-\n" is 8 + 2 = 10 bytes long, so the member starts at byte 10 of the
    // archive and is read from there.
    EXPECT_EQ(files_index_entry(i)->offset, 10u);
    EXPECT_EQ(files_index_entry(i)->size, 5u);
    EXPECT_EQ(read_all("@a.txt"), "hello");
}

TEST_F(FilesFixture, PlainFileWinsOverArchiveAndFirstArchiveWins) {
    write_file(data + "/a.saf", archive({{"both.txt", "from a"}, {"two.txt", "first"}}));
    write_file(data + "/b.saf", archive({{"two.txt", "second"}}));
    write_file(data + "/both.txt", "plain");
    files_build_index();
    // A plain file in a search directory is chosen over an archive member of the same name.
    // Between the two archives, a.saf's copy of two.txt is the one read.
    EXPECT_EQ(read_all("@both.txt"), "plain");
    EXPECT_EQ(read_all("@two.txt"), "first");
}

TEST_F(FilesFixture, HomeDirectoryComesBeforeData) {
    write_file(home + "/x.txt", "home");
    write_file(data + "/x.txt", "data");
    // No index is built here: plain files are found directly, home before data.
    EXPECT_EQ(read_all("@x.txt"), "home");
}

TEST_F(FilesFixture, IndexIsCaseInsensitiveAndListsEachNameOnce) {
    write_file(data + "/Tracks/Foo.PNG", "png");
    write_file(data + "/pack.saf", archive({{"tracks/foo.png", "archived"}}));
    files_build_index();
    // Lookups ignore case, and the plain file wins again. files_list, ended by a null pointer,
    // must name the file once, though both the folder and the archive hold it.
    EXPECT_EQ(read_all("@TRACKS/FOO.png"), "png");
    int count = 0;
    for (const char* const* n = files_list(); *n; n++)
        if (strcasecmp(*n, "tracks/foo.png") == 0) count++;
    EXPECT_EQ(count, 1);
}

TEST_F(FilesFixture, GzipIsReadTransparently) {
    std::string text = "terrain header\n";
    for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i) + "\n";
    write_file(data + "/t/terrain.hf.gz", gzip_bytes(text));
    write_file(data + "/named.gz", gzip_bytes("with a name", 8));
    // The .gz suffix is dropped from the requested name. The text is about 49 KB, and named.gz
    // carries a name field in its header that the reader must get past.
    EXPECT_EQ(read_all("@t/terrain.hf"), text);
    EXPECT_EQ(read_all("@named"), "with a name");
    // Also through the index (and an archive member that is gzip-compressed).
    write_file(data + "/z.saf", archive({{"inner.txt.gz", gzip_bytes("inner text")}}));
    files_build_index();
    // A member named inner.txt.gz is asked for as inner.txt and read decompressed.
    EXPECT_EQ(read_all("@inner.txt"), "inner text");
}

TEST_F(FilesFixture, CorruptOrTruncatedGzipEndsTheData) {
    std::string good = gzip_bytes(std::string(100000, 'q'));
    write_file(data + "/cut.gz", good.substr(0, good.size() / 3));
    std::string bad = good;
    // Flips bits in every seventh byte from offset 20 on, past the ten-byte header, so only the
    // compressed stream is damaged.
    for (size_t i = 20; i < bad.size(); i += 7) bad[i] ^= 0x5a;
    write_file(data + "/bad.gz", bad);
    write_file(data + "/notgz.gz", "plain text, not gzip");
    std::string cut = read_all("@cut");
    // A truncated stream may yield only a prefix of the data, never bytes that were not in it.
    EXPECT_LT(cut.size(), 100000u);
    EXPECT_EQ(cut, std::string(cut.size(), 'q'));
    EXPECT_NE(read_all("@bad"), "<missing>");  // reads something, then stops
    EXPECT_EQ(read_all("@notgz"), "<missing>");  // a header that does not fit fails the open
}

TEST_F(FilesFixture, BrokenArchivesAddNothing) {
    // Each header is broken in its own way: no "-" line, a negative, huge or non-numeric count, an
    // 1100-character name, or counts that pass INT_MAX. In overflow.saf, only a6 and a7, whose
    // offsets would lie beyond 2147483647, are required to be absent.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"noend.saf", "5 a1.txt\nhello"},
        {"negative.saf", "-5 a2.txt\n-\nhello"},
        {"huge.saf", "99999999999 a3.txt\n-\nhello"},
        {"notnumber.saf", "x a4.txt\n-\nhello"},
        {"longline.saf", "5 " + std::string(1100, 'n') + "\n-\nhello"},
        {"overflow.saf", "2147483647 a5.txt\n2147483647 a6.txt\n2147483647 a7.txt\n-\nx"},
    };
    for (const Case& c : cases) write_file(data + "/" + c.name, c.bytes);
    files_build_index();
    for (const char* n : {"a1.txt", "a2.txt", "a3.txt", "a4.txt", "a6.txt", "a7.txt"})
        EXPECT_LT(files_index_lookup(n), 0) << n;
}

TEST_F(FilesFixture, WriteCreatesHomeDirectoriesAndRefusesEscapes) {
    // With home removed, the write must create home/sub/dir itself.
    rmdir(home.c_str());
    ZFile* f = file_open("@sub/dir/config", "w");
    ASSERT_NE(f, nullptr);
    file_printf(f, "a=%d\n", 1);
    file_close(f);
    EXPECT_EQ(read_file(home + "/sub/dir/config"), "a=1\n");
    // Names that climb out with .. or are absolute are refused, for writing and for reading alike.
    EXPECT_EQ(file_open("@../escape", "w"), nullptr);
    EXPECT_EQ(file_open("@/etc/passwd", "r"), nullptr);
    EXPECT_EQ(file_open("@a/../../b", "r"), nullptr);
    // Over-long resolved names fail rather than being cut short.
    std::string long_name = "@" + std::string(600, 'x');
    EXPECT_EQ(file_open(long_name.c_str(), "w"), nullptr);
}

// A track kept elsewhere and linked into a search directory is found; a
// link leading back into a folder being listed is not followed, and the
// depth limit holds through links.
TEST_F(FilesFixture, LinkedFoldersAreListedButNeverInALoop) {
    write_file(root / "elsewhere/hill/terrain.hf", "h");
    ASSERT_EQ(symlink((root / "elsewhere/hill").c_str(), (data + "/hill").c_str()), 0);
    // Inside the linked folder, a link to itself; beside it, a link back to
    // the data directory.
    ASSERT_EQ(symlink((root / "elsewhere/hill").c_str(), (root / "elsewhere/hill/again").c_str()), 0);
    ASSERT_EQ(symlink(data.c_str(), (data + "/loop").c_str()), 0);
    // A second way into a folder that is not being listed is no loop.
    write_file(data + "/a/real.txt", "r");
    ASSERT_EQ(symlink((data + "/a").c_str(), (data + "/b").c_str()), 0);
    // A deep chain of folders reached through a link.
    std::string deep = root / "deep";
    // Builds deep/d/.../d forty levels down, with a level.txt at level 10 and at level 40.
    for (int level = 1; level <= 40; level++) {
        deep += "/d";
        if (level == 10 || level == 40) write_file(deep + "/level.txt", std::to_string(level));
    }
    ASSERT_EQ(symlink((root / "deep").c_str(), (data + "/deep").c_str()), 0);
    files_build_index();

    EXPECT_GE(files_index_lookup("hill/terrain.hf"), 0);
    EXPECT_GE(files_index_lookup("b/real.txt"), 0);
    EXPECT_GE(files_index_lookup("a/real.txt"), 0);
    for (int i = 0; i < files_index_count(); i++) {
        std::string name = files_index_entry(i)->lookup;
        EXPECT_EQ(name.find("again/"), std::string::npos) << name;
        // No indexed name passes through the folder's link to itself, and none starts with the
        // link back to data.
        EXPECT_NE(name.rfind("loop/", 0), 0u) << name;
    }
    // ten becomes deep plus ten "/d" parts. forty becomes ten plus the thirty more, the path 40
    // levels down. Level 10 must be found and level 40 must not, so the depth limit falls between
    // them.
    std::string ten = "deep", forty = "deep";
    for (int level = 1; level <= 40; level++) (level <= 10 ? ten : forty) += "/d";
    forty = ten + forty.substr(4);
    EXPECT_GE(files_index_lookup((ten + "/level.txt").c_str()), 0);
    EXPECT_LT(files_index_lookup((forty + "/level.txt").c_str()), 0);
}

TEST_F(FilesFixture, SafeWriteReplacesOnlyOnCommit) {
    write_file(home + "/config", "old");
    ZFile* f = file_create_safe("@config");
    ASSERT_NE(f, nullptr);
    file_puts(f, "new");
    // Until the commit, the new bytes are not visible under the real name.
    EXPECT_EQ(read_file(home + "/config"), "old");
    file_close(f);  // abandoned: the old file stays, no temporary is left
    EXPECT_EQ(read_file(home + "/config"), "old");
    // Only config remains, so the write left no temporary file in home.
    EXPECT_EQ(directory_listing(home), std::vector<std::string>{"config"});
    f = file_create_safe("@config");
    file_puts(f, "new");
    EXPECT_TRUE(file_commit(f));
    EXPECT_EQ(read_file(home + "/config"), "new");
    EXPECT_EQ(directory_listing(home), std::vector<std::string>{"config"});
}

// A write that fails for real: a child process under a file-size limit
// (with SIGXFSZ ignored, so the write returns EFBIG instead of killing it)
// saves more than the limit allows.
TEST_F(FilesFixture, FailedSafeWriteKeepsTheOldBytesAndLeavesNoTemporary) {
    std::string old_bytes = "throttle_key=(k)x\nfov=110\n";
    old_bytes += std::string(3000, 'o');
    write_file(home + "/config", old_bytes);
    struct Case {
        const char* what;
        size_t bytes;  // written in one go
    } cases[] = {{"failing while writing", 200000}, {"failing at the flush when committing", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            // Under the 1024-byte limit, the 200000-byte case fails inside file_write, and the
            // 3000-byte case is meant to fail only when file_commit flushes.
            rlimit limit{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            ZFile* f = file_create_safe("@config");
            if (!f) _exit(2);
            std::string text(c.bytes, 'n');
            file_write(f, text.data(), (int)text.size());
            // _exit skips the child's exit handlers and the test framework's teardown, so only the
            // parent reports results.
            _exit(file_commit(f) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: file_commit reported success; 2: no file was created";
        EXPECT_EQ(read_file(home + "/config"), old_bytes);
        EXPECT_EQ(directory_listing(home), std::vector<std::string>{"config"});
    }
}

TEST_F(FilesFixture, ReaderOperations) {
    write_file(data + "/r.txt", "  # comment\n# another\n 12 3.5e2 word rest\nline two\n");
    ZFile* f = file_open("@r.txt", "r");
    ASSERT_NE(f, nullptr);
    // Skips both comment lines and their leading blanks, leaving the reader at the line with 12.
    file_skip_comments(f);
    int i;
    float x;
    char word[16];
    // %15s keeps the word within its 16-byte buffer.
    EXPECT_EQ(file_scan(f, "%d %f %15s", &i, &x, word), 3);
    EXPECT_EQ(i, 12);
    EXPECT_FLOAT_EQ(x, 350.0f);
    EXPECT_STREQ(word, "word");
    // file_scan stops right after word, so the next byte is the blank before rest.
    EXPECT_EQ(file_peek(f), ' ');
    char line[64];
    ASSERT_NE(file_gets(f, line, sizeof line), nullptr);
    EXPECT_STREQ(line, " rest\n");
    // A size of 5 takes at most 4 characters plus the terminator, so the result is "line" without
    // its newline.
    ASSERT_NE(file_gets(f, line, 5), nullptr);
    EXPECT_STREQ(line, "line");
    // Offset 2 is absolute: after the two leading blanks, the next byte is '#'.
    ASSERT_TRUE(file_seek(f, 2));
    EXPECT_EQ(file_getc(f), '#');
    file_close(f);
    // Reads stop at an archive member's size.
    write_file(data + "/m.saf", archive({{"m1", "12"}, {"m2", "34"}}));
    files_build_index();
    f = file_open("@m1", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(file_scan(f, "%d", &i), 1);
    EXPECT_EQ(i, 12);
    // m1 is 2 bytes long, so a second scan gives -1 rather than reading m2's 34.
    EXPECT_EQ(file_scan(f, "%d", &i), -1);
    file_close(f);
}

TEST_F(FilesFixture, FileToStringLimit) {
    write_file(data + "/small", "abc");
    int length = 0;
    // The length of the text is returned through the second argument.
    char* s = file_to_string("@small", &length);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(length, 3);
    zr_free(s);
    write_file(data + "/big", std::string(16 * 1024 * 1024, 'b'));
    // A file of exactly 16 MiB is refused, while one byte less is accepted. The limit is therefore
    // 16 * 1024 * 1024 - 1 bytes.
    EXPECT_EQ(file_to_string("@big"), nullptr);
    write_file(data + "/almost", std::string(16 * 1024 * 1024 - 1, 'b'));
    s = file_to_string("@almost", &length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(length, 16 * 1024 * 1024 - 1);
    zr_free(s);
    EXPECT_EQ(file_to_string("@absent"), nullptr);
}

TEST(FilesMarker, GeneratedMarkerHasTheAcceptedDigest) {
    // test_data_dir holds a marker that files_locate_game_data accepts, and an empty directory
    // fails the check. Null directories reset the state for later tests.
    files_set_search_dirs(nullptr, test_data_dir().c_str());
    EXPECT_TRUE(files_locate_game_data());
    TempDir empty;
    files_set_search_dirs(nullptr, empty.path.c_str());
    EXPECT_FALSE(files_locate_game_data());
    files_set_search_dirs(nullptr, nullptr);
}
