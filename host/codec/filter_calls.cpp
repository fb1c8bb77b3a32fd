/*
 * Makes the four requests to a loaded filter module and supplies the callbacks it calls while
 * loading or saving. A load hangs a LoadSession on the request: putRow sends final rows to the
 * caller's finalRow or into the bitmap, and gathers earlier rows until closePass turns them into a
 * PassImage. A save keeps its state in the HostBitmap, which each callback finds again from the
 * descriptor: saveBegin lends out buffers, saveGetRow fills one a row at a time, saveEnd takes
 * them back. The counters and fault flags that the callbacks set are judged once the module
 * returns.
 */
#include "host/codec/filter_calls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "format/limits.h"
#include "kernel/kernel_host.h"

namespace {

// ---- Loading --------------------------------------------------------------------

// The record behind LoadRequest::callbackRecord.
struct LoadSession {
    uint32_t tag = 0;  // never FLT_KEEP_PALETTE: the loader is to fill the bitmap's palette fields
    HostBitmap* bitmap = nullptr;
    const LoadOptions* options = nullptr;
    // The intermediate pass being received: its rows as they came, at the bitmap's row length.
    bool passOpen = false;
    // Row y starts at y times the bitmap's rowBytes; grown in step with passArrived, so both cover
    // the same rows.
    std::vector<uint8_t> passRows;
    std::vector<uint8_t> passArrived;
    // -1 makes the first search in layerOfPass start at index 0.
    int32_t lastPassLayer = -1;
    // Set by putRow and turned into an error after the load, even when the module itself reports
    // success.
    bool fault = false;
};

// Which layer a pass of `rows` rows shows: the next layer up of that height (layers of
// several planes and orders do not come lowest first); failing that, the next layer.
uint32_t layerOfPass(const std::vector<DimensionEntry>& layers, uint32_t rows, int32_t previous) {
    // With heights 100, 200, 200, 400 and previous 1, a pass of 200 rows gives layer 2, not layer
    // 1 a second time.
    for (size_t d = size_t(previous + 1); d < layers.size(); ++d)
        if (layers[d].height == rows) return uint32_t(d);
    // Nothing higher up matches, so a layer at or below the previous one may still have this
    // height.
    for (size_t d = 0; d < layers.size(); ++d)
        if (layers[d].height == rows) return uint32_t(d);
    // May equal or exceed layers.size(); the caller has to check before indexing.
    return uint32_t(previous + 1);
}

// Ends the open pass and stores its image. It runs when a new pass starts, at each final row and
// once after the load; passOpen is cleared first, so repeated calls do nothing.
void closePass(LoadSession& session) {
    if (!session.passOpen) return;
    session.passOpen = false;
    const LoadOptions& options = *session.options;
    // The height of a pass is not announced; it is taken from the last row that came. Rows 0, 1
    // and 4 make a pass of 5 rows, with 2 and 3 marked as not arrived.
    uint32_t rows = 0;
    for (uint32_t y = 0; y < session.passArrived.size(); ++y)
        if (session.passArrived[y]) rows = y + 1;
    if (!options.passes || !options.layers || rows == 0) return;
    const uint32_t layer = layerOfPass(*options.layers, rows, session.lastPassLayer);
    // Remembered even if the index lies past the list, so that the next pass is matched from there
    // on.
    session.lastPassLayer = int32_t(layer);
    if (layer >= options.layers->size()) return;
    const DimensionEntry size = (*options.layers)[layer];
    PassImage pass;
    pass.layer = layer;
    const HostBitmap& bitmap = *session.bitmap;
    if (!pass.image.reset(size.width, rows, bitmap.bitsPerPixel)) return;
    const uint32_t stride = bitmap.rowBytes;
    // The gathered rows have the bitmap's row length while the image has its layer's; the shorter
    // one keeps the copy inside both.
    const uint32_t copy = pass.image.rowBytes < stride ? pass.image.rowBytes : stride;
    for (uint32_t y = 0; y < rows; ++y) {
        if (!session.passArrived[y]) continue;
        std::memcpy(pass.image.row(y), session.passRows.data() + size_t(y) * stride, copy);
        pass.image.rowArrived[y] = 1;
        ++pass.image.rowsArrived;
    }
    // The image has no palette yet: requestLoad fills it in when the load is over.
    options.passes->push_back(std::move(pass));
}

// A row that comes twice overwrites the first but is counted once, so rowsArrived equals the
// number of marked rows.
void copyRow(HostBitmap& target, const uint8_t* row, uint32_t y) {
    if (y >= target.height()) return;  // a row outside the picture the host asked for
    std::memcpy(target.row(y), row, target.rowBytes);
    if (!target.rowArrived[y]) {
        target.rowArrived[y] = 1;
        ++target.rowsArrived;
    }
}

// The module's callback for each row of a load. It returns 1 for a row taken or deliberately
// dropped, and 0 with the fault noted when the call does not fit this session: another descriptor,
// no row data, or more or less than one row at a time.
int32_t putRow(void* record, BitmapDescriptor* descriptor, const uint8_t* row, uint32_t flags, uint32_t y,
               uint32_t rowCount, uint32_t) {
    auto* session = static_cast<LoadSession*>(record);
    if (!session || descriptor != &session->bitmap->descriptor || !row || rowCount != 1) {
        if (session) session->fault = true;
        return 0;
    }
    HostBitmap& bitmap = *session->bitmap;
    if (flags & FLT_ROW_FINAL_PASS) {
        closePass(*session);
        if (session->options->finalRow) {
            // copyRow is skipped on this path, so the arrival is marked here and the bitmap's
            // pixels are never touched; they need not exist. finalRow is also called for a y past
            // the height, so it has to check y itself.
            if (y < bitmap.height() && !bitmap.rowArrived[y]) {
                bitmap.rowArrived[y] = 1;
                ++bitmap.rowsArrived;
            }
            session->options->finalRow(row, y, flags, bitmap);
        } else {
            copyRow(bitmap, row, y);
        }
        return 1;
    }
    if (!session->options->passes) return 1;
    // A pass begins at a row flagged as top, or at the first intermediate row when none is open.
    // The previous pass must be stored before its buffers are cleared.
    if ((flags & FLT_ROW_TOP) || !session->passOpen) {
        closePass(*session);
        session->passOpen = true;
        session->passRows.clear();
        session->passArrived.clear();
    }
    // A lower layer is never taller than the picture the bitmap was sized for.
    if (y >= bitmap.height()) return 1;
    const uint32_t stride = bitmap.rowBytes;
    if (session->passArrived.size() <= y) {
        // Rows may skip ahead: after row 0, row 3 at a stride of 8 grows passArrived from 1 to 4
        // and passRows from 8 to 32 bytes, rows 1 and 2 staying zero.
        session->passArrived.resize(size_t(y) + 1, 0);
        session->passRows.resize(size_t(y + 1) * stride, 0);
    }
    // Reads a whole bitmap row from the module, also for a narrower lower layer, so the module's
    // row buffer must be at least that long.
    std::memcpy(session->passRows.data() + size_t(y) * stride, row, stride);
    session->passArrived[y] = 1;
    return 1;
}

// Copies the entries of the palette the module made into `palette` and releases it.
void takePalette(BitmapDescriptor& descriptor, std::vector<uint8_t>& palette) {
    // Cleared first, so a load without a palette does not leave the entries of an earlier one.
    palette.clear();
    if (!descriptor.palette) return;
    uint32_t count = 0;
    const uint8_t* entries = krnPaletteEntries(descriptor.palette, &count);
    // Four bytes an entry: 256 entries give 1024 bytes. The copy has to be made before the palette
    // is destroyed.
    if (entries) palette.assign(entries, entries + size_t(count) * 4);
    krnDestroyPalette(descriptor.palette);
    descriptor.palette = nullptr;
}

// ---- Saving ---------------------------------------------------------------------

int32_t saveBegin(BitmapDescriptor* descriptor, void** lineInfo, uint32_t bitsPerPixel, uint32_t*, void** lineBuffer,
                  uint32_t rowCount, uint32_t, uint32_t, void** paletteInfo) {
    HostBitmap& bitmap = *hostBitmapOf(descriptor);
    ++bitmap.begins;
    // begins was already raised, so a second begin within one save fails here.
    if (!lineInfo || !lineBuffer || !paletteInfo || rowCount != 1 || bitsPerPixel != bitmap.bitsPerPixel ||
        bitmap.begins != 1) {
        bitmap.callbackFault = true;
        return 0;
    }
    bitmap.lineInfo = LineInfoRecord{};
    bitmap.lineInfo.rowBytes = bitmap.rowBytes;
    // Room for P bytes per 8 pixels as well: what the module may copy from the buffer.
    const size_t planeBytes = size_t(bitsPerPixel) * ((bitmap.width() + 7) / 8);
    // For a width of 10 at 24 bits, planeBytes is 24 * 2 = 48, while the pixels alone need 30; the
    // larger of planeBytes and rowBytes is taken.
    bitmap.lineBuffer.assign(planeBytes > bitmap.rowBytes ? planeBytes : bitmap.rowBytes, 0);
    bitmap.paletteInfo = PaletteInfoRecord{};
    // A palette longer than the record's table is cut to fit it.
    const size_t paletteBytes = bitmap.palette.size() < sizeof bitmap.paletteInfo.entries
                                    ? bitmap.palette.size()
                                    : sizeof bitmap.paletteInfo.entries;
    if (paletteBytes) std::memcpy(bitmap.paletteInfo.entries, bitmap.palette.data(), paletteBytes);
    *lineInfo = &bitmap.lineInfo;
    *lineBuffer = bitmap.lineBuffer.data();
    *paletteInfo = &bitmap.paletteInfo;
    return 1;
}

// Serves a row only between begin and end, and only if the module passes back the very pointers
// saveBegin lent; anything else sets callbackFault.
int32_t saveGetRow(BitmapDescriptor* descriptor, void* lineInfo, void* lineBuffer, uint32_t y, uint32_t rowCount,
                   uint32_t, uint32_t, uint32_t, void* paletteInfo) {
    HostBitmap& bitmap = *hostBitmapOf(descriptor);
    ++bitmap.rowsRequested;
    if (bitmap.begins != 1 || bitmap.ends != 0 || lineInfo != &bitmap.lineInfo ||
        lineBuffer != bitmap.lineBuffer.data() || paletteInfo != &bitmap.paletteInfo || rowCount != 1 ||
        y >= bitmap.height()) {
        bitmap.callbackFault = true;
        return 0;
    }
    // The module gets a copy, so changes it makes in the buffer do not reach the bitmap's pixels.
    std::memcpy(bitmap.lineBuffer.data(), bitmap.row(y), bitmap.rowBytes);
    if (bitmap.rowRequested) bitmap.rowRequested(bitmap.rowRequestedContext, y);
    return 1;
}

// Clears the module's pointers but frees nothing: the buffers belong to the bitmap. The count in
// ends lets requestSave see that the loan was closed.
int32_t saveEnd(BitmapDescriptor* descriptor, void** lineInfo, uint32_t*, void** lineBuffer, void** paletteInfo) {
    HostBitmap& bitmap = *hostBitmapOf(descriptor);
    ++bitmap.ends;
    // The bitmap's own palette stays as it was: the module may have rewritten the copy
    // it was lent, to match the file it wrote, not the host's pixels.
    if (lineInfo) *lineInfo = nullptr;
    if (lineBuffer) *lineBuffer = nullptr;
    if (paletteInfo) *paletteInfo = nullptr;
    return 1;
}

}  // namespace

// Copies without releasing, for use from finalRow. Once requestLoad has returned, takePalette has
// cleared the descriptor's palette and the result is empty.
std::vector<uint8_t> paletteDuringLoad(const HostBitmap& bitmap) {
    std::vector<uint8_t> entries;
    if (!bitmap.descriptor.palette) return entries;
    uint32_t count = 0;
    const uint8_t* data = krnPaletteEntries(bitmap.descriptor.palette, &count);
    if (data) entries.assign(data, data + size_t(count) * 4);
    return entries;
}

CallResult requestInfo(const FilterModule& module, const std::string& path, uint32_t requestedWidth,
                       uint32_t requestedHeight, ImageInfo& info) {
    // A directory opens for reading here but gives no bytes: say what it is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {FLT_ERR_OPEN, std::strerror(EISDIR)};
    const int32_t handle = krnOpen(path.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
    if (handle < 0) return {FLT_ERR_OPEN, std::strerror(errno)};
    FileInfoRecord record{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &record;
    request.requestedWidth = requestedWidth;
    request.requestedHeight = requestedHeight;
    const int32_t result = module.info(&request);
    // Closed before the result is looked at, so the handle is released on failure too.
    krnClose(handle);
    if (result != FLT_SUCCESS) return {result, {}};
    info.width = record.width;
    info.height = record.height;
    info.bitsPerPixel = record.bitsPerPixel;
    // The name may fill its field with no terminator, hence the bounded length.
    info.formatName.assign(record.formatName, strnlen(record.formatName, sizeof record.formatName));
    return {};
}

// Asks twice: first without an array to learn the count, then with one of that size. `layers` is
// replaced only when both answers agree.
CallResult requestLayers(const FilterModule& module, const std::string& path, std::vector<DimensionEntry>& layers) {
    // A module that returns success without writing the count leaves -1, which the range check
    // refuses.
    int32_t count = -1;
    EnumRequest request{};
    request.fileName = path.c_str();
    request.count = &count;
    int32_t result = module.enumDimensions(&request);
    if (result != FLT_SUCCESS) return {result, {}};
    if (count < 1 || uint32_t(count) > MAX_LAYERS) return {FLT_ERR_DATA, "the module reported " + std::to_string(count) + " layers"};
    std::vector<DimensionEntry> sizes(size_t(count), DimensionEntry{0, 0});
    int32_t again = -1;
    request.sizes = sizes.data();
    request.count = &again;
    result = module.enumDimensions(&request);
    if (result != FLT_SUCCESS) return {result, {}};
    if (again != count) return {FLT_ERR_DATA, "the module reported a different number of layers the second time"};
    layers = std::move(sizes);
    return {};
}

CallResult requestLoad(const FilterModule& module, const std::string& path, HostBitmap& bitmap,
                       const LoadOptions& options) {
    LoadSession session;
    session.bitmap = &bitmap;
    session.options = &options;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap.descriptor;
    request.loadPutRow = putRow;
    request.requestedPasses = options.requestedPasses;
    request.callbackRecord = &session;
    const int32_t result = module.load(&request);
    // A load that stops before a final row leaves its last pass open. It must be stored before the
    // palettes are handed out below.
    closePass(session);
    // Done on failure as well, since the module may have made a palette before it failed.
    takePalette(bitmap.descriptor, bitmap.palette);
    if (options.passes)
        for (PassImage& pass : *options.passes) pass.image.palette = bitmap.palette;
    if (result != FLT_SUCCESS) return {result, {}};
    if (session.fault) return {FLT_ERR_DATA, "the module delivered rows the host could not take"};
    return {};
}

CallResult requestSave(const FilterModule& module, const std::string& path, HostBitmap& bitmap, uint32_t layers,
                       uint32_t requestedWidth, uint32_t requestedHeight) {
    // The request holds a pointer to this array, which therefore has to live until the save
    // returns.
    uint32_t requestedSize[2] = {requestedWidth, requestedHeight};
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap.descriptor;
    request.bitsPerPixel = bitmap.bitsPerPixel;
    request.saveBegin = saveBegin;
    request.saveEnd = saveEnd;
    request.saveGetRow = saveGetRow;
    request.requestedLayers = layers;
    request.requestedSize = requestedSize;
    // saveBegin insists on being the first begin, so without this reset a bitmap could be saved
    // only once.
    bitmap.begins = bitmap.ends = bitmap.rowsRequested = 0;
    bitmap.callbackFault = false;
    // The kernel's files are the C library's: the create or the write that failed left
    // its reason in errno, which is read as soon as the save returns.
    errno = 0;
    const int32_t result = module.save(&request);
    const int osError = result == FLT_ERR_WRITE || result == FLT_ERR_CREATE ? errno : 0;
    // Checked ahead of the result: a begin without its end is an error even when the module
    // reports success, and then becomes FLT_ERR_DATA.
    if (bitmap.begins != bitmap.ends)
        return {result == FLT_SUCCESS ? FLT_ERR_DATA : result, "the module did not hand the bitmap back"};
    if (result != FLT_SUCCESS) {
        if (bitmap.callbackFault) return {result, "the module asked for a row the bitmap does not have"};
        return {result, {}, osError};
    }
    return {};
}
