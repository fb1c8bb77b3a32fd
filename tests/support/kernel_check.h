// Checks that a piece of code gives back every block and handle it took from the
// stand-in kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

struct KernelSnapshot {
    uint32_t liveBlocks = 0;
    uint32_t openHandles = 0;
    uint32_t livePalettes = 0;
};

KernelSnapshot kernelSnapshot();

// Success when live blocks and open handles equal those of before. Palettes are
// not compared: a load legitimately leaves one in the bitmap for the host.
::testing::AssertionResult kernelUnchangedSince(const KernelSnapshot& before);

// Takes a snapshot when made and EXPECTs kernelUnchangedSince() when destroyed:
//   { KernelLeakGuard guard; EXPECT_EQ(module.fltInfo(&request), FLT_SUCCESS); }
class KernelLeakGuard {
public:
    KernelLeakGuard() : before_(kernelSnapshot()) {}
    ~KernelLeakGuard() { EXPECT_TRUE(kernelUnchangedSince(before_)); }
    KernelLeakGuard(const KernelLeakGuard&) = delete;
    KernelLeakGuard& operator=(const KernelLeakGuard&) = delete;

private:
    KernelSnapshot before_;
};

// Fixture: clears the kernel's fault plans and counts before each test and checks
// after it that no block or handle is left over.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    KernelSnapshot before_;
};
