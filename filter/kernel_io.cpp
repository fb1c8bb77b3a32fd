/*
 * Connects the codec's output to the kernel's file calls: openOutput packs the kernel's handle
 * into the store's context pointer, and the adapters unpack it again before they pass a call on.
 */
#include "filter/kernel_io.h"

#include "kernel/kernel_alloc.h"

namespace {

// The store's context is the kernel's handle.
int32_t handleOf(void* context) { return int32_t(reinterpret_cast<intptr_t>(context)); }

int32_t kernelWrite(void* context, const void* bytes, uint32_t count) { return krnWrite(handleOf(context), bytes, count); }
int32_t kernelRead(void* context, void* bytes, uint32_t count) { return krnRead(handleOf(context), bytes, count); }
int32_t kernelSeek(void* context, int32_t offset, int32_t origin) { return krnSeek(handleOf(context), offset, origin); }
void kernelClose(void* context) { krnClose(handleOf(context)); }


// kernelSeek hands the origin on unconverted, so the two sets of values must match.
static_assert(STORE_SEEK_SET == KRN_SEEK_SET && STORE_SEEK_CUR == KRN_SEEK_CUR && STORE_SEEK_END == KRN_SEEK_END,
              "the store's origins are the kernel's");

}  // namespace

CodecMemory defaultCodecMemory() { return kernelMemory(); }

int32_t openOutput(OutputFile* file, const char* name, int32_t flags, int32_t mode) {
    *file = closedOutput();
    const int32_t handle = krnOpen(name, flags, mode);
    if (handle < 0) return FLT_ERR_CREATE;
    const ByteStore store{kernelWrite, kernelRead, kernelSeek, kernelClose};
    // Only negative handles are failures: handle 0 is valid and becomes a null context.
    return openOutputStore(file, store, reinterpret_cast<void*>(intptr_t(handle)), kernelMemory());
}
