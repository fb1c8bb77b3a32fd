// fltSave through the loaded module: the order of the callbacks, the palette
// segment, the header, and the failure table of single-layer and progressive saves
// with everything released after each.
#include <gtest/gtest.h>

#include <string>

#include "format/header.h"
#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"
#include "tests/support/save_harness.h"

namespace {

int32_t moduleSave(SaveSource& source, const std::string& name) {
    return jbigModule().fltSave(source.prepare(name));
}

struct Saved {
    int32_t result;
    Bytes file;
    bool exists;
};

Saved saveToMemory(SaveSource& source) {
    const std::string name = uniqueMemName("save");
    Saved saved{moduleSave(source, name), {}, memFileExists(name)};
    if (saved.exists) saved.file = getMemFile(name);
    removeMemFile(name);
    return saved;
}

using SaveTest = KernelTest;

struct PaletteCase {
    uint32_t P;
    size_t segmentLength;  // 0: none
};

class PaletteSegment : public KernelTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteSegment, FollowsTheHeader) {
    const PaletteCase c = GetParam();
    SaveSource source;
    source.image = randomImage(20, 12, c.P, c.P);
    source.hostByte = 0x1A7;  // only the low 8 bits are written
    const Saved saved = saveToMemory(source);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    ASSERT_GT(saved.file.size(), BIH_SIZE + c.segmentLength);
    EXPECT_EQ(stripeDataStart(saved.file), BIH_SIZE + c.segmentLength);
    if (c.segmentLength == 0) {
        // The first entity starts at byte 20: no COMMENT there.
        EXPECT_FALSE(saved.file[20] == 0xFF && saved.file[21] == 0x07);
        return;
    }
    const uint32_t entries = 1u << c.P;
    const Bytes head(saved.file.begin() + 20, saved.file.begin() + 30);
    const uint32_t lc = 4 * entries + 4;
    EXPECT_EQ(head, (Bytes{0xFF, 0x07, uint8_t(lc >> 24), uint8_t(lc >> 16), uint8_t(lc >> 8), uint8_t(lc), 0xA7, 'J',
                           'B', 'G'}));
    const Bytes written(saved.file.begin() + 30, saved.file.begin() + 30 + 4 * entries);
    EXPECT_EQ(written, source.palette);
    EXPECT_EQ(source.paletteAfter(), source.palette);
}

// P = 1: 18 bytes; P = 4: LC 68, 74 bytes; P = 8: LC 1028, 1034 bytes; above 8: none.
INSTANTIATE_TEST_SUITE_P(Depths, PaletteSegment,
                         ::testing::Values(PaletteCase{1, 18}, PaletteCase{2, 26}, PaletteCase{4, 74},
                                           PaletteCase{8, 1034}, PaletteCase{12, 0}, PaletteCase{16, 0},
                                           PaletteCase{24, 0}, PaletteCase{32, 0}));

TEST_F(SaveTest, PaletteHeadForEightBits) {
    SaveSource source;
    source.image = randomImage(16, 16, 8, 3);
    source.hostByte = 0x42;
    const Saved saved = saveToMemory(source);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(saved.file.begin() + 20, saved.file.begin() + 30),
              (Bytes{0xFF, 0x07, 0x00, 0x00, 0x04, 0x04, 0x42, 'J', 'B', 'G'}));
}

TEST_F(SaveTest, HeaderOfASingleLayerFile) {
    SaveSource source;
    source.image = randomImage(97, 61, 1, 5);
    const Saved saved = saveToMemory(source);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(saved.file.begin(), saved.file.begin() + 20),
              (Bytes{0, 0, 1, 0, 0, 0, 0, 97, 0, 0, 0, 61, 0, 0, 0, 3, 8, 0, 3, 0x18}));
}

TEST_F(SaveTest, OneBitSingleLayerKeepsADarkFirstEntry) {
    // No resolution reduction: entry 0 black stays black, rows are coded unchanged.
    SaveSource source;
    source.image = randomImage(40, 30, 1, 9);
    source.palette = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    SaveSource plain;
    plain.image = source.image;
    const Saved dark = saveToMemory(source);
    const Saved light = saveToMemory(plain);
    ASSERT_EQ(dark.result, FLT_SUCCESS);
    ASSERT_EQ(light.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(dark.file.begin() + 30, dark.file.begin() + 38), source.palette);
    EXPECT_EQ(source.paletteAfter(), source.palette);
    // Same pixels, so the same coded data after the palette segments.
    EXPECT_EQ(Bytes(dark.file.begin() + 38, dark.file.end()), Bytes(light.file.begin() + 38, light.file.end()));
}

TEST_F(SaveTest, CallbacksInOrderOnSuccess) {
    SaveSource source;
    source.image = randomImage(30, 100, 2, 4);
    const Saved saved = saveToMemory(source);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    EXPECT_EQ(source.beginCalls, 1);
    EXPECT_EQ(source.endCalls, 1);
    EXPECT_FALSE(source.badArguments);
    // saveEnd comes while the output file is still open and the encoder still held.
    EXPECT_EQ(saveEndOrderFault(source, true), "");
    // Every row is asked for, in stripes: each stripe's rows in increasing order.
    std::vector<bool> seen(100, false);
    for (uint32_t y : source.rowsAsked) seen.at(y) = true;
    for (uint32_t y = 0; y < 100; ++y) EXPECT_TRUE(seen[y]) << y;
}

TEST_F(SaveTest, HostFlagsPrepareTheBitmapOnceAfterSaveBegin) {
    SaveSource source;
    source.image = randomImage(16, 16, 1, 1);
    source.hostFlags = 1;
    krnTestReset();
    ASSERT_EQ(saveToMemory(source).result, FLT_SUCCESS);
    EXPECT_EQ(source.prepareCallsAtBegin, 0);
    EXPECT_EQ(krnTestCounts().prepares, 1u);

    // Before the file is created: a save whose file cannot be created still prepared.
    krnTestReset();
    krnTestFailOpen(1);
    EXPECT_EQ(saveToMemory(source).result, FLT_ERR_CREATE);
    EXPECT_EQ(krnTestCounts().prepares, 1u);
    EXPECT_EQ(source.endCalls, 1);

    SaveSource unflagged;
    unflagged.image = source.image;
    krnTestReset();
    ASSERT_EQ(saveToMemory(unflagged).result, FLT_SUCCESS);
    EXPECT_EQ(krnTestCounts().prepares, 0u);
}

TEST_F(SaveTest, SaveBeginFailing) {
    SaveSource source;
    source.image = randomImage(16, 16, 1, 1);
    source.beginResult = 0;
    const Saved saved = saveToMemory(source);
    EXPECT_EQ(saved.result, 0);
    EXPECT_EQ(source.beginCalls, 1);
    EXPECT_EQ(source.endCalls, 1);
    EXPECT_FALSE(saved.exists) << "no file is created";
    EXPECT_EQ(source.getRowCalls, 0);
    EXPECT_EQ(saveEndOrderFault(source, false), "");

    source.beginResult = -77;
    EXPECT_EQ(saveToMemory(source).result, -77);
    EXPECT_EQ(source.endCalls, 1);

    // A saveBegin that answers success without a record the save needs: no row is asked for.
    source.beginResult = 1;
    for (uint32_t missing : {1u, 2u, 4u}) {
        SCOPED_TRACE(missing == 1 ? "no lineInfo" : missing == 2 ? "no lineBuffer" : "no paletteInfo");
        source.beginLeavesNull = missing;
        EXPECT_EQ(saveToMemory(source).result, FLT_ERR_INVALID);
        EXPECT_EQ(source.endCalls, 1);
        EXPECT_EQ(source.getRowCalls, 0);
        EXPECT_EQ(saveEndOrderFault(source, true), "");
    }
}

TEST_F(SaveTest, SaveGetRowFailing) {
    SaveSource source;
    source.image = randomImage(40, 200, 1, 2);
    source.failRow = 120;
    source.failRowResult = 2;
    const Saved saved = saveToMemory(source);
    EXPECT_EQ(saved.result, 2);
    EXPECT_EQ(source.endCalls, 1);
    EXPECT_EQ(saveEndOrderFault(source, true), "") << "saveEnd before the file is closed";
    ASSERT_TRUE(saved.exists) << "the partly written file remains";
    EXPECT_GT(saved.file.size(), 38u);
    EXPECT_EQ(source.rowsAsked.back(), 120u) << "no row is asked for after the failure";

    source.failRow = 0;
    source.failRowResult = 0;
    EXPECT_EQ(saveToMemory(source).result, 0);
    EXPECT_EQ(source.endCalls, 1);

    // The rows of an image of several planes are split after they come: a failure too.
    SaveSource planes;
    planes.image = randomImage(40, 64, 4, 3);
    planes.failRow = 30;
    planes.failRowResult = 5;
    EXPECT_EQ(saveToMemory(planes).result, 5);
    EXPECT_EQ(planes.endCalls, 1);
    EXPECT_EQ(planes.rowsAsked.back(), 30u);
}

TEST_F(SaveTest, FileThatCannotBeCreated) {
    SaveSource source;
    source.image = randomImage(16, 16, 1, 1);
    EXPECT_EQ(moduleSave(source, "/nonexistent-directory/out.jbg"), FLT_ERR_CREATE);
    EXPECT_EQ(source.endCalls, 1);
    EXPECT_EQ(saveEndOrderFault(source, false), "");
}

TEST_F(SaveTest, RefusedSizeCallsNothing) {
    SaveSource source;
    source.image = randomImage(7, 16, 1, 1);
    const Saved saved = saveToMemory(source);
    EXPECT_EQ(saved.result, FLT_ERR_INVALID);
    EXPECT_EQ(source.beginCalls, 0);
    EXPECT_EQ(source.endCalls, 0);
    EXPECT_FALSE(saved.exists);
}

// ---- The failure table ---------------------------------------------------------------

// Images for the fault loops: single-layer files (one and several planes, several
// stripes), written in order; and progressive ones, whose layers are moved into place
// by reading and writing the file again (several coded layers), or reduced to a
// quarter size in one layer.
struct FailureCase {
    const char* what;
    uint32_t width, height, P;
    uint32_t layers;  // requested layers at full size; 0: one layer at a quarter size
    bool seeks;       // the file is positioned
    bool moves;       // layers are moved: the file is read back
};

const FailureCase FAILURE_CASES[] = {
    {"one plane", 70, 120, 1, 1, false, false},
    {"eight planes", 33, 40, 8, 1, false, false},
    {"sixteen planes, no palette segment", 20, 30, 16, 1, false, false},
    {"three layers, one plane", 90, 70, 1, 3, true, true},
    {"two layers, two planes, layers over a block of the moves", 260, 200, 2, 2, true, true},
    {"a quarter size with one layer", 64, 64, 1, 0, true, false},
};

class SaveFailures : public KernelTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    SaveSource source;
    std::string name = uniqueMemName("failing");

    void SetUp() override {
        KernelTest::SetUp();
        const FailureCase& c = GetParam();
        source.image = c.layers == 1 ? randomImage(c.width, c.height, c.P, c.width)
                                     : randomImage(c.width, c.height, c.P, c.width, 0.3);
        source.requestedLayers = c.layers == 0 ? 1 : c.layers;
        source.requestedSize[0] = c.layers == 0 ? c.width / 4 : c.width;
        source.requestedSize[1] = c.layers == 0 ? c.height / 4 : c.height;
    }
    int32_t save() { return moduleSave(source, name); }
    FaultLoopOptions options(int32_t failResult = -1) {
        FaultLoopOptions o;
        o.failResult = failResult;
        o.teardown = [this] { removeMemFile(name); };
        return o;
    }
    // Calls of a kind that a clean save makes.
    uint32_t cleanCalls(FaultKind kind) {
        krnTestReset();
        EXPECT_EQ(save(), FLT_SUCCESS);
        const KrnTestCounts counts = krnTestCounts();
        removeMemFile(name);
        switch (kind) {
            case FaultKind::Alloc: return counts.allocs;
            case FaultKind::Read: return counts.reads;
            case FaultKind::Write: return counts.writes;
            case FaultKind::Seek: return counts.seeks;
            case FaultKind::Open: return counts.opens;
        }
        return 0;
    }
};

TEST_P(SaveFailures, NoMemoryAtEveryAllocation) {
    const FailureCase& c = GetParam();
    const uint32_t injected = runFaultLoop(
        FaultKind::Alloc, [&] { return save(); },
        [&](int32_t result, const FaultRun& run) {
            EXPECT_EQ(result, run.injected ? FLT_ERR_NOMEM : FLT_SUCCESS) << c.what;
            // Allocations of the setup come before saveBegin.
            EXPECT_LE(source.beginCalls, 1);
            EXPECT_EQ(source.endCalls, source.beginCalls);
            // Nothing is allocated between saveBegin and creating the file, so the
            // file is open whenever saveEnd is called (also when its buffer failed).
            EXPECT_EQ(saveEndOrderFault(source, source.beginCalls == 1), "");
        },
        options());
    EXPECT_GE(injected, 5u + c.P);
    EXPECT_EQ(injected, cleanCalls(FaultKind::Alloc));
}

TEST_P(SaveFailures, EveryWriteComingShortIsReported) {
    const FailureCase& c = GetParam();
    const uint32_t writes = cleanCalls(FaultKind::Write);
    for (int32_t failResult : {0, -1, 1}) {
        const uint32_t injected = runFaultLoop(
            FaultKind::Write, [&] { return save(); },
            [&](int32_t result, const FaultRun& run) {
                // Also the last write, which only ends the file after the moves: when
                // it leaves the old end in place, the save must not report success.
                EXPECT_EQ(result, run.injected ? FLT_ERR_WRITE : FLT_SUCCESS) << c.what << ", fail result "
                                                                               << failResult;
                EXPECT_EQ(source.beginCalls, 1);
                EXPECT_EQ(source.endCalls, 1);
                EXPECT_EQ(saveEndOrderFault(source, true), "");
            },
            options(failResult));
        // Header, palette head and entries (P <= 8), and at least one stripe.
        EXPECT_GE(injected, c.P <= 8 ? 4u : 2u);
        EXPECT_EQ(injected, writes);
    }
}

TEST_P(SaveFailures, OpenFailing) {
    runFaultLoop(
        FaultKind::Open, [&] { return save(); },
        [&](int32_t result, const FaultRun& run) {
            EXPECT_EQ(result, run.injected ? FLT_ERR_CREATE : FLT_SUCCESS);
            EXPECT_EQ(source.endCalls, 1);
            EXPECT_EQ(saveEndOrderFault(source, !run.injected), "");
        },
        options());
}

TEST_P(SaveFailures, ReadsOnlyToMoveLayers) {
    // A single coded layer is written in order and never read back.
    const FailureCase& c = GetParam();
    for (int32_t failResult : {-1, 0, 5}) {
        const uint32_t injected = runFaultLoop(
            FaultKind::Read, [&] { return save(); },
            [&](int32_t result, const FaultRun& run) {
                EXPECT_EQ(result, run.injected ? FLT_ERR_READ : FLT_SUCCESS) << c.what << ", fail result "
                                                                              << failResult;
                EXPECT_EQ(source.endCalls, 1);
                EXPECT_EQ(saveEndOrderFault(source, true), "");
            },
            options(failResult));
        EXPECT_EQ(injected > 0, c.moves);
    }
}

TEST_P(SaveFailures, SeeksOnlyForLayers) {
    // A single-layer file at full size is never positioned, so no seek can fail.
    const FailureCase& c = GetParam();
    const uint32_t injected = runFaultLoop(
        FaultKind::Seek, [&] { return save(); },
        [&](int32_t result, const FaultRun& run) {
            if (run.injected)
                EXPECT_TRUE(result == FLT_ERR_READ || result == FLT_ERR_WRITE) << result;
            else
                EXPECT_EQ(result, FLT_SUCCESS);
            EXPECT_EQ(source.endCalls, 1);
            EXPECT_EQ(saveEndOrderFault(source, true), "");
        },
        options());
    EXPECT_EQ(injected > 0, c.seeks) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailures, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return testName(info.param.what); });

}  // namespace
