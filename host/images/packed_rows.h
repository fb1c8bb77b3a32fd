// Packed rows of P-bit pixels (most significant bit first, first pixel at the top of
// the first byte), written and read a pixel at a time in order, and whole-row helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Appends P-bit values to a zeroed row.
class PackedRowWriter {
public:
    PackedRowWriter(uint8_t* row, uint32_t bits) : row_(row), bits_(bits) {}
    void put(uint32_t value) {
        switch (bits_) {
            case 8: *row_++ = uint8_t(value); return;
            case 16:
                *row_++ = uint8_t(value >> 8);
                *row_++ = uint8_t(value);
                return;
            case 24:
                *row_++ = uint8_t(value >> 16);
                *row_++ = uint8_t(value >> 8);
                *row_++ = uint8_t(value);
                return;
            default: break;
        }
        for (uint32_t i = bits_; i-- > 0;) {
            if ((value >> i) & 1) row_[bit_ >> 3] |= uint8_t(0x80 >> (bit_ & 7));
            ++bit_;
        }
    }

private:
    uint8_t* row_;
    uint32_t bits_;
    uint64_t bit_ = 0;
};

// Reads P-bit values in order.
class PackedRowReader {
public:
    PackedRowReader(const uint8_t* row, uint32_t bits) : row_(row), bits_(bits) {}
    uint32_t next() {
        switch (bits_) {
            case 8: return *row_++;
            case 16: {
                const uint32_t v = uint32_t(row_[0]) << 8 | row_[1];
                row_ += 2;
                return v;
            }
            case 24: {
                const uint32_t v = uint32_t(row_[0]) << 16 | uint32_t(row_[1]) << 8 | row_[2];
                row_ += 3;
                return v;
            }
            case 32: {
                const uint32_t v = uint32_t(row_[0]) << 24 | uint32_t(row_[1]) << 16 | uint32_t(row_[2]) << 8 | row_[3];
                row_ += 4;
                return v;
            }
            default: break;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits_; ++i, ++bit_) v = v << 1 | ((row_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
        return v;
    }

private:
    const uint8_t* row_;
    uint32_t bits_;
    uint64_t bit_ = 0;
};

// Sets the bits after the last pixel of a row to 0.
inline void clearPadding(uint8_t* row, uint32_t width, uint32_t bits) {
    const uint64_t used = uint64_t(width) * bits;
    if (used % 8) row[used / 8] &= uint8_t(0xFF00 >> (used % 8));
}

inline void invertRow(uint8_t* row, size_t bytes) {
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        uint32_t w;
        __builtin_memcpy(&w, row + i, 4);
        w = ~w;
        __builtin_memcpy(row + i, &w, 4);
    }
    for (; i < bytes; ++i) row[i] = uint8_t(~row[i]);
}
