/*
 * Runs work on system threads at two levels: a set of threads started and joined together, and a
 * pool that keeps such a set waiting for batches. runOnPool publishes a batch under the pool's
 * lock, wakes the threads and then takes tasks itself, while poolThread draws from the same next
 * counter until it reaches count. The lock guards the batch and quitting, and is dropped while a
 * task runs. A pool holds one batch at a time, so runOnPool must have returned before the pool is
 * given another batch or stopped.
 */
#include "lib/worker_threads.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// One thread's argument and handle. It stays in the set's array until the thread is joined,
// because the running thread reads it through a pointer.
struct Worker {
    WorkerThreads* set;
    uint32_t index;
#if defined(_WIN32)
    HANDLE handle;
#else
    pthread_t handle;
#endif
};

}  // namespace

struct WorkerThreads {
    // A copy, so that joinWorkerThreads can release the set without being given the memory again.
    CodecMemory memory;
    void (*work)(void*, uint32_t);
    void* context;
    uint32_t started;
    Worker* workers;
};

namespace {

void runWorker(Worker* worker) { worker->set->work(worker->set->context, worker->index); }

#if defined(_WIN32)
DWORD WINAPI threadEntry(LPVOID worker) {
    runWorker(static_cast<Worker*>(worker));
    return 0;
}
bool startThread(Worker* worker) {
    worker->handle = CreateThread(nullptr, 0, threadEntry, worker, 0, nullptr);
    return worker->handle != nullptr;
}
void joinThread(Worker* worker) {
    WaitForSingleObject(worker->handle, INFINITE);
    CloseHandle(worker->handle);
}
#else
void* threadEntry(void* worker) {
    runWorker(static_cast<Worker*>(worker));
    return nullptr;
}
bool startThread(Worker* worker) { return pthread_create(&worker->handle, nullptr, threadEntry, worker) == 0; }
void joinThread(Worker* worker) { pthread_join(worker->handle, nullptr); }
#endif

}  // namespace

uint32_t threadsFor(uint32_t setting) {
    if (setting != 0) return setting;
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const long cores = long(info.dwNumberOfProcessors);
#else
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
    // The cores this process may run on (taskset, a container's share), when fewer.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0 &&
        CPU_COUNT(&allowed) < cores)
        cores = CPU_COUNT(&allowed);
#endif
#endif
    // sysconf gives -1 when it cannot tell; that becomes 1 here, so the result is at least 1.
    return cores > 0 ? uint32_t(cores) : 1;
}

#if defined(_WIN32)
bool initLock(WorkerLock* lock) {
    InitializeSRWLock(&lock->lock);
    return true;
}
void destroyLock(WorkerLock*) {}
void takeLock(WorkerLock* lock) { AcquireSRWLockExclusive(&lock->lock); }
void dropLock(WorkerLock* lock) { ReleaseSRWLockExclusive(&lock->lock); }
bool initSignal(WorkerSignal* signal) {
    InitializeConditionVariable(&signal->signal);
    return true;
}
void destroySignal(WorkerSignal*) {}
// The last argument, 0, says the lock is held exclusively, as takeLock takes it.
void waitSignal(WorkerSignal* signal, WorkerLock* lock) { SleepConditionVariableSRW(&signal->signal, &lock->lock, INFINITE, 0); }
void signalAll(WorkerSignal* signal) { WakeAllConditionVariable(&signal->signal); }
#else
bool initLock(WorkerLock* lock) { return pthread_mutex_init(&lock->lock, nullptr) == 0; }
void destroyLock(WorkerLock* lock) { pthread_mutex_destroy(&lock->lock); }
void takeLock(WorkerLock* lock) { pthread_mutex_lock(&lock->lock); }
void dropLock(WorkerLock* lock) { pthread_mutex_unlock(&lock->lock); }
bool initSignal(WorkerSignal* signal) { return pthread_cond_init(&signal->signal, nullptr) == 0; }
void destroySignal(WorkerSignal* signal) { pthread_cond_destroy(&signal->signal); }
void waitSignal(WorkerSignal* signal, WorkerLock* lock) { pthread_cond_wait(&signal->signal, &lock->lock); }
void signalAll(WorkerSignal* signal) { pthread_cond_broadcast(&signal->signal); }
#endif

WorkerThreads* startWorkerThreads(const CodecMemory& memory, uint32_t count, void (*work)(void*, uint32_t),
                                  void* context, uint32_t* started) {
    *started = 0;
    WorkerThreads* set = allocRecords<WorkerThreads>(&memory, 1);
    if (!set) return nullptr;
    *set = WorkerThreads{memory, work, context, 0, allocRecords<Worker>(&memory, count)};
    // Without the array the set is still returned, with started 0, and joinWorkerThreads releases
    // it as usual.
    if (!set->workers) count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Filled in before the thread starts, since the thread reads set and index at once.
        set->workers[i] = Worker{set, i, {}};
        // Fewer threads than asked: the ones running share the work.
        if (!startThread(&set->workers[i])) break;
        // The running threads are the first ones of the array: if the start at i = 2 fails,
        // started is 2 and workers 0 and 1 are joined.
        set->started = i + 1;
    }
    *started = set->started;
    return set;
}

void joinWorkerThreads(WorkerThreads* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->started; ++i) joinThread(&set->workers[i]);
    // Copied out first, because the set holding it is itself released below.
    const CodecMemory memory = set->memory;
    releaseBlock(&memory, set->workers);
    releaseBlock(&memory, set);
}

// Tasks remain to be handed out while next < count; the batch is over once none remain and running
// is 0.
struct WorkerPool {
    CodecMemory memory;
    WorkerLock lock;
    WorkerSignal start;  // a batch is there, or quit
    WorkerSignal done;   // a task ended
    void (*task)(void*, uint32_t);
    void* context;
    uint32_t count;      // tasks of the batch
    uint32_t next;       // the next task to hand out
    uint32_t running;    // tasks handed out and not yet ended
    bool quitting;
    WorkerThreads* threads;
};

namespace {

// Takes tasks of the batch until none is left; called with the lock held.
void takeTasks(WorkerPool* pool) {
    while (pool->next < pool->count) {
        // Claimed under the lock, so no two threads get the same index.
        const uint32_t i = pool->next++;
        ++pool->running;
        dropLock(&pool->lock);
        pool->task(pool->context, i);
        takeLock(&pool->lock);
        --pool->running;
        // Wakes the caller in runOnPool, which tests running again.
        signalAll(&pool->done);
    }
}

void poolThread(void* context, uint32_t) {
    WorkerPool* pool = static_cast<WorkerPool*>(context);
    takeLock(&pool->lock);
    for (;;) {
        while (!pool->quitting && pool->next >= pool->count) waitSignal(&pool->start, &pool->lock);
        // Tested before taking tasks, with the lock held since the wait ended.
        if (pool->quitting) break;
        takeTasks(pool);
    }
    dropLock(&pool->lock);
}

}  // namespace

WorkerPool* startWorkerPool(const CodecMemory& memory, uint32_t threads) {
    if (threads <= 1) return nullptr;
    WorkerPool* pool = allocRecords<WorkerPool>(&memory, 1);
    if (!pool) return nullptr;
    *pool = WorkerPool{};
    pool->memory = memory;
    if (!initLock(&pool->lock)) {
        releaseBlock(&memory, pool);
        return nullptr;
    }
    // Remembers whether start was made, so that a failure destroys only what exists.
    const bool signals = initSignal(&pool->start);
    if (!signals || !initSignal(&pool->done)) {
        if (signals) destroySignal(&pool->start);
        destroyLock(&pool->lock);
        releaseBlock(&memory, pool);
        return nullptr;
    }
    uint32_t started = 0;
    // One fewer than asked, as the caller of runOnPool works too: 4 gives 3 pool threads. A
    // smaller number started is accepted; only 0 gives up the pool.
    pool->threads = startWorkerThreads(memory, threads - 1, poolThread, pool, &started);
    if (started == 0) {
        pool->quitting = true;
        stopWorkerPool(pool);
        return nullptr;
    }
    return pool;
}

void runOnPool(WorkerPool* pool, uint32_t count, void (*task)(void*, uint32_t), void* context) {
    if (!pool) {
        for (uint32_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    takeLock(&pool->lock);
    pool->task = task;
    pool->context = context;
    pool->count = count;
    pool->next = 0;
    signalAll(&pool->start);
    // Returns when no task is left to hand out, though others may still be running. With 3 tasks
    // and one pool thread, the caller can finish task 2 while the thread is in task 1; running is
    // then 1, and the wait below keeps context in use until it drops to 0.
    takeTasks(pool);
    while (pool->running > 0) waitSignal(&pool->done, &pool->lock);
    pool->count = 0;
    pool->next = 0;
    dropLock(&pool->lock);
}

void stopWorkerPool(WorkerPool* pool) {
    if (!pool) return;
    takeLock(&pool->lock);
    // Set under the lock, so a thread cannot test quitting, miss the signal and then sleep for
    // good.
    pool->quitting = true;
    signalAll(&pool->start);
    dropLock(&pool->lock);
    // Joined before the signals and lock are destroyed, since the threads use both until they
    // return.
    joinWorkerThreads(pool->threads);
    destroySignal(&pool->done);
    destroySignal(&pool->start);
    destroyLock(&pool->lock);
    const CodecMemory memory = pool->memory;
    releaseBlock(&memory, pool);
}
