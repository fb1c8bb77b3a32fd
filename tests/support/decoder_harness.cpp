/*
 * Runs encoded files through the decoder by two routes and keeps what comes out for tests to
 * compare. One route feeds the stream block by block to feedDecoder, the other loads an in-memory
 * file with the module's fltLoad. Both build a bitmap and a request that names recordRow as the
 * row callback, so their deliveries land in the same kind of RowLog. The log must have its byte
 * count, answer and callback value set before the request is made and decoding starts. The
 * remaining helpers turn a log into an image, compare logs, or cut and assemble file bytes.
 */
#include "tests/support/decoder_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "decoder/decoder.h"
#include "filter/load_sink.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"
#include "kernel/kernel_host.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

// Copies recordBytes bytes out of row, so the decoder's row buffer must hold at least that many.
// The copy is stored before the answer is asked for, so a row whose answer stops the load is still
// in the log.
int32_t recordRow(void* record, BitmapDescriptor* bitmap, const uint8_t* row, uint32_t flags, uint32_t y,
                  uint32_t rowCount, uint32_t callbackValue) {
    RowLog* log = static_cast<CallbackRecord*>(record)->log;
    // A mismatch is counted instead of failing here, and the bitmap is compared only when the log
    // names one.
    if (callbackValue != log->callbackValue || (log->bitmap && bitmap != log->bitmap)) ++log->wrongArguments;
    DeliveredRow delivered{y, flags, rowCount, Bytes(row, row + log->recordBytes)};
    log->rows.push_back(delivered);
    return log->answer ? log->answer(log->rows.back()) : 1;
}

BitmapDescriptor makeBitmap(uint32_t width, uint32_t height) {
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = width;
    bitmap.height = height;
    return bitmap;
}

LoadRequest makeLoadRequest(const char* fileName, BitmapDescriptor* bitmap, CallbackRecord* record,
                            int32_t requestedPasses) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.loadPutRow = recordRow;
    // Copied now, so the log's value has to be set before this call, or recordRow counts every
    // delivery as wrong.
    request.callbackValue = record->log->callbackValue;
    request.requestedPasses = requestedPasses;
    request.callbackRecord = record;
    return request;
}

Image finalImage(const RowLog& log, uint32_t width, uint32_t height, uint32_t planes) {
    Image image = blankImage(width, height, planes);
    std::vector<int> seen(height, 0);
    for (const DeliveredRow& row : log.rows) {
        if ((row.flags & FLT_ROW_FINAL_PASS) == 0) continue;
        if (row.y >= height) {
            ADD_FAILURE() << "final-pass row " << row.y << " beyond height " << height;
            continue;
        }
        // Counted per row, because the pixels alone cannot show a repeated row, nor tell a missing
        // one from a blank one.
        ++seen[row.y];
        const std::vector<uint32_t> values = unpackRow(row.bytes.data(), width, planes);
        for (uint32_t x = 0; x < width; ++x) image.at(x, row.y) = values[x];
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (seen[y] != 1) {
            ADD_FAILURE() << "final-pass row " << y << " delivered " << seen[y] << " times";
            // One report is enough: a load that stopped early would otherwise fail once for each
            // row left.
            break;
        }
    }
    return image;
}

std::vector<DeliveredRow> passRows(const RowLog& log, uint32_t passBits) {
    std::vector<DeliveredRow> rows;
    for (const DeliveredRow& row : log.rows) {
        if ((row.flags & 3) == passBits) rows.push_back(row);
    }
    return rows;
}

::testing::AssertionResult rowsBegin(const RowLog& whole, const RowLog& part) {
    // This check keeps whole.rows[i] in range below. An empty part passes, and rowCount is not
    // compared.
    if (part.rows.size() > whole.rows.size()) {
        return ::testing::AssertionFailure() << part.rows.size() << " rows against " << whole.rows.size();
    }
    for (size_t i = 0; i < part.rows.size(); ++i) {
        const DeliveredRow& x = whole.rows[i];
        const DeliveredRow& y = part.rows[i];
        if (x.y != y.y || x.flags != y.flags || x.bytes != y.bytes) {
            return ::testing::AssertionFailure() << "delivery " << i << " differs: row " << x.y << " flags " << x.flags
                                                 << " against row " << y.y << " flags " << y.flags;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameRows(const RowLog& a, const RowLog& b) {
    if (a.rows.size() != b.rows.size()) {
        return ::testing::AssertionFailure() << a.rows.size() << " rows against " << b.rows.size();
    }
    // With equal counts, being a prefix means being equal.
    return rowsBegin(a, b);
}

BlockPolicy blocksOf(uint32_t size) {
    return [size](uint32_t) { return size; };
}

BlockPolicy firstBlockThen(uint32_t first) {
    return [first](uint32_t offset) { return offset == 0 ? first : 1024u; };
}

uint32_t headerXD(const Bytes& file) { return readBE32(file.data() + BIH_XD); }
uint32_t headerYD(const Bytes& file) { return readBE32(file.data() + BIH_YD); }

uint32_t streamStart(const Bytes& file) {
    const uint32_t P = file[BIH_P];
    if (P > 8 || file.size() < BIH_SIZE + PALETTE_HEAD_LENGTH) return BIH_SIZE;
    const uint8_t* head = file.data() + BIH_SIZE;
    if (!isPaletteTag(head)) return BIH_SIZE;
    // The length is big-endian and counts four bytes that the head already covers: 0x00 0x0A gives
    // 10, so 6 more bytes follow the head.
    const uint32_t lc = (uint32_t(head[4]) << 8) | head[5];
    return BIH_SIZE + PALETTE_HEAD_LENGTH + (lc - 4);
}

namespace {

// Bytes of each delivered row to record: a whole row of the image for a single
// layer (the row buffer always holds one); with layers, as much as the row buffer
// is sure to hold, a row of the bitmap or of the image when that is narrower.
uint32_t widestRowBytes(const Bytes& file, uint32_t bitmapWidth) {
    if (file.size() < BIH_SIZE) return 0;
    uint32_t width = headerXD(file);
    // With D above 0, an XD of 200 and a bitmap 50 wide, 50 pixels per plane are recorded; with D
    // equal to 0 it is 200.
    if (file[BIH_D] > 0 && bitmapWidth < width) width = bitmapWidth;
    return file[BIH_P] * bytesPerRow(width);
}

}  // namespace

StreamRun decodeStream(const Bytes& file, const BlockPolicy& policy, const StreamOptions& options) {
    StreamRun run;
    BitmapDescriptor bitmap = makeBitmap(options.bitmapWidth ? options.bitmapWidth : headerXD(file),
                                         options.bitmapHeight ? options.bitmapHeight : headerYD(file));
    run.log.recordBytes = options.recordBytes ? options.recordBytes : widestRowBytes(file, bitmap.width);
    run.log.answer = options.answer;
    run.log.bitmap = &bitmap;
    CallbackRecord record{0, &run.log};
    LoadRequest request = makeLoadRequest("", &bitmap, &record, options.requestedPasses);

    // As in the loader, the decoder is set up only from a header that passed the checks.
    const AcceptanceRules& rules = options.rules ? *options.rules : MODULE_RULES;
    // The size test comes first because validateHeader gets only a pointer and cannot know how
    // many bytes are there.
    if (file.size() < BIH_SIZE || validateHeader(file.data(), rules) != FLT_SUCCESS) {
        run.setup = FLT_ERR_READ;
        return run;
    }
    DecoderState state;
    const RowSink sink = rowSinkOf(&request);
    run.setup = setupDecoder(&state, file.data(), &sink, options.setupFlags, rules);
    if (run.setup != FLT_SUCCESS) return run;
    // As the library does where its rules take an adaptive pixel beyond the registers.
    if (rules.maxAtOffset > MAX_AT_OFFSET) useFarStripeDecoders(&state);
    // Runs once the stripe decoders are chosen and before any stream byte is fed, so the hook sees
    // the state that decoding starts from.
    if (options.afterSetup) options.afterSetup(state);

    const uint32_t start = streamStart(file);
    const uint32_t total = uint32_t(file.size()) - start;
    uint32_t offset = 0;
    // Starting from FLT_NEED_MORE lets the loop begin, and is also the result for an empty stream.
    run.status = FLT_NEED_MORE;
    while (run.status == FLT_NEED_MORE && offset < total) {
        // A policy answer of 0 is raised to 1 so that the loop always advances, and the last block
        // is cut to what is left: blocks of 1000 over 2500 bytes give 1000, 1000 and 500.
        const uint32_t size = std::min(std::max(policy(offset), 1u), total - offset);
        // Each block sits in a buffer of its own, so reads past it are caught.
        Bytes block(file.begin() + start + offset, file.begin() + start + offset + size);
        uint32_t position = 0;
        run.status = feedDecoder(&state, block.data(), size, &position);
        if (options.afterFeed) options.afterFeed(state);
        // Adds what the decoder took, not the block size, so consumed is exact when decoding ends
        // inside a block.
        offset += position;
        // Asking for more is only valid once the whole block is used up. The break also prevents
        // an endless loop when nothing was taken.
        if (run.status == FLT_NEED_MORE && position != size) {
            ADD_FAILURE() << "FLT_NEED_MORE with " << size - position << " bytes left in the block";
            break;
        }
    }
    run.consumed = offset;
    freeDecoder(&state);
    run.log.bitmap = nullptr;
    return run;
}

LoadRun loadThroughModule(const Bytes& file, const LoadOptions& options) {
    LoadRun run;
    run.log.answer = options.answer;
    run.log.callbackValue = 0x5A17C0DE;
    // A file too short for a header has no size to read, so it gets a 1 by 1 bitmap and still goes
    // to the module.
    const uint32_t xd = file.size() >= BIH_SIZE ? headerXD(file) : 1;
    const uint32_t yd = file.size() >= BIH_SIZE ? headerYD(file) : 1;
    run.bitmap = makeBitmap(options.bitmapWidth ? options.bitmapWidth : xd, options.bitmapHeight ? options.bitmapHeight : yd);
    run.log.recordBytes = options.recordBytes ? options.recordBytes : widestRowBytes(file, run.bitmap.width);
    if (options.prepare) options.prepare(run.bitmap);
    // Taken after prepare, so a palette the test supplied itself is recognised below and not
    // destroyed.
    KernelPalette* const before = run.bitmap.palette;
    run.log.bitmap = &run.bitmap;
    CallbackRecord record{options.tag, &run.log};
    const std::string name = putMemFile(file);
    LoadRequest request = makeLoadRequest(name.c_str(), &run.bitmap, &record, options.requestedPasses);
    run.result = jbigModule().fltLoad(&request);
    removeMemFile(name);
    if (!options.keepPalette && run.bitmap.palette && run.bitmap.palette != before) {
        krnDestroyPalette(run.bitmap.palette);
        run.bitmap.palette = nullptr;
    }
    // The pointer refers to a member of run and would be stale in a copy of it.
    run.log.bitmap = nullptr;
    return run;
}

// ---- Editing files ------------------------------------------------------------------------

size_t findStripeEnd(const Bytes& file, size_t from) {
    size_t i = from;
    // Needs two bytes, so an ESC that is the file's last byte is never taken for a marker.
    while (i + 1 < file.size()) {
        if (file[i] != MARKER_ESC) {
            ++i;
            continue;
        }
        const uint8_t code = file[i + 1];
        if (code == MARKER_SDNORM || code == MARKER_SDRST) return i;
        if (code == MARKER_NEWLEN) {
            // Segments are skipped whole, since their parameter bytes may look like an end marker.
            // For the same reason, from must not point inside a segment.
            i += NEWLEN_LENGTH;
        } else if (code == MARKER_ATMOVE) {
            i += ATMOVE_LENGTH;
        } else if (code == MARKER_COMMENT && i + 6 <= file.size()) {
            // The four length bytes must be present before they are read. A length that reaches
            // past the end finishes the loop, giving SIZE_MAX.
            i += COMMENT_HEAD_LENGTH + readBE32(file.data() + i + 2);
        } else {
            // Skips both bytes, so the second one cannot be read as the start of another marker.
            i += 2;
        }
    }
    return SIZE_MAX;
}

// The new bytes go in front of the byte at offset, so an offset from findStripeEnd places them
// just before the end marker. SIZE_MAX must be ruled out first, as offset may be at most the file
// size.
Bytes insertAt(const Bytes& file, size_t offset, const Bytes& inserted) {
    Bytes out(file.begin(), file.begin() + offset);
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), file.begin() + offset, file.end());
    return out;
}

// No length is added: a segment that carries one, such as a comment, needs it at the front of
// parameters, for instance from be32.
Bytes markerSegment(uint8_t code, const Bytes& parameters) {
    Bytes out{MARKER_ESC, code};
    out.insert(out.end(), parameters.begin(), parameters.end());
    return out;
}

Bytes be32(uint32_t value) {
    return Bytes{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}
