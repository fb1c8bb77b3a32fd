// Plane splitting: plane k holds bit k of every pixel, for every depth the module
// writes, at widths that do and do not fill whole bytes.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/encode_image.h"
#include "tests/support/save_harness.h"

namespace {

// The plane rows of one packed row, found pixel by pixel.
std::vector<Bytes> expectedPlanes(const Image& image, uint32_t y, uint32_t planeRowLength) {
    std::vector<Bytes> planes(image.P, Bytes(planeRowLength, 0));
    for (uint32_t x = 0; x < image.width; ++x)
        for (uint32_t k = 0; k < image.P; ++k)
            if ((image.at(x, y) >> k) & 1) planes[k][x / 8] |= uint8_t(0x80 >> (x % 8));
    return planes;
}

struct SplitCase {
    uint32_t P;
    uint32_t width;
};

class SplitPlanes : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPlanes, PlaneKHoldsBitK) {
    const SplitCase c = GetParam();
    const uint32_t rows = 3;
    const Image image = randomImage(c.width, rows, c.P, c.P * 100 + c.width);
    const uint32_t planeRow = (c.width + 7) / 8;
    const uint32_t sourceRow = planeRow * c.P;  // the driver's interleaved row length
    Bytes source;
    for (uint32_t y = 0; y < rows; ++y) {
        Bytes row = packRow(image, y);
        row.resize(sourceRow, 0);
        source.insert(source.end(), row.begin(), row.end());
    }
    // Plane buffers start dirty: splitting clears them.
    std::vector<Bytes> planes(c.P, Bytes(size_t(planeRow) * rows, 0xFF));
    std::vector<uint8_t*> table;
    for (Bytes& p : planes) table.push_back(p.data());
    ASSERT_EQ(splitPlanes(c.P, source.data(), sourceRow, table.data(), planeRow, rows), FLT_SUCCESS);
    for (uint32_t y = 0; y < rows; ++y) {
        const std::vector<Bytes> expected = expectedPlanes(image, y, planeRow);
        for (uint32_t k = 0; k < c.P; ++k) {
            const Bytes got(planes[k].begin() + long(y * planeRow), planes[k].begin() + long((y + 1) * planeRow));
            EXPECT_EQ(got, expected[k]) << "P " << c.P << " width " << c.width << " row " << y << " plane " << k;
        }
    }
}

std::vector<SplitCase> splitCases() {
    std::vector<SplitCase> cases;
    for (uint32_t P : {2u, 3u, 4u, 5u, 8u, 12u, 16u, 24u, 32u})
        for (uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 71u})
            cases.push_back({P, width});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, SplitPlanes, ::testing::ValuesIn(splitCases()));

TEST(SplitPlanesExamples, HighBitGoesToTheTopPlane) {
    // P = 4, pixel value 0b1000 at column 0: only plane 3 holds a 1.
    const uint8_t source[1] = {0x80};
    Bytes planes[4] = {Bytes(1, 0), Bytes(1, 0), Bytes(1, 0), Bytes(1, 0)};
    uint8_t* table[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    ASSERT_EQ(splitPlanes(4, source, 1, table, 1, 1), FLT_SUCCESS);
    EXPECT_EQ(planes[3][0], 0x80);
    EXPECT_EQ(planes[2][0], 0x00);
    EXPECT_EQ(planes[1][0], 0x00);
    EXPECT_EQ(planes[0][0], 0x00);
}

TEST(SplitPlanesExamples, ThreePlanesOfValueFive) {
    // 101: planes 0 and 2 hold a 1, plane 1 a 0.
    const uint8_t source[1] = {0xA0};
    Bytes planes[3] = {Bytes(1, 0), Bytes(1, 0), Bytes(1, 0)};
    uint8_t* table[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    ASSERT_EQ(splitPlanes(3, source, 1, table, 1, 1), FLT_SUCCESS);
    EXPECT_EQ(planes[0][0], 0x80);
    EXPECT_EQ(planes[1][0], 0x00);
    EXPECT_EQ(planes[2][0], 0x80);
}

TEST(SplitPlanesExamples, RowEndsWhereTheSourceEnds) {
    // Two bytes of 8-bit pixels for a plane row of 16 pixels: pixels 2.. are 0.
    const uint8_t source[2] = {0xFF, 0x01};
    Bytes planes[8];
    uint8_t* table[8];
    for (int k = 0; k < 8; ++k) {
        planes[k] = Bytes(2, 0xFF);
        table[k] = planes[k].data();
    }
    ASSERT_EQ(splitPlanes(8, source, 2, table, 2, 1), FLT_SUCCESS);
    EXPECT_EQ(planes[0], (Bytes{0xC0, 0x00}));
    for (int k = 1; k < 8; ++k) EXPECT_EQ(planes[k], (Bytes{0x80, 0x00})) << k;
}

TEST(SplitPlanesExamples, RowEndsWhereThePlaneRowEnds) {
    // Sixteen one-bit pixels for a plane row of eight: the byte after the row stays.
    const uint8_t source[2] = {0xFF, 0xFF};
    Bytes plane(2, 0x55);
    uint8_t* table[1] = {plane.data()};
    ASSERT_EQ(splitPlanes(1, source, 2, table, 1, 1), FLT_SUCCESS);
    EXPECT_EQ(plane, (Bytes{0xFF, 0x55}));
}

TEST(SplitPlanesExamples, MissingBuffersAreRefused) {
    uint8_t byte = 0;
    uint8_t* table[2] = {&byte, nullptr};
    EXPECT_EQ(splitPlanes(2, &byte, 1, table, 1, 1), FLT_ERR_INVALID);
    EXPECT_EQ(splitPlanes(1, nullptr, 1, table, 1, 1), FLT_ERR_INVALID);
    EXPECT_EQ(splitPlanes(1, &byte, 1, nullptr, 1, 1), FLT_ERR_INVALID);
    // More planes than the row table of 32 holds; none at all writes nothing.
    EXPECT_EQ(splitPlanes(33, &byte, 1, table, 1, 1), FLT_ERR_INVALID);
    byte = 0x5A;
    EXPECT_EQ(splitPlanes(0, &byte, 1, table, 1, 1), FLT_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
}

}  // namespace
