// Streams another encoder may write, read by the library: an adaptive pixel allowed up
// to MX 127, zero bytes left before a stripe's end marker, COMMENT and NEWLEN segments
// after the last stripe. The stream's facts (jbc_get_info, from the one marker scan)
// and what the decoders give agree on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/lib/library_fixtures.h"

namespace {

constexpr size_t HEADER = 20;
constexpr int HEIGHT = 8;
constexpr int MX = 16;
constexpr int OPTIONS = 19;
constexpr uint8_t VLENGTH = 0x20;

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes segment(uint8_t code, const Bytes& parameters) {
    Bytes s{0xFF, code};
    s.insert(s.end(), parameters.begin(), parameters.end());
    return s;
}
Bytes comment(const std::string& text) {
    Bytes p = be32(uint32_t(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    return segment(0x07, p);
}
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The stripe ends (ESC SDNORM / ESC SDRST) of a stream whose segments are walked by
// their lengths; its text stays apart from the marker scan it checks.
std::vector<size_t> stripeEnds(const Bytes& s) {
    std::vector<size_t> ends;
    for (size_t i = HEADER; i + 1 < s.size();) {
        if (s[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t code = s[i + 1];
        if (code == 0x02 || code == 0x03) ends.push_back(i);
        const size_t head = code == 0x05 ? 6 : code == 0x06 ? 8 : code == 0x07 ? 6 : 2;
        i += head + (code == 0x07 ? (size_t(s[i + 2]) << 24 | size_t(s[i + 3]) << 16 | size_t(s[i + 4]) << 8 | s[i + 5]) : 0);
    }
    return ends;
}

struct Decoded {
    int result = 0;
    uint32_t height = 0;
    Bytes pixels;
    jbc_info info = sizedInfo();
};
Decoded decodeWhole(const Bytes& stream) {
    Decoded d;
    void* out = nullptr;
    size_t size = 0;
    d.result = jbc_decode_alloc(stream.data(), stream.size(), &out, &size, &d.info);
    d.height = d.info.height;
    d.pixels.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + (out ? size : 0));
    jbc_free(out);
    return d;
}

TEST(AcceptedStreams, ZeroBytesBeforeStripeEndsAndMx127) {
    for (const char* name : {"text-default", "text-sdrst", "gray4-order3", "schematic-layers3"}) {
        for (bool wideMx : {false, true}) {
            SCOPED_TRACE(std::string(name) + (wideMx ? ", MX 127" : ""));
            const std::vector<Fixture> all = fixtures();
            const Fixture& f = *std::find_if(all.begin(), all.end(), [&](const Fixture& x) { return x.name == name; });
            const Image expected = readNetpbm(fixturePath(f.expected));
            Bytes stream = readFile(fixturePath(f.name + ".jbg"));
            const std::vector<size_t> ends = stripeEnds(stream);
            ASSERT_FALSE(ends.empty());
            for (size_t i = ends.size(); i-- > 0;) stream.insert(stream.begin() + long(ends[i]), 8, 0);
            if (wideMx) {
                // MX 127 with a move to 127 for a row no stripe has: the stream stays the same image.
                stream[MX] = 127;
                const Bytes move = segment(0x06, {0, 0, 0xFF, 0xFF, 127, 0});
                stream.insert(stream.begin() + long(ends[0]) + 8 + 2, move.begin(), move.end());
            }
            jbc_info info = sizedInfo();
            ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
            EXPECT_EQ(info.end, uint32_t(JBC_END_COMPLETE));
            const Decoded whole = decodeWhole(stream);
            EXPECT_EQ(whole.result, JBC_OK);
            EXPECT_EQ(whole.pixels, expected.pixels);
            const Streamed streamed = decodeStreamed(stream, {1, 7, 64});
            EXPECT_EQ(streamed.result, JBC_OK);
            EXPECT_EQ(streamed.pixels, expected.pixels);
        }
    }
}

// After the last stripe the header's height gives: what belongs to the stream, and what
// the height is then, told alike by the scan and by both decoders.
TEST(AcceptedStreams, SegmentsAfterTheLastStripe) {
    Bytes base = readFile(fixturePath("text-default.jbg"));  // 97 x 61
    base[OPTIONS] |= VLENGTH;
    const Image expected = readNetpbm(fixturePath("text-default.expect.pbm"));
    const size_t rowBytes = (expected.width + 7) / 8;
    struct Case {
        const char* what;
        Bytes after;
        int result;
        uint32_t end;
        size_t streamBytes;  // after the base stream
        uint32_t height;
    };
    const Case cases[] = {
        {"a comment", comment("scanned 2027"), JBC_OK, JBC_END_COMPLETE, 18, 61},
        {"a comment, then other bytes", join(comment("x"), {0x0D, 0x0A}), JBC_OK, JBC_END_TRAILING, 7, 61},
        {"NEWLEN: the height the stream really has", segment(0x05, be32(50)), JBC_OK, JBC_END_COMPLETE, 6, 50},
        {"NEWLEN, a comment, other bytes", join(join(segment(0x05, be32(40)), comment("")), {0x00}), JBC_OK,
         JBC_END_TRAILING, 12, 40},
        {"NEWLEN above the height", segment(0x05, be32(62)), JBC_ERR_DATA, JBC_END_DAMAGED, 0, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = join(base, c.after);
        jbc_info info = sizedInfo();
        const int known = jbc_get_info(stream.data(), stream.size(), &info);
        EXPECT_EQ(known, c.result == JBC_OK ? JBC_OK : JBC_ERR_DATA);
        EXPECT_EQ(info.end, c.end);
        EXPECT_EQ(info.stream_bytes, base.size() + c.streamBytes);
        EXPECT_EQ(info.height, c.height);

        const Decoded whole = decodeWhole(stream);
        EXPECT_EQ(whole.result, c.result);
        if (c.result != JBC_OK) continue;
        EXPECT_EQ(whole.height, c.height);
        EXPECT_EQ(whole.pixels, Bytes(expected.pixels.begin(), expected.pixels.begin() + long(c.height * rowBytes)));
        const Streamed streamed = decodeStreamed(stream, {1, 3, 4096});
        EXPECT_EQ(streamed.result, JBC_OK);
        EXPECT_EQ(streamed.height, c.height);
    }
}

}  // namespace
