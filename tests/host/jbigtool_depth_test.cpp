// The depth an image is encoded at: black and white stays one bit per pixel whatever
// form it comes in (8-bit RGB as `pdftoppm -mono -png` writes, gray of only 0 and
// maxval, a palette of black and white), giving the same file as the PBM of the page;
// --keep-depth keeps the form's depth; --threshold N and --mono make any image one
// bit per pixel on purpose.
#include <gtest/gtest.h>

#include <functional>

#include "host/images/netpbm.h"
#include "tests/host/netpbm_images.h"
#include "tests/host/test_png.h"
#include "tests/host/tool_runner.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A failed read is recorded with EXPECT, not ASSERT, because gtest's fatal assertions work only in
// functions that return void. The caller therefore carries on with whatever the reader left in the
// image.
NetpbmImage readImage(const std::string& path) {
    NetpbmImage image;
    std::string error;
    EXPECT_TRUE(readNetpbmFile(path, image, &error)) << path << ": " << error;
    return image;
}

// A picture in another form: the bytes of each pixel, from whether the page is black there.
using PixelBytes = std::function<void(bool black, std::vector<uint8_t>& out)>;

// Expects a bitmap page, where sample 1 is black. The callback appends as many bytes per pixel as
// the target form needs, so the result is a raster in row order with no header and no row padding.
std::vector<uint8_t> samplesOf(const NetpbmImage& page, const PixelBytes& pixel) {
    std::vector<uint8_t> out;
    for (uint16_t s : page.samples) pixel(s == 1, out);
    return out;
}

// Rows of one-bit values packed as PNG packs them (first pixel in the top bit).
std::vector<uint8_t> packedRows(const NetpbmImage& page, bool blackIsOne) {
    // Rounded up to whole bytes: a row of 97 pixels takes 13 bytes, and the last of them carries a
    // single pixel in its top bit.
    const size_t rowBytes = (page.width + 7) / 8;
    // Starting from zero means the loop has only to set bits, and the unused bits at the end of a
    // row stay 0 for either polarity.
    std::vector<uint8_t> rows(rowBytes * page.height, 0);
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if ((page.at(x, y) == 1) == blackIsOne) rows[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return rows;
}

// The header and the raster are not checked against each other. The callback must write one sample
// per pixel for magic '5' and three for '6', each sample being two bytes once maxval is above 255.
std::vector<uint8_t> netpbmOf(const NetpbmImage& page, char magic, uint32_t maxval, const PixelBytes& pixel) {
    std::vector<uint8_t> file = bytesOf(std::string("P") + magic + "\n" + std::to_string(page.width) + " " +
                                        std::to_string(page.height) + "\n" + std::to_string(maxval) + "\n");
    const std::vector<uint8_t> raster = samplesOf(page, pixel);
    file.insert(file.end(), raster.begin(), raster.end());
    return file;
}

// As with netpbmOf, the callback has to match the header: it must append depth samples per pixel,
// in the range maxval gives.
std::vector<uint8_t> pamOf(const NetpbmImage& page, uint32_t depth, uint32_t maxval, const char* tupleType,
                           const PixelBytes& pixel) {
    std::vector<uint8_t> file = bytesOf("P7\nWIDTH " + std::to_string(page.width) + "\nHEIGHT " +
                                        std::to_string(page.height) + "\nDEPTH " + std::to_string(depth) +
                                        "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " + tupleType +
                                        "\nENDHDR\n");
    const std::vector<uint8_t> raster = samplesOf(page, pixel);
    file.insert(file.end(), raster.begin(), raster.end());
    return file;
}

void gray8(bool black, std::vector<uint8_t>& out) { out.push_back(black ? 0 : 255); }
void gray1(bool black, std::vector<uint8_t>& out) { out.push_back(black ? 0 : 1); }
// Both bytes of the sample are equal, giving 0 or 65535, so the byte order of 16-bit samples plays
// no part here.
void gray16(bool black, std::vector<uint8_t>& out) { out.insert(out.end(), 2, black ? 0 : 255); }
void rgb8(bool black, std::vector<uint8_t>& out) { out.insert(out.end(), 3, black ? 0 : 255); }
void rgb1(bool black, std::vector<uint8_t>& out) { out.insert(out.end(), 3, black ? 0 : 1); }

// Returns the depth as the text that info prints, to be compared with strings such as "24". If the
// line is absent the result is empty, which matches none of the expected depths.
std::string bitsPerPixel(const std::string& jbg) {
    const ToolRun info = runTool({"info", jbg});
    EXPECT_EQ(info.status, 0) << info.err;
    const size_t at = info.out.find("bits per pixel: ");
    if (at == std::string::npos) return "";
    // 16 is the length of "bits per pixel: ", so the text runs from just after the label to the
    // end of the line. With no newline after it the count becomes huge and substr stops at the end
    // of the output.
    return info.out.substr(at + 16, info.out.find('\n', at) - at - 16);
}

struct Form {
    const char* what;
    std::vector<uint8_t> file;
    const char* extension;
    // Not always the depth of the file itself: the PPM of maxval 1 is expected at 24.
    const char* keptBits;  // bits per pixel with --keep-depth
};

std::vector<Form> formsOf(const NetpbmImage& page) {
    std::vector<Form> forms = {
        {"8-bit gray PGM", netpbmOf(page, '5', 255, gray8), "pgm", "8"},
        {"one-bit gray PGM (maxval 1)", netpbmOf(page, '5', 1, gray1), "pgm", "1"},
        {"16-bit gray PGM", netpbmOf(page, '5', 65535, gray16), "pgm", "16"},
        {"8-bit RGB PPM", netpbmOf(page, '6', 255, rgb8), "ppm", "24"},
        {"RGB PPM of maxval 1", netpbmOf(page, '6', 1, rgb1), "ppm", "24"},
        {"GRAYSCALE PAM", pamOf(page, 1, 255, "GRAYSCALE", gray8), "pam", "8"},
        {"RGB PAM", pamOf(page, 3, 255, "RGB", rgb8), "pam", "24"},
    };
#ifdef JBIGTOOL_PNG
    // The PNG forms join the list only when JBIGTOOL_PNG is defined; without it the tests still
    // cover the Netpbm forms above.
    const uint32_t w = page.width, h = page.height;
    forms.push_back({"8-bit RGB PNG", pngOf(w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR, samplesOf(page, rgb8)), "png", "24"});
    forms.push_back({"8-bit gray PNG", pngOf(w, h, 8, SPNG_COLOR_TYPE_GRAYSCALE, samplesOf(page, gray8)), "png", "8"});
    forms.push_back(
        {"16-bit gray PNG", pngOf(w, h, 16, SPNG_COLOR_TYPE_GRAYSCALE, samplesOf(page, gray16)), "png", "16"});
    // Palette entry 0 is black, so a set bit has to mean white; hence packedRows gets false for
    // blackIsOne. Swapping one without the other would give the negative of the page.
    forms.push_back({"one-bit palette PNG, black first",
                     pngOf(w, h, 1, SPNG_COLOR_TYPE_INDEXED, packedRows(page, false), false, {0, 0, 0, 255, 255, 255}),
                     "png", "1"});
    // The opposite palette order, with index 1 for black. The indexes take a byte each, so
    // --keep-depth is expected to give 8 although two entries would fit in one bit.
    forms.push_back({"8-bit palette PNG of two entries, white first",
                     pngOf(w, h, 8, SPNG_COLOR_TYPE_INDEXED,
                           samplesOf(page, [](bool black, std::vector<uint8_t>& out) { out.push_back(black ? 1 : 0); }),
                           false, {255, 255, 255, 0, 0, 0}),
                     "png", "8"});
#endif
    return forms;
}

// Every form of a black-and-white page encodes to the file its PBM gives; with
// --keep-depth it keeps the form's depth.
TEST(JbigtoolDepth, BlackAndWhiteInAnyFormGivesThePbmFile) {
    const std::string pbm = testdataPath("text-default.expect.pbm");  // 97 x 61: rows end inside a byte
    const NetpbmImage page = readImage(pbm);
    ScratchDir dir;
    ASSERT_EQ(runTool({"encode", pbm, dir / "pbm.jbg"}).status, 0);
    // The reference for all the forms: the file encoded from the PBM itself, compared byte by byte
    // below.
    const std::vector<uint8_t> expected = readBytes(dir / "pbm.jbg");
    for (const Form& form : formsOf(page)) {
        ASSERT_FALSE(form.file.empty()) << form.what;
        const std::string in = dir / (std::string("in.") + form.extension);
        writeBytes(in, form.file);
        ToolRun run = runTool({"encode", in, dir / "form.jbg"});
        // form.jbg is reused on each pass, so the run must have succeeded before the file is read;
        // otherwise the result of the form before it could be compared instead.
        ASSERT_EQ(run.status, 0) << form.what << ": " << run.err;
        EXPECT_EQ(run.err, "") << form.what;
        EXPECT_TRUE(readBytes(dir / "form.jbg") == expected) << form.what << ": the PBM's file";
        run = runTool({"encode", in, dir / "kept.jbg", "--keep-depth"});
        ASSERT_EQ(run.status, 0) << form.what << ": " << run.err;
        EXPECT_EQ(bitsPerPixel(dir / "kept.jbg"), form.keptBits) << form.what;
    }
}

// One pixel that is neither black nor white keeps the depth.
TEST(JbigtoolDepth, OnePixelOfAnotherLevelKeepsTheDepth) {
    const NetpbmImage page = readImage(testdataPath("text-default.expect.pbm"));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* bits;
    };
    std::vector<uint8_t> gray = netpbmOf(page, '5', 255, gray8);
    // Counted from the end of the file, so the length of the header does not matter. With 97
    // pixels to a row this is column 57 of the last row.
    gray[gray.size() - 40] = 128;
    std::vector<uint8_t> nearWhite = netpbmOf(page, '5', 255, gray8);
    // The last pixel is one level short of white, which shows that a near miss is not rounded to
    // white.
    nearWhite.back() = 254;
    std::vector<uint8_t> red = netpbmOf(page, '6', 255, rgb8);
    // 30 bytes from the end is a multiple of three, so these bytes are the red, green and blue of
    // one whole pixel, the tenth from the end.
    red[red.size() - 30] = 255;
    red[red.size() - 29] = 0;
    red[red.size() - 28] = 0;
    const Case cases[] = {{"a mid-gray pixel", gray, "8"}, {"a pixel of 254", nearWhite, "8"}, {"a red pixel", red, "24"}};
    ScratchDir dir;
    for (const Case& c : cases) {
        writeBytes(dir / "in.pnm", c.file);
        const ToolRun run = runTool({"encode", dir / "in.pnm", dir / "out.jbg"});
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(bitsPerPixel(dir / "out.jbg"), c.bits) << c.what;
    }
}

// The PNG that `pdftoppm -mono -png -r 300` writes of a page (8-bit RGB, black and
// white only) encodes to the same file as the PBM that `pdftoppm -mono` writes of it.
TEST(JbigtoolDepth, MonoRgbPngOfA300DpiPageGivesThePbmFile) {
#ifndef JBIGTOOL_PNG
    GTEST_SKIP() << "built without PNG support";
#else
    const std::string pbm = corpusPath("text300.pbm");
    const NetpbmImage page = readImage(pbm);
    ScratchDir dir;
    writeBytes(dir / "page-1.png", pngOf(page.width, page.height, 8, SPNG_COLOR_TYPE_TRUECOLOR, samplesOf(page, rgb8)));
    ToolRun run = runTool({"encode", pbm, dir / "pbm.jbg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With -v the tool reports the depth it chose on stderr, which the check on run.err below
    // relies on.
    run = runTool({"-v", "encode", dir / "page-1.png", dir / "png.jbg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 bit per pixel (read as 24)"), std::string::npos) << run.err;
    EXPECT_TRUE(readBytes(dir / "png.jbg") == readBytes(dir / "pbm.jbg"));
#endif
}

// A made-up image of every level: gray or RGB samples of 8 or 16 bits.
NetpbmImage ramp(uint32_t width, uint32_t height, uint32_t channels, uint32_t maxval) {
    // Needs at least two samples in all, since the climb divides by their number less one. The
    // seed is fixed, so the same arguments give the same image on each run.
    NetpbmImage image = netpbmImage(width, height, channels, maxval);
    uint32_t seed = 4242;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        // The generator relies on unsigned wraparound. Its low bits repeat after short periods,
        // which is why the noise below is taken from bit 8 upwards.
        seed = seed * 1103515245 + 12345;
        // Every other sample climbs from 0 to maxval; the others are noise.
        image.samples[i] = uint16_t(i % 2 == 0 ? uint64_t(i) * maxval / (image.samples.size() - 1)
                                               : (seed >> 8) % (maxval + 1));
    }
    return image;
}

// Dark, on the 8-bit scale, below the threshold: a gray sample by its level, a colour
// by its luma; 16-bit colour as the 8 bits it is read at.
bool darkBelow(const NetpbmImage& image, size_t pixel, uint32_t threshold) {
    const uint16_t* s = image.samples.data() + pixel * image.channels;
    // Cross-multiplied to avoid rounding the level. With maxval 100 and threshold 128, sample 50
    // is dark (12750 < 12800) and sample 51 is not (13005).
    if (image.channels == 1) return uint64_t(s[0]) * 255 < uint64_t(threshold) * image.maxval;
    uint32_t rgb[3];
    // Scaled to 0..255 and rounded to nearest: at maxval 65535, sample 32767 becomes 127 and 32768
    // becomes 128.
    for (int c = 0; c < 3; ++c)
        rgb[c] = image.maxval == 255 ? s[c] : (uint32_t(s[c]) * 255 + image.maxval / 2) / image.maxval;
    // The weights add up to 1000, so the threshold is multiplied by 1000 and the comparison stays
    // in integers. Pure red gives 76245: dark at threshold 100, not at 1.
    return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] < 1000 * threshold;
}

TEST(JbigtoolDepth, ThresholdMakesOneBitWhereTheLevelIsBelowIt) {
    struct Source {
        const char* what;
        NetpbmImage image;
    };
    const Source sources[] = {
        {"8-bit gray photograph", readImage(corpusPath("camera.pgm"))},
        {"gray of maxval 100", ramp(41, 23, 1, 100)},
        {"16-bit gray", ramp(300, 20, 1, 65535)},
        {"8-bit RGB", ramp(64, 30, 3, 255)},
        {"16-bit RGB (no --lossy needed)", ramp(40, 20, 3, 65535)},
    };
    ScratchDir dir;
    for (const Source& source : sources) {
        std::string error;
        ASSERT_TRUE(writeNetpbmFile(dir / "in.pnm", source.image, &error)) << error;
        // The ends of the range matter: at 0 nothing is below the threshold and the page must come
        // out all white, while at 255 only full white stays white.
        for (uint32_t threshold : {0u, 1u, 100u, 128u, 255u}) {
            const std::string what = std::string(source.what) + " at " + std::to_string(threshold);
            ToolRun run = runTool({"encode", dir / "in.pnm", dir / "out.jbg", "--threshold", std::to_string(threshold)});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            ASSERT_EQ(bitsPerPixel(dir / "out.jbg"), "1") << what;
            run = runTool({"decode", dir / "out.jbg", dir / "out.pbm"});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            const NetpbmImage out = readImage(dir / "out.pbm");
            // The comparison below reads 1 as black, which holds for a bitmap; in a gray image 1
            // would be a level.
            ASSERT_TRUE(out.bitmap) << what;
            // One sample per source pixel. This also keeps darkBelow from indexing past the end of
            // the source image in the loop.
            ASSERT_EQ(out.samples.size(), size_t(source.image.width) * source.image.height) << what;
            // Mismatches are counted so that a wrong threshold gives one failure with a total, not
            // a message for each pixel.
            size_t wrong = 0;
            for (size_t i = 0; i < out.samples.size(); ++i)
                wrong += (out.samples[i] == 1) != darkBelow(source.image, i, threshold) ? 1 : 0;
            EXPECT_EQ(wrong, 0u) << what << ": pixels on the wrong side";
        }
    }
}

TEST(JbigtoolDepth, MonoIsThresholdOneHundredTwentyEight) {
    ScratchDir dir;
    const std::string photo = corpusPath("camera.pgm");
    ASSERT_EQ(runTool({"encode", photo, dir / "mono.jbg", "--mono"}).status, 0);
    ASSERT_EQ(runTool({"encode", photo, dir / "t128.jbg", "--threshold", "128"}).status, 0);
    // Also covers the form with an equals sign. For a maxval of 255, thresholds 127 and 128 differ
    // only for pixels of level 127, so the photograph has to contain at least one.
    ASSERT_EQ(runTool({"encode", photo, dir / "t127.jbg", "--threshold=127"}).status, 0);
    EXPECT_TRUE(readBytes(dir / "mono.jbg") == readBytes(dir / "t128.jbg"));
    EXPECT_FALSE(readBytes(dir / "mono.jbg") == readBytes(dir / "t127.jbg")) << "the threshold matters";
}

TEST(JbigtoolDepth, DepthOptionsThatContradictAreUsageErrors) {
    ScratchDir dir;
    const std::string photo = corpusPath("camera.pgm");
    struct Case {
        std::vector<std::string> options;
        // A piece of text that the message on stderr must contain.
        const char* mentions;
    };
    const Case cases[] = {
        {{"--threshold", "256"}, "--threshold: a number from 0 to 255"},
        {{"--threshold", "dark"}, "--threshold"},
        {{"--threshold"}, "needs a value"},
        {{"--mono", "--threshold", "100"}, "not both"},
        {{"--keep-depth", "--mono"}, "--keep-depth"},
        {{"--keep-depth", "--threshold", "9"}, "--keep-depth"},
        {{"--mono=1"}, "takes no value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"encode", photo, dir / "out.jbg"};
        // The options go after the file names, so in the case of a bare --threshold nothing
        // follows that could be taken as its value.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        // Status 2 marks a usage error. EXPECT lets the remaining cases run after one fails.
        EXPECT_EQ(run.status, 2) << c.options[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
    // The photograph is read from outside the directory, so an empty listing shows that none of
    // the refused commands created out.jbg.
    EXPECT_TRUE(dir.list().empty());
}

}  // namespace
