#include "lib/worker_threads.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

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
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
#endif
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
    if (!set->workers) count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        set->workers[i] = Worker{set, i, {}};
        // Fewer threads than asked: the ones running share the work.
        if (!startThread(&set->workers[i])) break;
        set->started = i + 1;
    }
    *started = set->started;
    return set;
}

void joinWorkerThreads(WorkerThreads* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->started; ++i) joinThread(&set->workers[i]);
    const CodecMemory memory = set->memory;
    releaseBlock(&memory, set->workers);
    releaseBlock(&memory, set);
}
