// Threads serving the rigid-body library's threaded calls: the world step's
// islands and the riders' contacts, side by side on several cores, with the
// bits of one thread.
//
// The library's own implementation lets any thread take any call. Within
// one island its stepper then builds each body's list of joints in the
// order the threads happened to reach them and sums the constraint forces
// in that order, so the last bits differ from run to run. Here a call that
// a thread posts while running a call stays with that thread: an island's
// stepper and all of its stages run on the thread that took the island, in
// the order one thread runs them, while other threads step other islands.
// Calls posted from outside (the world step itself, the contact helpers) go
// to a shared queue any thread takes from. A thread waiting for a call
// works on calls meanwhile.
#pragma once

#include <ode/ode.h>
#include <ode/threading.h>

struct StepThreads;

// COUNT threads in all: the thread that calls into the world and COUNT - 1
// helpers (at least one). Null when a helper could not be started.
StepThreads* step_threads_create(int count);
// Waits for the helpers to finish what they run and stops them; no call may
// be pending.
void step_threads_destroy(StepThreads* threads);
// The implementation handle and its functions, as the rigid-body library
// takes them (dWorldSetStepThreadingImplementation).
dThreadingImplementationID step_threads_implementation(StepThreads* threads);
const dThreadingFunctionsInfo* step_threads_functions();
