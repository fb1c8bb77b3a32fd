// What the commands ask of a JBIG codec, whichever does the work: the library
// (library_codec.*, the default) or the toolkit's module through the kernel
// (module_codec.*, with --module). One input file per codec object: examine() keeps
// what the later calls need.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/images/host_bitmap.h"
#include "host/files/input_source.h"

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// What a JBIG file offers, and how it ends.
struct JbigFacts {
    std::string formatName;
    uint32_t width = 0, height = 0, bitsPerPixel = 0;  // the full picture
    bool heightKnown = true;  // false: its header leaves the height to a NEWLEN that is not there
    // The picture's rows come once each, in order, at a height that stays: they may go
    // out as they come even where the output cannot seek.
    bool rowsInOrder = false;
    std::vector<Size> layers;  // smallest first
    std::string ending;        // empty when complete; else "is cut", "ends with an ABORT marker", ...
    std::string endingDetail;  // "it ends after 5 of 21 stripes", ...
    std::string trailing;      // "3 bytes after the end of the image (...), ignored", or empty
    uint64_t imageBytes = 0;   // with trailing bytes: where they start (another image may)
    bool complete() const { return ending.empty(); }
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

// How a load went, as decode and info --check judge it.
struct LoadOutcome {
    bool ok = true;
    std::string failure;    // the codec's words when not ok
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

// How the tool says things: a line on standard error unless quiet.
using NoteFn = std::function<void(const std::string&)>;

class JbigCodec {
public:
    virtual ~JbigCodec() = default;
    // Fills facts; throws Failure naming the input when the codec cannot read it.
    virtual void examine(const JbigInput& input, JbigFacts& facts) = 0;
    // The layer a picture of about `wanted` is loaded from (0 = not given): its index.
    virtual uint32_t fitting(const JbigFacts& facts, Size wanted, const std::string& name) = 0;
    // Rows go to job.row as they come. Throws Failure only for what stops before loading.
    virtual LoadOutcome load(const JbigInput& input, const JbigFacts& facts, const LoadJob& job) = 0;
    // Decode's verdict: returns for a complete picture (after notes about bytes after the
    // image, or a damaged file whose asked-for layer is complete); otherwise throws Failure
    // naming the file, the ending and the rows. `wrote`: rows went to an output.
    virtual void judge(const NoteFn& note, const std::string& name, const JbigFacts& facts,
                       const LoadOutcome& outcome, bool wrote) = 0;
    // Writes the bitmap to out (opened here when not yet), not committed: the size it
    // says in its header and the bytes written. Throws Failure naming OUT.
    struct Saved {
        Size size;
        uint64_t bytes = 0;
    };
    virtual Saved save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) = 0;
};
