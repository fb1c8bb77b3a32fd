// Records exchanged with the kernel and the callbacks they carry (the result codes
// are in abi/result_codes.h).
//
// The records are a wire format between two separately built libraries: every
// field keeps its byte offset, width and signedness (little-endian, 4-byte
// pointers). Bytes not named here belong to the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/result_codes.h"

static_assert(sizeof(void*) == 4, "the host records are a 32-bit wire format: build with -m32");

// Identifier of this module's format in FileInfoRecord::format.
inline constexpr uint32_t FLT_FORMAT_JBIG = 115;
// First field of the record behind LoadRequest::callbackRecord that asks the
// loader to keep the bitmap's palette fields.
inline constexpr uint32_t FLT_KEEP_PALETTE = 139;

// Bits of the flags passed to loadPutRow.
inline constexpr uint32_t FLT_ROW_FIRST_PASS = 1;
inline constexpr uint32_t FLT_ROW_FINAL_PASS = 2;
inline constexpr uint32_t FLT_ROW_TOP = 4;
inline constexpr uint32_t FLT_ROW_BOTTOM = 8;

struct KernelPalette;  // opaque: the kernel's palette object

// ---- The kernel's bitmap --------------------------------------------------------

struct BitmapDescriptor {
    uint8_t kernel0[8];
    uint32_t width;            // 8
    uint32_t height;           // 12
    uint8_t kernel16[20];
    uint32_t colorsUsed;       // 36
    KernelPalette* palette;    // 40
    uint32_t hostFlags;        // 44
    uint32_t hostByte;         // 48
};
static_assert(offsetof(BitmapDescriptor, width) == 8);
static_assert(offsetof(BitmapDescriptor, height) == 12);
static_assert(offsetof(BitmapDescriptor, colorsUsed) == 36);
static_assert(offsetof(BitmapDescriptor, palette) == 40);
static_assert(offsetof(BitmapDescriptor, hostFlags) == 44);
static_assert(offsetof(BitmapDescriptor, hostByte) == 48);
static_assert(sizeof(BitmapDescriptor) == 52);

// ---- Callbacks ------------------------------------------------------------------

// loadPutRow(callbackRecord, bitmap, row, flags, y, 1, callbackValue): 1 = go on.
using LoadPutRowFn = int32_t (*)(void* callbackRecord, BitmapDescriptor* bitmap, const uint8_t* row,
                                 uint32_t flags, uint32_t y, uint32_t rowCount, uint32_t callbackValue);

// saveBegin(bitmap, &lineInfo, bitsPerPixel, &callbackContext, &lineBuffer, 1, param1, param2, &paletteInfo)
using SaveBeginFn = int32_t (*)(BitmapDescriptor* bitmap, void** lineInfo, uint32_t bitsPerPixel,
                                uint32_t* callbackContext, void** lineBuffer, uint32_t rowCount,
                                uint32_t param1, uint32_t param2, void** paletteInfo);

// saveGetRow(bitmap, lineInfo, lineBuffer, y, 1, callbackContext, param1, param2, paletteInfo): exactly 1 = done.
using SaveGetRowFn = int32_t (*)(BitmapDescriptor* bitmap, void* lineInfo, void* lineBuffer, uint32_t y,
                                 uint32_t rowCount, uint32_t callbackContext, uint32_t param1,
                                 uint32_t param2, void* paletteInfo);

// saveEnd(bitmap, &lineInfo, &callbackContext, &lineBuffer, &paletteInfo); its result is not used.
using SaveEndFn = int32_t (*)(BitmapDescriptor* bitmap, void** lineInfo, uint32_t* callbackContext,
                              void** lineBuffer, void** paletteInfo);

// The record behind saveBegin's lineInfo: bytes per row delivered by saveGetRow at byte 20.
inline constexpr size_t FLT_LINEINFO_ROW_BYTES = 20;
// The record behind saveBegin's paletteInfo: 4-byte palette entries from byte 8.
inline constexpr size_t FLT_PALETTEINFO_ENTRIES = 8;

// ---- Requests -------------------------------------------------------------------

struct FileInfoRecord {
    uint32_t format;           // 0
    uint8_t kernel4[16];
    uint32_t width;            // 20
    uint32_t height;           // 24
    uint32_t bitsPerPixel;     // 28
    uint8_t kernel32[4];
    uint32_t imageSize;        // 36
    char formatName[20];       // 40
    uint32_t infoFlags;        // 60
    uint32_t hostByte;         // 64
};
static_assert(offsetof(FileInfoRecord, format) == 0);
static_assert(offsetof(FileInfoRecord, width) == 20);
static_assert(offsetof(FileInfoRecord, height) == 24);
static_assert(offsetof(FileInfoRecord, bitsPerPixel) == 28);
static_assert(offsetof(FileInfoRecord, imageSize) == 36);
static_assert(offsetof(FileInfoRecord, formatName) == 40);
static_assert(offsetof(FileInfoRecord, infoFlags) == 60);
static_assert(offsetof(FileInfoRecord, hostByte) == 64);
static_assert(sizeof(FileInfoRecord) == 68);

struct InfoRequest {
    uint8_t kernel0[4];
    int32_t fileHandle;        // 4
    FileInfoRecord* info;      // 8
    uint8_t kernel12[40];
    uint32_t requestedWidth;   // 52
    uint32_t requestedHeight;  // 56
};
static_assert(offsetof(InfoRequest, fileHandle) == 4);
static_assert(offsetof(InfoRequest, info) == 8);
static_assert(offsetof(InfoRequest, requestedWidth) == 52);
static_assert(offsetof(InfoRequest, requestedHeight) == 56);
static_assert(sizeof(InfoRequest) == 60);

struct LoadRequest {
    const char* fileName;      // 0
    BitmapDescriptor* bitmap;  // 4
    LoadPutRowFn loadPutRow;   // 8
    uint32_t callbackValue;    // 12
    uint8_t kernel16[16];
    int32_t requestedPasses;   // 32
    uint8_t kernel36[52];
    void* callbackRecord;      // 88
};
static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == 4);
static_assert(offsetof(LoadRequest, loadPutRow) == 8);
static_assert(offsetof(LoadRequest, callbackValue) == 12);
static_assert(offsetof(LoadRequest, requestedPasses) == 32);
static_assert(offsetof(LoadRequest, callbackRecord) == 88);
static_assert(sizeof(LoadRequest) == 92);

// The fields from byte 1423 on lie at odd offsets: each of them is packed, while the
// record itself keeps 4-byte alignment so that the aligned fields before them can be
// passed by address (saveBegin and saveEnd receive &callbackContext).
#define FLT_PACKED __attribute__((packed))
struct SaveRequest {
    const char* fileName;      // 0
    BitmapDescriptor* bitmap;  // 4
    uint32_t bitsPerPixel;     // 8
    uint8_t kernel12[4];
    uint32_t callbackContext;  // 16
    uint32_t callbackParam1;   // 20
    uint32_t callbackParam2;   // 24
    uint8_t kernel28[1395];
    SaveBeginFn saveBegin FLT_PACKED;       // 1423
    SaveEndFn saveEnd FLT_PACKED;           // 1427
    SaveGetRowFn saveGetRow FLT_PACKED;     // 1431
    uint8_t kernel1435[16];
    uint32_t requestedLayers FLT_PACKED;    // 1451
    uint32_t* requestedSize FLT_PACKED;     // 1455: width, then height
};
#undef FLT_PACKED
static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == 4);
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8);
static_assert(offsetof(SaveRequest, callbackContext) == 16);
static_assert(offsetof(SaveRequest, callbackParam1) == 20);
static_assert(offsetof(SaveRequest, callbackParam2) == 24);
static_assert(offsetof(SaveRequest, saveBegin) == 1423);
static_assert(offsetof(SaveRequest, saveEnd) == 1427);
static_assert(offsetof(SaveRequest, saveGetRow) == 1431);
static_assert(offsetof(SaveRequest, requestedLayers) == 1451);
static_assert(offsetof(SaveRequest, requestedSize) == 1455);
static_assert(alignof(SaveRequest) == 4);
static_assert(sizeof(SaveRequest) == 1460);  // 1459 bytes of fields, padded to the alignment

struct DimensionEntry {
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(DimensionEntry) == 8);

struct EnumRequest {
    const char* fileName;      // 0
    DimensionEntry* sizes;     // 4
    int32_t* count;            // 8
};
static_assert(offsetof(EnumRequest, fileName) == 0);
static_assert(offsetof(EnumRequest, sizes) == 4);
static_assert(offsetof(EnumRequest, count) == 8);
static_assert(sizeof(EnumRequest) == 12);
