// The decoder's register-level behaviour: start-up, STUFF pairs, markers, windows
// that end early or on a 0xFF, and the state-byte rules.
#include <gtest/gtest.h>

#include <vector>

#include "arith/arith_decoder.h"
#include "tables/probability.h"

namespace {

struct Decoder {
    std::vector<uint8_t> contexts = std::vector<uint8_t>(ARITH_CONTEXTS, 0);
    ArithDecoder d{};
    Decoder() {
        d.contexts = contexts.data();
        reinitArithDecoder(&d);
    }
    void window(const std::vector<uint8_t>& bytes, size_t from = 0) {
        d.next = bytes.data() + from;
        d.end = bytes.data() + bytes.size();
    }
};

// State 0 has LSZ 0x5A1D: from A = 0x10000 an MPS leaves A = 0xA5E3, still >= 0x8000.
constexpr uint32_t kLsz0 = 0x5A1D;

TEST(ArithDecoder, StartUpReadsExactlyTwoBytesAndDecidesWithFullInterval) {
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
    Decoder dec;
    dec.window(bytes);
    // C high = 0x1234 < 0x10000 - LSZ: the MPS (0) in the MPS sub-interval, no renormalisation.
    EXPECT_EQ(arithDecode(&dec.d, 5), 0);
    EXPECT_EQ(dec.d.next - bytes.data(), 2);
    EXPECT_EQ(dec.d.A, 0x10000u - kLsz0);  // so A was exactly 0x10000 at the decision
    EXPECT_EQ(dec.d.C, 0x12340000u);
    EXPECT_EQ(dec.d.startup, 0u);
    EXPECT_EQ(dec.d.CT, 0u);
    EXPECT_EQ(dec.d.status, ARITH_BYTE_READ);
    EXPECT_EQ(dec.contexts[5], 0u);  // MPS with A >= 0x8000: state unchanged

    // A >= 0x8000 and start-up done: the next decision needs no byte, even from an empty window.
    dec.d.end = dec.d.next;
    const int second = arithDecode(&dec.d, 6);
    EXPECT_TRUE(second == 0 || second == 1);
    EXPECT_EQ(dec.d.status, ARITH_BYTE_READ);
}

TEST(ArithDecoder, FirstDecisionInTheLpsSubInterval) {
    // C high = 0xC000 >= 0x10000 - 0x5A1D: the LPS sub-interval; A - LSZ >= LSZ, so no
    // exchange: the result is the LPS (1), A = LSZ, and state 0 goes to NLPS[0] = 1 with
    // the MPS switched (SWTCH of state 0).
    const std::vector<uint8_t> bytes = {0xC0, 0x00, 0x00};
    Decoder dec;
    dec.window(bytes);
    EXPECT_EQ(arithDecode(&dec.d, 9), 1);
    EXPECT_EQ(dec.d.A, kLsz0);
    EXPECT_EQ(dec.d.C, 0xC0000000u - (0xA5E3u << 16));
    EXPECT_EQ(dec.contexts[9], uint8_t(ProbNlps[0] ^ 0));  // NLPS 1, SWTCH 1: MPS becomes 1
    EXPECT_EQ(dec.contexts[9], 0x81);
}

TEST(ArithDecoder, OneByteWindowStopsMidStartUpAndResumes) {
    const std::vector<uint8_t> bytes = {0xC0, 0x11, 0x22, 0x33};
    Decoder whole;
    whole.window(bytes);
    const int expected = arithDecode(&whole.d, 0);

    Decoder dec;
    const std::vector<uint8_t> first = {bytes[0]};
    dec.window(first);
    EXPECT_EQ(arithDecode(&dec.d, 0), FLT_ERR_INVALID);
    EXPECT_EQ(dec.d.status, ARITH_OUT_OF_DATA);
    EXPECT_EQ(dec.d.next, first.data() + 1);  // consumed, never past the end
    EXPECT_EQ(dec.d.A, 0x100u);               // eight of the sixteen start-up shifts done
    EXPECT_EQ(dec.d.C, 0xC00000u);
    EXPECT_EQ(dec.d.startup, 1u);
    EXPECT_EQ(dec.d.CT, 0u);
    // Calling again with nothing new repeats the stop without losing anything.
    EXPECT_EQ(arithDecode(&dec.d, 0), FLT_ERR_INVALID);
    EXPECT_EQ(dec.d.A, 0x100u);

    dec.window(bytes, 1);
    EXPECT_EQ(arithDecode(&dec.d, 0), expected);
    EXPECT_EQ(dec.d.A, whole.d.A);
    EXPECT_EQ(dec.d.C, whole.d.C);
    EXPECT_EQ(dec.d.next, whole.d.next);
}

TEST(ArithDecoder, StuffPairIsOneDataByteFF) {
    const std::vector<uint8_t> bytes = {0xFF, 0x00, 0x80, 0x01};
    Decoder dec;
    dec.window(bytes);
    arithDecode(&dec.d, 0);
    // C high was 0xFF80 >= 0xA5E3: LPS path, C reduced by A << 16.
    EXPECT_EQ(dec.d.next - bytes.data(), 3);
    EXPECT_EQ(dec.d.C, 0xFF800000u - (0xA5E3u << 16));
}

TEST(ArithDecoder, FFAtTheEndOfAWindowStaysUnconsumed) {
    const std::vector<uint8_t> bytes = {0x12, 0xFF};
    Decoder dec;
    dec.window(bytes);
    EXPECT_EQ(arithDecode(&dec.d, 0), FLT_ERR_INVALID);
    EXPECT_EQ(dec.d.status, ARITH_OUT_OF_DATA);
    EXPECT_EQ(dec.d.next - bytes.data(), 1);

    // Handed back together with its partner, it is a STUFF pair.
    const std::vector<uint8_t> rest = {0xFF, 0x00, 0x00};
    dec.window(rest);
    EXPECT_EQ(arithDecode(&dec.d, 0), 0);
    EXPECT_EQ(dec.d.C, 0x12FF0000u);
    EXPECT_EQ(dec.d.next - rest.data(), 2);
}

// The out-of-line fetch on every kind of window position: a data byte and the count it
// takes, the window's end, a 0xFF alone at it, STUFF, a marker.
TEST(ArithDecoder, SlowFetchTellsWhatIsAtTheWindow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t fetched;
    };
    const Case cases[] = {
        {"a data byte", {0x5A, 0xFF}, 0x100 | 0x5A},
        {"the window's end", {}, ARITH_FETCH_OUT_OF_DATA},
        {"0xFF at the end", {0xFF}, ARITH_FETCH_OUT_OF_DATA},
        {"STUFF", {0xFF, 0x00}, 0x200 | 0xFF},
        {"SDNORM", {0xFF, 0x02}, ARITH_FETCH_MARKER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(arithFetchSlow(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.fetched);
    }
}

class MarkerTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(MarkerTest, MarkerStopsReadingAndSuppliesZeroBits) {
    const uint8_t code = GetParam();
    const std::vector<uint8_t> bytes = {0x40, 0xFF, code, 0x55, 0x66};
    Decoder dec;
    dec.window(bytes);
    // Start-up takes 0x40, then meets the marker: the second byte enters as 0 bits.
    EXPECT_EQ(arithDecode(&dec.d, 0), 0);
    EXPECT_EQ(dec.d.status, ARITH_MARKER_SEEN);
    EXPECT_EQ(dec.d.C, 0x40000000u);
    EXPECT_EQ(dec.d.next - bytes.data(), 1);
    // Any number of further decisions succeed on zero bits; next stays on the 0xFF.
    for (int k = 0; k < 2000; ++k) {
        const int r = arithDecode(&dec.d, k % 7);
        ASSERT_TRUE(r == 0 || r == 1) << "decision " << k;
    }
    EXPECT_EQ(dec.d.status, ARITH_MARKER_SEEN);
    EXPECT_EQ(dec.d.next - bytes.data(), 1);

    // Until a re-initialisation, which reads again.
    reinitArithDecoder(&dec.d);
    EXPECT_EQ(dec.d.status, ARITH_BYTE_READ);
    dec.window(bytes, 3);
    arithDecode(&dec.d, 0);
    EXPECT_EQ(dec.d.next - bytes.data(), 5);
}

TEST_P(MarkerTest, MarkerAloneIsAStripeOfZeroBits) {
    const std::vector<uint8_t> bytes = {0xFF, GetParam()};
    Decoder dec;
    dec.window(bytes);
    for (int k = 0; k < 100; ++k) {
        const int r = arithDecode(&dec.d, 3);
        ASSERT_TRUE(r == 0 || r == 1) << "decision " << k;
    }
    EXPECT_EQ(dec.d.C, 0u);  // nothing but zero bits came in
    EXPECT_EQ(dec.d.next, bytes.data());
    EXPECT_EQ(dec.d.status, ARITH_MARKER_SEEN);
}

INSTANTIATE_TEST_SUITE_P(Codes, MarkerTest, ::testing::Values(0x02, 0x03, 0xD9, 0x01));

TEST(ArithDecoder, StateAbove112IsRefusedWithoutChange) {
    const std::vector<uint8_t> bytes = {0x00, 0x00};
    Decoder dec;
    dec.window(bytes);
    for (uint8_t bad : {uint8_t(113), uint8_t(127), uint8_t(0x80 | 113), uint8_t(0xFF)}) {
        dec.contexts[77] = bad;
        EXPECT_EQ(arithDecode(&dec.d, 77), FLT_ERR_INVALID);
        EXPECT_EQ(dec.contexts[77], bad);
    }
    // The registers kept the finished start-up: a good context decides at once.
    EXPECT_EQ(dec.d.A, 0x10000u);
    dec.contexts[77] = 0;
    EXPECT_EQ(arithDecode(&dec.d, 77), 0);
    EXPECT_EQ(dec.d.A, 0x10000u - kLsz0);
}

TEST(ArithDecoder, ReinitKeepsOrClearsTheStates) {
    Decoder dec;
    dec.contexts[0] = 0x85;
    dec.contexts[4095] = 0x12;
    dec.d.keepContexts = 1;
    reinitArithDecoder(&dec.d);
    EXPECT_EQ(dec.contexts[0], 0x85);
    EXPECT_EQ(dec.contexts[4095], 0x12);
    EXPECT_EQ(dec.d.A, 1u);
    EXPECT_EQ(dec.d.C, 0u);
    EXPECT_EQ(dec.d.CT, 0u);
    EXPECT_EQ(dec.d.startup, 1u);
    dec.d.keepContexts = 0;
    reinitArithDecoder(&dec.d);
    EXPECT_EQ(dec.contexts[0], 0);
    EXPECT_EQ(dec.contexts[4095], 0);
}

// The four outcomes of a decision that renormalises (A - LSZ < 0x8000), set up from
// registers directly: which sub-interval C falls in and whether the exchange applies.
struct DecisionCase {
    const char* what;
    uint8_t state;     // context byte before
    uint32_t A;        // interval before (>= 0x8000)
    uint32_t Chigh;    // C >> 16 before
    int result;
    uint8_t stateAfter;
    uint32_t Aafter;
};

TEST(ArithDecoder, DecisionTable) {
    // State 0: LSZ 0x5A1D, NMPS 1, NLPS 1 with SWTCH. State 5: LSZ 0x01DA, NMPS 6,
    // NLPS 23 without SWTCH (rows 0 and 5 of the estimation table).
    const DecisionCase cases[] = {
        // A - q = 0x65E3 >= q: MPS sub-interval without exchange
        {"mps interval, no exchange", 0x00, 0xC000, 0x1000, 0, 0x01, 0xC000 - 0x5A1D},
        // A = 0x9000: A - q = 0x35E3 < q: MPS interval with exchange gives the LPS
        {"mps interval, exchange", 0x00, 0x9000, 0x1000, 1, 0x81, 0x9000 - 0x5A1D},
        // LPS interval, no exchange: result LPS, A = q
        {"lps interval, no exchange", 0x80, 0xC000, 0xB000, 0, 0x01, 0x5A1D},
        // LPS interval, exchange: result MPS, A = q
        {"lps interval, exchange", 0x80, 0x9000, 0x5000, 1, 0x81, 0x5A1D},
        // state 5 has no SWTCH: the MPS stays after an LPS
        {"lps without switch", 0x85, 0x8100, 0x8000, 0, 0x80 | 23, 0x01DA},
        {"mps interval, state 5", 0x85, 0x8100, 0x0000, 1, 0x86, 0x8100 - 0x01DA},
    };
    ASSERT_EQ(ProbLsz[5], 0x01DA);
    ASSERT_EQ(ProbNlps[5], 23);
    ASSERT_EQ(ProbNmps[5], 6);
    ASSERT_EQ(ProbNmps[0], 1);
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder dec;
        dec.d.startup = 0;
        dec.d.A = c.A;
        dec.d.C = c.Chigh << 16;
        dec.d.CT = 3;
        dec.contexts[100] = c.state;
        const std::vector<uint8_t> none;
        dec.window(none);
        EXPECT_EQ(arithDecode(&dec.d, 100), c.result);
        EXPECT_EQ(dec.contexts[100], c.stateAfter);
        EXPECT_EQ(dec.d.A, c.Aafter);
    }
}

}  // namespace

// After the data's end a window shifts in zero bits for as long as decisions come; its
// shift count, however far it has run down, never makes it read (here nothing is left
// to read at all, as when the byte-stream input ends the data without a byte).
TEST(ArithDecoder, ZeroBitsAfterTheEndNeverRead) {
    std::vector<uint8_t> contexts(ARITH_CONTEXTS, 0);
    const uint8_t none = 0;
    for (const uint32_t ct : {0u, 1u, 7u}) {
        SCOPED_TRACE(ct);
        ArithWindow w{};
        w.C = 0;
        w.A = 1;  // fifteen shifts due
        w.CT = ct;
        w.status = ARITH_MARKER_SEEN;
        w.next = &none;
        w.end = &none;
        w.contexts = contexts.data();
        for (int k = 0; k < 100; ++k) {
            const int r = arithDecide(w, 3);
            ASSERT_TRUE(r == 0 || r == 1) << "decision " << k;
        }
        EXPECT_EQ(w.status, ARITH_MARKER_SEEN);
        EXPECT_EQ(w.next, &none);
    }
}
