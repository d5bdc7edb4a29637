#include "sim/step_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A small fixture: the implementation with one helper, and shorthands for
// its functions as the rigid-body library calls them.
struct StepThreadsTest : ::testing::Test {
    StepThreads* threads = nullptr;
    dThreadingImplementationID impl = nullptr;
    const dThreadingFunctionsInfo* f = step_threads_functions();
    void SetUp() override {
        threads = step_threads_create(2);
        ASSERT_NE(threads, nullptr);
        impl = step_threads_implementation(threads);
    }
    void TearDown() override { step_threads_destroy(threads); }
    dCallReleaseeID post(dThreadedCallFunction* fn, void* context, ddependencycount_t deps = 0,
                         dCallReleaseeID dependent = nullptr, dCallWaitID wait = nullptr, int* fault = nullptr,
                         dcallindex_t index = 0) {
        dCallReleaseeID id = nullptr;
        f->post_call(impl, fault, &id, deps, dependent, wait, fn, context, index, "test");
        return id;
    }
    void wait_for(dCallWaitID wait) {
        int status = 0;
        f->wait_call(impl, &status, wait, nullptr, "test");
        EXPECT_EQ(status, 1);
    }
};

// What the calls of one test leave behind, in the order they ran.
struct Log {
    std::mutex mutex;
    std::vector<int> order;
    void add(int v) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(v);
    }
};
struct Step {
    Log* log;
    int id;
};

int log_call(void* context, dcallindex_t, dCallReleaseeID) {
    Step* s = (Step*)context;
    s->log->add(s->id);
    return 1;
}
int failing_call(void* context, dcallindex_t, dCallReleaseeID) {
    log_call(context, 0, nullptr);
    return 0;
}

// A call that keeps itself from completing until a child it posts has run:
// the library's stages hand their end on this way.
struct Parent {
    StepThreadsTest* test;
    Step self, child;
};
int parent_call(void* context, dcallindex_t, dCallReleaseeID this_releasee) {
    Parent* p = (Parent*)context;
    p->test->f->alter_call_dependencies_count(p->test->impl, this_releasee, 1);
    log_call(&p->self, 0, nullptr);
    // Let the helper try to take the last call early.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p->test->post(log_call, &p->child, 0, this_releasee);
    return 1;
}

}  // namespace

// A call waits for every dependency, counted at posting or added later; one
// that failed marks its dependents and the summary fault.
TEST_F(StepThreadsTest, CallsRunAfterTheirDependenciesAndFaultsReachTheWaiter) {
    Log log;
    Step last{&log, 100}, plain[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    Parent parent{this, {&log, 10}, {&log, 11}};
    dCallWaitID wait = f->alloc_call_wait(impl);
    int fault = -1;
    // The last call: three plain calls and the parent release it, and the
    // poster's own hold, dropped once everything is posted.
    dCallReleaseeID end = post(log_call, &last, 5, nullptr, wait, &fault);
    for (Step& s : plain) post(log_call, &s, 0, end);
    post(parent_call, &parent, 0, end);
    f->alter_call_dependencies_count(impl, end, -1);
    wait_for(wait);
    ASSERT_EQ(log.order.size(), 6u);
    EXPECT_EQ(log.order.back(), 100) << "the last call ran before a dependency";
    auto at = [&](int id) { return std::find(log.order.begin(), log.order.end(), id) - log.order.begin(); };
    EXPECT_LT(at(10), at(11));
    EXPECT_EQ(fault, 0);

    // A failing dependency: the call still runs, and the fault reaches the
    // summary.
    log.order.clear();
    f->reset_call_wait(impl, wait);
    fault = -1;
    Step bad{&log, 7};
    end = post(log_call, &last, 1, nullptr, wait, &fault);
    post(failing_call, &bad, 0, end);
    wait_for(wait);
    EXPECT_EQ(log.order, (std::vector<int>{7, 100}));
    EXPECT_EQ(fault, 1);
    f->free_call_wait(impl, wait);
}

namespace {
// Calls posted by a running call: each notes the thread it ran on.
struct Burst {
    StepThreadsTest* test;
    std::thread::id poster;
    std::atomic<int> elsewhere{0}, ran{0};
    dCallReleaseeID end = nullptr;
};
int burst_child(void* context, dcallindex_t, dCallReleaseeID) {
    Burst* b = (Burst*)context;
    if (std::this_thread::get_id() != b->poster) b->elsewhere++;
    b->ran++;
    return 1;
}
int burst_parent(void* context, dcallindex_t, dCallReleaseeID) {
    Burst* b = (Burst*)context;
    b->poster = std::this_thread::get_id();
    for (int i = 0; i < 64; i++) {
        b->test->post(burst_child, b, 0, b->end);
        // Time for an idle helper to take a call if it were allowed to.
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 1;
}
int spin_call(void* context, dcallindex_t, dCallReleaseeID) {
    std::atomic<int>* ran = (std::atomic<int>*)context;
    (*ran)++;
    return 1;
}
}  // namespace

// Calls a running call posts stay on its thread (an island's stages run in
// the order one thread runs them), whichever thread took the first call;
// calls posted from outside are shared.
TEST_F(StepThreadsTest, CallsPostedByARunningCallStayOnItsThread) {
    for (int round = 0; round < 8; round++) {
        Burst burst;
        burst.test = this;
        Log log;
        Step step{&log, 0};
        dCallWaitID wait = f->alloc_call_wait(impl);
        burst.end = post(log_call, &step, 65, nullptr, wait);
        post(burst_parent, &burst, 0, burst.end);
        // Each round either the helper or this thread (waiting) takes the
        // parent.
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wait_for(wait);
        EXPECT_EQ(burst.ran.load(), 64);
        EXPECT_EQ(burst.elsewhere.load(), 0) << "round " << round;
        f->free_call_wait(impl, wait);
    }
    // Calls from outside: all run, on whichever thread is free.
    std::atomic<int> ran{0};
    dCallWaitID wait = f->alloc_call_wait(impl);
    dCallReleaseeID end = post(spin_call, &ran, 200, nullptr, wait);
    for (int i = 0; i < 200; i++) post(spin_call, &ran, 0, end);
    wait_for(wait);
    EXPECT_EQ(ran.load(), 201);
    f->free_call_wait(impl, wait);
}

// The thread count the library reads counts the caller; mutex groups lock.
TEST_F(StepThreadsTest, ThreadCountAndMutexGroups) {
    EXPECT_EQ(f->retrieve_thread_count(impl), 2u);
    StepThreads* four = step_threads_create(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(f->retrieve_thread_count(step_threads_implementation(four)), 4u);
    step_threads_destroy(four);
    dMutexGroupID group = f->alloc_mutex_group(impl, 3, nullptr);
    int shared = 0;
    auto add = [&] {
        for (int i = 0; i < 10000; i++) {
            f->lock_group_mutex(impl, group, 2);
            shared++;
            f->unlock_group_mutex(impl, group, 2);
        }
    };
    std::thread other(add);
    add();
    other.join();
    EXPECT_EQ(shared, 20000);
    f->free_mutex_group(impl, group);
}
