/*
 * Works as a small state machine whose place is kept in StripeScan: pass over comment text, search
 * for an ESC, read the code after it, then collect the rest of that segment's head. Since skip and
 * markerLength outlive the call, a segment may be cut between blocks at any byte, provided the
 * same StripeScan comes back with the next block.
 */
#include "lib/stripe_scan.h"

#include <cstring>

#include "format/header.h"
#include "format/markers.h"

ScanEvent scanStripeData(StripeScan* scan, const uint8_t* bytes, uint32_t count, uint32_t* at) {
    uint32_t i = *at;
    ScanEvent event = SCAN_MORE;
    while (i < count) {
        if (scan->skip > 0) {
            // The text may outrun the block: with skip 10 and 4 bytes left, k is 4 and the next
            // call still passes over 6.
            const uint32_t k = count - i < scan->skip ? count - i : scan->skip;
            i += k;
            scan->skip -= k;
            continue;
        }
        if (scan->markerLength == 0) {
            const void* esc = std::memchr(bytes + i, MARKER_ESC, count - i);
            if (!esc) {
                i = count;
                break;
            }
            i = uint32_t(static_cast<const uint8_t*>(esc) - bytes) + 1;
            scan->marker[0] = MARKER_ESC;
            scan->markerLength = 1;
            continue;
        }
        if (scan->markerLength == 1) {
            const uint8_t code = bytes[i++];
            scan->marker[1] = code;
            scan->markerLength = 2;
            if (code == MARKER_STUFF) {
                scan->markerLength = 0;
                continue;
            }
            if (code == 0x01 || code > MARKER_COMMENT) {
                event = SCAN_STOP;
                break;
            }
        }
        // Read back from marker, since the code may have come in an earlier block.
        const uint8_t code = scan->marker[1];
        const uint32_t length = segmentHeadLength(code);
        while (scan->markerLength < length && i < count) scan->marker[scan->markerLength++] = bytes[i++];
        if (scan->markerLength < length) break;
        scan->markerLength = 0;
        if (code == MARKER_SDNORM || code == MARKER_SDRST) {
            event = SCAN_STRIPE_END;
            break;
        }
        if (code == MARKER_ABORT || code == MARKER_NEWLEN) {
            event = SCAN_STOP;
            break;
        }
        if (code == MARKER_COMMENT) scan->skip = readBE32(scan->marker + 2);
    }
    *at = i;
    return event;
}
