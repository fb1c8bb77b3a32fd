// Hostile streams against the one set of limits: the same code from the streamed and
// the whole decode for every stream and limit, memory bounded by what arrives (a
// counting allocator), every block given back; and the header checks a VLENGTH stream
// no longer escapes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/lib/library_fixtures.h"

namespace {

struct Counting {
    size_t live = 0;
    size_t peak = 0;
};
void* countedAlloc(void* opaque, size_t size) {
    Counting* c = static_cast<Counting*>(opaque);
    void* block = std::malloc(size + 16);
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    c->live += size;
    c->peak = std::max(c->peak, c->live);
    return static_cast<uint8_t*>(block) + 16;
}
void countedFree(void* opaque, void* block) {
    Counting* c = static_cast<Counting*>(opaque);
    void* base = static_cast<uint8_t*>(block) - 16;
    size_t size;
    std::memcpy(&size, base, sizeof size);
    c->live -= size;
    std::free(base);
}

// One decode's result and the most memory it held at once.
struct Outcome {
    int result;
    size_t peak;
};

enum class Way { Streamed, Alloc, Into };

Outcome decodeWith(const Bytes& stream, Way way, const Params& settings, size_t bufferSize = 0) {
    Counting counting;
    const jbc_allocator pair{countedAlloc, countedFree, &counting};
    jbc_decoder* decoder = jbc_decoder_create(&pair);
    for (const auto& [param, value] : settings) jbc_decoder_set_param(decoder, param, value);
    int result = JBC_OK;
    if (way == Way::Streamed) {
        jbc_decoder_set_row_callback(decoder, [](void*, const void*, uint32_t) { return 0; }, nullptr);
        for (size_t at = 0; at < stream.size() && result == JBC_OK; at += 1000)
            result = jbc_decoder_feed(decoder, stream.data() + at, std::min<size_t>(1000, stream.size() - at), nullptr);
        if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    } else if (way == Way::Alloc) {
        void* out = nullptr;
        size_t size = 0;
        result = jbc_decoder_decode_alloc(decoder, stream.data(), stream.size(), &out, &size);
        if (out) countedFree(&counting, out);
    } else {
        Bytes buffer(std::max<size_t>(bufferSize, 1));
        result = jbc_decoder_decode(decoder, stream.data(), stream.size(), buffer.data(), 0, buffer.size());
    }
    jbc_decoder_free(decoder);
    EXPECT_EQ(counting.live, 0u) << "blocks not given back";
    return {result, counting.peak};
}

std::vector<std::string> streamsIn(const std::string& dir) {
    std::vector<std::string> paths;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".jbg") paths.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void putBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A header and, after it, an empty stripe (its end marker only).
Bytes stream(uint32_t xd, uint32_t yd, uint32_t l0, uint8_t d, uint8_t p, uint8_t options, uint8_t mx = 8) {
    Bytes h(20, 0);
    h[1] = d;
    h[2] = p;
    putBE32(h, 4, xd);
    putBE32(h, 8, yd);
    putBE32(h, 12, l0);
    h[16] = mx;
    h[18] = 3;
    h[19] = options;
    h.push_back(0xFF);
    h.push_back(0x02);
    return h;
}

constexpr uint8_t TPBON = 0x08, VLENGTH = 0x20;
const std::string DIR_LIBRARY = std::string(JBIG_TEST_DATA_DIR) + "/library-hostile";
const std::string DIR_HOSTILE = std::string(JBIG_TEST_DATA_DIR) + "/hostile";

// Every hostile stream, under a pixel limit of 2^22 and one of 1: the
// streamed decode, the whole decode into the library's block and, where the header's
// size fits a buffer of 64 MiB, into the caller's, end with the same code.
TEST(Limits, WholeAndStreamedDecodesGiveTheSameCode) {
    struct Named {
        std::string name;
        Bytes bytes;
    };
    std::vector<Named> streams;
    for (const std::string& dir : {DIR_LIBRARY, DIR_HOSTILE})
        for (const std::string& path : streamsIn(dir)) streams.push_back({path.substr(path.rfind('/') + 1), readFile(path)});
    ASSERT_GE(streams.size(), 80u);
    const struct {
        const char* name;
        Bytes bytes;
    } built[] = {
        {"65535 x 65535", stream(65535, 65535, 65535, 0, 1, TPBON)},
        {"65535 x 65535, VLENGTH", stream(65535, 65535, 128, 0, 1, TPBON | VLENGTH)},
        {"2^22 wide, unknown height", stream(1u << 22, 0xFFFFFFFF, 128, 0, 1, VLENGTH)},
        {"2^20 wide, 8 planes, stripes of 2^20 rows, VLENGTH", stream(1u << 20, 1u << 20, 1u << 20, 0, 8, VLENGTH)},
        {"progressive 60000 x 60000, VLENGTH", stream(60000, 60000, 128, 2, 1, VLENGTH)},
        {"a header only", [] { Bytes b = stream(100, 100, 8, 0, 1, 0); b.resize(20); return b; }()},
        {"a header cut", Bytes(12, 0)},
        {"fill byte set", [] { Bytes b = stream(100, 100, 8, 0, 1, 0); b[3] = 1; return b; }()},
        {"width 0", stream(0, 100, 8, 0, 1, 0)},
        {"MX 127", stream(100, 100, 8, 0, 1, 0, 127)},
    };
    for (const auto& b : built) streams.push_back({b.name, b.bytes});

    // A program's limit (the defaults let some of these decode a quarter of a billion
    // pixels from the zero bits after a stripe's end, which is slow, not wrong), and 1.
    const Params limits[] = {{{JBC_DEC_MAX_PIXELS, 1 << 22}}, {{JBC_DEC_MAX_PIXELS, 1}}};
    for (const Named& s : streams) {
        for (const Params& settings : limits) {
            SCOPED_TRACE(s.name + ", max pixels " + std::to_string(settings[0].second));
            const int streamed = decodeWith(s.bytes, Way::Streamed, settings).result;
            EXPECT_EQ(decodeWith(s.bytes, Way::Alloc, settings).result, streamed);
            jbc_info info = sizedInfo();
            if (jbc_get_info(s.bytes.data(), s.bytes.size(), &info) == JBC_ERR_TRUNCATED) continue;
            const uint64_t need = uint64_t(jbc_row_bytes(info.width, info.bits_per_pixel)) * info.header_height;
            const bool unknown = info.header_height == JBC_UNKNOWN_HEIGHT && (info.options & JBC_OPT_VLENGTH);
            if (info.layers != 1 || need > (uint64_t(64) << 20)) continue;
            const int into = decodeWith(s.bytes, Way::Into, settings, size_t(need)).result;
            EXPECT_TRUE(into == streamed || (unknown && into == JBC_ERR_HEIGHT)) << into << " against " << streamed;
        }
    }
}

// The 36-byte stream that declares 65535 x 65535 takes no more than a few megabytes
// whichever way it is decoded with the defaults. Its VLENGTH form passes the header (its
// height may still change) and its one stripe's rows, decoded from the zero bits after
// its end marker, stop at the pixel limit: what it holds is those rows' worth.
TEST(Limits, A36ByteHeaderCannotTakeMoreThanAFewMegabytes) {
    const Bytes file = readFile(DIR_LIBRARY + "/header-65535x65535-36-bytes.jbg");
    ASSERT_EQ(file.size(), 36u);
    for (Way way : {Way::Streamed, Way::Alloc, Way::Into}) {
        const Outcome o = decodeWith(file, way, {}, 4096);
        EXPECT_LE(o.peak, size_t(4) << 20) << "way " << int(way);
        EXPECT_EQ(o.result, JBC_ERR_LIMIT) << "way " << int(way);
    }
    Bytes vlength = file;
    vlength[19] |= VLENGTH;
    const size_t rowsAllowed = (JBC_DEFAULT_MAX_PIXELS / 65535) * jbc_row_bytes(65535, 1);
    for (Way way : {Way::Streamed, Way::Alloc}) {
        const Outcome o = decodeWith(vlength, way, {});
        EXPECT_EQ(o.result, JBC_ERR_LIMIT) << "way " << int(way);
        EXPECT_LE(o.peak, 2 * rowsAllowed + (size_t(4) << 20)) << "way " << int(way);
    }
}

// The header's checks hold with VLENGTH too: a pixel limit of 1 refuses a stream before
// a single row, and a limit the rows reach stops the decode there; 0 takes the limit away.
TEST(Limits, VlengthStreamsAreCheckedAtTheHeader) {
    struct Case {
        const char* name;
        Bytes bytes;
        Params settings;
        int expected;
    };
    const Case cases[] = {
        {"26 bytes, VLENGTH, max pixels 1", readFile(DIR_LIBRARY + "/py-vlength-max_pixels-26B-P1.jbg"),
         {{JBC_DEC_MAX_PIXELS, 1}}, JBC_ERR_LIMIT},
        {"254 bytes, VLENGTH, 32 planes, max pixels 1", readFile(DIR_LIBRARY + "/py-vlength-max_pixels-254B-P32.jbg"),
         {{JBC_DEC_MAX_PIXELS, 1}}, JBC_ERR_LIMIT},
        {"180 M wide, VLENGTH, max pixels 1", readFile(DIR_LIBRARY + "/py-vlength-P4-w180M-max_pixels1.jbg"),
         {{JBC_DEC_MAX_PIXELS, 1}}, JBC_ERR_LIMIT},
        {"8 planes of 2^20 x 2^20 rows a stripe, VLENGTH", stream(1u << 20, 1u << 20, 1u << 20, 0, 8, VLENGTH), {},
         JBC_ERR_LIMIT},
        {"2^22 wide, unknown height: 4 rows reach the limit", stream(1u << 22, 0xFFFFFFFF, 128, 0, 1, VLENGTH),
         {{JBC_DEC_MAX_PIXELS, 1 << 24}}, JBC_ERR_LIMIT},
        {"no pixel limit: its one stripe, then the end", stream(1u << 16, 0xFFFFFFFF, 128, 0, 1, VLENGTH),
         {{JBC_DEC_MAX_PIXELS, 0}}, JBC_ERR_STRIPE_END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Way way : {Way::Streamed, Way::Alloc}) {
            const Outcome o = decodeWith(c.bytes, way, c.settings);
            EXPECT_EQ(o.result, c.expected) << "way " << int(way);
        }
    }
}

// The library's growing block counts against the memory limit with the decoder's own
// memory: a page whose rows take more than the limit leaves is refused there, while the
// streamed decode, which keeps no rows, takes it.
TEST(Limits, TheGrowingBlockCountsAgainstTheMemoryLimit) {
    const Bytes page = readFile(fixturePath("text200-default.jbg"));  // 1728 x 2200: 475,200 bytes of rows
    const Params tight{{JBC_DEC_MAX_MEMORY, 400000}};
    EXPECT_EQ(decodeWith(page, Way::Alloc, tight).result, JBC_ERR_LIMIT);
    EXPECT_LE(decodeWith(page, Way::Alloc, tight).peak, 400000u);
    EXPECT_EQ(decodeWith(page, Way::Streamed, tight).result, JBC_OK);
    EXPECT_EQ(decodeWith(page, Way::Alloc, {{JBC_DEC_MAX_MEMORY, 2000000}}).result, JBC_OK);
}

}  // namespace
