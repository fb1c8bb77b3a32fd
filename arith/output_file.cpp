#include "arith/output_file.h"

#include "kernel/kernel.h"

int32_t openOutput(OutputFile* file, const char* name, int32_t flags, int32_t mode) {
    file->buffer = nullptr;
    file->fill = 0;
    file->size = OUTPUT_BUFFER_SIZE;
    file->failed = 0;
    file->handle = krnOpen(name, flags, mode);
    if (file->handle < 0) return FLT_ERR_CREATE;
    file->buffer = static_cast<uint8_t*>(krnAlloc(OUTPUT_BUFFER_SIZE));
    return file->buffer ? FLT_SUCCESS : FLT_ERR_NOMEM;
}

// A failed write makes the file fail for good: the bytes are dropped (the file is
// damaged anyway) so the buffer never overflows, and every later flush and the
// close report FLT_ERR_WRITE.
static int32_t writeOutput(OutputFile* file) {
    const int32_t written = krnWrite(file->handle, file->buffer, file->fill);
    if (written != int32_t(file->fill)) file->failed = 1;
    file->fill = 0;
    return file->failed ? FLT_ERR_WRITE : FLT_SUCCESS;
}

int32_t writeFullOutput(OutputFile* file) {
    file->fill = file->size;
    return writeOutput(file);
}

int32_t flushOutput(OutputFile* file) { return writeOutput(file); }

int32_t closeOutput(OutputFile* file) {
    int32_t result = FLT_SUCCESS;
    if (file->buffer && file->fill > 0) result = writeOutput(file);
    if (file->failed) result = FLT_ERR_WRITE;
    // Kernel handles are 0 or more; a record that is not open holds -1.
    if (file->handle >= 0) krnClose(file->handle);
    file->handle = -1;
    if (file->buffer) krnFree(file->buffer);
    file->buffer = nullptr;
    file->fill = 0;
    return result;
}
