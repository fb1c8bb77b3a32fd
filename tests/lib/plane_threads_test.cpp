// The planes of gray streams decoded on threads give exactly what the one decoder
// gives: the same rows in the same order, the same result at the same byte, for every
// fixture and hostile file, for gray streams in every stripe order, cut short or
// damaged anywhere, fed whole or in blocks of any size, under a memory limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lib/plane_threads.h"
#include "lib/stripe_scan.h"
#include "lib/thread_settings.h"
#include "tests/lib/library_fixtures.h"

namespace {

// Everything a decode shows its caller.
struct Seen {
    bool threaded = false;  // not compared
    int result = JBC_OK;
    size_t consumed = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> rowOrder;
    Bytes pixels;
    bool operator==(const Seen& o) const {
        return result == o.result && consumed == o.consumed && width == o.width && height == o.height &&
               rowOrder == o.rowOrder && pixels == o.pixels;
    }
};

struct Taker {
    Seen* seen;
    jbc_decoder* decoder;
};

int takeRow(void* opaque, const void* row, uint32_t y) {
    Taker* t = static_cast<Taker*>(opaque);
    jbc_info info = sizedInfo();
    uint32_t width = 0;
    jbc_decoder_get_info(t->decoder, &info);
    jbc_decoder_get_output(t->decoder, &width, nullptr, nullptr);
    const size_t bytes = jbc_row_bytes(width, info.bits_per_pixel);
    t->seen->rowOrder.push_back(y);
    const uint8_t* r = static_cast<const uint8_t*>(row);
    t->seen->pixels.insert(t->seen->pixels.end(), r, r + bytes);
    return 0;
}

// Feeds the stream in blocks of the given sizes (cycled; empty: whole).
// The threads take every block (least block 0) unless leastBlock says otherwise; the
// header goes in first, on its own, for that.
Seen decode(const Bytes& stream, uint32_t threads, const std::vector<size_t>& blocks = {},
            uint32_t layer = JBC_LAYER_FULL, uint64_t maxMemory = 0, uint32_t leastBlock = 0) {
    Seen seen;
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    EXPECT_EQ(jbc_decoder_set_param(decoder, JBC_DEC_THREADS, threads), JBC_OK);
    jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    if (maxMemory) jbc_decoder_set_param(decoder, JBC_DEC_MAX_MEMORY, int64_t(maxMemory));
    Taker taker{&seen, decoder};
    jbc_decoder_set_row_callback(decoder, takeRow, &taker);
    size_t at = 0, k = 0;
    int result = JBC_OK;
    if (stream.size() > 20) {
        size_t used = 0;
        result = jbc_decoder_feed(decoder, stream.data(), 20, &used);
        at = used;
        setBlockForThreads(decoder, leastBlock);
    }
    while (at < stream.size() && result == JBC_OK) {
        size_t n = stream.size() - at;
        if (!blocks.empty()) n = std::min(blocks[k++ % blocks.size()], n);
        size_t used = 0;
        result = jbc_decoder_feed(decoder, stream.data() + at, n, &used);
        at += used;
    }
    seen.threaded = decoderUsesThreads(decoder);
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    seen.result = result;
    seen.consumed = at;
    jbc_decoder_get_output(decoder, &seen.width, &seen.height, nullptr);
    jbc_decoder_free(decoder);
    return seen;
}

std::vector<std::string> streamsIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".jbg") out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A gray image with smooth and busy parts, so that every plane has work.
Bytes grayImage(uint32_t width, uint32_t height, uint32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    if (bits == 1) {  // packed rows, the bits after the last pixel 0
        const size_t rowBytes = jbc_row_bytes(width, 1);
        Bytes rows(rowBytes * height);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(random() & random());
        for (uint32_t y = 0; y < height; ++y) rows[(y + 1) * rowBytes - 1] &= uint8_t(0xFF00u >> (width % 8 ? width % 8 : 8));
        return rows;
    }
    const uint32_t size = jbc_sample_bytes(bits);
    const uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    Bytes pixels(size_t(width) * height * size);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint64_t v = (uint64_t(x) * 7 + uint64_t(y) * 3) * top / (7 * width + 3 * height);
            if ((x / 9 + y / 5) % 3 == 0) v ^= random() & top;
            uint8_t* at = &pixels[(size_t(y) * width + x) * size];
            if (size == 1) {
                *at = uint8_t(v);
            } else if (size == 2) {
                const uint16_t s = uint16_t(v);
                std::memcpy(at, &s, 2);
            } else {
                const uint32_t s = uint32_t(v);
                std::memcpy(at, &s, 4);
            }
        }
    }
    return pixels;
}

// The stripes of a stream of the library's order (layer, stripe, plane) put in the
// order `order` says: the same image in another stripe order.
Bytes reorder(const Bytes& stream, uint8_t order) {
    jbc_info info = sizedInfo();
    EXPECT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
    std::vector<Bytes> stripes;
    StripeScan scan{};
    uint32_t at = 20, start = 20;
    while (at < stream.size()) {
        const ScanEvent event = scanStripeData(&scan, stream.data(), uint32_t(stream.size()), &at);
        if (event != SCAN_STRIPE_END) break;
        stripes.emplace_back(stream.begin() + start, stream.begin() + at);
        start = at;
    }
    const uint32_t S = info.stripes, D = info.layers, P = info.bits_per_pixel;
    EXPECT_EQ(stripes.size(), size_t(S) * D * P);
    auto of = [&](uint32_t s, uint32_t d, uint32_t p) -> const Bytes& { return stripes[(size_t(d) * S + s) * P + p]; };
    // Position in the nesting (0 outermost) of the stripe, layer and plane loops.
    static const int nesting[8][3] = {{2, 1, 0}, {}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {1, 2, 0}, {0, 1, 2}, {}};
    const int* n = nesting[order & 7];
    const uint32_t limits[3] = {S, D, P};
    uint32_t size[3];
    for (int loop = 0; loop < 3; ++loop) size[n[loop]] = limits[loop];
    Bytes out(stream.begin(), stream.begin() + 20);
    out[18] = order;
    for (uint32_t a = 0; a < size[0]; ++a)
        for (uint32_t b = 0; b < size[1]; ++b)
            for (uint32_t c = 0; c < size[2]; ++c) {
                const uint32_t k[3] = {a, b, c};
                const Bytes& s = of(k[n[0]], k[n[1]], k[n[2]]);
                out.insert(out.end(), s.begin(), s.end());
            }
    return out;
}

// Gray streams in every stripe order, one layer and three.
std::vector<Bytes> grayStreams() {
    std::vector<Bytes> out;
    const struct {
        uint32_t width, height, bits, layers, rows;
    } images[] = {{67, 45, 8, 1, 4}, {40, 33, 3, 3, 2}, {29, 70, 12, 2, 5}, {90, 20, 5, 1, 0}};
    uint32_t seed = 1;
    for (const auto& i : images) {
        const Bytes stream = encodeWhole(grayImage(i.width, i.height, i.bits, seed++), i.width, i.height, i.bits,
                                         {{JBC_ENC_LAYERS, i.layers}, {JBC_ENC_ROWS_PER_STRIPE, i.rows}});
        EXPECT_FALSE(stream.empty());
        // Stripes first (SEQ) is for single layers only.
        for (uint8_t order : {0, 2, 3, 4, 5, 6})
            if (i.layers == 1 || (order & 4) == 0) out.push_back(reorder(stream, order));
    }
    return out;
}

TEST(PlaneThreads, FixturesAndHostileFilesAsTheOneDecoder) {
    std::vector<std::string> files = streamsIn(JBIG_FIXTURE_DIR);
    for (const std::string& f : streamsIn(JBIG_HOSTILE_DIR)) files.push_back(f);
    ASSERT_GT(files.size(), 90u);
    for (const std::string& file : files) {
        const Bytes stream = readFile(file);
        const Seen one = decode(stream, 1);
        for (uint32_t threads : {2u, 8u}) EXPECT_TRUE(decode(stream, threads) == one) << file << " at " << threads;
        // In blocks, against the one decoder in the same blocks: to the threads, and (small
        // ones, as by default) plane by plane on the caller's thread.
        const Seen blocks = decode(stream, 1, {1, 7, 300});
        EXPECT_TRUE(decode(stream, 8, {1, 7, 300}) == blocks) << file << " in blocks";
        EXPECT_TRUE(decode(stream, 8, {1, 7, 300}, JBC_LAYER_FULL, 0, PLANE_THREADS_BLOCK) == blocks) << file;
    }
}

TEST(PlaneThreads, EveryStripeOrderAndLayer) {
    for (const Bytes& stream : grayStreams()) {
        jbc_info info = sizedInfo();
        ASSERT_EQ(jbc_get_info(stream.data(), stream.size(), &info), JBC_OK);
        for (uint32_t layer = 0; layer < info.layers; ++layer) {
            const Seen one = decode(stream, 1, {}, layer);
            ASSERT_EQ(one.result, JBC_OK) << "order " << info.order << " layer " << layer;
            ASSERT_EQ(one.rowOrder.size(), one.height);
            for (uint32_t threads : {2u, 3u, 8u}) {
                const Seen many = decode(stream, threads, {}, layer);
                EXPECT_TRUE(many.threaded);
                EXPECT_TRUE(many == one) << "order " << info.order << " at " << threads;
            }
            EXPECT_TRUE(decode(stream, 0, {}, layer) == one) << "order " << info.order << " on every core";
        }
    }
}

TEST(PlaneThreads, RandomSplitsEqualTheWholeDecode) {
    std::mt19937 random(34);
    for (const Bytes& stream : grayStreams()) {
        const Seen whole = decode(stream, 1);
        for (int round = 0; round < 4; ++round) {
            std::vector<size_t> blocks;
            for (int k = 0; k < 16; ++k) blocks.push_back(1 + random() % (round % 2 ? 9 : 700));
            EXPECT_TRUE(decode(stream, 1 + random() % 8, blocks) == whole) << round;
        }
    }
}

// Cut short and damaged anywhere: the same rows and the same failure at the same byte.
TEST(PlaneThreads, CutAndDamagedStreamsAsTheOneDecoder) {
    std::mt19937 random(3434);
    for (const Bytes& stream : grayStreams()) {
        for (int round = 0; round < 12; ++round) {
            Bytes cut(stream.begin(), stream.begin() + long(20 + random() % (stream.size() - 20)));
            EXPECT_TRUE(decode(cut, 8) == decode(cut, 1)) << "cut at " << cut.size();
            Bytes damaged = stream;
            for (int k = 0; k < 1 + round % 3; ++k) {
                const size_t at = 20 + random() % (stream.size() - 20);
                damaged[at] = round % 4 == 0 ? 0xFF : uint8_t(random());
            }
            const Seen one = decode(damaged, 1);
            EXPECT_TRUE(decode(damaged, 8) == one) << "round " << round;
            EXPECT_TRUE(decode(damaged, 4, {5, 64}) == one) << "round " << round << " in blocks";
        }
    }
}

// The smallest working memory the one decoder takes decodes at any thread count
// (the planes' threads give way where they would need more), and less fails alike.
TEST(PlaneThreads, MemoryLimitAsTheOneDecoder) {
    const Bytes stream = grayStreams()[2];
    uint64_t low = 1, high = 1u << 26;
    while (low < high) {
        const uint64_t mid = (low + high) / 2;
        if (decode(stream, 1, {}, JBC_LAYER_FULL, mid).result == JBC_OK) high = mid; else low = mid + 1;
    }
    const Seen fits = decode(stream, 1, {}, JBC_LAYER_FULL, low);
    ASSERT_EQ(fits.result, JBC_OK);
    const Seen tight = decode(stream, 8, {}, JBC_LAYER_FULL, low);
    EXPECT_FALSE(tight.threaded);
    EXPECT_TRUE(tight == fits);
    EXPECT_EQ(decode(stream, 8, {}, JBC_LAYER_FULL, low - 1).result, JBC_ERR_LIMIT);
    const Seen ample = decode(stream, 8, {}, JBC_LAYER_FULL, 1u << 26);
    EXPECT_TRUE(ample.threaded);
    EXPECT_TRUE(ample == fits);
}

// A callback that stops: the same rows, the same answer.
TEST(PlaneThreads, StoppingCallback) {
    const Bytes stream = grayStreams()[0];
    for (uint32_t threads : {1u, 8u}) {
        jbc_decoder* decoder = jbc_decoder_create(nullptr);
        jbc_decoder_set_param(decoder, JBC_DEC_THREADS, threads);
        uint32_t rows = 0;
        jbc_decoder_set_row_callback(
            decoder, [](void* opaque, const void*, uint32_t) { return ++*static_cast<uint32_t*>(opaque) == 10 ? 1 : 0; },
            &rows);
        EXPECT_EQ(jbc_decoder_feed(decoder, stream.data(), stream.size(), nullptr), JBC_ERR_CALLBACK);
        EXPECT_EQ(rows, 10u);
        jbc_decoder_free(decoder);
    }
}

}  // namespace

namespace {

struct Written {
    Bytes bytes;
    size_t refuseAfter = SIZE_MAX;  // the write callback refuses once this many bytes came
};
int writeBytes(void* opaque, const void* data, size_t size) {
    Written* w = static_cast<Written*>(opaque);
    if (w->bytes.size() + size > w->refuseAfter) return 1;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    w->bytes.insert(w->bytes.end(), d, d + size);
    return 0;
}

// An encoder context's stream: the rows pushed in runs of the given sizes (cycled),
// the bytes to a write callback; the result of the first call that failed.
struct Encoded {
    int result = JBC_OK;
    Bytes bytes;
};
Encoded encodeInRuns(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t bits, const Params& params,
                     const std::vector<uint32_t>& runs, const std::string& comment = {}, size_t refuseAfter = SIZE_MAX) {
    Encoded out;
    Written written;
    written.refuseAfter = refuseAfter;
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    for (const auto& [param, value] : params) EXPECT_EQ(jbc_encoder_set_param(encoder, param, value), JBC_OK);
    jbc_encoder_set_write_callback(encoder, writeBytes, &written);
    if (!comment.empty()) jbc_encoder_add_comment(encoder, comment.data(), comment.size());
    out.result = jbc_encoder_start(encoder, width, height, bits);
    const size_t rowBytes = jbc_row_bytes(width, bits);
    for (uint32_t y = 0, k = 0; y < height && out.result == JBC_OK; ++k) {
        const uint32_t n = std::min(runs[k % runs.size()], height - y);
        out.result = jbc_encoder_push_rows(encoder, pixels.data() + size_t(y) * rowBytes, n, 0);
        y += n;
    }
    if (out.result == JBC_OK) out.result = jbc_encoder_finish(encoder);
    jbc_encoder_free(encoder);
    out.bytes = written.bytes;
    return out;
}

// The one encoder's bytes at any thread count, rows pushed at once or in runs, for
// every depth and the settings that change how a plane is coded.
TEST(PlaneThreads, EncoderWritesTheSameBytes) {
    const struct {
        uint32_t width, height, bits, layers, rows, mx, twoLine, tp;
    } cases[] = {
        {67, 45, 8, 1, 0, 8, 0, 1},   {67, 45, 8, 3, 2, 8, 0, 1},  {40, 33, 2, 1, 1, 0, 1, 0},
        {29, 70, 12, 2, 5, 16, 0, 1}, {90, 70, 5, 4, 1, 8, 1, 1},  {31, 17, 16, 1, 3, 32, 0, 0},
        {26, 40, 24, 2, 4, 8, 0, 1},  {9, 9, 32, 1, 0, 8, 0, 1},   {300, 8, 1, 1, 0, 8, 0, 1},
        {64, 600, 8, 1, 7, 8, 0, 1},  {64, 600, 3, 1, 0, 8, 0, 1},
    };
    uint32_t seed = 7;
    std::mt19937 random(77);
    for (const auto& c : cases) {
        const Bytes pixels = grayImage(c.width, c.height, c.bits, seed++);
        const Params params{{JBC_ENC_LAYERS, c.layers},        {JBC_ENC_ROWS_PER_STRIPE, c.rows},
                            {JBC_ENC_MAX_AT_OFFSET, c.mx},     {JBC_ENC_TWO_LINE_TEMPLATE, c.twoLine},
                            {JBC_ENC_TYPICAL_PREDICTION, c.tp}};
        const Bytes one = encodeWhole(pixels, c.width, c.height, c.bits, params);
        ASSERT_FALSE(one.empty()) << c.bits << " bits";
        const std::string comment = c.rows % 2 ? "side by side" : "";
        const Encoded oneInRuns = encodeInRuns(pixels, c.width, c.height, c.bits, params, {1, 5, 64}, comment);
        ASSERT_EQ(oneInRuns.result, JBC_OK);
        for (uint32_t threads : {2u, 8u, 0u}) {
            Params threaded = params;
            threaded.push_back({JBC_ENC_THREADS, threads});
            EXPECT_TRUE(encodeWhole(pixels, c.width, c.height, c.bits, threaded) == one)
                << c.bits << " bits, " << c.layers << " layers at " << threads;
            std::vector<uint32_t> runs;
            for (int k = 0; k < 8; ++k) runs.push_back(1 + random() % 40);
            const Encoded inRuns = encodeInRuns(pixels, c.width, c.height, c.bits, threaded, runs, comment);
            EXPECT_EQ(inRuns.result, JBC_OK);
            EXPECT_TRUE(inRuns.bytes == oneInRuns.bytes) << c.bits << " bits in runs, at " << threads;
        }
    }
}

// A write callback that refuses, early, midway or at the last bytes: the same answer
// at any thread count.
TEST(PlaneThreads, EncoderWriteRefused) {
    const Bytes pixels = grayImage(50, 400, 8, 3);
    for (uint32_t layers : {1u, 2u}) {
        const size_t whole = encodeWhole(pixels, 50, 400, 8, {{JBC_ENC_LAYERS, layers}}).size();
        for (size_t refuseAfter : {size_t(10), whole / 3, whole - 1}) {
            const Encoded one = encodeInRuns(pixels, 50, 400, 8, {{JBC_ENC_LAYERS, layers}}, {400}, "", refuseAfter);
            EXPECT_EQ(one.result, JBC_ERR_CALLBACK);
            const Encoded many = encodeInRuns(pixels, 50, 400, 8, {{JBC_ENC_LAYERS, layers}, {JBC_ENC_THREADS, 8}},
                                              {400}, "", refuseAfter);
            EXPECT_EQ(many.result, JBC_ERR_CALLBACK);
        }
    }
}

// The whole decode into the caller's rows takes the planes' threads too.
TEST(PlaneThreads, WholeDecode) {
    for (const Bytes& stream : grayStreams()) {
        const Seen one = decode(stream, 1);
        jbc_decoder* decoder = jbc_decoder_create(nullptr);
        jbc_decoder_set_param(decoder, JBC_DEC_THREADS, 8);
        Bytes out(one.pixels.size());
        const size_t stride = out.size() / one.height;
        EXPECT_EQ(jbc_decoder_decode(decoder, stream.data(), stream.size(), out.data(), stride, out.size()), JBC_OK);
        EXPECT_TRUE(decoderUsesThreads(decoder));
        EXPECT_TRUE(out == one.pixels);
        jbc_decoder_free(decoder);
    }
}

}  // namespace

namespace {

// An allocator that fails its n-th block (and every one after it while `failing`),
// counts what is outstanding, and may be called from several threads at once.
struct Faulty {
    std::mutex lock;
    uint64_t calls = 0;
    uint64_t failAt = 0;  // 0: never
    int64_t outstanding = 0;
};
void* faultyAlloc(void* opaque, size_t size) {
    Faulty* f = static_cast<Faulty*>(opaque);
    std::lock_guard<std::mutex> held(f->lock);
    if (++f->calls == f->failAt) return nullptr;
    ++f->outstanding;
    return std::malloc(size ? size : 1);
}
void faultyFree(void* opaque, void* block) {
    Faulty* f = static_cast<Faulty*>(opaque);
    std::lock_guard<std::mutex> held(f->lock);
    --f->outstanding;
    std::free(block);
}

// Every allocation of a threaded decode and encode failed in turn: each run ends with
// the image or JBC_ERR_NOMEM, and gives every block back.
TEST(PlaneThreads, AllocationFailures) {
    const Bytes pixels = grayImage(60, 50, 8, 5);
    for (uint32_t layers : {1u, 2u}) {
        const Params params{{JBC_ENC_LAYERS, layers}, {JBC_ENC_ROWS_PER_STRIPE, 4}};
        const Bytes one = encodeWhole(pixels, 60, 50, 8, params);
        for (uint64_t n = 1;; ++n) {
            Faulty faulty;
            faulty.failAt = n;
            const jbc_allocator allocator{faultyAlloc, faultyFree, &faulty};
            int result = JBC_ERR_NOMEM;
            Bytes stream;
            if (jbc_encoder* encoder = jbc_encoder_create(&allocator)) {
                for (const auto& [param, value] : params) jbc_encoder_set_param(encoder, param, value);
                jbc_encoder_set_param(encoder, JBC_ENC_THREADS, 4);
                result = jbc_encoder_start(encoder, 60, 50, 8);
                if (result == JBC_OK) result = jbc_encoder_push_rows(encoder, pixels.data(), 50, 0);
                if (result == JBC_OK) result = jbc_encoder_finish(encoder);
                const void* data = nullptr;
                size_t size = 0;
                if (result == JBC_OK && jbc_encoder_get_output(encoder, &data, &size) == JBC_OK)
                    stream.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                jbc_encoder_free(encoder);
            }
            EXPECT_EQ(faulty.outstanding, 0) << "encode, allocation " << n;
            if (result != JBC_OK) {
                EXPECT_EQ(result, JBC_ERR_NOMEM) << "encode, allocation " << n;
                continue;
            }
            EXPECT_TRUE(stream == one) << "allocation " << n;
            if (n > faulty.calls) {  // no allocation failed: every one has been tried
                EXPECT_GT(n, 4u * 8) << "the planes' encoders take blocks of their own";
                break;
            }
        }
        for (uint64_t n = 1;; ++n) {
            Faulty faulty;
            faulty.failAt = n;
            const jbc_allocator allocator{faultyAlloc, faultyFree, &faulty};
            int result = JBC_ERR_NOMEM;
            Bytes out(pixels.size());
            if (jbc_decoder* decoder = jbc_decoder_create(&allocator)) {
                jbc_decoder_set_param(decoder, JBC_DEC_THREADS, 4);
                result = jbc_decoder_decode(decoder, one.data(), one.size(), out.data(), 0, out.size());
                jbc_decoder_free(decoder);
            }
            EXPECT_EQ(faulty.outstanding, 0) << "decode, allocation " << n;
            if (result != JBC_OK) {
                EXPECT_EQ(result, JBC_ERR_NOMEM) << "decode, allocation " << n;
                continue;
            }
            EXPECT_TRUE(out == pixels) << "allocation " << n;
            if (n > faulty.calls) {
                EXPECT_GT(n, 3u * 8) << "the planes' decoders take blocks of their own";
                break;
            }
        }
    }
}

}  // namespace

namespace {

// The gray fixtures' images encoded in one layer and in three: the same bytes on threads.
TEST(PlaneThreads, GrayFixturesEncodeAlike) {
    int gray = 0;
    for (const Fixture& f : fixtures()) {
        if (f.expected.empty() || f.expected.substr(f.expected.size() - 4) != ".pgm") continue;
        const Image image = readNetpbm(fixturePath(f.expected));
        ++gray;
        for (int64_t layers : {1, 3}) {
            if (layers > 1 && (image.width < 32 || image.height < 32)) continue;
            const Bytes one = encodeWhole(image.pixels, image.width, image.height, image.bits, {{JBC_ENC_LAYERS, layers}});
            ASSERT_FALSE(one.empty()) << f.name;
            const Bytes many = encodeWhole(image.pixels, image.width, image.height, image.bits,
                                           {{JBC_ENC_LAYERS, layers}, {JBC_ENC_THREADS, 8}});
            EXPECT_TRUE(many == one) << f.name << ", " << layers << " layers";
        }
    }
    EXPECT_GE(gray, 5);
}

}  // namespace

namespace {

// What follows a gray image (a COMMENT, then bytes of something else) is taken as the
// one decoder takes it: the same rows, result and bytes consumed.
TEST(PlaneThreads, SegmentsAfterTheImage) {
    for (const Bytes& image : grayStreams()) {
        Bytes stream = image;
        const uint8_t comment[] = {0xFF, 0x07, 0, 0, 0, 3, 'a', 0xFF, 'c', 0x12, 0x34};
        stream.insert(stream.end(), comment, comment + sizeof comment);
        EXPECT_TRUE(decode(stream, 8) == decode(stream, 1));
        EXPECT_TRUE(decode(stream, 8, {5, 9}) == decode(stream, 1, {5, 9}));
    }
}

}  // namespace
