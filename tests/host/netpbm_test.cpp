// The Netpbm reader and writer: the header forms people's files come in
// (comments, odd spacing, plain and raw), 16-bit samples, and refusal of
// damaged files instead of reading past their end.
#include "host/images/netpbm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/netpbm_images.h"

namespace {

// The string's own length decides how much is copied, so zero bytes inside a raster are kept.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool parse(const std::string& text, NetpbmImage& image, std::string* error = nullptr) {
    const std::vector<uint8_t> bytes = bytesOf(text);
    return readNetpbm(bytes.data(), bytes.size(), image, error);
}

// Stream buffer iterators copy every byte, whitespace included. A file that cannot be opened gives
// an empty vector, which then fails the comparison in the caller.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(NetpbmRead, RawBitmapWithCommentsAndPaddingBits) {
    // 10 pixels wide: the six bits after the last pixel of each row are padding, set here on purpose.
    NetpbmImage image;
    // The raster is built with an explicit length and joined to the text header. Ten pixels take
    // two bytes per row, so four bytes make the two rows. One comment directly follows the magic
    // and another sits between width and height.
    ASSERT_TRUE(parse(std::string("P4 # made by hand\n# a second comment\n10 #w\n 2\n") +
                          std::string("\xA5\x7F\x01\xC0", 4),
                      image));
    EXPECT_TRUE(image.bitmap);
    EXPECT_EQ(image.width, 10u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.maxval, 1u);
    EXPECT_EQ(image.channels, 1u);
    // A5 = 1010 0101, then 01 from 7F; 01 = 0000 0001, then 11 from C0.
    const std::vector<uint16_t> expected = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1,
                                            0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(image.samples, expected);
}

TEST(NetpbmRead, PlainBitmapDigitsWithoutSpaces) {
    NetpbmImage image;
    // Line breaks in the raster do not follow the rows: the second row, 0 1 1, is spread over two
    // lines, with a space inside it.
    ASSERT_TRUE(parse("P1\n# plain\n3 2\n101\n0 1\n1\n", image));
    EXPECT_TRUE(image.bitmap);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{1, 0, 1, 0, 1, 1}));
}

TEST(NetpbmRead, PlainGrayAndColour) {
    NetpbmImage gray;
    // The samples include 0 and 1000, both ends of the range, so a sample equal to maxval has to
    // be accepted.
    ASSERT_TRUE(parse("P2 2 2 # two by two\n1000\n0 999\n1000 7\n", gray));
    EXPECT_FALSE(gray.bitmap);
    EXPECT_EQ(gray.maxval, 1000u);
    EXPECT_EQ(gray.samples, (std::vector<uint16_t>{0, 999, 1000, 7}));

    NetpbmImage colour;
    ASSERT_TRUE(parse("P3\n2 1\n255\n255 0 0   0 128 255\n", colour));
    EXPECT_EQ(colour.channels, 3u);
    EXPECT_EQ(colour.samples, (std::vector<uint16_t>{255, 0, 0, 0, 128, 255}));
    // The arguments are x, y and channel: the second pixel's third channel is sample 1 * 3 + 2 =
    // 5, the last one.
    EXPECT_EQ(colour.at(1, 0, 2), 255);
}

TEST(NetpbmRead, RawGraySamplesOfOneAndTwoBytes) {
    NetpbmImage narrow;
    // The length 3 is needed because the raster starts with a zero byte, where a string made from
    // the bare literal would end.
    ASSERT_TRUE(parse(std::string("P5\n3 1\n255\n") + std::string("\x00\x80\xFF", 3), narrow));
    EXPECT_EQ(narrow.samples, (std::vector<uint16_t>{0, 128, 255}));

    // maxval above 255: two bytes per sample, most significant first.
    NetpbmImage wide;
    ASSERT_TRUE(parse(std::string("P5\n# sixteen bits\n3 1\n65535\n") + std::string("\x00\x01\x12\x34\xFF\xFF", 6),
                      wide));
    EXPECT_EQ(wide.maxval, 65535u);
    EXPECT_EQ(wide.samples, (std::vector<uint16_t>{1, 0x1234, 0xFFFF}));

    NetpbmImage twelve;
    // The width of a sample follows from maxval, not from its value: 4095 is above 255, so each
    // sample takes two bytes, 0F FF for 4095 and 08 00 for 2048.
    ASSERT_TRUE(parse(std::string("P5 2 1 4095\n") + std::string("\x0F\xFF\x08\x00", 4), twelve));
    EXPECT_EQ(twelve.samples, (std::vector<uint16_t>{4095, 2048}));
}

TEST(NetpbmRead, RawColourWithWideSamples) {
    NetpbmImage image;
    // One pixel has three samples of two bytes each, so six bytes: 03 FF is 1023 and 02 00 is 512.
    ASSERT_TRUE(parse(std::string("P6\n1 1\n1023\n") + std::string("\x03\xFF\x00\x00\x02\x00", 6), image));
    EXPECT_EQ(image.channels, 3u);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{1023, 0, 512}));
}

TEST(NetpbmRead, RefusesDamagedFiles) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The short rasters miss by a single byte: a bitmap 9 wide needs two bytes per row, so four
    // for two rows, and gets three; maxval 300 needs two bytes per sample and gets one. In the raw
    // case above maxval, hex 65 is 101 against a limit of 100. The width 4294967296 is 2^32, which
    // would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"empty", ""},
        {"not a Netpbm magic", "GIF89a"},
        {"P7 is not handled", "P7\nWIDTH 1\n"},
        {"magic glued to a digit", "P41 1\n\x80"},
        {"no height", "P4\n8\n"},
        {"zero width", std::string("P5\n0 1\n255\n")},
        {"maxval 0", std::string("P5\n1 1\n0\n\x00", 11)},
        {"maxval above 65535", std::string("P5\n1 1\n65536\n\x00\x00", 15)},
        {"width beyond 32 bits", "P4\n4294967296 1\n"},
        {"raw raster one byte short", std::string("P5\n2 2\n255\n\x01\x02\x03", 14)},
        {"raw 16-bit raster one byte short", std::string("P5\n1 1\n300\n\x01", 12)},
        {"bitmap raster short", std::string("P4\n9 2\n\xFF\xFF\xFF", 10)},
        {"sample above maxval (raw)", std::string("P5\n1 1\n100\n\x65", 12)},
        {"sample above maxval (plain)", "P2\n1 1\n100\n101\n"},
        {"plain bitmap digit 2", "P1\n2 1\n12\n"},
        {"plain raster short", "P2\n2 2\n9\n1 2 3\n"},
        {"no whitespace after maxval", std::string("P5\n1 1\n255")},
        {"huge size with a tiny raster", "P6\n65535 65535\n65535\n\x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetpbmImage image;
        // No header in the table has the width 77, so a reader that stored a parsed width before
        // it found the fault would show up below.
        image.width = 77;
        std::string error;
        EXPECT_FALSE(parse(c.text, image, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(image.width, 77u) << c.what << ": the image is left alone on failure";
    }
    // At the limit a picture is read; one pixel more is refused by its size, not its raster.
    std::string error;
    // Neither text has a raster, so the message tells which check refused it. 16384 x 16384 is
    // 268435456 pixels and passes the size check, then fails for want of data. One more column
    // must be refused by size before the raster is looked at.
    NetpbmImage image;
    EXPECT_FALSE(parse("P4\n16384 16384\n", image, &error));
    EXPECT_EQ(error, "truncated Netpbm raster");
    EXPECT_FALSE(parse("P4\n16385 16384\n", image, &error));
    EXPECT_EQ(error, "the image is too large for this host");
}

TEST(NetpbmWrite, RawFormsByteForByte) {
    // The first eight pixels, 1000 0001, pack into 81. The last two, 11, fill the top of the next
    // byte, and the six padding bits are written as zeros, giving C0.
    const NetpbmImage bitmap = netpbmImage(10, 1, 1, 1, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, true);
    EXPECT_EQ(writeNetpbm(bitmap), bytesOf(std::string("P4\n10 1\n\x81\xC0", 10)));

    const NetpbmImage gray = netpbmImage(2, 1, 1, 255, {7, 200});
    EXPECT_EQ(writeNetpbm(gray), bytesOf(std::string("P5\n2 1\n255\n\x07\xC8", 13)));

    // With maxval 4095 even the zero sample takes two bytes, most significant first, so three
    // samples make six bytes after the 12-byte header.
    const NetpbmImage wide = netpbmImage(1, 1, 3, 4095, {0x0ABC, 0, 0x0100});
    EXPECT_EQ(writeNetpbm(wide), bytesOf(std::string("P6\n1 1\n4095\n\x0A\xBC\x00\x00\x01\x00", 18)));
}

TEST(NetpbmWrite, PlainInputComesBackRawWithTheSameSamples) {
    // Header and raster share one line here. The three inputs cover rows of 3 bits that need
    // padding, two-byte samples up to 65535, and one-byte colour with a small maxval.
    const char* inputs[] = {"P1 3 3 010 111 010", "P2 2 2 65535 0 1 65534 65535", "P3 1 2 15 1 2 3 15 14 13"};
    for (const char* text : inputs) {
        NetpbmImage first, second;
        ASSERT_TRUE(parse(text, first)) << text;
        const std::vector<uint8_t> raw = writeNetpbm(first);
        // The raw bytes are read again rather than compared with the text, since the two forms
        // differ in bytes but must agree in every field checked below.
        ASSERT_TRUE(readNetpbm(raw.data(), raw.size(), second, nullptr)) << text;
        EXPECT_EQ(second.width, first.width);
        EXPECT_EQ(second.height, first.height);
        EXPECT_EQ(second.maxval, first.maxval);
        EXPECT_EQ(second.channels, first.channels);
        EXPECT_EQ(second.bitmap, first.bitmap);
        EXPECT_EQ(second.samples, first.samples) << text;
    }
}

TEST(NetpbmFile, ReadsTheFixturesAndWritesThemBackUnchanged) {
    // The reference images are in the tools' raw form, so writing them back reproduces the bytes.
    const std::string dir = JBIG_TESTDATA_DIR;
    const char* names[] = {"gray12.expect.pgm", "text-default.expect.pbm", "gray4-order3.expect.pgm"};
    for (const char* name : names) {
        NetpbmImage image;
        std::string error;
        ASSERT_TRUE(readNetpbmFile(dir + "/" + name, image, &error)) << name << ": " << error;
        // A byte-for-byte match also pins the header's spacing and line breaks, not just the
        // samples.
        EXPECT_EQ(writeNetpbm(image), fileBytes(dir + "/" + name)) << name;
    }
    // gray12 begins "P5\n19 13\n4095\n" and then the samples 00 00, 0E 05, 0C 6B.
    NetpbmImage gray12;
    // Fixed values are checked as well because a reader and a writer that both swapped the bytes
    // of a sample would still reproduce the file. Read the right way round, 0E 05 is 0x0E05.
    ASSERT_TRUE(readNetpbmFile(dir + "/gray12.expect.pgm", gray12, nullptr));
    EXPECT_EQ(gray12.width, 19u);
    EXPECT_EQ(gray12.height, 13u);
    EXPECT_EQ(gray12.maxval, 4095u);
    EXPECT_EQ(gray12.at(0, 0), 0);
    EXPECT_EQ(gray12.at(1, 0), 0x0E05);
    EXPECT_EQ(gray12.at(2, 0), 0x0C6B);
}

TEST(NetpbmFile, MissingFileIsAnError) {
    NetpbmImage image;
    std::string error;
    // A failure to open the file must be reported like damaged contents are: a false result and a
    // message.
    EXPECT_FALSE(readNetpbmFile("/nonexistent/dir/image.pbm", image, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
