#include "lib/worker_threads.h"

#include <new>
#include <thread>
#include <vector>

struct WorkerThreads {
    std::vector<std::thread> threads;
};

uint32_t threadsFor(uint32_t setting) {
    if (setting != 0) return setting;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

WorkerThreads* startWorkerThreads(uint32_t count, void (*work)(void*, uint32_t), void* context, uint32_t* started) {
    *started = 0;
    WorkerThreads* set = new (std::nothrow) WorkerThreads;
    if (!set) return nullptr;
    try {
        set->threads.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            set->threads.emplace_back(work, context, i);
            *started = i + 1;
        }
    } catch (...) {
        // Fewer threads than asked: the ones running share the work.
    }
    return set;
}

void joinWorkerThreads(WorkerThreads* set) {
    if (!set) return;
    for (std::thread& thread : set->threads) thread.join();
    delete set;
}
