// How a stream ends, in the words of the tool's messages, from the facts a codec gives.
#include <cstdio>

#include "format/limits.h"
#include "host/commands/jbigtool.h"

namespace {

// The vector may hold only the first of total bytes; the dots tell that more follow. Bytes 00 ff
// with a total of 5 give "00 ff ...".
std::string hex(const std::vector<uint8_t>& bytes, uint64_t total) {
    std::string text;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < total; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        text += (i ? " " : "") + std::string(b);
    }
    return text + (total > bytes.size() ? " ..." : "");
}

// What damageValue means depends on the kind of damage: the marker's second byte for an unknown
// marker, a number of rows for the NEWLEN cases.
std::string damageWords(const JbigFacts& f) {
    const std::string at = "at byte " + std::to_string(f.damageAt) + ", ";
    switch (f.damage) {
        case Damage::None: return "";
        case Damage::UnknownMarker: return at + "ff " + hex({uint8_t(f.damageValue)}, 1) + ", which is no JBIG marker";
        case Damage::ShortPalette: return at + "a palette segment too short for its own head";
        case Damage::NewlenWithoutVlength: return at + "a NEWLEN segment, which the header (no VLENGTH) does not allow";
        case Damage::NewlenRefused:
            return at + "a NEWLEN segment of " + counted(f.damageValue, "row") + " for an image of " +
                   std::to_string(f.damageHeight);
        case Damage::NewlenAfterLastRow:
            return at + "a NEWLEN segment of " + counted(f.damageValue, "row") + " after the stripe of its last row";
        case Damage::AtMoveCount:
            return at + "a " + std::to_string(AT_MOVES_MAX + 1) + "th ATMOVE segment in one stripe";
        case Damage::AtMoveReach: return at + "an ATMOVE segment that moves the adaptive pixel beyond MX";
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return "";
}

}  // namespace

// The words follow a file name, as in "a.jbg is cut". Empty means that the stream is complete, and
// the three ways of stopping early share one verdict, which endingDetail tells apart.
std::string endingVerdict(const JbigFacts& f) {
    switch (f.end) {
        case StreamEnd::Complete: return "";
        case StreamEnd::Cut:
        case StreamEnd::CutAtStripe:
        case StreamEnd::HeaderOnly: return "is cut";
        case StreamEnd::Aborted: return "ends with an ABORT marker";
        case StreamEnd::Damaged: return "is damaged";
    }
    return "";
}

std::string endingDetail(const JbigFacts& f) {
    // Comes before the stripe counts, since this answer is the same whether or not the codec
    // counted.
    if (f.end == StreamEnd::HeaderOnly) return "it holds only its header";
    if (!f.stripesCounted) {
        // What a codec that does not count the stripes ended can say.
        switch (f.end) {
            case StreamEnd::Cut: return "it ends inside a stripe";
            case StreamEnd::CutAtStripe:
                // Only the total is known here, so the message does not say how many stripes came.
                return "it ends after a complete stripe, before the last of its " + counted(f.stripes, "stripe");
            case StreamEnd::Aborted: return "before the image is complete";
            case StreamEnd::Damaged: return damageWords(f);
            default: return "";
        }
    }
    // With 2 of 5 stripes ended, a cut stream reads "it does not end with a stripe end marker; 2
    // of 5 stripes are complete". The verb follows the stripes ended, not the total, so 1 of 5
    // takes "is".
    const std::string count = std::to_string(f.stripesEnded) + " of " + counted(f.stripes, "stripe");
    switch (f.end) {
        case StreamEnd::Cut:
            return "it does not end with a stripe end marker; " + count + (f.stripesEnded == 1 ? " is" : " are") +
                   " complete";
        case StreamEnd::CutAtStripe: return "it ends after " + count;
        case StreamEnd::Aborted: return count + " came before it";
        case StreamEnd::Damaged: return damageWords(f) + "; " + count + " came before";
        // A complete stream has no detail, just as it has no verdict.
        default: return "";
    }
}

std::string trailingWords(const JbigFacts& f) {
    if (f.trailingBytes == 0) return "";
    // The count covers all the trailing bytes, while hex shows only those kept in trailingFirst: 3
    // zero bytes, all kept, appear as "00 00 00".
    return counted(f.trailingBytes, "byte") + " after the end of the image (" + hex(f.trailingFirst, f.trailingBytes) +
           "), ignored";
}
