/*
 * Walks a TIFF file's chain of directories and turns each into a TiffPage, without touching the
 * pixel data. Reader fetches numbers in the file's byte order and checks each against the end of
 * the file; readTiff collects the tags it knows, then checks size and strips once the whole
 * directory is read. Strip ranges are copied unchecked into the page, and tiffStripBytes checks
 * them when the bytes are wanted. Damage ends in a Failure, with no partial result.
 */
#include "host/images/tiff_reader.h"

#include <set>

#include "host/base/tool_errors.h"

namespace {

// The most pages a file is read for: far beyond any document, short of a loop's cost.
constexpr size_t MAX_PAGES = 65536;
// The count in a BigTIFF directory has 64 bits; this bound limits the work and keeps the offset
// arithmetic on entries small.
constexpr size_t MAX_ENTRIES = 4096;

enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, LONG8 = 16, IFD = 13, IFD8 = 18 };

// Returns 0 for an unknown type. Such an entry does no harm under a tag that is ignored, while
// value() refuses it where a number is needed.
uint32_t typeBytes(uint16_t type) {
    switch (type) {
        case BYTE: case ASCII: case 6: case 7: return 1;
        case SHORT: case 8: return 2;
        case LONG: case IFD: case 9: case 11: return 4;
        case RATIONAL: case 10: case 12: case LONG8: case 17: case IFD8: return 8;
        default: return 0;
    }
}

// Keeps references to the bytes and the name, so both must outlive it. The two flags must be set
// from the header before directories are read, as they decide byte order and field widths.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, const std::string& name) : b_(bytes), name_(name) {}
    bool big = false;
    bool bigTiff = false;

    [[noreturn]] void fail(const std::string& what) const { throw Failure(name_ + ": " + what + "; not a readable TIFF file"); }
    // Comparing at first keeps the subtraction from wrapping; at + size could overflow with
    // offsets from a damaged file.
    bool fits(uint64_t at, uint64_t size) const { return at <= b_.size() && size <= b_.size() - at; }
    uint64_t number(uint64_t at, uint32_t size) const {
        if (!fits(at, size)) fail("a value lies beyond the end of the file");
        uint64_t v = 0;
        for (uint32_t i = 0; i < size; ++i) {
            // Takes the most significant byte first in either order: little-endian 2A 00 is read
            // as 00, then 2A, and gives 42. size is at most 8.
            const uint64_t byte = b_[size_t(at + (big ? i : size - 1 - i))];
            v = v << 8 | byte;
        }
        return v;
    }
    uint64_t offsetAt(uint64_t at) const { return number(at, bigTiff ? 8 : 4); }

    // One directory entry: its tag, type, count and where its values are.
    struct Entry {
        uint16_t tag = 0, type = 0;
        uint64_t count = 0, at = 0;
    };
    // A classic entry has 12 bytes: tag, type, a 4-byte count and a 4-byte field. In BigTIFF count
    // and field have 8 bytes each, 20 in all.
    Entry entry(uint64_t at) const {
        Entry e;
        e.tag = uint16_t(number(at, 2));
        e.type = uint16_t(number(at + 2, 2));
        e.count = bigTiff ? number(at + 4, 8) : number(at + 4, 4);
        const uint64_t inlineAt = at + (bigTiff ? 12 : 8);
        const uint64_t size = uint64_t(typeBytes(e.type)) * e.count;
        // Up to 2^40 values of at most 8 bytes come to 2^43, so a size that passes here has not
        // wrapped round to look small.
        if (typeBytes(e.type) != 0 && e.count > (uint64_t(1) << 40)) fail("an entry counts too many values");
        // Values that fit the field stand in it; otherwise it holds their offset. Two SHORTs fit
        // in classic TIFF, while a RATIONAL fits only in BigTIFF. The range itself is checked when
        // a value is read.
        e.at = size <= (bigTiff ? 8u : 4u) ? inlineAt : offsetAt(inlineAt);
        return e;
    }
    // Value i of an integer entry (BYTE, SHORT, LONG, LONG8, IFD).
    uint64_t value(const Entry& e, uint64_t i) const {
        const uint32_t size = typeBytes(e.type);
        if (i >= e.count || (e.type != BYTE && e.type != SHORT && e.type != LONG && e.type != LONG8 && e.type != IFD &&
                             e.type != IFD8))
            fail("tag " + std::to_string(e.tag) + " has no number where one is needed");
        return number(e.at + i * size, size);
    }
    const std::vector<uint8_t>& b_;
    const std::string& name_;
};

// Refuses rather than cuts off: a LONG8 width of 2^32 + 1 would otherwise become 1.
uint32_t narrow(const Reader& r, uint64_t v, const char* what) {
    if (v > 0xFFFFFFFFu) r.fail(std::string(what) + " is too large");
    return uint32_t(v);
}

}  // namespace

uint32_t TiffPage::stripRows(size_t i) const {
    // In 64 bits, as the product can exceed 32. With 100 rows in strips of 32, strip 3 starts at
    // row 96 and has 4 rows; strip 4 would start past the end and has 0.
    const uint64_t first = uint64_t(i) * rowsPerStrip;
    if (first >= height) return 0;
    const uint64_t left = height - first;
    return uint32_t(left < rowsPerStrip ? left : rowsPerStrip);
}

// The two letters give the byte order and the number after them, 42 or 43 for BigTIFF, must be
// stored in that order.
bool looksLikeTiff(const uint8_t* b, size_t size) {
    if (size < 4) return false;
    if (b[0] == 'I' && b[1] == 'I') return (b[2] == 42 || b[2] == 43) && b[3] == 0;
    if (b[0] == 'M' && b[1] == 'M') return b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return false;
}

TiffFile readTiff(const std::vector<uint8_t>& bytes, const std::string& name) {
    Reader r(bytes, name);
    if (!looksLikeTiff(bytes.data(), bytes.size())) r.fail("no TIFF header");
    // The byte order has to be set before the first number is read, and the version before any
    // offset.
    r.big = bytes[0] == 'M';
    r.bigTiff = r.number(2, 2) == 43;
    uint64_t next = 0;
    if (r.bigTiff) {
        // Entries and links are read with 8-byte offsets, so a header that declares another size
        // cannot be followed.
        if (r.number(4, 2) != 8 || r.number(6, 2) != 0) r.fail("a BigTIFF header of another offset size");
        next = r.number(8, 8);
    } else {
        next = r.number(4, 4);
    }
    TiffFile file;
    file.bigEndian = r.big;
    file.bigTiff = r.bigTiff;
    // Offsets of the directories visited so far; meeting one again means the chain would never
    // end.
    std::set<uint64_t> seen;
    while (next != 0) {
        if (file.pages.size() >= MAX_PAGES) r.fail("more than " + std::to_string(MAX_PAGES) + " pages");
        if (!seen.insert(next).second) r.fail("its directories form a loop");
        TiffPage page;
        page.number = uint32_t(file.pages.size() + 1);
        const std::string where = "page " + std::to_string(page.number);
        const uint64_t entries = r.bigTiff ? r.number(next, 8) : r.number(next, 2);
        if (entries > MAX_ENTRIES) r.fail(where + " has " + std::to_string(entries) + " tags");
        const uint64_t first = next + (r.bigTiff ? 8 : 2);
        const uint32_t entrySize = r.bigTiff ? 20 : 12;
        bool widthGiven = false, heightGiven = false, rowsGiven = false;
        std::vector<uint64_t> offsets, counts;
        uint64_t xres[2] = {0, 0}, yres[2] = {0, 0};
        // Inches, TIFF's default when the tag is absent.
        uint32_t unit = 2;
        for (uint64_t i = 0; i < entries; ++i) {
            const Reader::Entry e = r.entry(first + i * entrySize);
            // An entry without values counts as absent; reading its first value would reject the
            // file even for an optional tag.
            if (e.count == 0) continue;
            switch (e.tag) {
                case 254: page.subfileType = narrow(r, r.value(e, 0), "NewSubfileType"); break;
                case 256: page.width = narrow(r, r.value(e, 0), "the width"); widthGiven = true; break;
                case 257: page.height = narrow(r, r.value(e, 0), "the height"); heightGiven = true; break;
                // Only the first sample's depth is kept: 8, 8, 8 gives 8.
                case 258: page.bitsPerSample = narrow(r, r.value(e, 0), "BitsPerSample"); break;
                case 259: page.compression = narrow(r, r.value(e, 0), "Compression"); break;
                case 262: page.photometric = narrow(r, r.value(e, 0), "PhotometricInterpretation"); break;
                case 266: page.fillOrder = narrow(r, r.value(e, 0), "FillOrder"); break;
                case 277: page.samplesPerPixel = narrow(r, r.value(e, 0), "SamplesPerPixel"); break;
                case 278: page.rowsPerStrip = narrow(r, r.value(e, 0), "RowsPerStrip"); rowsGiven = true; break;
                case 296: unit = narrow(r, r.value(e, 0), "ResolutionUnit"); break;
                case 297:
                    // Both numbers are needed; with a single value the tag is treated as not
                    // given.
                    page.pageNumberGiven = e.count >= 2;
                    if (page.pageNumberGiven) {
                        page.pageNumber = narrow(r, r.value(e, 0), "PageNumber");
                        page.pageCount = narrow(r, r.value(e, 1), "PageNumber");
                    }
                    break;
                case 273:
                case 279: {
                    // Each value takes at least one byte, so a larger count must be false.
                    // Checking first avoids a huge allocation in resize.
                    if (e.count > bytes.size()) r.fail(where + " names more strips than the file has bytes");
                    std::vector<uint64_t>& list = e.tag == 273 ? offsets : counts;
                    list.resize(size_t(e.count));
                    for (uint64_t k = 0; k < e.count; ++k) list[size_t(k)] = r.value(e, k);
                    break;
                }
                case 282:
                case 283:
                    // Resolution is optional, so another type is passed over instead of failing
                    // the page. The numerator comes first, then the denominator.
                    if (e.type == RATIONAL) {
                        uint64_t* v = e.tag == 282 ? xres : yres;
                        v[0] = r.number(e.at, 4);
                        v[1] = r.number(e.at + 4, 4);
                    }
                    break;
                default: break;
            }
        }
        if (!widthGiven || !heightGiven || page.width == 0 || page.height == 0)
            r.fail(where + " has no size");
        // Writers may give a huge value to mean one strip for the page. Clamping to the height
        // covers that and keeps the divisor below from being 0.
        if (!rowsGiven || page.rowsPerStrip == 0 || page.rowsPerStrip > page.height) page.rowsPerStrip = page.height;
        // Rounded up: 100 rows in strips of 32 make (100 + 31) / 32 = 4 strips.
        const uint64_t stripCount = (uint64_t(page.height) + page.rowsPerStrip - 1) / page.rowsPerStrip;
        // Offsets and sizes are paired by index, so the lists must have the same length.
        if (offsets.empty() || offsets.size() != counts.size())
            r.fail(where + " has " + std::to_string(offsets.size()) + " strip offsets and " +
                   std::to_string(counts.size()) + " strip sizes");
        if (offsets.size() < stripCount)
            r.fail(where + " has " + std::to_string(offsets.size()) + " strips for " + std::to_string(stripCount) +
                   " of " + std::to_string(page.rowsPerStrip) + " rows");
        // Strips beyond those the height needs are dropped.
        for (size_t k = 0; k < size_t(stripCount); ++k) page.strips.push_back({offsets[k], counts[k]});
        // Both axes need a nonzero numerator and denominator, which keeps the rule den > 0;
        // otherwise, or with a unit that is neither inch nor centimetre, the resolution stays
        // unknown.
        if ((unit == 2 || unit == 3) && xres[0] != 0 && xres[1] != 0 && yres[0] != 0 && yres[1] != 0) {
            page.resolution.unit = unit == 2 ? Resolution::Unit::Inch : Resolution::Unit::Centimetre;
            page.resolution.xNum = uint32_t(xres[0]);
            page.resolution.xDen = uint32_t(xres[1]);
            page.resolution.yNum = uint32_t(yres[0]);
            page.resolution.yDen = uint32_t(yres[1]);
        }
        file.pages.push_back(std::move(page));
        // The link follows the last entry: a classic directory at 8 with 15 entries has it at 8 +
        // 2 + 180 = 190. A link of 0 ends the chain.
        next = r.offsetAt(first + entries * entrySize);
    }
    // Reached when the header's own offset is 0.
    if (file.pages.empty()) r.fail("no page");
    return file;
}

// For messages only: some names stand for two codes, so a name does not lead back to its number.
std::string tiffCompressionName(uint32_t compression) {
    switch (compression) {
        case 1: return "uncompressed";
        case 2: return "CCITT modified Huffman";
        case 3: return "CCITT G3";
        case 4: return "CCITT G4";
        case 5: return "LZW";
        case 6: case 7: return "JPEG";
        case 8: case 32946: return "Deflate";
        case TIFF_JBIG_FAX: return "JBIG (fax profile)";
        case 10: return "JBIG2 or mixed raster";
        case 32773: return "PackBits";
        case TIFF_JBIG: return "JBIG";
        case 34712: return "JPEG 2000";
        default: return "compression " + std::to_string(compression);
    }
}

const uint8_t* tiffStripBytes(const std::vector<uint8_t>& bytes, const TiffPage& page, size_t strip,
                              const std::string& name) {
    // strip counts from 0 and must be below page.strips.size(); the message counts from 1.
    const TiffStrip& s = page.strips[strip];
    // The offset is compared first, so the subtraction cannot wrap, as offset + bytes could.
    if (s.offset > bytes.size() || s.bytes > bytes.size() - s.offset)
        throw Failure(name + ": page " + std::to_string(page.number) + ": strip " + std::to_string(strip + 1) +
                      " lies beyond the end of the file");
    // Points into bytes, so it holds only while that vector lives and is not resized.
    return bytes.data() + s.offset;
}
