// The records as the kernel lays them out: every request built byte by byte at its
// documented offsets (little-endian, 4-byte pointers), never through the module's
// own record types, and every answer read back the same way. A field the module
// looked for anywhere else would fail here even where its static_asserts hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"
#include "tests/support/jbig_files.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

namespace {

// Builds requests as raw bytes, passes them to the module through a cast and reads the answers
// from the same memory. Numbers go least significant byte first, one byte at a time, so an offset
// need not be aligned. The callbacks find the test's state through file-level pointers, which must
// be set before the module is called. The last test saves a picture and then loads it from the
// file just written, so its second half depends on its first.
void put32(uint8_t* record, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) record[offset + i] = uint8_t(v >> (8 * i));
}
// Stores the low 32 bits of the address, so a pointer survives whole only where pointers are 4
// bytes.
void putPointer(uint8_t* record, size_t offset, const void* p) { put32(record, offset, uint32_t(uintptr_t(p))); }
uint32_t get32(const uint8_t* record, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(record[offset + i]) << (8 * i);
    return v;
}

// Goes into bytes a test does not set: an untouched field reads 0xA5A5A5A5 and can be told from
// one written as 0.
constexpr uint8_t FILL = 0xA5;

class WireFormat : public KernelTest {};

TEST_F(WireFormat, InformationRequest) {
    OpenMemFile file(jbigFile(headerOf(1000, 800, 2)));
    alignas(4) uint8_t request[60];
    alignas(4) uint8_t info[68];
    std::memset(request, FILL, sizeof request);
    std::memset(info, FILL, sizeof info);
    put32(request, 4, uint32_t(file.handle()));
    putPointer(request, 8, info);
    put32(request, 52, 2000);  // clamped to 1000, which alone decides: no halving
    put32(request, 56, 10);

    ASSERT_EQ(jbigModule().fltInfo(reinterpret_cast<InfoRequest*>(request)), FLT_SUCCESS);
    // The module writes the clamped size back into the request: 2000 becomes the image's width,
    // while 10 is below the height of 800 and stays.
    EXPECT_EQ(get32(request, 52), 1000u);
    EXPECT_EQ(get32(request, 56), 10u);
    EXPECT_EQ(get32(info, 0), 115u);
    EXPECT_EQ(get32(info, 20), 1000u);
    EXPECT_EQ(get32(info, 24), 800u);
    EXPECT_EQ(get32(info, 28), 1u);
    // A row of 1000 one-bit pixels takes 125 bytes, padded to 128.
    EXPECT_EQ(get32(info, 36), 128u * 800u);
    // Five bytes, so that the name's zero byte at offset 44 is compared too.
    EXPECT_EQ(std::memcmp(info + 40, "JBIG", 5), 0);
    EXPECT_EQ(get32(info, 60), 0u);
    EXPECT_EQ(get32(info, 64), 0u);
    EXPECT_EQ(info[45], FILL);  // nothing after the name's zero byte
}

TEST_F(WireFormat, DimensionRequest) {
    const std::string name = putMemFile(jbigFile(headerOf(1000, 801, 2)));
    alignas(4) uint8_t request[12];
    alignas(4) uint8_t sizes[3 * 8];
    // Starts at a value that cannot be a count, so the module must have written the 3.
    int32_t count = -1;
    std::memset(sizes, FILL, sizeof sizes);
    putPointer(request, 0, name.c_str());
    putPointer(request, 4, sizes);
    putPointer(request, 8, &count);
    ASSERT_EQ(jbigModule().fltEnumDimensions(reinterpret_cast<EnumRequest*>(request)), FLT_SUCCESS);
    EXPECT_EQ(count, 3);
    // Halving rounds up: 801 gives 401, then 201. The odd height is what shows it, since 1000
    // halves evenly twice.
    const uint32_t expected[6] = {250, 201, 500, 401, 1000, 801};  // width then height, lowest layer first
    for (int i = 0; i < 6; ++i) EXPECT_EQ(get32(sizes, size_t(4 * i)), expected[i]) << "value " << i;
    removeMemFile(name);
}

// What the save callbacks saw, and the kernel's records behind lineInfo and paletteInfo.
struct SaveKernel {
    // Only the field at offset 20 is filled, with the row's length in bytes.
    uint8_t lineInfo[24] = {};
    // An 8-byte head, left zero, then two palette entries of 4 bytes.
    uint8_t paletteInfo[8 + 2 * 4] = {};
    uint8_t row[8] = {};
    int begins = 0, ends = 0, rows = 0;
    // Stays false after the first mismatch in any callback, so one check after the save covers all
    // the calls.
    bool argumentsAsSent = true;
};
// Points at a local of the running test; the callbacks use it without a null check.
SaveKernel* saveKernel = nullptr;

constexpr uint32_t WIDTH = 64, HEIGHT = 48;
// The bytes within each value differ, so swapped arguments or misplaced bytes fail the comparison.
constexpr uint32_t CONTEXT = 0x11223344, PARAM1 = 0x55667788, PARAM2 = 0x99AABBCC;

// A diagonal band: row y has pixels y .. y + 7 black (1).
void diagonalRow(uint32_t y, uint8_t* row) {
    std::memset(row, 0, WIDTH / 8);
    // The leftmost pixel is the top bit: row 3 has pixels 3 to 10, bytes 0x1F and 0xE0. Each row
    // differs from the others, so a row delivered under the wrong number is noticed.
    for (uint32_t x = y; x < y + 8 && x < WIDTH; ++x) row[x / 8] |= uint8_t(0x80 >> (x % 8));
}

// Lends the module the buffers inside SaveKernel; saveGetRow and saveEnd then check that the same
// addresses come back.
int32_t saveBegin(BitmapDescriptor*, void** lineInfo, uint32_t bitsPerPixel, uint32_t* context, void** lineBuffer,
                  uint32_t rowCount, uint32_t param1, uint32_t param2, void** paletteInfo) {
    SaveKernel& k = *saveKernel;
    ++k.begins;
    k.argumentsAsSent = k.argumentsAsSent && bitsPerPixel == 1 && *context == CONTEXT && rowCount == 1 &&
                        param1 == PARAM1 && param2 == PARAM2;
    put32(k.lineInfo, 20, WIDTH / 8);
    *lineInfo = k.lineInfo;
    *lineBuffer = k.row;
    *paletteInfo = k.paletteInfo;
    return 1;
}

// Draws the row from y alone, so the module may ask for rows in any order and more than once.
int32_t saveGetRow(BitmapDescriptor*, void* lineInfo, void* lineBuffer, uint32_t y, uint32_t rowCount,
                   uint32_t context, uint32_t param1, uint32_t param2, void* paletteInfo) {
    SaveKernel& k = *saveKernel;
    ++k.rows;
    k.argumentsAsSent = k.argumentsAsSent && lineInfo == k.lineInfo && lineBuffer == k.row && rowCount == 1 &&
                        context == CONTEXT && param1 == PARAM1 && param2 == PARAM2 && paletteInfo == k.paletteInfo;
    diagonalRow(y, static_cast<uint8_t*>(lineBuffer));
    return 1;
}

// The context and the buffers arrive by address here, unlike in saveGetRow, so the comparison
// looks through each pointer.
int32_t saveEnd(BitmapDescriptor*, void** lineInfo, uint32_t* context, void** lineBuffer, void** paletteInfo) {
    SaveKernel& k = *saveKernel;
    ++k.ends;
    k.argumentsAsSent = k.argumentsAsSent && *lineInfo == k.lineInfo && *context == CONTEXT &&
                        *lineBuffer == k.row && *paletteInfo == k.paletteInfo;
    return 1;
}

// Both flags start true and stay false after a mismatch, so a new load needs a fresh object.
struct LoadSeen {
    uint32_t rows = 0;
    bool argumentsAsSent = true;
    bool rowsRight = true;
};
LoadSeen* loadSeen = nullptr;
// The addresses of the caller's own arrays: loadPutRow must be handed these very records, not
// copies.
uint8_t* loadBitmap = nullptr;
uint8_t* loadRecord = nullptr;
constexpr uint32_t CALLBACK_VALUE = 0xCAFEF00D;

// Redraws row y and compares all 8 bytes, so the picture must survive saving and loading bit for
// bit. The unnamed argument is not checked.
int32_t loadPutRow(void* record, BitmapDescriptor* bitmap, const uint8_t* row, uint32_t, uint32_t y, uint32_t rowCount,
                   uint32_t value) {
    LoadSeen& s = *loadSeen;
    ++s.rows;
    s.argumentsAsSent = s.argumentsAsSent && record == loadRecord && reinterpret_cast<uint8_t*>(bitmap) == loadBitmap &&
                        rowCount == 1 && value == CALLBACK_VALUE;
    uint8_t expected[WIDTH / 8];
    diagonalRow(y, expected);
    s.rowsRight = s.rowsRight && std::memcmp(row, expected, sizeof expected) == 0;
    return 1;
}

TEST_F(WireFormat, SaveAndLoadRequests) {
    const std::string name = uniqueMemName("wire");
    SaveKernel kernel;
    saveKernel = &kernel;
    const uint8_t palette[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};  // entry 0 white, entry 1 black
    std::memcpy(kernel.paletteInfo + 8, palette, sizeof palette);

    alignas(4) uint8_t bitmap[52];
    std::memset(bitmap, FILL, sizeof bitmap);
    put32(bitmap, 8, WIDTH);
    put32(bitmap, 12, HEIGHT);
    put32(bitmap, 44, 0);     // hostFlags: no preparation
    put32(bitmap, 48, 0x5A);  // hostByte, stored in the palette segment head

    uint32_t requestedSize[2] = {1000, 1000};  // clamped in place to the bitmap
    alignas(4) uint8_t save[1460];
    std::memset(save, FILL, sizeof save);
    putPointer(save, 0, name.c_str());
    putPointer(save, 4, bitmap);
    put32(save, 8, 1);
    put32(save, 16, CONTEXT);
    put32(save, 20, PARAM1);
    put32(save, 24, PARAM2);
    // These offsets are not multiples of 4 (1423 = 4 * 355 + 3): the fields from here on are
    // packed without padding.
    putPointer(save, 1423, reinterpret_cast<const void*>(&saveBegin));
    putPointer(save, 1427, reinterpret_cast<const void*>(&saveEnd));
    putPointer(save, 1431, reinterpret_cast<const void*>(&saveGetRow));
    put32(save, 1451, 3);  // three layers: D = 2
    putPointer(save, 1455, requestedSize);
    // Taken just before the save, so that the later comparison counts preparations by fltSave
    // alone; hostFlags 0 must cause none.
    const uint32_t savePrepares = krnTestCounts().prepares;
    ASSERT_EQ(jbigModule().fltSave(reinterpret_cast<SaveRequest*>(save)), FLT_SUCCESS);
    EXPECT_EQ(kernel.begins, 1);
    EXPECT_EQ(kernel.ends, 1);
    // Only a lower bound: each row is needed at least once, and saveGetRow can serve it again.
    EXPECT_GE(kernel.rows, int(HEIGHT));
    EXPECT_TRUE(kernel.argumentsAsSent);
    EXPECT_EQ(krnTestCounts().prepares, savePrepares);
    EXPECT_EQ(requestedSize[0], WIDTH);
    EXPECT_EQ(requestedSize[1], HEIGHT);

    const Bytes file = getMemFile(name);
    // The 20-byte header, the 10-byte segment head and 8 palette bytes, with something after them.
    // It must stop the test on failure, because the checks below index up to byte 37.
    ASSERT_GT(file.size(), 20u + 18u);
    EXPECT_EQ(file[1], 2);  // D
    EXPECT_EQ(file[2], 1);  // P
    EXPECT_EQ(file[20 + 6], 0x5A);
    EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 38), Bytes(palette, palette + 8));  // after the 10-byte head

    // Load the full-size layer back: the bitmap's size chooses it.
    alignas(4) uint8_t loaded[52];
    alignas(4) uint8_t record[8];
    alignas(4) uint8_t load[92];
    std::memset(loaded, FILL, sizeof loaded);
    // Zero rather than FILL, because the first field decides whether the load fills in the
    // bitmap's palette fields.
    std::memset(record, 0, sizeof record);
    std::memset(load, FILL, sizeof load);
    put32(loaded, 8, WIDTH);
    put32(loaded, 12, HEIGHT);
    putPointer(load, 0, name.c_str());
    putPointer(load, 4, loaded);
    putPointer(load, 8, reinterpret_cast<const void*>(&loadPutRow));
    put32(load, 12, CALLBACK_VALUE);
    put32(load, 32, 0);  // the delivered layer only
    putPointer(load, 88, record);
    LoadSeen seen;
    loadSeen = &seen;
    loadBitmap = loaded;
    loadRecord = record;
    ASSERT_EQ(jbigModule().fltLoad(reinterpret_cast<LoadRequest*>(load)), FLT_SUCCESS);
    EXPECT_EQ(seen.rows, HEIGHT);
    EXPECT_TRUE(seen.argumentsAsSent);
    EXPECT_TRUE(seen.rowsRight);
    EXPECT_EQ(get32(loaded, 36), 2u);  // colorsUsed
    EXPECT_EQ(get32(loaded, 44), 0u);  // hostFlags
    EXPECT_EQ(get32(loaded, 48), 0x5Au);
    // The palette's address comes back as a 32-bit value in the bitmap record.
    auto* made = reinterpret_cast<KernelPalette*>(uintptr_t(get32(loaded, 40)));
    ASSERT_NE(made, nullptr);
    uint32_t entries = 0;
    const uint8_t* colours = krnPaletteEntries(made, &entries);
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(Bytes(colours, colours + 8), Bytes(palette, palette + 8));
    // The palette is the caller's once the load returns, so the test destroys it after the last
    // look at its entries.
    krnDestroyPalette(made);

    // 139 in the record's first field: the palette fields of the bitmap stay the kernel's.
    std::memset(loaded, FILL, sizeof loaded);
    put32(loaded, 8, WIDTH);
    put32(loaded, 12, HEIGHT);
    put32(record, 0, 139);
    // Resets the object in place; loadSeen still points at it.
    seen = LoadSeen{};
    ASSERT_EQ(jbigModule().fltLoad(reinterpret_cast<LoadRequest*>(load)), FLT_SUCCESS);
    EXPECT_EQ(seen.rows, HEIGHT);
    // The first load wrote 2, a palette address, 0 and 0x5A here; with 139 all four must still
    // hold the fill.
    for (size_t offset : {36u, 40u, 44u, 48u}) EXPECT_EQ(get32(loaded, offset), 0xA5A5A5A5u) << "byte " << offset;
    // Bytes of the request the kernel owns are left alone.
    for (size_t i = 16; i < 32; ++i) EXPECT_EQ(load[i], FILL) << "LoadRequest byte " << i;
    // Ends before 1423, where the callback pointers begin, and stops at the first changed byte
    // rather than reporting up to 1395 of them.
    for (size_t i = 28; i < 1423; ++i) ASSERT_EQ(save[i], FILL) << "SaveRequest byte " << i;
    removeMemFile(name);
}

}  // namespace
