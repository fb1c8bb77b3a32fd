#include "host/codec/jbig_survey.h"

#include <cstdio>
#include <cstring>

#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"
#include "host/base/wording.h"

namespace {

// The file through the kernel, as the module reads it, a block at a time.
class KernelReader {
public:
    explicit KernelReader(const std::string& path) : handle_(krnOpen(path.c_str(), KRN_READ_FLAGS, KRN_MODE_READ)) {
        buffer_.resize(1 << 16);
    }
    ~KernelReader() {
        if (handle_ >= 0) krnClose(handle_);
    }
    KernelReader(const KernelReader&) = delete;
    KernelReader& operator=(const KernelReader&) = delete;
    bool ok() const { return handle_ >= 0; }
    uint64_t offset() const { return offset_; }

    int get() {
        if (pos_ == end_ && !fill()) return -1;
        ++offset_;
        return buffer_[pos_++];
    }
    // Up to n bytes from here, left to be read.
    size_t peek(uint8_t* out, size_t n) {
        if (end_ - pos_ < n) fill();
        const size_t have = end_ - pos_ < n ? end_ - pos_ : n;
        std::memcpy(out, buffer_.data() + pos_, have);
        return have;
    }
    // Skips n bytes; the number skipped (fewer at the end).
    uint64_t skip(uint64_t n) {
        uint64_t done = 0;
        while (done < n) {
            if (pos_ == end_ && !fill()) break;
            const uint64_t k = end_ - pos_ < n - done ? end_ - pos_ : n - done;
            pos_ += size_t(k);
            done += k;
        }
        offset_ += done;
        return done;
    }
    bool read(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const int c = get();
            if (c < 0) return false;
            out[i] = uint8_t(c);
        }
        return true;
    }
    // Skips bytes up to the next ESC; false at the end of the file.
    bool toNextEsc() {
        for (;;) {
            if (pos_ == end_ && !fill()) return false;
            const void* at = std::memchr(buffer_.data() + pos_, MARKER_ESC, end_ - pos_);
            const size_t next = at ? size_t(static_cast<const uint8_t*>(at) - buffer_.data()) : end_;
            offset_ += next - pos_;
            pos_ = next;
            if (at) return true;
        }
    }

private:
    // Keeps the bytes not read yet at the front and reads more after them.
    bool fill() {
        if (handle_ < 0) return false;
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        const int32_t n = krnRead(handle_, buffer_.data() + end_, uint32_t(buffer_.size() - end_));
        if (n <= 0) return false;
        end_ += size_t(n);
        return true;
    }

    int32_t handle_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
    uint64_t offset_ = 0;
};

std::string hexByte(uint32_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

// Stripe data entities of an image of `height` rows: stripes of L0 rows of the lowest
// layer, for every layer and plane.
uint64_t entitiesFor(const JbigHeader& h, uint32_t height) {
    const uint64_t lowestRows = ceilShift(height, h.layers - 1 - h.lowestLayer);
    const uint64_t stripes = (lowestRows + h.stripeRows - 1) / h.stripeRows;
    return stripes * (h.layers - h.lowestLayer) * h.bitsPerPixel;
}

// Rows of a one-layer, one-plane image that have been delivered once `entities`
// stripe data entities have ended. Other images deliver rows in an order of their
// own: none are counted, and a late NEWLEN in them is left to the loader to find.
uint64_t rowsEnded(const JbigHeader& h, uint64_t entities) {
    if (h.layers - h.lowestLayer != 1 || h.bitsPerPixel != 1) return 0;
    if (entities != 0 && h.stripeRows > UINT64_MAX / entities) return UINT64_MAX;
    return entities * h.stripeRows;
}

}  // namespace

bool readJbigHeader(const JbigInput& input, JbigHeader& header) {
    // The 20-byte header: DL, D, P, a fill byte of 0, XD, YD, L0, MX, MY, Order, Options.
    const std::vector<uint8_t> bytes = input.head(BIH_SIZE);
    if (bytes.size() < BIH_SIZE) return false;
    const uint32_t dl = bytes[BIH_DL], d = bytes[BIH_D], p = bytes[BIH_P];
    header.width = readBE32(&bytes[BIH_XD]);
    header.height = readBE32(&bytes[BIH_YD]);
    header.stripeRows = readBE32(&bytes[BIH_L0]);
    if (bytes[BIH_FILL] != 0 || dl > d || p == 0 || header.width == 0 || header.height == 0 ||
        header.stripeRows == 0 || (bytes[BIH_ORDER] & ~ORDER_BITS) != 0 || (bytes[BIH_OPTIONS] & ~OPTION_BITS) != 0)
        return false;
    header.bitsPerPixel = p;
    header.lowestLayer = dl;
    header.layers = d + 1;
    header.atMoveReach = bytes[BIH_MX];
    header.options = bytes[BIH_OPTIONS];
    return true;
}

bool surveyJbig(const JbigInput& input, const std::string& path, JbigSurvey& survey) {
    survey = JbigSurvey{};
    if (!readJbigHeader(input, survey.header)) return false;
    const JbigHeader& h = survey.header;
    KernelReader in(path);
    if (!in.ok()) return false;
    in.skip(BIH_SIZE);
    survey.fileBytes = input.size();
    survey.stripes = entitiesFor(h, h.height);
    auto cut = [&] {
        survey.ending = JbigSurvey::Ending::Cut;
        return true;
    };
    auto damaged = [&](uint64_t at, const std::string& what) {
        survey.ending = JbigSurvey::Ending::Damaged;
        survey.damage = "at byte " + std::to_string(at) + ", " + what;
        return true;
    };

    // What may stand between the header and the first stripe.
    if (h.bitsPerPixel <= 8) {
        uint8_t head[PALETTE_HEAD_LENGTH];
        if (in.peek(head, PALETTE_HEAD_LENGTH) == PALETTE_HEAD_LENGTH && isPaletteTag(head)) {
            const uint32_t lc = uint32_t(head[4]) << 8 | head[5];
            if (lc < 4) return damaged(BIH_SIZE, "a palette segment too short for its own head");
            const uint64_t length = COMMENT_HEAD_LENGTH + uint64_t(lc);
            if (in.skip(length) != length) return cut();
        }
    }
    const bool privateTable = (h.options & OPT_DPPRIV) && !(h.options & OPT_DPLAST);
    if (privateTable && in.skip(PRIVATE_DP_TABLE_BYTES) != PRIVATE_DP_TABLE_BYTES) return cut();
    survey.dataStart = in.offset();

    uint32_t height = h.height;
    uint32_t atMoves = 0;
    for (;;) {
        const uint64_t from = in.offset();
        if (!in.toNextEsc()) {
            if (in.offset() != from) survey.endsAtStripeEnd = false;  // coded data after the last marker
            return cut();
        }
        survey.endsAtStripeEnd = false;
        const uint64_t at = in.offset();
        in.get();
        const int code = in.get();
        if (code < 0) return cut();
        uint8_t value[6];
        switch (code) {
            case MARKER_STUFF: continue;
            case MARKER_SDNORM:
            case MARKER_SDRST:
                survey.endsAtStripeEnd = true;
                atMoves = 0;
                if (++survey.stripesEnded < survey.stripes) continue;
                break;
            case MARKER_ABORT: survey.ending = JbigSurvey::Ending::Aborted; return true;
            case MARKER_NEWLEN: {
                if (!in.read(value, 4)) return cut();
                const uint32_t rows = readBE32(value);
                if (!(h.options & OPT_VLENGTH))
                    return damaged(at, "a NEWLEN segment, which the header (no VLENGTH) does not allow");
                if (!isNewlenAccepted(rows, height, (h.options & OPT_VLENGTH) != 0))
                    return damaged(at, "a NEWLEN segment of " + counted(rows, "row") + " for an image of " +
                                           std::to_string(height));
                // The loader marks the last row as it delivers it: a NEWLEN after that row's
                // stripe has ended leaves the image without an end.
                if (rows <= rowsEnded(h, survey.stripesEnded))
                    return damaged(at, "a NEWLEN segment of " + counted(rows, "row") +
                                           " after the stripe of its last row");
                height = rows;
                survey.stripes = entitiesFor(h, height);
                continue;
            }
            case MARKER_ATMOVE: {
                if (!in.read(value, 6)) return cut();
                const int32_t tx = int8_t(value[4]);
                if (++atMoves > uint32_t(AT_MOVES_MAX)) return damaged(at, "a 65th ATMOVE segment in one stripe");
                if (!isAtMoveOffsetAccepted(tx, h.atMoveReach))
                    return damaged(at, "an ATMOVE segment that moves the adaptive pixel beyond MX");
                continue;
            }
            case MARKER_COMMENT: {
                if (!in.read(value, 4)) return cut();
                const uint64_t length = readBE32(value);
                if (in.skip(length) != length) return cut();
                continue;
            }
            default: return damaged(at, "ff " + hexByte(uint32_t(code)) + ", which is no JBIG marker");
        }
        break;  // the last stripe has ended
    }

    // After the image, COMMENT segments belong to the file; what is not one does not.
    survey.ending = JbigSurvey::Ending::Complete;
    for (;;) {
        survey.imageEnd = in.offset();
        uint8_t head[8];
        const size_t n = in.peek(head, sizeof head);
        if (n == 0) return true;
        if (n >= COMMENT_HEAD_LENGTH && head[0] == MARKER_ESC && head[1] == MARKER_COMMENT) {
            const uint64_t length = COMMENT_HEAD_LENGTH + uint64_t(readBE32(head + 2));
            if (in.skip(length) == length) continue;
            // A COMMENT cut short: bytes that are no part of the image after all.
            survey.trailing.assign(head, head + n);
            survey.trailingBytes = in.offset() - survey.imageEnd;
            return true;
        }
        survey.trailing.assign(head, head + n);
        survey.trailingBytes = in.skip(UINT64_MAX);
        return true;
    }
}

std::string endingVerdict(const JbigSurvey& survey) {
    switch (survey.ending) {
        case JbigSurvey::Ending::Complete: return "";
        case JbigSurvey::Ending::Cut: return "is cut";
        case JbigSurvey::Ending::Aborted: return "ends with an ABORT marker";
        case JbigSurvey::Ending::Damaged: return "is damaged";
    }
    return "";
}

std::string endingDetail(const JbigSurvey& survey) {
    const std::string count = std::to_string(survey.stripesEnded) + " of " + counted(survey.stripes, "stripe");
    switch (survey.ending) {
        case JbigSurvey::Ending::Complete: return "";
        case JbigSurvey::Ending::Cut:
            if (survey.fileBytes <= BIH_SIZE) return "it holds only its header";
            if (survey.endsAtStripeEnd) return "it ends after " + count;
            return "it does not end with a stripe end marker; " + count + (survey.stripesEnded == 1 ? " is" : " are") +
                   " complete";
        case JbigSurvey::Ending::Aborted: return count + " came before it";
        case JbigSurvey::Ending::Damaged: return survey.damage + "; " + count + " came before";
    }
    return "";
}

std::string trailingWarning(const JbigSurvey& survey) {
    if (survey.trailingBytes == 0) return "";
    std::string bytes;
    for (size_t i = 0; i < survey.trailing.size() && i < survey.trailingBytes; ++i)
        bytes += (i ? " " : "") + hexByte(survey.trailing[i]);
    if (survey.trailingBytes > survey.trailing.size()) bytes += " ...";
    return counted(survey.trailingBytes, "byte") + " after the end of the image (" + bytes + "), ignored";
}

namespace {

KernelMemoryFile headerAloneFile(const JbigInput& input) {
    std::vector<uint8_t> bytes = input.head(BIH_SIZE + PALETTE_HEAD_LENGTH);
    bytes.resize(BIH_SIZE + PALETTE_HEAD_LENGTH, 0);
    bytes.push_back(MARKER_ESC);
    bytes.push_back(MARKER_SDNORM);
    return KernelMemoryFile(KRN_MEMORY_FILE_PREFIX "header", bytes.data(), uint32_t(bytes.size()));
}

}  // namespace

HeaderAlone::HeaderAlone(const JbigInput& input) : file_(headerAloneFile(input)) {}
