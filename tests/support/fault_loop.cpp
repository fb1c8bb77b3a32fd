/*
 * Repeats an operation with its first, second, third and later call of one kernel service failing,
 * until a run ends without reaching the chosen call. A round takes a snapshot, runs setup, plans
 * the fault, runs the operation and teardown, and then checks the result and the snapshot. callsOf
 * and planFault tie a FaultKind to its counter and its injection hook, so a new kind needs an
 * entry in both.
 */
#include "tests/support/fault_loop.h"

#include <gtest/gtest.h>

#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"

namespace {

uint32_t callsOf(FaultKind kind, const KrnTestCounts& c) {
    switch (kind) {
        case FaultKind::Alloc: return c.allocs;
        case FaultKind::Read: return c.reads;
        case FaultKind::Write: return c.writes;
        case FaultKind::Seek: return c.seeks;
        case FaultKind::Open: return c.opens;
    }
    return 0;
}

void planFault(FaultKind kind, uint32_t n, int32_t failResult) {
    switch (kind) {
        case FaultKind::Alloc: krnTestFailAlloc(n); break;
        case FaultKind::Read: krnTestFailRead(n, failResult); break;
        case FaultKind::Write: krnTestFailWrite(n, failResult); break;
        case FaultKind::Seek: krnTestFailSeek(n); break;
        case FaultKind::Open: krnTestFailOpen(n); break;
    }
}

}  // namespace

const char* faultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Alloc: return "alloc";
        case FaultKind::Read: return "read";
        case FaultKind::Write: return "write";
        case FaultKind::Seek: return "seek";
        case FaultKind::Open: return "open";
    }
    return "?";
}

std::string FaultRun::describe() const {
    if (!injected) return std::string("clean run after ") + faultKindName(kind) + " faults";
    return std::string(faultKindName(kind)) + " fault at call " + std::to_string(n);
}

uint32_t runFaultLoop(FaultKind kind, const FaultOperation& op, const FaultExpectation& expect,
                      const FaultLoopOptions& options) {
    const bool failedBefore = ::testing::Test::HasFailure();
    uint32_t injectedRuns = 0;
    for (uint32_t n = 1;; ++n) {
        if (n > options.maxRuns) {
            ADD_FAILURE() << faultKindName(kind) << " fault loop still injecting after " << options.maxRuns
                          << " runs";
            break;
        }
        krnTestReset();
        const KernelSnapshot before = kernelSnapshot();
        if (options.setup) options.setup();
        // Taken after setup, so that setup's own calls do not count towards n.
        const uint32_t callsBefore = callsOf(kind, krnTestCounts());
        planFault(kind, n, options.failResult);
        const int32_t result = op();
        const uint32_t calls = callsOf(kind, krnTestCounts()) - callsBefore;
        krnTestReset();
        // Runs before expect, which therefore cannot examine anything teardown removes.
        if (options.teardown) options.teardown();

        // With three allocations, n = 1, 2 and 3 inject; at n = 4 only 3 calls are made, so the
        // loop ends and returns 3.
        FaultRun run{kind, n, calls >= n};
        if (!run.injected) run.n = 0;
        {
            SCOPED_TRACE(run.describe());
            expect(result, run);
            EXPECT_TRUE(kernelUnchangedSince(before));
        }
        // After an earlier failure HasFailure stays true and cannot reveal a new one, so the loop
        // then runs on. A round that breaks here is not counted.
        if (!failedBefore && ::testing::Test::HasFailure()) break;
        if (!run.injected) break;
        ++injectedRuns;
    }
    return injectedRuns;
}

uint32_t runFaultLoops(const FaultOperation& op, const FaultExpectation& expect, const FaultLoopOptions& options,
                       const std::vector<FaultKind>& kinds) {
    const bool failedBefore = ::testing::Test::HasFailure();
    uint32_t total = 0;
    for (FaultKind kind : kinds) {
        total += runFaultLoop(kind, op, expect, options);
        // Skips the remaining kinds after a new failure.
        if (!failedBefore && ::testing::Test::HasFailure()) break;
    }
    return total;
}
