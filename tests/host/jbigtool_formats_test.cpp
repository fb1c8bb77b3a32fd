// The image formats around a JBIG file: PAM and PNG round trips give back the same
// JBIG file and the same pixels; plain Netpbm and header comments read as the raw
// form; a stream of several images is refused with its count, split with %d or picked
// with --image; the passes of an Order 0 file of several planes are named by layer;
// without a usable libspng a PNG fails with its cause and everything else still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/images/netpbm.h"
#include "tests/host/netpbm_images.h"
#include "tests/host/test_png.h"
#include "tests/host/tool_runner.h"
#include "tests/support/test_encoder.h"

namespace {

// The length comes from the string itself and no terminating zero is added: bytesOf("kept") is 4
// bytes. That lets a result be compared whole with what readBytes gives back.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Encoding IN (these bytes) fails, and the message names the fault.
void expectEncodeRefuses(const ScratchDir& dir, const std::string& in, const std::vector<uint8_t>& bytes,
                         const std::string& message) {
    // IN is a bare name inside DIR, so callers can expect a message that starts with that name,
    // such as "text.pbm: not an image this tool reads".
    writeBytes(dir / in, bytes);
    const ToolRun run = runTool({"encode", dir / in, dir / "refused.jbg"});
    // Both checks are EXPECT, so a wrong status does not hide the message, which is printed when
    // the text is not found in it.
    EXPECT_EQ(run.status, 1) << in;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

// A Netpbm image in the tool's own raw form.
void writeImage(const std::string& path, const NetpbmImage& image) {
    // ASSERT_TRUE returns only from this helper, which must therefore return void. The calling
    // test goes on with the failure recorded, and a later read of the file would then fail too.
    std::string error;
    ASSERT_TRUE(writeNetpbmFile(path, image, &error)) << error;
}

// Fills an image with repeatable noise: the seed is fixed, so the same arguments give the same
// samples on each call and a failing test can be run again on the same pixels.
NetpbmImage patterned(uint32_t width, uint32_t height, uint32_t channels, uint32_t maxval) {
    // The samples must come already sized for width, height and channels, since the loop below
    // overwrites them and adds none.
    NetpbmImage image = netpbmImage(width, height, channels, maxval);
    uint32_t seed = 12345;
    for (uint16_t& s : image.samples) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From 12345 the
        // first step gives 3554416254.
        seed = seed * 1103515245 + 12345;
        // The low 8 bits are dropped because in such a generator they repeat after few steps. The
        // remainder keeps a sample in 0..maxval: the first one is 13884438 % 256 = 22 for maxval
        // 255, and 13884438 % 101 = 69 for maxval 100. With maxval 65535 the divisor is 65536,
        // which still fits in 32 bits.
        s = uint16_t((seed >> 8) % (maxval + 1));
    }
    return image;
}

// Each source goes Netpbm to a.jbg, to b in the format under test, to c.jbg, to d.pnm. Comparing
// c.jbg with a.jbg checks the file, and comparing d.pnm with the source checks the pixels, so a
// fault that both encodes share still shows.
TEST(JbigtoolFormats, PamAndPngRoundTripsGiveTheSameFileAndPixels) {
    ScratchDir dir;
    writeImage(dir / "gray16.pgm", patterned(40, 30, 1, 65535));
    writeImage(dir / "gray12.pgm", patterned(40, 30, 1, 4095));
    writeImage(dir / "gray100.pgm", patterned(40, 30, 1, 100));
    writeImage(dir / "rgb.ppm", patterned(40, 30, 3, 255));
    struct Source {
        std::string path;
        bool png;  // a PNG can hold it exactly
    };
    // A PNG gray sample has 1, 2, 4, 8 or 16 bits and a full scale of 1, 3, 15, 255 or 65535.
    // Maxval 4095 and 100 are none of these, so for them the PNG trip has to succeed but need not
    // give equal files or samples.
    const Source sources[] = {
        {testdataPath("text-default.expect.pbm"), true}, {testdataPath("gray4-order3.expect.pgm"), true},
        {corpusPath("camera.pgm"), true},                {dir / "gray16.pgm", true},
        {dir / "gray12.pgm", false},                     {dir / "gray100.pgm", false},
        {dir / "rgb.ppm", true},
    };
    std::vector<std::string> kinds = {"pam"};
#ifdef JBIGTOOL_PNG
    kinds.push_back("png");
#endif
    for (const Source& source : sources) {
        NetpbmImage original;
        ASSERT_TRUE(readNetpbmFile(source.path, original, nullptr)) << source.path;
        // The same names are used again for each source and kind. The run is therefore checked
        // with ASSERT: after a failed encode, a.jbg from the source before would be compared
        // instead.
        ASSERT_EQ(runTool({"encode", source.path, dir / "a.jbg"}).status, 0) << source.path;
        for (const std::string& kind : kinds) {
            const std::string what = source.path + " through " + kind;
            ToolRun run = runTool({"decode", dir / "a.jbg", dir / ("b." + kind)});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            run = runTool({"encode", dir / ("b." + kind), dir / "c.jbg"});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            if (kind == "pam" || source.png) {
                EXPECT_TRUE(readBytes(dir / "c.jbg") == readBytes(dir / "a.jbg")) << what << ": the same JBIG file";
            }
            run = runTool({"decode", dir / "c.jbg", dir / "d.pnm"});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            NetpbmImage back;
            ASSERT_TRUE(readNetpbmFile(dir / "d.pnm", back, nullptr)) << what;
            if (kind == "pam" || source.png) {
                // Maxval is compared besides the samples, because the same numbers under another
                // maxval stand for other brightnesses.
                EXPECT_EQ(back.maxval, original.maxval) << what;
                EXPECT_TRUE(back.samples == original.samples) << what << ": the same pixels";
            }
        }
    }
}

// A colour palette: PPM shows its colours; PNG keeps the indices and the palette, so a
// round trip through PNG gives the same file back.
TEST(JbigtoolFormats, ColourPalettesGoThroughPng) {
#ifndef JBIGTOOL_PNG
    GTEST_SKIP() << "built without PNG support";
#endif
    std::vector<uint8_t> file = readBytes(testdataPath("gray4-order3.jbg"));
    // The offsets patched below are fixed, so this makes sure the palette is where they expect it.
    // With another layout the loop would overwrite other parts of the file.
    ASSERT_EQ(std::string(file.begin() + 27, file.begin() + 30), "JBG") << "a palette segment of 16 entries";
    // Entries are 4 bytes apart from offset 30 and the fourth byte of each is left alone. Entry 5
    // lies at offset 50 and becomes red 80, green 250, blue 35. The reds all differ, so no two
    // entries look alike, and no entry has three equal parts, so none could pass for a gray.
    for (uint32_t i = 0; i < 16; ++i) {
        file[30 + 4 * i] = uint8_t(i * 16);       // red
        file[30 + 4 * i + 1] = uint8_t(255 - i);  // green
        file[30 + 4 * i + 2] = uint8_t(i * 7);    // blue
    }
    ScratchDir dir;
    writeBytes(dir / "colour.jbg", file);
    // The reference is decoded straight from the patched file, before PNG is involved.
    ASSERT_EQ(runTool({"decode", dir / "colour.jbg", dir / "direct.ppm"}).status, 0);
    ToolRun run = runTool({"decode", dir / "colour.jbg", dir / "indexed.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTool({"encode", dir / "indexed.png", dir / "again.jbg"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(runTool({"decode", dir / "again.jbg", dir / "again.ppm"}).status, 0);
    EXPECT_TRUE(readBytes(dir / "again.ppm") == readBytes(dir / "direct.ppm")) << "the same colours";
    NetpbmImage colours;
    ASSERT_TRUE(readNetpbmFile(dir / "direct.ppm", colours, nullptr));
    // Without this check the comparison above would also hold if both decodes had ignored the
    // palette and written the same gray image.
    EXPECT_EQ(colours.channels, 3u);
}

#ifdef JBIGTOOL_PNG
// Interlaced rows arrive in seven passes: the image they make is the one a plain PNG
// of the same rows gives, so both encode to the same file.
TEST(JbigtoolFormats, InterlacedPngReadsAsThePlainOne) {
    struct Case {
        const char* what;
        uint32_t width, height;
        uint8_t depth, colourType, bitsPerPixel;
    };
    // The sizes are not multiples of 8, the step of the interlace grid, so the passes end in
    // incomplete cells. The bits per pixel are given apart from the depth because RGB has three
    // 8-bit samples to a pixel.
    const Case cases[] = {
        {"one-bit gray", 45, 19, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1},
        {"8-bit gray", 37, 23, 8, SPNG_COLOR_TYPE_GRAYSCALE, 8},
        {"16-bit gray", 10, 9, 16, SPNG_COLOR_TYPE_GRAYSCALE, 16},
        {"RGB", 13, 11, 8, SPNG_COLOR_TYPE_TRUECOLOR, 24},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        // Rows are rounded up to whole bytes: 45 one-bit pixels take (45 + 7) / 8 = 6 bytes, and
        // 10 pixels of 16 bits take 20.
        const size_t rowBytes = (size_t(c.width) * c.bitsPerPixel + 7) / 8;
        std::vector<uint8_t> rows(rowBytes * c.height);
        uint32_t seed = 99;
        for (uint8_t& b : rows) {
            seed = seed * 1103515245 + 12345;
            b = uint8_t(seed >> 16);
        }
        // Only the one-bit case comes here, as the other rows fill whole bytes; the mask depends
        // on that, since it counts pixels as bits. For width 45 the remainder is 5 and 0xFF << 3
        // gives 0xF8, which keeps the 5 high bits of the last byte and clears 3.
        if (c.width * c.bitsPerPixel % 8 != 0) {  // the bits past a row's end are 0
            for (uint32_t y = 0; y < c.height; ++y) rows[y * rowBytes + rowBytes - 1] &= uint8_t(0xFF << (8 - c.width % 8));
        }
        const std::vector<uint8_t> plain = pngOf(c.width, c.height, c.depth, c.colourType, rows, false);
        const std::vector<uint8_t> interlaced = pngOf(c.width, c.height, c.depth, c.colourType, rows, true);
        // Both files must hold something before they are used: the header byte below is read by
        // index, and two empty inputs would test nothing.
        ASSERT_FALSE(plain.empty()) << c.what;
        ASSERT_FALSE(interlaced.empty()) << c.what;
        // The 8-byte signature, the length and type of IHDR (4 bytes each), width and height (4
        // each), then depth, colour type, compression and filter put the interlace method at
        // offset 28. The value 1 proves that the second file really is interlaced, or the
        // comparison would be of two plain files.
        ASSERT_EQ(interlaced[28], 1) << c.what << ": the interlace byte of the header";
        writeBytes(dir / "plain.png", plain);
        writeBytes(dir / "interlaced.png", interlaced);
        ToolRun run = runTool({"encode", dir / "plain.png", dir / "plain.jbg"});
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        run = runTool({"encode", dir / "interlaced.png", dir / "interlaced.jbg"});
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_TRUE(readBytes(dir / "interlaced.jbg") == readBytes(dir / "plain.jbg")) << c.what;
    }
}
#endif

TEST(JbigtoolFormats, ChosenByNameOrOption) {
    ScratchDir dir;
    const std::string jbg = testdataPath("text-default.jbg");
    struct Case {
        std::vector<std::string> args;
        const char* magic;  // the first bytes written
    };
    // In each case args[2] is the output path, which the loop reads back. The same bilevel picture
    // gets maxval 1 as PGM but 255 as PPM, a name without extension gives PBM, and --format
    // decides where the extension says nothing.
    const Case cases[] = {
        {{"decode", jbg, dir / "a.pam"}, "P7\nWIDTH 97\nHEIGHT 61\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n"},
        {{"decode", jbg, dir / "a.pgm"}, "P5\n97 61\n1\n"},
        {{"decode", jbg, dir / "a.ppm"}, "P6\n97 61\n255\n"},
        {{"decode", jbg, dir / "a"}, "P4\n97 61\n"},
        {{"decode", jbg, dir / "a.out", "--format", "pam"}, "P7\n"},
#ifdef JBIGTOOL_PNG
        {{"decode", jbg, dir / "a.png"}, "\x89PNG"},
#endif
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        ASSERT_EQ(run.status, 0) << c.args[2] << ": " << run.err;
        const std::vector<uint8_t> bytes = readBytes(c.args[2]);
        const std::string magic = c.magic;
        // The length is capped at the file's size, so a file that is too short fails as a mismatch
        // and is not read past its end.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(std::min(bytes.size(), magic.size()))), magic)
            << c.args[2];
    }
    // A gray image is no PBM.
    const ToolRun run = runTool({"decode", testdataPath("gray4-order3.jbg"), dir / "g.pbm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("g.pbm: PBM cannot hold a 4-bit gray image"), std::string::npos) << run.err;
}

// Comments wherever Netpbm allows them, plain rasters and odd whitespace read as the
// raw file does.
TEST(JbigtoolFormats, PlainRastersAndHeaderCommentsReadAsTheRawForm) {
    ScratchDir dir;
    const std::vector<uint8_t> raw = readBytes(testdataPath("text-default.expect.pbm"));  // "P4\n97 61\n" + raster
    // The header "P4\n97 61\n" is 3 + 6 = 9 bytes long, and the raster starts right after it.
    const std::vector<uint8_t> raster(raw.begin() + 9, raw.end());
    std::string plain = "P1\n# plain\n97 61\n";
    for (uint32_t y = 0; y < 61; ++y) {
        // A row of 97 pixels takes 13 bytes, and the leftmost pixel is the highest bit. Pixel 96
        // is therefore bit 7 of byte 12, and the 7 bits after it are padding that must not become
        // digits. A plain PBM needs no space between its digits.
        for (uint32_t x = 0; x < 97; ++x) plain += (raster[y * 13 + x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
        plain += '\n';
    }
    // Two comments begin directly after a digit, so the # itself has to end the number. The
    // newline that closes the last comment also ends the header: a reader that wanted one more
    // whitespace byte would lose the first byte of the raster.
    std::vector<uint8_t> commented = bytesOf("P4\n# a comment\n97#after the width\n 61#after the height\n");
    commented.insert(commented.end(), raster.begin(), raster.end());
    writeBytes(dir / "plain.pbm", bytesOf(plain));
    writeBytes(dir / "commented.pbm", commented);
    ASSERT_EQ(runTool({"encode", testdataPath("text-default.expect.pbm"), dir / "raw.jbg"}).status, 0);
    for (const char* name : {"plain.pbm", "commented.pbm"}) {
        const ToolRun run = runTool({"encode", dir / name, dir / "x.jbg"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(readBytes(dir / "x.jbg") == readBytes(dir / "raw.jbg")) << name;
    }
    // Gray: "255#comment" right before the raster, and the plain form.
    const std::vector<uint8_t> pgm = readBytes(testdataPath("gray8-palette.expect.pgm"));
    NetpbmImage gray;
    ASSERT_TRUE(readNetpbm(pgm.data(), pgm.size(), gray, nullptr));
    std::string head = "P5 " + std::to_string(gray.width) + " " + std::to_string(gray.height) + " " +
                       std::to_string(gray.maxval) + "#comment\n";
    std::vector<uint8_t> grayCommented = bytesOf(head);
    std::string grayPlain = "P2 " + std::to_string(gray.width) + " " + std::to_string(gray.height) + "\n" +
                            std::to_string(gray.maxval) + "\n";
    // One byte for a sample is right only while maxval is at most 255. In the plain form a space
    // has to follow each number, or neighbouring samples would run together.
    for (uint16_t s : gray.samples) {
        grayCommented.push_back(uint8_t(s));
        grayPlain += std::to_string(s) + " ";
    }
    writeBytes(dir / "gray-commented.pgm", grayCommented);
    writeBytes(dir / "gray-plain.pgm", bytesOf(grayPlain));
    ASSERT_EQ(runTool({"encode", testdataPath("gray8-palette.expect.pgm"), dir / "gray.jbg"}).status, 0);
    for (const char* name : {"gray-commented.pgm", "gray-plain.pgm"}) {
        const ToolRun run = runTool({"encode", dir / name, dir / "x.jbg"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(readBytes(dir / "x.jbg") == readBytes(dir / "gray.jbg")) << name;
    }
}

TEST(JbigtoolFormats, SeveralImagesAreRefusedSplitOrPicked) {
    ScratchDir dir;
    const std::vector<std::string> pages = {testdataPath("text-default.expect.pbm"),
                                            testdataPath("white-default.expect.pbm"),
                                            testdataPath("checker-default.expect.pbm")};
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::vector<uint8_t> page = readBytes(pages[i]);
        stream.insert(stream.end(), page.begin(), page.end());
        // The pages are also encoded one at a time as references. They are named from 1, because
        // both %d and --image count from 1.
        ASSERT_EQ(runTool({"encode", pages[i], dir / ("single" + std::to_string(i + 1) + ".jbg")}).status, 0);
    }
    writeBytes(dir / "pages.pbm", stream);

    ToolRun run = runTool({"encode", dir / "pages.pbm", dir / "all.jbg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pages.pbm: holds 3 images"), std::string::npos) << run.err;
    // A refused stream must leave no output, not even the first of its images.
    EXPECT_FALSE(fileExists(dir / "all.jbg"));

    run = runTool({"encode", dir / "pages.pbm", dir / "page-%d.jbg"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(readBytes(dir / ("page-" + std::to_string(i) + ".jbg")) ==
                    readBytes(dir / ("single" + std::to_string(i) + ".jbg")))
            << i;

    // IN is "-", so the pages arrive on standard input, and picking an image has to work there as
    // it does with a named file.
    run = runTool({"encode", "-", dir / "second.jbg", "--image", "2"}, dir / "pages.pbm");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes(dir / "second.jbg") == readBytes(dir / "single2.jbg"));
    run = runTool({"encode", dir / "pages.pbm", dir / "fourth.jbg", "--image", "4"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("holds 3 images, not 4"), std::string::npos) << run.err;
}

// Order 0 codes every layer of plane 0 before plane 1: when the last plane's layers
// come, the other planes hold only layers D - 1 and D, so the one pass shown before
// the picture is layer 1, not layer 0, and is named so.
TEST(JbigtoolFormats, PassesOfAnOrderZeroFileAreNamedByTheirLayer) {
    // Two layers above layer 0 in Order 0 are the smallest case where the passes shown do not
    // start at layer 0.
    EncodeSettings settings;
    settings.layers = 2;
    settings.order = 0;
    settings.L0 = 2;
    const EncodedFile file = encodeTestFile(strokeImage(64, 40, 2, 7), settings);
    ScratchDir dir;
    writeBytes(dir / "in.jbg", file.bytes);
    const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "page.pgm", "--passes", "all"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole directory is compared, so a page.layer0.pgm or a layer 1 file under another name
    // fails here.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.jbg", "page.layer1.pgm", "page.pgm"}));
    // The loop starts at layer 1 because layer 0 gets no file. Layer 2 is the finished picture and
    // so carries no layer in its name.
    for (uint32_t d = 1; d <= 2; ++d) {
        const std::string name = d == 2 ? "page.pgm" : "page.layer" + std::to_string(d) + ".pgm";
        NetpbmImage image;
        ASSERT_TRUE(readNetpbmFile(dir / name, image, nullptr)) << name;
        // The reference is the encoder's own copy of the layer, so both the name and the content
        // of a pass are checked: layer 1 pixels in a file named for another layer would not match.
        const Image& layer = file.layers[d];
        ASSERT_EQ(image.width, layer.width) << name;
        ASSERT_EQ(image.height, layer.height) << name;
        ASSERT_EQ(image.maxval, 3u) << name;
        // std::equal reads as many pixels from the layer as the image has samples. The width and
        // height asserted above make sure the layer has that many.
        EXPECT_TRUE(std::equal(image.samples.begin(), image.samples.end(), layer.pixels.begin())) << name;
    }
}

// Without a usable libspng the tool still runs; a PNG to read or to write fails with
// the cause named and leaves nothing, and a file the PNG would have replaced stays as
// it was. LD_LIBRARY_PATH puts a stand-in first: a file that is no library, and a
// library without libspng's functions.
TEST(JbigtoolFormats, PngWithoutLibspngFailsAndSaysWhy) {
#if !defined(JBIGTOOL_PNG) || !defined(JBIGTOOL_SPNG_SONAME)
    GTEST_SKIP() << "built without PNG support, or with libspng linked in";
#else
    ScratchDir dir;
    ASSERT_EQ(runTool({"encode", testdataPath("text-default.expect.pbm"), dir / "a.jbg"}).status, 0);
    ASSERT_EQ(runTool({"decode", dir / "a.jbg", dir / "a.png"}).status, 0);
    ScratchDir notALibrary;
    writeBytes(notALibrary / JBIGTOOL_SPNG_SONAME, bytesOf("not a library"));
    struct StandIn {
        std::string dir;
        std::string cause;  // what the message gives as the reason
    };
    // The first cause is the path of the file that cannot be loaded. The second is a function
    // name, since that library loads and fails only when its functions are looked up.
    const StandIn standIns[] = {
        {notALibrary.path(), notALibrary / JBIGTOOL_SPNG_SONAME},
        {SPNG_STAND_IN_DIR, std::string(JBIGTOOL_SPNG_SONAME) + " has no spng_ctx_new"},
    };
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    // A later setenv may invalidate the pointer from getenv, so the text is copied now. After
    // this, the pointer serves only to tell whether the variable was set.
    const std::string restore = inherited ? inherited : "";
    for (const StandIn& standIn : standIns) {
        SCOPED_TRACE(standIn.dir);
        writeBytes(dir / "old.png", bytesOf("kept"));
        ::setenv("LD_LIBRARY_PATH", (standIn.dir + (inherited ? ":" + restore : "")).c_str(), 1);
        // All three runs finish before any check, so the variable is put back whatever they
        // return. The PBM decode shows that a missing libspng matters only when a PNG is asked
        // for.
        const ToolRun write = runTool({"decode", dir / "a.jbg", dir / "old.png"});
        const ToolRun read = runTool({"encode", dir / "a.png", dir / "b.jbg"});
        const ToolRun plain = runTool({"decode", dir / "a.jbg", dir / "c.pbm"});
        // A variable that was not set is removed again, since an empty value is not the same as
        // none, and later tests run with this environment.
        if (inherited) {
            ::setenv("LD_LIBRARY_PATH", restore.c_str(), 1);
        } else {
            ::unsetenv("LD_LIBRARY_PATH");
        }
        EXPECT_EQ(write.status, 1);
        EXPECT_NE(write.err.find("cannot write PNG: libspng cannot be loaded"), std::string::npos) << write.err;
        EXPECT_NE(write.err.find(standIn.cause), std::string::npos) << write.err;
        EXPECT_EQ(readBytes(dir / "old.png"), bytesOf("kept"));
        EXPECT_EQ(read.status, 1);
        EXPECT_NE(read.err.find("a PNG image, and libspng cannot be loaded"), std::string::npos) << read.err;
        EXPECT_NE(read.err.find(standIn.cause), std::string::npos) << read.err;
        EXPECT_EQ(plain.status, 0) << plain.err;
        // b.jbg is absent and no temporary file is left behind. c.pbm comes from the decode that
        // needs no PNG.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.jbg", "a.png", "c.pbm", "old.png"}));
    }
#endif
}

// Bytes after the last image that start no image are named in a warning; the images
// before them are encoded as if the bytes were not there.
TEST(JbigtoolFormats, BytesAfterTheLastImageAreAWarning) {
    ScratchDir dir;
    const std::vector<uint8_t> one = readBytes(testdataPath("text-default.expect.pbm"));
    const std::vector<uint8_t> two = readBytes(testdataPath("white-default.expect.pbm"));
    ASSERT_EQ(runTool({"encode", testdataPath("text-default.expect.pbm"), dir / "one.jbg"}).status, 0);
    ASSERT_EQ(runTool({"encode", testdataPath("white-default.expect.pbm"), dir / "two.jbg"}).status, 0);
    std::vector<uint8_t> pair = one;
    pair.insert(pair.end(), two.begin(), two.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string out;
        std::string warning;  // empty: none
    };
    // The vector is taken by value, so the shared images one and pair stay as they are from case
    // to case.
    auto followedBy = [](std::vector<uint8_t> bytes, const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    const std::string line = "-- end of file --\n";
    // Whitespace after an image is skipped before counting: "\n\n" and the line make 20 bytes, but
    // the warning says 18. At most 8 bytes are shown in hex, with "..." for the rest. "P9" starts
    // like a Netpbm image and must still count as none.
    const Case cases[] = {
        {"text after one image", followedBy(one, "hello"), "out.jbg",
         "in.pbm: 5 bytes after the image start no image (68 65 6c 6c 6f), ignored"},
        {"a line of text after whitespace", followedBy(one, "\n\n" + line), "out.jbg",
         "in.pbm: " + std::to_string(line.size()) + " bytes after the image start no image (2d 2d 20 65 6e 64 20 6f ...), ignored"},
        {"text after two images", followedBy(pair, "P9"), "out-%d.jbg",
         "in.pbm: 2 bytes after image 2 start no image (50 39), ignored"},
        {"one byte", followedBy(one, "\n\x1a"), "out.jbg", "in.pbm: 1 byte after the image starts no image (1a), ignored"},
        {"whitespace only", followedBy(one, "\n \t\n"), "out.jbg", ""},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "in.pbm", c.bytes);
        const ToolRun run = runTool({"encode", dir / "in.pbm", dir / c.out});
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "") << c.what;
        } else {
            // The / binds before the +, so this is the full path of in.pbm, the rest of the
            // warning and a newline. Comparing all of the error output also rules out a second
            // message.
            EXPECT_EQ(run.err, dir / c.warning + "\n") << c.what;
        }
        if (c.out == "out.jbg") {
            EXPECT_TRUE(readBytes(dir / "out.jbg") == readBytes(dir / "one.jbg")) << c.what;
        } else {
            EXPECT_TRUE(readBytes(dir / "out-1.jbg") == readBytes(dir / "one.jbg")) << c.what;
            EXPECT_TRUE(readBytes(dir / "out-2.jbg") == readBytes(dir / "two.jbg")) << c.what;
            // The bytes after image 2 must not count as a third image and get a file of their own.
            EXPECT_FALSE(fileExists(dir / "out-3.jbg")) << c.what;
        }
    }
    // A start that is no image is still refused as one.
    expectEncodeRefuses(dir, "text.pbm", bytesOf("hello"), "text.pbm: not an image this tool reads");
}

// TUPLTYPE is optional in a PAM header: DEPTH and MAXVAL say what the tuples are.
TEST(JbigtoolFormats, PamWithoutTupleTypeReadsAsItsDepthSays) {
    ScratchDir dir;
    struct Case {
        const char* type;
        uint32_t depth, maxval;
        bool lossy;  // an alpha channel to drop
    };
    // The two alpha types are encoded with --lossy, because their alpha channel is given up.
    // Maxval 1000 is there for samples of two bytes.
    const Case cases[] = {
        {"BLACKANDWHITE", 1, 1, false}, {"GRAYSCALE", 1, 255, false}, {"GRAYSCALE", 1, 1000, false},
        {"GRAYSCALE_ALPHA", 2, 255, true}, {"RGB", 3, 255, false}, {"RGB_ALPHA", 4, 255, true},
    };
    for (const Case& c : cases) {
        NetpbmImage image = patterned(23, 11, c.depth, c.maxval);
        std::string head = "P7\nWIDTH 23\nHEIGHT 11\nDEPTH " + std::to_string(c.depth) + "\nMAXVAL " +
                           std::to_string(c.maxval) + "\n";
        std::vector<uint8_t> raster;
        for (uint16_t v : image.samples) {
            // Above maxval 255 a sample takes two bytes, high byte first: 1000 is written as 03
            // E8.
            if (c.maxval > 255) raster.push_back(uint8_t(v >> 8));
            raster.push_back(uint8_t(v));
        }
        std::vector<uint8_t> typed = bytesOf(head + "TUPLTYPE " + c.type + "\nENDHDR\n");
        // The two files differ only in the TUPLTYPE line, so a difference between the encoded
        // files can come only from how the type was worked out.
        std::vector<uint8_t> untyped = bytesOf(head + "ENDHDR\n");
        typed.insert(typed.end(), raster.begin(), raster.end());
        untyped.insert(untyped.end(), raster.begin(), raster.end());
        writeBytes(dir / "typed.pam", typed);
        writeBytes(dir / "untyped.pam", untyped);
        std::vector<std::string> options;
        if (c.lossy) options.push_back("--lossy");
        for (const char* name : {"typed", "untyped"}) {
            std::vector<std::string> args = {"encode", dir / (std::string(name) + ".pam"), dir / (std::string(name) + ".jbg")};
            args.insert(args.end(), options.begin(), options.end());
            const ToolRun run = runTool(args);
            ASSERT_EQ(run.status, 0) << c.type << " " << name << ": " << run.err;
        }
        EXPECT_TRUE(readBytes(dir / "untyped.jbg") == readBytes(dir / "typed.jbg")) << c.type;
    }
    // Nothing follows ENDHDR, so the refusal has to come from the header, before the raster is
    // found to be missing.
    expectEncodeRefuses(dir, "deep.pam", bytesOf("P7\nWIDTH 8\nHEIGHT 8\nDEPTH 5\nMAXVAL 255\nENDHDR\n"),
                        "no TUPLTYPE, and DEPTH 5");
}

// The number in OUT as printf writes it: %d, %03d (zeros), %3d (spaces).
TEST(JbigtoolFormats, OutNumbersAreWrittenAsPrintfWritesThem) {
    ScratchDir dir;
    std::vector<uint8_t> stream;
    // The same page three times is enough, as only the names of the outputs are checked here.
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> page = readBytes(testdataPath("text-default.expect.pbm"));
        stream.insert(stream.end(), page.begin(), page.end());
    }
    writeBytes(dir / "pages.pbm", stream);
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // In %003d both zeros are the zero flag and 3 is the width, so it writes 001 just as %03d
    // would.
    const Case cases[] = {
        {"p-%d.jbg", {"p-1.jbg", "p-2.jbg", "p-3.jbg"}},
        {"p-%02d.jbg", {"p-01.jbg", "p-02.jbg", "p-03.jbg"}},
        {"p-%003d.jbg", {"p-001.jbg", "p-002.jbg", "p-003.jbg"}},
        {"p%3d.jbg", {"p  1.jbg", "p  2.jbg", "p  3.jbg"}},
        {"100%-%d.jbg", {"100%-1.jbg", "100%-2.jbg", "100%-3.jbg"}},  // a % of no field stays
    };
    for (const Case& c : cases) {
        // A new directory for each pattern lets the list be compared whole: it holds the three
        // outputs and nothing from the pattern before.
        ScratchDir out;
        const ToolRun run = runTool({"encode", dir / "pages.pbm", out / c.pattern});
        EXPECT_EQ(run.status, 0) << c.pattern << ": " << run.err;
        std::vector<std::string> names = c.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(out.list(), names) << c.pattern;
    }
}

}  // namespace
