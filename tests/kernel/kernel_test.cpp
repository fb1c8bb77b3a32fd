// The stand-in kernel: the results the module relies on, and the test hooks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#ifdef _WIN32
#include <direct.h>
#include <io.h>

#include <filesystem>
#endif

#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"

namespace {

class Kernel : public KernelTest {};

int32_t openRead(const std::string& name) { return krnOpen(name.c_str(), KRN_READ_FLAGS, KRN_MODE_READ); }
int32_t openWrite(const std::string& name) { return krnOpen(name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE); }

// The buffer is small on purpose of the loop: a 10-byte file takes reads of 7, 3 and 0 bytes. A
// failed read (-1) ends the loop just as the end of the file does, so callers compare the bytes
// they get.
Bytes readAll(int32_t handle) {
    Bytes out;
    uint8_t buffer[7];
    for (int32_t n; (n = krnRead(handle, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    return out;
}

// A scratch folder on disk for the operating-system file paths.
class KernelDisk : public KernelTest {
protected:
    // The base fixture is set up first and torn down last, so the folder exists only while the
    // kernel fixture is in place.
    void SetUp() override {
        KernelTest::SetUp();
#ifdef _WIN32
        // The Windows C runtime has no mkdtemp: a fresh name, then the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "jbig-kernel-XXXXXX").string();
        ASSERT_NE(_mktemp(pattern.data()), nullptr);
        ASSERT_EQ(_mkdir(pattern.c_str()), 0);
        dir_ = pattern;
#else
        // An array rather than a pointer to the literal, because mkdtemp writes the final name
        // into it.
        char pattern[] = "/tmp/jbig-kernel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
#endif
    }
    void TearDown() override {
        // "f" is the one file removed here. rmdir fails on a folder that is not empty, so a test
        // that creates another leaf has to remove it itself.
        unlink(path("f").c_str());
        rmdir(dir_.c_str());
        KernelTest::TearDown();
    }
    std::string path(const char* leaf) const { return dir_ + "/" + leaf; }
    std::string dir_;
};

// The numbers are written out instead of being built from the KRN_O_ flags, so that a changed
// constant fails here.
TEST_F(Kernel, FlagsAndModesAreTheRuntimeConvention) {
    EXPECT_EQ(KRN_READ_FLAGS, 0x8000);
    EXPECT_EQ(KRN_WRITE_FLAGS, 0x8302);
    EXPECT_EQ(KRN_MODE_READ, 0x100);
    EXPECT_EQ(KRN_MODE_WRITE, 0x80);
}

// A block of size 0 is still a real block: not null, distinct from others, counted as live and to
// be freed. Counts are compared with the value at the start, not with 0.
TEST_F(Kernel, BlocksAreCountedAndAligned) {
    const uint32_t before = krnTestLiveBlocks();
    void* a = krnAlloc(0);
    void* b = krnAlloc(13);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
    static_cast<uint8_t*>(b)[12] = 1;  // the whole size is usable
    EXPECT_EQ(krnTestLiveBlocks(), before + 2);
    krnFree(a);
    krnFree(b);
    EXPECT_EQ(krnTestLiveBlocks(), before);
}

TEST_F(Kernel, HugeAllocationsYieldNull) {
    // A size near 4 GiB must not wrap around when the block header is added.
    EXPECT_EQ(krnAlloc(0xFFFFFFFFu), nullptr);
    // With a 32-bit sum, 0xFFFFFFF8 plus a header of 8 bytes would be 0, and a tiny block would
    // pass for a huge one.
    EXPECT_EQ(krnAlloc(0xFFFFFFF8u), nullptr);
}

// The limit is set relative to the bytes already live, leaving room for exactly 100. After 60, a
// request for 41 is refused and one for 40 fits, so the limit itself may be reached. The 40 also
// shows that a refused request adds nothing to the live bytes.
TEST_F(Kernel, MemoryLimitCountsLiveBytes) {
    const uint64_t base = krnTestLiveBytes();
    krnTestSetMemoryLimit(base + 100);
    void* a = krnAlloc(60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(krnTestLiveBytes(), base + 60);
    EXPECT_EQ(krnAlloc(41), nullptr);  // 101 bytes would be live
    void* b = krnAlloc(40);
    ASSERT_NE(b, nullptr);
    krnFree(a);
    void* c = krnAlloc(60);  // freed bytes count no more
    EXPECT_NE(c, nullptr);
    krnFree(b);
    krnFree(c);
    EXPECT_EQ(krnTestLiveBytes(), base);
    krnTestReset();  // back to the default limit, which a test image never reaches
    void* d = krnAlloc(1 << 20);
    EXPECT_NE(d, nullptr);
    krnFree(d);
}

// The fault strikes once: the third call yields null and the fourth and fifth work again. The
// refused call still counts, hence 5 allocations although only 4 blocks exist.
TEST_F(Kernel, AllocFaultFailsExactlyTheNthCall) {
    krnTestFailAlloc(3);
    void* blocks[5];
    for (void*& p : blocks) p = krnAlloc(8);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_NE(blocks[4], nullptr);
    for (void* p : blocks)
        if (p) krnFree(p);
    EXPECT_EQ(krnTestCounts().allocs, 5u);
}

TEST_F(Kernel, FaultPlansCountFromWhenTheyAreSet) {
    void* a = krnAlloc(1);
    krnTestFailAlloc(1);  // the next call, not the first since reset
    EXPECT_EQ(krnAlloc(1), nullptr);
    void* b = krnAlloc(1);
    EXPECT_NE(b, nullptr);
    krnTestFailAlloc(2);
    // Without the reset the plan would strike the second call from here, which is d. The reset
    // also restarts the counters, so only c and d are counted below, while blocks a and b stay
    // valid and can still be freed.
    krnTestReset();  // switches plans off
    void* c = krnAlloc(1);
    void* d = krnAlloc(1);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(krnTestCounts().allocs, 2u);
    for (void* p : {a, b, c, d}) krnFree(p);
}

// The three outcomes a reader must tell apart: a short count when fewer bytes are left (2 of 8
// here), 0 at the end, and -1 for an error such as the wrong access or a closed handle.
TEST_F(Kernel, InMemoryFileReadsAndEnd) {
    const std::string name = putMemFile({1, 2, 3, 4, 5});
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnTestOpenHandles(), before_.openHandles + 1);
    uint8_t buf[8] = {};
    EXPECT_EQ(krnRead(h, buf, 3), 3);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(krnRead(h, buf, 8), 2);  // fewer at the end
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(krnRead(h, buf, 8), 0);  // 0 at the end
    EXPECT_EQ(krnWrite(h, buf, 1), -1);  // opened read-only
    krnClose(h);
    EXPECT_EQ(krnTestOpenHandles(), before_.openHandles);
    EXPECT_EQ(krnRead(h, buf, 1), -1);  // closed
    removeMemFile(name);
}

TEST_F(Kernel, OpenRules) {
    EXPECT_EQ(openRead("mem:missing"), -1);
    EXPECT_EQ(krnOpen(nullptr, KRN_READ_FLAGS, KRN_MODE_READ), -1);
    EXPECT_EQ(krnOpen("mem:missing", KRN_O_BINARY | KRN_O_RDWR, KRN_MODE_WRITE), -1);  // no create flag
    // The refused open must not leave an empty file behind.
    EXPECT_FALSE(memFileExists("mem:missing"));
    const std::string name = putMemFile({9, 9});
    // The file exists at this point, so only the access bits can be the reason for the refusal.
    EXPECT_EQ(krnOpen(name.c_str(), KRN_O_BINARY | KRN_O_ACCESS, KRN_MODE_READ), -1);  // no such access
    const int32_t w = krnOpen(name.c_str(), KRN_O_BINARY | KRN_O_WRONLY, KRN_MODE_WRITE);
    ASSERT_GE(w, 0);
    uint8_t b = 0;
    EXPECT_EQ(krnRead(w, &b, 1), -1);  // write-only
    EXPECT_EQ(krnWrite(w, "x", 1), 1);
    krnClose(w);
    // Opening for writing without the truncate flag keeps the old bytes: {9, 9} has only its first
    // byte replaced.
    EXPECT_EQ(getMemFile(name), (Bytes{'x', 9}));
    removeMemFile(name);
}

TEST_F(Kernel, HandlesAreTheLowestFreeNumbersFromZero) {
    // Handle 0 is a handle like any other: every test that opens one file with nothing
    // else open hands the module handle 0, so code that took 0 for "not open" fails.
    ASSERT_EQ(before_.openHandles, 0u);
    const std::string name = putMemFile({1, 2, 3});
    const int32_t a = openRead(name), b = openRead(name), c = openRead(name);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    krnClose(b);
    EXPECT_EQ(openRead(name), 1);  // the gap is filled first
    krnClose(a);
    // Handle 1 is the one reopened above; b was closed, and its number now belongs to that newer
    // open.
    krnClose(1);
    krnClose(c);
    EXPECT_EQ(openRead(name), 0);
    krnClose(0);
    removeMemFile(name);
}

TEST_F(Kernel, WriteFlagsCreateAndTruncate) {
    const std::string name = uniqueMemName();
    int32_t h = openWrite(name);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnWrite(h, "abcdef", 6), 6);
    // Reads and writes share one position, which is 6 after the write; without this seek the read
    // would find the end of the file.
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_SET), 0);
    EXPECT_EQ(readAll(h), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));  // read back through the same handle
    krnClose(h);
    h = openWrite(name);  // truncates
    ASSERT_GE(h, 0);
    // The old bytes are gone from the open itself, before anything is written.
    EXPECT_EQ(getMemFile(name).size(), 0u);
    krnClose(h);
    removeMemFile(name);
}

// Each byte is its offset plus 10, so a byte read shows where the handle stood. Two before the end
// of 10 bytes is 8, which reads 18 and leaves 9; five back from there is 4.
TEST_F(Kernel, SeekOrigins) {
    const std::string name = putMemFile({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    uint8_t b = 0;
    EXPECT_EQ(krnSeek(h, -2, KRN_SEEK_END), 8);
    EXPECT_EQ(krnRead(h, &b, 1), 1);
    EXPECT_EQ(b, 18);
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 9);
    EXPECT_EQ(krnSeek(h, -5, KRN_SEEK_CUR), 4);
    EXPECT_EQ(krnSeek(h, 3, KRN_SEEK_SET), 3);
    EXPECT_EQ(krnRead(h, &b, 1), 1);
    EXPECT_EQ(b, 13);
    // Before the start: fails and does not move.
    EXPECT_EQ(krnSeek(h, -11, KRN_SEEK_END), -1);
    EXPECT_EQ(krnSeek(h, -1, KRN_SEEK_SET), -1);
    // Reading offset 3 left the handle at 4, and the two refused seeks between must not have
    // changed that.
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 4);
    EXPECT_EQ(krnSeek(h, 0, 3), -1);   // no such origin
    EXPECT_EQ(krnSeek(h, 0, -1), -1);
    EXPECT_EQ(krnSeek(h, 20, KRN_SEEK_SET), 20);  // past the end is allowed; reads give 0
    EXPECT_EQ(krnRead(h, &b, 1), 0);
    krnClose(h);
    removeMemFile(name);
}

// A write of 0 bytes cuts the file at the current position. Ten bytes are written, then "AB" at 4
// moves the position to 6, so the cut drops "6789" and leaves six bytes.
TEST_F(Kernel, ZeroByteWriteEndsTheFile) {
    const std::string name = uniqueMemName();
    const int32_t h = openWrite(name);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(krnSeek(h, 4, KRN_SEEK_SET), 4);
    EXPECT_EQ(krnWrite(h, "AB", 2), 2);
    EXPECT_EQ(krnWrite(h, nullptr, 0), 0);
    EXPECT_EQ(getMemFile(name), (Bytes{'0', '1', '2', '3', 'A', 'B'}));
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_END), 6);
    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(krnSeek(h, 8, KRN_SEEK_SET), 8);
    EXPECT_EQ(krnWrite(h, "Z", 1), 1);
    EXPECT_EQ(getMemFile(name), (Bytes{'0', '1', '2', '3', 'A', 'B', 0, 0, 'Z'}));
    krnClose(h);
    removeMemFile(name);
}

// krnTestFailRead takes which read from now on is affected, and its result: -1 for an error or a
// number of bytes to deliver. A short read moves the position only by what it delivered, so after
// the bytes 1 and 2 and the single 3, the next read starts at 4.
TEST_F(Kernel, ReadFaults) {
    const std::string name = putMemFile({1, 2, 3, 4, 5, 6, 7, 8});
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    uint8_t buf[8] = {};
    krnTestFailRead(2, -1);
    EXPECT_EQ(krnRead(h, buf, 2), 2);
    EXPECT_EQ(krnRead(h, buf, 2), -1);
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 2);  // the failed read consumed nothing
    krnTestFailRead(1, 1);                       // comes short: one byte delivered
    EXPECT_EQ(krnRead(h, buf, 4), 1);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(krnRead(h, buf, 4), 4);
    EXPECT_EQ(buf[0], 4);
    krnClose(h);
    removeMemFile(name);
}

// The arguments are the smallest read that is cut, the limits and how many there are. Each byte
// equals its offset: the reads deliver 2, 3, 4, 1 and 3 bytes, which makes 13, so the last one,
// with the cutting switched off, gets the remaining 7 of 20.
TEST_F(Kernel, ShortReadsCutLargeReadsInTurn) {
    Bytes bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    const std::string name = putMemFile(bytes);
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    uint8_t buf[20] = {};
    const uint16_t limits[] = {3, 0, 1};
    krnTestShortReads(4, limits, 3);
    EXPECT_EQ(krnRead(h, buf, 2), 2);  // below the minimum: not cut, takes no limit
    EXPECT_EQ(krnRead(h, buf, 8), 3);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(krnRead(h, buf, 4), 4);  // limit 0: whole
    EXPECT_EQ(krnRead(h, buf, 8), 1);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(krnRead(h, buf, 8), 3);  // from the first limit again
    krnTestShortReads(0, nullptr, 0);
    EXPECT_EQ(krnRead(h, buf, 20), 7);
    krnClose(h);
    removeMemFile(name);
}

// A short write stores the front part of the data and returns its length; a failing one stores
// nothing.
TEST_F(Kernel, WriteFaults) {
    const std::string name = uniqueMemName();
    const int32_t h = openWrite(name);
    ASSERT_GE(h, 0);
    krnTestFailWrite(1, 3);  // short: stores 3 of 5
    EXPECT_EQ(krnWrite(h, "abcde", 5), 3);
    EXPECT_EQ(getMemFile(name), (Bytes{'a', 'b', 'c'}));
    krnTestFailWrite(1, -1);
    EXPECT_EQ(krnWrite(h, "xyz", 3), -1);
    EXPECT_EQ(getMemFile(name).size(), 3u);
    // At position 1 a successful write of 0 bytes would cut the file to one byte, so a size of 3
    // afterwards proves that the fault prevented it.
    EXPECT_EQ(krnSeek(h, 1, KRN_SEEK_SET), 1);
    krnTestFailWrite(1, -1);  // a failing end-of-file write leaves the file alone
    EXPECT_EQ(krnWrite(h, nullptr, 0), -1);
    EXPECT_EQ(getMemFile(name).size(), 3u);
    krnClose(h);
    removeMemFile(name);
}

// Calls that a fault makes fail are counted like the others: one open and one seek of the two each
// fail here, and both counts are 2.
TEST_F(Kernel, SeekAndOpenFaults) {
    const std::string name = putMemFile({1, 2, 3});
    krnTestFailOpen(2);
    const int32_t h = openRead(name);
    EXPECT_GE(h, 0);
    EXPECT_EQ(openRead(name), -1);
    krnTestFailSeek(1);
    EXPECT_EQ(krnSeek(h, 2, KRN_SEEK_SET), -1);
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 0);  // did not move
    EXPECT_EQ(krnTestCounts().seeks, 2u);
    EXPECT_EQ(krnTestCounts().opens, 2u);
    krnClose(h);
    removeMemFile(name);
}

// Removing takes away the name only; the bytes last as long as a handle is open on them, as with
// unlink on a POSIX system.
TEST_F(Kernel, RemovedFileStaysReadableThroughOpenHandles) {
    const std::string name = putMemFile({7, 8});
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    removeMemFile(name);
    EXPECT_FALSE(memFileExists(name));
    EXPECT_EQ(readAll(h), (Bytes{7, 8}));
    krnClose(h);
}

// The handle sees the file's present content, not a copy made when it was opened. Code under test
// that holds a handle can therefore have its file changed.
TEST_F(Kernel, PutReplacesTheBytesOfAnOpenFile) {
    const std::string name = putMemFile({1, 2, 3});
    const int32_t h = openRead(name);
    ASSERT_GE(h, 0);
    putMemFile(name, {4, 5});
    EXPECT_EQ(readAll(h), (Bytes{4, 5}));
    krnClose(h);
    removeMemFile(name);
}

// Repeats the main rules of the in-memory files on a real one, so that tests using either kind can
// rely on the same results.
TEST_F(KernelDisk, OperatingSystemFiles) {
    const std::string file = path("f");
    EXPECT_EQ(openRead(file), -1);  // missing
    int32_t h = openWrite(file);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(krnSeek(h, -3, KRN_SEEK_END), 7);
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_SET), 0);
    EXPECT_EQ(readAll(h), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(krnSeek(h, 5, KRN_SEEK_SET), 5);
    EXPECT_EQ(krnWrite(h, nullptr, 0), 0);  // ends the file at 5
    krnClose(h);
    EXPECT_EQ(readHostFile(file), (Bytes{'0', '1', '2', '3', '4'}));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // openWrite passes only KRN_MODE_WRITE, yet the owner must be able to read the new file too,
    // since the next step opens it for reading.
    EXPECT_TRUE(st.st_mode & S_IRUSR);
    EXPECT_TRUE(st.st_mode & S_IWUSR);

    h = openRead(file);
    ASSERT_GE(h, 0);
    uint8_t b = 0;
    // The file now has 5 bytes, each digit being its own offset, so two before the end is 3 and
    // reads '3'. Nine before the end would be -4 and is refused.
    EXPECT_EQ(krnSeek(h, -2, KRN_SEEK_END), 3);
    EXPECT_EQ(krnRead(h, &b, 1), 1);
    EXPECT_EQ(b, '3');
    EXPECT_EQ(krnSeek(h, -9, KRN_SEEK_END), -1);
    EXPECT_EQ(krnWrite(h, "x", 1), -1);  // read-only
    // A result of 0 imitates an early end of the file: the byte at offset 4 is still unread when
    // this read returns 0.
    krnTestFailRead(1, 0);
    EXPECT_EQ(krnRead(h, &b, 1), 0);
    krnClose(h);

    h = openWrite(file);  // truncates the existing file
    ASSERT_GE(h, 0);
    krnClose(h);
    EXPECT_EQ(readHostFile(file).size(), 0u);
}

// For each depth from 2 to 8 bits the palette has 2^bits entries of 4 bytes, so with 2 bits the
// last of the 4 entries starts at byte 12. The first three bytes of an entry are equal, which
// makes it gray, and the levels rise strictly, so no two entries share one.
TEST_F(Kernel, GrayPalettes) {
    const uint32_t palettesBefore = krnTestLivePalettes();
    for (uint32_t bits = 2; bits <= 8; ++bits) {
        KernelPalette* p = krnCreateGrayPalette(bits);
        ASSERT_NE(p, nullptr) << bits;
        uint32_t count = 0;
        const uint8_t* e = krnPaletteEntries(p, &count);
        ASSERT_EQ(count, 1u << bits);
        EXPECT_EQ(e[0], 0);                          // black first
        EXPECT_EQ(e[4 * (count - 1)], 255);          // white last
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(e[4 * i], e[4 * i + 1]);
            EXPECT_EQ(e[4 * i], e[4 * i + 2]);
            if (i) {
                EXPECT_GT(e[4 * i], e[4 * (i - 1)]) << bits << " " << i;
            }
        }
        EXPECT_EQ(krnTestLivePalettes(), palettesBefore + 1);
        krnDestroyPalette(p);
    }
    // Depths just outside the range are refused, and the live count afterwards shows that the
    // refusal leaves no palette behind.
    EXPECT_EQ(krnCreateGrayPalette(1), nullptr);
    EXPECT_EQ(krnCreateGrayPalette(9), nullptr);
    EXPECT_EQ(krnTestLivePalettes(), palettesBefore);
}

// Two entries of 4 bytes each go in, and all 8 bytes come back unchanged and in the same order,
// the fourth byte of each entry included.
TEST_F(Kernel, PaletteFromEntries) {
    const uint8_t entries[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    KernelPalette* p = krnCreatePalette(entries, 2);
    ASSERT_NE(p, nullptr);
    uint32_t count = 0;
    const uint8_t* e = krnPaletteEntries(p, &count);
    EXPECT_EQ(count, 2u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e[i], entries[i]);
    krnDestroyPalette(p);
}

// Only the counter is checked, with a zeroed descriptor; tests can use it to tell whether the
// module made this call.
TEST_F(Kernel, PrepareBitmapIsCounted) {
    BitmapDescriptor bitmap{};
    krnPrepareBitmap(0, &bitmap, 0);
    EXPECT_EQ(krnTestCounts().prepares, 1u);
}

}  // namespace
