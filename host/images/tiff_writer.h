// Writing a TIFF file of bi-level JBIG pages (classic TIFF, little-endian), one strip
// a page: the header, then for each page its strip (written by the caller straight to
// the output) followed by its directory. The directories are linked, and the pages'
// count filled in, by writing back into the file: the output must be seekable.
#pragma once

#include <cstdint>
#include <vector>

#include "host/files/output_target.h"
#include "host/images/resolution.h"

struct TiffPageOut {
    uint32_t width = 0, height = 0;
    uint32_t compression = 0;  // TIFF_JBIG or TIFF_JBIG_FAX
    Resolution resolution;     // known: every page carries one
    uint64_t stripOffset = 0, stripBytes = 0;
};

class TiffWriter {
public:
    // Writes the header to out (open and seekable). Throws Failure naming OUT.
    explicit TiffWriter(OutputTarget& out);
    // Where the next strip starts.
    uint64_t position() const { return position_; }
    // The caller wrote `bytes` bytes of a strip to out.
    void advance(uint64_t bytes) { position_ += bytes; }
    // The page whose strip the caller has just written: its directory, linked from
    // the one before (or the header). Throws Failure naming OUT.
    void addPage(const TiffPageOut& page);
    // Every page's PageNumber tells the count. The file is not committed.
    void finish();
    uint32_t pages() const { return uint32_t(pageNumberAt_.size()); }

private:
    OutputTarget& out_;
    uint64_t position_ = 0;
    uint64_t linkAt_ = 4;                 // where the next directory's offset goes
    std::vector<uint64_t> pageNumberAt_;  // each page's PageNumber value
};
