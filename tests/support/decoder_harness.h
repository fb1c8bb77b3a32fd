// Test harness of the decoder: a row callback that records what the loader delivers,
// feeding a file's stream to feedDecoder in blocks of chosen sizes, loading through
// the built module, and the repository's fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "filter/load_sink.h"
#include "abi/host_records.h"
#include "tests/support/image.h"
#include "tests/support/test_data.h"

struct DeliveredRow {
    uint32_t y;
    uint32_t flags;
    uint32_t rowCount;  // the callback's row count argument
    Bytes bytes;        // the first recordBytes bytes of the row
};

// What the row callback saw. The callback record's first field is the tag the
// loader tests for 139.
struct RowLog {
    uint32_t recordBytes = 0;  // bytes of each row to keep
    std::vector<DeliveredRow> rows;
    // Answer for each row (default 1: go on).
    std::function<int32_t(const DeliveredRow&)> answer;
    uint32_t callbackValue = 0;            // expected last argument of every call
    const BitmapDescriptor* bitmap = nullptr;  // expected second argument
    uint32_t wrongArguments = 0;           // calls whose fixed arguments were not as expected
};

struct CallbackRecord {
    uint32_t tag;  // FLT_KEEP_PALETTE keeps the bitmap's palette fields
    RowLog* log;
};

int32_t recordRow(void* record, BitmapDescriptor* bitmap, const uint8_t* row, uint32_t flags, uint32_t y,
                  uint32_t rowCount, uint32_t callbackValue);

// A load request for bitmap, delivering into record.
LoadRequest makeLoadRequest(const char* fileName, BitmapDescriptor* bitmap, CallbackRecord* record,
                            int32_t requestedPasses);
BitmapDescriptor makeBitmap(uint32_t width, uint32_t height);

// The rows delivered with the final-pass flag, as an image of the given size.
// Fails the test (and returns what it has) when a row is missing or repeated.
Image finalImage(const RowLog& log, uint32_t width, uint32_t height, uint32_t planes);
// The rows of one pass (flags & 3 equal to passBits), in delivery order.
std::vector<DeliveredRow> passRows(const RowLog& log, uint32_t passBits);

// Success when the deliveries of part are the first deliveries of whole.
::testing::AssertionResult rowsBegin(const RowLog& whole, const RowLog& part);
// Success when both logs hold the same rows, flags and bytes in the same order.
::testing::AssertionResult sameRows(const RowLog& a, const RowLog& b);
inline void expectSameRows(const RowLog& a, const RowLog& b) { EXPECT_TRUE(sameRows(a, b)); }

// ---- Feeding feedDecoder directly -----------------------------------------------------

// Size of the next block that starts at stream offset `offset`.
using BlockPolicy = std::function<uint32_t(uint32_t offset)>;
BlockPolicy blocksOf(uint32_t size);
// A first block of `first` bytes, then blocks of 1024.
BlockPolicy firstBlockThen(uint32_t first);

struct StreamRun {
    int32_t setup = 0;      // setupDecoder's result
    int32_t status = 0;     // the last feedDecoder result (FLT_NEED_MORE when the data ran out)
    uint32_t consumed = 0;  // stream bytes consumed when feeding stopped
    RowLog log;
};

// Where the coded stream starts in file: after the header, and after the palette
// segment when P <= 8 and the ten bytes after the header carry its tag.
uint32_t streamStart(const Bytes& file);

struct StreamOptions {
    uint32_t bitmapWidth = 0;   // 0: the file's XD
    uint32_t bitmapHeight = 0;  // 0: the file's YD
    int32_t requestedPasses = 0;
    uint32_t setupFlags = 0;
    uint32_t recordBytes = 0;   // 0: the whole row of the widest layer
    // Called after every feedDecoder call with the state (e.g. to look at column).
    std::function<void(const DecoderState&)> afterFeed;
    std::function<int32_t(const DeliveredRow&)> answer;
    // The face whose rules the decoder keeps (null: the module's), and a call right
    // after the setup (e.g. to give the state a comment sink).
    const AcceptanceRules* rules = nullptr;
    std::function<void(DecoderState&)> afterSetup;
};

// Sets up a decoder from the file's header and feeds its stream in blocks chosen by
// policy, the way the loader does, until feedDecoder answers anything but
// FLT_NEED_MORE or the data end. Releases the decoder.
StreamRun decodeStream(const Bytes& file, const BlockPolicy& policy, const StreamOptions& options = {});

// ---- Loading through the built module ---------------------------------------------------

struct LoadRun {
    int32_t result = 0;
    BitmapDescriptor bitmap{};
    RowLog log;
};

struct LoadOptions {
    uint32_t bitmapWidth = 0;   // 0: the file's XD
    uint32_t bitmapHeight = 0;  // 0: the file's YD
    int32_t requestedPasses = 0;
    uint32_t tag = 0;           // first field of the callback record
    uint32_t recordBytes = 0;   // 0: the whole row of the widest layer
    std::function<int32_t(const DeliveredRow&)> answer;
    std::function<void(BitmapDescriptor&)> prepare;  // sets bitmap fields before the load
    bool keepPalette = false;   // leave the palette made for the bitmap to the caller
};

// Puts the file into an in-memory file and loads it with fltLoad of the module.
LoadRun loadThroughModule(const Bytes& file, const LoadOptions& options = {});

// Header fields of a file.
uint32_t headerXD(const Bytes& file);
uint32_t headerYD(const Bytes& file);

// ---- Editing files ----------------------------------------------------------------------

// Offset of the first byte of the first stripe data entity's end marker (ESC SDNORM or
// ESC SDRST) at or after `from`, or SIZE_MAX.
size_t findStripeEnd(const Bytes& file, size_t from);
Bytes insertAt(const Bytes& file, size_t offset, const Bytes& inserted);
Bytes markerSegment(uint8_t code, const Bytes& parameters);
Bytes be32(uint32_t value);
