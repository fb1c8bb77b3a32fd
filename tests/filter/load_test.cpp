// fltLoad through the built module: refusals before decoding, the palette segment and
// the default palettes, the "kept" record, files cut short, private tables, and fault
// loops over every allocation, read and seek of a load.
#include <gtest/gtest.h>

#include <cstring>

#include "format/header.h"
#include "format/markers.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_encoder.h"

namespace {

// Runs whole loads and judges them by the result code, the rows the callback logged and the
// palette and host fields of the bitmap. loadThroughModule takes the file and its LoadOptions; the
// prepare hook presets bitmap fields, so that a field left alone can be told from one written.
// finalImage rebuilds the picture from the log for comparison with the expected one. A test that
// sets keepPalette owns the palette afterwards and must destroy it. The tests at the end repeat
// loads with a single kernel call failing and expect a definite code each time.
class Loader : public KernelTest {};

KernelPalette* const kSentinelPalette = reinterpret_cast<KernelPalette*>(0x1234);

// Bitmap fields the loader may write, set to values it never writes.
void presetFields(BitmapDescriptor& bitmap) {
    bitmap.colorsUsed = 777;
    bitmap.palette = kSentinelPalette;
    bitmap.hostFlags = 0xABCD;
    bitmap.hostByte = 0x99;
}

// Copies the entries, four bytes each, so the result stays valid after the palette is destroyed;
// grayEntries relies on that.
Bytes paletteEntries(const KernelPalette* palette) {
    uint32_t count = 0;
    const uint8_t* entries = krnPaletteEntries(palette, &count);
    return Bytes(entries, entries + 4 * count);
}

Bytes grayEntries(uint32_t P) {
    KernelPalette* gray = krnCreateGrayPalette(P);
    const Bytes entries = paletteEntries(gray);
    krnDestroyPalette(gray);
    return entries;
}

TEST_F(Loader, RefusesARequestWithoutName) {
    BitmapDescriptor bitmap = makeBitmap(1, 1);
    RowLog log;
    CallbackRecord record{0, &log};
    LoadRequest request = makeLoadRequest(nullptr, &bitmap, &record, 0);
    EXPECT_EQ(jbigModule().fltLoad(&request), FLT_ERR_NONAME);
    request.fileName = "mem:no-such-file";
    EXPECT_EQ(jbigModule().fltLoad(&request), FLT_ERR_OPEN);
    EXPECT_EQ(krnTestOpenHandles(), 0u);
}

TEST_F(Loader, RefusesShortAndMalformedFiles) {
    const Bytes text = readFixture("text-default");
    Bytes fill = text;
    fill[BIH_FILL] = 1;
    Bytes order1 = text;
    order1[BIH_ORDER] = ORDER_SMID;  // SMID without ILEAVE: accepted by the header rules only
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
    };
    // The 25-byte file has the 20 header bytes and 5 of the ten that are read next when there are
    // at most eight planes.
    const Case cases[] = {
        {"12 bytes", Bytes(text.begin(), text.begin() + 12), FLT_ERR_FORMAT},
        {"fill byte 1", fill, FLT_ERR_READ},
        {"Order 1", order1, FLT_ERR_FORMAT},
        {"header and 5 bytes", Bytes(text.begin(), text.begin() + 25), FLT_ERR_FORMAT},
        {"empty", Bytes{}, FLT_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t allocs = krnTestCounts().allocs;
        LoadOptions options;
        options.bitmapWidth = options.bitmapHeight = 10;
        const LoadRun run = loadThroughModule(c.file, options);
        EXPECT_EQ(run.result, c.result);
        EXPECT_TRUE(run.log.rows.empty());
        // Order 1 has to be picked by name because it shares FLT_ERR_FORMAT with the files that
        // are too short, and those are not held to the rule about allocations.
        if (c.result == FLT_ERR_READ || std::strcmp(c.what, "Order 1") == 0) {
            EXPECT_EQ(krnTestCounts().allocs, allocs);  // refused before any allocation
        }
    }
}

TEST_F(Loader, OneBitWithoutPaletteSegmentIsWhiteAndBlack) {
    LoadOptions options;
    options.prepare = presetFields;
    options.keepPalette = true;
    const LoadRun run = loadThroughModule(readFixture("text-default"), options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    // The ten bytes after the header were decoded as stream data.
    EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage("text-default"));
    ASSERT_NE(run.bitmap.palette, kSentinelPalette);
    // Two entries of four bytes: pixel value 0 is white and 1 is black, and the fourth byte of
    // each is zero.
    EXPECT_EQ(paletteEntries(run.bitmap.palette), (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Without a palette segment the count keeps its preset value, whereas the two host fields are
    // still overwritten with zero.
    EXPECT_EQ(run.bitmap.colorsUsed, 777u);
    EXPECT_EQ(run.bitmap.hostByte, 0u);
    EXPECT_EQ(run.bitmap.hostFlags, 0u);
    krnDestroyPalette(run.bitmap.palette);
}

TEST_F(Loader, PaletteSegmentGivesEntriesCountAndHostByte) {
    // gray4-order3: P = 4 and a palette segment with LC = 68 (bytes 00 00 00 44).
    const Bytes file = readFixture("gray4-order3");
    ASSERT_TRUE(isPaletteTag(file.data() + BIH_SIZE));
    Bytes wideLc = file;
    // The length LC takes bytes 22 to 25. Read in full, 00 01 00 44 would be 65604; its low half
    // is still 68, so the result must not change.
    wideLc[22] = 0x00;
    wideLc[23] = 0x01;  // 00 01 00 44: only the low 16 bits count
    Bytes hostByte = file;
    hostByte[26] = 0x5C;
    for (const Bytes* f : std::vector<const Bytes*>{&file, &wideLc, &hostByte}) {
        LoadOptions options;
        options.prepare = presetFields;
        options.keepPalette = true;
        const LoadRun run = loadThroughModule(*f, options);
        ASSERT_EQ(run.result, FLT_SUCCESS);
        EXPECT_TRUE(finalImage(run.log, 45, 33, 4) == readExpectedImage("gray4-order3"));
        EXPECT_EQ(run.bitmap.colorsUsed, 16u);
        EXPECT_EQ(run.bitmap.hostByte, (*f)[26]);
        EXPECT_EQ(run.bitmap.hostFlags, 0u);
        // The entries start at 30, after 20 header bytes and the ten-byte segment head. LC = 68
        // covers the host byte, the three tag letters and 16 entries of four bytes.
        EXPECT_EQ(paletteEntries(run.bitmap.palette), Bytes(f->begin() + 30, f->begin() + 30 + 64));
        krnDestroyPalette(run.bitmap.palette);
    }
}

TEST_F(Loader, EightBitsWithoutPaletteSegmentTakeTheGrayPalette) {
    const Bytes withPalette = readFixture("gray8-palette");
    const uint32_t segment = streamStart(withPalette) - BIH_SIZE;
    // Ten bytes of segment head and 256 entries of four bytes.
    ASSERT_EQ(segment, 1034u);
    Bytes file = withPalette;
    // With the segment gone, coded data follows the header directly, and the ten bytes read there
    // must still reach the decoder.
    file.erase(file.begin() + BIH_SIZE, file.begin() + BIH_SIZE + segment);
    LoadOptions options;
    options.prepare = presetFields;
    options.keepPalette = true;
    const LoadRun run = loadThroughModule(file, options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 30, 20, 8) == readExpectedImage("gray8-palette"));
    EXPECT_EQ(paletteEntries(run.bitmap.palette), grayEntries(8));
    EXPECT_EQ(run.bitmap.colorsUsed, 777u);
    EXPECT_EQ(run.bitmap.hostByte, 0u);
    krnDestroyPalette(run.bitmap.palette);
}

TEST_F(Loader, MoreThanEightBitsMakeNoPalette) {
    const EncodedFile encoded = encodeTestFile(noiseImage(13, 9, 24, 21), EncodeSettings{});
    LoadOptions options;
    options.prepare = presetFields;
    const LoadRun run = loadThroughModule(encoded.bytes, options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 13, 9, 24) == encoded.layers[0]);
    // The palette pointer and the count are left as they were, but the host fields below are
    // cleared as in any load that is not marked to keep them.
    EXPECT_EQ(run.bitmap.palette, kSentinelPalette);
    EXPECT_EQ(run.bitmap.colorsUsed, 777u);
    EXPECT_EQ(run.bitmap.hostByte, 0u);
    EXPECT_EQ(run.bitmap.hostFlags, 0u);
}

TEST_F(Loader, KeptRecordLeavesThePaletteFieldsAlone) {
    for (const char* name : {"gray4-order3", "text-default", "gray12"}) {
        SCOPED_TRACE(name);
        LoadOptions options;
        options.prepare = presetFields;
        options.tag = FLT_KEEP_PALETTE;
        const LoadRun run = loadThroughModule(readFixture(name), options);
        ASSERT_EQ(run.result, FLT_SUCCESS);
        // The palette segment is still consumed: the pixels come out right.
        EXPECT_TRUE(finalImage(run.log, run.bitmap.width, run.bitmap.height, readFixture(name)[BIH_P]) ==
                    readExpectedImage(name));
        EXPECT_EQ(run.bitmap.palette, kSentinelPalette);
        EXPECT_EQ(run.bitmap.colorsUsed, 777u);
        EXPECT_EQ(run.bitmap.hostFlags, 0xABCDu);
        EXPECT_EQ(run.bitmap.hostByte, 0x99u);
    }
    // The bitmaps still hold the sentinel, so a palette made during these loads would have no
    // owner to destroy it.
    EXPECT_EQ(krnTestLivePalettes(), 0u);
}

TEST_F(Loader, ShortPaletteSegmentIsPaddedWithZeroEntries) {
    // P = 2 with a palette segment of LC = 12: two entries of the four; the others are 0.
    const EncodedFile encoded = encodeTestFile(strokeImage(20, 12, 2, 4), EncodeSettings{});
    Bytes segment = markerSegment(MARKER_COMMENT, be32(12));
    // LC = 12 counts the host byte 0x42, the three tag letters and eight bytes of entries, that is
    // two entries.
    segment.insert(segment.end(), {0x42, 'J', 'B', 'G', 1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes file = insertAt(encoded.bytes, BIH_SIZE, segment);
    LoadOptions options;
    options.keepPalette = true;
    const LoadRun run = loadThroughModule(file, options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 20, 12, 2) == encoded.layers[0]);
    // The count follows from the planes, 2 to the power of 2, not from the two entries the segment
    // holds.
    EXPECT_EQ(run.bitmap.colorsUsed, 4u);
    EXPECT_EQ(run.bitmap.hostByte, 0x42u);
    EXPECT_EQ(paletteEntries(run.bitmap.palette), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
    krnDestroyPalette(run.bitmap.palette);
}

TEST_F(Loader, PaletteSegmentTooShortForItsHeadIsRefused) {
    for (uint8_t lc : {0, 3}) {
        Bytes file = readFixture("gray4-order3");
        // With these three bytes zero, LC is just the byte at 25. The values 0 and 3 are both
        // below the four bytes that the host byte and the tag take.
        file[22] = file[23] = file[24] = 0;
        file[25] = lc;
        const uint32_t reads = krnTestCounts().reads;
        EXPECT_EQ(loadThroughModule(file).result, FLT_ERR_FORMAT) << int(lc);
        EXPECT_EQ(krnTestCounts().reads - reads, 2u);  // the header and the segment head only
    }
}

TEST_F(Loader, PaletteEntriesCutShortAreRefused) {
    const Bytes file = readFixture("gray4-order3");
    // The entries would run from byte 30 to 93, so only 30 of their 64 bytes are there. A segment
    // that declares fewer entries is padded, but a file that ends before the declared length is
    // refused.
    const LoadRun run = loadThroughModule(Bytes(file.begin(), file.begin() + 60));
    EXPECT_EQ(run.result, FLT_ERR_FORMAT);
}

TEST_F(Loader, FileCutInTheCodedDataKeepsTheRowsBeforeTheCut) {
    const Bytes file = readFixture("text-default");
    // Cut in the middle of the data of the eleventh stripe (rows 30-32).
    size_t at = streamStart(file);
    // Each turn moves to the marker that ends a stripe and steps over its two bytes. After ten
    // stripes of three rows, the position is the start of the data for rows 30 to 32.
    for (int k = 0; k < 10; ++k) at = findStripeEnd(file, at) + 2;
    const size_t next = findStripeEnd(file, at);
    ASSERT_GT(next - at, 4u);
    const LoadRun run = loadThroughModule(Bytes(file.begin(), file.begin() + long(at + (next - at) / 2)));
    EXPECT_EQ(run.result, FLT_SUCCESS);
    // The stripe that was cut delivers none of its three rows, not even those its remaining bytes
    // might have covered.
    ASSERT_EQ(run.log.rows.size(), 30u);
    const Image expected = readExpectedImage("text-default");
    for (uint32_t y = 0; y < 30; ++y) {
        const std::vector<uint32_t> got = unpackRow(run.log.rows[y].bytes.data(), 97, 1);
        for (uint32_t x = 0; x < 97; ++x) ASSERT_EQ(got[x], expected.at(x, y)) << x << "," << y;
    }
}

TEST_F(Loader, PrivateTableOfASingleLayerFileIsSkipped) {
    const Bytes base = readFixture("text-default");
    Bytes table(PRIVATE_DP_TABLE_BYTES);
    // Every fifth byte is 0xFF, the byte that starts a marker, so a loader that took the table for
    // coded data would run into false markers and could not give the expected image.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i % 5 == 0 ? 0xFF : i * 37);
    Bytes file = insertAt(base, BIH_SIZE, table);
    file[BIH_OPTIONS] |= OPT_DPPRIV;
    const LoadRun run = loadThroughModule(file);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage("text-default"));
    // With DPLAST the table is the one of an earlier entity: nothing follows the header.
    Bytes last = base;
    last[BIH_OPTIONS] |= OPT_DPPRIV | OPT_DPLAST;
    const LoadRun lastRun = loadThroughModule(last);
    ASSERT_EQ(lastRun.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(lastRun.log, 97, 61, 1) == readExpectedImage("text-default"));
}

TEST_F(Loader, BitmapNarrowerThanTheImageGetsWholeRows) {
    const Bytes file = readFixture("gray4-order3");  // 45 pixels wide, 4 planes
    LoadOptions options;
    // Five pixels of four planes need 3 bytes, while an image row of 45 pixels has 180 bits, or 23
    // bytes; the callback must still get all of them.
    options.bitmapWidth = 5;
    options.bitmapHeight = 33;
    const LoadRun run = loadThroughModule(file, options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 45, 33, 4) == readExpectedImage("gray4-order3"));
}

TEST_F(Loader, BitmapWiderThanTheImageGetsZerosAfterTheRow) {
    const Bytes file = readFixture("text-default");  // 97 pixels: 13 bytes per row
    LoadOptions options;
    options.bitmapWidth = 200;  // 25 bytes per row
    // Makes the log hold the full bitmap row, so that bytes 13 to 24, behind the image's own 13,
    // can be examined.
    options.recordBytes = 25;
    const LoadRun run = loadThroughModule(file, options);
    ASSERT_EQ(run.result, FLT_SUCCESS);
    for (const DeliveredRow& row : run.log.rows) {
        for (size_t i = 13; i < 25; ++i) ASSERT_EQ(row.bytes[i], 0) << "row " << row.y;
    }
    EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage("text-default"));
}

// ---- Fault loops -------------------------------------------------------------------

struct FaultCase {
    const char* name;
    Bytes file;
    bool palette;  // the file has a palette segment
};

std::vector<FaultCase> faultCases() {
    return {
        {"text-sdrst", readFixture("text-sdrst"), false},      // one plane, no palette segment
        {"gray4-order3", readFixture("gray4-order3"), true},  // palette segment, stripe buffers
        {"gray4-order0", readFixture("gray4-order0"), false}, // whole-plane images
    };
}

TEST_F(Loader, EveryAllocationFailureGivesNoMemoryAndLeavesNothing) {
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        const Image expected = readExpectedImage(c.name);
        const uint32_t injected = runFaultLoop(
            FaultKind::Alloc, [&] { return loadThroughModule(c.file).result; },
            [&](int32_t result, const FaultRun& run) {
                EXPECT_EQ(result, run.injected ? FLT_ERR_NOMEM : FLT_SUCCESS);
            });
        // Guards against a loop that injected next to nothing and would pass without having tested
        // the failure paths.
        EXPECT_GT(injected, 5u);
        // A load after all the failed ones must still give the right pixels, so no failure may
        // leave state behind that spoils the next load.
        const LoadRun clean = loadThroughModule(c.file);
        EXPECT_TRUE(finalImage(clean.log, expected.width, expected.height, expected.P) == expected);
    }
}

TEST_F(Loader, EveryReadFailureGivesItsCodeAndLeavesNothing) {
    for (const FaultCase& c : faultCases()) {
        // A negative result is a failing read, and zero is what a read at the end of the file
        // returns.
        for (int32_t failResult : {-1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (failResult < 0 ? ": failing reads" : ": empty reads"));
            // Reads in order: the header, the ten bytes after it (P <= 8), the palette
            // entries when there is a segment, then the blocks of the stream.
            const uint32_t firstBlockRead = c.palette ? 4 : 3;
            FaultLoopOptions options;
            options.failResult = failResult;
            runFaultLoop(
                FaultKind::Read, [&] { return loadThroughModule(c.file).result; },
                [&](int32_t result, const FaultRun& run) {
                    // run.n counts reads from 1. With a palette segment the header is 1, the ten
                    // bytes 2, the entries 3 and the first block 4; without one, the blocks start
                    // at 3.
                    if (!run.injected) {
                        EXPECT_EQ(result, FLT_SUCCESS);
                    } else if (run.n < firstBlockRead) {
                        // Before the stream begins, a failing read and an empty one get the same
                        // answer, since either leaves the head of the file incomplete.
                        EXPECT_EQ(result, FLT_ERR_FORMAT);
                    } else {
                        // A failed block read is reported; an empty one ends the file early.
                        EXPECT_EQ(result, failResult < 0 ? FLT_ERR_READ : FLT_SUCCESS);
                    }
                },
                options);
        }
    }
}

TEST_F(Loader, FailedSeekBackToTheStreamIsAReadFailure) {
    const Bytes file = readFixture("text-sdrst");
    const uint32_t injected = runFaultLoop(
        FaultKind::Seek, [&] { return loadThroughModule(file).result; },
        [&](int32_t result, const FaultRun& run) { EXPECT_EQ(result, run.injected ? FLT_ERR_READ : FLT_SUCCESS); });
    // This file has one plane and no palette segment, so the ten bytes read after its header
    // belong to the stream. The single seek goes back to them; if it fails, the load must not go
    // on from the wrong place.
    EXPECT_EQ(injected, 1u);
}

}  // namespace
