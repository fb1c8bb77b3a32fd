// Threads and a barrier for the concurrency test that Valgrind's race detectors
// (Helgrind, DRD) can follow as well as a plain run.
#pragma once

#include <pthread.h>

#include <functional>
#include <thread>

// Runs body on a thread of its own. Under Helgrind the thread makes itself known the
// way Helgrind's own pthread_create wrapper would (see tracked_thread.cpp), so that
// joining it gives Helgrind the ordering it needs instead of stopping it.
class TrackedThread {
public:
    explicit TrackedThread(std::function<void()> body);
    ~TrackedThread();  // joins when not joined yet
    TrackedThread(const TrackedThread&) = delete;
    TrackedThread& operator=(const TrackedThread&) = delete;
    void join();

private:
    std::thread thread_;
};

// No thread leaves wait() before all `count` have entered it. A pthread barrier,
// because the detectors intercept pthread_barrier_wait, while std::barrier waits on
// atomics and futexes that they cannot see as ordering.
class ThreadBarrier {
public:
    explicit ThreadBarrier(unsigned count);
    ~ThreadBarrier();
    ThreadBarrier(const ThreadBarrier&) = delete;
    ThreadBarrier& operator=(const ThreadBarrier&) = delete;
    void wait();

private:
    pthread_barrier_t barrier_;
};
