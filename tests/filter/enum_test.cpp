// fltEnumDimensions through the loaded module.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "abi/host_records.h"
#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jbig_files.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

namespace {

// Filler values that no test expects as a real answer. The output fields hold them before the
// call, so a size or count the module writes where it must not shows up as a changed filler.
constexpr uint32_t UNTOUCHED = 0xDDDDDDDDu;
constexpr int32_t COUNT_UNTOUCHED = -12345;

struct EnumCall {
    int32_t result = 0;
    int32_t count = COUNT_UNTOUCHED;
    std::vector<DimensionEntry> sizes;  // as many as the caller offered
};

// Enumerates a file held in memory with room for `room` entries (0: sizes null).
EnumCall callEnum(const Bytes& file, size_t room) {
    EnumCall call;
    // Every offered entry starts as filler, so a test that offers more room than the file has
    // layers can see whether the module wrote past count.
    call.sizes.assign(room, DimensionEntry{UNTOUCHED, UNTOUCHED});
    const std::string name = putMemFile(file);
    EnumRequest request{};
    request.fileName = name.c_str();
    // data() of an empty vector need not be null, so the null that asks for the count alone is
    // passed explicitly.
    request.sizes = room ? call.sizes.data() : nullptr;
    request.count = &call.count;
    // Taken after the memory file is put in place and compared before it is removed, so the
    // comparison covers the module's call alone.
    const KernelSnapshot before = kernelSnapshot();
    call.result = jbigModule().fltEnumDimensions(&request);
    EXPECT_TRUE(kernelUnchangedSince(before));  // its own handle is closed, on every path
    removeMemFile(name);
    return call;
}

class Enum : public KernelTest {};

TEST_F(Enum, SingleLayer) {
    const EnumCall call = callEnum(jbigFile(headerOf(640, 480, 0)), 2);
    ASSERT_EQ(call.result, FLT_SUCCESS);
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.sizes[0].width, 640u);
    EXPECT_EQ(call.sizes[0].height, 480u);
    EXPECT_EQ(call.sizes[1].width, UNTOUCHED);  // nothing past count
}

// Entry i is the full size halved 2 - i times, rounding up each time: 801 gives 401, then 201,
// while 1000 gives 500, then 250. The fourth entry offered must keep its filler.
TEST_F(Enum, ThreeLayersLowestFirst) {
    const EnumCall call = callEnum(jbigFile(headerOf(1000, 801, 2)), 4);
    ASSERT_EQ(call.result, FLT_SUCCESS);
    EXPECT_EQ(call.count, 3);
    const uint32_t expected[3][2] = {{250, 201}, {500, 401}, {1000, 801}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call.sizes[i].width, expected[i][0]) << i;
        EXPECT_EQ(call.sizes[i].height, expected[i][1]) << i;
    }
    EXPECT_EQ(call.sizes[3].width, UNTOUCHED);
    EXPECT_EQ(call.sizes[3].height, UNTOUCHED);
}

// Without a list the count is still the full number of layers, so a caller can ask for it first
// and then offer enough room.
TEST_F(Enum, CountOnlyWhenSizesIsNull) {
    const EnumCall call = callEnum(jbigFile(headerOf(1000, 801, 2)), 0);
    EXPECT_EQ(call.result, FLT_SUCCESS);
    EXPECT_EQ(call.count, 3);
}

TEST_F(Enum, ListStartsAtLayerZeroWhateverDL) {
    HeaderFields h = headerOf(100, 60, 2);
    // DL equals D here, so a list that began at DL would hold only 100x60. The first entry must
    // still be layer 0: 100x60 halved twice, 25x15.
    h.DL = 2;
    const EnumCall call = callEnum(jbigFile(h), 3);
    ASSERT_EQ(call.result, FLT_SUCCESS);
    EXPECT_EQ(call.count, 3);
    EXPECT_EQ(call.sizes[0].width, 25u);
    EXPECT_EQ(call.sizes[0].height, 15u);
}

TEST_F(Enum, FortyOneLayers) {
    const EnumCall call = callEnum(jbigFile(headerOf(1000, 800, 40)), 41);
    ASSERT_EQ(call.result, FLT_SUCCESS);
    ASSERT_EQ(call.count, 41);
    // Halving 1000 repeatedly, rounding up: 500 250 125 63 32 16 8 4 2 1, then 1 for ever,
    // also where the layer is reduced 32 times or more.
    const uint32_t widths[] = {1000, 500, 250, 125, 63, 32, 16, 8, 4, 2, 1};
    const uint32_t heights[] = {800, 400, 200, 100, 50, 25, 13, 7, 4, 2, 1};
    for (int i = 0; i <= 40; ++i) {
        // Entry 0 is reduced 40 times and entry 40 not at all. The large counts matter because
        // shifting a 32-bit value by 32 or more is undefined in C++, so a size computed by one
        // plain shift could come out wrong there.
        const int reductions = 40 - i;
        const uint32_t w = reductions < 10 ? widths[reductions] : 1;
        const uint32_t hgt = reductions < 10 ? heights[reductions] : 1;
        EXPECT_EQ(call.sizes[i].width, w) << "entry " << i;
        EXPECT_EQ(call.sizes[i].height, hgt) << "entry " << i;
    }
}

// Two kinds of failure are kept apart: a complete header followed by a wrong two-byte ending is a
// read error, while a file too short to hold the header is a format error, even when it does end
// in a valid marker.
TEST_F(Enum, EndMarkerAndShortFiles) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t expected;
    } cases[] = {
        {"ends in SDRST", jbigFile(headerOf(1000, 800, 2), {}, 0xFF, 0x03), FLT_SUCCESS},
        {"ends in ABORT", jbigFile(headerOf(1000, 800, 2), {}, 0xFF, 0x04), FLT_ERR_READ},
        {"ends in STUFF", jbigFile(headerOf(1000, 800, 2), {}, 0xFF, 0x00), FLT_ERR_READ},
        {"ends without ESC", jbigFile(headerOf(1000, 800, 2), {}, 0x00, 0x02), FLT_ERR_READ},
        {"empty", {}, FLT_ERR_FORMAT},
        {"one byte", {0xFF}, FLT_ERR_FORMAT},
        {"the end marker alone", {0xFF, 0x02}, FLT_ERR_FORMAT},
        {"twelve bytes", cutHeaderFile(headerOf(1000, 800, 2), 10), FLT_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EnumCall call = callEnum(c.file, 3);
        EXPECT_EQ(call.result, c.expected);
        if (c.expected != FLT_SUCCESS) {
            // A failed call must leave both outputs alone, the list as well as the count.
            EXPECT_EQ(call.count, COUNT_UNTOUCHED);
            EXPECT_EQ(call.sizes[0].width, UNTOUCHED);
        }
    }
}

TEST_F(Enum, RefusedHeaderWritesNothing) {
    HeaderFields h = headerOf(1000, 800, 2);
    // One above the largest MX that loading accepts. The header is refused here as a format error,
    // whereas loading such a file reports a read error.
    h.MX = 33;
    const EnumCall call = callEnum(jbigFile(h), 3);
    EXPECT_EQ(call.result, FLT_ERR_FORMAT);
    EXPECT_EQ(call.count, COUNT_UNTOUCHED);
    EXPECT_EQ(call.sizes[0].width, UNTOUCHED);
    HeaderFields order1 = headerOf(1000, 800, 2);
    order1.order = 1;  // accepted here, refused only by loading
    EXPECT_EQ(callEnum(jbigFile(order1), 3).result, FLT_SUCCESS);
}

TEST_F(Enum, FilesThatCannotBeOpened) {
    // Shared by the three calls below and checked once at the end, so a write by any of them is
    // caught.
    int32_t count = COUNT_UNTOUCHED;
    EnumRequest request{};
    request.count = &count;
    request.fileName = "mem:no-such-file";
    EXPECT_EQ(jbigModule().fltEnumDimensions(&request), FLT_ERR_OPEN);
    request.fileName = "/nonexistent/dir/file.jbg";
    EXPECT_EQ(jbigModule().fltEnumDimensions(&request), FLT_ERR_OPEN);
    request.fileName = nullptr;
    EXPECT_EQ(jbigModule().fltEnumDimensions(&request), FLT_ERR_OPEN);
    EXPECT_EQ(count, COUNT_UNTOUCHED);
}

TEST_F(Enum, OpensForReadingOnly) {
    // A read-only file on disk must do: the request opens with flags 0x8000, mode 0x100.
    const DiskFile file(jbigFile(headerOf(1000, 801, 2)), true);
    int32_t count = 0;
    DimensionEntry sizes[3] = {};
    EnumRequest request{file.path(), sizes, &count};
    EXPECT_EQ(jbigModule().fltEnumDimensions(&request), FLT_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sizes[2].width, 1000u);
    EXPECT_EQ(sizes[0].height, 201u);
    // 20 header bytes and the two-byte end marker.
    EXPECT_EQ(readHostFile(file.path()).size(), 22u);  // left as it was
}

TEST_F(Enum, FaultsCloseTheFileAndFail) {
    const Bytes file = jbigFile(headerOf(1000, 801, 2));
    std::string name;
    int32_t count = 0;
    DimensionEntry sizes[3];
    EnumRequest request{};
    FaultLoopOptions options;
    options.setup = [&] {
        name = putMemFile(file);
        count = COUNT_UNTOUCHED;
        // Rebuilt on every setup because name has just been assigned a new string, and a pointer
        // taken from the old one may no longer be valid.
        request = EnumRequest{name.c_str(), sizes, &count};
    };
    options.teardown = [&] { removeMemFile(name); };
    auto op = [&] { return jbigModule().fltEnumDimensions(&request); };
    auto expect = [&](int32_t result, const FaultRun& run) {
        // A run in which no fault was injected must succeed in full, which shows that the failures
        // in the other runs come from the fault.
        if (!run.injected) {
            EXPECT_EQ(result, FLT_SUCCESS);
            EXPECT_EQ(count, 3);
            return;
        }
        EXPECT_LT(result, 0);
        EXPECT_EQ(count, COUNT_UNTOUCHED);
        // A failed read or seek counts as a format error. FLT_ERR_READ is what a file with a
        // readable header but a wrong ending gets.
        const int32_t wanted = run.kind == FaultKind::Open ? FLT_ERR_OPEN : FLT_ERR_FORMAT;
        EXPECT_EQ(result, wanted);
    };
    EXPECT_EQ(runFaultLoop(FaultKind::Open, op, expect, options), 1u);
    EXPECT_EQ(runFaultLoop(FaultKind::Read, op, expect, options), 2u);
    EXPECT_EQ(runFaultLoop(FaultKind::Seek, op, expect, options), 2u);
    // Repeats the read faults with a result of 0, which is how a read reports the end of the file.
    // It must fail in the same way as a read error, not pass as success.
    options.failResult = 0;
    EXPECT_EQ(runFaultLoop(FaultKind::Read, op, expect, options), 2u);
}

}  // namespace
