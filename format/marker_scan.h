// The one scan of a stream's marker segments, for every face that tells what a stream
// in memory holds without decoding it (the library's info, the tool's survey). An ESC
// byte in coded data is always followed by STUFF, so every other ESC starts a marker
// segment, and a segment's parameters (a COMMENT's text too) are passed over by their
// length. The scan reports facts: how the stream ends and where, the stripe data
// entities ended and needed, NEWLEN, comments, ATMOVEs. The words are the faces'.
//
// The stream's rules as the library's decoder applies them: the image is complete once
// the stripe data entities of its height (NEWLEN may lower it) have ended; COMMENT and
// NEWLEN segments right after that still belong to the stream (a NEWLEN there sets the
// height as any other does: the rows past it are not part of the image); the first
// bytes that are neither start what trails the stream.
#pragma once

#include <cstddef>
#include <cstdint>

enum class StreamEnding : uint8_t {
    Complete,  // the image is complete and the stream is all the bytes
    Trailing,  // the image is complete; bytes that are not part of the stream follow
    Stripe,    // the bytes end right after a stripe's end marker, before the image is complete
    Cut,       // the bytes end inside a stripe's data or a marker segment
    Aborted,   // an ABORT segment ends the stream
    Damaged,   // a marker segment the decoder refuses (fault, faultAt)
};

enum class ScanFault : uint8_t {
    None,
    UnknownMarker,   // ESC followed by a code that is no marker of the format
    NewlenRefused,   // no VLENGTH, a height of 0, or above the height so far
    AtMoveCount,     // more ATMOVE segments before one stripe's end than a decoder holds
    AtMoveOffset,    // an offset beyond the header's MX
};

// One marker segment other than STUFF, as the scan meets it.
struct ScanSegment {
    uint8_t code;       // MARKER_*
    uint64_t offset;    // of its ESC byte
    uint64_t length;    // of the whole segment, a COMMENT's text included
    uint32_t value;     // NEWLEN: the height; ATMOVE: the row; COMMENT: the text's length
    int32_t tx;         // ATMOVE: the offset
    bool afterImage;    // after the last stripe data entity the image needs
};
using ScanVisitor = void (*)(void* context, const ScanSegment& segment);

struct MarkerScan {
    StreamEnding ending;
    ScanFault fault;
    uint64_t faultAt;        // Damaged: the refused segment's ESC
    uint64_t dataStart;      // after the header (and a private deterministic-prediction table)
    uint64_t imageEnd;       // after the last stripe's end marker, once the image is complete
    uint64_t streamEnd;      // what trails the stream starts here (the whole size unless Trailing)
    uint32_t height;         // the header's, or the last NEWLEN's
    uint32_t stripes;        // stripes per layer at that height
    uint64_t entities;       // stripe data entities the image needs: stripes x layers x planes
    uint64_t entitiesEnded;  // ended by SDNORM or SDRST
    uint32_t resets;         // of them, ended by SDRST
    bool palette;            // the toolkit's palette segment right after the header
    uint32_t newlens;
    uint32_t newlenValue;    // the last NEWLEN's height
    uint64_t newlenAt;       // its ESC
    bool newlenAfterImage;   // it came after the last stripe the header's height gives
    uint32_t comments;
    uint32_t commentsAfterImage;
    uint64_t commentBytes;   // their texts' lengths, summed
    uint32_t atMoves;
    uint32_t atMoveFarthest;  // the largest |tx| of an ATMOVE
};

// Scans bytes[0..size), a stream whose 20-byte header is there and has been accepted.
// visitor (optional) sees each marker segment other than STUFF in order, up to the end
// of the stream (the refused one included).
void scanMarkers(const uint8_t* bytes, size_t size, MarkerScan* scan, ScanVisitor visitor = nullptr,
                 void* context = nullptr);
