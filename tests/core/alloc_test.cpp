/*
 * Death tests for the checking allocator. Each case runs in a child process, which sets
 * ZR_CHECK_ALLOC and resets the allocator's cached mode before any allocation; the parent then
 * matches the child's exit code and stderr. Mode 1 reports a second free of the same pointer. Mode
 * 2 lists the live blocks with their serials. Unset, "0" or non-numeric values leave the calls
 * working with no output.
 */
#include "core/alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Check mode is read once per process, so each case runs in a child.
void with_check_mode(const char* value) {
    if (value)
        setenv("ZR_CHECK_ALLOC", value, 1);
    else
        unsetenv("ZR_CHECK_ALLOC");
    zr_alloc_reset_for_tests();
}
}  // namespace

TEST(AllocDeathTest, DoubleFreeIsReportedAndNotReleased) {
    EXPECT_EXIT(
        {
            with_check_mode("1");
            char* p = (char*)zr_alloc(32);
            zr_free(p);
            zr_free(p);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "Allocation not found for 0x");
}

// b is the second allocation and a is freed, so one block stays live. The pattern expects the
// report to show serial 2, which b keeps through zr_resize.
TEST(AllocDeathTest, ReportListsLiveBlocksWithSerials) {
    EXPECT_EXIT(
        {
            with_check_mode("2");
            void* a = zr_alloc(8);
            void* b = zr_alloc_zeroed(4, 4);
            b = zr_resize(b, 64);
            zr_free(a);
            if (zr_alloc_live_count() != 1) exit(3);
            zr_alloc_report();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "0x[0-9a-f]+:2\n");
}

TEST(AllocDeathTest, OffModesForwardSilently) {
    for (const char* v : {(const char*)nullptr, "0", "abc"}) {
        EXPECT_EXIT(
            {
                with_check_mode(v);
                char* p = (char*)zr_alloc(16);
                zr_free(p);
                zr_free(nullptr);
                if (zr_alloc_live_count() != 0) exit(4);
                fprintf(stderr, "done\n");
                exit(0);
            },
            ::testing::ExitedWithCode(0), "^done\n$");
    }
}

// No allocation of 2^62 bytes can succeed, so zr_alloc_or_die is expected to print the
// out-of-memory error and exit with status 1.
TEST(AllocDeathTest, OutOfMemoryShowsTheBoxAndExits1) {
    EXPECT_EXIT(
        {
            with_check_mode(nullptr);
            zr_alloc_or_die((size_t)1 << 62);
        },
        ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
}
