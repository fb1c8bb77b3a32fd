// Encoder and decoder against each other: what the encoder writes for a stripe,
// ended with ESC SDNORM, decodes to the same decisions, the decoder consumes every
// byte before the marker by the last decision, and it does so however the coded
// bytes are cut into windows.
#include <gtest/gtest.h>

#include <random>

#include "arith/arith_decoder.h"
#include "tests/arith/arith_streams.h"

namespace {

struct StreamCase {
    const char* name;
    uint32_t count;
    uint32_t contexts;
    std::vector<double> probabilities;  // of a 1, per context drawn from these
};

const std::vector<double> kVerySkewed = {0.0005, 0.9995, 0.0};
const std::vector<double> kTextLike = {0.01, 0.03, 0.97, 0.2};
const std::vector<double> kMixed = {0.001, 0.05, 0.2, 0.5, 0.8, 0.999};
const std::vector<double> kEven = {0.5};

const StreamCase kStreams[] = {
    {"empty", 0, 1, kEven},
    {"one", 1, 1, kEven},
    {"two", 2, 1, kMixed},
    {"three", 3, 4, kMixed},
    {"short even", 40, 4, kEven},
    {"all zero one context", 5000, 1, {0.0}},
    {"all one one context", 5000, 1, {1.0}},
    {"very skewed", 100000, 64, kVerySkewed},
    {"text like", 200000, 1024, kTextLike},
    {"mixed all contexts", 300000, 4096, kMixed},
    {"even", 100000, 16, kEven},
    {"even one context", 20000, 1, kEven},
    {"million mixed", 1000000, 512, kMixed},
    {"million skewed", 1000000, 32, kTextLike},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RoundTrip, DecodesEveryDecisionAndConsumesEveryByteBeforeTheMarker) {
    const StreamCase& c = GetParam();
    for (uint32_t seed = 1; seed <= (c.count <= 100000 ? 3u : 1u); ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto decisions = randomDecisions(seed, c.count, c.contexts, c.probabilities);
        const Bytes coded = encodeDecisions(decisions);
        ASSERT_GE(coded.size(), 2u);
        ASSERT_EQ(coded[coded.size() - 2], 0xFF);
        ASSERT_EQ(coded[coded.size() - 1], 0x02);
        const DecodeOutcome out = decodeDecisions(coded, decisions, wholeWindow(coded));
        ASSERT_TRUE(out.ok) << "decision " << out.firstMismatch << " of " << decisions.size();
        // Nothing of the coded data may be left for the byte-stream input to trip over.
        EXPECT_EQ(out.consumed, coded.size() - 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, RoundTrip, ::testing::ValuesIn(kStreams),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(RoundTrip, EmptyStripeIsJustTheMarker) {
    const Bytes coded = encodeDecisions({});
    EXPECT_EQ(coded, (Bytes{0xFF, 0x02}));
}

TEST(RoundTrip, StuffedAndRunsOfFFAppearInEvenStreams) {
    // The resumption tests below rely on streams that contain STUFF pairs; make sure
    // the streams they use do.
    const Bytes coded = encodeDecisions(randomDecisions(7, 4000, 8, kEven));
    uint32_t stuffed = 0;
    for (size_t k = 0; k + 1 < coded.size() - 2; ++k)
        if (coded[k] == 0xFF && coded[k + 1] == 0x00) ++stuffed;
    EXPECT_GT(stuffed, 0u);
}

// Streams small enough to be cut at every place.
std::vector<std::vector<Decision>> resumptionStreams() {
    return {randomDecisions(7, 4000, 8, kEven), randomDecisions(8, 6000, 64, kMixed),
            randomDecisions(9, 20000, 16, kTextLike), randomDecisions(10, 5, 1, kEven)};
}

TEST(Resumption, EveryCutGivesTheSameDecisions) {
    for (const auto& decisions : resumptionStreams()) {
        const Bytes coded = encodeDecisions(decisions);
        for (uint32_t cut = 1; cut <= coded.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << "cut at " << cut << " of " << coded.size());
            const DecodeOutcome out = decodeDecisions(coded, decisions, cutAt(coded, cut));
            ASSERT_TRUE(out.ok) << "decision " << out.firstMismatch;
            ASSERT_EQ(out.consumed, coded.size() - 2);
        }
    }
}

TEST(Resumption, OneByteAtATimeGivesTheSameDecisions) {
    for (const auto& decisions : resumptionStreams()) {
        const Bytes coded = encodeDecisions(decisions);
        const DecodeOutcome out = decodeDecisions(coded, decisions, byteByByte(coded));
        ASSERT_TRUE(out.ok) << "decision " << out.firstMismatch;
        EXPECT_EQ(out.consumed, coded.size() - 2);
        // Each data byte came in its own window (STUFF pairs two at a time).
        EXPECT_GT(out.windows, (coded.size() - 2) / 2);
    }
}

TEST(Resumption, RandomWindowSizesGiveTheSameDecisions) {
    std::mt19937 rng(42);
    const auto decisions = randomDecisions(11, 200000, 256, kMixed);
    const Bytes coded = encodeDecisions(decisions);
    for (int run = 0; run < 20; ++run) {
        const uint32_t maxWindow = 1u + rng() % 64;
        auto policy = [&](uint32_t pos) {
            uint32_t end = pos + 1 + rng() % maxWindow;
            if (coded[pos] == 0xFF && end < pos + 2) end = pos + 2;
            return std::min<uint32_t>(end, uint32_t(coded.size()));
        };
        const DecodeOutcome out = decodeDecisions(coded, decisions, policy);
        ASSERT_TRUE(out.ok) << "run " << run << ", decision " << out.firstMismatch;
        EXPECT_EQ(out.consumed, coded.size() - 2);
    }
}

}  // namespace
