// The library's threads: a fixed set started together and joined together. The only
// file that creates threads, and the one compiled with exceptions, so that a thread
// the system refuses becomes a smaller set instead of a terminated program.
#pragma once

#include <cstdint>

// The number of threads a setting asks for: 0 = the machine's cores (1 when unknown).
uint32_t threadsFor(uint32_t setting);

struct WorkerThreads;

// Starts up to count threads, each running work(context, index) with its index
// 0, 1, ...; *started tells how many began (0 without memory or threads). The set
// comes from the C++ runtime's operator new (a handful of bytes per thread).
WorkerThreads* startWorkerThreads(uint32_t count, void (*work)(void* context, uint32_t index), void* context,
                                  uint32_t* started);
// Waits for every thread of the set to return and releases it; null is ignored.
void joinWorkerThreads(WorkerThreads* threads);
