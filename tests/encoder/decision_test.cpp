// The adaptive-pixel decision: the seven conditions on the counts, the choice of the
// best offset, and where the lowest-layer encoder announces a move.
#include <gtest/gtest.h>

#include "encoder/adaptive_pixel.h"
#include "filter/save.h"
#include "format/header.h"
#include "kernel/kernel.h"
#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/save_harness.h"
#include "filter/kernel_io.h"

namespace {

struct DecisionCase {
    const char* what;
    uint32_t samples;
    uint32_t kmin;
    uint32_t cur;
    uint32_t counts[9];  // offsets 0..8
    int32_t expected;
};

const DecisionCase DECISIONS[] = {
    // All seven conditions hold; offset 8 agrees best.
    {"three-line, the counts favour offset 8", 4000, 3, 0, {2000, 0, 0, 2000, 2000, 2000, 2000, 2000, 3900}, 8},
    // cmax - c is negative and counts as very large; the default position is best,
    // so a move to 0 is announced although the pixel is already there.
    {"three-line, the default is best", 4000, 3, 0, {3950, 0, 0, 3900, 2000, 2000, 2000, 2000, 2000}, 0},
    {"too many misses at the best offset (condition 1)", 4000, 3, 0,
     {2000, 0, 0, 2000, 2000, 2000, 2000, 2000, 3500}, -1},
    {"candidates too much alike (condition 6)", 4000, 3, 0, {2000, 0, 0, 3000, 3000, 3000, 3000, 3000, 3900}, -1},
    {"already at the best offset (condition 2)", 4000, 3, 8, {2000, 0, 0, 2000, 2000, 2000, 2000, 2000, 3900}, -1},
    {"moving on from an offset in use", 4000, 3, 4, {2000, 0, 0, 2000, 2000, 2000, 2000, 2000, 3900}, 8},
    {"ties: the smallest offset wins", 4000, 3, 0, {2000, 0, 0, 2000, 2000, 3900, 2000, 2000, 3900}, 5},
    // Offsets 3 and 4 do not exist in the two-line template and are not looked at.
    {"two-line template ignores offsets 3 and 4", 4000, 5, 0, {2000, 0, 0, 4000, 4000, 2000, 2000, 2000, 3900}, 8},
    // c + cmax - n (here 50 and 200) at most the misses (100), then at most n / 16 (250).
    {"current and best agree too little (condition 4)", 4000, 3, 0, {150, 0, 0, 2000, 2000, 2000, 2000, 2000, 3900},
     -1},
    {"current and best agree too little (condition 5)", 4000, 3, 0, {300, 0, 0, 2000, 2000, 2000, 2000, 2000, 3900},
     -1},
};

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsTheConditions) {
    const DecisionCase& c = GetParam();
    AtStatistics stats{};
    stats.samples = c.samples;
    for (int k = 0; k < 9; ++k) stats.counts[k] = c.counts[k];
    EXPECT_EQ(decideAtMove(stats, 8, c.kmin, c.cur), c.expected) << c.what;
}

// The first pass around the decision: the counts of the table arrive with line 0,
// so the decision comes at the start of line 1 and a move, also one to the default
// position (offset 0), is announced there at once; staying writes nothing.
TEST_P(Decision, AnnouncedAtTheLineOfTheDecision) {
    const DecisionCase& c = GetParam();
    uint8_t bytes[OUTPUT_BUFFER_SIZE] = {};
    OutputFile file{bytes, OUTPUT_BUFFER_SIZE, 0, {}, nullptr, {}, 0};
    uint8_t newX = 0xEE;
    uint32_t linesCounted = 0;
    const int32_t line = chooseAtMove(&file, 5, 8, c.kmin, c.cur, &newX, [&](AtStatistics& stats, uint32_t j) {
        ++linesCounted;
        if (j != 0) return;
        stats.samples = c.samples;
        for (int k = 0; k < 9; ++k) stats.counts[k] = c.counts[k];
    });
    EXPECT_EQ(linesCounted, 1u) << "no line is counted once the decision is taken";
    if (c.expected < 0) {
        EXPECT_EQ(line, -1);
        EXPECT_EQ(file.fill, 0u);
        return;
    }
    EXPECT_EQ(line, 1);
    EXPECT_EQ(newX, uint8_t(c.expected));
    ASSERT_EQ(file.fill, 8u);
    EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0xFF, 0x06, 0, 0, 0, 1, uint8_t(c.expected), 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Decision, ::testing::ValuesIn(DECISIONS),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) { return testName(info.param.what); });

TEST(Decision, NoCandidatesNoMove) {
    AtStatistics stats{};
    stats.samples = 4000;
    stats.counts[0] = 100;
    EXPECT_EQ(decideAtMove(stats, 0, 3, 0), -1);
    EXPECT_EQ(decideAtMove(stats, 4, 5, 0), -1);
    // Offsets beyond the largest one the format has, or a current one beyond mx.
    stats.counts[8] = 3900;
    EXPECT_EQ(decideAtMove(stats, MAX_AT_OFFSET_FORMAT + 1, 3, 0), -1);
    EXPECT_EQ(decideAtMove(stats, 8, 3, 9), -1);

    // The first pass counts no line when there is no offset to move to, and every line
    // of a stripe too short for a decision.
    uint8_t bytes[OUTPUT_BUFFER_SIZE] = {};
    OutputFile file{bytes, OUTPUT_BUFFER_SIZE, 0, {}, nullptr, {}, 0};
    uint8_t newX = 0xEE;
    uint32_t counted = 0;
    const auto fewPixels = [&](AtStatistics& s, uint32_t) {
        ++counted;
        s.samples += 100;
    };
    EXPECT_EQ(chooseAtMove(&file, 5, 0, 3, 0, &newX, fewPixels), -1);
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(chooseAtMove(&file, 5, 8, 3, 0, &newX, fewPixels), -1);
    EXPECT_EQ(counted, 5u);
    EXPECT_EQ(file.fill, 0u);
    EXPECT_EQ(newX, 0xEE);
}

// The counts of one line, a pixel at a time as the rule reads: for mx <= x < end,
// pixel (x, y) against (x + dx, y - 1) and against (x - k, y).
AtStatistics countPixelByPixel(const Bytes& line, const Bytes* above, uint32_t width, uint32_t end, uint32_t mx,
                               uint32_t kmin, int32_t dx) {
    auto pixel = [&](const Bytes& row, int64_t x) { return x < 0 || x >= width ? 0 : (row[x >> 3] >> (7 - (x & 7))) & 1; };
    AtStatistics stats{};
    for (uint32_t x = mx; x < end; ++x) {
        const int p = pixel(line, x);
        stats.counts[0] += p == (above ? pixel(*above, int64_t(x) + dx) : 0) ? 1 : 0;
        for (uint32_t k = kmin; k <= mx; ++k) stats.counts[k] += p == pixel(line, int64_t(x) - k) ? 1 : 0;
        ++stats.samples;
    }
    return stats;
}

// Widths and offsets around the 32-pixel words: rows that end anywhere in a word,
// mx up to 32 and beyond (up to 127, counted from the words further back by
// countFarAtLine, which takes every mx), both
// templates' candidates (x + 2 in the lowest layer, x - 1 above), the first line (no
// line above).
TEST(Decision, CountsOfALineAsPixelByPixel) {
    uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t width : {8u, 31u, 32u, 33u, 40u, 63u, 64u, 65u, 100u, 266u, 300u}) {
        const uint32_t bytes = (width + 7) / 8;
        for (uint32_t mx : {3u, 5u, 8u, 16u, 31u, 32u, 33u, 63u, 64u, 97u, 127u}) {
            for (int32_t dx : {2, -1}) {
                for (bool first : {false, true}) {
                    Bytes line(bytes), above(bytes);
                    for (uint32_t i = 0; i < bytes; ++i) {
                        line[i] = uint8_t(next() >> 16);
                        above[i] = uint8_t(next() >> 16);
                    }
                    // The bits after the last pixel are 0, as in the encoder's rows.
                    line[bytes - 1] &= uint8_t(0xFF << (8 * bytes - width));
                    above[bytes - 1] &= uint8_t(0xFF << (8 * bytes - width));
                    const uint32_t end = dx > 0 ? width - 2 : width;
                    const uint32_t kmin = mx % 2 ? 3 : 5;  // the three-line and the two-line template
                    SCOPED_TRACE(testing::Message() << "width " << width << " mx " << mx << " dx " << dx << " first " << first);
                    const AtStatistics expected =
                        countPixelByPixel(line, first ? nullptr : &above, width, end, mx, kmin, dx);
                    // countAtLine up to 32, countFarAtLine (the far stripe coders') for every mx.
                    for (const bool far : {false, true}) {
                        if (!far && mx > MAX_AT_OFFSET) continue;
                        SCOPED_TRACE(far ? "countFarAtLine" : "countAtLine");
                        AtStatistics stats{};
                        stats.samples = 7;  // the counts add to what is there
                        stats.counts[0] = 7;
                        (far ? countFarAtLine : countAtLine)(stats, line.data(), first ? nullptr : above.data(), bytes,
                                                              end, mx, kmin, dx);
                        EXPECT_EQ(stats.samples, expected.samples + 7);
                        EXPECT_EQ(stats.counts[0], expected.counts[0] + 7);
                        for (uint32_t k = kmin; k <= mx; ++k) EXPECT_EQ(stats.counts[k], expected.counts[k]) << k;
                    }
                }
            }
        }
    }
}

Bytes saveWith(const Image& image, const EncoderSettings& settings) {
    SaveSource source;
    source.image = image;
    const std::string name = uniqueMemName("decision");
    EXPECT_EQ(saveBitmap(source.prepare(name), &settings), FLT_SUCCESS);
    Bytes file = getMemFile(name);
    removeMemFile(name);
    return file;
}

std::vector<FileMarker> atMoves(const Bytes& file) {
    std::vector<FileMarker> moves;
    for (const FileMarker& m : scanMarkers(file))
        if (m.code == 0x06) moves.push_back(m);
    return moves;
}

using DecisionInStripes = KernelTest;

// 266 pixels wide: lines count 266 - 2 - 8 = 256 pixels each, so 8 lines make 2048,
// which is not yet more than 2048; the decision comes at the start of line 9.
TEST_F(DecisionInStripes, TakenOnceMoreThan2048PixelsAreCounted) {
    const Image image = periodicImage(266, 40);
    const uint8_t options = OPT_TPDON | OPT_TPBON;

    const Bytes nine = saveWith(image, EncoderSettings{options, 8, 9});
    EXPECT_TRUE(atMoves(nine).empty()) << "stripes of 9 lines never count more than 2048 pixels";

    const Bytes ten = saveWith(image, EncoderSettings{options, 8, 10});
    const std::vector<FileMarker> moves = atMoves(ten);
    ASSERT_EQ(moves.size(), 1u) << "later stripes already use offset 8";
    // The segment leads stripe 0's entity: right after the palette segment.
    EXPECT_EQ(moves[0].offset, stripeDataStart(ten));
    EXPECT_EQ(moves[0].value, 9u);  // line 9, which is typical
    EXPECT_EQ(moves[0].tx, 8);
    const Bytes segment(ten.begin() + long(moves[0].offset), ten.begin() + long(moves[0].offset) + 8);
    EXPECT_EQ(segment, (Bytes{0xFF, 0x06, 0x00, 0x00, 0x00, 0x09, 0x08, 0x00}));
}

TEST_F(DecisionInStripes, TwoLineTemplateMovesToo) {
    const Bytes file = saveWith(periodicImage(266, 40), EncoderSettings{OPT_LRLTWO | OPT_TPBON, 8, 10});
    const std::vector<FileMarker> moves = atMoves(file);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].value, 9u);
    EXPECT_EQ(moves[0].tx, 8);
}

TEST_F(DecisionInStripes, MxZeroNeverMoves) {
    const Bytes file = saveWith(periodicImage(266, 40), EncoderSettings{OPT_TPDON | OPT_TPBON, 0, 10});
    EXPECT_TRUE(atMoves(file).empty());
    EXPECT_EQ(file[BIH_MX], 0);
}

TEST_F(DecisionInStripes, EveryEntityEndsWithSdnorm) {
    const Bytes file = saveWith(periodicImage(266, 40), EncoderSettings{OPT_TPDON | OPT_TPBON, 8, 10});
    uint32_t ends = 0;
    for (const FileMarker& m : scanMarkers(file)) {
        EXPECT_TRUE(m.code == 0x02 || m.code == 0x06) << int(m.code);
        if (m.code == 0x02) ++ends;
    }
    EXPECT_EQ(ends, 4u);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0x02);
}

// ESC SDNORM ends the stripe and everything buffered is written, also when the
// marker itself fills the buffer; a write that came short before is reported.
TEST_F(DecisionInStripes, StripeEndWritesTheBufferAndReportsAShortWrite) {
    for (uint32_t before : {0u, 5u, OUTPUT_BUFFER_SIZE - 2}) {
        for (bool shortWrite : {false, true}) {
            SCOPED_TRACE(::testing::Message() << before << " bytes before"
                                              << (shortWrite ? ", first write short" : ""));
            const std::string name = uniqueMemName("stripe-end");
            OutputFile file{};
            ASSERT_EQ(openOutput(&file, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE), FLT_SUCCESS);
            krnTestFailWrite(shortWrite ? 1 : 0, 0);
            for (uint32_t k = 0; k < before; ++k) ASSERT_EQ(putOutputByte(&file, uint8_t(k)), FLT_SUCCESS);
            EXPECT_EQ(finishStripe(&file), shortWrite ? FLT_ERR_WRITE : FLT_SUCCESS);
            EXPECT_EQ(file.fill, 0u);
            EXPECT_EQ(closeOutput(&file), shortWrite ? FLT_ERR_WRITE : FLT_SUCCESS);
            const Bytes written = getMemFile(name);
            if (!shortWrite) {
                ASSERT_EQ(written.size(), before + 2);
                EXPECT_EQ(written[before], 0xFF);
                EXPECT_EQ(written[before + 1], 0x02);
            }
            removeMemFile(name);
        }
    }
}

}  // namespace
