/*
 * Compares the kernel's resource counts at two moments, so that a test fails when blocks or
 * handles differ. A drop in a count fails just as a rise does.
 */
#include "tests/support/kernel_check.h"

#include "kernel/kernel_test.h"

KernelSnapshot kernelSnapshot() {
    KernelSnapshot s;
    s.liveBlocks = krnTestLiveBlocks();
    s.openHandles = krnTestOpenHandles();
    s.livePalettes = krnTestLivePalettes();
    return s;
}

::testing::AssertionResult kernelUnchangedSince(const KernelSnapshot& before) {
    const KernelSnapshot now = kernelSnapshot();
    if (now.liveBlocks == before.liveBlocks && now.openHandles == before.openHandles)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "kernel resources changed: live blocks " << before.liveBlocks << " -> " << now.liveBlocks
           << ", open handles " << before.openHandles << " -> " << now.openHandles;
}

void KernelTest::SetUp() {
    krnTestReset();
    // Taken after the reset, as the closing comparison is. A derived fixture that overrides SetUp
    // must call this one, or before_ stays all zero.
    before_ = kernelSnapshot();
}

void KernelTest::TearDown() {
    krnTestReset();
    EXPECT_TRUE(kernelUnchangedSince(before_));
}
