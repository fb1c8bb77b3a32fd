#include "arith/output_file.h"

int32_t openOutputStore(OutputFile* file, const ByteStore& store, void* storeContext, const CodecMemory& memory) {
    *file = closedOutput();
    file->store = store;
    file->storeContext = storeContext;
    file->memory = memory;
    file->buffer = allocRecords<uint8_t>(&file->memory, OUTPUT_BUFFER_SIZE);
    return file->buffer ? FLT_SUCCESS : FLT_ERR_NOMEM;
}

namespace {

int32_t storeWrite(const OutputFile* file, const void* bytes, uint32_t count) {
    return file->store.write(file->storeContext, bytes, count);
}
int32_t storeRead(const OutputFile* file, void* bytes, uint32_t count) {
    return file->store.read(file->storeContext, bytes, count);
}
int32_t storeSeek(const OutputFile* file, int32_t offset, int32_t origin) {
    return file->store.seek(file->storeContext, offset, origin);
}

}  // namespace

// A failed write makes the file fail for good: the bytes are dropped (the file is
// damaged anyway) so the buffer never overflows, and every later flush and the
// close report FLT_ERR_WRITE.
static int32_t writeOutput(OutputFile* file) {
    const int32_t written = storeWrite(file, file->buffer, file->fill);
    if (written != int32_t(file->fill)) file->failed = 1;
    file->fill = 0;
    return file->failed ? FLT_ERR_WRITE : FLT_SUCCESS;
}

int32_t writeFullOutput(OutputFile* file) {
    file->fill = file->size;
    return writeOutput(file);
}

int32_t flushOutput(OutputFile* file) { return writeOutput(file); }

int32_t writeOutputBlock(OutputFile* file, const void* bytes, uint32_t count) {
    if (file->fill > 0) writeOutput(file);
    if (storeWrite(file, bytes, count) != int32_t(count)) file->failed = 1;
    return file->failed ? FLT_ERR_WRITE : FLT_SUCCESS;
}

int32_t outputPosition(const OutputFile* file) {
    const int32_t position = storeSeek(file, 0, STORE_SEEK_CUR);
    return position < 0 ? -1 : position + int32_t(file->fill);
}

namespace {

constexpr uint32_t TRANSFER_SIZE = 1024;

// A write of the moves that came short, or a seek to write that failed.
int32_t writeFailed(OutputFile* file) {
    file->failed = 1;
    return FLT_ERR_WRITE;
}

int32_t moveLayers(OutputFile* file, const int32_t* start, uint32_t D, uint8_t* buffer) {
    for (uint32_t k = 0; k < D; ++k) {
        int32_t source = start[k + 1];
        int32_t remaining = start[k] - start[k + 1];
        while (remaining > 0) {
            const uint32_t wanted = remaining < int32_t(TRANSFER_SIZE) ? uint32_t(remaining) : TRANSFER_SIZE;
            if (storeSeek(file, source, STORE_SEEK_SET) != source) return FLT_ERR_READ;
            const int32_t got = storeRead(file, buffer, wanted);
            if (got != int32_t(wanted)) return FLT_ERR_READ;  // the layer is all in the file
            if (storeSeek(file, 0, STORE_SEEK_END) < 0) return writeFailed(file);
            if (storeWrite(file, buffer, uint32_t(got)) != got) return writeFailed(file);
            source += got;
            remaining -= got;
        }
    }

    // Everything from layer 0 to the end moves down to where layer D began; the
    // count is known, so a read that comes short is a failure, not the end.
    const int32_t end = storeSeek(file, 0, STORE_SEEK_END);
    if (end < start[0]) return FLT_ERR_READ;
    int32_t source = start[0];
    int32_t target = start[D];
    int32_t remaining = end - start[0];
    while (remaining > 0) {
        const uint32_t wanted = remaining < int32_t(TRANSFER_SIZE) ? uint32_t(remaining) : TRANSFER_SIZE;
        if (storeSeek(file, source, STORE_SEEK_SET) != source) return FLT_ERR_READ;
        if (storeRead(file, buffer, wanted) != int32_t(wanted)) return FLT_ERR_READ;
        if (storeSeek(file, target, STORE_SEEK_SET) != target) return writeFailed(file);
        if (storeWrite(file, buffer, wanted) != int32_t(wanted)) return writeFailed(file);
        source += int32_t(wanted);
        target += int32_t(wanted);
        remaining -= int32_t(wanted);
    }
    // Nothing of the old order may stay after the last entity. A write of no bytes
    // cannot come short, so whether it ended the file is asked of the file itself.
    if (storeWrite(file, buffer, 0) != 0) return writeFailed(file);
    if (storeSeek(file, 0, STORE_SEEK_END) != target) return writeFailed(file);
    return FLT_SUCCESS;
}

}  // namespace

int32_t orderLayers(OutputFile* file, const int32_t* layerStart, uint32_t D) {
    uint8_t* transfer = allocRecords<uint8_t>(&file->memory, TRANSFER_SIZE);
    if (!transfer) return FLT_ERR_NOMEM;
    const int32_t result = moveLayers(file, layerStart, D, transfer);
    releaseBlock(&file->memory, transfer);
    return result;
}

int32_t closeOutput(OutputFile* file) {
    int32_t result = FLT_SUCCESS;
    if (file->buffer && file->fill > 0) result = writeOutput(file);
    if (file->failed) result = FLT_ERR_WRITE;
    if (file->store.close) file->store.close(file->storeContext);
    file->store = ByteStore{};
    if (file->buffer) releaseBlock(&file->memory, file->buffer);
    file->fill = 0;
    return result;
}
