// encode then decode through jbigtool gives back the same Netpbm bytes, for the
// corpus pages and for small synthetic images of every kind the tool takes.
#include <gtest/gtest.h>

#include "host/images/netpbm.h"
#include "tests/host/netpbm_images.h"
#include "tests/host/tool_runner.h"

namespace {

// Encodes `in` (with the options), decodes the result at full size, and returns the decoded bytes.
std::vector<uint8_t> roundTrip(const ScratchDir& dir, const std::string& in, const std::vector<std::string>& options,
                               const std::string& what) {
    // The options go after the two file names, so an empty list leaves the plain form encode,
    // input, output.
    std::vector<std::string> encode = {"encode", in, dir / "page.jbg"};
    encode.insert(encode.end(), options.begin(), options.end());
    // The checks here are EXPECT, not ASSERT, because an ASSERT returns without a value and this
    // function has to return the bytes.
    const ToolRun saved = runTool(encode);
    EXPECT_EQ(saved.status, 0) << what << ": " << saved.err;
    // A successful run has to be silent on both streams, so even a warning with status 0 fails the
    // test.
    EXPECT_EQ(saved.out + saved.err, "") << what;
    const ToolRun loaded = runTool({"decode", dir / "page.jbg", dir / "back.pnm"});
    EXPECT_EQ(loaded.status, 0) << what << ": " << loaded.err;
    EXPECT_EQ(loaded.out + loaded.err, "") << what;
    // The bytes are read into memory before both files are removed. Callers pass the same
    // directory again and again, and the removal keeps a later run that writes nothing from being
    // compared with the previous picture.
    std::vector<uint8_t> back = readBytes(dir / "back.pnm");
    ::unlink((dir / "page.jbg").c_str());
    ::unlink((dir / "back.pnm").c_str());
    return back;
}

// The samples depend on the arguments alone, so a failing case fails the same way on every run.
// Note the order: maxval comes before channels here, while netpbmImage takes channels first.
NetpbmImage pattern(uint32_t width, uint32_t height, uint32_t maxval, uint32_t channels, bool bitmap) {
    NetpbmImage image = netpbmImage(width, height, channels, maxval, {}, bitmap);
    // The shape seeds the generator, so different shapes generally get different noise. The
    // unsigned arithmetic here and in the loop may wrap, which is well defined.
    uint32_t state = width * 7919u + height * 104729u + maxval + channels;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        // Samples are interleaved by channel. With width 21 and 3 channels, i = 65 is pixel 21,
        // which is x = 0, y = 1, and its channel is 65 % 3 = 2.
        const uint32_t x = uint32_t(i / channels % width), y = uint32_t(i / channels / width);
        state = state * 1103515245u + 12345u;
        // Smooth areas with noise at some edges: something for the predictors and the coder.
        const uint32_t smooth = (x * 3 + y * 5 + uint32_t(i % channels) * 11) % (maxval + 1);
        // The picture is tiled in blocks 6 wide and 4 high, and every third block along a row or
        // column is noise. Pixel (7, 9) gives 1 + 2 = 3, so it is noise; (6, 0) gives 1, so it is
        // the ramp value 18 % (maxval + 1). The shift by 12 drops the low bits of the generator,
        // which repeat after short periods. Both branches stay within 0..maxval.
        image.samples[i] = uint16_t(((x / 6 + y / 4) % 3 == 0) ? (state >> 12) % (maxval + 1) : smooth);
    }
    return image;
}

TEST(JbigtoolRoundTrip, CorpusPages) {
    const char* pages[] = {"text200.pbm", "text300.pbm", "white200.pbm", "schematic.pbm", "photo_fs.pbm",
                           "photo_cluster.pbm", "camera.pgm", "astronaut.pgm", "text200_gray.pgm"};
    ScratchDir dir;
    for (const char* page : pages) {
        const std::string path = corpusPath(page);
        // The comparison is with the stored file itself, header included, so a page belongs in
        // this list only if it is already in the raw form that decode writes.
        EXPECT_TRUE(roundTrip(dir, path, {}, page) == readBytes(path)) << page;
    }
    // Progressive: the full-size layer is still lossless.
    for (const char* page : {"text200.pbm", "camera.pgm"}) {
        const std::string path = corpusPath(page);
        EXPECT_TRUE(roundTrip(dir, path, {"--layers", "4"}, page) == readBytes(path)) << page << " in 4 layers";
    }
}

TEST(JbigtoolRoundTrip, SyntheticImagesOfEveryKind) {
    struct Case {
        const char* what;
        NetpbmImage image;
        std::vector<std::string> options;
    };
    // Whole files are compared, so maxval has to survive as well: 5 and 100 must come back as they
    // are although they do not fill 3 and 7 bits. The 61-pixel bitmap uses 5 bits of the last byte
    // in each row.
    const Case cases[] = {
        {"bitmap 8 x 8", pattern(8, 8, 1, 1, true), {}},
        {"bitmap with a ragged last byte", pattern(61, 37, 1, 1, true), {}},
        {"bitmap in 3 layers", pattern(70, 50, 1, 1, true), {"--layers", "3"}},
        {"gray maxval 3 (2 bits)", pattern(33, 20, 3, 1, false), {}},
        {"gray maxval 5 (3 bits, ramp short of the top)", pattern(19, 11, 5, 1, false), {}},
        {"gray maxval 100 (7 bits)", pattern(40, 30, 100, 1, false), {"--layers", "2"}},
        {"gray maxval 255", pattern(50, 17, 255, 1, false), {}},
        {"gray maxval 4095 (12 bits)", pattern(23, 19, 4095, 1, false), {}},
        {"gray maxval 65535 (16 bits)", pattern(17, 9, 65535, 1, false), {"--layers", "1"}},
        {"gray maxval 4095 in 3 layers", pattern(40, 33, 4095, 1, false), {"--layers", "3"}},
        {"colour maxval 255 (24 bits)", pattern(21, 13, 255, 3, false), {}},
        {"colour in 2 layers", pattern(32, 24, 255, 3, false), {"--layers", "2"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::vector<uint8_t> original = writeNetpbm(c.image);
        writeBytes(dir / "in.pnm", original);
        EXPECT_TRUE(roundTrip(dir, dir / "in.pnm", c.options, c.what) == original) << c.what;
    }
}

TEST(JbigtoolRoundTrip, ImagesThatComeBackInAnotherForm) {
    ScratchDir dir;
    // Plain (ASCII) input comes back raw, with the same samples.
    std::string text = "P2\n# written by hand\n9 8\n7\n";
    // The values are i * 5 % 8, so they stay within maxval 7 and all eight occur. A newline
    // replaces the space after each ninth sample, first at i = 8.
    for (int i = 0; i < 9 * 8; ++i) text += std::to_string(i * 5 % 8) + (i % 9 == 8 ? "\n" : " ");
    writeBytes(dir / "plain.pgm", std::vector<uint8_t>(text.begin(), text.end()));
    NetpbmImage plain;
    ASSERT_TRUE(readNetpbmFile(dir / "plain.pgm", plain, nullptr));
    EXPECT_TRUE(roundTrip(dir, dir / "plain.pgm", {}, "plain") == writeNetpbm(plain));

    // A one-bit PGM (0 black, 1 white) is a one-bit image: it comes back as a PBM of the
    // same picture, so every sample is the complement (PBM 1 is black).
    NetpbmImage twoLevel = pattern(24, 16, 1, 1, false);
    writeBytes(dir / "two.pgm", writeNetpbm(twoLevel));
    // The complement has to hold both for the default layers and for a layered file.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--layers", "2"}}) {
        const std::vector<uint8_t> back = roundTrip(dir, dir / "two.pgm", options, "maxval 1");
        NetpbmImage decoded;
        ASSERT_TRUE(readNetpbm(back.data(), back.size(), decoded, nullptr));
        EXPECT_TRUE(decoded.bitmap);
        // The sizes must match before the loop indexes both vectors, so this check stops the test.
        ASSERT_EQ(decoded.samples.size(), twoLevel.samples.size());
        for (size_t i = 0; i < decoded.samples.size(); ++i) ASSERT_EQ(decoded.samples[i], 1 - twoLevel.samples[i]) << i;
    }

    // 12 bits hold maxval 1000: the samples are scaled to 0..4095, rounded to nearest.
    NetpbmImage tenBit = pattern(16, 12, 1000, 1, false);
    writeBytes(dir / "ten.pgm", writeNetpbm(tenBit));
    const std::vector<uint8_t> back = roundTrip(dir, dir / "ten.pgm", {}, "maxval 1000");
    NetpbmImage decoded;
    ASSERT_TRUE(readNetpbm(back.data(), back.size(), decoded, nullptr));
    EXPECT_EQ(decoded.maxval, 4095u);
    ASSERT_EQ(decoded.samples.size(), tenBit.samples.size());
    // Adding half the divisor before the integer division rounds to nearest: 1 gives 4595 / 1000 =
    // 4, 500 gives 2048000 / 1000 = 2048, and 1000 gives exactly 4095.
    for (size_t i = 0; i < decoded.samples.size(); ++i)
        ASSERT_EQ(decoded.samples[i], (uint32_t(tenBit.samples[i]) * 4095 + 500) / 1000) << i;
}

TEST(JbigtoolRoundTrip, StandardInputAndOutputGiveTheSameFile) {
    ScratchDir dir;
    const std::string page = testdataPath("halftone-default.expect.pbm");
    const ToolRun named = runTool({"encode", page, dir / "named.jbg", "--layers", "2"});
    ASSERT_EQ(named.status, 0) << named.err;
    // The page arrives on standard input and the encoded file is taken from the captured output,
    // which must therefore hold nothing but the file's bytes.
    const ToolRun piped = runTool({"encode", "-", "-", "--layers", "2"}, page);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == readBytes(dir / "named.jbg"));
    // The piped run must not leave a file of its own in the scratch directory.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"named.jbg"});
}

TEST(JbigtoolRoundTrip, ReducedSaveHasTheRequestedLayers) {
    // 200 x 150 asked down to 100 x 75 in 2 layers: the file's top layer is 100 x 75.
    ScratchDir dir;
    const ToolRun saved = runTool({"encode", testdataPath("halftone-default.expect.pbm"), dir / "small.jbg", "--layers",
                                   "2", "--size", "100x75"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const ToolRun info = runTool({"info", dir / "small.jbg"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("size:           100 x 75\n"), std::string::npos) << info.out;
    // Layers are listed from the smallest up, and each lower one is half the size rounded up: 75
    // rows become 38, not 37.
    EXPECT_NE(info.out.find("layers:         2\n  layer 0:      50 x 38\n  layer 1:      100 x 75\n"),
              std::string::npos)
        << info.out;
}

}  // namespace
