#include "tests/reference/reference_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "tables/deterministic_prediction_table.h"
#include "tables/probability.h"

namespace {

// ---- File layout --------------------------------------------------------------------

constexpr size_t HEADER_BYTES = 20;
constexpr size_t PRIVATE_DP_TABLE_BYTES = 1728;

constexpr uint8_t ESC = 0xFF;
constexpr uint8_t STUFF = 0x00;
constexpr uint8_t SDNORM = 0x02;
constexpr uint8_t SDRST = 0x03;
constexpr uint8_t ABORT = 0x04;
constexpr uint8_t NEWLEN = 0x05;
constexpr uint8_t ATMOVE = 0x06;
constexpr uint8_t COMMENT = 0x07;

constexpr uint8_t OPT_LRLTWO = 0x40;
constexpr uint8_t OPT_VLENGTH = 0x20;
constexpr uint8_t OPT_TPDON = 0x10;
constexpr uint8_t OPT_TPBON = 0x08;
constexpr uint8_t OPT_DPON = 0x04;
constexpr uint8_t OPT_DPPRIV = 0x02;
constexpr uint8_t OPT_DPLAST = 0x01;

// The reference keeps every layer of every plane at one byte per pixel.
constexpr uint64_t MAX_PIXEL_BYTES = uint64_t(1) << 28;

uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ⌈x / 2^n⌉.
uint32_t ceilShift(uint32_t x, uint32_t n) {
    if (n >= 32) return x != 0 ? 1 : 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0 ? 1 : 0);
}

struct Failure {
    std::string what;
    bool truncated = false;
};

[[noreturn]] void fail(const std::string& what) { throw Failure{what, false}; }
[[noreturn]] void failTruncated(const std::string& what) { throw Failure{what, true}; }

// ---- One bit plane of one layer -----------------------------------------------------

struct Bitmap {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> bits;  // one byte per pixel, 0 or 1

    Bitmap(uint32_t w, uint32_t h) : width(w), height(h), bits(size_t(w) * h, 0) {}
    // 0 outside the image.
    int get(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return bits[size_t(y * width + x)];
    }
    void set(int64_t x, int64_t y, int value) { bits[size_t(y * width + x)] = uint8_t(value); }
};

// ---- The adaptive arithmetic decoder ------------------------------------------------

// Decodes the coded data of one stripe. It is given the stripe's bytes up to the
// marker that ends them; from there on it shifts in 0 bits. A byte is read only when
// a decision needs it (the renormalisation left pending by one decision is finished
// at the start of the next), so `next` tells how much of the data the stripe used.
class ArithDecoder {
public:
    ArithDecoder(const uint8_t* data, size_t length, uint8_t* states)
        : data_(data), length_(length), states_(states) {}

    int decode(uint32_t cx) {
        ++decisions_;
        // Renormalise. After a restart A is 1, so the first decision shifts 16 times
        // and reads the first two bytes; A is then 0x10000.
        while (A_ < 0x8000 || startup_) {
            if (CT_ == 0) byteIn();
            C_ <<= 1;
            A_ <<= 1;
            if (CT_ > 0) CT_ -= 1;
            if (A_ == 0x10000) startup_ = false;
        }

        uint8_t& state = states_[cx];
        const int mps = state >> 7;
        const int st = state & 0x7F;
        const uint32_t lsz = ProbLsz[st];

        A_ -= lsz;
        if ((C_ >> 16) < A_) {
            // The MPS sub-interval.
            if (A_ >= 0x8000) return mps;
            if (A_ < lsz) {  // conditional exchange
                takeLps(state);
                return 1 - mps;
            }
            takeMps(state);
            return mps;
        }
        // The LPS sub-interval.
        C_ -= A_ << 16;
        const bool exchange = A_ < lsz;
        A_ = lsz;
        if (exchange) {
            takeMps(state);
            return mps;
        }
        takeLps(state);
        return 1 - mps;
    }

    // Bytes of the data read so far (a stuffed 0xFF counts as its two bytes).
    size_t consumed() const { return next_; }
    uint64_t decisions() const { return decisions_; }

private:
    void byteIn() {
        if (next_ >= length_) return;  // the data has ended: 0 bits from now on
        const uint8_t b = data_[next_];
        C_ |= uint32_t(b) << 8;
        // Within the data every 0xFF is followed by STUFF: together they are one 0xFF.
        next_ += b == ESC ? 2 : 1;
        CT_ = 8;
    }
    static void takeMps(uint8_t& state) { state = uint8_t((state & 0x80) | ProbNmps[state & 0x7F]); }
    static void takeLps(uint8_t& state) {
        const int mps = state >> 7;
        const uint8_t nlps = ProbNlps[state & 0x7F];
        const int swtch = nlps >> 7;
        state = uint8_t(((swtch ? 1 - mps : mps) << 7) | (nlps & 0x7F));
    }

    const uint8_t* data_;
    size_t length_;
    uint8_t* states_;
    size_t next_ = 0;
    uint32_t C_ = 0;
    uint32_t A_ = 1;
    int CT_ = 0;
    bool startup_ = true;
    uint64_t decisions_ = 0;
};

// The deterministic-prediction table index of pixel (x, y) of a differential layer:
// its phase's sub-table, indexed by the pixels already known. hi(x, y) and lo(X, Y)
// give the pixels of the layer and of the layer below it.
template <typename Hi, typename Lo>
uint32_t deterministicPredictionIndex(int64_t x, int64_t y, const Hi& hi, const Lo& lo) {
    const int64_t X = x / 2;
    const int64_t Y = y / 2;
    const uint32_t common = lo(X, Y - 1) | lo(X - 1, Y - 1) << 1 | lo(X, Y) << 2 | lo(X - 1, Y) << 3 |
                            hi(x - 1, y) << 4 | hi(x, y - 1) << 6 | hi(x - 1, y - 1) << 7;
    const bool oddX = x % 2 == 1;
    const bool oddY = y % 2 == 1;
    if (!oddY && !oddX) return DP_PHASE0_OFFSET + (common | hi(x + 1, y - 1) << 5);
    if (!oddY && oddX) return DP_PHASE1_OFFSET + (common | hi(x - 2, y) << 5 | hi(x - 2, y - 1) << 8);
    if (oddY && !oddX)
        return DP_PHASE2_OFFSET + (common | hi(x + 1, y - 1) << 5 | hi(x + 1, y - 2) << 8 | hi(x, y - 2) << 9 |
                                   hi(x - 1, y - 2) << 10);
    return DP_PHASE3_OFFSET + (common | hi(x - 2, y) << 5 | hi(x - 2, y - 1) << 8 | hi(x, y - 2) << 9 |
                               hi(x - 1, y - 2) << 10 | hi(x - 2, y - 2) << 11);
}

// ---- The decoder ---------------------------------------------------------------------

// What carries over from one stripe of a plane and layer to its next stripe.
struct LayerState {
    std::vector<uint8_t> contexts = std::vector<uint8_t>(4096, 0);
    int atX = 0;             // adaptive pixel offset, 0 = default place
    int lntp = 1;            // typical-prediction state: 1 = the last line (pair) was not typical
    bool resetSeen = false;  // the last stripe ended with SDRST
};

struct AtMove {
    uint32_t line;  // line within the stripe
    int tx;
};

// Position in the stripe order.
struct Position {
    uint32_t stripe = 0;
    uint32_t layer = 0;
    uint32_t plane = 0;
};

class Decoder {
public:
    Decoder(const std::vector<uint8_t>& file, const ReferenceOptions& options) : file_(file), options_(options) {}

    ReferenceResult run() {
        ReferenceResult result;
        try {
            readHeader();
            result.planes = P_;
            allocate();
            skipFrontMatter();
            result.aborted = !decodeStream();
            result.ok = true;
        } catch (const Failure& failure) {
            result.error = failure.what;
            result.truncated = failure.truncated;
        }
        result.stripesEnded = stripesEnded_;
        result.decisions = decisions_;
        if (!planes_.empty()) collectLayers(result);
        return result;
    }

private:
    // ---- Header -----------------------------------------------------------------

    void readHeader() {
        if (file_.size() < HEADER_BYTES) failTruncated("file shorter than the 20-byte header");
        const uint8_t* h = file_.data();
        DL_ = h[0];
        D_ = h[1];
        P_ = h[2];
        XD_ = readBE32(h + 4);
        YD_ = readBE32(h + 8);
        L0_ = readBE32(h + 12);
        MX_ = h[16];
        const uint8_t MY = h[17];
        order_ = h[18];
        opt_ = h[19];

        if (DL_ > D_) fail("DL above D");
        if (DL_ != 0) fail("lowest layer not in the file (DL above 0)");
        if (P_ < 1 || P_ > 32) fail("P not in 1..32");
        if (XD_ < 1 || XD_ > 65535 || YD_ < 1 || YD_ > 65535) fail("XD or YD not in 1..65535");
        if (L0_ < 1 || L0_ > 65535) fail("L0 not in 1..65535");
        if (MX_ > 127) fail("MX above 127");
        if (MY != 0) fail("MY not 0");
        if (order_ != 0 && order_ != 2 && order_ != 3) fail("Order not 0, 2 or 3");
        if (D_ > 0 && (opt_ & OPT_DPPRIV)) fail("private deterministic-prediction table in a progressive file");
        if (D_ > 0 && (opt_ & OPT_DPON) && !options_.allowDpon) fail("DPON in a progressive file");
    }

    void allocate() {
        uint64_t pixelBytes = 0;
        for (uint32_t d = 0; d <= D_; ++d) pixelBytes += uint64_t(layerWidth(d)) * layerHeight(d);
        if (pixelBytes * P_ > MAX_PIXEL_BYTES) fail("image too large for the reference decoder");
        planes_.resize(P_);
        states_.resize(P_);
        for (uint32_t p = 0; p < P_; ++p) {
            for (uint32_t d = 0; d <= D_; ++d) planes_[p].emplace_back(layerWidth(d), layerHeight(d));
            states_[p].resize(D_ + 1);
        }
    }

    // The private DP table of a single-layer file (never used there) and the palette segment.
    void skipFrontMatter() {
        pos_ = HEADER_BYTES;
        if ((opt_ & OPT_DPPRIV) && !(opt_ & OPT_DPLAST)) {
            if (file_.size() - pos_ < PRIVATE_DP_TABLE_BYTES) failTruncated("file ends inside the private DP table");
            pos_ += PRIVATE_DP_TABLE_BYTES;
        }
        if (options_.skipPaletteSegment && P_ <= 8 && file_.size() - pos_ >= 10 && file_[pos_ + 7] == 'J' &&
            file_[pos_ + 8] == 'B' && file_[pos_ + 9] == 'G') {
            // The loader reads the length from the low 16 bits of LC only.
            const uint32_t lc = uint32_t(file_[pos_ + 4]) << 8 | file_[pos_ + 5];
            if (lc < 4) fail("palette segment with LC below 4");
            if (file_.size() - pos_ - 6 < lc) failTruncated("file ends inside the palette segment");
            pos_ += 6 + size_t(lc);
        }
    }

    // ---- Geometry (from the current YD, which NEWLEN may lower) -----------------

    uint32_t layerWidth(uint32_t d) const { return ceilShift(XD_, D_ - d); }
    uint32_t layerHeight(uint32_t d) const { return ceilShift(YD_, D_ - d); }
    uint32_t stripeCount() const { return (ceilShift(YD_, D_) + L0_ - 1) / L0_; }
    // Rows per stripe of layer d (any value from 2^32 up covers a whole layer).
    uint64_t stripeHeight(uint32_t d) const { return d >= 32 ? uint64_t(1) << 32 : uint64_t(L0_) << d; }

    // ---- Stripe order ---------------------------------------------------------

    // Moves to the next stripe data entity; false when the image is complete.
    // The limits are read afresh at each step, as a NEWLEN may have changed the
    // stripe count.
    bool advance(Position& at) const {
        // Loops from the outermost: Order 0 plane, layer, stripe; Order 2 layer,
        // plane, stripe; Order 3 layer, stripe, plane.
        enum Loop { STRIPE, LAYER, PLANE };
        static constexpr Loop nesting[4][3] = {
            {PLANE, LAYER, STRIPE}, {}, {LAYER, PLANE, STRIPE}, {LAYER, STRIPE, PLANE}};
        for (int level = 2; level >= 0; --level) {
            uint32_t* counter = nullptr;
            uint32_t last = 0;
            switch (nesting[order_][level]) {
                case STRIPE: counter = &at.stripe; last = stripeCount() - 1; break;
                case LAYER: counter = &at.layer; last = D_; break;
                case PLANE: counter = &at.plane; last = P_ - 1; break;
            }
            *counter += 1;
            if (*counter <= last) return true;
            *counter = 0;  // DL is 0
        }
        return false;
    }

    // ---- The stream of stripe data entities and marker segments ---------------

    // Decodes every stripe in order; false when an ABORT segment ended the image.
    bool decodeStream() {
        Position at;
        bool stripeCoded = false;  // the current stripe's coded data has been decoded
        for (;;) {
            if (pos_ >= file_.size()) failTruncated("file ends before the image is complete");
            if (file_[pos_] != ESC || (pos_ + 1 < file_.size() && file_[pos_ + 1] == STUFF)) {
                // Coded data (a stuffed 0xFF included).
                if (stripeCoded) {
                    if (file_[pos_] != ESC) fail("coded data left after the last line of a stripe");
                    pos_ += 2;  // a stuffed 0xFF that the complete stripe did not need: ignored
                    continue;
                }
                decodeStripe(at);
                stripeCoded = true;
                continue;
            }
            if (pos_ + 1 >= file_.size()) failTruncated("file ends inside a marker");
            const uint8_t code = file_[pos_ + 1];
            switch (code) {
                case SDNORM:
                case SDRST:
                    if (!stripeCoded) decodeStripe(at);  // no coded data: all 0 bits
                    endStripe(at, code == SDRST);
                    pos_ += 2;
                    stripeCoded = false;
                    if (!advance(at)) return true;
                    break;
                case ABORT:
                    return false;
                case NEWLEN: {
                    need(6, "NEWLEN");
                    const uint32_t yd = readBE32(&file_[pos_ + 2]);
                    if (!(opt_ & OPT_VLENGTH)) fail("NEWLEN without VLENGTH");
                    if (yd > YD_) fail("NEWLEN above the current YD");
                    if (yd == 0) fail("NEWLEN of 0");
                    YD_ = yd;
                    pos_ += 6;
                    break;
                }
                case ATMOVE: {
                    need(8, "ATMOVE");
                    if (atMoves_.size() >= 64) fail("more than 64 ATMOVE segments for one stripe");
                    const uint32_t line = readBE32(&file_[pos_ + 2]);
                    const int tx = int8_t(file_[pos_ + 6]);
                    if (tx < -int(MX_) || tx > int(MX_)) fail("ATMOVE tX outside -MX..MX");
                    // After the coded data of a stripe this comes too late for it; the
                    // entries are dropped when the stripe ends.
                    atMoves_.push_back({line, tx});
                    pos_ += 8;
                    break;
                }
                case COMMENT: {
                    need(6, "COMMENT");
                    const uint32_t lc = readBE32(&file_[pos_ + 2]);
                    pos_ += 6;
                    if (file_.size() - pos_ < lc) failTruncated("file ends inside a COMMENT segment");
                    pos_ += lc;
                    break;
                }
                default:
                    fail("marker code " + std::to_string(code) + " not allowed");
            }
        }
    }

    void need(size_t bytes, const char* what) const {
        if (file_.size() - pos_ < bytes) failTruncated(std::string("file ends inside a ") + what + " segment");
    }

    // Decodes the stripe `at` from the coded data at pos_, which runs up to the first
    // marker other than STUFF; pos_ moves past the bytes the stripe used.
    void decodeStripe(const Position& at) {
        size_t end = pos_;
        for (;;) {
            if (end >= file_.size()) failTruncated("file ends inside the coded data of a stripe");
            if (file_[end] != ESC) {
                end += 1;
                continue;
            }
            if (end + 1 >= file_.size()) failTruncated("file ends inside the coded data of a stripe");
            if (file_[end + 1] != STUFF) break;
            end += 2;
        }
        LayerState& state = states_[at.plane][at.layer];
        ArithDecoder coder(file_.data() + pos_, end - pos_, state.contexts.data());
        if (at.layer == 0)
            decodeLowestStripe(at, coder);
        else
            decodeDifferentialStripe(at, coder);
        pos_ += coder.consumed();
        decisions_ += coder.decisions();
    }

    void endStripe(const Position& at, bool reset) {
        LayerState& state = states_[at.plane][at.layer];
        // The statistics restart after SDRST and after the last stripe of a layer.
        if (reset || at.stripe == stripeCount() - 1) std::fill(state.contexts.begin(), state.contexts.end(), 0);
        state.resetSeen = reset;
        atMoves_.clear();
        ++stripesEnded_;
    }

    void applyAtMoves(uint32_t line, LayerState& state) const {
        for (const AtMove& move : atMoves_)
            if (move.line == line) state.atX = move.tx;  // a later entry for the same line wins
    }

    // ---- Lowest layer ---------------------------------------------------------

    void decodeLowestStripe(const Position& at, ArithDecoder& coder) {
        Bitmap& image = planes_[at.plane][0];
        LayerState& state = states_[at.plane][0];
        const int64_t width = layerWidth(0);
        const int64_t height = layerHeight(0);
        const int64_t first = int64_t(at.stripe) * int64_t(stripeHeight(0));
        const int64_t last = std::min<int64_t>(first + int64_t(stripeHeight(0)), height);  // one past
        const bool twoLine = opt_ & OPT_LRLTWO;

        if (at.stripe == 0 || state.resetSeen) {
            state.atX = 0;
            state.lntp = 1;
        }
        // After SDRST the lines above the stripe count as 0.
        const int64_t top = state.resetSeen ? first : 0;
        auto px = [&](int64_t x, int64_t y) { return y < top ? 0 : image.get(x, y); };

        for (int64_t y = first; y < last; ++y) {
            applyAtMoves(uint32_t(y - first), state);
            const int tx = state.atX;

            if (opt_ & OPT_TPBON) {
                const int slntp = coder.decode(twoLine ? 0x195 : 0x0E5);
                state.lntp = state.lntp == slntp ? 1 : 0;
                if (state.lntp == 0) {  // typical: a copy of the line above
                    for (int64_t x = 0; x < width; ++x) image.set(x, y, px(x, y - 1));
                    continue;
                }
            }

            for (int64_t x = 0; x < width; ++x) {
                // The adaptive pixel: its default place, or tx to the left on this line
                // (0 where that pixel is not decoded yet).
                const int a = tx == 0 ? px(x + 2, y - 1) : tx > 0 ? px(x - tx, y) : 0;
                uint32_t cx;
                if (twoLine) {
                    cx = px(x - 1, y) | px(x - 2, y) << 1 | px(x - 3, y) << 2 | px(x - 4, y) << 3 | a << 4 |
                         px(x + 1, y - 1) << 5 | px(x, y - 1) << 6 | px(x - 1, y - 1) << 7 |
                         px(x - 2, y - 1) << 8 | px(x - 3, y - 1) << 9;
                } else {
                    cx = px(x - 1, y) | px(x - 2, y) << 1 | a << 2 | px(x + 1, y - 1) << 3 | px(x, y - 1) << 4 |
                         px(x - 1, y - 1) << 5 | px(x - 2, y - 1) << 6 | px(x + 1, y - 2) << 7 |
                         px(x, y - 2) << 8 | px(x - 1, y - 2) << 9;
                }
                image.set(x, y, coder.decode(cx));
            }
        }
    }

    // ---- Differential layers --------------------------------------------------

    void decodeDifferentialStripe(const Position& at, ArithDecoder& coder) {
        const uint32_t d = at.layer;
        Bitmap& image = planes_[at.plane][d];
        const Bitmap& low = planes_[at.plane][d - 1];
        LayerState& state = states_[at.plane][d];
        const int64_t width = layerWidth(d);
        const int64_t height = layerHeight(d);
        const int64_t lowHeight = layerHeight(d - 1);
        const int64_t stripeRows = int64_t(std::min<uint64_t>(stripeHeight(d), uint64_t(1) << 32));
        const int64_t first = int64_t(at.stripe) * stripeRows;
        const int64_t last = std::min<int64_t>(first + stripeRows, height);  // one past
        const bool dpon = opt_ & OPT_DPON;

        if (at.stripe == 0 || state.resetSeen) {
            state.atX = 0;
            state.lntp = 1;
        }
        // After SDRST the lines above the stripe, and the low lines above its low
        // stripe, count as 0.
        const int64_t top = state.resetSeen ? first : 0;
        const int64_t lowTop = state.resetSeen ? first / 2 : 0;
        auto hi = [&](int64_t x, int64_t y) { return y < top ? 0 : image.get(x, y); };
        auto lo = [&](int64_t x, int64_t y) { return y < lowTop ? 0 : low.get(x, y); };

        for (int64_t y = first; y < last; ++y) {
            const int64_t line = y - first;
            applyAtMoves(uint32_t(line), state);
            const int tx = state.atX;
            const int64_t Y = y / 2;
            // The low line below, unless it lies past this stripe's low lines or the
            // low image: then the low line itself stands in for it.
            const int64_t below = (line / 2 >= stripeRows / 2 - 1 || Y >= lowHeight - 1) ? Y : Y + 1;

            // One typical-prediction bit per pair of lines.
            if (line % 2 == 0 && (opt_ & OPT_TPDON)) state.lntp = coder.decode(0xC3F);

            for (int64_t x = 0; x < width; x += 2) {
                const int64_t X = x / 2;
                if (state.lntp == 0) {
                    // A typical pair of lines: where the nine low pixels around the
                    // parent agree, both pixels of the pair take their value.
                    const int v = lo(X, Y);
                    bool same = true;
                    for (int64_t i = -1; i <= 1; ++i)
                        same = same && lo(X + i, Y - 1) == v && lo(X + i, Y) == v && lo(X + i, below) == v;
                    if (same) {
                        image.set(x, y, v);
                        if (x + 1 < width) image.set(x + 1, y, v);
                        continue;
                    }
                }
                for (int64_t xx = x; xx < std::min(x + 2, width); ++xx) {
                    if (dpon) {
                        const uint32_t index = deterministicPredictionIndex(xx, y, hi, lo);
                        const uint8_t entry = DeterministicPredictionTable[index];
                        if ((entry & 2) == 0) {
                            image.set(xx, y, entry);
                            continue;
                        }
                    }
                    const int a = tx == 0 ? hi(xx - 1, y - 1) : tx > 0 ? hi(xx - tx, y) : 0;
                    // The two low pixels on each of lines Y and `below` that the context
                    // sees: the parent and its left neighbour for an even column, the
                    // parent's right neighbour and the parent for an odd one.
                    const int64_t c = xx % 2 == 0 ? X : X + 1;
                    const uint32_t cx = hi(xx - 1, y) | hi(xx - 2, y) << 1 | hi(xx + 1, y - 1) << 2 |
                                        hi(xx, y - 1) << 3 | a << 4 | hi(xx, y - 2) << 5 | lo(c, Y) << 6 |
                                        lo(c - 1, Y) << 7 | lo(c, below) << 8 | lo(c - 1, below) << 9 |
                                        uint32_t(xx % 2) << 10 | uint32_t(y % 2) << 11;
                    image.set(xx, y, coder.decode(cx));
                }
            }
        }
    }

    // ---- Result -----------------------------------------------------------------

    void collectLayers(ReferenceResult& result) const {
        result.layers.resize(D_ + 1);
        for (uint32_t d = 0; d <= D_; ++d) {
            Image& layer = result.layers[d];
            layer.width = layerWidth(d);
            layer.height = layerHeight(d);
            layer.P = P_;
            layer.pixels.assign(size_t(layer.width) * layer.height, 0);
            for (uint32_t y = 0; y < layer.height; ++y)
                for (uint32_t x = 0; x < layer.width; ++x) {
                    uint32_t value = 0;
                    for (uint32_t p = 0; p < P_; ++p) value |= uint32_t(planes_[p][d].get(x, y)) << p;
                    layer.pixels[size_t(y) * layer.width + x] = value;
                }
        }
    }

    const std::vector<uint8_t>& file_;
    const ReferenceOptions options_;
    size_t pos_ = 0;

    uint32_t DL_ = 0, D_ = 0, P_ = 0, XD_ = 0, YD_ = 0, L0_ = 0, MX_ = 0;
    uint8_t order_ = 0, opt_ = 0;

    std::vector<std::vector<Bitmap>> planes_;      // [plane][layer]
    std::vector<std::vector<LayerState>> states_;  // [plane][layer]
    std::vector<AtMove> atMoves_;                  // for the stripe being decoded or beginning next
    uint32_t stripesEnded_ = 0;
    uint64_t decisions_ = 0;
};

}  // namespace

uint32_t referenceDpIndex(const Image& high, const Image& low, uint32_t x, uint32_t y) {
    auto pixel = [](const Image& image, int64_t px, int64_t py) {
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
        return image.at(uint32_t(px), uint32_t(py)) != 0 ? 1 : 0;
    };
    return deterministicPredictionIndex(
        x, y, [&](int64_t px, int64_t py) { return pixel(high, px, py); },
        [&](int64_t px, int64_t py) { return pixel(low, px, py); });
}

ReferenceResult referenceDecode(const std::vector<uint8_t>& file, const ReferenceOptions& options) {
    return Decoder(file, options).run();
}
