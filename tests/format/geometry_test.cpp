// Halvings for a requested size, ceilings of shifts and row sizes.
#include <gtest/gtest.h>

#include "format/geometry.h"

namespace {

// One request for reductionsForSize with the number of halvings it must give; why shows the
// quotient q and the count c taken from it.
struct ReductionCase {
    uint32_t full, requested;
    int32_t expected;
    const char* why;
};

// q is full / requested, and c is q rounded up, unless q is at most 0.05 above a whole number,
// which then counts as that number. The expected value is the base-2 logarithm of c, rounded down:
// 1000 to 300 gives q = 3.33, c = 4 and 2 halvings, while 1000 to 476 gives c = 3 and still 1.
const ReductionCase reductionCases[] = {
    {1000, 1000, 0, "q = 1"},
    {1000, 980, 0, "q = 1.02 counts as 1"},
    {1000, 953, 0, "q = 1.0493 counts as 1"},
    {1000, 952, 1, "q = 1.0504 is more than 0.05 above 1: c = 2"},
    {1000, 900, 1, "q = 1.11, c = 2"},
    {1000, 501, 1, "q = 1.996, c = 2"},
    {1000, 500, 1, "q = 2"},
    {1000, 499, 1, "q = 2.004 counts as 2"},
    {1000, 476, 1, "q = 2.10, c = 3"},
    {1000, 330, 1, "q = 3.03 counts as 3"},
    {1000, 300, 2, "q = 3.33, c = 4"},
    {1000, 250, 2, "q = 4"},
    {1000, 1, 9, "q = 1000, c = 1000"},
    {1000, 0, 9, "0 counts as 1"},
    // The 0.05 test is made on q rounded to single precision: 1.05 becomes 1.0499999523
    // and 7.05 becomes 7.0500001907 (in double precision they fall the other way).
    {21, 20, 0, "q = 1.05 in single precision is within 0.05 of 1"},
    {141, 20, 3, "q = 7.05 in single precision is more than 0.05 above 7: c = 8"},
    {1001, 125, 3, "q = 8.008 counts as 8"},
    {800, 400, 1, "q = 2"},
    {800, 1, 9, "c = 800"},
    {65535, 1, 15, "c = 65535"},
    {65535, 65535, 0, "q = 1"},
    {1, 1, 0, "q = 1"},
    {1, 2, 0, "q = 0.5: c = 1"},
    {0, 5, -1, "c = 0, the value a refused size of 0 would give"},
    {0xFFFFFFFFu, 1, 32, "q rounds to 2^32 in single precision"},
};

TEST(ReductionsForSize, Table) {
    for (const ReductionCase& c : reductionCases)
        EXPECT_EQ(reductionsForSize(c.full, c.requested), c.expected)
            << c.full << " to " << c.requested << ": " << c.why;
}

TEST(ReductionsForSize, ExactQuotientsOfPowersOfTwo) {
    // full = requested * 2^k gives exactly k; one more pixel requested than that stays at k.
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(reductionsForSize(uint32_t(1) << k, 1), int32_t(k)) << k;
        // Clearing the low k bits keeps the quotient exact for a number that is no power of two:
        // for k = 6, 937 is requested of 59968, which is 937 * 64.
        EXPECT_EQ(reductionsForSize(60000u >> k << k, 60000u >> k), int32_t(k)) << k;
    }
}

struct ShiftCase {
    uint32_t x, n, expected;
};

// Shifts of 32 and more are in the table because C++ leaves them undefined for a 32-bit value. The
// ceiling is then 1 for a nonzero x and 0 for 0.
const ShiftCase shiftCases[] = {
    {0, 0, 0},           {1, 0, 1},          {0xFFFFFFFFu, 0, 0xFFFFFFFFu},
    {4, 1, 2},           {5, 1, 3},          {1001, 3, 126},
    {1000, 2, 250},      {801, 2, 201},      {1000, 10, 1},
    {0x80000000u, 31, 1}, {0x80000001u, 31, 2}, {0xFFFFFFFFu, 31, 2},
    {0, 31, 0},          {1, 32, 1},         {0xFFFFFFFFu, 32, 1},
    {0, 32, 0},          {7, 40, 1},         {0, 40, 0},
    {1000, 255, 1},      {1, 0xFFFFFFFFu, 1}, {0, 0xFFFFFFFFu, 0},
};

TEST(CeilShift, Table) {
    for (const ShiftCase& c : shiftCases) EXPECT_EQ(ceilShift(c.x, c.n), c.expected) << c.x << " >> " << c.n;
}

TEST(CeilShift, AgreesWithWideArithmetic) {
    const uint32_t xs[] = {1, 2, 3, 255, 256, 257, 1000, 65535, 65536, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (uint32_t x : xs)
        for (uint32_t n = 0; n < 32; ++n) {
            const uint64_t d = uint64_t(1) << n;
            // The sum needs 64 bits: 0xFFFFFFFF + 1 at n = 1 would wrap to 0 in 32 bits, and the
            // expected value would be 0 instead of 0x80000000.
            EXPECT_EQ(ceilShift(x, n), uint32_t((uint64_t(x) + d - 1) / d)) << x << " >> " << n;
        }
}

TEST(BytesPerRow, WholeBytesOfEightPixels) {
    // The last pair catches a rounding that adds 7 in 32 bits: 0xFFFFFFFF + 7 wraps to 6, which
    // would give a row of 0 bytes.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {33, 5}, {65535, 8192}, {0xFFFFFFFFu, 0x20000000u}};
    for (const auto& c : cases) EXPECT_EQ(bytesPerRow(c[0]), c[1]) << c[0];
}

}  // namespace
