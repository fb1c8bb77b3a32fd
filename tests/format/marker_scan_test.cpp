// The one marker scan: how a stream ends and where, for streams put together from a
// header, stand-in coded bytes and marker segments; the facts it reports on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/header.h"
#include "format/marker_scan.h"
#include "format/markers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A single-layer, one-plane header: 6 rows in stripes of 3 (two stripes).
Bytes header(uint8_t options = 0, uint8_t mx = 8, uint32_t height = 6) {
    // Bytes not set below stay 0, among them the layer numbers, which is what makes this a
    // single-layer file. Each stripe then holds one entity, so 6 rows at 3 a stripe need two
    // stripe ends before the image is complete.
    Bytes h(BIH_SIZE, 0);
    h[BIH_P] = 1;
    writeBE32(&h[BIH_XD], 16);
    writeBE32(&h[BIH_YD], height);
    writeBE32(&h[BIH_L0], 3);
    h[BIH_MX] = mx;
    h[BIH_OPTIONS] = options;
    return h;
}

// Gives ESC, the code and then the parameters exactly as passed. No length is added, so a segment
// that carries one, such as COMMENT, must have it at the front of its parameters.
Bytes segment(uint8_t code, const Bytes& parameters = {}) {
    Bytes s{MARKER_ESC, code};
    s.insert(s.end(), parameters.begin(), parameters.end());
    return s;
}
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes newlen(uint32_t height) { return segment(MARKER_NEWLEN, be32(height)); }
// Eight bytes in all: ESC and code, a four-byte row number left at 0, the horizontal offset and a
// vertical offset of 0. The cast keeps the bit pattern of a negative tx, so -100 is stored as 156.
Bytes atMove(int8_t tx) {
    Bytes p = be32(0);
    p.push_back(uint8_t(tx));
    p.push_back(0);
    return segment(MARKER_ATMOVE, p);
}
// The length counts the text only, so the whole segment takes 6 bytes more: 18 for "made by hand",
// 7 for "x", 6 for an empty text.
Bytes comment(const std::string& text) {
    Bytes p = be32(uint32_t(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    return segment(MARKER_COMMENT, p);
}
// A stripe's stand-in coded data (with a stuffed 0xFF) and its end marker.
Bytes stripe(uint8_t end = MARKER_SDNORM) { return {0x12, 0xFF, 0x00, 0x34, MARKER_ESC, end}; }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Scans without a visitor, for the tests that need only the collected facts.
MarkerScan scanOf(const Bytes& stream) {
    MarkerScan scan;
    scanMarkers(stream.data(), stream.size(), &scan);
    return scan;
}

const uint8_t VLENGTH = OPT_VLENGTH;

TEST(MarkerScan, HowAStreamEnds) {
    // 20 header bytes and two stripes of 6, so 32 in all. The pair 0xFF 0x00 inside each stripe is
    // coded data and must not be taken for a marker.
    const Bytes complete = join({header(), stripe(), stripe()});
    struct Case {
        const char* what;
        Bytes stream;
        StreamEnding ending;
        size_t streamEnd;  // what trails starts here
        // Set only together with the ending Damaged; the other endings, even Cut and Aborted,
        // expect None.
        ScanFault fault;
    };
    // Offsets given as plain numbers count from the file's start: one stripe ends at 20 + 6 = 26,
    // and an empty comment after it at 32. A cut stream ends at its full size, 28 with two more
    // bytes. ABORT also gives 28, because its own two bytes belong to the stream while the two
    // after it do not. A damaged stream ends where the refused marker starts, so that marker is
    // not counted in.
    const Case cases[] = {
        {"two stripes", complete, StreamEnding::Complete, complete.size(), ScanFault::None},
        {"a comment after the last stripe belongs to the stream", join({complete, comment("made by hand")}),
         StreamEnding::Complete, complete.size() + 18, ScanFault::None},
        {"bytes after it trail", join({complete, comment("x"), Bytes{0x0A}}), StreamEnding::Trailing,
         complete.size() + 7, ScanFault::None},
        {"a comment cut short after the image trails", join({complete, Bytes{MARKER_ESC, MARKER_COMMENT, 0, 0, 0, 9, 1}}),
         StreamEnding::Trailing, complete.size(), ScanFault::None},
        {"an ATMOVE after the image is no part of it", join({complete, atMove(3)}), StreamEnding::Trailing,
         complete.size(), ScanFault::None},
        {"after one stripe", join({header(), stripe()}), StreamEnding::Stripe, 26, ScanFault::None},
        {"after one stripe and a comment", join({header(), stripe(), comment("")}), StreamEnding::Stripe, 32,
         ScanFault::None},
        {"inside the second stripe", join({header(), stripe(), Bytes{0x12, 0x34}}), StreamEnding::Cut, 28,
         ScanFault::None},
        {"between ESC and its code", join({header(), stripe(), Bytes{0x12, MARKER_ESC}}), StreamEnding::Cut, 28,
         ScanFault::None},
        {"only the header", header(), StreamEnding::Cut, BIH_SIZE, ScanFault::None},
        {"ABORT", join({header(), stripe(), segment(MARKER_ABORT), Bytes{1, 2}}), StreamEnding::Aborted, 28,
         ScanFault::None},
        {"no marker of the format", join({header(), stripe(), segment(0x08), stripe()}), StreamEnding::Damaged, 26,
         ScanFault::UnknownMarker},
        {"NEWLEN without VLENGTH", join({header(), stripe(), newlen(4), stripe()}), StreamEnding::Damaged, 26,
         ScanFault::NewlenRefused},
        {"NEWLEN above the height", join({header(VLENGTH), stripe(), newlen(7), stripe()}), StreamEnding::Damaged, 26,
         ScanFault::NewlenRefused},
        {"NEWLEN after the last stripe, refused", join({complete, newlen(0)}), StreamEnding::Damaged, complete.size(),
         ScanFault::NewlenRefused},
        {"ATMOVE beyond MX", join({header(), atMove(9), stripe(), stripe()}), StreamEnding::Damaged, BIH_SIZE,
         ScanFault::AtMoveOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MarkerScan scan = scanOf(c.stream);
        // Enum values are compared as int so that a mismatch prints as readable numbers.
        EXPECT_EQ(int(scan.ending), int(c.ending));
        EXPECT_EQ(scan.streamEnd, c.streamEnd);
        EXPECT_EQ(int(scan.fault), int(c.fault));
        // The fault must point at the ESC of the refused marker, the same place where the usable
        // stream ends. Without a fault, faultAt is left unchecked.
        if (c.fault != ScanFault::None) {
            EXPECT_EQ(scan.faultAt, c.streamEnd);
        }
    }
}

// NEWLEN: inside the stream it lowers the height the stripes are counted by; right
// after the last stripe the header's height gives, it still sets the height.
TEST(MarkerScan, NewlenSetsTheHeight) {
    struct Case {
        const char* what;
        Bytes stream;
        uint32_t height;
        // Stripes needed for the final height, rounded up: 3 rows give 1, 5 rows give 2 at 3 rows
        // a stripe.
        uint64_t entities;
        bool afterImage;
    };
    // In the fax case the header's height is 0xFFFFFFFF, so the image is complete only once NEWLEN
    // lowers it to 2, which the one stripe already read covers. That NEWLEN still counts as inside
    // the image, hence afterImage is false. In the last two cases the header's 6 rows were already
    // complete before NEWLEN came.
    const Case cases[] = {
        {"before the stripe of the new last row", join({header(VLENGTH), newlen(3), stripe(), comment("end")}), 3, 1,
         false},
        {"after the stripe of the new last row (fax)", join({header(VLENGTH, 8, 0xFFFFFFFF), stripe(), newlen(2)}), 2, 1,
         false},
        {"after the header's last stripe", join({header(VLENGTH), stripe(), stripe(), newlen(5), comment("x")}), 5, 2,
         true},
        {"after it, to the same height", join({header(VLENGTH), stripe(), stripe(), newlen(6)}), 6, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MarkerScan scan = scanOf(c.stream);
        EXPECT_EQ(int(scan.ending), int(StreamEnding::Complete));
        // The scan must take in the NEWLEN and any comment behind it, leaving nothing trailing.
        EXPECT_EQ(scan.streamEnd, c.stream.size());
        EXPECT_EQ(scan.height, c.height);
        EXPECT_EQ(scan.entities, c.entities);
        EXPECT_EQ(scan.newlens, 1u);
        EXPECT_EQ(scan.newlenValue, c.height);
        EXPECT_EQ(scan.newlenAfterImage, c.afterImage);
    }
}

// The facts on the way, and every segment shown to the visitor in order.
TEST(MarkerScan, FactsAndSegments) {
    // A palette segment for one plane: length 12 covers the four bytes of the head and two entries
    // of four bytes, 18 bytes with marker and length.
    Bytes palette = segment(MARKER_COMMENT, be32(12));
    for (const char c : std::string("\x01JBG")) palette.push_back(uint8_t(c));
    palette.resize(palette.size() + 8, 0);
    Bytes many;
    // Odd turns move to 127, the limit set by this header's MX, and even ones to -100. Read as
    // unsigned, -100 would be 156 and lie beyond that limit.
    for (int i = 0; i < 64; ++i) many = join({many, atMove(i % 2 ? 127 : -100)});
    const Bytes stream = join({header(0, 127), palette, many, stripe(MARKER_SDRST), atMove(5), stripe(), comment("ab")});
    std::vector<ScanSegment> seen;
    MarkerScan scan;
    scanMarkers(stream.data(), stream.size(), &scan,
                [](void* context, const ScanSegment& s) { static_cast<std::vector<ScanSegment>*>(context)->push_back(s); },
                &seen);
    EXPECT_EQ(int(scan.ending), int(StreamEnding::Complete));
    EXPECT_TRUE(scan.palette);
    // The palette segment does not push the data start back: it stays right behind the header.
    EXPECT_EQ(scan.dataStart, BIH_SIZE);
    EXPECT_EQ(scan.entitiesEnded, 2u);
    EXPECT_EQ(scan.resets, 1u);
    // 64 before the first stripe and one before the second. The total may pass 64 because the
    // limit applies to each stripe separately.
    EXPECT_EQ(scan.atMoves, 65u);
    EXPECT_EQ(scan.atMoveFarthest, 127u);
    EXPECT_EQ(scan.comments, 2u);
    EXPECT_EQ(scan.commentsAfterImage, 1u);
    // Only the lengths the comments declare are added: 12 for the palette and 2 for "ab", without
    // markers and length fields.
    EXPECT_EQ(scan.commentBytes, 14u);
    // The closing comment takes 8 bytes and lies outside the image, though it still belongs to the
    // stream.
    EXPECT_EQ(scan.imageEnd, stream.size() - 8);
    // In order: the palette, 64 moves, the first stripe's end, one move, the second stripe's end
    // and the closing comment. Stripe ends are shown to the visitor like other segments, coded
    // bytes are not.
    ASSERT_EQ(seen.size(), 1u + 64 + 1 + 1 + 1 + 1);
    EXPECT_EQ(seen[0].code, MARKER_COMMENT);
    EXPECT_EQ(seen[0].offset, BIH_SIZE);
    EXPECT_EQ(seen[0].length, 18u);
    // Index 2 is the second move, the one made with i = 1.
    EXPECT_EQ(seen[2].tx, 127);
    EXPECT_EQ(seen.back().code, MARKER_COMMENT);
    EXPECT_EQ(seen.back().offset, stream.size() - 8);
    EXPECT_EQ(seen.back().value, 2u);
    EXPECT_TRUE(seen.back().afterImage);
    // The last stripe's own end marker still counts as part of the image; only what follows it is
    // after the image.
    EXPECT_FALSE(seen[seen.size() - 2].afterImage);

    // A 65th ATMOVE before one stripe's end is more than a decoder holds.
    const Bytes tooMany = join({header(0, 127), many, atMove(1), stripe(), stripe()});
    EXPECT_EQ(int(scanOf(tooMany).fault), int(ScanFault::AtMoveCount));
}

}  // namespace
