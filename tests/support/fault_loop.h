// Fault loops in SQLite's manner: run an operation with the n-th call of one kernel
// service failing, for n = 1, 2, 3, ... until a run injects no fault, and check
// after every run the caller's expectation and that nothing was left allocated or open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FaultKind { Alloc, Read, Write, Seek, Open };

const char* faultKindName(FaultKind kind);

// One run of a loop. n is the failing call (1-based, counted from the start of the
// operation); n = 0 is the clean run that ends the loop.
struct FaultRun {
    FaultKind kind;
    uint32_t n;
    bool injected;  // the operation reached the n-th call, so the fault happened
    std::string describe() const;  // e.g. "alloc fault at call 3"
};

struct FaultLoopOptions {
    // What a failing read or write reports: -1 (failure) or a short count that it
    // delivers (e.g. 0). Allocation, seek and open faults always fail outright.
    int32_t failResult = -1;
    // Safety stop for an operation whose number of calls never settles.
    uint32_t maxRuns = 100000;
    // Run before each run's fault plan is set, and after the check; calls they make
    // to the kernel are not counted against n and must balance each other
    // (e.g. put an input file / remove the output file).
    std::function<void()> setup;
    std::function<void()> teardown;
};

using FaultOperation = std::function<int32_t()>;
// Called after every run, with the operation's result; use EXPECT_* inside.
// The run's description is in scope as a gtest trace.
using FaultExpectation = std::function<void(int32_t result, const FaultRun& run)>;

// Runs op with the n-th call of kind failing for n = 1, 2, ... and once more with no
// fault when a run no longer reaches the n-th call (that run's FaultRun has
// injected = false). After each run (after teardown): expect(), and live blocks and
// open handles as before setup. Stops at the first failed check. Returns the number
// of runs that injected a fault.
uint32_t runFaultLoop(FaultKind kind, const FaultOperation& op, const FaultExpectation& expect,
                      const FaultLoopOptions& options = {});

// runFaultLoop for each kind in turn (default: alloc, read, write, seek). Returns the
// total of injected runs.
uint32_t runFaultLoops(const FaultOperation& op, const FaultExpectation& expect,
                       const FaultLoopOptions& options = {},
                       const std::vector<FaultKind>& kinds = {FaultKind::Alloc, FaultKind::Read,
                                                              FaultKind::Write, FaultKind::Seek});
