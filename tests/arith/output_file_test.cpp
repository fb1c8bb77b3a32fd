// The buffered output file: block sizes of the writes, truncation, open and memory
// failures, and write failures that stay reported until the file is closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arith/arith_encoder.h"
#include "arith/output_file.h"
#include "kernel/kernel.h"
#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "filter/kernel_io.h"

namespace {

// Each test gets its own in-memory file name and a zeroed record. A zeroed record counts as not
// open, so closing it is allowed even when the open failed before a store was set.
class OutputFileTest : public KernelTest {
protected:
    void TearDown() override {
        // The file goes before the base class runs its own teardown.
        removeMemFile(name_);
        KernelTest::TearDown();
    }
    int32_t open() { return openOutput(&file_, name_.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE); }
    uint32_t writes() const { return krnTestCounts().writes; }

    std::string name_ = uniqueMemName("output");
    OutputFile file_{};
};

// The k / 256 term shifts every run of 256 bytes by one. Without it the pattern would repeat every
// 256 bytes and swapped or repeated blocks would compare equal; with it, byte 0 is 0, byte 256 is
// 1 and byte 1024 is 4.
Bytes pattern(uint32_t n) {
    Bytes b(n);
    for (uint32_t k = 0; k < n; ++k) b[k] = uint8_t(k * 7 + k / 256);
    return b;
}

// A block goes out as soon as it is full, and the close writes only a remainder. For 5000 bytes,
// four blocks take 4096 and the close writes the other 904; for 2048 nothing is left over.
struct SizeCase {
    uint32_t bytes;
    uint32_t writesBeforeClose;
    uint32_t writesAtClose;
};

TEST_F(OutputFileTest, WritesInBlocksOf1024) {
    const SizeCase cases[] = {
        {0, 0, 0}, {1, 0, 1}, {1023, 0, 1}, {1024, 1, 0}, {1025, 1, 1}, {2048, 2, 0}, {5000, 4, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes");
        // The write counts and the handle number below are absolute, so every size has to start
        // from fresh counters.
        krnTestReset();
        ASSERT_EQ(open(), FLT_SUCCESS);
        // With nothing else open the kernel hands out handle 0, and it is closed like any other.
        EXPECT_EQ(reinterpret_cast<intptr_t>(file_.storeContext), 0);
        const Bytes data = pattern(c.bytes);
        for (uint8_t b : data) ASSERT_EQ(putOutputByte(&file_, b), FLT_SUCCESS);
        EXPECT_EQ(writes(), c.writesBeforeClose);
        EXPECT_EQ(file_.fill, c.bytes % 1024);
        EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
        EXPECT_EQ(writes(), c.writesBeforeClose + c.writesAtClose);
        // After the close the record looks like one never opened, with neither buffer nor store.
        EXPECT_EQ(file_.buffer, nullptr);
        EXPECT_EQ(file_.store.write, nullptr);
        EXPECT_EQ(krnTestOpenHandles(), 0u);
        EXPECT_EQ(getMemFile(name_), data);
    }
}

// Flush writes unconditionally, while close writes only if bytes are pending.
TEST_F(OutputFileTest, FlushWritesEvenWhenEmpty) {
    ASSERT_EQ(open(), FLT_SUCCESS);
    EXPECT_EQ(flushOutput(&file_), FLT_SUCCESS);
    EXPECT_EQ(writes(), 1u);  // the zero-length write marks the end of the file
    putOutputByte(&file_, 0xAB);
    EXPECT_EQ(flushOutput(&file_), FLT_SUCCESS);
    EXPECT_EQ(file_.fill, 0u);
    EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
    EXPECT_EQ(writes(), 2u);  // nothing left for the close
    EXPECT_EQ(getMemFile(name_), Bytes{0xAB});
}

// Without truncation, 2998 old bytes would follow the two new ones.
TEST_F(OutputFileTest, OpeningTruncatesAnExistingFile) {
    putMemFile(name_, pattern(3000));
    ASSERT_EQ(open(), FLT_SUCCESS);
    putOutputByte(&file_, 1);
    putOutputByte(&file_, 2);
    EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
    EXPECT_EQ(getMemFile(name_), (Bytes{1, 2}));
}

// The file is opened before the buffer is allocated, so a failed open has nothing to free.
TEST_F(OutputFileTest, OpenFailureAllocatesNothing) {
    krnTestFailOpen(1);
    EXPECT_EQ(open(), FLT_ERR_CREATE);
    EXPECT_EQ(file_.buffer, nullptr);
    EXPECT_EQ(krnTestCounts().allocs, 0u);
    EXPECT_EQ(krnTestOpenHandles(), before_.openHandles);
    // Closing the record that never opened touches no handle.
    EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
}

// Here the handle already exists when the allocation fails. The open does not close it, so a
// caller must call closeOutput after a failed open too.
TEST_F(OutputFileTest, NoMemoryLeavesTheFileOpenForTheClose) {
    krnTestFailAlloc(1);
    EXPECT_EQ(open(), FLT_ERR_NOMEM);
    EXPECT_EQ(file_.buffer, nullptr);
    EXPECT_EQ(krnTestOpenHandles(), before_.openHandles + 1);
    EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
    EXPECT_EQ(krnTestOpenHandles(), before_.openHandles);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(OutputFileTest, CloseOfARecordNeverOpenedIsHarmless) {
    OutputFile closed{};  // no store: what a record holds while it is not open
    EXPECT_EQ(closeOutput(&closed), FLT_SUCCESS);
    EXPECT_EQ(krnTestCounts().writes, 0u);
}

// A write that fails (-1) or comes short (a count below what was asked).
class WriteFailure : public OutputFileTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WriteFailure, FailureInTheMiddleIsReportedAtTheEndAndByClose) {
    ASSERT_EQ(open(), FLT_SUCCESS);
    // Bytes 0 to 1023 fill the first block, which succeeds. The put of byte 2047 triggers the
    // second write and returns the error, hence firstError 2048; storing k + 1 keeps 0 free for
    // "no error yet".
    krnTestFailWrite(2, GetParam());  // the second block of 1024
    int32_t firstError = 0;
    for (uint32_t k = 0; k < 5000; ++k) {
        const int32_t r = putOutputByte(&file_, uint8_t(k));
        if (r != FLT_SUCCESS && !firstError) firstError = int32_t(k + 1);
        // A failed write must still empty the buffer, because the loop goes on putting bytes after
        // the error.
        ASSERT_LT(file_.fill, file_.size) << "byte " << k;  // never past the buffer
    }
    EXPECT_EQ(firstError, 2048);
    // The write that ends the stripe succeeds itself, yet the stripe is damaged.
    EXPECT_EQ(flushOutput(&file_), FLT_ERR_WRITE);
    // Reporting the error does not clear it: a second flush and the close return it again.
    EXPECT_EQ(flushOutput(&file_), FLT_ERR_WRITE);
    EXPECT_EQ(closeOutput(&file_), FLT_ERR_WRITE);
    EXPECT_EQ(file_.buffer, nullptr);
}

TEST_P(WriteFailure, FailureAtCloseReleasesEverything) {
    ASSERT_EQ(open(), FLT_SUCCESS);
    for (int k = 0; k < 10; ++k) putOutputByte(&file_, uint8_t(k));
    // Only 10 bytes are pending, so a result of 1000 would not be short. It is capped at 5; -1 and
    // 0 pass unchanged.
    krnTestFailWrite(1, GetParam() > 5 ? 5 : GetParam());
    EXPECT_EQ(closeOutput(&file_), FLT_ERR_WRITE);
    EXPECT_EQ(file_.buffer, nullptr);
}

// The results of arithEncode and arithFlush are not looked at, so the file record alone has to
// carry the error from the first block to the flush.
TEST_P(WriteFailure, FailureInsideArithmeticCodingReachesTheStripeEnd) {
    ASSERT_EQ(open(), FLT_SUCCESS);
    std::vector<uint8_t> contexts(4096, 0);
    ArithEncoder coder{};
    coder.contexts = contexts.data();
    initArithEncoder(&coder);
    krnTestFailWrite(1, GetParam());
    uint32_t seed = 1;
    for (int k = 0; k < 100000; ++k) {  // about 12 kB of coded data
        seed = seed * 1103515245u + 12345u;
        // The context comes from bits 8 to 12 and the decision from bit 20, since the lowest bits
        // of such a generator repeat after very short periods.
        arithEncode(&coder, int((seed >> 8) % 32), int((seed >> 20) & 1), &file_);
        ASSERT_LT(file_.fill, file_.size);
    }
    arithFlush(&coder, &file_);
    putOutputByte(&file_, 0xFF);
    putOutputByte(&file_, 0x02);
    // Later blocks are still written after the first one failed.
    EXPECT_GT(writes(), 3u);
    EXPECT_EQ(flushOutput(&file_), FLT_ERR_WRITE);
    EXPECT_EQ(closeOutput(&file_), FLT_ERR_WRITE);
}

INSTANTIATE_TEST_SUITE_P(Results, WriteFailure, ::testing::Values(-1, 0, 1000));

TEST(OutputFileFaults, EveryFailingCallGivesItsCodeAndLeavesNothing) {
    const std::string name = uniqueMemName("faults");
    auto op = [&] {
        OutputFile file{};
        int32_t r = openOutput(&file, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE);
        if (r == FLT_SUCCESS) {
            for (uint32_t k = 0; k < 4000; ++k) putOutputByte(&file, uint8_t(k));
            r = flushOutput(&file);
            for (uint32_t k = 0; k < 100; ++k) putOutputByte(&file, uint8_t(k));
        }
        // The close runs whatever happened before, as a failed allocation leaves the handle open.
        const int32_t c = closeOutput(&file);
        // The earlier error wins, since the close returns success after a failed open. A failure
        // in the last 100 bytes shows up only in the close's result.
        return r != FLT_SUCCESS ? r : c;
    };
    auto expect = [](FaultKind kind) {
        // The kind is captured by value because the returned lambda outlives the parameter.
        return [kind](int32_t result, const FaultRun& run) {
            if (!run.injected) {
                EXPECT_EQ(result, FLT_SUCCESS);
                return;
            }
            const int32_t code = kind == FaultKind::Alloc ? FLT_ERR_NOMEM
                                 : kind == FaultKind::Open ? FLT_ERR_CREATE
                                                           : FLT_ERR_WRITE;
            EXPECT_EQ(result, code);
        };
    };
    FaultLoopOptions options;
    options.teardown = [&] { removeMemFile(name); };
    for (FaultKind kind : {FaultKind::Alloc, FaultKind::Open, FaultKind::Write}) {
        SCOPED_TRACE(faultKindName(kind));
        EXPECT_GT(runFaultLoop(kind, op, expect(kind), options), 0u);
    }
    options.failResult = 0;
    // One run fails for each write: 4000 bytes make three full blocks, the flush writes the
    // remaining 928, and the close writes the last 100, five in all. None is empty, so a result of
    // 0 is short each time.
    EXPECT_EQ(runFaultLoop(FaultKind::Write, op, expect(FaultKind::Write), options), 5u);
}

}  // namespace
