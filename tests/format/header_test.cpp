// Header acceptance rules, the end-marker rule and the stripe order table.
#include <gtest/gtest.h>

#include <string>

#include "abi/host_records.h"
#include "format/header.h"
#include "format/markers.h"
#include "format/stripe_order.h"
#include "tests/support/jbig_files.h"

namespace {

// One edit of an otherwise accepted header and the code validateHeader must return for it.
struct HeaderCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(HeaderFields&);
    int32_t expected;
};

// The first row shows that the unchanged fields pass, so a refusal further down comes from the
// fields its row sets. L0 is held against YD by one byte each, bits 8 to 15: 300 with 256 compares
// 1 with 1 and passes, 512 with 511 compares 2 with 1 and fails, 255 with 1 compares 0 with 0 and
// passes. Rows such as XD 0x01000010 have acceptable low 16 bits, so they fail unless the upper
// bytes are looked at too.
const HeaderCase headerCases[] = {
    {"the header this module writes", [](HeaderFields&) {}, FLT_SUCCESS},
    {"fill byte 1", [](HeaderFields& f) { f.fill = 1; }, FLT_ERR_FORMAT},
    {"fill byte 0x80", [](HeaderFields& f) { f.fill = 0x80; }, FLT_ERR_FORMAT},
    {"Order 0", [](HeaderFields& f) { f.order = 0; }, FLT_SUCCESS},
    {"Order 1 (SMID alone) passes here; loading refuses it", [](HeaderFields& f) { f.order = 1; }, FLT_SUCCESS},
    {"Order 2", [](HeaderFields& f) { f.order = 2; }, FLT_SUCCESS},
    {"Order SEQ", [](HeaderFields& f) { f.order = 4; }, FLT_ERR_FORMAT},
    {"Order SEQ ILEAVE", [](HeaderFields& f) { f.order = 6; }, FLT_ERR_FORMAT},
    {"Order HITOLO", [](HeaderFields& f) { f.order = 8; }, FLT_ERR_FORMAT},
    {"Order unused bit 0x10", [](HeaderFields& f) { f.order = 0x13; }, FLT_ERR_FORMAT},
    {"Order unused bit 0x80", [](HeaderFields& f) { f.order = 0x80; }, FLT_ERR_FORMAT},
    {"every defined option", [](HeaderFields& f) { f.options = 0x7F; }, FLT_SUCCESS},
    {"Options unused bit 0x80", [](HeaderFields& f) { f.options = 0x80; }, FLT_ERR_FORMAT},
    {"L0 65535 (with YD 65535)", [](HeaderFields& f) { f.L0 = 65535; f.YD = 65535; }, FLT_SUCCESS},
    {"L0 65536", [](HeaderFields& f) { f.L0 = 65536; f.YD = 65535; }, FLT_ERR_FORMAT},
    {"L0 byte 12 set", [](HeaderFields& f) { f.L0 = 0x01000001; }, FLT_ERR_FORMAT},
    {"XD 65535", [](HeaderFields& f) { f.XD = 65535; }, FLT_SUCCESS},
    {"XD 65536", [](HeaderFields& f) { f.XD = 65536; }, FLT_ERR_FORMAT},
    {"XD byte 4 set", [](HeaderFields& f) { f.XD = 0x01000010; }, FLT_ERR_FORMAT},
    {"YD 65535", [](HeaderFields& f) { f.YD = 65535; }, FLT_SUCCESS},
    {"YD 65536", [](HeaderFields& f) { f.YD = 65536; }, FLT_ERR_FORMAT},
    {"YD byte 8 set", [](HeaderFields& f) { f.YD = 0x80000010; }, FLT_ERR_FORMAT},
    {"XD 0", [](HeaderFields& f) { f.XD = 0; }, FLT_ERR_FORMAT},
    {"YD 0", [](HeaderFields& f) { f.YD = 0; }, FLT_ERR_FORMAT},
    {"L0 0", [](HeaderFields& f) { f.L0 = 0; }, FLT_ERR_FORMAT},
    {"XD 1, YD 1, L0 1", [](HeaderFields& f) { f.XD = 1; f.YD = 1; f.L0 = 1; }, FLT_SUCCESS},
    {"P 0", [](HeaderFields& f) { f.P = 0; }, FLT_ERR_FORMAT},
    {"D below DL", [](HeaderFields& f) { f.DL = 3; f.D = 2; }, FLT_ERR_FORMAT},
    {"DL equal to D", [](HeaderFields& f) { f.DL = 2; f.D = 2; }, FLT_SUCCESS},
    {"D 255", [](HeaderFields& f) { f.D = 255; }, FLT_SUCCESS},
    {"L0 300 with YD 256: only byte 14 against byte 10", [](HeaderFields& f) { f.L0 = 300; f.YD = 256; }, FLT_SUCCESS},
    {"L0 512 with YD 511", [](HeaderFields& f) { f.L0 = 512; f.YD = 511; }, FLT_ERR_FORMAT},
    {"L0 256 with YD 255", [](HeaderFields& f) { f.L0 = 256; f.YD = 255; }, FLT_ERR_FORMAT},
    {"L0 255 with YD 1", [](HeaderFields& f) { f.L0 = 255; f.YD = 1; }, FLT_SUCCESS},
    {"MX 32", [](HeaderFields& f) { f.MX = 32; }, FLT_SUCCESS},
    {"MX 33", [](HeaderFields& f) { f.MX = 33; }, FLT_ERR_FORMAT},
    {"MX 255", [](HeaderFields& f) { f.MX = 255; }, FLT_ERR_FORMAT},
    {"MY 1", [](HeaderFields& f) { f.MY = 1; }, FLT_ERR_FORMAT},
    {"MY 255", [](HeaderFields& f) { f.MY = 255; }, FLT_ERR_FORMAT},
};

TEST(ValidateHeader, AcceptanceRules) {
    for (const HeaderCase& c : headerCases) {
        // Fresh fields for each row, so that one row's change does not carry over into the next.
        HeaderFields f;
        c.change(f);
        const auto h = headerBytes(f);
        EXPECT_EQ(validateHeader(h.data()), c.expected) << c.what;
    }
}

TEST(ValidateHeader, BitsPerPixel) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int p = 0; p < 256; ++p) {
        HeaderFields f;
        f.P = uint8_t(p);
        // Depths 1 to 8 all pass; above 8 there are gaps, so 9 to 11 and 13 to 15 are refused.
        const bool accepted = (p >= 1 && p <= 8) || p == 12 || p == 16 || p == 24 || p == 32;
        EXPECT_EQ(validateHeader(headerBytes(f).data()), accepted ? FLT_SUCCESS : FLT_ERR_FORMAT) << "P " << p;
    }
}

// No separate signature check is needed for this result: read as header fields, the eight bytes
// give DL 0xD0 above D 0xCF, P 17 and fill byte 0xE0, and each of these is refused by itself in
// the tests above.
TEST(ValidateHeader, CompoundFileSignatureIsRefused) {
    const uint8_t ole2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    auto h = headerBytes(HeaderFields{});
    for (int i = 0; i < 8; ++i) h[i] = ole2[i];
    EXPECT_EQ(validateHeader(h.data()), FLT_ERR_FORMAT);
}

TEST(ValidateHeader, ReadsNoMoreThanTwentyBytes) {
    // The header sits at the very end of an allocation: bytes after it are never looked at.
    const auto h = headerBytes(HeaderFields{});
    // A heap block of exactly BIH_SIZE bytes lets a memory checker such as AddressSanitizer report
    // a read past the header. Without one, the test still checks the result but would probably not
    // notice such a read.
    auto* exact = new uint8_t[BIH_SIZE];
    for (uint32_t i = 0; i < BIH_SIZE; ++i) exact[i] = h[i];
    EXPECT_EQ(validateHeader(exact), FLT_SUCCESS);
    delete[] exact;
}

TEST(BigEndian, ReadAndWrite) {
    // Four different bytes, two of them above 0x7F, show both a wrong byte order and a sign
    // extension while the value is put together.
    const uint8_t bytes[4] = {0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(readBE32(bytes), 0x1234ABCDu);
    uint8_t out[4] = {};
    writeBE32(out, 0xFEDCBA98u);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[1], 0xDC);
    EXPECT_EQ(out[2], 0xBA);
    EXPECT_EQ(out[3], 0x98);
}

// Both bytes must match: 0xFF followed by 0x02 or 0x03 passes, while the same second byte after
// 0x00 or 0xFE does not.
TEST(EndMarker, OnlyStripeEndsPass) {
    struct Case {
        uint8_t a, b;
        bool passes;
    } cases[] = {{0xFF, 0x02, true}, {0xFF, 0x03, true}, {0xFF, 0x04, false}, {0xFF, 0x00, false},
                 {0xFF, 0x01, false}, {0xFF, 0x05, false}, {0x00, 0x02, false}, {0xFE, 0x02, false}};
    for (const Case& c : cases) {
        const uint8_t two[2] = {c.a, c.b};
        // The casts make a failure print numbers; a uint8_t would go to the stream as a character.
        EXPECT_EQ(isStripeEndMarker(two), c.passes) << int(c.a) << " " << int(c.b);
    }
}

TEST(StripeOrder, NestingOfTheLoops) {
    // Loops outermost first, as T.82 orders them for 4 SEQ + 2 ILEAVE + SMID
    // (s = stripe, d = layer, p = plane); empty where not allowed.
    const char* nesting[8] = {"pds", "", "dps", "dsp", "spd", "psd", "sdp", ""};
    for (int index = 0; index < 8; ++index) {
        const std::string loops = nesting[index];
        for (int loop = 0; loop < 3; ++loop) {
            const char name = "sdp"[loop];
            // The position of a letter in the string is the depth of its loop, 0 being outermost.
            // Index 2, "dps", therefore expects stripe 2, layer 0 and plane 1. A combination that
            // is not allowed has -1 in all three columns.
            const int8_t expected = loops.empty() ? -1 : int8_t(loops.find(name));
            EXPECT_EQ(StripeOrderTable[index][loop], expected) << "index " << index << " loop " << name;
        }
        EXPECT_EQ(isStripeOrderAllowed(uint8_t(index)), !loops.empty()) << index;
    }
    // The letters "sdp" above are taken by column number, so these constants must keep the same
    // order or the table would be read with its loops exchanged.
    EXPECT_EQ(LOOP_STRIPE, 0);
    EXPECT_EQ(LOOP_LAYER, 1);
    EXPECT_EQ(LOOP_PLANE, 2);
}

TEST(PaletteSegment, TagIsRecognisedAtBytesSevenToNine) {
    uint8_t head[PALETTE_HEAD_LENGTH] = {0xFF, 0x07, 0, 0, 0, 0x44, 0x5A, 'J', 'B', 'G'};
    EXPECT_TRUE(isPaletteTag(head));
    // One changed letter at the end of the tag is enough for a refusal, so all of bytes 7 to 9
    // must be compared up to the last.
    head[9] = 'H';
    EXPECT_FALSE(isPaletteTag(head));
    EXPECT_EQ(PALETTE_HEAD_HOSTBYTE, 6);
}

}  // namespace
