// The constant tables checked entry by entry against what they are made from.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tables/deterministic_prediction_table.h"
#include "tables/probability.h"
#include "tables/resolution_reduction_table.h"

namespace {

// The data file kept beside the table's generator.
TEST(ProbabilityTable, MatchesTheDataFile) {
    for (const char* path : {JBIG_PROBABILITY_TSV}) {
        SCOPED_TRACE(path);
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::string line;
        int rows = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            int st, nlps, nmps, swtch;
            std::string lsz;
            ASSERT_TRUE(f >> st >> lsz >> nlps >> nmps >> swtch) << line;
            ASSERT_EQ(st, rows);
            EXPECT_EQ(ProbLsz[st], std::stoul(lsz, nullptr, 16)) << st;
            EXPECT_EQ(ProbNmps[st], nmps) << st;
            EXPECT_EQ(ProbNlps[st], nlps + 128 * swtch) << st;
            EXPECT_LT(nmps, PROBABILITY_STATES);
            EXPECT_LT(nlps, PROBABILITY_STATES);
            ++rows;
        }
        EXPECT_EQ(rows, PROBABILITY_STATES);
    }
}

// The by-byte table holds, for every state byte, what the three arrays give for its
// state and MPS; the bytes no decision writes behave as state 0.
TEST(ProbabilityTable, StateByteEntriesFollowTheArrays) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const uint32_t mps = byte & 0x80;
        const uint32_t st = (byte & 0x7F) < uint32_t(PROBABILITY_STATES) ? byte & 0x7F : 0;
        const uint32_t entry = ProbStateTable[byte];
        EXPECT_EQ(probLsz(entry), ProbLsz[st]);
        EXPECT_EQ(probAfterMps(entry), ProbNmps[st] | mps);
        EXPECT_EQ(probAfterLps(entry), ProbNlps[st] ^ mps);
        EXPECT_LT(probAfterMps(entry) & 0x7F, PROBABILITY_STATES);
        EXPECT_LT(probAfterLps(entry) & 0x7F, PROBABILITY_STATES);
    }
}

// Pixels of a reduction as coordinates: high-resolution pixels relative to the
// centre (2j, 2i), low-resolution pixels relative to (j, i).
struct Pixel {
    bool low;
    int dx, dy;
    bool operator<(const Pixel& o) const { return std::tie(low, dx, dy) < std::tie(o.low, o.dx, o.dy); }
};

// Which pixel each bit of a reduction index holds.
std::map<int, Pixel> reductionBits() {
    std::map<int, Pixel> bits;
    bits[11] = {true, -1, -1};
    bits[10] = {true, 0, -1};
    bits[9] = {true, -1, 0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) bits[8 - 3 * r - c] = {false, c - 1, r - 1};
    return bits;
}

TEST(ResolutionReductionTable, EveryEntryFollowsTheFilter) {
    const auto bits = reductionBits();
    int ones = 0;
    for (uint32_t n = 0; n < RESOLUTION_REDUCTION_ENTRIES; ++n) {
        int s2 = 0;  // twice the filter value
        for (const auto& [bit, p] : bits) {
            if (!((n >> bit) & 1)) continue;
            int weight;
            if (p.low) weight = (p.dx == -1 && p.dy == -1) ? -1 : -3;  // above-left -1, above / left -3
            else if (p.dx == 0 && p.dy == 0) weight = 4;                // centre
            else if (p.dx == 0 || p.dy == 0) weight = 2;                // edge neighbours
            else weight = 1;                                            // corners
            s2 += 2 * weight;
        }
        const int expected = s2 > 9 ? 1 : 0;  // s > 4.5
        ASSERT_EQ(ResolutionReductionTable[n], expected) << "entry " << n;
        ones += expected;
    }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 4096);
}

// Deterministic prediction. The index pixels of each phase, exactly as the layout names
// them: the first four are low-resolution, relative to (X, Y); the rest high-resolution,
// relative to the pixel (x, y).
struct PhaseLayout {
    uint32_t offset, entries;
    int px, py;  // the pixel (x, y) is (2X + px, 2Y + py)
    std::vector<std::pair<int, int>> hiOffsets;
};

const std::vector<std::pair<int, int>> kLowOffsets = {{0, -1}, {-1, -1}, {0, 0}, {-1, 0}};

const PhaseLayout kPhases[] = {
    {DP_PHASE0_OFFSET, DP_PHASE0_ENTRIES, 0, 0, {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}}},
    {DP_PHASE1_OFFSET, DP_PHASE1_ENTRIES, 1, 0, {{-1, 0}, {-2, 0}, {0, -1}, {-1, -1}, {-2, -1}}},
    {DP_PHASE2_OFFSET, DP_PHASE2_ENTRIES, 0, 1, {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}, {1, -2}, {0, -2}, {-1, -2}}},
    {DP_PHASE3_OFFSET, DP_PHASE3_ENTRIES, 1, 1,
     {{-1, 0}, {-2, 0}, {0, -1}, {-1, -1}, {-2, -1}, {0, -2}, {-1, -2}, {-2, -2}}},
};

TEST(DeterministicPredictionTable, LayoutCoversTheTable) {
    uint32_t next = 0;
    for (const PhaseLayout& ph : kPhases) {
        EXPECT_EQ(ph.offset, next);
        EXPECT_EQ(ph.entries, 1u << (4 + ph.hiOffsets.size()));
        next += ph.entries;
    }
    EXPECT_EQ(next, DP_TABLE_SIZE);
}

// The rule, brute force: fix the index pixels, let every other pixel of the reduction
// window of low(X, Y) take any value; the entry is v when only v for the pixel (x, y)
// allows low(X, Y) to come out as the index says, else 2.
TEST(DeterministicPredictionTable, EveryEntryFollowsFromTheReductionTable) {
    const auto bits = reductionBits();
    int determined = 0;
    for (int k = 0; k < 4; ++k) {
        const PhaseLayout& ph = kPhases[k];
        SCOPED_TRACE(::testing::Message() << "phase " << k);
        const int X = 5, Y = 7;  // any parent away from the edges
        const int x = 2 * X + ph.px, y = 2 * Y + ph.py;
        for (uint32_t index = 0; index < ph.entries; ++index) {
            // Known values by absolute coordinate.
            std::map<Pixel, int> known;
            for (int b = 0; b < 4; ++b)
                known[{true, X + kLowOffsets[b].first, Y + kLowOffsets[b].second}] = (index >> b) & 1;
            for (size_t b = 0; b < ph.hiOffsets.size(); ++b)
                known[{false, x + ph.hiOffsets[b].first, y + ph.hiOffsets[b].second}] = (index >> (4 + b)) & 1;
            const int target = known.at({true, X, Y});

            bool possible[2] = {false, false};
            for (int v = 0; v < 2; ++v) {
                known[{false, x, y}] = v;
                // The window's pixels in reduction-index order; free ones are enumerated.
                std::vector<int> freeBits;
                uint32_t fixedPart = 0;
                for (const auto& [bit, p] : bits) {
                    const Pixel abs = p.low ? Pixel{true, X + p.dx, Y + p.dy} : Pixel{false, 2 * X + p.dx, 2 * Y + p.dy};
                    auto it = known.find(abs);
                    if (it == known.end()) freeBits.push_back(bit);
                    else fixedPart |= uint32_t(it->second) << bit;
                }
                for (uint32_t m = 0; m < (1u << freeBits.size()) && !possible[v]; ++m) {
                    uint32_t n = fixedPart;
                    for (size_t f = 0; f < freeBits.size(); ++f) n |= ((m >> f) & 1) << freeBits[f];
                    if (ResolutionReductionTable[n] == target) possible[v] = true;
                }
            }
            const int expected = possible[0] != possible[1] ? (possible[1] ? 1 : 0) : DP_NOT_DETERMINED;
            ASSERT_EQ(DeterministicPredictionTable[ph.offset + index], expected) << "index " << index;
            determined += expected != DP_NOT_DETERMINED;
        }
    }
    EXPECT_GT(determined, 0);
}

}  // namespace
