/*
 * Judges a saved file against layers computed from the source image. checkRoundTrip saves, reads
 * the layer count and size back from the header, and has expectedLayers build the images the file
 * should hold, which reduceOnce makes one bit plane at a time from rows packed by packPlane. Those
 * images are then compared with what the module's decoder and the reference decoder return. Most
 * mismatches are recorded without stopping, so one call can report several; it returns early where
 * later steps would have nothing valid to work on.
 */
#include "tests/filter/round_trip.h"

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "filter/load_sink.h"
#include "encoder/resolution_reduction.h"
#include "filter/save.h"
#include "format/geometry.h"
#include "format/header.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"

namespace {

// Rows take whole bytes, leftmost pixel in the highest bit, with zero padding at the end: at width
// 23 a row has 3 bytes, and x = 9 is mask 0x40 of byte 1.
Bytes packPlane(const Image& image, uint32_t p) {
    const uint32_t bpl = (image.width + 7) / 8;
    Bytes rows(size_t(bpl) * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if ((image.at(x, y) >> p) & 1) rows[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
    return rows;
}

// Decodes a whole file through the decoder's operations with this module's
// deterministic-prediction table switched on, blocks of 1024 bytes as fltLoad reads.
LoadedImage decodeWithOwnTable(const Bytes& file, uint32_t width, uint32_t height, uint32_t P) {
    LoadedImage loaded;
    LoadTarget target(loaded, "unused", width, height, P, 0);
    DecoderState state;
    loaded.result = setupDecoderFor(&state, file.data(), &target.request, DECODE_OWN_DP_TABLE);
    if (loaded.result != FLT_SUCCESS) return loaded;
    int32_t status = FLT_NEED_MORE;
    // Feeding stops at the first status other than FLT_NEED_MORE. With data from offset 20 to 2500
    // the blocks are 1024, 1024 and 432 bytes.
    for (size_t at = stripeDataStart(file); at < file.size() && status == FLT_NEED_MORE; at += 1024) {
        const uint32_t count = uint32_t(std::min<size_t>(1024, file.size() - at));
        uint32_t position = 0;
        status = feedDecoder(&state, file.data() + at, count, &position);
    }
    freeDecoder(&state);
    // Running out of input while the decoder would still take more is the normal end here; any
    // other status is passed on.
    loaded.result = status == FLT_NEED_MORE ? FLT_SUCCESS : status;
    return loaded;
}

}  // namespace

Image reduceOnce(const Image& image) {
    // Odd sizes round up: 301 x 257 gives 151 x 129.
    Image low = blankImage((image.width + 1) / 2, (image.height + 1) / 2, image.P);
    const uint32_t lowBpl = (low.width + 7) / 8;
    for (uint32_t p = 0; p < image.P; ++p) {
        const Bytes high = packPlane(image, p);
        // The nonzero fill makes pixels that reduceImage leaves unwritten show up as differences
        // instead of passing as white.
        Bytes reduced(size_t(lowBpl) * low.height, 0xEE);
        EXPECT_EQ(reduceImage(high.data(), reduced.data(), image.width, image.height), FLT_SUCCESS);
        for (uint32_t y = 0; y < low.height; ++y)
            for (uint32_t x = 0; x < low.width; ++x)
                if ((reduced[size_t(y) * lowBpl + x / 8] >> (7 - x % 8)) & 1) low.at(x, y) |= uint32_t(1) << p;
    }
    return low;
}

std::vector<Image> expectedLayers(const Image& stored, uint32_t D, uint32_t XD, uint32_t YD) {
    Image top = stored;
    // The header gives only the top layer's size, so the number of halvings is found by trying:
    // 203 x 141 reaches 51 x 36 after two, through 102 x 71. The size limits also end the loop,
    // since 1 x 1 would halve to itself forever.
    while (top.width != XD || top.height != YD) {
        if (top.width < XD || top.height < YD || top.width < 8 || top.height < 8) {
            ADD_FAILURE() << "no reduction of " << stored.width << "x" << stored.height << " gives " << XD << "x"
                          << YD;
            return {};
        }
        top = reduceOnce(top);
    }
    std::vector<Image> layers(D + 1);
    layers[D] = top;
    // Counts down from D - 1 to 0 without the unsigned index wrapping; with D = 0 the body does
    // not run.
    for (uint32_t d = D; d-- > 0;) layers[d] = reduceOnce(layers[d + 1]);
    return layers;
}

Bytes checkRoundTrip(SaveSource& source, const RoundTripOptions& options) {
    const std::string name = uniqueMemName("roundtrip");
    SaveRequest* request = source.prepare(name);
    // Copied before the save, which may rewrite the palette in place.
    const Bytes paletteBefore = source.palette;
    const int32_t saved = options.settings ? saveBitmap(request, options.settings) : jbigModule().fltSave(request);
    EXPECT_EQ(saved, FLT_SUCCESS);
    if (saved != FLT_SUCCESS) {
        removeMemFile(name);
        return {};
    }
    const Bytes file = getMemFile(name);
    EXPECT_GE(file.size(), BIH_SIZE + 2);
    if (file.size() < BIH_SIZE + 2) return file;

    const uint32_t D = file[BIH_D];
    const uint32_t P = file[BIH_P];
    const uint32_t XD = readBE32(&file[BIH_XD]);
    const uint32_t YD = readBE32(&file[BIH_YD]);
    const uint32_t L0 = readBE32(&file[BIH_L0]);
    EXPECT_EQ(P, source.image.P);

    // The values as stored: a one-bit bitmap whose palette the save turned to white,
    // black is stored complemented.
    const bool reduced = D > 0 || XD != source.image.width || YD != source.image.height;
    // The mean of the first three bytes decides: 0, 0, 255 gives 85 and is dark, while 126, 127,
    // 128 gives 127 and is not.
    const bool darkFirst = paletteBefore.size() >= 3 && (paletteBefore[0] + paletteBefore[1] + paletteBefore[2]) / 3 < 127;
    // Tests the request's whole depth field, not P: 0x101 is coded as one plane yet leaves palette
    // and pixels alone.
    const bool flipped = request->bitsPerPixel == 1 && reduced && darkFirst;
    if (flipped) {
        EXPECT_EQ(source.paletteAfter(), (Bytes{0xFF, 0xFF, 0xFF, paletteBefore[3], 0, 0, 0, paletteBefore[7]}));
    } else {
        EXPECT_EQ(source.paletteAfter(), paletteBefore);
    }
    const Image stored = flipped ? complementOf(source.image) : source.image;
    const std::vector<Image> layers = expectedLayers(stored, D, XD, YD);
    if (layers.empty()) return file;

    // Structure: one entity per layer, stripe and plane, each ending with SDNORM, and
    // nothing after the last.
    const uint32_t stripes = (ceilShift(YD, D) + L0 - 1) / L0;
    uint32_t ends = 0;
    size_t lastEnd = 0;
    for (const FileMarker& m : scanMarkers(file)) {
        EXPECT_TRUE(m.code == 0x02 || m.code == 0x06) << "marker " << int(m.code) << " at " << m.offset;
        if (m.code == 0x02) {
            ++ends;
            lastEnd = m.offset + 2;
        }
    }
    EXPECT_EQ(ends, (D + 1) * stripes * P);
    EXPECT_EQ(lastEnd, file.size()) << "bytes after the last stripe data entity";

    // Every layer the file lists, loaded at its size.
    int32_t count = 0;
    std::vector<DimensionEntry> sizes(D + 1);
    EnumRequest enumRequest{name.c_str(), sizes.data(), &count};
    EXPECT_EQ(jbigModule().fltEnumDimensions(&enumRequest), FLT_SUCCESS);
    EXPECT_EQ(count, int32_t(D + 1));
    // Also bounded by count, so a short listing does not lead to loads at sizes that were never
    // filled in.
    for (uint32_t d = 0; d <= D && d < uint32_t(count); ++d) {
        SCOPED_TRACE("layer " + std::to_string(d));
        EXPECT_EQ(sizes[d].width, layers[d].width);
        EXPECT_EQ(sizes[d].height, layers[d].height);
        const LoadedImage loaded = options.ownDpTable
                                       ? decodeWithOwnTable(file, sizes[d].width, sizes[d].height, P)
                                       : loadImage(jbigModule().fltLoad, name, sizes[d].width, sizes[d].height, P);
        Image delivered = loaded.image;
        // Brings the image to the layer's height, so the comparison covers exactly those rows; the
        // number of rows delivered is checked separately through finalRows.
        delivered.height = layers[d].height;
        delivered.pixels.resize(size_t(delivered.width) * delivered.height);
        EXPECT_EQ(loaded.result, FLT_SUCCESS);
        EXPECT_TRUE(delivered == layers[d]) << firstDifference(delivered, layers[d]);
        EXPECT_EQ(loaded.finalRows.size(), layers[d].height);
        if (!options.ownDpTable && P <= 8) {
            EXPECT_EQ(loaded.palette, source.paletteAfter());
            EXPECT_EQ(loaded.hostByte, source.hostByte & 0xFF);
        }
    }
    removeMemFile(name);

    if (options.reference) {
        ReferenceOptions referenceOptions;
        referenceOptions.allowDpon = options.ownDpTable;
        const ReferenceResult reference = referenceDecode(file, referenceOptions);
        EXPECT_TRUE(reference.ok) << reference.error;
        EXPECT_EQ(reference.layers.size(), D + 1);
        for (uint32_t d = 0; d < reference.layers.size() && d <= D; ++d) {
            const Image& decoded = reference.layers[d];
            EXPECT_TRUE(decoded == layers[d]) << "reference decoder, layer " << d << ": "
                                              << firstDifference(decoded, layers[d]);
        }
    }
    return file;
}
