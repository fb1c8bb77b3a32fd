// Test side of a save: an image of P-bit pixels with a palette, handed to the module
// through the save request's callbacks the way the kernel would, with the calls
// recorded and failures on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "tests/support/image.h"

struct SaveSource;

// The kernel's bitmap with a way back to the test's source (saveEnd gets only the
// bitmap). Not the host's HostBitmap: the test keeps its pixels in the source.
struct SourceBitmap {
    BitmapDescriptor descriptor;  // first, so the descriptor's address is the record's
    SaveSource* owner;
};

// A marker segment found after the header and palette segment of a file.
struct FileMarker {
    size_t offset;   // of its ESC byte
    uint8_t code;    // ATMOVE, SDNORM, ...
    uint32_t value;  // ATMOVE: YAT; others 0
    uint8_t tx;      // ATMOVE: tX
};
// The offset where the stripe data of a file begin: after the 20-byte header and,
// when one follows it, the module's palette segment.
size_t stripeDataStart(const Bytes& file);
// The marker segments of the stripe data, STUFF bytes left out. Stops at a marker
// whose parameters run past the end.
std::vector<FileMarker> scanMarkers(const Bytes& file);

// A bitmap offered to fltSave. prepare() fills the request; the callbacks find the
// source again through callbackParam1.
struct SaveSource {
    Image image;
    Bytes palette;  // 4 * 2^P bytes when P <= 8 (three colour bytes, then a fourth)
    uint32_t hostByte = 0;
    uint32_t hostFlags = 0;
    uint32_t requestedLayers = 0;
    uint32_t requestedSize[2] = {0, 0};
    uint32_t bitsPerPixel = 0;  // the request's field; 0 = image.P

    // Behaviour.
    int32_t beginResult = 1;
    uint32_t beginLeavesNull = 0;  // saveBegin succeeds without: 1 lineInfo, 2 lineBuffer, 4 paletteInfo
    int64_t failRow = -1;        // saveGetRow of this row returns failRowResult
    int32_t failRowResult = 2;
    int32_t rowBytesReported = -1;  // lineInfo's row length; -1 = the packed row length

    // What happened.
    int beginCalls = 0;
    int endCalls = 0;
    int getRowCalls = 0;
    int prepareCallsAtBegin = -1;   // krnPrepareBitmap calls seen when saveBegin ran
    uint32_t openHandlesAtEnd = 0;  // open kernel handles while saveEnd ran
    uint32_t openHandlesAtBegin = 0;
    uint32_t blocksAtPrepare = 0;   // live kernel blocks when the request was prepared
    int64_t blocksHeldAtEnd = -1;   // blocks the save held while saveEnd ran (-1: not called)
    std::vector<uint32_t> rowsAsked;
    bool badArguments = false;      // a callback got arguments it did not hand out

    // The kernel's records behind the save.
    SourceBitmap record{};
    BitmapDescriptor& bitmap = record.descriptor;
    uint8_t lineInfo[32] = {};
    Bytes lineBuffer;
    Bytes paletteInfo;  // 8 bytes, then the entries
    SaveRequest request{};
    std::string fileName;

    SaveSource() = default;
    SaveSource(const SaveSource&) = delete;
    SaveSource& operator=(const SaveSource&) = delete;

    // Fills the records and the request for a save to fileName (a "mem:" name or a path).
    SaveRequest* prepare(const std::string& name);
    // The palette entries after the save (the module may change them).
    Bytes paletteAfter() const;
};

// Empty when the last saveEnd came before the save let go of its records: the
// encoder's blocks still held (they are released last) and, when the output file
// had been created, the file still open (it is closed after saveEnd). Otherwise
// what was wrong, for a message.
std::string saveEndOrderFault(const SaveSource& source, bool fileCreated);

// The receiving side of a load: a bitmap of the size that chooses the layer, and a
// loadPutRow that unpacks each row it is handed.
struct LoadedImage {
    int32_t result = 0;
    Image image;        // the final pass (flag 2); rows never delivered stay 0
    Bytes palette;          // the palette the load gave the bitmap (4-byte entries)
    uint32_t hostByte = 0;
    std::vector<uint32_t> finalRows;  // y of every row delivered with the final-pass flag
    uint32_t rowCalls = 0;
};

// The records of a load into a width x height bitmap whose rows land in loaded.
struct LoadTarget {
    uint32_t firstField = 0;  // not the "keep the palette" value
    LoadedImage* loaded = nullptr;
    BitmapDescriptor bitmap{};
    LoadRequest request{};
    std::string fileName;

    LoadTarget(LoadedImage& image, const std::string& name, uint32_t width, uint32_t height, uint32_t P,
               int32_t requestedPasses);
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;
    // Moves the palette and host byte the load gave the bitmap into loaded.
    void collect();
};

// fltLoad (through the given entry point) of fileName into a width x height bitmap.
LoadedImage loadImage(int32_t (*load)(LoadRequest*), const std::string& fileName, uint32_t width,
                      uint32_t height, uint32_t P, int32_t requestedPasses = 0);

// Colour of each pixel through a palette: 0x00RRGGBB per pixel, for comparing images
// whose values differ while their colours agree.
std::vector<uint32_t> coloursOf(const Image& image, const Bytes& palette);

// The palette used unless a test gives one: for P = 1 white then black, for P <= 8
// entries that differ from each other and from a gray ramp.
Bytes defaultPalette(uint32_t P);

// A test name made of the words of a description ("a quarter size" -> "a_quarter_size").
std::string testName(const char* description);
