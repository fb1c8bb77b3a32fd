// fltInfo through the loaded module, on files held by the stand-in kernel.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "abi/host_records.h"
#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jbig_files.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

namespace {

// Checks what fltInfo reports about a JBIG file, what it writes back into the request, and which
// bytes and handles it leaves alone. Most tests build a file with jbigFile, pass it to callInfo,
// and compare the returned InfoCall with expected values; the disk and fault tests fill their
// records themselves. The cases together fix the order of the module's work: end marker, header,
// clamping and size fields, the ten extra bytes of a 16-bit file, then the remaining fields. An
// error must leave the fields of the later steps unwritten.
constexpr uint8_t REQUEST_FILL = 0xA5;
constexpr uint8_t INFO_FILL = 0xEE;

// Both records are kept next to the result because the module answers in both: the file's data
// goes into info, and the clamped size goes back into request.
struct InfoCall {
    int32_t result = 0;
    InfoRequest request;
    FileInfoRecord info;
    // Starts at -1, which no successful seek gives.
    int32_t positionAfter = -1;
};

// Runs fltInfo on bytes as the kernel would: the file opened beforehand, every byte
// of both records not set by the caller filled with a marker value.
InfoCall callInfo(const Bytes& file, uint32_t requestedWidth = 0, uint32_t requestedHeight = 0) {
    InfoCall call;
    // Filling comes before the assignments below, which would otherwise be overwritten. The two
    // records get different markers, so a stray byte shows which record it came from.
    std::memset(&call.request, REQUEST_FILL, sizeof call.request);
    std::memset(&call.info, INFO_FILL, sizeof call.info);
    OpenMemFile f(file);
    EXPECT_GE(f.handle(), 0);
    call.request.fileHandle = f.handle();
    call.request.info = &call.info;
    call.request.requestedWidth = requestedWidth;
    call.request.requestedHeight = requestedHeight;
    // Taken after the file is opened, so that its handle belongs to the expected state. A module
    // that closed it, or left another one open, would differ from this snapshot.
    const KernelSnapshot before = kernelSnapshot();
    call.result = jbigModule().fltInfo(&call.request);
    // The kernel's handle is still open (and usable), and nothing else is.
    EXPECT_TRUE(kernelUnchangedSince(before));
    // A seek by 0 from the current position moves nothing and returns the offset where fltInfo
    // left the file.
    call.positionAfter = krnSeek(f.handle(), 0, KRN_SEEK_CUR);
    EXPECT_GE(call.positionAfter, 0);
    return call;
}

// The bytes of the record the module may not touch are still the marker value.
void expectKernelBytesUntouched(const InfoCall& call) {
    const auto* r = reinterpret_cast<const uint8_t*>(&call.request);
    for (size_t i = 0; i < sizeof call.request; ++i) {
        // The fields skipped here and on the next line were set by callInfo, so they no longer
        // hold the marker. The module may also change the requested sizes.
        if (i >= 4 && i < 12) continue;    // fileHandle, info
        if (i >= 52 && i < 60) continue;   // requestedWidth, requestedHeight
        EXPECT_EQ(r[i], REQUEST_FILL) << "InfoRequest byte " << i;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&call.info);
    // The ranges add up to 33 bytes: seven fields of four bytes and the five bytes of "JBIG" with
    // its terminating zero. A field added to the module's answer must be added here too.
    auto written = [](size_t i) {
        return i < 4 || (i >= 20 && i < 32) || (i >= 36 && i < 45) || (i >= 60 && i < 68);
    };
    for (size_t i = 0; i < sizeof call.info; ++i)
        if (!written(i)) {
            EXPECT_EQ(p[i], INFO_FILL) << "FileInfoRecord byte " << i;
        }
}

// Stricter than expectKernelBytesUntouched: not even the fields of a successful answer may be
// written. It suits calls refused before the size steps.
void expectInfoUntouched(const InfoCall& call) {
    const auto* p = reinterpret_cast<const uint8_t*>(&call.info);
    for (size_t i = 0; i < sizeof call.info; ++i) EXPECT_EQ(p[i], INFO_FILL) << "FileInfoRecord byte " << i;
}

class Info : public KernelTest {};

// A zero in reqW or reqH means that side was not asked for, and it must come back as zero.
struct SizeCase {
    const char* what;
    HeaderFields header;
    uint32_t reqW, reqH;          // asked
    uint32_t width, height;       // reported
    uint32_t clampedW, clampedH;  // written back
};

// The third argument of headerOf, D, limits the halvings. The quotient of full and asked size
// picks their number: 1000 / 300 = 3.33 counts as 4 and gives two, while 1000 / 330 = 3.03 counts
// as 3 and gives one. Each halving rounds up, so 1001 becomes 501, 251, 126. The height is used
// only when no width is asked.
const SizeCase sizeCases[] = {
    {"width alone", headerOf(1000, 800, 2), 250, 0, 250, 200, 250, 0},
    {"height alone", headerOf(1000, 800, 2), 0, 400, 500, 400, 0, 400},
    {"nothing asked", headerOf(1000, 800, 2), 0, 0, 1000, 800, 0, 0},
    {"both clamped; the width decides", headerOf(1000, 800, 2), 2000, 10, 1000, 800, 1000, 10},
    {"height clamped alone", headerOf(1000, 800, 2), 0, 5000, 1000, 800, 0, 800},
    {"nine halvings limited to D", headerOf(1000, 800, 2), 1, 0, 250, 200, 1, 0},
    {"height of one limited to D", headerOf(1000, 800, 2), 0, 1, 250, 200, 0, 1},
    {"width decides over a given height", headerOf(1000, 800, 2), 500, 1, 500, 400, 500, 1},
    {"D 0 always gives the full size", headerOf(1000, 800, 0), 1, 1, 1000, 800, 1, 1},
    {"XD 1001 reduced three times", headerOf(1001, 999, 3), 125, 0, 126, 125, 125, 0},
    {"q 1.02 counts as 1", headerOf(1000, 800, 2), 980, 0, 1000, 800, 980, 0},
    {"q 3.03 counts as 3", headerOf(1000, 800, 2), 330, 0, 500, 400, 330, 0},
    {"q 3.33 takes two halvings", headerOf(1000, 800, 2), 300, 0, 250, 200, 300, 0},
    {"a tiny image", headerOf(1, 1, 5), 1, 1, 1, 1, 1, 1},
    {"fifteen halvings of 65535", headerOf(65535, 65535, 40), 1, 0, 2, 2, 1, 0},
};

TEST_F(Info, SizesAndClamping) {
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(c.what);
        const InfoCall call = callInfo(jbigFile(c.header), c.reqW, c.reqH);
        ASSERT_EQ(call.result, FLT_SUCCESS);
        EXPECT_EQ(call.info.width, c.width);
        EXPECT_EQ(call.info.height, c.height);
        EXPECT_EQ(call.request.requestedWidth, c.clampedW);
        EXPECT_EQ(call.request.requestedHeight, c.clampedH);
        EXPECT_EQ(call.info.format, 115u);
        EXPECT_EQ(call.info.bitsPerPixel, 1u);
        EXPECT_EQ(call.info.infoFlags, 0u);
        EXPECT_EQ(call.info.hostByte, 0u);
        EXPECT_EQ(std::memcmp(call.info.formatName, "JBIG", 5), 0);
        // The header takes 20 bytes, so the file is left at the first byte after it.
        EXPECT_EQ(call.positionAfter, 20);
        expectKernelBytesUntouched(call);
    }
}

struct ImageSizeCase {
    uint8_t p;
    uint32_t xd, yd;
    uint32_t imageSize;
    const char* why;
};

// Expected sizes follow from rounding a row up to whole bytes, then to a multiple of four, then
// multiplying by the rows. For 33 pixels of 1 bit: 5 bytes, padded to 8, times 10 rows is 80.
const ImageSizeCase imageSizeCases[] = {
    {1, 33, 10, 80, "33 bits take 5 bytes, padded to 8"},
    {1, 32, 10, 40, "32 bits are 4 bytes exactly"},
    {1, 1000, 800, 128 * 800, "125 bytes padded to 128"},
    {12, 3, 1, 8, "36 bits take 5 bytes, padded to 8"},
    {12, 3, 7, 56, "8 bytes a row"},
    {8, 5, 3, 24, "5 bytes padded to 8"},
    {24, 1, 1, 4, "3 bytes padded to 4"},
    {32, 1, 2, 8, "4 bytes a row"},
    {16, 3, 1, 8, "6 bytes padded to 8"},
};

TEST_F(Info, ImageSizeCountsRowsPaddedToFourBytes) {
    for (const ImageSizeCase& c : imageSizeCases) {
        SCOPED_TRACE(c.why);
        // With D at 0 no reduction is possible, so the size is that of the full image.
        HeaderFields h = headerOf(c.xd, c.yd, 0);
        h.P = c.p;
        // Sixteen-bit files are followed by ten bytes the request reads.
        const InfoCall call = callInfo(jbigFile(h, Bytes(c.p == 16 ? 10 : 0, 0)));
        ASSERT_EQ(call.result, FLT_SUCCESS);
        EXPECT_EQ(call.info.bitsPerPixel, c.p);
        EXPECT_EQ(call.info.imageSize, c.imageSize);
    }
}

TEST_F(Info, ImageSizeOfTheReducedLayer) {
    // 1000 x 800 reduced twice: 250 pixels = 32 bytes, 200 rows.
    const InfoCall call = callInfo(jbigFile(headerOf(1000, 800, 2)), 250, 0);
    ASSERT_EQ(call.result, FLT_SUCCESS);
    EXPECT_EQ(call.info.imageSize, 32u * 200u);
}

TEST_F(Info, HostByte) {
    HeaderFields h = headerOf(10, 10, 0);
    // The value sits at index 6, directly before the three-byte tag "JBG" at 7 to 9. The untagged
    // variant differs in its last letter alone, so all of the tag has to be compared.
    const Bytes tagged = {0xFF, 0x07, 0x00, 0x00, 0x00, 0x08, 0x5A, 'J', 'B', 'G'};
    const Bytes untagged = {0xFF, 0x07, 0x00, 0x00, 0x00, 0x08, 0x5A, 'J', 'B', 'H'};
    const Bytes headIgnored = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 'J', 'B', 'G'};

    // Twelve bits give 2 without any extra bytes in the file, so the value comes from the depth.
    h.P = 12;
    EXPECT_EQ(callInfo(jbigFile(h)).info.hostByte, 2u);
    h.P = 16;
    EXPECT_EQ(callInfo(jbigFile(h, tagged)).info.hostByte, 0x5Au);
    EXPECT_EQ(callInfo(jbigFile(h, untagged)).info.hostByte, 0u);
    EXPECT_EQ(callInfo(jbigFile(h, headIgnored)).info.hostByte, 0x33u);  // only the tag is examined
    // 20 bytes of header and the ten bytes read for 16-bit files.
    EXPECT_EQ(callInfo(jbigFile(h, tagged)).positionAfter, 30);
    // Eight bits with a palette segment: the segment is not read here.
    h.P = 8;
    EXPECT_EQ(callInfo(jbigFile(h, tagged)).info.hostByte, 0u);
    h.P = 24;
    EXPECT_EQ(callInfo(jbigFile(h, tagged)).info.hostByte, 0u);
}

TEST_F(Info, SixteenBitsWithoutTenBytesAfterTheHeader) {
    HeaderFields h = headerOf(1000, 800, 2);
    h.P = 16;
    // Header, 7 bytes, FF 02: the read of ten bytes at 20 gets 9.
    const InfoCall call = callInfo(jbigFile(h, Bytes(7, 0)), 2000, 0);
    EXPECT_EQ(call.result, FLT_ERR_READ);
    // Fields of the size steps are written, the rest is not.
    EXPECT_EQ(call.info.width, 1000u);
    EXPECT_EQ(call.info.height, 800u);
    EXPECT_EQ(call.info.format, 115u);
    EXPECT_EQ(call.info.bitsPerPixel, 16u);
    // The clamp from 2000 to 1000 has already happened when the read fails, and it is not undone.
    EXPECT_EQ(call.request.requestedWidth, 1000u);
    EXPECT_EQ(call.info.hostByte, 0xEEEEEEEEu);
    EXPECT_EQ(call.info.imageSize, 0xEEEEEEEEu);
    EXPECT_EQ(call.info.infoFlags, 0xEEEEEEEEu);
    EXPECT_EQ(uint8_t(call.info.formatName[0]), INFO_FILL);
    // Exactly ten bytes after the header are enough, whatever they are.
    EXPECT_EQ(callInfo(jbigFile(h, Bytes(8, 0))).result, FLT_SUCCESS);
}

TEST_F(Info, EndMarkerRule) {
    struct Case {
        uint8_t a, b;
        int32_t expected;
    } cases[] = {{0xFF, 0x02, FLT_SUCCESS}, {0xFF, 0x03, FLT_SUCCESS}, {0xFF, 0x04, FLT_ERR_FORMAT},
                 {0xFF, 0x00, FLT_ERR_FORMAT}, {0xFF, 0x07, FLT_ERR_FORMAT}, {0x00, 0x02, FLT_ERR_FORMAT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.a) << " " << int(c.b));
        // Sets the kernel's counters back, so that the read count checked below belongs to this
        // case alone.
        krnTestReset();
        const InfoCall call = callInfo(jbigFile(headerOf(1000, 800, 2), {}, c.a, c.b), 2000, 2000);
        EXPECT_EQ(call.result, c.expected);
        if (c.expected != FLT_SUCCESS) {
            // Refused before the header is read: one read, nothing written, nothing clamped.
            EXPECT_EQ(krnTestCounts().reads, 1u);
            expectInfoUntouched(call);
            EXPECT_EQ(call.request.requestedWidth, 2000u);
        }
    }
}

TEST_F(Info, ShortFiles) {
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"the end marker alone", {0xFF, 0x02}},
        {"nineteen bytes ending in the marker", cutHeaderFile(headerOf(10, 10, 0), 17)},
    };
    // The first two files cannot supply a two-byte marker. The last two pass the marker check, but
    // then lack a full 20-byte header. Both stages must answer with a read error, not a format
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InfoCall call = callInfo(c.file, 5, 5);
        EXPECT_EQ(call.result, FLT_ERR_READ);
        expectInfoUntouched(call);
        EXPECT_EQ(call.request.requestedWidth, 5u);
    }
}

TEST_F(Info, RefusedHeaders) {
    HeaderFields fill = headerOf(1000, 800, 2);
    fill.fill = 1;
    HeaderFields seq = headerOf(1000, 800, 2);
    seq.order = 4;
    // One more than the largest width accepted in sizeCases, 65535.
    HeaderFields wide = headerOf(65536, 800, 2);
    HeaderFields p9 = headerOf(1000, 800, 2);
    p9.P = 9;
    HeaderFields my = headerOf(1000, 800, 2);
    my.MY = 1;
    // Each header differs from an accepted one in a single field, so a refusal can be traced to
    // that field. The end marker is valid, which takes the call as far as the header check.
    for (const HeaderFields& h : {fill, seq, wide, p9, my}) {
        const InfoCall call = callInfo(jbigFile(h), 2000, 2000);
        EXPECT_EQ(call.result, FLT_ERR_FORMAT);
        expectInfoUntouched(call);
        EXPECT_EQ(call.request.requestedWidth, 2000u);  // clamped only once accepted
        EXPECT_EQ(call.request.requestedHeight, 2000u);
    }
}

TEST_F(Info, OrderOneIsAnswered) {
    HeaderFields h = headerOf(1000, 800, 2);
    // An accepted counterpart to the order of 4 in RefusedHeaders.
    h.order = 1;
    EXPECT_EQ(callInfo(jbigFile(h)).result, FLT_SUCCESS);
}

TEST_F(Info, WorksOnAFileOnDisk) {
    const DiskFile file(jbigFile(headerOf(1000, 800, 2)));
    InfoRequest request{};
    FileInfoRecord info{};
    request.fileHandle = krnOpen(file.path(), KRN_READ_FLAGS, KRN_MODE_READ);
    ASSERT_GE(request.fileHandle, 0);
    request.info = &info;
    // 800 / 400 is 2, so one halving gives 500 x 400.
    request.requestedHeight = 400;
    EXPECT_EQ(jbigModule().fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(info.width, 500u);
    EXPECT_EQ(info.height, 400u);
    krnClose(request.fileHandle);
}

TEST_F(Info, EveryFailingReadOrSeekIsAReadError) {
    HeaderFields h = headerOf(1000, 800, 2);
    h.P = 16;
    // Six ignored bytes, the host byte 0x44 and the tag: a 16-bit file takes fltInfo through its
    // longest path, including the third read.
    const Bytes file = jbigFile(h, {0, 0, 0, 0, 0, 0, 0x44, 'J', 'B', 'G'});
    int32_t handle = -1;
    std::string name;
    InfoRequest request;
    FileInfoRecord info;
    FaultLoopOptions options;
    // Each run needs a freshly opened file at offset 0 and cleared records, since the previous run
    // may have stopped anywhere. The lambdas share these variables by reference.
    options.setup = [&] {
        name = putMemFile(file);
        handle = krnOpen(name.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
        std::memset(&request, 0, sizeof request);
        std::memset(&info, 0, sizeof info);
        request.fileHandle = handle;
        request.info = &info;
    };
    options.teardown = [&] {
        krnClose(handle);  // aborts if the module closed it
        removeMemFile(name);
    };
    auto op = [&] { return jbigModule().fltInfo(&request); };
    auto expect = [&](int32_t result, const FaultRun& run) {
        // A run in which no fault was injected must succeed, which shows that the errors came from
        // the faults and not from the file.
        if (run.injected) {
            EXPECT_EQ(result, FLT_ERR_READ);
        } else {
            EXPECT_EQ(result, FLT_SUCCESS);
            EXPECT_EQ(info.hostByte, 0x44u);
        }
    };
    // Three reads, two seeks; reads that fail outright and reads that come short.
    EXPECT_EQ(runFaultLoop(FaultKind::Read, op, expect, options), 3u);
    // A failing read now returns 1 instead of an outright error, so the module must compare the
    // count with what it asked for, not just test for a negative result.
    options.failResult = 1;
    EXPECT_EQ(runFaultLoop(FaultKind::Read, op, expect, options), 3u);
    EXPECT_EQ(runFaultLoop(FaultKind::Seek, op, expect, options), 2u);
    // Zero runs with a fault means that fltInfo never allocates on this path.
    EXPECT_EQ(runFaultLoop(FaultKind::Alloc, op, expect, options), 0u);
}

}  // namespace
