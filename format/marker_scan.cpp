/*
 * Walks a stream from marker to marker without decoding it and records in a MarkerScan what it
 * holds and how it ends. scanMarkers loads the header's fields into a Scanner and starts run,
 * which skips coded data, reads each segment and counts ended stripe entities against the number
 * the current height needs. Once that number is reached, tail takes the COMMENT and NEWLEN
 * segments that follow. An accepted NEWLEN recomputes the needed number, so the goal can move
 * during the scan.
 */
#include "format/marker_scan.h"

#include <cstring>

#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"

namespace {

// How reading a segment ended: run reports Unknown as damage and Cut as a cut stream, while tail
// takes either as the start of trailing bytes.
enum class Piece { Whole, Cut, Unknown };

// The segment whose ESC is at bytes[at]: its code, length and parameters.
Piece readSegment(const uint8_t* bytes, size_t size, size_t at, ScanSegment* s) {
    // Both callers pass at < size, so this unsigned subtraction cannot wrap.
    if (size - at < 2) return Piece::Cut;
    *s = ScanSegment{};
    s->code = bytes[at + 1];
    s->offset = at;
    if (s->code != MARKER_STUFF && (s->code < MARKER_SDNORM || s->code > MARKER_COMMENT)) return Piece::Unknown;
    const size_t length = segmentHeadLength(s->code);
    if (size - at < length) return Piece::Cut;
    if (length >= NEWLEN_LENGTH) s->value = readBE32(bytes + at + 2);
    if (s->code == MARKER_ATMOVE) s->tx = int8_t(bytes[at + 6]);
    s->length = length;
    if (s->code == MARKER_COMMENT) {
        // The text length comes from the stream and may be as large as 2^32 - 1, so it is compared
        // with the bytes left after the head; the check above keeps that difference from wrapping.
        if (size - at - length < s->value) return Piece::Cut;
        s->length += s->value;
    }
    return Piece::Whole;
}

struct Scanner {
    const uint8_t* bytes;
    size_t size;
    MarkerScan* scan;
    ScanVisitor visitor;
    void* context;
    uint64_t perStripe;  // entities per stripe: layers x planes
    uint32_t L0, D;
    bool vlength;
    uint32_t mx;

    void visit(const ScanSegment& s) {
        if (visitor) visitor(context, s);
    }
    // Has to run at each change of height, because run compares against entities. With L0 32, D 0
    // and one plane, height 100 gives 4 stripes and 4 entities; a NEWLEN to 64 lowers both to 2.
    void setHeight(uint32_t height) {
        scan->height = height;
        scan->stripes = L0 != 0 ? stripeCountFor(height, D, L0) : 0;  // (no header that is accepted has L0 0)
        scan->entities = uint64_t(scan->stripes) * perStripe;
    }
    void damaged(const ScanSegment& s, ScanFault fault) {
        visit(s);
        scan->ending = StreamEnding::Damaged;
        scan->fault = fault;
        scan->faultAt = s.offset;
        scan->streamEnd = s.offset;
    }
    // A NEWLEN judged as the decoder judges it. False when refused (the scan ends).
    bool newlen(const ScanSegment& s) {
        if (!isNewlenAccepted(s.value, scan->height, vlength)) {
            damaged(s, ScanFault::NewlenRefused);
            return false;
        }
        scan->newlens += 1;
        scan->newlenValue = s.value;
        scan->newlenAt = s.offset;
        scan->newlenAfterImage = s.afterImage;
        setHeight(s.value);
        // Called after the update, so a visitor that looks at the scan finds the new height in
        // place.
        visit(s);
        return true;
    }
    void comment(const ScanSegment& s) {
        scan->comments += 1;
        if (s.afterImage) scan->commentsAfterImage += 1;
        scan->commentBytes += s.value;
        if (s.offset == BIH_SIZE && s.length >= PALETTE_HEAD_LENGTH && isPaletteTag(bytes + s.offset))
            scan->palette = true;
        visit(s);
    }

    // After the last stripe: COMMENT and NEWLEN segments, whole, still belong to the stream.
    void tail(size_t at) {
        scan->imageEnd = at;
        for (;;) {
            // Moves past each accepted segment, so on Trailing it is left at the first byte that
            // does not belong to the stream.
            scan->streamEnd = at;
            if (at == size) {
                scan->ending = StreamEnding::Complete;
                return;
            }
            ScanSegment s;
            if (bytes[at] != MARKER_ESC || readSegment(bytes, size, at, &s) != Piece::Whole ||
                (s.code != MARKER_COMMENT && s.code != MARKER_NEWLEN)) {
                scan->ending = StreamEnding::Trailing;
                return;
            }
            s.afterImage = true;
            if (s.code == MARKER_NEWLEN) {
                // One the stream could not take is no part of it: the image stands.
                if (!isNewlenAccepted(s.value, scan->height, vlength)) {
                    scan->ending = StreamEnding::Trailing;
                    return;
                }
                newlen(s);
            } else {
                comment(s);
            }
            at += size_t(s.length);
        }
    }

    void run(size_t at) {
        int32_t atMovesHere = 0;   // ATMOVE segments since the last stripe's end
        bool codedSince = false;   // coded data since the last stripe's end
        for (;;) {
            // Tested before more bytes are read, because a NEWLEN may have lowered entities to
            // what has already ended.
            if (scan->entitiesEnded >= scan->entities) return tail(at);
            scan->streamEnd = size;
            if (at == size) {
                // A COMMENT or ATMOVE after a stripe's end leaves codedSince false, so bytes
                // ending there still give Stripe; one coded byte makes it Cut.
                scan->ending = scan->entitiesEnded > 0 && !codedSince ? StreamEnding::Stripe : StreamEnding::Cut;
                return;
            }
            const void* esc = std::memchr(bytes + at, MARKER_ESC, size - at);
            const size_t next = esc ? size_t(static_cast<const uint8_t*>(esc) - bytes) : size;
            if (next != at) codedSince = true;
            at = next;
            if (at == size) continue;
            ScanSegment s;
            const Piece piece = readSegment(bytes, size, at, &s);
            if (piece == Piece::Unknown) return damaged(s, ScanFault::UnknownMarker);
            if (piece == Piece::Cut) {
                scan->ending = StreamEnding::Cut;
                return;
            }
            at += size_t(s.length);
            switch (s.code) {
                // A stuffed ESC is itself coded data, even when no other coded byte came before
                // it.
                case MARKER_STUFF: codedSince = true; break;
                case MARKER_SDNORM:
                case MARKER_SDRST:
                    scan->entitiesEnded += 1;
                    if (s.code == MARKER_SDRST) scan->resets += 1;
                    atMovesHere = 0;
                    codedSince = false;
                    visit(s);
                    if (scan->entitiesEnded >= scan->entities) scan->imageEnd = at;
                    break;
                case MARKER_ABORT:
                    visit(s);
                    scan->ending = StreamEnding::Aborted;
                    scan->streamEnd = at;
                    return;
                case MARKER_NEWLEN:
                    if (!newlen(s)) return;
                    break;
                case MARKER_ATMOVE: {
                    // The 65th ATMOVE since a stripe's end is refused here, before it is added to
                    // atMoves.
                    if (++atMovesHere > AT_MOVES_MAX) return damaged(s, ScanFault::AtMoveCount);
                    if (!isAtMoveOffsetAccepted(s.tx, mx)) return damaged(s, ScanFault::AtMoveOffset);
                    scan->atMoves += 1;
                    const uint32_t reach = uint32_t(s.tx < 0 ? -s.tx : s.tx);
                    if (reach > scan->atMoveFarthest) scan->atMoveFarthest = reach;
                    visit(s);
                    break;
                }
                case MARKER_COMMENT: comment(s); break;
            }
        }
    }
};

}  // namespace

void scanMarkers(const uint8_t* bytes, size_t size, MarkerScan* scan, ScanVisitor visitor, void* context) {
    *scan = MarkerScan{};
    const uint8_t* h = bytes;
    Scanner scanner{bytes, size, scan, visitor, context, 0, readBE32(h + BIH_L0), h[BIH_D],
                    (h[BIH_OPTIONS] & OPT_VLENGTH) != 0, h[BIH_MX]};
    // Layers DL to D inclusive, times planes: D 2, DL 0 and P 4 give 12. It must be set before
    // setHeight, which multiplies by it.
    scanner.perStripe = (uint64_t(h[BIH_D]) - h[BIH_DL] + 1) * h[BIH_P];
    scanner.setHeight(readBE32(h + BIH_YD));
    size_t at = BIH_SIZE;
    // A private deterministic-prediction table right after the header is no segment.
    if ((h[BIH_OPTIONS] & OPT_DPPRIV) != 0 && (h[BIH_OPTIONS] & OPT_DPLAST) == 0) at += PRIVATE_DP_TABLE_BYTES;
    // With a private table, at is 20 + 1728 = 1748; a stream shorter than that must stop here,
    // since run subtracts at from size unsigned.
    if (at > size) {
        scan->ending = StreamEnding::Cut;
        scan->dataStart = scan->streamEnd = size;
        return;
    }
    scan->dataStart = at;
    scanner.run(at);
}
