#include "sim/step_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace {

// One posted call. COUNT holds the dependencies not yet released; while the
// call runs it holds one more, and a running call may add to it (through
// its own releasee), so that it completes only once those are released as
// well. Completing releases the dependent call and signals the wait.
struct Job {
    std::atomic<long> count{0};
    bool started = false;  // taken from a queue and run (or running)
    std::atomic<int> fault{0};
    Job* dependent = nullptr;
    struct Wait* wait = nullptr;
    int* fault_out = nullptr;
    dThreadedCallFunction* function = nullptr;
    void* context = nullptr;
    dcallindex_t index = 0;
    int owner = -1;  // the queue it goes to once ready: a thread's own, or -1: the shared one
};

struct Wait {
    std::atomic<int> signalled{0};
};

struct Queue {
    std::mutex mutex;
    std::vector<Job*> jobs;
    // How many jobs it holds, read without the lock: an idle thread looks
    // at its queues often and must not hold up those that fill them.
    std::atomic<int> size{0};
};

struct MutexGroup {
    std::vector<std::mutex> mutexes;
    explicit MutexGroup(size_t n) : mutexes(n) {}
};

}  // namespace

struct StepThreads {
    int count = 1;  // the calling thread and count - 1 helpers
    // Queue k belongs to helper k; queue count - 1 to the thread that waits
    // from outside (the world's own); the shared queue comes last.
    std::vector<Queue> queues;
    std::vector<std::thread> helpers;
    std::mutex sleep_mutex;
    std::condition_variable wake;
    std::atomic<int> sleepers{0};
    std::atomic<bool> stop{false};
    explicit StepThreads(int n) : count(n), queues((size_t)n + 1) {}
    Queue& shared() { return queues.back(); }
};

namespace {

// The implementation this thread serves and its queue there (-1: none, a
// thread from outside that is not waiting).
thread_local StepThreads* t_threads = nullptr;
// How long an idle helper looks for calls before it sleeps.
constexpr int spin_microseconds = 200;
thread_local int t_slot = -1;

void wake_sleepers(StepThreads* st) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (st->sleepers.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(st->sleep_mutex);
    st->wake.notify_all();
}

void enqueue(StepThreads* st, Job* job) {
    Queue& q = job->owner >= 0 ? st->queues[(size_t)job->owner] : st->shared();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.jobs.push_back(job);
        q.size.store((int)q.jobs.size(), std::memory_order_release);
    }
    wake_sleepers(st);
}

Job* pop(Queue& q) {
    if (q.size.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.jobs.empty()) return nullptr;
    Job* job = q.jobs.back();
    q.jobs.pop_back();
    q.size.store((int)q.jobs.size(), std::memory_order_release);
    return job;
}

// This thread's own calls first (an island's stages, in the order one
// thread would run them), then the shared ones.
Job* next_job(StepThreads* st, int slot) {
    Job* job = slot >= 0 ? pop(st->queues[(size_t)slot]) : nullptr;
    return job ? job : pop(st->shared());
}

// A call whose count reached zero: one that has not run becomes ready, one
// that ran is complete and releases its dependent in turn.
void reached_zero(StepThreads* st, Job* job) {
    while (job) {
        if (!job->started) {
            enqueue(st, job);
            return;
        }
        int fault = job->fault.load(std::memory_order_acquire);
        // The fault first: whoever waits may read it as soon as it wakes.
        if (job->fault_out) *job->fault_out = fault;
        Job* dependent = job->dependent;
        if (job->wait) job->wait->signalled.store(1, std::memory_order_release);
        delete job;
        if (!dependent) return;
        if (fault) dependent->fault.store(1, std::memory_order_release);
        if (dependent->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        job = dependent;
    }
}

void run(StepThreads* st, Job* job) {
    job->started = true;
    job->count.store(1, std::memory_order_release);
    if (!job->function(job->context, job->index, (dCallReleaseeID)job)) job->fault.store(1, std::memory_order_release);
    if (job->count.fetch_sub(1, std::memory_order_acq_rel) == 1) reached_zero(st, job);
}

void helper_loop(StepThreads* st, int slot) {
    t_threads = st;
    t_slot = slot;
    // (No per-thread data of the library: the world step and our contacts
    // use none of its collision code.)
    for (;;) {
        Job* job = next_job(st, slot);
        if (job) {
            run(st, job);
            continue;
        }
        // Calls come in bursts, the phases of a tick a fraction of a
        // millisecond apart: look again for a while before sleeping, as a
        // sleeping thread takes long to wake.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_microseconds);
        for (int spin = 1; !job; spin++) {
            if (spin % 16 == 0) {
                job = next_job(st, slot);
                if (!job && std::chrono::steady_clock::now() > give_up) break;
                // More threads than free cores: let the others run.
                if (!job && spin % 256 == 0) std::this_thread::yield();
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (job) {
            run(st, job);
            continue;
        }
        std::unique_lock<std::mutex> lock(st->sleep_mutex);
        if (st->stop.load()) break;
        st->sleepers.fetch_add(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        bool empty;
        {
            std::lock_guard<std::mutex> a(st->queues[(size_t)slot].mutex);
            std::lock_guard<std::mutex> b(st->shared().mutex);
            empty = st->queues[(size_t)slot].jobs.empty() && st->shared().jobs.empty();
        }
        if (empty && !st->stop.load()) st->wake.wait_for(lock, std::chrono::milliseconds(5));
        st->sleepers.fetch_sub(1);
    }
}

StepThreads* as_threads(dThreadingImplementationID impl) { return (StepThreads*)impl; }

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char* const*) {
    return (dMutexGroupID) new MutexGroup(count);
}
void free_mutex_group(dThreadingImplementationID, dMutexGroupID group) { delete (MutexGroup*)group; }
void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
    ((MutexGroup*)group)->mutexes[index].lock();
}
void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
    ((MutexGroup*)group)->mutexes[index].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) { return (dCallWaitID) new Wait; }
void reset_call_wait(dThreadingImplementationID, dCallWaitID wait) {
    ((Wait*)wait)->signalled.store(0, std::memory_order_relaxed);
}
void free_call_wait(dThreadingImplementationID, dCallWaitID wait) { delete (Wait*)wait; }

void post_call(dThreadingImplementationID impl, int* out_summary_fault, dCallReleaseeID* out_post_releasee,
               ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
               dThreadedCallFunction* call_func, void* call_context, dcallindex_t instance_index, const char*) {
    StepThreads* st = as_threads(impl);
    Job* job = new Job;
    job->count.store((long)dependencies_count, std::memory_order_relaxed);
    job->dependent = (Job*)dependent_releasee;
    job->wait = (Wait*)call_wait;
    job->fault_out = out_summary_fault;
    job->function = call_func;
    job->context = call_context;
    job->index = instance_index;
    job->owner = t_threads == st ? t_slot : -1;
    if (out_post_releasee) *out_post_releasee = (dCallReleaseeID)job;
    if (dependencies_count == 0) enqueue(st, job);
}

void alter_call_dependencies_count(dThreadingImplementationID impl, dCallReleaseeID target, ddependencychange_t change) {
    Job* job = (Job*)target;
    if (job->count.fetch_add((long)change, std::memory_order_acq_rel) + (long)change == 0) reached_zero(as_threads(impl), job);
}

// The waiting thread works on calls (its own first) until the wait is
// signalled; a thread from outside takes the last queue meanwhile.
void wait_call(dThreadingImplementationID impl, int* out_wait_status, dCallWaitID call_wait, const dThreadedWaitTime*,
               const char*) {
    StepThreads* st = as_threads(impl);
    Wait* wait = (Wait*)call_wait;
    StepThreads* saved_threads = t_threads;
    int saved_slot = t_slot;
    if (t_threads != st) {
        t_threads = st;
        t_slot = st->count - 1;
    }
    int idle = 0;
    while (!wait->signalled.load(std::memory_order_acquire)) {
        if (Job* job = next_job(st, t_slot)) {
            run(st, job);
            idle = 0;
        } else if (++idle > 256) {
            std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
    t_threads = saved_threads;
    t_slot = saved_slot;
    if (out_wait_status) *out_wait_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID impl) { return (unsigned)as_threads(impl)->count; }

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t) { return 1; }

const dThreadingFunctionsInfo g_functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies_count,
    wait_call,
    retrieve_thread_count,
    preallocate_resources_for_calls,
};

}  // namespace

StepThreads* step_threads_create(int count) {
    if (count < 2) count = 2;
    StepThreads* st = new StepThreads(count);
    // The helpers start with every signal blocked: signals are the game's
    // own thread's business.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        for (int k = 0; k < count - 1; k++) st->helpers.emplace_back(helper_loop, st, k);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        step_threads_destroy(st);
        return nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return st;
}

void step_threads_destroy(StepThreads* st) {
    if (!st) return;
    {
        std::lock_guard<std::mutex> lock(st->sleep_mutex);
        st->stop.store(true);
        st->wake.notify_all();
    }
    for (std::thread& t : st->helpers) t.join();
    delete st;
}

dThreadingImplementationID step_threads_implementation(StepThreads* st) { return (dThreadingImplementationID)st; }

const dThreadingFunctionsInfo* step_threads_functions() { return &g_functions; }
