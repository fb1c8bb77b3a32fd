// The library's path and the module's (--module) agree: every fixture decodes to the
// same pixels both ways, and every fixture's image and every corpus page encodes to
// the same stream, the module's without the palette segment that follows its header.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/tool_runner.h"

namespace {

std::vector<std::string> filesEndingWith(const std::string& dir, const std::vector<std::string>& endings) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            for (const std::string& end : endings)
                if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
                    names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t fileSize(const std::string& path) { return readBytes(path).size(); }

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The module's stream without its palette segment: ESC COMMENT, LC (4 bytes), then
// LC bytes that start with a host byte and "JBG", right after the 20-byte header.
std::vector<uint8_t> withoutPaletteSegment(const std::vector<uint8_t>& file) {
    if (file.size() < 30 || file[20] != 0xFF || file[21] != 0x07) return file;
    if (file[27] != 'J' || file[28] != 'B' || file[29] != 'G') return file;
    const uint64_t end = 26 + uint64_t(bigEndian32(file, 22));
    if (end > file.size()) return file;
    std::vector<uint8_t> bare(file.begin(), file.begin() + 20);
    bare.insert(bare.end(), file.begin() + long(end), file.end());
    return bare;
}

// Decodes FILE both ways to the Netpbm form of its kind; both must work and agree.
void expectSamePixels(const std::string& file, const std::string& label) {
    ScratchDir dir;
    const ToolRun byModule = runTool({"decode", file, dir / "module.pnm"});
    const ToolRun byLibrary = runLibraryTool({"decode", file, dir / "library.pnm"});
    ASSERT_EQ(byModule.status, 0) << label << ": " << byModule.err;
    ASSERT_EQ(byLibrary.status, 0) << label << ": " << byLibrary.err;
    const std::vector<uint8_t> pixels = readBytes(dir / "library.pnm");
    EXPECT_GT(pixels.size(), 12u) << label;
    EXPECT_TRUE(pixels == readBytes(dir / "module.pnm")) << label;
}

// Encodes IN both ways (and with --toolkit-form, the module's form on the library's
// command line); the streams agree once the module's palette segment is taken out.
void expectSameStream(const std::string& in, const std::string& label, std::vector<uint8_t>* stream = nullptr) {
    ScratchDir dir;
    const ToolRun byModule = runTool({"encode", in, dir / "module.jbg"});
    const ToolRun byLibrary = runLibraryTool({"encode", in, dir / "library.jbg"});
    const ToolRun toolkit = runLibraryTool({"encode", "--toolkit-form", in, dir / "toolkit.jbg"});
    ASSERT_EQ(byModule.status, 0) << label << ": " << byModule.err;
    ASSERT_EQ(byLibrary.status, 0) << label << ": " << byLibrary.err;
    ASSERT_EQ(toolkit.status, 0) << label << ": " << toolkit.err;
    const std::vector<uint8_t> module = readBytes(dir / "module.jbg");
    const std::vector<uint8_t> library = readBytes(dir / "library.jbg");
    ASSERT_GT(library.size(), 20u) << label;
    EXPECT_TRUE(library == withoutPaletteSegment(module)) << label;
    EXPECT_TRUE(readBytes(dir / "toolkit.jbg") == module) << label;
    // The standard stream has nothing after its header but stripe data.
    EXPECT_FALSE(library[20] == 0xFF && library[21] == 0x07) << label;
    if (stream) *stream = library;
}

TEST(JbigtoolPaths, EveryFixtureDecodesToTheSamePixelsAndEncodesToTheSameStream) {
    const std::vector<std::string> files = filesEndingWith(JBIG_FIXTURE_DIR, {".jbg"});
    ASSERT_GE(files.size(), 20u);
    for (const std::string& name : files) {
        expectSamePixels(testdataPath(name), name);
        const std::string stem = name.substr(0, name.size() - 4);
        for (const char* ext : {".expect.pbm", ".expect.pgm"})
            if (fileExists(testdataPath(stem + ext))) expectSameStream(testdataPath(stem + ext), stem + ext);
    }
}

TEST(JbigtoolPaths, EveryCorpusPageEncodesToTheSameStreamAndDecodesToTheSamePixels) {
    const std::vector<std::string> pages = filesEndingWith(JBIG_CORPUS_DIR, {".pbm", ".pgm"});
    ASSERT_GE(pages.size(), 5u);
    for (const std::string& page : pages) {
        std::vector<uint8_t> stream;
        expectSameStream(corpusPath(page), page, &stream);
        ScratchDir dir;
        writeBytes(dir / "page.jbg", stream);
        expectSamePixels(dir / "page.jbg", page + " encoded");
        // And the library gives back the page itself.
        const ToolRun run = runLibraryTool({"decode", dir / "page.jbg", dir / "page.pnm"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(dir / "page.pnm") == readBytes(corpusPath(page))) << page;
    }
}

// encode --size halves the image first: the module's halving and the library's give the
// same picture (in stripes of their own heights), with or without more layers.
TEST(JbigtoolPaths, ReducedEncodesGiveTheSamePixels) {
    const std::vector<std::string> images = {testdataPath("halftone-default.expect.pbm"),
                                             testdataPath("gray4-order3.expect.pgm"), corpusPath("camera.pgm")};
    const std::vector<std::vector<std::string>> options = {
        {"--size", "40x0", "--layers", "2"}, {"--size", "20x0"}, {"--size", "0x17", "--layers", "2"}};
    for (const std::string& image : images) {
        for (const std::vector<std::string>& option : options) {
            ScratchDir dir;
            std::vector<std::string> args = {"encode", image, dir / "module.jbg"};
            args.insert(args.end(), option.begin(), option.end());
            const ToolRun byModule = runTool(args);
            args[2] = dir / "library.jbg";
            const ToolRun byLibrary = runLibraryTool(args);
            const std::string label = image + " " + option[1];
            ASSERT_EQ(byModule.status, 0) << label << ": " << byModule.err;
            ASSERT_EQ(byLibrary.status, 0) << label << ": " << byLibrary.err;
            // The same sizes and layers (the two encoders may choose other stripes).
            const auto sizes = [](const std::string& out) { return out.substr(0, out.find("stripes:")); };
            const ToolRun info = runLibraryTool({"info", dir / "library.jbg"});
            EXPECT_EQ(sizes(info.out), sizes(runTool({"info", dir / "module.jbg"}).out)) << label;
            ASSERT_EQ(runLibraryTool({"decode", dir / "module.jbg", dir / "module.pnm"}).status, 0) << label;
            ASSERT_EQ(runLibraryTool({"decode", dir / "library.jbg", dir / "library.pnm"}).status, 0) << label;
            EXPECT_TRUE(readBytes(dir / "library.pnm") == readBytes(dir / "module.pnm")) << label;
            EXPECT_LT(readBytes(dir / "library.pnm").size(), fileSize(image)) << label;
        }
    }
}

// The standard stream has no palette: a gray ramp that stops short of its top reads
// back at the full range, the same values, and encode says so; the toolkit's form
// keeps it.
TEST(JbigtoolPaths, AGrayRampShortOfItsTopIsSaidToBeLostOnTheLibrarysPath) {
    ScratchDir dir;
    std::string pgm = "P5\n8 8\n100\n";
    for (int i = 0; i < 64; ++i) pgm += char(i * 100 / 63);
    writeBytes(dir / "ramp.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
    const std::string samples = pgm.substr(pgm.size() - 64);
    struct Case {
        bool toolkit;
        const char* head;
        bool said;
    };
    for (const Case& c : {Case{false, "P5\n8 8\n127\n", true}, Case{true, "P5\n8 8\n100\n", false}}) {
        std::vector<std::string> args = {"encode", dir / "ramp.pgm", dir / "ramp.jbg"};
        if (c.toolkit) args.insert(args.begin() + 1, "--toolkit-form");
        const ToolRun encoded = runLibraryTool(args);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        EXPECT_EQ(encoded.err.find("maxval 100 is not kept: the file reads back with maxval 127") != std::string::npos,
                  c.said)
            << encoded.err;
        // Read back as each was written for: the standard stream by the library, the
        // toolkit's form by the module.
        const ToolRun decoded = c.toolkit ? runTool({"decode", dir / "ramp.jbg", dir / "back.pgm"})
                                          : runLibraryTool({"decode", dir / "ramp.jbg", dir / "back.pgm"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::vector<uint8_t> back = readBytes(dir / "back.pgm");
        const std::string head = c.head;
        ASSERT_EQ(back.size(), head.size() + 64);
        EXPECT_EQ(std::string(back.begin(), back.begin() + long(head.size())), head);
        EXPECT_EQ(std::string(back.begin() + long(head.size()), back.end()), samples);
    }
}

}  // namespace
