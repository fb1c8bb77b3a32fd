// The test helpers themselves: a fault loop must visit every call and stop, and the
// leak checks must notice a block or a handle left behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

namespace {

// Allocates three blocks, gives them all back, and fails with -1 if one was refused.
int32_t allocThree() {
    void* blocks[3] = {};
    int32_t result = 1;
    for (void*& b : blocks) {
        b = krnAlloc(4);
        // The loop goes on after a refusal, so a run makes three calls whichever one fails, and
        // exactly three faults can be injected.
        if (!b) result = -1;
    }
    for (void* b : blocks)
        if (b) krnFree(b);
    return result;
}

TEST(FaultLoop, VisitsEveryCallThenStops) {
    std::vector<uint32_t> seen;
    bool clean = false;
    // Runs with a fault refuse call 1, 2 and 3 in turn; the run that finds no further call to
    // refuse sets clean and ends the loop.
    const uint32_t injected = runFaultLoop(FaultKind::Alloc, allocThree, [&](int32_t result, const FaultRun& run) {
        if (run.injected) {
            seen.push_back(run.n);
            EXPECT_EQ(result, -1);
        } else {
            clean = true;
            EXPECT_EQ(result, 1);
        }
    });
    EXPECT_EQ(injected, 3u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(clean);
}

TEST(FaultLoop, ShortReadsAndSetupOutsideTheCount) {
    std::string name;
    int32_t handle = -1;
    FaultLoopOptions options;
    // A refused read gives 0, so a run with one fault adds 0 and 2, while the run without a fault
    // adds 2 and 2.
    options.failResult = 0;
    // A run needs a handle at the start of its four bytes, since the reads move it on. The count
    // of 2 below shows that nothing done here is taken for a call under test.
    options.setup = [&] {
        name = putMemFile({1, 2, 3, 4});
        handle = krnOpen(name.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
    };
    options.teardown = [&] {
        krnClose(handle);
        removeMemFile(name);
    };
    const uint32_t injected = runFaultLoop(
        FaultKind::Read,
        [&] {
            uint8_t b[2];
            return krnRead(handle, b, 2) + krnRead(handle, b, 2);
        },
        [](int32_t result, const FaultRun& run) { EXPECT_EQ(result, run.injected ? 2 : 4); }, options);
    EXPECT_EQ(injected, 2u);
}

// Globals, because the statement given to EXPECT_NONFATAL_FAILURE cannot use local variables of
// the test.
void* leakedBlock = nullptr;
int32_t leakedHandle = -1;

void leakOneBlock() {
    runFaultLoop(
        FaultKind::Alloc,
        [] {
            leakedBlock = krnAlloc(1);
            return leakedBlock ? 1 : -1;
        },
        [](int32_t, const FaultRun&) {});
}

TEST(FaultLoop, ReportsABlockLeftBehind) {
    const uint32_t blocks = krnTestLiveBlocks();
    EXPECT_NONFATAL_FAILURE(leakOneBlock(), "live blocks");
    // The loop stopped at the first run that leaked (a failed allocation leaks nothing).
    EXPECT_EQ(krnTestLiveBlocks(), blocks + 1);
    ASSERT_NE(leakedBlock, nullptr);
    krnFree(leakedBlock);
}

void leakOneHandle() {
    const std::string name = putMemFile({1});
    // With nothing changed the check must pass: EXPECT_NONFATAL_FAILURE accepts exactly one
    // failure, so a false alarm here would fail the test.
    EXPECT_TRUE(kernelUnchangedSince(kernelSnapshot()));
    const KernelSnapshot before = kernelSnapshot();
    leakedHandle = krnOpen(name.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
    EXPECT_TRUE(kernelUnchangedSince(before));
    removeMemFile(name);
}

TEST(KernelCheck, ReportsAHandleLeftOpen) {
    EXPECT_NONFATAL_FAILURE(leakOneHandle(), "open handles");
    // Without a real handle there is nothing to close, so the test stops here.
    ASSERT_GE(leakedHandle, 0);
    krnClose(leakedHandle);
}

TEST(ModuleLoader, RefusesAMissingLibrary) {
    EXPECT_THROW(loadJbigModule("/nonexistent/jbigfilter.so"), std::runtime_error);
}

}  // namespace
