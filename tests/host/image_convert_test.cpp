// What pixel values and palettes become in Netpbm terms and back, for the kinds
// of bitmap that the fixtures and round trips do not reach (colour palettes,
// gray palettes that are not a ramp, 32-bit pixels).
#include "host/images/image_convert.h"

#include <gtest/gtest.h>

#include "tests/host/netpbm_images.h"

namespace {

// Fills a bitmap row by row from the left: with width 3, value 4 lands at x = 1, y = 1. It sets no
// palette; tests that need one add it with setEntry.
HostBitmap bitmapOf(uint32_t width, uint32_t height, uint32_t bits, const std::vector<uint32_t>& values) {
    HostBitmap bitmap;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
    // in a function that returns a bitmap.
    EXPECT_TRUE(bitmap.reset(width, height, bits));
    for (uint32_t i = 0; i < values.size(); ++i) bitmap.setPixel(i % width, i / width, values[i]);
    return bitmap;
}

// An entry takes four bytes: red, green, blue and a fourth that stays 0 when the palette grows
// here. Entries skipped on the way to a higher index become black.
void setEntry(HostBitmap& bitmap, uint32_t index, uint8_t r, uint8_t g, uint8_t b) {
    if (bitmap.palette.size() < 4 * (index + 1)) bitmap.palette.resize(4 * (index + 1), 0);
    bitmap.palette[4 * index] = r;
    bitmap.palette[4 * index + 1] = g;
    bitmap.palette[4 * index + 2] = b;
}

// The result is the smallest depth that holds maxval, but past 8 bits only 12 and 16 are used: 256
// would fit in 9 bits and gets 12.
TEST(ImageConvert, BitsForMaxval) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},    {2, 2},     {3, 2},     {4, 3},      {100, 7},
                                                   {255, 8},  {256, 12},  {4095, 12}, {4096, 16}, {65535, 16}};
    for (const auto& [maxval, bits] : cases) EXPECT_EQ(bitsForMaxval(maxval), bits) << maxval;
}

TEST(ImageConvert, OneBitFollowsThePaletteForBlack) {
    HostBitmap noPalette = bitmapOf(3, 1, 1, {0, 1, 0});
    EXPECT_EQ(netpbmFromBitmap(noPalette).samples, (std::vector<uint16_t>{0, 1, 0})) << "no palette: 1 is black";

    // In Netpbm bitmaps a sample of 1 is black. Here value 0 has the darker entry, so the samples
    // come out inverted, although neither entry is pure black or white.
    HostBitmap blackFirst = bitmapOf(3, 1, 1, {0, 1, 0});
    setEntry(blackFirst, 0, 0x10, 0x10, 0x10);
    setEntry(blackFirst, 1, 0xF0, 0xF0, 0xF0);
    const NetpbmImage image = netpbmFromBitmap(blackFirst);
    EXPECT_TRUE(image.bitmap);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{1, 0, 1}));
}

// Black is where the save would store a 1: a gray entry is dark below 127
// (format/palette.h), the limit the module's saved files follow; 127 itself is light.
TEST(ImageConvert, OneBitBlackFollowsTheSavesDarkRule) {
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 1}, {126, 1}, {127, 0}, {200, 0}};
    for (const auto& [level, sample] : cases) {
        HostBitmap bitmap = bitmapOf(2, 1, 1, {0, 1});
        setEntry(bitmap, 0, level, level, level);
        setEntry(bitmap, 1, 255, 255, 255);
        const NetpbmImage image = netpbmFromBitmap(bitmap);
        EXPECT_TRUE(image.bitmap) << int(level);
        EXPECT_EQ(image.samples, (std::vector<uint16_t>{sample, 0})) << "entry 0 at level " << int(level);
    }
}

TEST(ImageConvert, ColourPalettesBecomePpm) {
    HostBitmap bitmap = bitmapOf(2, 1, 2, {1, 3});
    setEntry(bitmap, 0, 0, 0, 0);
    setEntry(bitmap, 1, 255, 0, 0);
    setEntry(bitmap, 2, 0, 255, 0);
    // Pixel value 3 picks this entry, so its three levels must appear unchanged as the second
    // pixel's samples.
    setEntry(bitmap, 3, 10, 20, 30);
    EXPECT_STREQ(netpbmKindFor(bitmap), "PPM");
    const NetpbmImage image = netpbmFromBitmap(bitmap);
    EXPECT_EQ(image.channels, 3u);
    EXPECT_EQ(image.maxval, 255u);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{255, 0, 0, 10, 20, 30}));
}

TEST(ImageConvert, GrayPalettesThatAreNotARampGiveTheirLevels) {
    // A reversed ramp: value 0 is white.
    HostBitmap reversed = bitmapOf(3, 1, 4, {0, 5, 15});
    // Steps of 17 spread 16 values over 0 to 255: value 5 gives 255 - 85 = 170. As the levels fall
    // instead of rising, the samples must be these levels and not the pixel values.
    for (uint32_t v = 0; v < 16; ++v) setEntry(reversed, v, uint8_t(255 - 17 * v), uint8_t(255 - 17 * v), uint8_t(255 - 17 * v));
    NetpbmImage image = netpbmFromBitmap(reversed);
    EXPECT_EQ(image.maxval, 255u);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{255, 170, 0}));

    // A ramp 0..2 whose top entry is white, but a pixel uses value 3: no valid maxval 2 sample.
    HostBitmap beyond = bitmapOf(2, 1, 2, {1, 3});
    setEntry(beyond, 0, 0, 0, 0);
    // 1 of 2 is 127.5 of 255, rounded down to 127, so entries 0 to 2 form a ramp with maxval 2.
    // Pixel value 3 lies above that maxval, which is why the levels 127 and 255 are expected.
    setEntry(beyond, 1, 127, 127, 127);
    setEntry(beyond, 2, 255, 255, 255);
    setEntry(beyond, 3, 255, 255, 255);
    image = netpbmFromBitmap(beyond);
    EXPECT_EQ(image.maxval, 255u);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{127, 255}));

    // The same ramp with values inside it: the values and maxval 2.
    HostBitmap inside = bitmapOf(2, 1, 2, {1, 2});
    // With the same palette, the pixel values alone decide whether the ramp can be used.
    inside.palette = beyond.palette;
    image = netpbmFromBitmap(inside);
    EXPECT_EQ(image.maxval, 2u);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{1, 2}));
}

TEST(ImageConvert, DirectPixels) {
    const NetpbmImage wide = netpbmFromBitmap(bitmapOf(2, 1, 16, {0xFFFF, 0x1234}));
    EXPECT_EQ(wide.maxval, 65535u);
    EXPECT_EQ(wide.samples, (std::vector<uint16_t>{0xFFFF, 0x1234}));

    // 32 bits: red, green, blue, then a fourth byte that a PPM has no room for.
    const NetpbmImage rgbx = netpbmFromBitmap(bitmapOf(1, 1, 32, {0x11223344}));
    // The red byte is the highest of the 32-bit value, and the lowest byte, 0x44, is dropped.
    EXPECT_EQ(rgbx.channels, 3u);
    EXPECT_EQ(rgbx.samples, (std::vector<uint16_t>{0x11, 0x22, 0x33}));
}

TEST(ImageConvert, NetpbmIntoBitmaps) {
    const NetpbmImage gray = netpbmImage(3, 1, 1, 100, {0, 50, 100});
    HostBitmap bitmap;
    ASSERT_TRUE(bitmapFromNetpbm(gray, bitmap, nullptr));
    EXPECT_EQ(bitmap.bitsPerPixel, 7u);
    EXPECT_EQ(bitmap.pixel(1, 0), 50u);
    ASSERT_EQ(bitmap.palette.size(), 4u * 128);
    EXPECT_EQ(bitmap.palette[4 * 50], 127) << "50 of 100 is 127 of 255, rounded down";
    EXPECT_EQ(bitmap.palette[4 * 100], 255);
    EXPECT_EQ(bitmap.palette[4 * 127], 255) << "values above maxval are white";

    const NetpbmImage colour = netpbmImage(1, 1, 3, 1023, {1023, 512, 0});
    ASSERT_TRUE(bitmapFromNetpbm(colour, bitmap, nullptr));
    EXPECT_EQ(bitmap.bitsPerPixel, 24u);
    EXPECT_EQ(bitmap.pixel(0, 0), 0xFF8000u) << "512 of 1023 is 127.6 of 255, rounded to 128";

    const NetpbmImage page = netpbmImage(9, 1, 1, 1, {1, 0, 0, 0, 0, 0, 0, 0, 1}, true);
    ASSERT_TRUE(bitmapFromNetpbm(page, bitmap, nullptr));
    EXPECT_EQ(bitmap.row(0)[0], 0x80);
    EXPECT_EQ(bitmap.row(0)[1], 0x80);
    EXPECT_EQ(bitmap.palette, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0})) << "white, then black";
}

}  // namespace
