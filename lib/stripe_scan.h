// Where each stripe's data ends in a stream's bytes after its header, without
// decoding them: the marker segments followed across blocks, coded bytes passed
// over. The planes-on-threads decoder cuts the stream into each plane's stripes with
// it, and the encoder cuts each plane's coded stream into its stripes.
#pragma once

#include <cstdint>

#include "format/markers.h"

struct StripeScan {
    uint8_t marker[MAX_SEGMENT_HEAD_LENGTH];  // the segment head being collected
    uint8_t markerLength;
    uint32_t skip;         // bytes of a COMMENT's text still to pass over
};

enum ScanEvent : int {
    SCAN_MORE,        // every byte is taken: the stripe goes on in the next block
    SCAN_STRIPE_END,  // an SDNORM or SDRST was completed just before *at
    SCAN_STOP,        // a segment the decoder stops at ends just before *at: ABORT,
                      // NEWLEN, or a code that is not a marker
};

// Takes bytes[*at..count) until one of the events; *at is the first byte not taken.
ScanEvent scanStripeData(StripeScan* scan, const uint8_t* bytes, uint32_t count, uint32_t* at);
