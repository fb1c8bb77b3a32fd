// The reference decoder against the fixtures of an independent encoder (every layer of
// every file), and its marker-segment rules on fixtures edited by hand.
#include "tests/reference/reference_decoder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {

::testing::AssertionResult sameImage(const Image& actual, const Image& expected) {
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    size_t wrong = 0;
    std::ostringstream first;
    for (uint32_t y = 0; y < actual.height; ++y)
        for (uint32_t x = 0; x < actual.width; ++x)
            if (actual.at(x, y) != expected.at(x, y) && wrong++ == 0)
                first << "first at (" << x << ", " << y << "): " << actual.at(x, y) << ", expected "
                      << expected.at(x, y);
    if (wrong != 0) return ::testing::AssertionFailure() << wrong << " pixels differ, " << first.str();
    return ::testing::AssertionSuccess();
}

// The top `rows` rows of an image.
Image topRows(const Image& image, uint32_t rows) {
    Image top = image;
    top.height = rows;
    top.pixels.resize(size_t(image.width) * rows);
    return top;
}

// ---- Every fixture, every layer ---------------------------------------------------

class Fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(Fixture, DecodesToEveryLayerImage) {
    const std::string name = GetParam();
    const Bytes file = readFixture(name);
    ASSERT_GE(file.size(), 20u);
    const uint32_t D = file[1];

    // With the palette segment taken off the front as the loader does, and decoded as
    // the ordinary COMMENT segment it also is: the same pixels.
    for (const bool skipPalette : {true, false}) {
        SCOPED_TRACE(skipPalette ? "palette segment skipped" : "palette segment as COMMENT");
        ReferenceOptions options;
        options.skipPaletteSegment = skipPalette;
        const ReferenceResult result = referenceDecode(file, options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(result.aborted);
        EXPECT_EQ(result.planes, file[2]);
        ASSERT_EQ(result.layers.size(), D + 1);

        const Image expected = readExpectedImage(name);
        EXPECT_TRUE(sameImage(result.layers[D], expected)) << "full size";
        for (uint32_t d = 0; d < D; ++d) {
            const Image layer = readExpectedImage(name, int(d));
            EXPECT_TRUE(sameImage(result.layers[d], layer)) << "layer " << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Testdata, Fixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param;
                             for (char& c : id)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return id;
                         });

TEST(Fixtures, IndexListsTheCases) { EXPECT_GE(fixtureNames().size(), 20u); }

// ---- Marker segments, on a single-layer fixture edited by hand -------------------

// text-default: 97 x 61, one plane, L0 = 3 (21 stripes), Order 3, TPBON, no other segments.
struct TextFile {
    Bytes bytes = readFixture("text-default");
    Image image = readExpectedImage("text-default");
    std::vector<size_t> stripeEnds;  // offset just past each ESC SDNORM

    TextFile() {
        for (size_t i = 20; i + 1 < bytes.size(); ++i) {
            if (bytes[i] != 0xFF) continue;
            if (bytes[i + 1] == 0x02) stripeEnds.push_back(i + 2);
            ++i;  // STUFF or a marker code: not the start of another marker
        }
    }
    // The file with `segment` inserted after the k-th stripe (0 = before the first).
    Bytes withSegmentAfterStripe(size_t k, const Bytes& segment) const {
        Bytes out = bytes;
        const size_t at = k == 0 ? 20 : stripeEnds[k - 1];
        out.insert(out.begin() + long(at), segment.begin(), segment.end());
        return out;
    }
};

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes comment(const Bytes& text) { return Bytes{0xFF, 0x07} + be32(uint32_t(text.size())) + text; }
Bytes newlen(uint32_t yd) { return Bytes{0xFF, 0x05} + be32(yd); }
Bytes atmove(uint32_t line, int8_t tx) { return Bytes{0xFF, 0x06} + be32(line) + Bytes{uint8_t(tx), 0}; }

TEST(ReferenceMarkers, TheTextFixtureHasOneStripeEndPerStripe) {
    const TextFile text;
    EXPECT_EQ(text.stripeEnds.size(), 21u);
    EXPECT_EQ(text.stripeEnds.back(), text.bytes.size());
}

TEST(ReferenceMarkers, SegmentsBetweenStripesLeaveThePixelsAlone) {
    const TextFile text;
    Bytes atmoves64;
    for (uint32_t i = 0; i < 64; ++i) atmoves64 = atmoves64 + atmove(1000 + i, 0);
    struct Case {
        const char* what;
        size_t afterStripe;
        Bytes segment;
    };
    // An ATMOVE for a line beyond the stripe never applies; a COMMENT's text is
    // skipped even where it looks like markers.
    const Case cases[] = {
        {"COMMENT before the first stripe", 0, comment({'h', 'i'})},
        {"empty COMMENT", 5, comment({})},
        {"COMMENT holding marker bytes", 7, comment({0xFF, 0x02, 0xFF, 0x04, 0xFF, 0xFF, 0xFF})},
        {"64 ATMOVE segments", 9, atmoves64},
        {"ATMOVE with tX = -MX", 3, atmove(1000, -8)},
        {"ATMOVE with tX = MX", 3, atmove(1000, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReferenceResult result = referenceDecode(text.withSegmentAfterStripe(c.afterStripe, c.segment));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.stripesEnded, 21u);
        EXPECT_TRUE(sameImage(result.layers[0], text.image));
    }
}

TEST(ReferenceMarkers, MalformedSegmentsAreRefused) {
    const TextFile text;
    Bytes atmoves65;
    for (int i = 0; i < 65; ++i) atmoves65 = atmoves65 + atmove(1000, 0);
    struct Case {
        const char* what;
        Bytes segment;
    };
    const Case cases[] = {
        {"code 0x01", {0xFF, 0x01}},
        {"code 0x08", {0xFF, 0x08}},
        {"code 0xFF", {0xFF, 0xFF}},
        {"NEWLEN without VLENGTH", newlen(40)},
        {"65 ATMOVE segments for one stripe", atmoves65},
        {"ATMOVE with tX = MX + 1", atmove(1000, 9)},
        {"ATMOVE with tX = -MX - 1", atmove(1000, -9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReferenceResult result = referenceDecode(text.withSegmentAfterStripe(4, c.segment));
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.truncated);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.stripesEnded, 4u);
    }
}

// A marker segment ends the coded data of the stripe it interrupts: the stripe's lines
// are completed from 0 bits there, so the coded bytes after the segment are left over.
TEST(ReferenceMarkers, ASegmentInsideCodedDataEndsThem) {
    const TextFile text;
    size_t longest = 1;  // the stripe with the most coded data
    for (size_t k = 2; k < text.stripeEnds.size(); ++k)
        if (text.stripeEnds[k] - text.stripeEnds[k - 1] > text.stripeEnds[longest] - text.stripeEnds[longest - 1])
            longest = k;
    size_t at = (text.stripeEnds[longest - 1] + text.stripeEnds[longest]) / 2;
    while (text.bytes[at - 1] == 0xFF || text.bytes[at] == 0xFF) ++at;  // not inside a STUFF pair
    Bytes file = text.bytes;
    const Bytes segment = comment({'m', 'i', 'd'});
    file.insert(file.begin() + long(at), segment.begin(), segment.end());
    const ReferenceResult result = referenceDecode(file);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.stripesEnded, longest);
    EXPECT_NE(result.error.find("coded data left"), std::string::npos) << result.error;
}

TEST(ReferenceMarkers, AbortEndsTheImageAfterTheStripesBeforeIt) {
    const TextFile text;
    const ReferenceResult result = referenceDecode(text.withSegmentAfterStripe(6, {0xFF, 0x04}));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.stripesEnded, 6u);
    EXPECT_TRUE(sameImage(topRows(result.layers[0], 18), topRows(text.image, 18)));
}

TEST(ReferenceMarkers, NewlenLowersTheHeight) {
    TextFile text;
    text.bytes[19] |= 0x20;  // VLENGTH
    // Before the first stripe, to a stripe boundary: 20 stripes of 3 rows, and the
    // image is complete before the data of the 21st stripe.
    ReferenceResult result = referenceDecode(text.withSegmentAfterStripe(0, newlen(60)));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.stripesEnded, 20u);
    EXPECT_TRUE(sameImage(result.layers[0], topRows(text.image, 60)));

    // Within the stripe that now holds the last row, after its coded data.
    Bytes file = text.bytes;
    const size_t sdnorm = text.stripeEnds[19] - 2;  // rows 57..59
    const Bytes segment = newlen(58);
    file.insert(file.begin() + long(sdnorm), segment.begin(), segment.end());
    result = referenceDecode(file);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.stripesEnded, 20u);
    EXPECT_TRUE(sameImage(result.layers[0], topRows(text.image, 58)));

    // Equal to the current height is accepted, above it is not.
    result = referenceDecode(text.withSegmentAfterStripe(2, newlen(61)));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(sameImage(result.layers[0], text.image));
    result = referenceDecode(text.withSegmentAfterStripe(2, newlen(62)));
    EXPECT_FALSE(result.ok);
}

TEST(ReferenceMarkers, TruncatedFilesKeepTheStripesThatEnded) {
    const TextFile text;
    // Cut inside the coded data of stripe 10, inside its end marker, and inside a
    // COMMENT head after it.
    const size_t inData = (text.stripeEnds[9] + text.stripeEnds[10]) / 2;
    const Bytes withComment = text.withSegmentAfterStripe(11, comment({'x', 'y', 'z'}));
    const struct {
        const char* what;
        Bytes file;
        uint32_t stripes;
    } cases[] = {
        {"in coded data", Bytes(text.bytes.begin(), text.bytes.begin() + long(inData)), 10},
        {"between ESC and SDNORM", Bytes(text.bytes.begin(), text.bytes.begin() + long(text.stripeEnds[10] - 1)),
         10},
        {"in a COMMENT head", Bytes(withComment.begin(), withComment.begin() + long(text.stripeEnds[10] + 4)), 11},
        {"header only", Bytes(text.bytes.begin(), text.bytes.begin() + 20), 0},
        {"short header", Bytes(text.bytes.begin(), text.bytes.begin() + 19), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReferenceResult result = referenceDecode(c.file);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.truncated) << result.error;
        EXPECT_EQ(result.stripesEnded, c.stripes);
        if (!result.layers.empty()) {
            EXPECT_TRUE(sameImage(topRows(result.layers[0], 3 * c.stripes), topRows(text.image, 3 * c.stripes)));
        }
    }
}

// ---- Coded data the stripe does not use -----------------------------------------

// An 8 x 8 one-plane image without typical prediction: 64 decisions.
Bytes tinyHeader() { return {0, 0, 1, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 3, 0}; }

TEST(ReferenceStripes, NoCodedDataDecodesFromZeroBits) {
    // C stays 0, so every decision lies in the lower sub-interval; which symbol that is
    // follows from A and LSZ of state 0 (0x5A1D), worked by hand for the first pixels:
    //   (0,0) context 0: A = 0x10000 - 0x5A1D = 0xA5E3, at least 0x8000: the MPS, 0.
    //   (1,0) context 0 again (pixel 0 is 0): A = 0xA5E3 - 0x5A1D = 0x4BC6, below LSZ:
    //         conditional exchange, the LPS, 1; state 0 switches its MPS. A -> 0x978C.
    //   (2,0) context 1, fresh: A = 0x978C - 0x5A1D = 0x3D6F, below LSZ: 1. A -> 0xF5BC.
    //   (3,0) context 3, fresh: A = 0xF5BC - 0x5A1D = 0x9B9F, at least 0x8000: 0.
    const ReferenceResult result = referenceDecode(tinyHeader() + Bytes{0xFF, 0x02});
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.layers.size(), 1u);
    const std::vector<uint32_t> firstFour(result.layers[0].pixels.begin(), result.layers[0].pixels.begin() + 4);
    EXPECT_EQ(firstFour, (std::vector<uint32_t>{0, 1, 1, 0}));
}

TEST(ReferenceStripes, CodedDataBeyondTheLastLineIsRefused) {
    // 64 decisions on zero bytes read far fewer than 300 bytes.
    const ReferenceResult result = referenceDecode(tinyHeader() + Bytes(300, 0) + Bytes{0xFF, 0x02});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.truncated);
    EXPECT_NE(result.error.find("coded data left"), std::string::npos) << result.error;
}

TEST(ReferenceHeader, UnsupportedHeadersAreRefused) {
    const Bytes good = tinyHeader() + Bytes{0xFF, 0x02};
    ASSERT_TRUE(referenceDecode(good).ok);
    const struct {
        const char* what;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"Order 1", 18, 1}, {"HITOLO", 18, 0x0B}, {"SEQ", 18, 0x07}, {"DL above D", 0, 1},
        {"P = 0", 2, 0},    {"MY = 1", 17, 1},    {"XD = 0", 7, 0},  {"L0 = 0", 15, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        file[c.offset] = c.value;
        const ReferenceResult result = referenceDecode(file);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
    }
}

}  // namespace

namespace {

// The palette segment as the loader takes it: its length from the low 16 bits of LC.
TEST(ReferencePalette, LengthFromTheLow16BitsOfLc) {
    const Bytes file = readFixture("gray4-order3");
    const Image expected = readExpectedImage("gray4-order3");
    ASSERT_EQ(Bytes(file.begin() + 22, file.begin() + 26), (Bytes{0, 0, 0, 0x44}));  // LC = 68

    Bytes highBits = file;
    highBits[22] = highBits[23] = 0xFF;
    ReferenceResult result = referenceDecode(highBits);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(sameImage(result.layers[0], expected));

    Bytes belowFour = file;
    belowFour[25] = 3;
    result = referenceDecode(belowFour);
    EXPECT_FALSE(result.ok);
}

}  // namespace
