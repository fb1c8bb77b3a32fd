// The library's face on the independent fixtures: whole and streamed decoding at
// every layer and at any split, encoding round trips, limits checked before any
// memory is taken, arguments, and the result texts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <random>
#include <set>
#include <thread>

#include "tests/lib/library_fixtures.h"

namespace {

// A whole decode into the library's block with a decoder set to the layer; info gets
// the delivered layer's size.
Bytes decodeWhole(const Bytes& stream, uint32_t layer, int* result, jbc_info* info) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    // Callers pass either a layer index counted from 0 or JBC_LAYER_FULL; the setting has to be
    // made before the decode, since a decoder that has been fed refuses changes.
    jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    void* out = nullptr;
    size_t size = 0;
    *result = jbc_decoder_decode_alloc(decoder, stream.data(), stream.size(), &out, &size);
    if (info) {
        *info = sizedInfo();
        jbc_decoder_get_info(decoder, info);
        // The order matters: jbc_decoder_get_info fills the record from the stream, and this call
        // then replaces width and height with those of the layer delivered. The other way round
        // the layer's size would be overwritten.
        jbc_decoder_get_output(decoder, &info->width, &info->height, nullptr);
    }
    jbc_decoder_free(decoder);
    // The pixels are copied before the library's block is released below. With no block the length
    // is taken as 0, so a failed decode gives an empty vector.
    Bytes pixels(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + (out ? size : 0));
    jbc_free(out);
    return pixels;
}

// A whole decode into the caller's rows, stride bytes apart.
int decodeInto(const Bytes& stream, uint32_t layer, Bytes& buffer, size_t stride, size_t size) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    // The size is passed apart from buffer.size(), so a test can declare fewer bytes than the
    // vector really holds and see where the library draws the line. The tests pass stride 0 for
    // rows packed without gaps.
    const int result = jbc_decoder_decode(decoder, stream.data(), stream.size(), buffer.data(), stride, size);
    jbc_decoder_free(decoder);
    return result;
}

// Every fixture and every layer it has an image of: the whole decode, the decode into
// the caller's buffer and the streamed one at random splits give the expected pixels.
TEST(Library, EveryFixtureAndLayerDecodesToItsImage) {
    // A fixed seed makes the block sizes the same on each run, so a failing split can be repeated.
    std::mt19937 random(7);
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const Bytes stream = readFile(fixturePath(f.name + ".jbg"));
        std::vector<std::string> images = f.layers;
        // A fixture that lists no layer images is run once, against its full-size image.
        if (images.empty()) images.push_back(f.expected);
        for (uint32_t layer = 0; layer < images.size(); ++layer) {
            SCOPED_TRACE(images[layer]);
            const Image expected = readNetpbm(fixturePath(images[layer]));
            int result = 0;
            jbc_info info = sizedInfo();
            // With layer images the loop index is the layer itself, as layers[d] is the image of
            // layer d. Without them the loop runs once and asks for the full size.
            const uint32_t asked = f.layers.empty() ? JBC_LAYER_FULL : layer;
            EXPECT_EQ(decodeWhole(stream, asked, &result, &info), expected.pixels);
            EXPECT_EQ(result, JBC_OK);
            EXPECT_EQ(info.width, expected.width);
            EXPECT_EQ(info.height, expected.height);

            // Three bytes more than needed must be accepted, while the last call on this buffer
            // declares one byte less than the image and must be refused.
            Bytes buffer(expected.pixels.size() + 3, 0xAA);
            EXPECT_EQ(decodeInto(stream, asked, buffer, 0, buffer.size()), JBC_OK);
            EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), buffer.begin()));
            EXPECT_EQ(decodeInto(stream, asked, buffer, 0, expected.pixels.size() - 1), JBC_ERR_BUFFER);
            // Rows of the caller's, further apart than a row: each lands at its place,
            // the bytes between them untouched.
            const size_t rowBytes = expected.pixels.size() / expected.height;
            // The last row needs no gap after it, so the least size is stride * height - 5. With
            // rows of 10 bytes and a height of 3, the stride is 15, the vector holds 45 bytes and
            // 40 are enough; declaring 39, as the last call on this buffer does, gives
            // JBC_ERR_BUFFER.
            const size_t stride = rowBytes + 5;
            Bytes spaced(stride * expected.height, 0xAA);
            ASSERT_EQ(decodeInto(stream, asked, spaced, stride, spaced.size() - 5), JBC_OK);
            for (uint32_t y = 0; y < expected.height; ++y) {
                ASSERT_TRUE(std::equal(spaced.begin() + long(y * stride), spaced.begin() + long(y * stride + rowBytes),
                                       expected.pixels.begin() + long(y * rowBytes)));
                // This looks at the first byte of the gap after each row. For the last row that
                // byte lies just past the size declared to the decoder, so it also shows a write
                // beyond the end.
                ASSERT_EQ(spaced[y * stride + rowBytes], 0xAA);
            }
            EXPECT_EQ(decodeInto(stream, asked, spaced, stride, spaced.size() - 6), JBC_ERR_BUFFER);

            std::vector<size_t> blocks;
            // Sixteen sizes from 1 to 97 bytes, used in turn until the stream is through.
            for (int i = 0; i < 16; ++i) blocks.push_back(1 + random() % 97);
            const Streamed streamed = decodeStreamed(stream, blocks, asked);
            EXPECT_EQ(streamed.result, JBC_OK);
            EXPECT_EQ(streamed.pixels, expected.pixels);
        }
    }
}

// One fixture split at every offset into two blocks, and fed a byte at a time.
TEST(Library, AnySplitGivesTheSamePixels) {
    for (const char* name : {"text-default", "gray4-layers2", "text-comment"}) {
        SCOPED_TRACE(name);
        const Bytes stream = readFile(fixturePath(std::string(name) + ".jbg"));
        // The lambda runs at once and returns a copy, because the vector from fixtures() is a
        // temporary that is gone after the loop.
        const Fixture f = [&] {
            for (const Fixture& x : fixtures())
                if (x.name == name) return x;
            return Fixture{};
        }();
        const Image expected = readNetpbm(fixturePath(f.expected));
        EXPECT_EQ(decodeStreamed(stream, {1}).pixels, expected.pixels);
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            // The second size is larger than what is left after the cut, so the rest goes in as
            // one block. The cut runs from 1 to size - 1, which keeps both blocks non-empty.
            const Streamed s = decodeStreamed(stream, {cut, stream.size()});
            ASSERT_EQ(s.pixels, expected.pixels) << "split at " << cut;
            ASSERT_EQ(s.result, JBC_OK);
        }
    }
}

// What the header says, and how the stream ends, read without decoding.
TEST(Library, InfoTellsHowTheStreamEnds) {
    const Bytes stream = readFile(fixturePath("text-default.jbg"));
    jbc_info info = sizedInfo();
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
    EXPECT_EQ(info.end, uint32_t(JBC_END_COMPLETE));
    EXPECT_EQ(info.stream_bytes, stream.size());
    EXPECT_EQ(info.layers, 1u);
    EXPECT_EQ(info.bits_per_pixel, 1u);

    // A byte after the end is no error for the scan: it still returns JBC_OK, reports the end as
    // trailing, and stream_bytes stays at the length without the extra byte.
    Bytes trailing = stream;
    trailing.push_back('\n');
    ASSERT_EQ(jbc_get_info(trailing.data(), trailing.size(), &info), JBC_OK);
    EXPECT_EQ(info.end, uint32_t(JBC_END_TRAILING));
    EXPECT_EQ(info.stream_bytes, stream.size());

    // With the last five bytes gone jbc_get_info still returns JBC_OK, because the header can be
    // read; only info.end tells of the cut. The decoder, which needs the data, returns
    // JBC_ERR_TRUNCATED for the same bytes.
    const Bytes cut(stream.begin(), stream.begin() + long(stream.size()) - 5);
    ASSERT_EQ(jbc_get_info(cut.data(), cut.size(), &info), JBC_OK);
    EXPECT_EQ(info.end, uint32_t(JBC_END_CUT));
    EXPECT_EQ(decodeStreamed(cut, {4096}).result, JBC_ERR_TRUNCATED);

    // Segments the decoder refuses are found by the scan too.
    const struct {
        const char* what;
        Bytes segment;
    } damaged[] = {
        {"a marker code the format has not", {0xFF, 0x09}},
        {"NEWLEN without VLENGTH", {0xFF, 0x05, 0, 0, 0, 10}},
        {"ATMOVE beyond MX", {0xFF, 0x06, 0, 0, 0, 0, 100, 0}},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        // The bad segment goes in right after the 20-byte header, with the rest of the stream
        // behind it. The scan must therefore stop at offset 20, which is what stream_bytes is
        // compared with.
        Bytes bad(stream.begin(), stream.begin() + 20);
        bad.insert(bad.end(), d.segment.begin(), d.segment.end());
        bad.insert(bad.end(), stream.begin() + 20, stream.end());
        ASSERT_EQ(jbc_get_info(bad.data(), bad.size(), &info), JBC_ERR_DATA);
        EXPECT_EQ(info.end, uint32_t(JBC_END_DAMAGED));
        EXPECT_EQ(info.stream_bytes, 20u);
        EXPECT_EQ(decodeStreamed(bad, {4096}).result, JBC_ERR_DATA);
    }

    // One byte less than the header's 20 is too short even for the scan, unlike the cut stream
    // above, whose header is whole.
    EXPECT_EQ(jbc_get_info(stream.data(), 19, &info), JBC_ERR_TRUNCATED);
    Bytes broken = stream;
    broken[3] = 1;  // the fill byte
    EXPECT_EQ(jbc_get_info(broken.data(), broken.size(), &info), JBC_ERR_FORMAT);
    EXPECT_EQ(decodeStreamed(broken, {4096}).result, JBC_ERR_FORMAT);
}

// Round trips through the encoder: one bit at 1, 2 and 4 layers, gray depths, the
// settings the encoder takes.
TEST(Library, EncodedImagesDecodeBack) {
    struct Case {
        uint32_t bits, layers, width, height;
        uint32_t tp, twoLine, mx, l0;
    };
    const Case cases[] = {
        {1, 1, 97, 61, 1, 0, 8, 0},  {1, 2, 97, 61, 1, 0, 8, 0},  {1, 4, 200, 130, 1, 0, 8, 0},
        {1, 1, 64, 64, 0, 1, 0, 5},  {1, 3, 64, 64, 0, 1, 32, 2}, {4, 1, 45, 33, 1, 0, 8, 0},
        {8, 2, 40, 30, 1, 0, 8, 0},  {12, 1, 19, 13, 1, 0, 8, 0}, {16, 2, 40, 24, 1, 0, 8, 0},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.layers << " layers, " << c.width << "x" << c.height);
        const size_t rowBytes = jbc_row_bytes(c.width, c.bits);
        // The vector starts as zeros, so the bits after the last pixel of a row stay 0. A one-bit
        // row of 97 pixels takes 13 bytes and leaves 7 such bits, and the decoded rows are
        // compared as whole bytes.
        Bytes pixels(rowBytes * c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                // Shapes with edges, so that every kind of context occurs.
                const uint32_t v = ((x / 7 + y / 5) % 3 == 0 ? 1u : 0u) ^ (random() % 23 == 0 ? 1u : 0u);
                // Where v is set, a gray sample lies at the top of the range: for 4 bits 15, 14 or
                // 13, by x % 3. Elsewhere it is x * y cut to the depth, so x = 5, y = 7 gives 35 %
                // 16 = 3. Both stay below 1 << bits.
                const uint32_t sample = c.bits == 1 ? v : (v ? (1u << c.bits) - 1 - x % 3 : (x * y) % (1u << c.bits));
                if (c.bits == 1) {
                    // The leftmost pixel is the highest bit of its byte: x = 10 sets bit 0x80 >> 2
                    // = 0x20 of byte 1.
                    if (v) pixels[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
                } else if (jbc_sample_bytes(c.bits) == 1) {
                    pixels[y * rowBytes + x] = uint8_t(sample);
                } else {
                    // Samples of two bytes are copied in the machine's own order, as the library
                    // takes and returns them; memcpy avoids writing through a cast pointer into a
                    // byte array.
                    const uint16_t s = uint16_t(sample);
                    std::memcpy(&pixels[y * rowBytes + 2 * x], &s, 2);
                }
            }
        }
        const Params settings{{JBC_ENC_LAYERS, c.layers},
                              {JBC_ENC_TYPICAL_PREDICTION, c.tp},
                              {JBC_ENC_TWO_LINE_TEMPLATE, c.twoLine},
                              {JBC_ENC_MAX_AT_OFFSET, c.mx},
                              {JBC_ENC_ROWS_PER_STRIPE, c.l0}};
        int result = 0;
        const Bytes stream = encodeWhole(pixels, c.width, c.height, c.bits, settings, &result);
        ASSERT_EQ(result, JBC_OK);
        jbc_info info = sizedInfo();
        ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
        EXPECT_EQ(info.layers, c.layers);
        EXPECT_EQ(info.has_palette, 0u);
        EXPECT_EQ(info.end, uint32_t(JBC_END_COMPLETE));
        EXPECT_EQ(decodeWhole(stream, JBC_LAYER_FULL, &result, nullptr), pixels);
        EXPECT_EQ(result, JBC_OK);
        EXPECT_EQ(decodeStreamed(stream, {13, 1, 200}).pixels, pixels);
    }
}

// Rows pushed in pieces of any size, from rows further apart than a row, and the
// stream through the write callback: the bytes the encoder writes for all rows at once.
TEST(Library, RowsPushedInPiecesGiveTheSameStream) {
    struct Case {
        uint32_t bits, layers, width, height, l0;
    };
    std::mt19937 random(11);
    for (const Case& c : {Case{1, 1, 300, 200, 0}, Case{1, 4, 300, 200, 0}, Case{8, 1, 64, 90, 5}, Case{1, 1, 40, 37, 1},
                          Case{16, 2, 40, 24, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.layers << " layers");
        const size_t rowBytes = jbc_row_bytes(c.width, c.bits);
        Bytes pixels(rowBytes * c.height);
        // Multiplying the index and keeping bits 13 to 20 of the product gives noise that is the
        // same on each run: i = 0 gives 0x00 and i = 1 gives 0xBB.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 13);
        // The cast keeps the low byte of the shifted mask. Width 300 leaves 4 pixels in the last
        // byte, and 0xFF00 >> 4 is 0x0FF0, so the mask is 0xF0. Width 40 fills its last byte, so
        // the shift is 8 and the mask 0xFF changes nothing.
        if (c.bits == 1)  // the bits after the last pixel 0, as the decoder gives them back
            for (uint32_t y = 0; y < c.height; ++y) pixels[y * rowBytes + rowBytes - 1] &= uint8_t(0xFF00u >> (c.width % 8 ? c.width % 8 : 8));
        const Params settings{{JBC_ENC_LAYERS, c.layers}, {JBC_ENC_ROWS_PER_STRIPE, c.l0}};
        const Bytes whole = encodeWhole(pixels, c.width, c.height, c.bits, settings);
        ASSERT_FALSE(whole.empty());

        const size_t stride = rowBytes + 3;
        // The three bytes between rows hold 0x5A rather than 0, so that an encoder which took them
        // for pixels would write a different stream.
        Bytes spaced(stride * c.height, 0x5A);
        for (uint32_t y = 0; y < c.height; ++y) std::memcpy(&spaced[y * stride], &pixels[y * rowBytes], rowBytes);
        Bytes streamed;
        // The callback appends to streamed through the opaque pointer, so that vector has to
        // outlive the encoder. The settings and the callback are given before jbc_encoder_start,
        // after which settings are refused.
        jbc_encoder* encoder = jbc_encoder_create(nullptr);
        for (const auto& [param, value] : settings) ASSERT_EQ(jbc_encoder_set_param(encoder, param, value), JBC_OK);
        ASSERT_EQ(jbc_encoder_set_write_callback(
                      encoder,
                      [](void* opaque, const void* data, size_t n) {
                          const uint8_t* b = static_cast<const uint8_t*>(data);
                          static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), b, b + n);
                          return 0;
                      },
                      &streamed),
                  JBC_OK);
        ASSERT_EQ(jbc_encoder_start(encoder, c.width, c.height, c.bits), JBC_OK);
        for (uint32_t y = 0; y < c.height;) {
            // The draw is 0 to 6, so a push of no rows happens too and must return JBC_OK. It
            // leaves y where it is and the loop draws again; the minimum keeps the last push
            // within the height.
            const uint32_t n = std::min<uint32_t>(c.height - y, uint32_t(random() % 7));
            ASSERT_EQ(jbc_encoder_push_rows(encoder, &spaced[y * stride], n, stride), JBC_OK);
            y += n;
        }
        // No row more than the height, and no finish twice.
        EXPECT_EQ(jbc_encoder_push_rows(encoder, pixels.data(), 1, 0), JBC_ERR_ARGUMENT);
        EXPECT_STRNE(jbc_encoder_error_detail(encoder), "");
        jbc_encoder_free(encoder);
        encoder = jbc_encoder_create(nullptr);
        for (const auto& [param, value] : settings) jbc_encoder_set_param(encoder, param, value);
        // The callback only appends, so the bytes of the first encoder have to go before the
        // second one starts. The comparison at the end is then of what the second encoder wrote,
        // fed one row at a time from the spaced rows.
        streamed.clear();
        jbc_encoder_set_write_callback(
            encoder,
            [](void* opaque, const void* data, size_t n) {
                const uint8_t* b = static_cast<const uint8_t*>(data);
                static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), b, b + n);
                return 0;
            },
            &streamed);
        ASSERT_EQ(jbc_encoder_start(encoder, c.width, c.height, c.bits), JBC_OK);
        for (uint32_t y = 0; y < c.height; ++y) ASSERT_EQ(jbc_encoder_push_rows(encoder, &spaced[y * stride], 1, stride), JBC_OK);
        EXPECT_EQ(jbc_encoder_finish(encoder), JBC_OK);
        EXPECT_EQ(jbc_encoder_finish(encoder), JBC_ERR_STATE);
        jbc_encoder_free(encoder);
        EXPECT_TRUE(streamed == whole);
    }
}

// An allocation pair that counts, and refuses above a cap.
struct CountingPair {
    // The sizes are those the library asked for, without the 16 bytes countingAlloc adds: largest
    // is the biggest single request, live the bytes now held, and peak the highest value live has
    // reached.
    size_t largest = 0;
    size_t live = 0;
    size_t peak = 0;
    // These are the addresses malloc returned, not the ones the library sees, which lie 16 bytes
    // further on.
    std::set<void*> blocks;
};
// The size is stored in 16 extra bytes before the block, because countingFree gets a pointer and
// no size. A request for 100 bytes takes 116 from malloc, adds 100 to live and returns the address
// 16 bytes in.
void* countingAlloc(void* opaque, size_t size) {
    CountingPair* pair = static_cast<CountingPair*>(opaque);
    if (size > pair->largest) pair->largest = size;
    void* block = std::malloc(size + 16);
    std::memcpy(block, &size, sizeof size);
    pair->live += size;
    if (pair->live > pair->peak) pair->peak = pair->live;
    pair->blocks.insert(block);
    return static_cast<uint8_t*>(block) + 16;
}
// This undoes countingAlloc, so it may only be given blocks from there: it steps back 16 bytes to
// the stored size and must read that before the memory is freed.
void countingFree(void* opaque, void* block) {
    CountingPair* pair = static_cast<CountingPair*>(opaque);
    void* base = static_cast<uint8_t*>(block) - 16;
    size_t size;
    std::memcpy(&size, base, sizeof size);
    pair->live -= size;
    pair->blocks.erase(base);
    std::free(base);
}

// Builds a bare 20-byte header with no stripe data behind it. The three sizes are written with the
// highest byte first, so 10000, which is 0x2710, becomes 00 00 27 10. Bytes 0, 3 and 17 stay 0.
Bytes header(uint32_t xd, uint32_t yd, uint32_t l0, uint8_t d = 0, uint8_t p = 1, uint8_t options = 0x08) {
    Bytes h(20, 0);
    h[1] = d;
    h[2] = p;
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    put(4, xd);
    put(8, yd);
    put(12, l0);
    h[16] = 8;
    h[18] = 3;
    h[19] = options;
    return h;
}

// Limits refuse a header before its memory is asked for; the caller's pair gets every
// block back.
TEST(Library, LimitsRefuseBeforeAllocating) {
    struct Case {
        Bytes head;
        uint64_t maxPixels, maxMemory;
        int expected;
    };
    // A limit of 0 is no limit, so the first case is judged by pixels alone, 100,000,000 against
    // 1,000,000, and the others by memory alone. A one-bit row of 60000 pixels is 7500 bytes:
    // three rows take 22,500 and fit in 1 MiB, while the whole page would take 450,000,000.
    const Case cases[] = {
        {header(10000, 10000, 128), 1000000, 0, JBC_ERR_LIMIT},          // pixels
        {header(60000, 60000, 128, 2), 0, 1 << 20, JBC_ERR_LIMIT},       // layers' memory
        {header(60000, 60000, 60000, 0, 8), 0, 1 << 20, JBC_ERR_LIMIT},  // gray stripes
        {header(60000, 60000, 128), 0, 1 << 20, JBC_OK},                 // three rows only
    };
    for (const Case& c : cases) {
        CountingPair pair;
        const jbc_allocator allocator{countingAlloc, countingFree, &pair};
        jbc_decoder* decoder = jbc_decoder_create(&allocator);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, int64_t(c.maxPixels)), JBC_OK);
        EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_MAX_MEMORY, int64_t(c.maxMemory)), JBC_OK);
        // Only the header is fed, so JBC_OK means that it was accepted and the decoder waits for
        // more.
        EXPECT_EQ(jbc_decoder_feed(decoder, c.head.data(), c.head.size(), nullptr), c.expected);
        // The largest single request is checked in the refused cases too, which shows that the big
        // block was never asked for, rather than asked for and then given back.
        EXPECT_LE(pair.largest, size_t(1) << 20);
        // Settings and callbacks are fixed once a byte has been fed, and that holds after a
        // refused header as well.
        EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, 0), JBC_ERR_STATE);
        EXPECT_EQ(jbc_decoder_set_row_callback(decoder, nullptr, nullptr), JBC_ERR_STATE);
        EXPECT_NE(std::string(jbc_decoder_error_detail(decoder)).find("after the first byte"), std::string::npos);
        jbc_decoder_free(decoder);
        // The count can be read only now, as the decoder holds its own memory until it is freed.
        // The pair is declared before the decoder and outlives it.
        EXPECT_EQ(pair.live, 0u);
        EXPECT_TRUE(pair.blocks.empty());
    }
}

// A single-layer page in one stripe holds memory by its width alone, whatever its height.
TEST(Library, OneStripePageHoldsMemoryByWidthOnly) {
    size_t peaks[2];
    const uint32_t heights[2] = {64, 4000};
    for (int i = 0; i < 2; ++i) {
        const uint32_t width = 1728, height = heights[i];
        Bytes pixels(jbc_row_bytes(width, 1) * height, 0);
        // Each row of 1728 pixels is 216 bytes with a single one set, a byte further right than in
        // the row above and back at the left after 216 rows. No two neighbouring rows are equal.
        for (uint32_t y = 0; y < height; ++y) pixels[y * 216 + (y % 216)] = 0x81;
        // Setting the rows per stripe to the height puts the whole page in one stripe, so the two
        // pages differ in the height of that stripe.
        const Bytes stream = encodeWhole(pixels, width, height, 1, {{JBC_ENC_ROWS_PER_STRIPE, height}});
        ASSERT_FALSE(stream.empty());
        CountingPair pair;
        const jbc_allocator allocator{countingAlloc, countingFree, &pair};
        jbc_decoder* decoder = jbc_decoder_create(&allocator);
        jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, 0);
        uint32_t rows = 0;
        // The callback takes each row as it comes and only counts it, so no page is collected. The
        // comma expression counts first and then returns 0.
        jbc_decoder_set_row_callback(
            decoder, [](void* opaque, const void*, uint32_t) { return (++*static_cast<uint32_t*>(opaque), 0); }, &rows);
        EXPECT_EQ(jbc_decoder_feed(decoder, stream.data(), stream.size(), nullptr), JBC_DONE);
        EXPECT_EQ(rows, height);
        jbc_decoder_free(decoder);
        peaks[i] = pair.peak;
    }
    // The peaks must be equal, not merely close: the raw rows are 13,824 bytes for the low page
    // and 864,000 for the high one, so even a small share kept per row would show.
    EXPECT_EQ(peaks[0], peaks[1]);
}

// Goes from null pointers to sized records, then to settings, image sizes and the order of calls.
// Besides the code, many checks look at the state left behind: outputs reset, defaults unchanged,
// an encoder still usable after a refusal.
TEST(Library, BadArgumentsAreRefused) {
    const Bytes stream = readFile(fixturePath("text-default.jbg"));
    jbc_info info = sizedInfo();
    // Both outputs start with values other than null and 0, so the checks after jbc_decode_alloc
    // show that a refused call resets them.
    void* out = &info;
    size_t size = 7;
    EXPECT_EQ(jbc_get_info(nullptr, 20, &info), JBC_ERR_ARGUMENT);
    EXPECT_EQ(jbc_get_info(stream.data(), stream.size(), nullptr), JBC_ERR_ARGUMENT);
    EXPECT_EQ(jbc_decode(stream.data(), stream.size(), nullptr, 100, nullptr), JBC_ERR_ARGUMENT);
    EXPECT_EQ(jbc_decode_alloc(nullptr, 0, &out, &size, nullptr), JBC_ERR_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(jbc_decoder_feed(nullptr, stream.data(), 1, nullptr), JBC_ERR_ARGUMENT);
    EXPECT_EQ(jbc_decoder_finish(nullptr), JBC_ERR_ARGUMENT);
    jbc_decoder_free(nullptr);
    jbc_encoder_free(nullptr);
    uint32_t w, h;
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
    EXPECT_EQ(jbc_layer_size(&info, 0, &w, &h), JBC_OK);
    EXPECT_EQ(jbc_layer_size(&info, 1, &w, &h), JBC_ERR_ARGUMENT);
    // A sized struct too small for its first field is refused; a larger one is cleared past ours.
    jbc_info tiny = sizedInfo();
    tiny.struct_size = 4;
    EXPECT_EQ(jbc_get_info(stream.data(), stream.size(), &tiny), JBC_ERR_ARGUMENT);
    struct Larger {
        jbc_info info;
        uint32_t later;
    } larger;
    // The fill makes bytes the library cleared differ from bytes it left alone. struct_size has to
    // be set after the fill, which would otherwise overwrite it; the library reads it to learn how
    // much of the record it may write.
    std::memset(&larger, 0xEE, sizeof larger);
    larger.info.struct_size = sizeof larger;
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &larger.info), JBC_OK);
    EXPECT_EQ(larger.info.width, info.width);
    EXPECT_EQ(larger.later, 0u);
    EXPECT_EQ(larger.info.struct_size, sizeof larger);
    jbc_info older = sizedInfo();
    std::memset(&older, 0xEE, sizeof older);
    // The record is declared to end where height begins, so the library may write width and
    // nothing after it; height must still hold the fill.
    older.struct_size = offsetof(jbc_info, height);  // width only
    ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &older), JBC_OK);
    EXPECT_EQ(older.width, info.width);
    EXPECT_EQ(older.height, 0xEEEEEEEEu);

    // Settings out of range name themselves; the encoder refuses what it cannot write.
    const struct {
        const char* detail;
        int param;
        int64_t value;
    } settings[] = {
        {"JBC_ENC_MAX_AT_OFFSET", JBC_ENC_MAX_AT_OFFSET, JBC_MAX_AT_OFFSET + 1},
        {"JBC_ENC_LAYERS", JBC_ENC_LAYERS, 0},
        {"JBC_ENC_LAYERS", JBC_ENC_LAYERS, 257},
        {"JBC_ENC_PROFILE", JBC_ENC_PROFILE, 2},
        {"JBC_ENC_ONE_BIT", JBC_ENC_ONE_BIT, 2},
        {"JBC_ENC_ROWS_PER_STRIPE", JBC_ENC_ROWS_PER_STRIPE, -1},
        {"param", 999, 0},
    };
    for (const auto& c : settings) {
        jbc_encoder* encoder = jbc_encoder_create(nullptr);
        EXPECT_EQ(jbc_encoder_set_param(encoder, c.param, c.value), JBC_ERR_ARGUMENT) << c.detail;
        // rfind with position 0 can match only at the start, so this asks whether the detail text
        // begins with the setting's name.
        EXPECT_EQ(std::string(jbc_encoder_error_detail(encoder)).rfind(c.detail, 0), 0u) << jbc_encoder_error_detail(encoder);
        jbc_encoder_free(encoder);
    }
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_ONE_BIT, 5), JBC_ERR_ARGUMENT);
    EXPECT_EQ(std::string(jbc_decoder_error_detail(decoder)).rfind("JBC_DEC_ONE_BIT", 0), 0u);
    EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, -1), JBC_ERR_ARGUMENT);
    EXPECT_EQ(jbc_decoder_set_param(decoder, 77, 1), JBC_ERR_ARGUMENT);
    EXPECT_EQ(std::string(jbc_decoder_error_detail(decoder)).rfind("param", 0), 0u);
    int64_t value = 0;
    EXPECT_EQ(jbc_decoder_get_param(decoder, JBC_DEC_MAX_PIXELS, &value), JBC_OK);
    // The attempt to set -1 above was refused, so reading the default here also shows that a
    // refused value is not stored.
    EXPECT_EQ(value, int64_t(JBC_DEFAULT_MAX_PIXELS));
    EXPECT_EQ(jbc_decoder_get_param(decoder, JBC_DEC_MAX_MEMORY, &value), JBC_OK);
    EXPECT_EQ(value, int64_t(JBC_DEFAULT_MAX_MEMORY));
    jbc_decoder_free(decoder);

    const uint8_t pixels[16] = {};
    const struct {
        uint32_t width, height, bits;
        Params settings;
        const char* detail;
    } refused[] = {
        {8, 8, 9, {}, "bits_per_pixel"},
        {8, 8, 0, {}, "bits_per_pixel"},
        {4, 8, 1, {}, "width"},
        {8, 0, 1, {}, "height"},
        {8, 7, 1, {}, "height"},
        {8, 8, 1, {{JBC_ENC_LAYERS, 2}}, "width, height"},  // layer 0 below 8 x 8
        {8, 8, 4, {{JBC_ENC_PROFILE, JBC_PROFILE_FAX}}, "bits_per_pixel"},
        {8, 8, 1, {{JBC_ENC_PROFILE, JBC_PROFILE_FAX}, {JBC_ENC_LAYERS, 2}}, "JBC_ENC_LAYERS"},
        {8, JBC_UNKNOWN_HEIGHT, 1, {{JBC_ENC_LAYERS, 2}}, "height"},
        {70000, 8, 1, {{JBC_ENC_LAYERS, 2}}, "width"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.detail);
        jbc_encoder* encoder = jbc_encoder_create(nullptr);
        for (const auto& [param, v] : r.settings) ASSERT_EQ(jbc_encoder_set_param(encoder, param, v), JBC_OK);
        EXPECT_EQ(jbc_encoder_start(encoder, r.width, r.height, r.bits), JBC_ERR_ARGUMENT);
        EXPECT_EQ(std::string(jbc_encoder_error_detail(encoder)).rfind(r.detail, 0), 0u) << jbc_encoder_error_detail(encoder);
        // A refused start leaves the encoder as if not started, so pushing rows is an error of
        // state, not of arguments.
        EXPECT_EQ(jbc_encoder_push_rows(encoder, pixels, 1, 0), JBC_ERR_STATE);
        jbc_encoder_free(encoder);
    }
    // A known height must get all its rows; settings are fixed once started.
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    ASSERT_EQ(jbc_encoder_start(encoder, 8, 8, 1), JBC_OK);
    EXPECT_EQ(jbc_encoder_set_param(encoder, JBC_ENC_LAYERS, 1), JBC_ERR_STATE);
    EXPECT_EQ(jbc_encoder_add_comment(encoder, "x", 1), JBC_ERR_STATE);
    EXPECT_EQ(jbc_encoder_push_rows(encoder, pixels, 7, 1), JBC_OK);
    // Finishing after 7 of 8 rows is refused but does not end the encoder: the missing row can
    // still be pushed, and the next finish succeeds.
    EXPECT_EQ(jbc_encoder_finish(encoder), JBC_ERR_STATE);
    EXPECT_NE(std::string(jbc_encoder_error_detail(encoder)).find("rows missing"), std::string::npos);
    EXPECT_EQ(jbc_encoder_push_rows(encoder, pixels, 1, 1), JBC_OK);
    EXPECT_EQ(jbc_encoder_finish(encoder), JBC_OK);
    jbc_encoder_free(encoder);
}

// Walks the codes from JBC_ERR_HEIGHT to JBC_DONE as one unbroken range, so a number left unused
// between them needs a text too. The set's insert reports false for a text already seen, which
// catches two codes sharing one. A new code outside these bounds needs the loop's ends moved.
TEST(Library, EveryResultHasItsOwnText) {
    std::set<std::string> texts;
    for (int code = JBC_ERR_HEIGHT; code <= JBC_DONE; ++code) {
        const char* text = jbc_error_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second) << code;
    }
    EXPECT_STREQ(jbc_error_text(-999), "unknown result code");
    EXPECT_EQ(jbc_version_number(), unsigned(JBC_VERSION_NUMBER));
    EXPECT_STREQ(jbc_version_string(), JBC_VERSION_STRING);
}

}  // namespace

namespace {

// No global state: decoders and encoders on several threads at once give what each
// gives alone.
TEST(Library, ContextsOnSeveralThreadsAtOnce) {
    const std::vector<Fixture> all = fixtures();
    // The expected pixels are decoded on this thread before the others start; after that the
    // threads only read them.
    std::vector<Bytes> expected;
    for (const Fixture& f : all) {
        int result = 0;
        expected.push_back(decodeWhole(readFile(fixturePath(f.name + ".jbg")), JBC_LAYER_FULL, &result, nullptr));
    }
    // Each thread has its own counter, so no lock is needed, and the checks run on the main thread
    // once all have been joined.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run. The rest is captured by reference and lives until after the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (size_t i = 0; i < all.size(); ++i) {
                    const Bytes stream = readFile(fixturePath(all[i].name + ".jbg"));
                    // The first block size goes from 7 to 12 with the thread, so the threads split
                    // the same stream at different places.
                    const Streamed s = decodeStreamed(stream, {size_t(7 + t), 100});
                    if (s.pixels != expected[i] || s.result != JBC_OK) ++mismatches[t];
                    jbc_info info = sizedInfo();
                    // Only one-bit images go on to the encoder, which is called with a depth of 1;
                    // the others end their turn after the decode.
                    if (jbc_get_info(stream.data(), stream.size(), &info) != JBC_OK || info.bits_per_pixel != 1) continue;
                    int result = 0;
                    const Bytes stream2 = encodeWhole(s.pixels, info.width, info.height, 1, {}, &result);
                    if (result != JBC_OK) ++mismatches[t];
                    if (decodeWhole(stream2, JBC_LAYER_FULL, &result, nullptr) != s.pixels) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
