/*
 * Encodes an image into a complete in-memory file, and also makes the seeded images to feed it.
 * The image is halved layer by layer and split into bit planes, then each combination of stripe,
 * layer and plane is coded as one entity, in the loop nesting that the order setting selects. The
 * lowest layer is coded from its own pixels, higher ones also from the layer below. A record per
 * plane and layer carries adaptive state from one stripe to the next, so the stripes of such a
 * pair must be coded in ascending order.
 */
#include "tests/support/test_encoder.h"

#include <stdexcept>

#include "arith/arith_encoder.h"
#include "arith/output_file.h"
#include "format/header.h"
#include "format/markers.h"
#include "format/stripe_order.h"
#include "kernel/kernel.h"
#include "tables/deterministic_prediction_table.h"
#include "tables/resolution_reduction_table.h"
#include "tests/support/jbig_files.h"
#include "tests/support/mem_files.h"
#include "filter/kernel_io.h"

namespace {

// One bit plane of a layer, one byte per pixel.
struct Plane {
    int64_t w = 0;
    int64_t h = 0;
    std::vector<uint8_t> bits;
    int at(int64_t x, int64_t y) const {
        // Pixels outside the plane read as 0. The context code relies on this at the edges, where
        // x - 4 or y - 2 may be negative.
        if (x < 0 || x >= w || y < 0 || y >= h) return 0;
        return bits[size_t(y * w + x)];
    }
};

Plane planeBits(const Image& image, uint32_t j) {
    Plane plane;
    plane.w = image.width;
    plane.h = image.height;
    plane.bits.resize(size_t(image.width) * image.height);
    // Plane j takes bit j of each pixel value, so plane 0 is the least significant bit.
    for (size_t i = 0; i < plane.bits.size(); ++i) plane.bits[i] = uint8_t((image.pixels[i] >> j) & 1);
    return plane;
}

Plane reducePlane(const Plane& hi) {
    Plane low;
    // Odd sizes round up: a width of 5 gives 3 columns, the last centred on x = 4 with a right
    // neighbour that reads as 0.
    low.w = (hi.w + 1) / 2;
    low.h = (hi.h + 1) / 2;
    low.bits.assign(size_t(low.w * low.h), 0);
    // Below the last row of an odd height the last row counts again.
    auto hiAt = [&](int64_t x, int64_t y) { return hi.at(x, y == hi.h ? hi.h - 1 : y); };
    // Raster order matters: the index includes the low pixels above-left, above and left, which
    // must already hold their final values.
    for (int64_t i = 0; i < low.h; ++i) {
        for (int64_t j = 0; j < low.w; ++j) {
            uint32_t n = 0;
            n |= uint32_t(low.at(j - 1, i - 1)) << 11;
            n |= uint32_t(low.at(j, i - 1)) << 10;
            n |= uint32_t(low.at(j - 1, i)) << 9;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    // The 3x3 window fills bits 8 down to 0 row by row. The top left pixel (r = 0,
                    // c = 0) lands in bit 8, the centre at (2j, 2i) in bit 4 and the bottom right
                    // in bit 0.
                    n |= uint32_t(hiAt(2 * j - 1 + c, 2 * i - 1 + r)) << (8 - 3 * r - c);
                }
            }
            low.bits[size_t(i * low.w + j)] = ResolutionReductionTable[n];
        }
    }
    return low;
}

// State of one plane in one layer that outlives a stripe. resetSeen tells how the previous stripe
// ended: when true, the next one starts with cleared state and must not look at rows above itself.
// The 4096 contexts cover the 12-bit indices of the differential layers.
struct CoderRecord {
    std::vector<uint8_t> contexts = std::vector<uint8_t>(4096, 0);
    int32_t atX = 0;
    int lntp = 1;
    bool resetSeen = false;
};

// The parameters of one entity. The pointers are borrowed and must outlive the call; stripeHeight
// counts rows of this layer, not of the lowest one.
struct StripeJob {
    const EncodeSettings* settings;
    ArithEncoder* coder;
    OutputFile* out;
    CoderRecord* record;
    uint32_t stripe, layer, plane;
    int64_t stripeHeight;
};

// Runs at the start of each row. An offset stays in force for later rows and stripes until another
// move or a restart replaces it; when two entries match the same row, the later one in the list
// wins.
void applyAtMoves(const StripeJob& job, int64_t line) {
    for (const AtMoveEntry& move : job.settings->atMoves) {
        if (move.stripe == job.stripe && move.layer == job.layer && move.plane == job.plane && move.line == line) {
            job.record->atX = move.tx;
        }
    }
}

// Codes one stripe of layer 0 with ten-pixel contexts, optionally preceded on each row by a flag
// that lets a row equal to the one above be skipped.
void encodeLowest(const StripeJob& job, const Plane& L) {
    const EncodeSettings& settings = *job.settings;
    CoderRecord& rec = *job.record;
    const bool twoLine = (settings.options & OPT_LRLTWO) != 0;
    const bool typical = (settings.options & OPT_TPBON) != 0;
    const bool top = job.stripe == 0 || rec.resetSeen;
    if (top) {
        rec.atX = 0;
        rec.lntp = 1;
    }
    for (int64_t line = 0; line < job.stripeHeight; ++line) {
        const int64_t y = int64_t(job.stripe) * job.stripeHeight + line;
        // The last stripe may be shorter than the others, so coding stops at the image's bottom
        // row.
        if (y >= L.h) break;
        // This comes before the typical row test, so a move takes effect even on a row whose
        // pixels are skipped.
        applyAtMoves(job, line);
        auto available = [&](int64_t k) { return line >= k || (y >= k && !rec.resetSeen); };
        auto px = [&](int64_t x, int64_t yy) {
            if (yy < y && !available(y - yy)) return 0;
            return L.at(x, yy);
        };
        if (typical) {
            bool same = true;
            for (int64_t x = 0; x < L.w; ++x) {
                const int above = (line == 0 && top) ? 0 : L.at(x, y - 1);
                if (L.at(x, y) != above) same = false;
            }
            const int lntp = same ? 0 : 1;
            // The coded bit says whether the flag stayed the same: 1 for unchanged, 0 for changed.
            // With the initial value 1, a blank first row gives lntp 0 and codes 0; a second blank
            // row keeps lntp 0 and codes 1.
            const int slntp = lntp ? rec.lntp : 1 - rec.lntp;
            // The flag uses a context number from the same range as the pixels, so it adapts the
            // state shared with the pixel pattern of that index. It has to be coded before any
            // pixel of the row.
            arithEncode(job.coder, twoLine ? 0x195 : 0x0E5, slntp, job.out);
            rec.lntp = lntp;
            if (same) continue;
        }
        const int32_t tx = rec.atX;
        for (int64_t x = 0; x < L.w; ++x) {
            // Offset 0 means the default place, two to the right in the row above. A positive
            // offset looks tx pixels back in the current row, reading 0 past the left edge; a
            // negative one gives 0.
            const int a = tx == 0 ? px(x + 2, y - 1) : (tx > 0 ? px(x - tx, y) : 0);
            uint32_t cx;
            if (twoLine) {
                // Four pixels of this row and six of the row above, with the movable pixel in bit
                // 4.
                cx = px(x - 1, y) | px(x - 2, y) << 1 | px(x - 3, y) << 2 | px(x - 4, y) << 3 | a << 4 |
                     px(x + 1, y - 1) << 5 | px(x, y - 1) << 6 | px(x - 1, y - 1) << 7 | px(x - 2, y - 1) << 8 |
                     px(x - 3, y - 1) << 9;
            } else {
                // Two pixels of this row, five of the row above and three from two rows up, with
                // the movable pixel in bit 2.
                cx = px(x - 1, y) | px(x - 2, y) << 1 | a << 2 | px(x + 1, y - 1) << 3 | px(x, y - 1) << 4 |
                     px(x - 1, y - 1) << 5 | px(x - 2, y - 1) << 6 | px(x + 1, y - 2) << 7 | px(x, y - 2) << 8 |
                     px(x - 1, y - 2) << 9;
            }
            arithEncode(job.coder, int(cx), L.at(x, y), job.out);
        }
    }
}

// Codes one stripe of a higher layer, leaving out pixels that typical or deterministic prediction
// supplies. The result counts the pixels whose predicted value differs from the real one; they are
// left out of the coded data all the same, so a decoder would get them wrong.
uint32_t encodeDifferential(const StripeJob& job, const Plane& hi, const Plane& low) {
    const EncodeSettings& settings = *job.settings;
    CoderRecord& rec = *job.record;
    const bool tpdon = (settings.options & OPT_TPDON) != 0;
    const bool dpon = (settings.options & OPT_DPON) != 0;
    uint32_t mismatches = 0;
    if (job.stripe == 0 || rec.resetSeen) {
        rec.atX = 0;
        rec.lntp = 1;
    }
    const int64_t h = job.stripeHeight;
    for (int64_t line = 0; line < h; ++line) {
        const int64_t y = int64_t(job.stripe) * h + line;
        if (y >= hi.h) break;
        applyAtMoves(job, line);
        const int32_t tx = rec.atX;

        // The view of the pixels that the decoder has at row y (line `ln` of the stripe).
        struct View {
            const Plane* hi;
            const Plane* low;
            int64_t y, Y, belowY;
            bool above1, above2;
            int hiPx(int64_t x, int64_t yy) const {
                if (yy == y - 1 && !above1) return 0;
                if (yy == y - 2 && !above2) return 0;
                return hi->at(x, yy);
            }
            int lowPx(int64_t X, int dy) const {
                // The low row above covers high rows in the previous pair, so it is visible under
                // the same condition as the row two above.
                if (dy < 0) return above2 ? low->at(X, Y - 1) : 0;
                return low->at(X, dy == 0 ? Y : belowY);
            }
            int nine(int64_t X) const {
                int ones = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) ones += lowPx(X + dx, dy);
                // Gives the common colour of the 3x3 low neighbourhood, or -1 when the nine pixels
                // differ.
                return ones == 0 ? 0 : (ones == 9 ? 1 : -1);
            }
        };
        auto viewOf = [&](int64_t yy, int64_t ln) {
            View v;
            v.hi = &hi;
            v.low = &low;
            v.y = yy;
            v.Y = yy >> 1;
            const bool bottom = (ln >> 1) + 1 >= (h >> 1) || v.Y + 1 >= low.h;
            v.belowY = bottom ? v.Y : v.Y + 1;
            v.above1 = ln >= 1 || (yy >= 1 && !rec.resetSeen);
            v.above2 = ln >= 2 || (yy >= 2 && !rec.resetSeen);
            return v;
        };
        const View v = viewOf(y, line);

        // One flag covers a pair of rows. It is coded at the even line, and rec.lntp keeps it for
        // the odd one.
        if (tpdon && (line & 1) == 0) {
            bool typicalPair = true;
            for (int64_t k = 0; k < 2; ++k) {
                if (line + k >= h || y + k >= hi.h) break;
                const View vk = viewOf(y + k, line + k);
                for (int64_t x = 0; x < hi.w; ++x) {
                    const int agreed = vk.nine(x >> 1);
                    // A single pixel that differs from its uniform neighbourhood makes the whole
                    // pair untypical.
                    if (agreed >= 0 && hi.at(x, y + k) != agreed) typicalPair = false;
                }
            }
            rec.lntp = typicalPair ? 0 : 1;
            // Here the flag itself is coded, not whether it changed as in the lowest layer.
            arithEncode(job.coder, 0xC3F, rec.lntp, job.out);
        }

        for (int64_t x = 0; x < hi.w; ++x) {
            const int64_t X = x >> 1;
            const int pixel = hi.at(x, y);
            const bool odd = (x & 1) != 0;
            // Typical prediction goes first; a pixel it settles is neither looked up for
            // deterministic prediction nor counted as a mismatch.
            if (tpdon && rec.lntp == 0 && v.nine(X) >= 0) continue;
            if (dpon) {
                // Bits 0 to 3 are low pixels and the rest high pixels already coded. The number of
                // bits depends on the pixel's place in its 2x2 block: 8 and 9 for even and odd
                // columns of even rows, 11 and 12 on odd rows.
                uint32_t index = v.lowPx(X, -1) | v.lowPx(X - 1, -1) << 1 | v.lowPx(X, 0) << 2 | v.lowPx(X - 1, 0) << 3 |
                                 v.hiPx(x - 1, y) << 4 | v.hiPx(x, y - 1) << 6 | v.hiPx(x - 1, y - 1) << 7;
                uint32_t offset;
                if (!odd) index |= v.hiPx(x + 1, y - 1) << 5;
                else index |= v.hiPx(x - 2, y) << 5 | v.hiPx(x - 2, y - 1) << 8;
                const bool oddRow = (y & 1) != 0;
                if (oddRow) {
                    index |= v.hiPx(x, y - 2) << 9 | v.hiPx(x - 1, y - 2) << 10;
                    if (!odd) index |= v.hiPx(x + 1, y - 2) << 8;
                    else index |= v.hiPx(x - 2, y - 2) << 11;
                }
                // Row and column parity choose the part of the table: x = 5, y = 2 is an odd
                // column on an even row, hence phase 1.
                offset = oddRow ? (odd ? DP_PHASE3_OFFSET : DP_PHASE2_OFFSET) : (odd ? DP_PHASE1_OFFSET : DP_PHASE0_OFFSET);
                const uint8_t entry = DeterministicPredictionTable[offset + index];
                if (entry != DP_NOT_DETERMINED) {
                    if (entry != pixel) ++mismatches;
                    continue;
                }
            }
            // The default place differs from the lowest layer: here it is the pixel above and to
            // the left.
            const int a = tx == 0 ? v.hiPx(x - 1, y - 1) : (tx > 0 ? v.hiPx(x - tx, y) : 0);
            // Bit 11 holds the row parity and bit 10 the column parity, so the four positions in a
            // 2x2 block adapt separately.
            uint32_t cx = v.hiPx(x - 1, y) | v.hiPx(x - 2, y) << 1 | v.hiPx(x + 1, y - 1) << 2 | v.hiPx(x, y - 1) << 3 |
                          a << 4 | v.hiPx(x, y - 2) << 5 | uint32_t(y & 1) << 11;
            if (!odd) {
                cx |= v.lowPx(X, 0) << 6 | v.lowPx(X - 1, 0) << 7 | v.lowPx(X, 1) << 8 | v.lowPx(X - 1, 1) << 9;
            } else {
                // Odd columns look at the low pixels one further right: x = 5 uses low columns 3
                // and 2, where x = 4 uses 2 and 1.
                cx |= v.lowPx(X + 1, 0) << 6 | v.lowPx(X, 0) << 7 | v.lowPx(X + 1, 1) << 8 | v.lowPx(X, 1) << 9 | 1u << 10;
            }
            arithEncode(job.coder, int(cx), pixel, job.out);
        }
    }
    return mismatches;
}

void putBytes(OutputFile* out, const Bytes& bytes) {
    for (uint8_t b : bytes) putOutputByte(out, b);
}

}  // namespace

Image reduceForTest(const Image& image) {
    Image low = blankImage((image.width + 1) / 2, (image.height + 1) / 2, image.P);
    for (uint32_t j = 0; j < image.P; ++j) {
        const Plane reduced = reducePlane(planeBits(image, j));
        // Planes are reduced independently and their bits joined again, which needs blankImage to
        // start from zeros.
        for (size_t i = 0; i < low.pixels.size(); ++i) low.pixels[i] |= uint32_t(reduced.bits[i]) << j;
    }
    return low;
}

EncodedFile encodeTestFile(const Image& image, const EncodeSettings& settings) {
    EncodedFile file;
    const uint32_t D = settings.layers;
    const uint32_t P = image.P;
    file.layers.assign(D + 1, Image{});
    file.layers[D] = image;
    // Runs from D - 1 down to 0, as each layer is made from the one above it. With D = 0 the body
    // does not run.
    for (uint32_t d = D; d-- > 0;) file.layers[d] = reduceForTest(file.layers[d + 1]);
    std::vector<std::vector<Plane>> planes(D + 1);
    for (uint32_t d = 0; d <= D; ++d)
        for (uint32_t j = 0; j < P; ++j) planes[d].push_back(planeBits(file.layers[d], j));

    const uint32_t lowest = file.layers[0].height;
    // Rounds up, so that 10 rows with L0 = 4 make 3 stripes; L0 must not be 0.
    const uint32_t S = (lowest + settings.L0 - 1) / settings.L0;

    const std::string name = uniqueMemName("test-encoder");
    OutputFile out;
    if (openOutput(&out, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE) != FLT_SUCCESS) {
        throw std::runtime_error("cannot open the test encoder's output");
    }
    HeaderFields header = headerOf(image.width, image.height, uint8_t(D));
    header.P = uint8_t(P);
    header.L0 = settings.L0;
    header.MX = settings.mx;
    header.order = settings.order;
    header.options = settings.options;
    putBytes(&out, headerBytes(header));
    if (settings.paletteSegment) {
        const uint32_t entries = 1u << P;
        Bytes segment{MARKER_ESC, MARKER_COMMENT};
        // The length counts four bytes per entry plus the host byte and the three letters: 4
        // planes give 16 entries and 68.
        const Bytes lc = be32(4 * entries + 4);
        segment.insert(segment.end(), lc.begin(), lc.end());
        segment.push_back(settings.hostByte);
        segment.insert(segment.end(), {'J', 'B', 'G'});
        for (uint32_t e = 0; e < entries; ++e) segment.insert(segment.end(), {uint8_t(e), uint8_t(e * 3), uint8_t(255 - e), 0});
        putBytes(&out, segment);
    }

    std::vector<std::vector<CoderRecord>> records(P, std::vector<CoderRecord>(D + 1));
    // nesting maps each kind of loop to its depth, 0 being the outermost. Limits and counters are
    // indexed by depth, so the three fixed loops below can walk any of the orders.
    const int8_t* nesting = StripeOrderTable[settings.order & 7];
    uint32_t limits[3];
    limits[nesting[LOOP_STRIPE]] = S;
    limits[nesting[LOOP_LAYER]] = D + 1;
    limits[nesting[LOOP_PLANE]] = P;
    uint32_t entity = 0;
    uint32_t c[3];
    for (c[0] = 0; c[0] < limits[0]; ++c[0]) {
        for (c[1] = 0; c[1] < limits[1]; ++c[1]) {
            for (c[2] = 0; c[2] < limits[2]; ++c[2]) {
                const uint32_t s = c[nesting[LOOP_STRIPE]];
                const uint32_t d = c[nesting[LOOP_LAYER]];
                const uint32_t p = c[nesting[LOOP_PLANE]];
                if (settings.before) putBytes(&out, settings.before(entity));
                for (const AtMoveEntry& move : settings.atMoves) {
                    if (move.stripe != s || move.layer != d || move.plane != p) continue;
                    // The segment only announces the move; encodeLowest or encodeDifferential
                    // applies it at the same line through applyAtMoves. Both must agree, or the
                    // contexts would no longer match the file.
                    Bytes segment = markerSegment(MARKER_ATMOVE, be32(move.line));
                    segment.push_back(uint8_t(move.tx));
                    segment.push_back(0);
                    putBytes(&out, segment);
                }
                CoderRecord& record = records[p][d];
                if (s == 0 || record.resetSeen) record.contexts.assign(4096, 0);
                ArithEncoder coder;
                // The coder is new for each entity but works directly on the record's contexts, so
                // what it learns carries over to the next stripe.
                coder.contexts = record.contexts.data();
                initArithEncoder(&coder);
                // Each layer up doubles the stripe height: L0 = 4 gives 16 rows in layer 2.
                StripeJob job{&settings, &coder, &out, &record, s, d, p, int64_t(settings.L0) << d};
                if (d == 0) {
                    encodeLowest(job, planes[0][p]);
                } else {
                    file.dpMismatches += encodeDifferential(job, planes[d][p], planes[d - 1][p]);
                }
                // The flush has to come before the end marker, as it writes the coder's remaining
                // output.
                arithFlush(&coder, &out);
                const bool reset = settings.sdrst && settings.sdrst(s, d, p);
                putBytes(&out, {MARKER_ESC, reset ? MARKER_SDRST : MARKER_SDNORM});
                // Takes effect at the next stripe of this plane and layer; other records are
                // untouched.
                record.resetSeen = reset;
                ++entity;
            }
        }
    }
    // entity now equals the number of entities written, the index that stands for the end of the
    // file.
    if (settings.before) putBytes(&out, settings.before(entity));
    if (closeOutput(&out) != FLT_SUCCESS) throw std::runtime_error("the test encoder's output failed");
    file.bytes = getMemFile(name);
    removeMemFile(name);
    return file;
}

namespace {

// A linear congruential step modulo 2^32. The low bits of such a generator repeat quickly, so the
// lowest eight are dropped.
uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

Image noiseImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed, uint32_t ones) {
    Image image = blankImage(width, height, P);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t& pixel : image.pixels) {
        uint32_t value = 0;
        // Each plane draws its own number, so ones = 0 gives no set pixels, 128 about half and 256
        // all. Changing the order of the draws would change the images.
        for (uint32_t j = 0; j < P; ++j) value |= uint32_t((nextRandom(state) & 255) < ones) << j;
        pixel = value;
    }
    return image;
}

Image strokeImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed) {
    Image image = blankImage(width, height, P);
    uint32_t state = seed * 2246822519u + 7;
    for (uint32_t y = 0; y < height; ++y) {
        // Bands of rows: blank rows, repeated rows and rows with fresh strokes.
        const uint32_t kind = (y / 5 + seed) % 4;
        if (kind == 0) continue;
        // Row 0 has no row to copy and gets fresh strokes instead; with seed 1, rows 1 to 4 then
        // repeat it.
        if (kind == 1 && y > 0) {
            for (uint32_t x = 0; x < width; ++x) image.at(x, y) = image.at(x, y - 1);
            continue;
        }
        for (uint32_t x = 0; x < width;) {
            const uint32_t run = 1 + nextRandom(state) % 9;
            // About two runs in three are background, and a drawn run can still come out as 0. The
            // 64-bit shift keeps P = 32 from overflowing.
            const uint32_t value = (nextRandom(state) % 3 == 0) ? uint32_t(nextRandom(state) % (uint64_t(1) << P)) : 0;
            for (uint32_t k = 0; k < run && x < width; ++k, ++x) image.at(x, y) = value;
        }
    }
    return image;
}
