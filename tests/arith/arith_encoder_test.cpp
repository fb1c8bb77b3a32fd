// The encoder's byte output: stuffing, carries into the pending byte and into held
// back 0xFF runs, and the flush's choice of final bytes. Register states that a
// stream would rarely reach are set up directly; the expected bytes follow from
// the output rules by hand.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "arith/arith_encoder.h"
#include "kernel/kernel.h"
#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "filter/kernel_io.h"

namespace {

class EncoderTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        name_ = uniqueMemName("encoder");
        ASSERT_EQ(openOutput(&file_, name_.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE), FLT_SUCCESS);
        coder_.contexts = contexts_.data();
        initArithEncoder(&coder_);
    }
    void TearDown() override {
        if (file_.buffer) closeOutput(&file_);
        removeMemFile(name_);
        KernelTest::TearDown();
    }
    // Everything put so far (written or still in the buffer).
    Bytes output() {
        Bytes out = getMemFile(name_);
        out.insert(out.end(), file_.buffer, file_.buffer + file_.fill);
        return out;
    }
    void set(int32_t pending, uint32_t stacked, uint32_t C) {
        coder_.pending = pending;
        coder_.stacked = stacked;
        coder_.C = C;
    }

    std::string name_;
    OutputFile file_{};
    std::vector<uint8_t> contexts_ = std::vector<uint8_t>(4096, 0);
    ArithEncoder coder_{};
};

struct ByteOutCase {
    const char* what;
    int32_t pending;
    uint32_t stacked;
    uint32_t t;  // C >> 19 at the moment the byte leaves
    Bytes written;
    int32_t pendingAfter;
    uint32_t stackedAfter;
};

TEST_F(EncoderTest, ByteOutTable) {
    const ByteOutCase cases[] = {
        {"first byte is held back", -1, 0, 0x12, {}, 0x12, 0},
        {"pending byte leaves when the next comes", 0x34, 0, 0x12, {0x34}, 0x12, 0},
        {"0xFF is held back", 0x34, 0, 0xFF, {}, 0x34, 1},
        {"0xFF run without carry: pairs FF 00", 0x34, 3, 0x12, {0x34, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, 0x12, 0},
        {"0xFF run with carry: zeros", 0x34, 3, 0x105, {0x35, 0x00, 0x00, 0x00}, 0x05, 0},
        {"carry into pending 0xFE makes FF 00", 0xFE, 0, 0x100, {0xFF, 0x00}, 0x00, 0},
        {"carry into 0xFE then a zeroed run", 0xFE, 2, 0x11F, {0xFF, 0x00, 0x00, 0x00}, 0x1F, 0},
        {"carry without carry target", -1, 0, 0x101, {}, 0x01, 0},
        {"pending zero byte is written", 0x00, 0, 0x00, {0x00}, 0x00, 0},
    };
    for (const ByteOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = output();
        set(c.pending, c.stacked, (c.t << 19) | 0x5A5A5);
        arithByteOut(&coder_, &file_);
        const Bytes after = output();
        EXPECT_EQ(Bytes(after.begin() + before.size(), after.end()), c.written);
        EXPECT_EQ(coder_.pending, c.pendingAfter);
        EXPECT_EQ(coder_.stacked, c.stackedAfter);
    }
}

struct FlushCase {
    const char* what;
    uint32_t C, A, CT;
    int32_t pending;
    uint32_t stacked;
    Bytes written;
};

TEST_F(EncoderTest, FlushTable) {
    const FlushCase cases[] = {
        // (C + A - 1) & ~0xFFFF = 0: nothing at all.
        {"right after init", 0, 0x10000, 11, -1, 0, {}},
        // t = 0x10000 < C, so 0x18000; << 3 = 0xC0000: bytes 0x01 and 0x80.
        {"two tail bytes", 0x12345, 0x8000, 3, 0x56, 0, {0x56, 0x01, 0x80}},
        // t = 0x3FC0000 << 1: the tail byte is 0xFF, stuffed; its successor is 0 and left out.
        {"tail byte FF is stuffed", 0x3FC0000, 0x8000, 1, 0x10, 0, {0x10, 0xFF, 0x00}},
        // t << 1 = 0x8000000: a carry and no tail bits: pending+1 = 0xFF stuffed, run of zeros left out.
        {"carry into FE, trailing zeros dropped", 0x4000000, 0x8000, 1, 0xFE, 2, {0xFF, 0x00}},
        // t << 1 = 0x8020000: carry, tail bits 17: zeros for the run, then 0x00 and 0x40.
        {"carry with tail", 0x4010000, 0x8000, 1, 0x41, 2, {0x42, 0x00, 0x00, 0x00, 0x40}},
        // t = 0: no tail; the held back run goes out as pairs.
        {"run of FF without carry, no tail", 0x0, 0x10000, 5, 0x33, 2, {0x33, 0xFF, 0x00, 0xFF, 0x00}},
        // t = 0x20000 exactly C: taken as it is; << 8 = 0x2000000: one byte 0x40.
        {"C already aligned", 0x20000, 0x9000, 8, -1, 0, {0x40}},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes before = output();
        coder_.A = c.A;
        coder_.CT = c.CT;
        set(c.pending, c.stacked, c.C);
        arithFlush(&coder_, &file_);
        const Bytes after = output();
        EXPECT_EQ(Bytes(after.begin() + before.size(), after.end()), c.written);
    }
}

TEST_F(EncoderTest, FlushRightAfterInitWritesNothing) {
    arithFlush(&coder_, &file_);
    EXPECT_EQ(file_.fill, 0u);
    EXPECT_EQ(closeOutput(&file_), FLT_SUCCESS);
    EXPECT_TRUE(getMemFile(name_).empty());
}

TEST_F(EncoderTest, MpsRunWithoutRenormalisationProducesNoByte) {
    // State 13 has LSZ 1: 10000 MPS decisions take A from 0x10000 to 0xD8F0, never below 0x8000.
    contexts_[200] = 13;
    for (int k = 0; k < 10000; ++k) arithEncode(&coder_, 200, 0, &file_);
    EXPECT_EQ(coder_.A, 0x10000u - 10000u);
    EXPECT_EQ(coder_.C, 0u);
    EXPECT_EQ(contexts_[200], 13);  // no state change without renormalisation
    EXPECT_EQ(coder_.pending, -1);
    EXPECT_EQ(file_.fill, 0u);
}

TEST_F(EncoderTest, FirstProducedByteWaitsForTheNext) {
    std::mt19937 rng(3);
    while (coder_.pending < 0) arithEncode(&coder_, int(rng() % 16), int(rng() & 1), &file_);
    EXPECT_TRUE(output().empty());
    const int32_t first = coder_.pending;
    // It leaves with the next byte produced (or stays held back behind 0xFF bytes).
    while (output().empty()) arithEncode(&coder_, int(rng() % 16), int(rng() & 1), &file_);
    const Bytes out = output();
    EXPECT_TRUE(out[0] == uint8_t(first) || out[0] == uint8_t(first + 1)) << int(out[0]) << " " << first;
}

TEST_F(EncoderTest, StripeOfEvenDecisionsNeverWritesALoneFF) {
    std::mt19937 rng(5);
    for (int k = 0; k < 200000; ++k) arithEncode(&coder_, int(rng() % 64), int(rng() & 1), &file_);
    arithFlush(&coder_, &file_);
    const Bytes out = output();
    ASSERT_GT(out.size(), 1000u);
    uint32_t ff = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k] != 0xFF) continue;
        ++ff;
        ASSERT_LT(k + 1, out.size()) << "0xFF as the last byte";
        ASSERT_EQ(out[k + 1], 0x00) << "0xFF at " << k << " not stuffed";
    }
    EXPECT_GT(ff, 0u);
}

// The coder as the standard's flow chart has it: one shift at a time, the registers
// in the record. The fast coder must match it register for register.
void shiftAtATime(ArithEncoder* coder, uint32_t cx, uint32_t pixel, OutputFile* file) {
    uint8_t& s = coder->contexts[cx];
    const uint32_t st = s & 0x7F;
    const uint32_t q = ProbLsz[st];
    coder->A -= q;
    if (pixel != uint32_t(s >> 7)) {
        if (coder->A >= q) {
            coder->C += coder->A;
            coder->A = q;
        }
        s = uint8_t(ProbNlps[st] ^ (s & 0x80));
    } else {
        if (coder->A >= 0x8000) return;
        if (coder->A < q) {
            coder->C += coder->A;
            coder->A = q;
        }
        s = uint8_t(ProbNmps[st] | (s & 0x80));
    }
    do {
        coder->A <<= 1;
        coder->C <<= 1;
        if (--coder->CT == 0) {
            arithByteOut(coder, file);
            coder->CT = 8;
            coder->C &= 0x7FFFF;
        }
    } while (coder->A < 0x8000);
}

// Decision streams of every kind: skewed (long MPS runs, states near the end of the
// table), even (renormalisation at every other decision, many 0xFF bytes and carries).
TEST_F(EncoderTest, RegistersAndBytesAsShiftAtATime) {
    for (uint32_t bias : {0u, 2u, 6u, 50u}) {
        SCOPED_TRACE(bias);
        std::mt19937 rng(bias + 1);
        std::vector<uint8_t> modelContexts(4096, 0);
        ArithEncoder model{};
        model.contexts = modelContexts.data();
        initArithEncoder(&model);
        std::fill(contexts_.begin(), contexts_.end(), 0);
        initArithEncoder(&coder_);
        Bytes modelBytes;
        const std::string modelName = uniqueMemName("model");
        OutputFile modelFile{};
        ASSERT_EQ(openOutput(&modelFile, modelName.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE), FLT_SUCCESS);
        const Bytes before = output();
        ArithRun run = arithOpen(&coder_, &file_);
        for (int k = 0; k < 100000; ++k) {
            const uint32_t cx = rng() % 8;
            const uint32_t pixel = bias == 0 ? rng() & 1 : (rng() % (bias + 1) == 0 ? 1 : 0);
            arithCode(run, cx, pixel);
            shiftAtATime(&model, cx, pixel, &modelFile);
            ASSERT_EQ(run.A, model.A) << k;
            ASSERT_EQ(run.C, model.C) << k;
            ASSERT_EQ(run.CT, model.CT) << k;
        }
        arithClose(run);
        arithFlush(&coder_, &file_);
        arithFlush(&model, &modelFile);
        EXPECT_EQ(coder_.pending, model.pending);
        EXPECT_EQ(modelContexts, contexts_);
        const Bytes after = output();
        ASSERT_EQ(flushOutput(&modelFile), FLT_SUCCESS);
        EXPECT_EQ(Bytes(after.begin() + before.size(), after.end()), getMemFile(modelName));
        closeOutput(&modelFile);
        removeMemFile(modelName);
    }
}

// A white run coded at once is taken exactly when decision by decision none of its
// decisions would renormalise, and then leaves the same registers and state bytes.
TEST_F(EncoderTest, WhiteRunAtOnceOnlyWhereNothingRenormalises) {
    std::mt19937 rng(9);
    uint32_t taken = 0, refused = 0;
    for (int k = 0; k < 20000; ++k) {
        const uint8_t s0 = uint8_t((rng() % PROBABILITY_STATES) | (rng() % 4 == 0 ? 0x80 : 0));
        const uint8_t s1 = uint8_t((rng() % PROBABILITY_STATES) | (rng() % 4 == 0 ? 0x80 : 0));
        const uint32_t A = 0x8000 + rng() % 0x8000;
        const uint32_t n = 1 + rng() % 8;
        const bool two = (k & 1) != 0;
        contexts_[0] = s0;
        contexts_[0x400] = s1;
        coder_.A = A;
        coder_.C = 0x1234;
        coder_.CT = 5;
        ArithRun run = arithOpen(&coder_, &file_);
        const bool atOnce = two ? arithCodeWhite2(run, 0, 0x400, n) : arithCodeWhite(run, 0, n);
        // The same decisions one at a time on a copy.
        std::vector<uint8_t> states(contexts_);
        ArithEncoder model = coder_;
        model.contexts = states.data();
        bool renormalised = false;
        for (uint32_t d = 0; d < (two ? 2 * n : n); ++d) {
            const uint32_t cx = two && (d & 1) ? 0x400 : 0;
            // An LPS, or an MPS that leaves A below 0x8000.
            renormalised |= (states[cx] >> 7) != 0 || model.A - ProbLsz[states[cx] & 0x7F] < 0x8000;
            shiftAtATime(&model, cx, 0, &file_);
        }
        if (atOnce) {
            ++taken;
            EXPECT_FALSE(renormalised);
            EXPECT_EQ(run.A, model.A);
            EXPECT_EQ(run.C, model.C);
            EXPECT_EQ(run.CT, model.CT);
        } else {
            ++refused;
            EXPECT_TRUE(renormalised);
            EXPECT_EQ(run.A, A);
        }
        EXPECT_EQ(contexts_[0], s0);
        EXPECT_EQ(contexts_[0x400], s1);
    }
    EXPECT_GT(taken, 1000u);
    EXPECT_GT(refused, 1000u);
}

}  // namespace
