// The encoder context and the decoder's output forms: rows pushed as they come with a
// height told only at the end, the fax profile's header, pages beyond 65535 rows and
// columns, comments, 1 = white both ways, lower layers handed out during one decode,
// and the failures of the stream's two ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/lib/library_fixtures.h"

namespace {

uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

int appendBytes(void* opaque, const void* data, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    static_cast<Bytes*>(opaque)->insert(static_cast<Bytes*>(opaque)->end(), b, b + n);
    return 0;
}

// Row y of a mostly white page: a short black bar that wanders, every rowsApart rows.
void pageRow(uint32_t width, uint32_t y, uint32_t rowsApart, uint8_t* row) {
    const size_t bytes = jbc_row_bytes(width, 1);
    std::memset(row, 0, bytes);
    if (y % rowsApart < 3) {
        const size_t at = (size_t(y) * 7919) % bytes;
        row[at] = 0xF0;
        if (at + 1 < bytes) row[at + 1] = 0x3C;
    }
    if (width % 8) row[bytes - 1] &= uint8_t(0xFF00u >> (width % 8));
}

// The page encoded in one layer, every row at once, with these comments added before
// the start (the encoder's comments); each call is checked.
Bytes encodeWithComments(const Image& page, const std::vector<std::string>& comments) {
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    for (const std::string& text : comments)
        EXPECT_EQ(jbc_encoder_add_comment(encoder, text.data(), text.size()), JBC_OK);
    EXPECT_EQ(jbc_encoder_start(encoder, page.width, page.height, 1), JBC_OK);
    EXPECT_EQ(jbc_encoder_push_rows(encoder, page.pixels.data(), page.height, 0), JBC_OK);
    EXPECT_EQ(jbc_encoder_finish(encoder), JBC_OK);
    const void* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(jbc_encoder_get_output(encoder, &out, &size), JBC_OK);
    Bytes stream;
    if (out) stream.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + size);
    jbc_encoder_free(encoder);
    return stream;
}

// Encodes a width x height page of pageRow rows, pushed a few at a time, the height told
// at start or not (JBC_UNKNOWN_HEIGHT), through the write callback.
Bytes encodePage(uint32_t width, uint32_t height, uint32_t rowsApart, bool heightKnown, const Params& settings) {
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    Bytes stream;
    for (const auto& [param, value] : settings) EXPECT_EQ(jbc_encoder_set_param(encoder, param, value), JBC_OK);
    EXPECT_EQ(jbc_encoder_set_write_callback(encoder, appendBytes, &stream), JBC_OK);
    EXPECT_EQ(jbc_encoder_start(encoder, width, heightKnown ? height : JBC_UNKNOWN_HEIGHT, 1), JBC_OK);
    const size_t bytes = jbc_row_bytes(width, 1);
    Bytes rows(bytes * 5);
    for (uint32_t y = 0; y < height;) {
        const uint32_t n = std::min<uint32_t>(1 + y % 5, height - y);
        for (uint32_t k = 0; k < n; ++k) pageRow(width, y + k, rowsApart, &rows[k * bytes]);
        EXPECT_EQ(jbc_encoder_push_rows(encoder, rows.data(), n, 0), JBC_OK);
        y += n;
    }
    EXPECT_EQ(jbc_encoder_finish(encoder), JBC_OK);
    jbc_encoder_free(encoder);
    return stream;
}

// Decodes the stream row by row and counts the rows of the image (the height it ends
// with) that are not the page's; *rows: the image's rows that came.
struct Check {
    uint32_t width;
    uint32_t rowsApart;
    uint32_t rows;
    std::vector<uint32_t> wrong;  // the rows that differ
    Bytes expected;
};
uint32_t wrongRows(const Bytes& stream, uint32_t width, uint32_t rowsApart, uint32_t* rows, int* result) {
    Check check{width, rowsApart, 0, {}, Bytes(jbc_row_bytes(width, 1))};
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, 0);
    jbc_decoder_set_row_callback(
        decoder,
        [](void* opaque, const void* row, uint32_t y) {
            Check* c = static_cast<Check*>(opaque);
            pageRow(c->width, y, c->rowsApart, c->expected.data());
            if (y != c->rows || std::memcmp(row, c->expected.data(), c->expected.size()) != 0) c->wrong.push_back(y);
            ++c->rows;
            return 0;
        },
        &check);
    *result = jbc_decoder_feed(decoder, stream.data(), stream.size(), nullptr);
    if (*result == JBC_DONE || *result == JBC_OK) *result = jbc_decoder_finish(decoder);
    uint32_t height = 0;
    jbc_decoder_get_output(decoder, nullptr, &height, nullptr);
    jbc_decoder_free(decoder);
    // Rows past a NEWLEN that came after them are not part of the image.
    *rows = std::min(check.rows, height);
    return uint32_t(std::count_if(check.wrong.begin(), check.wrong.end(), [&](uint32_t y) { return y < height; }));
}

// A height not known at the start: the header says 0xFFFFFFFF with VLENGTH, the stream
// ends with the NEWLEN of the rows pushed, and it decodes to them, whole and streamed.
TEST(Encoder, UnknownHeightEndsWithNewlen) {
    for (bool fax : {false, true}) {
        for (uint32_t height : {8u, 127u, 128u, 129u, 1000u}) {
            SCOPED_TRACE(::testing::Message() << (fax ? "fax" : "default") << ", " << height << " rows");
            const uint32_t width = 300;
            Params settings;
            if (fax) settings.push_back({JBC_ENC_PROFILE, JBC_PROFILE_FAX});
            const Bytes stream = encodePage(width, height, 40, false, settings);
            ASSERT_GT(stream.size(), 26u);
            EXPECT_EQ(be32(stream, 8), 0xFFFFFFFFu);
            EXPECT_NE(stream[19] & JBC_OPT_VLENGTH, 0);
            const Bytes end(stream.end() - 6, stream.end());
            EXPECT_EQ(end, (Bytes{0xFF, 0x05, uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8),
                                  uint8_t(height)}));
            jbc_info info = sizedInfo();
            ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
            EXPECT_EQ(info.height, height);
            uint32_t rows = 0;
            int result = 0;
            EXPECT_EQ(wrongRows(stream, width, 40, &rows, &result), 0u);
            EXPECT_EQ(result, JBC_OK);
            EXPECT_EQ(rows, height);
            void* out = nullptr;
            size_t size = 0;
            info = sizedInfo();
            EXPECT_EQ(jbc_decode_alloc(stream.data(), stream.size(), &out, &size, &info), JBC_OK);
            EXPECT_EQ(info.height, height);
            EXPECT_EQ(size, jbc_row_bytes(width, 1) * height);
            jbc_free(out);
        }
    }
}

// The fax profile's header: Order 0, one layer and plane, TPBON only of the options (and
// VLENGTH when asked), 128 rows per stripe unless set, MX 8.
TEST(Encoder, FaxProfileWritesTheProfilesHeader) {
    struct Case {
        Params settings;
        uint32_t l0;
        uint8_t options;
    };
    const Case cases[] = {
        {{}, 128, 0x08},
        {{{JBC_ENC_ROWS_PER_STRIPE, 20}}, 20, 0x08},
        {{{JBC_ENC_TYPICAL_PREDICTION, 0}}, 128, 0x00},
        {{{JBC_ENC_VARIABLE_LENGTH, 1}}, 128, 0x28},
        {{{JBC_ENC_TWO_LINE_TEMPLATE, 1}}, 128, 0x48},
    };
    for (const Case& c : cases) {
        Params settings{{JBC_ENC_PROFILE, JBC_PROFILE_FAX}};
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        const Bytes stream = encodePage(1728, 300, 50, true, settings);
        ASSERT_GE(stream.size(), 20u);
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0, 0, 1, 0}));  // DL, D, P, fill
        EXPECT_EQ(be32(stream, 4), 1728u);
        EXPECT_EQ(be32(stream, 8), 300u);
        EXPECT_EQ(be32(stream, 12), c.l0);
        EXPECT_EQ(stream[16], 8);
        EXPECT_EQ(stream[18], 0);  // Order
        EXPECT_EQ(stream[19], c.options);
        uint32_t rows = 0;
        int result = 0;
        EXPECT_EQ(wrongRows(stream, 1728, 50, &rows, &result), 0u);
        EXPECT_EQ(result, JBC_OK);
        EXPECT_EQ(rows, 300u);
    }
    // The default profile again after the fax one: the module's settings.
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    ASSERT_EQ(jbc_encoder_set_param(encoder, JBC_ENC_PROFILE, JBC_PROFILE_FAX), JBC_OK);
    ASSERT_EQ(jbc_encoder_set_param(encoder, JBC_ENC_PROFILE, JBC_PROFILE_DEFAULT), JBC_OK);
    int64_t l0 = -1;
    ASSERT_EQ(jbc_encoder_get_param(encoder, JBC_ENC_ROWS_PER_STRIPE, &l0), JBC_OK);
    EXPECT_EQ(l0, 0);
    jbc_encoder_free(encoder);
}

// Pages 70,001 rows tall and 70,001 pixels wide (beyond the module's 65535) encode, with
// the height known and not, and decode back row for row.
TEST(Encoder, PagesBeyond65535RowsAndColumns) {
    struct Case {
        uint32_t width, height;
        bool heightKnown;
        Params settings;
    };
    const Case cases[] = {
        {1728, 70001, true, {}},
        {1728, 70001, false, {{JBC_ENC_PROFILE, JBC_PROFILE_FAX}}},
        {70001, 200, true, {}},
        {70001, 200, true, {{JBC_ENC_ROWS_PER_STRIPE, 70001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.heightKnown ? "" : ", height unknown"));
        const Bytes stream = encodePage(c.width, c.height, 997, c.heightKnown, c.settings);
        EXPECT_EQ(be32(stream, 4), c.width);
        EXPECT_EQ(be32(stream, 8), c.heightKnown ? c.height : 0xFFFFFFFFu);
        uint32_t rows = 0;
        int result = 0;
        EXPECT_EQ(wrongRows(stream, c.width, 997, &rows, &result), 0u);
        EXPECT_EQ(result, JBC_OK);
        EXPECT_EQ(rows, c.height);
    }
}

// Comments go after the header, in the order added, and change no pixel.
TEST(Encoder, CommentsFollowTheHeader) {
    const Image page = readNetpbm(fixturePath("text-default.expect.pbm"));
    const Bytes stream = encodeWithComments(page, {"scanned", ""});
    ASSERT_FALSE(stream.empty());
    const Bytes plain = encodeWhole(page.pixels, page.width, page.height, 1);
    const Bytes segments = {0xFF, 0x07, 0, 0, 0, 7, 's', 'c', 'a', 'n', 'n', 'e', 'd', 0xFF, 0x07, 0, 0, 0, 0};
    ASSERT_EQ(stream.size(), plain.size() + segments.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, stream.begin()));
    EXPECT_TRUE(std::equal(segments.begin(), segments.end(), stream.begin() + 20));
    EXPECT_TRUE(std::equal(plain.begin() + 20, plain.end(), stream.begin() + 20 + long(segments.size())));
    EXPECT_EQ(decodeStreamed(stream, {5, 100}).pixels, page.pixels);
}

// 1 = white: the encoder takes such rows as the stream of their inverse, the decoder
// hands rows out so (the bits after the last pixel 0), and the rows that never came
// are white in the caller's buffer.
TEST(OutputForms, WhiteIsOneBothWays) {
    const Image page = readNetpbm(fixturePath("text-default.expect.pbm"));
    const size_t rowBytes = jbc_row_bytes(page.width, 1);
    Bytes inverted = page.pixels;
    for (size_t y = 0; y < page.height; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            inverted[y * rowBytes + i] = uint8_t(~inverted[y * rowBytes + i]) &
                                         (i + 1 == rowBytes && page.width % 8 ? uint8_t(0xFF00u >> (page.width % 8)) : 0xFF);
    const Bytes normal = encodeWhole(page.pixels, page.width, page.height, 1);
    EXPECT_EQ(encodeWhole(inverted, page.width, page.height, 1, {{JBC_ENC_ONE_BIT, JBC_WHITE_IS_1}}), normal);
    EXPECT_EQ(decodeStreamed(normal, {64}, JBC_LAYER_FULL, {{JBC_DEC_ONE_BIT, JBC_WHITE_IS_1}}).pixels, inverted);

    // Cut inside the stream: the rows that came, then white (all ones, the padding 0).
    const Bytes cut(normal.begin(), normal.begin() + long(normal.size() / 2));
    Bytes buffer(page.pixels.size(), 0x55);
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    jbc_decoder_set_param(decoder, JBC_DEC_ONE_BIT, JBC_WHITE_IS_1);
    EXPECT_EQ(jbc_decoder_decode(decoder, cut.data(), cut.size(), buffer.data(), 0, buffer.size()), JBC_ERR_TRUNCATED);
    uint32_t rows = 0;
    jbc_decoder_get_output(decoder, nullptr, nullptr, &rows);
    jbc_decoder_free(decoder);
    ASSERT_GT(rows, 0u);
    ASSERT_LT(rows, page.height);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(rows * rowBytes), inverted.begin()));
    const uint8_t lastByte = page.width % 8 ? uint8_t(0xFF00u >> (page.width % 8)) : 0xFF;
    for (uint32_t y = page.height - 1; y < page.height; ++y) {
        EXPECT_EQ(buffer[y * rowBytes], 0xFF);
        EXPECT_EQ(buffer[y * rowBytes + rowBytes - 1], lastByte);
    }
}

// During one decode of a progressive stream, each layer below the delivered one is
// handed to the layer callback as it completes: the layers' own images, row by row in
// order, and the delivered layer as ever.
TEST(OutputForms, LowerLayersDuringOneDecode) {
    for (const char* name : {"halftone-layers2", "gray4-layers2", "schematic-layers3"}) {
        SCOPED_TRACE(name);
        Fixture fixture;
        for (const Fixture& f : fixtures())
            if (f.name == name) fixture = f;
        ASSERT_GE(fixture.layers.size(), 2u);
        const Bytes stream = readFile(fixturePath(fixture.name + ".jbg"));
        const Image top = readNetpbm(fixturePath(fixture.expected));
        struct Layers {
            uint32_t bits;
            std::vector<Bytes> pixels;
            std::vector<uint32_t> next;
            uint32_t wrong = 0;
        } got{top.bits, std::vector<Bytes>(fixture.layers.size()), std::vector<uint32_t>(fixture.layers.size())};
        jbc_decoder* decoder = jbc_decoder_create(nullptr);
        ASSERT_EQ(jbc_decoder_set_layer_callback(
                      decoder,
                      [](void* opaque, uint32_t layer, uint32_t width, uint32_t, const void* row, uint32_t y) {
                          Layers* l = static_cast<Layers*>(opaque);
                          if (layer >= l->pixels.size() || y != l->next[layer]++) {
                              ++l->wrong;
                              return 0;
                          }
                          const uint8_t* b = static_cast<const uint8_t*>(row);
                          l->pixels[layer].insert(l->pixels[layer].end(), b, b + jbc_row_bytes(width, l->bits));
                          return 0;
                      },
                      &got),
                  JBC_OK);
        void* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(jbc_decoder_decode_alloc(decoder, stream.data(), stream.size(), &out, &size), JBC_OK);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size), top.pixels);
        jbc_free(out);
        jbc_decoder_free(decoder);
        EXPECT_EQ(got.wrong, 0u);
        for (size_t d = 0; d + 1 < fixture.layers.size(); ++d)
            EXPECT_EQ(got.pixels[d], readNetpbm(fixturePath(fixture.layers[d])).pixels) << "layer " << d;
    }
}

// The stream's two ends failing: a write callback that refuses, and a block of the
// encoder's that cannot grow (JBC_ERR_NOMEM, not a callback's failure).
TEST(Encoder, FailuresOfTheOutput) {
    const Image page = readNetpbm(fixturePath("text200-default.expect.pbm"));
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    int calls = 0;
    jbc_encoder_set_write_callback(encoder, [](void* opaque, const void*, size_t) { return ++*static_cast<int*>(opaque) > 2 ? 1 : 0; }, &calls);
    int result = jbc_encoder_start(encoder, page.width, page.height, 1);
    if (result == JBC_OK) result = jbc_encoder_push_rows(encoder, page.pixels.data(), page.height, 0);
    EXPECT_EQ(result, JBC_ERR_CALLBACK);
    EXPECT_EQ(jbc_encoder_push_rows(encoder, page.pixels.data(), 1, 0), JBC_ERR_STATE);
    jbc_encoder_free(encoder);

    // Blocks up to half the stream's size: the encoder's own memory fits, its output does not.
    const Bytes whole = encodeWhole(page.pixels, page.width, page.height, 1);
    ASSERT_GT(whole.size(), 16u * 1024);
    struct Capped {
        size_t cap;
    } capped{whole.size() / 2};
    const jbc_allocator pair{[](void* opaque, size_t size) -> void* {
                                 return size > static_cast<Capped*>(opaque)->cap ? nullptr : std::malloc(size);
                             },
                             [](void*, void* block) { std::free(block); }, &capped};
    encoder = jbc_encoder_create(&pair);
    result = jbc_encoder_start(encoder, page.width, page.height, 1);
    if (result == JBC_OK) result = jbc_encoder_push_rows(encoder, page.pixels.data(), page.height, 0);
    if (result == JBC_OK) result = jbc_encoder_finish(encoder);
    EXPECT_EQ(result, JBC_ERR_NOMEM);
    jbc_encoder_free(encoder);
}

// Comments come out as they were written: the encoder's after the header and one after
// the last stripe, whole and streamed at any split, in order; a callback that refuses
// stops the decode.
TEST(OutputForms, CommentsHandedOut) {
    const Image page = readNetpbm(fixturePath("text-default.expect.pbm"));
    Bytes stream = encodeWithComments(page, {"first", ""});
    ASSERT_FALSE(stream.empty());
    const Bytes last = {0xFF, 0x07, 0, 0, 0, 4, 0xFF, 0x02, 'e', 'n'};  // ESC bytes in a text are text
    stream.insert(stream.end(), last.begin(), last.end());
    const std::vector<std::string> expected = {"first", "", std::string{char(0xFF), char(0x02), 'e', 'n'}};

    using Texts = std::vector<std::string>;
    const auto take = [](void* opaque, const void* text, size_t n) {
        static_cast<Texts*>(opaque)->emplace_back(static_cast<const char*>(text), n);
        return 0;
    };
    Texts whole;
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    ASSERT_EQ(jbc_decoder_set_comment_callback(decoder, take, &whole), JBC_OK);
    void* pixels = nullptr;
    size_t size = 0;
    ASSERT_EQ(jbc_decoder_decode_alloc(decoder, stream.data(), stream.size(), &pixels, &size), JBC_OK);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size), page.pixels);
    jbc_free(pixels);
    jbc_decoder_free(decoder);
    EXPECT_EQ(whole, expected);

    for (size_t cut = 1; cut < stream.size(); ++cut) {
        Texts streamed;
        decoder = jbc_decoder_create(nullptr);
        jbc_decoder_set_comment_callback(decoder, take, &streamed);
        int result = jbc_decoder_feed(decoder, stream.data(), cut, nullptr);
        if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_feed(decoder, stream.data() + cut, stream.size() - cut, nullptr);
        if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
        jbc_decoder_free(decoder);
        ASSERT_EQ(result, JBC_OK) << "split at " << cut;
        ASSERT_EQ(streamed, expected) << "split at " << cut;
    }

    decoder = jbc_decoder_create(nullptr);
    jbc_decoder_set_comment_callback(decoder, [](void*, const void*, size_t) { return 1; }, nullptr);
    EXPECT_EQ(jbc_decoder_feed(decoder, stream.data(), stream.size(), nullptr), JBC_ERR_CALLBACK);
    jbc_decoder_free(decoder);
}

}  // namespace
