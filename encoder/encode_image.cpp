#include "encoder/encode_image.h"

#include <cstring>

#include "encoder/encoder_setup.h"
#include "encoder/stripe_lowest.h"
#include "format/geometry.h"
#include "kernel/kernel.h"

namespace {

// What one run of the driver holds besides the state.
struct Driver {
    EncoderState* state;
    SaveRequest* request;
    void* lineInfo;
    void* lineBuffer;
    void* paletteInfo;
    uint32_t rowBytes;       // bytes of one full-size plane row
    uint32_t packedBytes;    // bytes of one packed row as the kernel delivers it
    uint8_t* interleaved;    // one packed row, when P > 1
};

// A block of count x size bytes, or null when there is no memory or the size does
// not fit in 32 bits.
void* allocArray(uint64_t count, uint64_t size) {
    const uint64_t bytes = count * size;
    if (count != 0 && bytes / count != size) return nullptr;
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return krnAlloc(uint32_t(bytes));
}

void release(uint8_t*& block) {
    if (block) krnFree(block);
    block = nullptr;
}

void releaseDriver(Driver& driver) { release(driver.interleaved); }

// Fetches one image row through the kernel's callback into dest (rowLength bytes).
int32_t fetchRow(Driver& driver, uint32_t y, uint8_t* dest, uint32_t rowLength, bool invert) {
    SaveRequest* request = driver.request;
    const int32_t got = request->saveGetRow(request->bitmap, driver.lineInfo, driver.lineBuffer, y, 1,
                                            request->callbackContext, request->callbackParam1,
                                            request->callbackParam2, driver.paletteInfo);
    if (got != 1) return got;
    uint32_t available;
    std::memcpy(&available, static_cast<const uint8_t*>(driver.lineInfo) + FLT_LINEINFO_ROW_BYTES, 4);
    const uint32_t m = available < rowLength ? available : rowLength;
    const uint8_t* source = static_cast<const uint8_t*>(driver.lineBuffer);
    if (invert) {
        for (uint32_t i = 0; i < m; ++i) dest[i] = uint8_t(~source[i]);
    } else {
        std::memcpy(dest, source, m);
    }
    // Bytes the kernel did not deliver are taken as 0.
    std::memset(dest + m, 0, rowLength - m);
    return FLT_SUCCESS;
}

// Fetches the rows of full-size stripe s into the planes' stripe buffers (the two
// rows above the stripe first, when there are any, and the rows below that fit).
int32_t fetchStripe(Driver& driver, uint32_t s, uint32_t firstRow, uint32_t rowCount) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    uint8_t** planes = stripeBufferSlot(state, s, state->topLayer, 0);
    for (uint32_t p = 0; p < P; ++p) {
        planes[p] = static_cast<uint8_t*>(allocArray(rowCount, driver.rowBytes));
        if (!planes[p]) return FLT_ERR_NOMEM;
    }
    // Clears the bits after the last pixel of a plane row.
    const uint32_t spare = 8 * driver.rowBytes - state->width;
    const uint8_t lastMask = uint8_t(0xFFu << spare);
    for (uint32_t k = 0; k < rowCount; ++k) {
        if (P == 1) {
            uint8_t* row = planes[0] + size_t(k) * driver.rowBytes;
            const int32_t r = fetchRow(driver, firstRow + k, row, driver.rowBytes, state->invert != 0);
            if (r != FLT_SUCCESS) return r;
            row[driver.rowBytes - 1] &= lastMask;
        } else {
            const int32_t r = fetchRow(driver, firstRow + k, driver.interleaved, driver.packedBytes, false);
            if (r != FLT_SUCCESS) return r;
            uint8_t* rowPlanes[32];
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p] = planes[p] + size_t(k) * driver.rowBytes;
            const int32_t split = splitPlanes(P, driver.interleaved, driver.packedBytes, rowPlanes, driver.rowBytes, 1);
            if (split != FLT_SUCCESS) return split;
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p][driver.rowBytes - 1] &= lastMask;
        }
    }
    return FLT_SUCCESS;
}

int32_t runDriver(Driver& driver) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    if (!driver.lineInfo || !driver.lineBuffer || !state->coders || !state->atX || !state->output)
        return FLT_ERR_INVALID;
    if (t != 0) return FLT_ERR_INVALID;  // layered files: not yet

    driver.rowBytes = bytesPerRow(state->width);
    driver.packedBytes = driver.rowBytes * P;

    if (!state->stripeBuffers) {
        const uint64_t slots = uint64_t(state->stripeCount) * (t + 1u) * P;
        state->stripeBuffers = static_cast<uint8_t**>(allocArray(slots, sizeof(uint8_t*)));
        if (!state->stripeBuffers) return FLT_ERR_NOMEM;
        for (uint64_t i = 0; i < slots; ++i) state->stripeBuffers[i] = nullptr;
    }
    if (P > 1) {
        driver.interleaved = static_cast<uint8_t*>(krnAlloc(driver.packedBytes));
        if (!driver.interleaved) return FLT_ERR_NOMEM;
    }

    // Full-size rows per stripe.
    const uint64_t fullRows = uint64_t(state->L0) << t;
    for (uint32_t s = 0; s < state->stripeCount; ++s) {
        const uint64_t start = uint64_t(s) * fullRows;
        const uint32_t firstRow = uint32_t(start >= 2 ? start - 2 : 0);
        uint64_t endRow = start + fullRows + (s == 0 ? 3 : 1);
        if (endRow > state->height) endRow = state->height;
        const uint32_t rowCount = uint32_t(endRow - firstRow);
        const int32_t fetched = fetchStripe(driver, s, firstRow, rowCount);
        if (fetched != FLT_SUCCESS) return fetched;

        for (uint32_t p = 0; p < P; ++p) {
            uint8_t** slot = stripeBufferSlot(state, s, t, p);
            state->codeRows = *slot;
            const int32_t coded = encodeStripeLowest(state, s, 0, p);
            state->codeRows = nullptr;
            if (coded < 1) return coded;
            krnFree(*slot);
            *slot = nullptr;
        }
    }
    return FLT_SUCCESS;
}

}  // namespace

int32_t encodeImage(EncoderState* state, SaveRequest* request, void* lineInfo, void* lineBuffer,
                    void* paletteInfo) {
    Driver driver{};
    driver.state = state;
    driver.request = request;
    driver.lineInfo = lineInfo;
    driver.lineBuffer = lineBuffer;
    driver.paletteInfo = paletteInfo;
    const int32_t result = runDriver(driver);
    releaseDriver(driver);
    releaseEncoderBuffers(state);
    return result;
}
