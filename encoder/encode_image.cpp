#include "encoder/encode_image.h"

#include <cstring>

#include "encoder/encoder_setup.h"
#include "encoder/resolution_reduction.h"
#include "encoder/stripe_differential.h"
#include "encoder/stripe_lowest.h"
#include "format/geometry.h"

namespace {

// What one run of the driver holds besides the state.
struct Driver {
    EncoderState* state;
    const RowSource* source;
    uint32_t rowBytes;       // bytes of one full-size plane row
    uint32_t packedBytes;    // bytes of one packed row as the kernel delivers it
    uint8_t* interleaved;    // one packed row, when P > 1
    uint8_t** stripeRows;    // per plane: the full-size stripe being coded, the (up to two) rows above it first
    uint8_t** layerA;        // per plane: layer topLayer - 1, later every layer an odd number below
    uint8_t** layerB;        // per plane: layer topLayer - 2, later every layer an even number below
    int32_t* layerStart;     // file position of each coded layer's first entity
    uint8_t* zeroRow;        // an all-zero row above the first rows of the image
};

void releasePlanes(const CodecMemory* memory, uint8_t**& planes, uint32_t P) {
    if (!planes) return;
    for (uint32_t p = 0; p < P; ++p) releaseBlock(memory, planes[p]);
    releaseBlock(memory, planes);
}

void releaseDriver(Driver& driver) {
    const uint32_t P = driver.state->P;
    releaseBlock(&driver.state->memory, driver.interleaved);
    releasePlanes(&driver.state->memory, driver.stripeRows, P);
    releasePlanes(&driver.state->memory, driver.layerA, P);
    releasePlanes(&driver.state->memory, driver.layerB, P);
    releaseBlock(&driver.state->memory, driver.layerStart);
    releaseBlock(&driver.state->memory, driver.zeroRow);
}

// The buffers that hold layer d (below the full-size layer) whole.
uint8_t** holderOf(const Driver& driver, uint32_t d) {
    return ((driver.state->topLayer - d) & 1) ? driver.layerA : driver.layerB;
}

// Fetches one image row from the row source into dest (rowLength bytes).
int32_t fetchRow(Driver& driver, uint32_t y, uint8_t* dest, uint32_t rowLength, bool invert) {
    const uint8_t* source = nullptr;
    uint32_t available = 0;
    const int32_t got = driver.source->getRow(driver.source->context, y, &source, &available);
    if (got != 1) return got;
    const uint32_t m = available < rowLength ? available : rowLength;
    if (invert) {
        for (uint32_t i = 0; i < m; ++i) dest[i] = uint8_t(~source[i]);
    } else {
        std::memcpy(dest, source, m);
    }
    // Bytes the kernel did not deliver are taken as 0.
    std::memset(dest + m, 0, rowLength - m);
    return FLT_SUCCESS;
}

// Fetches the rows of a full-size stripe into the planes' stripe buffers (the two
// rows above the stripe first, when there are any, and the rows below that fit).
int32_t fetchStripe(Driver& driver, uint32_t firstRow, uint32_t rowCount) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    uint8_t** planes = driver.stripeRows;
    for (uint32_t p = 0; p < P; ++p) {
        planes[p] = allocRecords<uint8_t>(&driver.state->memory, uint64_t(rowCount) * driver.rowBytes);
        if (!planes[p]) return FLT_ERR_NOMEM;
    }
    // Clears the bits after the last pixel of a plane row.
    const uint32_t spare = 8 * driver.rowBytes - state->width;
    const uint8_t lastMask = uint8_t(0xFFu << spare);
    for (uint32_t k = 0; k < rowCount; ++k) {
        if (P == 1) {
            uint8_t* row = planes[0] + size_t(k) * driver.rowBytes;
            FLT_TRY(fetchRow(driver, firstRow + k, row, driver.rowBytes, state->invert != 0));
            row[driver.rowBytes - 1] &= lastMask;
        } else {
            FLT_TRY(fetchRow(driver, firstRow + k, driver.interleaved, driver.packedBytes, false));
            uint8_t* rowPlanes[32];
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p] = planes[p] + size_t(k) * driver.rowBytes;
            FLT_TRY(splitPlanes(P, driver.interleaved, driver.packedBytes, rowPlanes, driver.rowBytes, 1));
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p][driver.rowBytes - 1] &= lastMask;
        }
    }
    return FLT_SUCCESS;
}

// Reduces full-size stripe s, whose rows from firstRow on are in the planes'
// stripe buffers, into its rows of layer topLayer - 1 in buffer A.
void reduceStripe(Driver& driver, uint32_t s, uint32_t firstRow) {
    EncoderState* state = driver.state;
    const uint64_t fullRows = uint64_t(state->L0) << state->topLayer;
    const uint64_t begin = uint64_t(s) * fullRows;
    uint64_t end = begin + fullRows;
    if (end > state->height) end = state->height;
    const LayerGeometry low = layerGeometry(state, state->topLayer - 1);
    for (uint32_t p = 0; p < state->P; ++p) {
        const uint8_t* buffer = driver.stripeRows[p];
        auto row = [&](uint64_t y) { return buffer + size_t(y - firstRow) * driver.rowBytes; };
        for (uint64_t y = begin; y < end; y += 2) {
            const uint32_t j = uint32_t(y >> 1);
            LinePairReduction pair;
            pair.currentRow = row(y);
            pair.rowAbove = y >= 1 ? row(y - 1) : driver.zeroRow;
            pair.rowBelow = y + 1 < state->height ? row(y + 1) : pair.currentRow;
            pair.lowRowAbove = j >= 1 ? driver.layerA[p] + size_t(j - 1) * low.bpl : driver.zeroRow;
            pair.outputRow = driver.layerA[p] + size_t(j) * low.bpl;
            pair.width = state->width;
            reduceLinePair(&pair);
        }
    }
}

int32_t prepareLayers(Driver& driver) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    if (t == 0) return FLT_SUCCESS;
    const LayerGeometry below = layerGeometry(state, t - 1);
    driver.layerA = allocPointers<uint8_t>(&driver.state->memory, P);
    if (!driver.layerA) return FLT_ERR_NOMEM;
    for (uint32_t p = 0; p < P; ++p) {
        driver.layerA[p] = allocRecords<uint8_t>(&driver.state->memory, uint64_t(below.height) * below.bpl);
        if (!driver.layerA[p]) return FLT_ERR_NOMEM;
    }
    if (t >= 2) {
        driver.layerB = allocPointers<uint8_t>(&driver.state->memory, P);
        if (!driver.layerB) return FLT_ERR_NOMEM;
    }
    driver.layerStart = allocRecords<int32_t>(&driver.state->memory, t + 1u);
    if (!driver.layerStart) return FLT_ERR_NOMEM;
    driver.zeroRow = allocRecords<uint8_t>(&driver.state->memory, driver.rowBytes);
    if (!driver.zeroRow) return FLT_ERR_NOMEM;
    std::memset(driver.zeroRow, 0, driver.rowBytes);
    return FLT_SUCCESS;
}

// Derives layer d - 1 from layer d (held whole) for every plane; at the first
// reduction the buffers B are allocated.
int32_t reduceLayer(Driver& driver, uint32_t d) {
    EncoderState* state = driver.state;
    if (d + 1 == state->topLayer) {
        const LayerGeometry target = layerGeometry(state, d - 1);
        for (uint32_t p = 0; p < state->P; ++p) {
            driver.layerB[p] = allocRecords<uint8_t>(&driver.state->memory, uint64_t(target.height) * target.bpl);
            if (!driver.layerB[p]) return FLT_ERR_NOMEM;
        }
    }
    const LayerGeometry source = layerGeometry(state, d);
    uint8_t** from = holderOf(driver, d);
    uint8_t** to = holderOf(driver, d - 1);
    for (uint32_t p = 0; p < state->P; ++p) {
        FLT_TRY(reduceImage(from[p], to[p], source.width, source.height));
    }
    return FLT_SUCCESS;
}

// Codes stripe s of layer d for plane p with the rows in place.
int32_t codeStripe(Driver& driver, uint32_t s, uint32_t d, uint32_t p) {
    EncoderState* state = driver.state;
    const uint32_t t = state->topLayer;
    const uint32_t stripeHeight = state->L0 << d;
    const uint8_t* rows;
    if (d == t) {
        rows = driver.stripeRows[p];
    } else {
        rows = holderOf(driver, d)[p] + size_t(s) * stripeHeight * layerGeometry(state, d).bpl;
    }
    if (d == 0) return encodeStripeLowest(state, s, p, rows);
    uint8_t** lowHolder = d == t ? driver.layerA : holderOf(driver, d - 1);
    const uint8_t* lowRows = lowHolder[p] + size_t(s) * (stripeHeight >> 1) * layerGeometry(state, d - 1).bpl;
    return encodeStripeDifferential(state, s, d, p, rows, lowRows);
}

int32_t runDriver(Driver& driver) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    // The output file must be open: every byte goes through its buffer.
    if (!driver.source || !state->coders || !state->atX || !state->columnStates || !state->output.buffer)
        return FLT_ERR_INVALID;

    driver.rowBytes = bytesPerRow(state->width);
    driver.packedBytes = driver.rowBytes * P;

    driver.stripeRows = allocPointers<uint8_t>(&driver.state->memory, P);
    if (!driver.stripeRows) return FLT_ERR_NOMEM;
    if (P > 1) {
        driver.interleaved = allocRecords<uint8_t>(&driver.state->memory, driver.packedBytes);
        if (!driver.interleaved) return FLT_ERR_NOMEM;
    }
    FLT_TRY(prepareLayers(driver));

    // Full-size rows per stripe.
    const uint64_t fullRows = uint64_t(state->L0) << t;
    for (uint32_t d = t + 1; d-- > 0;) {
        if (t >= 2 && d > 0 && d < t) FLT_TRY(reduceLayer(driver, d));
        const bool coded = d <= state->D;
        if (!coded && d < t) continue;  // only reduced
        if (coded && t >= 1) {
            driver.layerStart[d] = outputPosition(&state->output);
            if (driver.layerStart[d] < 0) return FLT_ERR_WRITE;
        }
        for (uint32_t s = 0; s < state->stripeCount; ++s) {
            uint32_t firstRow = 0;
            if (d == t) {
                const uint64_t begin = uint64_t(s) * fullRows;
                firstRow = uint32_t(begin >= 2 ? begin - 2 : 0);
                uint64_t endRow = begin + fullRows + (s == 0 ? 3 : 1);
                if (endRow > state->height) endRow = state->height;
                FLT_TRY(fetchStripe(driver, firstRow, uint32_t(endRow - firstRow)));
                if (t >= 1) reduceStripe(driver, s, firstRow);
            }
            for (uint32_t p = 0; p < P; ++p) {
                if (coded) FLT_TRY(codeStripe(driver, s, d, p));
                if (d == t) releaseBlock(&driver.state->memory, driver.stripeRows[p]);
            }
        }
    }
    if (t >= 1 && state->D >= 1) return orderLayers(&state->output, driver.layerStart, state->D);
    return FLT_SUCCESS;
}

}  // namespace

int32_t encodeImage(EncoderState* state, const RowSource* source) {
    Driver driver{};
    driver.state = state;
    driver.source = source;
    const int32_t result = runDriver(driver);
    releaseDriver(driver);
    return result;
}
