/*
 * Plays the host's side of saves and loads and records what the module does. For a save,
 * SaveSource::prepare must run first: it fills the request and resets the call counts, then the
 * three save callbacks find the source again, serve its rows and note any odd arguments. For a
 * load, loadImage builds a LoadTarget, loadPutRow stores the final rows, and collect() takes over
 * the palette and host byte. The remaining helpers examine the resulting file, colours and call
 * order.
 */
#include "tests/support/save_harness.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/images/netpbm.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"

namespace {

// Undoes the cast in prepare(); the source's address has to fit in the 32-bit parameter.
SaveSource* sourceOf(uint32_t param1) { return reinterpret_cast<SaveSource*>(uintptr_t(param1)); }

int32_t saveBegin(BitmapDescriptor* bitmap, void** lineInfo, uint32_t bitsPerPixel, uint32_t* callbackContext,
                  void** lineBuffer, uint32_t rowCount, uint32_t param1, uint32_t param2, void** paletteInfo) {
    SaveSource* source = sourceOf(param1);
    ++source->beginCalls;
    source->prepareCallsAtBegin = int(krnTestCounts().prepares);
    source->openHandlesAtBegin = krnTestOpenHandles();
    // A mismatch is only recorded, so the save runs on and the test can report it afterwards.
    if (bitmap != &source->bitmap || bitsPerPixel != source->request.bitsPerPixel || rowCount != 1 ||
        param2 != 0x5A5A5A5Au || callbackContext == nullptr || *callbackContext != 0xC0FFEEu)
        source->badArguments = true;
    *lineInfo = source->lineInfo;
    *lineBuffer = source->lineBuffer.data();
    *paletteInfo = source->paletteInfo.empty() ? nullptr : source->paletteInfo.data();
    // The bits combine and act whatever beginResult is: 5 clears lineInfo and paletteInfo but
    // keeps lineBuffer.
    if (source->beginLeavesNull & 1) *lineInfo = nullptr;
    if (source->beginLeavesNull & 2) *lineBuffer = nullptr;
    if (source->beginLeavesNull & 4) *paletteInfo = nullptr;
    return source->beginResult;
}

int32_t saveGetRow(BitmapDescriptor* bitmap, void* lineInfo, void* lineBuffer, uint32_t y, uint32_t rowCount,
                   uint32_t callbackContext, uint32_t param1, uint32_t param2, void* paletteInfo) {
    SaveSource* source = sourceOf(param1);
    ++source->getRowCalls;
    source->rowsAsked.push_back(y);
    if (bitmap != &source->bitmap || lineInfo != source->lineInfo || lineBuffer != source->lineBuffer.data() ||
        rowCount != 1 || callbackContext != 0xC0FFEEu || param2 != 0x5A5A5A5Au ||
        paletteInfo != (source->paletteInfo.empty() ? nullptr : source->paletteInfo.data()) ||
        y >= source->image.height)
        source->badArguments = true;
    // The comparison is made in 64 bits, so the default failRow of -1 matches no row. A failing
    // row returns before the buffer is touched.
    if (int64_t(y) == source->failRow) return source->failRowResult;
    if (y >= source->image.height) return 0;
    const Bytes row = packRow(source->image, y);
    // Scribble over the buffer first so a module relying on stale bytes shows up.
    std::memset(source->lineBuffer.data(), 0xA5, source->lineBuffer.size());
    // The buffer is 16 bytes longer than a packed row, so its tail keeps the 0xA5 filler. This
    // relies on the image keeping the size and depth it had in prepare().
    std::memcpy(source->lineBuffer.data(), row.data(), row.size());
    return 1;
}

int32_t saveEnd(BitmapDescriptor* bitmap, void** lineInfo, uint32_t* callbackContext, void** lineBuffer,
                void** paletteInfo) {
    // This callback gets no callbackParam1, so the source is reached through the record that
    // starts with the descriptor.
    SaveSource* source = reinterpret_cast<SourceBitmap*>(bitmap)->owner;
    ++source->endCalls;
    source->openHandlesAtEnd = krnTestOpenHandles();
    // Signed arithmetic lets the difference go negative if fewer blocks are live now than at
    // prepare().
    source->blocksHeldAtEnd = int64_t(krnTestLiveBlocks()) - int64_t(source->blocksAtPrepare);
    if (!lineInfo || !callbackContext || !lineBuffer || !paletteInfo) source->badArguments = true;
    return 1;
}

}  // namespace

namespace {

int32_t loadPutRow(void* callbackRecord, BitmapDescriptor* /*bitmap*/, const uint8_t* row, uint32_t flags,
                   uint32_t y, uint32_t /*rowCount*/, uint32_t /*callbackValue*/) {
    LoadedImage* loaded = static_cast<LoadTarget*>(callbackRecord)->loaded;
    ++loaded->rowCalls;
    // Rows of earlier passes are counted but not stored.
    if (!(flags & FLT_ROW_FINAL_PASS)) return 1;
    Image& image = loaded->image;
    loaded->finalRows.push_back(y);
    // A row below the bitmap stays listed in finalRows, where a test can see it, but is not
    // written to the image.
    if (y >= image.height) return 1;
    uint64_t at = 0;
    for (uint32_t x = 0; x < image.width; ++x) {
        uint32_t v = 0;
        // Bits arrive most significant first, as packRow writes them: at P = 2 the byte 0x6C
        // starts with the values 1, 2, 3.
        for (uint32_t b = 0; b < image.P; ++b, ++at) v = (v << 1) | ((row[at >> 3] >> (7 - (at & 7))) & 1);
        image.at(x, y) = v;
    }
    return 1;
}

}  // namespace

LoadTarget::LoadTarget(LoadedImage& image, const std::string& name, uint32_t width, uint32_t height, uint32_t P,
                       int32_t requestedPasses)
    : loaded(&image), fileName(name) {
    image.image = blankImage(width, height, P);
    bitmap.width = width;
    bitmap.height = height;
    bitmap.hostFlags = 0x77;
    // The request points into this object, at its own copy of the name, its bitmap and itself, so
    // the target must stay in place and outlive the load.
    request.fileName = fileName.c_str();
    request.bitmap = &bitmap;
    request.loadPutRow = loadPutRow;
    request.callbackValue = 0;
    request.requestedPasses = requestedPasses;
    request.callbackRecord = this;
}

void LoadTarget::collect() {
    loaded->hostByte = bitmap.hostByte;
    if (bitmap.palette) {
        uint32_t count = 0;
        // The entries are copied out before the palette is destroyed, and the cleared handle keeps
        // a second collect() from destroying it again.
        const uint8_t* entries = krnPaletteEntries(bitmap.palette, &count);
        loaded->palette.assign(entries, entries + 4 * count);
        krnDestroyPalette(bitmap.palette);
        bitmap.palette = nullptr;
    }
}

LoadedImage loadImage(int32_t (*load)(LoadRequest*), const std::string& fileName, uint32_t width,
                      uint32_t height, uint32_t P, int32_t requestedPasses) {
    LoadedImage loaded;
    LoadTarget target(loaded, fileName, width, height, P, requestedPasses);
    loaded.result = load(&target.request);
    // Runs whatever the result, so a palette left by a failed load is released too.
    target.collect();
    return loaded;
}

std::vector<uint32_t> coloursOf(const Image& image, const Bytes& palette) {
    std::vector<uint32_t> colours;
    colours.reserve(image.pixels.size());
    for (uint32_t v : image.pixels) {
        const size_t at = size_t(v) * 4;
        // An index without a full colour in the palette gets a top byte of 0xFF, which no real
        // colour has. With an 8-byte palette, value 2 becomes 0xFF000002 and so cannot match a
        // colour by accident.
        colours.push_back(at + 2 < palette.size()
                              ? (uint32_t(palette[at]) << 16) | (uint32_t(palette[at + 1]) << 8) | palette[at + 2]
                              : 0xFF000000u | v);
    }
    return colours;
}

size_t stripeDataStart(const Bytes& file) {
    const size_t header = 20;
    if (file.size() >= header + 10 && file[header] == 0xFF && file[header + 1] == 0x07 && file[header + 7] == 'J' &&
        file[header + 8] == 'B' && file[header + 9] == 'G') {
        // The length is big-endian and counts the bytes after the six of marker and length: 18
        // gives 20 + 6 + 18 = 44. The result is not held to the file size; scanMarkers finds
        // nothing when it lies beyond the end.
        const uint32_t lc = (uint32_t(file[header + 2]) << 24) | (uint32_t(file[header + 3]) << 16) |
                            (uint32_t(file[header + 4]) << 8) | file[header + 5];
        return header + 6 + lc;
    }
    return header;
}

std::vector<FileMarker> scanMarkers(const Bytes& file) {
    std::vector<FileMarker> markers;
    size_t i = stripeDataStart(file);
    while (i + 1 < file.size()) {
        if (file[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t code = file[i + 1];
        // FF 00 stands for a data byte of FF, so both bytes are skipped and no marker is recorded.
        if (code == 0x00) {
            i += 2;
            continue;
        }
        FileMarker m{i, code, 0, 0};
        // FF 06 00 00 00 09 08 00 gives value 9 and tx 8, and the scan goes on 8 bytes later. A
        // segment cut short ends the scan before it is added.
        if (code == 0x06) {
            if (i + 8 > file.size()) break;
            m.value = (uint32_t(file[i + 2]) << 24) | (uint32_t(file[i + 3]) << 16) | (uint32_t(file[i + 4]) << 8) |
                      file[i + 5];
            m.tx = file[i + 6];
            i += 8;
        } else if (code == 0x05) {
            // The four-byte number of this marker is kept in value as well.
            if (i + 6 > file.size()) break;
            m.value = (uint32_t(file[i + 2]) << 24) | (uint32_t(file[i + 3]) << 16) | (uint32_t(file[i + 4]) << 8) |
                      file[i + 5];
            i += 6;
        } else if (code == 0x07) {
            if (i + 6 > file.size()) break;
            const uint32_t lc = (uint32_t(file[i + 2]) << 24) | (uint32_t(file[i + 3]) << 16) |
                                (uint32_t(file[i + 4]) << 8) | file[i + 5];
            // The contents are jumped over, so an FF inside them is not taken for a marker.
            i += 6 + size_t(lc);
        } else {
            i += 2;
        }
        markers.push_back(m);
    }
    return markers;
}

Bytes defaultPalette(uint32_t P) {
    // Deeper images get no palette, which makes saveBegin hand out a null paletteInfo.
    if (P > 8) return {};
    const uint32_t count = uint32_t(1) << P;
    Bytes palette(4 * count, 0);
    if (P == 1) {
        const uint8_t entries[8] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(palette.data(), entries, 8);
        return palette;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The factor 7 is odd, so the first byte differs for all 256 indices even after wrapping.
        // Entry 40 is 27, 215, 8, 0.
        palette[4 * i] = uint8_t(i * 7 + 3);
        palette[4 * i + 1] = uint8_t(255 - i);
        palette[4 * i + 2] = uint8_t(i * 13);
        palette[4 * i + 3] = uint8_t(i & 1);
    }
    return palette;
}

SaveRequest* SaveSource::prepare(const std::string& name) {
    fileName = name;
    const uint32_t P = image.P;
    // A default chosen here stays in palette and is used again by later calls.
    if (palette.empty() && P <= 8) palette = defaultPalette(P);
    bitmap = BitmapDescriptor{};
    record.owner = this;
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.hostFlags = hostFlags;
    bitmap.hostByte = hostByte;
    const uint32_t rowBytes = uint32_t((uint64_t(image.width) * P + 7) / 8);
    // Only the length told to the module can be overridden; the buffer follows the real one. Width
    // 10 at P = 3 is 30 bits, so 4 bytes and a buffer of 20.
    const uint32_t reported = rowBytesReported < 0 ? rowBytes : uint32_t(rowBytesReported);
    std::memset(lineInfo, 0, sizeof lineInfo);
    std::memcpy(lineInfo + FLT_LINEINFO_ROW_BYTES, &reported, 4);
    lineBuffer.assign(rowBytes + 16, 0);
    paletteInfo.clear();
    if (!palette.empty()) {
        // The module works on this copy behind the leading filler bytes, so palette keeps the
        // original for comparison with paletteAfter().
        paletteInfo.assign(FLT_PALETTEINFO_ENTRIES, 0x11);
        paletteInfo.insert(paletteInfo.end(), palette.begin(), palette.end());
    }
    request = SaveRequest{};
    request.fileName = fileName.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = bitsPerPixel ? bitsPerPixel : P;
    request.callbackContext = 0xC0FFEEu;
    request.callbackParam1 = uint32_t(uintptr_t(this));
    request.callbackParam2 = 0x5A5A5A5Au;
    request.saveBegin = saveBegin;
    request.saveEnd = saveEnd;
    request.saveGetRow = saveGetRow;
    request.requestedLayers = requestedLayers;
    request.requestedSize = requestedSize;
    beginCalls = endCalls = getRowCalls = 0;
    // Blocks already live here are subtracted in saveEnd, which leaves those taken since.
    blocksAtPrepare = krnTestLiveBlocks();
    blocksHeldAtEnd = -1;
    rowsAsked.clear();
    badArguments = false;
    return &request;
}

std::string saveEndOrderFault(const SaveSource& source, bool fileCreated) {
    // Without a saveEnd call there is no order to judge.
    if (source.endCalls == 0) return "";
    std::ostringstream out;
    if (source.blocksHeldAtEnd < 1) out << "the encoder's blocks were released before saveEnd; ";
    // Handles open since before the save are allowed for: 2 at saveBegin and a created file make
    // 3.
    const uint32_t expected = source.openHandlesAtBegin + (fileCreated ? 1 : 0);
    if (source.openHandlesAtEnd != expected)
        out << source.openHandlesAtEnd << " handles open at saveEnd, " << expected << " expected";
    return out.str();
}

Bytes SaveSource::paletteAfter() const {
    if (paletteInfo.empty()) return {};
    return Bytes(paletteInfo.begin() + FLT_PALETTEINFO_ENTRIES, paletteInfo.end());
}

// Each run of other characters becomes one underscore, with none at either end: "P = 1, odd" gives
// "P_1_odd". Text without letters or digits gives "case", so the name is never empty.
std::string testName(const char* description) {
    std::string name;
    for (const char* c = description; *c; ++c) {
        const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (alnum)
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "case" : name;
}
