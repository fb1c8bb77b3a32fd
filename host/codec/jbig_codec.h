// What the commands ask of a JBIG codec, whichever does the work: the library
// (library_codec.*, the default) or the toolkit's module through the kernel
// (module_codec.*, with --module). One input file per codec object: examine() keeps
// what the later calls need.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/tool_errors.h"
#include "host/files/input_source.h"
#include "host/images/host_bitmap.h"

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// How a stream ends, as a codec finds it. The words are the commands' (ending_words.cpp).
enum class StreamEnd : uint8_t {
    Complete,
    Cut,          // inside a stripe or a marker segment
    CutAtStripe,  // right after a stripe's end, before the last stripe
    HeaderOnly,   // nothing but the header
    Aborted,      // an ABORT marker
    Damaged,      // a marker segment refused (damage, damageAt)
};
// What a refused marker segment is.
enum class Damage : uint8_t {
    None,
    UnknownMarker,         // ESC and a code no JBIG file has (damageValue: the code)
    ShortPalette,          // the toolkit's palette segment shorter than its own head
    NewlenWithoutVlength,  // a NEWLEN the header does not allow
    NewlenRefused,         // a NEWLEN of damageValue rows for an image of damageHeight
    NewlenAfterLastRow,    // a NEWLEN of damageValue rows after the stripe of its last row
    AtMoveCount,           // one ATMOVE more in a stripe than a decoder holds
    AtMoveReach,           // an ATMOVE beyond MX
};

// What a JBIG file offers, and how it ends: facts (codes, counts, positions).
struct JbigFacts {
    std::string formatName;
    uint32_t width = 0, height = 0, bitsPerPixel = 0;  // the full picture
    bool heightKnown = true;  // false: its header leaves the height to a NEWLEN that is not there
    // The picture's rows come once each, in order, at a height that stays: they may go
    // out as they come even where the output cannot seek.
    bool rowsInOrder = false;
    std::vector<Size> layers;  // smallest first
    StreamEnd end = StreamEnd::Complete;
    bool stripesCounted = false;  // stripesEnded is known (the module's survey counts them)
    uint64_t stripesEnded = 0;    // stripe data entities ended before the end
    uint64_t stripes = 0;         // as many as the image has
    Damage damage = Damage::None;
    uint64_t damageAt = 0;        // the refused segment's first byte
    uint32_t damageValue = 0, damageHeight = 0;
    uint64_t trailingBytes = 0;         // bytes after a complete image that are not part of it
    std::vector<uint8_t> trailingFirst;  // the first of them (up to 8)
    uint64_t imageBytes = 0;   // with trailing bytes: where they start (another image may)
    bool complete() const { return end == StreamEnd::Complete; }
    bool damaged() const { return end == StreamEnd::Damaged; }
};

// One intermediate pass of a progressive load: the image of one lower layer.
struct PassImage {
    uint32_t layer = 0;
    HostBitmap image;
};

struct LoadJob {
    uint32_t layer = 0;  // index into JbigFacts::layers
    uint32_t width = 0, height = 0;
    int32_t passes = 0;  // display passes asked for (-1 all); their images go to passImages
    std::vector<PassImage>* passImages = nullptr;
    uint64_t maxPixels = 0;  // a picture whose height is not known yet stops above it (0: none)
    uint32_t threads = 0;    // the library's threads for a gray picture's planes (0: the machine's cores)
    // Each row of the picture as it comes: packed, the file's bits per pixel, MSB first;
    // `last` when the codec marks it the last row (the height lowered by NEWLEN); the
    // palette the pixel values mean (4 bytes an entry; empty: none). Null: rows dropped.
    std::function<void(const uint8_t* row, uint32_t y, bool last, const std::vector<uint8_t>& palette)> row;
};

// How a load went, as decode and info --check judge it (judgeLoad, commands/).
struct LoadOutcome {
    bool ok = true;
    std::string failure;    // the codec's words when not ok, naming the file
    bool endedEarly = false;  // the failure is the way the stream ends: cut, or ABORT
    bool overLimit = false;   // the picture is larger than the limit the load was given
    int code = 0;           // the codec's own result code
    uint32_t width = 0, height = 0;
    uint32_t arrived = 0;   // rows that came
    uint32_t lastRow = 0;   // the picture's height, or the row after the one marked last
    bool layerBelowTop = false;
};

struct SaveJob {
    uint32_t layers = 0;        // 0: one layer at full size
    Size wanted;                // halve to about this size first (0 x 0: not asked)
    bool fax = false;           // the facsimile profile
    uint32_t rowsPerStripe = 0; // 0: the codec's choice
    uint32_t threads = 0;       // the library's threads for a gray picture's planes (0: the machine's cores)
    // Told of each row the codec takes, for a progress line.
    std::function<void(uint32_t y)> rowTaken;
};

class JbigCodec {
public:
    virtual ~JbigCodec() = default;
    // Fills facts; throws Failure naming the input when the codec cannot read it.
    virtual void examine(const JbigInput& input, JbigFacts& facts) = 0;
    // The layer a picture of about `wanted` is loaded from (0 = not given): its index.
    virtual uint32_t fitting(const JbigFacts& facts, Size wanted, const std::string& name) = 0;
    // Rows go to job.row as they come. Throws Failure only for what stops before loading.
    // A stream read as it arrives (a pipe) gets its ending in facts here.
    virtual LoadOutcome load(const JbigInput& input, JbigFacts& facts, const LoadJob& job) = 0;
    // Writes the bitmap to out (opened here when not yet), not committed: the size it
    // says in its header and the bytes written. Throws Failure naming OUT.
    struct Saved {
        Size size;
        uint64_t bytes = 0;
    };
    virtual Saved save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) = 0;
    // One layer of width x height one-bit rows (packed, 1 black) taken as next() gives
    // them, each once and in order, and encoded as they come: nothing holds the page.
    // The codecs that cannot (the module reads a whole bitmap) say so: streams() false.
    virtual bool streams() const { return false; }
    virtual Saved saveRows(uint32_t width, uint32_t height, const SaveJob& job,
                           const std::function<void(uint8_t* row)>& next, OutputTarget& out) {
        (void)width, (void)height, (void)job, (void)next;
        throw Failure(out.name() + ": this codec encodes whole images only");
    }
};
