// The library's threads, over the system's own interface (POSIX threads, or Windows'
// threads and slim locks), so that a C program linking the static library needs no
// C++ runtime: a fixed set of threads started and joined together, and one lock with
// the signals its waiters wait for. The only file that knows the system's calls.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
struct WorkerLock {
    SRWLOCK lock;
};
struct WorkerSignal {
    CONDITION_VARIABLE signal;
};
#else
#include <pthread.h>
struct WorkerLock {
    pthread_mutex_t lock;
};
struct WorkerSignal {
    pthread_cond_t signal;
};
#endif

// The number of threads a setting asks for: 0 = the machine's cores (1 when unknown).
uint32_t threadsFor(uint32_t setting);

// False when the system has none to give (nothing to destroy then).
bool initLock(WorkerLock* lock);
void destroyLock(WorkerLock* lock);
void takeLock(WorkerLock* lock);
void dropLock(WorkerLock* lock);
bool initSignal(WorkerSignal* signal);
void destroySignal(WorkerSignal* signal);
// Drops the lock (held), waits for the signal and takes the lock again; it may also
// return without one, so waiters test their condition in a loop.
void waitSignal(WorkerSignal* signal, WorkerLock* lock);
void signalAll(WorkerSignal* signal);

struct WorkerThreads;

// Starts up to count threads, each running work(context, index) with its index
// 0, 1, ...; *started tells how many began (0 without memory or threads). Their
// record comes from memory.
WorkerThreads* startWorkerThreads(const CodecMemory& memory, uint32_t count,
                                  void (*work)(void* context, uint32_t index), void* context, uint32_t* started);
// Waits for every thread of the set to return and releases the set; null is ignored.
void joinWorkerThreads(WorkerThreads* threads);

// A set of threads that runs batches of tasks: runOnPool hands out task(context, i)
// for i = 0 .. count - 1 to the pool's threads and the caller's, and returns once
// every task is done.
struct WorkerPool;
// threads - 1 threads beside the caller's; null without memory, or when no thread or
// lock could be had (then run the tasks on the caller's thread).
WorkerPool* startWorkerPool(const CodecMemory& memory, uint32_t threads);
void runOnPool(WorkerPool* pool, uint32_t count, void (*task)(void* context, uint32_t index), void* context);
// Joins the threads and releases the pool; null is ignored.
void stopWorkerPool(WorkerPool* pool);
