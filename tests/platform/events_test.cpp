#include "app/app.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/platform_options.h"
#include "platform/window.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(EventQueue, TheEventBeyondTheQueueIsDropped) {
    EventQueue q;
    for (unsigned i = 0; i < 257; i++) {
        bool stored = event_queue_push(&q, Event{i, true, ClockTime{0, 0}});
        EXPECT_EQ(stored, i < 256) << i;
    }
    Event e;
    unsigned n = 0;
    while (event_queue_pop_until(&q, nullptr, &e)) EXPECT_EQ(e.code, n++);
    EXPECT_EQ(n, 256u);
}

// Pushing and popping round the end of the ring: every event comes out
// once, in order, and a full queue still drops only the newest.
TEST(EventQueue, EventsKeepTheirOrderRoundTheEndOfTheRing) {
    EventQueue q;
    unsigned pushed = 0, popped = 0;
    Event e;
    auto push = [&](int n) {
        for (int i = 0; i < n; i++) ASSERT_TRUE(event_queue_push(&q, Event{pushed++, true, ClockTime{0, 0}}));
    };
    auto pop = [&](int n) {
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(event_queue_pop_until(&q, nullptr, &e));
            ASSERT_EQ(e.code, popped++);
        }
    };
    push(200);
    pop(150);
    push(event_queue_size - 50);  // wraps round: the queue is full again
    EXPECT_FALSE(event_queue_push(&q, Event{9999, true, ClockTime{0, 0}}));
    pop(event_queue_size);
    EXPECT_FALSE(event_queue_pop_until(&q, nullptr, &e));
    // A few more laps of the ring, a prime number of events at a time.
    for (int lap = 0; lap < 20; lap++) {
        push(97);
        pop(97);
    }
    EXPECT_FALSE(event_queue_pop_until(&q, nullptr, &e));
    EXPECT_EQ(popped, pushed);
}

TEST(EventQueue, PopUntilRespectsTimestamps) {
    EventQueue q;
    event_queue_push(&q, Event{1, true, ClockTime{1, 500000}});
    event_queue_push(&q, Event{2, true, ClockTime{2, 0}});
    Event e;
    ClockTime until{1, 999999};
    ASSERT_TRUE(event_queue_pop_until(&q, &until, &e));
    EXPECT_EQ(e.code, 1u);
    EXPECT_FALSE(event_queue_pop_until(&q, &until, &e));
    EXPECT_TRUE(event_queue_pop_until(&q, nullptr, &e));
}

TEST(WindowEvents, EventsInAMultiTickFrameReachTheirTicks) {
    Window* w = window_open("events", 64, 64, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    Event e;
    while (window_next_event(w, &e)) {
    }
    // A frame read at now = 10.05 s runs 5 ticks whose wall-clock times are
    // 10.0188, 10.0266, 10.0344, 10.0422 and 10.05: events at 10.012 and
    // 10.030 belong to the first and third ticks, one stamped after "now"
    // waits for the last tick.
    const double tick = 1.0 / 128;
    const double now = 10.05, target = 10.05, sim_start = 10.05 - 5 * tick;
    window_post_event_at(w, 0x1010, true, ClockTime{10, 12000});
    window_post_event_at(w, 0x1011, true, ClockTime{10, 30000});
    window_post_event_at(w, 0x1012, true, ClockTime{10, 60000});
    std::vector<std::pair<unsigned, int>> seen;
    double sim = sim_start;
    for (int t = 0; t < 5; t++) {
        sim += tick;
        double tick_time = now - target + sim;
        while (tick_take_event(w, tick_time, now, &e))
            if (e.code >= 0x1010 && e.code <= 0x1012) seen.push_back({e.code, t});
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(0x1010u, 0));
    EXPECT_EQ(seen[1], std::make_pair(0x1011u, 2));
    EXPECT_EQ(seen[2], std::make_pair(0x1012u, 4));
    window_close(w);
}

TEST(WindowEvents, ScriptedEventsArePostedInTimeOrderAndJunkIsSkipped) {
    TempDir dir;
    std::string path = dir / "events.txt";
    write_file(path, "0.2 0x1011 1\nnot an event\n0.1 0x1010 1\n-1 0x1012 1\nnan 0x1013 1\n\n0.15 0x1014 0\n");
    platform_options_set_for_tests(("[events:" + path + "]").c_str());
    Window* w = window_open("script", 64, 64, 24, 0, 16, 0, 0);
    platform_options_set_for_tests("");
    ASSERT_NE(w, nullptr);
    clock_sleep(0, 300000);
    std::vector<unsigned> codes;
    Event e;
    while (window_next_event(w, &e))
        if (e.code >= 0x1010 && e.code <= 0x1014) codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x1010, 0x1014, 0x1011}));
    window_close(w);
}

// A "wait" line holds the events below it until the game logs its text,
// or for at most its limit; their times count from then.
TEST(WindowEvents, ScriptedWaitsHoldTheRestUntilTheirLineIsLoggedOrTheLimit) {
    TempDir dir;
    std::string path = dir / "events.txt";
    write_file(path, "0 0x1010 1\nwait 60 Final results\n1 0x1011 1\nwait 2 never logged\n0 0x1012 1\n"
                     "wait\n");
    platform_options_set_for_tests(("[events:" + path + "]").c_str());
    Window* w = window_open("script", 64, 64, 24, 0, 16, 0, 0);
    platform_options_set_for_tests("");
    ASSERT_NE(w, nullptr);
    std::vector<unsigned> codes;
    // Frames for SECONDS, the scripted events they take noted.
    auto frames = [&](double seconds) {
        double end = clock_now_seconds() + seconds;
        while (clock_now_seconds() < end) {
            int x, y, width, height;
            if (window_begin_frame(w, &x, &y, &width, &height)) window_end_frame(w);
            Event e;
            while (window_next_event(w, &e))
                if (e.code >= 0x1010 && e.code <= 0x1012) codes.push_back(e.code);
            clock_sleep(0, 10000);
        }
    };
    frames(0.5);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x1010})) << "the second part waits for its line";
    log_printf("Final results: 5 riders\n");
    frames(0.5);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x1010})) << "the event 1 s after the line";
    // The third part's line never comes: it begins at its limit, 2 s after
    // the second began.
    frames(1.0);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x1010, 0x1011}));
    frames(1.0);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x1010, 0x1011, 0x1012}));
    window_close(w);
}

TEST(WindowFrames, BeginAndEndFrameGiveTheDrawableSize) {
    Window* w = window_open("frames", 320, 200, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    int x, y, width, height;
    ASSERT_TRUE(window_begin_frame(w, &x, &y, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_TRUE(window_end_frame(w));
    window_close(w);
}

TEST(DisplayModes, FullScreenChoosesTheSmallestModeThatFits) {
    DisplayMode modes[] = {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {0, 0, 0, 0}};
    DisplayMode m = choose_fullscreen_mode(modes, 800, 600);
    EXPECT_EQ(m.width, 1024);
    m = choose_fullscreen_mode(modes, 1600, 1200);
    EXPECT_EQ(m.width, 1280);  // nothing fits: the desktop mode
}
