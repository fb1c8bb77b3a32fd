// Fax and printer streams: a height not known until NEWLEN, a stream that stops at a
// stripe's end, and pages taller than 65535 rows, built from an independent fixture
// and from the library's own encoder, cut and patched.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/lib/library_fixtures.h"

namespace {

constexpr int OPTIONS = 19;
constexpr int HEIGHT = 8;
constexpr uint8_t VLENGTH = 0x20;

void putBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
Bytes newlen(uint32_t height) {
    Bytes m = {0xFF, 0x05, 0, 0, 0, 0};
    putBE32(m, 2, height);
    return m;
}

Bytes decodeAll(const Bytes& stream, int* result, uint32_t* height) {
    void* out = nullptr;
    size_t size = 0;
    jbc_info info = sizedInfo();
    *result = jbc_decode_alloc(stream.data(), stream.size(), &out, &size, &info);
    *height = info.height;
    Bytes pixels(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + (out ? size : 0));
    jbc_free(out);
    return pixels;
}

// The header says 0xFFFFFFFF ("not known yet") and NEWLEN gives the height, inside the
// last stripe or after it; both decode to the fixture's image.
TEST(FaxStream, UnknownHeightEndedByNewlen) {
    const Bytes original = readFile(fixturePath("text-default.jbg"));
    const Image expected = readNetpbm(fixturePath("text-default.expect.pbm"));
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "NEWLEN before the last SDNORM" : "NEWLEN after the last stripe");
        Bytes stream = original;
        stream[OPTIONS] |= VLENGTH;
        putBE32(stream, HEIGHT, 0xFFFFFFFF);
        const Bytes marker = newlen(expected.height);
        stream.insert(inside ? stream.end() - 2 : stream.end(), marker.begin(), marker.end());

        jbc_info info = sizedInfo();
        ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
        EXPECT_EQ(info.header_height, JBC_UNKNOWN_HEIGHT);
        EXPECT_EQ(info.height, expected.height);
        EXPECT_EQ(info.end, uint32_t(JBC_END_COMPLETE));

        int result = 0;
        uint32_t height = 0;
        EXPECT_EQ(decodeAll(stream, &result, &height), expected.pixels);
        EXPECT_EQ(result, JBC_OK);
        EXPECT_EQ(height, expected.height);
        const Streamed streamed = decodeStreamed(stream, {5, 64});
        EXPECT_EQ(streamed.result, JBC_OK);
        EXPECT_EQ(streamed.height, expected.height);
        ASSERT_GE(streamed.pixels.size(), expected.pixels.size());
        EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), streamed.pixels.begin()));
        // A whole decode into a buffer cannot be sized for such a stream.
        Bytes buffer(expected.pixels.size());
        EXPECT_EQ(jbc_decode(stream.data(), stream.size(), buffer.data(), buffer.size(), nullptr), JBC_ERR_HEIGHT);
    }
}

// A stream of unknown height that stops after a complete stripe, without NEWLEN: the
// library says so, and the rows of the stripes that came stand.
TEST(FaxStream, StopAtAStripeEndIsToldApart) {
    const uint32_t width = 64, height = 40, l0 = 8;
    Bytes pixels(jbc_row_bytes(width, 1) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251 < 60 ? 0xF0 : 0);
    Bytes stream = encodeWhole(pixels, width, height, 1,
                               {{JBC_ENC_PROFILE, JBC_PROFILE_FAX}, {JBC_ENC_ROWS_PER_STRIPE, l0}, {JBC_ENC_VARIABLE_LENGTH, 1}});
    ASSERT_FALSE(stream.empty());
    putBE32(stream, HEIGHT, 0xFFFFFFFF);

    jbc_info info = sizedInfo();
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
    EXPECT_EQ(info.end, uint32_t(JBC_END_STRIPE));
    int result = 0;
    uint32_t decodedHeight = 0;
    const Bytes decoded = decodeAll(stream, &result, &decodedHeight);
    EXPECT_EQ(result, JBC_ERR_STRIPE_END);
    EXPECT_EQ(decoded, pixels);

    const Bytes cut(stream.begin(), stream.end() - 3);
    EXPECT_EQ(decodeStreamed(cut, {4096}).result, JBC_ERR_TRUNCATED);
}

// A page of 76800 rows and 600 stripes, each stripe the same coded stripe ended by
// SDRST (so each decodes alone); the toolkit's module would refuse its height.
TEST(FaxStream, PagesTallerThan65535Rows) {
    const uint32_t width = 1728, rows = 128, copies = 600;
    Bytes stripe(jbc_row_bytes(width, 1) * rows, 0);
    for (uint32_t y = 0; y < rows; ++y) stripe[y * 216 + y % 200] = uint8_t(0xC3 ^ y);
    const Bytes single = encodeWhole(stripe, width, rows, 1, {{JBC_ENC_PROFILE, JBC_PROFILE_FAX}});
    ASSERT_GT(single.size(), 22u);
    ASSERT_EQ(single[single.size() - 2], 0xFF);
    ASSERT_EQ(single[single.size() - 1], 0x02);

    Bytes stream(single.begin(), single.begin() + 20);
    putBE32(stream, HEIGHT, rows * copies);
    for (uint32_t k = 0; k < copies; ++k) {
        stream.insert(stream.end(), single.begin() + 20, single.end());
        stream.back() = 0x03;  // SDRST
    }
    jbc_info info = sizedInfo();
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
    EXPECT_EQ(info.height, rows * copies);
    EXPECT_EQ(info.stripes, copies);
    EXPECT_EQ(info.end, uint32_t(JBC_END_COMPLETE));
    const Streamed streamed = decodeStreamed(stream, {65536});
    EXPECT_EQ(streamed.result, JBC_OK);
    ASSERT_EQ(streamed.rows, rows * copies);
    for (uint32_t k = 0; k < copies; ++k) {
        ASSERT_TRUE(std::equal(stripe.begin(), stripe.end(), streamed.pixels.begin() + long(k) * long(stripe.size())))
            << "stripe " << k;
    }
}

}  // namespace
