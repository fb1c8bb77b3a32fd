// The two faces of one codec: for the corpus pages, single-layer and in 4 layers, the
// library's encoder writes the module's stream without its palette segment, and each
// face decodes the other's stream to the page's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/jbigcodec.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"
#include "tests/support/save_harness.h"
#include "tests/support/test_data.h"

namespace {

Bytes moduleSave(SaveSource& source) {
    const std::string name = uniqueMemName("match");
    EXPECT_EQ(jbigModule().fltSave(source.prepare(name)), 1);
    Bytes file = memFileExists(name) ? getMemFile(name) : Bytes{};
    removeMemFile(name);
    return file;
}

// The page as the library takes it: packed rows for one bit, samples for gray.
Bytes libraryPixels(const Image& image) {
    const size_t rowBytes = jbc_row_bytes(image.width, image.P);
    Bytes pixels(rowBytes * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t v = image.at(x, y);
            if (image.P == 1) {
                if (v) pixels[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                pixels[y * rowBytes + x] = uint8_t(v);
            }
        }
    }
    return pixels;
}

TEST(LibraryMatchesModule, CorpusPagesEncodeToTheModulesStreamAndDecodeBack) {
    for (const char* page : {"text200.pbm", "text300.pbm", "schematic.pbm", "photo_fs.pbm", "white200.pbm",
                             "camera.pgm", "text200_gray.pgm"}) {
        const Image image = readNetpbmImage(corpusPath(page));
        ASSERT_LE(image.P, 8u);
        for (uint32_t layers : {1u, 4u}) {
            SCOPED_TRACE(::testing::Message() << page << ", " << layers << " layers");
            SaveSource source;
            source.image = image;
            source.requestedLayers = layers == 1 ? 0 : layers;
            source.requestedSize[0] = image.width;
            source.requestedSize[1] = image.height;
            source.palette.assign(4u << image.P, 0);
            for (uint32_t i = 0; i < (1u << image.P); ++i) {
                // White first for one bit (as PBM's 0), a rising gray ramp otherwise.
                const uint8_t level = image.P == 1 ? uint8_t(i ? 0 : 255) : uint8_t(i * 255 / ((1u << image.P) - 1));
                std::memset(&source.palette[4 * i], level, 3);
            }
            const Bytes module = moduleSave(source);
            const size_t start = stripeDataStart(module);
            ASSERT_GT(start, 20u);  // the palette segment is there
            Bytes expected(module.begin(), module.begin() + 20);
            expected.reserve(20 + module.size() - start);
            expected.insert(expected.end(), module.begin() + long(start), module.end());

            const Bytes pixels = libraryPixels(image);
            jbc_encoder* encoder = jbc_encoder_create(nullptr);
            ASSERT_EQ(jbc_encoder_set_param(encoder, JBC_ENC_LAYERS, layers), JBC_OK);
            ASSERT_EQ(jbc_encoder_start(encoder, image.width, image.height, image.P), JBC_OK);
            ASSERT_EQ(jbc_encoder_push_rows(encoder, pixels.data(), image.height, 0), JBC_OK);
            ASSERT_EQ(jbc_encoder_finish(encoder), JBC_OK);
            const void* out = nullptr;
            size_t size = 0;
            ASSERT_EQ(jbc_encoder_get_output(encoder, &out, &size), JBC_OK);
            const Bytes library(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + size);
            jbc_encoder_free(encoder);
            if (layers == 1) {
                // The whole-image convenience writes the same.
                void* whole = nullptr;
                size_t wholeSize = 0;
                ASSERT_EQ(jbc_encode_alloc(pixels.data(), 0, image.width, image.height, image.P, &whole, &wholeSize),
                          JBC_OK);
                EXPECT_TRUE(wholeSize == size && std::memcmp(whole, library.data(), size) == 0);
                jbc_free(whole);
            }
            EXPECT_TRUE(library == expected) << "library " << library.size() << " bytes, module " << expected.size();

            // The library reads the module's file, palette segment and all.
            void* decoded = nullptr;
            ASSERT_EQ(jbc_decode_alloc(module.data(), module.size(), &decoded, &size, nullptr), JBC_OK);
            EXPECT_TRUE(size == pixels.size() && std::memcmp(decoded, pixels.data(), size) == 0);
            jbc_free(decoded);
        }
    }
}

}  // namespace

namespace {

void putBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The fax streams the library reads, and the module refuses as it always did: a header
// height of 0xFFFFFFFF that NEWLEN ends, and a page taller than 65535 rows.
TEST(LibraryMatchesModule, FaxStreamsBeyondTheModuleAreRefusedByIt) {
    const Bytes fixture = readFixture("text-default");
    const Image expected = readExpectedImage("text-default");
    Bytes unknown = fixture;
    putBE32(unknown, 8, 0xFFFFFFFF);
    unknown[19] |= 0x20;  // VLENGTH
    Bytes newlen = {0xFF, 0x05, 0, 0, 0, 0};
    putBE32(newlen, 2, expected.height);
    unknown.insert(unknown.end(), newlen.begin(), newlen.end());
    Bytes tall = fixture;
    putBE32(tall, 8, 70000);
    for (const Bytes* stream : {&unknown, &tall}) {
        const std::string name = putMemFile(*stream);
        const LoadedImage loaded = loadImage(jbigModule().fltLoad, name, expected.width, expected.height, 1);
        EXPECT_LT(loaded.result, 0);
        EXPECT_EQ(loaded.rowCalls, 0u);
        removeMemFile(name);
    }
    // The library decodes the first to the fixture's page.
    void* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(jbc_decode_alloc(unknown.data(), unknown.size(), &out, &size, nullptr), JBC_OK);
    EXPECT_EQ(size, size_t((expected.width + 7) / 8) * expected.height);
    jbc_free(out);
}

}  // namespace
