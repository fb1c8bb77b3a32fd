#include "host/images/tiff_writer.h"

#include "host/base/tool_errors.h"
#include "host/images/tiff_reader.h"

namespace {

enum Type : uint16_t { SHORT = 3, LONG = 4, RATIONAL = 5 };

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value[2];  // SHORT and LONG values; RATIONAL: numerator and denominator
};

}  // namespace

TiffWriter::TiffWriter(OutputTarget& out) : out_(out) {
    std::vector<uint8_t> header = {'I', 'I', 42, 0};
    put32(header, 0);  // the first directory's offset, once it is written
    out_.write(header.data(), header.size());
    position_ = header.size();
}

void TiffWriter::addPage(const TiffPageOut& page) {
    const uint32_t unit = page.resolution.unit == Resolution::Unit::Centimetre ? 3 : 2;
    // Tags in ascending order, as readers expect.
    const Entry entries[] = {
        {254, LONG, 1, {2, 0}},  // NewSubfileType: a page of a document
        {256, LONG, 1, {page.width, 0}},
        {257, LONG, 1, {page.height, 0}},
        {258, SHORT, 1, {1, 0}},  // BitsPerSample
        {259, SHORT, 1, {page.compression, 0}},
        {262, SHORT, 1, {TIFF_MIN_IS_WHITE, 0}},  // a JBIG pixel of 1 is black
        {266, SHORT, 1, {1, 0}},                  // FillOrder: the highest bit first
        {273, LONG, 1, {0, 0}},                   // StripOffsets, below
        {277, SHORT, 1, {1, 0}},                  // SamplesPerPixel
        {278, LONG, 1, {page.height, 0}},         // RowsPerStrip: one strip
        {279, LONG, 1, {0, 0}},                   // StripByteCounts, below
        {282, RATIONAL, 1, {page.resolution.xNum, page.resolution.xDen}},
        {283, RATIONAL, 1, {page.resolution.yNum, page.resolution.yDen}},
        {296, SHORT, 1, {unit, 0}},
        {297, SHORT, 2, {pages(), 0}},  // PageNumber: this page from 0, and the count (at the end)
    };
    constexpr uint32_t count = sizeof entries / sizeof entries[0];
    if (position_ % 2 != 0) {
        const uint8_t pad = 0;  // a directory starts on a word boundary
        out_.write(&pad, 1);
        ++position_;
    }
    const uint64_t at = position_;
    const uint64_t values = at + 2 + 12 * count + 4;  // the rationals after the directory
    if (values + 16 > 0xFFFFFFFFu || page.stripOffset + page.stripBytes > 0xFFFFFFFFu)
        throw Failure(out_.name() + ": a TIFF file holds at most 4 GiB; nothing written");
    std::vector<uint8_t> b;
    put16(b, count);
    uint64_t rational = values;
    std::vector<uint8_t> tail;
    for (const Entry& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        uint32_t value = e.value[0];
        if (e.tag == 273) value = uint32_t(page.stripOffset);
        if (e.tag == 279) value = uint32_t(page.stripBytes);
        if (e.type == RATIONAL) {
            put32(b, rational);
            put32(tail, e.value[0]);
            put32(tail, e.value[1]);
            rational += 8;
        } else if (e.type == SHORT) {
            if (e.tag == 297) pageNumberAt_.push_back(at + b.size());
            put16(b, value);
            put16(b, e.count == 2 ? e.value[1] : 0);
        } else {
            put32(b, value);
        }
    }
    put32(b, 0);  // no next directory yet
    b.insert(b.end(), tail.begin(), tail.end());
    out_.write(b.data(), b.size());
    std::vector<uint8_t> link;
    put32(link, at);
    out_.writeAt(linkAt_, link.data(), link.size());
    linkAt_ = at + 2 + 12 * count;
    position_ += b.size();
}

void TiffWriter::finish() {
    const uint32_t total = pages();
    for (uint32_t i = 0; i < total; ++i) {
        std::vector<uint8_t> value;
        put16(value, i);
        put16(value, total);
        out_.writeAt(pageNumberAt_[i], value.data(), value.size());
    }
}
