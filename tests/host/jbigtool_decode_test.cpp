// jbigtool decode on files of an independent encoder, whose reference images
// say what each must give; and decodes that fail part-way, which must leave a
// partial image only when some rows arrived.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "host/images/netpbm.h"
#include "tests/host/tool_runner.h"
#include "tests/support/test_encoder.h"

namespace {

struct Fixture {
    const char* file;
    std::vector<std::string> options;
    const char* expect;
};

TEST(JbigtoolDecode, FixturesGiveTheirReferenceImages) {
    const Fixture cases[] = {
        {"text-default.jbg", {}, "text-default.expect.pbm"},
        {"text-sdrst.jbg", {}, "text-sdrst.expect.pbm"},
        {"white-default.jbg", {}, "white-default.expect.pbm"},
        // A palette segment with entry 0 white: PBM black is pixel value 1.
        {"black-palette.jbg", {}, "black-palette.expect.pbm"},
        // A palette that is a gray ramp 0..15 (and the kernel's default one): the values come back.
        {"gray4-order3.jbg", {}, "gray4-order3.expect.pgm"},
        {"gray4-order2.jbg", {}, "gray4-order2.expect.pgm"},
        {"gray8-palette.jbg", {}, "gray8-palette.expect.pgm"},
        {"gray12.jbg", {}, "gray12.expect.pgm"},
        {"halftone-layers2.jbg", {}, "halftone-layers2.expect.pbm"},
        {"halftone-layers2.jbg", {"--layer", "0"}, "halftone-layers2.L0.pbm"},
        {"halftone-layers2.jbg", {"--layer", "1"}, "halftone-layers2.L1.pbm"},
        {"halftone-layers2.jbg", {"--size", "100x75"}, "halftone-layers2.L1.pbm"},
        {"schematic-layers3.jbg", {"--size", "0x157"}, "schematic-layers3.L0.pbm"},
        {"gray4-layers2.jbg", {"--layer", "1"}, "gray4-layers2.L1.pgm"},
    };
    ScratchDir dir;
    for (const Fixture& c : cases) {
        const std::string out = dir / "out.pnm";
        std::vector<std::string> args = {"decode", testdataPath(c.file), out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.file;
        EXPECT_EQ(run.err, "") << c.file;
        EXPECT_TRUE(readBytes(out) == readBytes(testdataPath(c.expect))) << c.file << " should give " << c.expect;
        ::unlink(out.c_str());
    }
}

TEST(JbigtoolDecode, StandardInputAndOutput) {
    const ToolRun run = runTool({"decode", "-", "-"}, testdataPath("text-comment.jbg"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::vector<uint8_t>(run.out.begin(), run.out.end()) ==
                readBytes(testdataPath("text-comment.expect.pbm")));
}

TEST(JbigtoolDecode, PassesWriteEachLowerLayerBesideTheResult) {
    struct Case {
        const char* what;
        const char* fixture;
        const char* out;
        std::vector<std::string> options;
        // Every file written, in name order, with the fixture's image it must equal
        // ("expect" for the full picture, "L<d>" for layer d).
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Case cases[] = {
        {"all lower layers first, then the full picture", "schematic-layers3", "page.pbm", {"--passes", "3"},
         {{"page.layer0.pbm", "L0.pbm"}, {"page.layer1.pbm", "L1.pbm"}, {"page.pbm", "expect.pbm"}}},
        {"every layer below the one delivered (layer 2 of 0..3)", "schematic-layers3", "p",
         {"--layer", "2", "--passes", "all"},
         {{"p", "L2.pbm"}, {"p.layer0.pbm", "L0.pbm"}, {"p.layer1.pbm", "L1.pbm"}}},
        {"four bit planes: every pass merged from its planes", "gray4-layers2", "g.pgm", {"--passes", "all"},
         {{"g.layer0.pgm", "L0.pgm"}, {"g.layer1.pgm", "L1.pgm"}, {"g.pgm", "expect.pgm"}}},
        {"one pass: the delivered layer only", "gray4-layers2", "g.pgm", {"--passes", "1"},
         {{"g.pgm", "expect.pgm"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<std::string> args = {"decode", testdataPath(std::string(c.fixture) + ".jbg"), dir / c.out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        for (const auto& [name, image] : c.files) {
            names.push_back(name);
            EXPECT_TRUE(readBytes(dir / name) == readBytes(testdataPath(std::string(c.fixture) + "." + image))) << name;
        }
        EXPECT_EQ(dir.list(), names);
    }
}

// text-default.jbg: 97 x 61, 3 rows per stripe, so 21 stripes, each ending in FF 02.
// Stripe 0 is blank and has no coded bytes: its FF 02 is at bytes 20 and 21.
struct Damaged {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<size_t> stripeEnds(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> ends;
    for (size_t i = 20; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x02) ends.push_back(i);
    return ends;
}

TEST(JbigtoolDecode, NoOutputWhenDecodingFailsBeforeAnyRow) {
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    ASSERT_EQ(stripeEnds(text).size(), 21u);
    std::vector<uint8_t> badFirstMarker = text;
    badFirstMarker[21] = 0x08;  // FF 08 is no marker
    std::vector<uint8_t> badOrder = text;
    badOrder[18] = 1;  // Order 1 passes the header check, and loading refuses it
    const Damaged cases[] = {
        {"a bad marker before the first stripe ends", badFirstMarker},
        {"an Order the loader refuses", badOrder},
    };
    for (const Damaged& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.jbg", c.bytes);
        const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(dir / "in.jbg: "), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("(FLT_ERR_"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.jbg"}) << c.what;
        // Nor does a decode to standard output print anything.
        const ToolRun piped = runTool({"decode", dir / "in.jbg", "-"});
        EXPECT_EQ(piped.status, 1) << c.what << ": " << piped.err;
        EXPECT_EQ(piped.out, "") << c.what;
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.jbg"}) << c.what;
    }
}

// Every row that arrived is written, the rest white (0 in PBM), and the exit status is 1.
void expectRowsThatArrived(const std::string& out, uint32_t rows, const std::string& what) {
    NetpbmImage expected, partial;
    ASSERT_TRUE(readNetpbmFile(testdataPath("text-default.expect.pbm"), expected, nullptr));
    ASSERT_TRUE(readNetpbmFile(out, partial, nullptr)) << what;
    ASSERT_EQ(partial.width, expected.width) << what;
    ASSERT_EQ(partial.height, expected.height) << what;
    const size_t arrived = size_t(rows) * expected.width;
    EXPECT_TRUE(std::equal(partial.samples.begin(), partial.samples.begin() + long(arrived), expected.samples.begin()))
        << what << ": the rows that arrived are the picture's";
    EXPECT_TRUE(std::all_of(partial.samples.begin() + long(arrived), partial.samples.end(), [](uint16_t v) { return v == 0; }))
        << what << ": the missing rows are white";
}

// A file cut anywhere: the module delivers the rows of every stripe whose end marker
// came; the tool writes them, says how many, and info still reads the header.
TEST(JbigtoolDecode, EveryCutGivesTheRowsBeforeIt) {
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    const std::vector<size_t> ends = stripeEnds(text);
    ASSERT_EQ(ends.size(), 21u);
    ScratchDir dir;
    // A sample of positions: every 7th byte, and each side of a few stripe ends. The
    // loader needs the ten bytes after the header before any row (a palette segment
    // may stand there): shorter files give nothing.
    std::vector<size_t> cuts;
    for (size_t at = 21; at + 1 < text.size(); at += 7) cuts.push_back(at);
    for (size_t e : {ends[0], ends[4], ends[19]}) cuts.insert(cuts.end(), {e + 1, e + 2, e + 3});
    for (size_t at : cuts) {
        const std::vector<uint8_t> cut(text.begin(), text.begin() + long(at));
        uint32_t stripes = 0;
        for (size_t e : ends) stripes += e + 2 <= at && at >= 30 ? 1 : 0;
        const uint32_t rows = stripes * 3 < 61 ? stripes * 3 : 61;
        const std::string what = "cut at " + std::to_string(at);
        writeBytes(dir / "in.jbg", cut);
        ::unlink((dir / "out.pbm").c_str());
        const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
        if (cut.size() >= 2 && cut[cut.size() - 2] == 0xFF && cut.back() == 0x02 && rows == 61) {
            EXPECT_EQ(run.status, 0) << what << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1) << what;
        if (rows == 0) {
            // The ending is the cause, in the words info gives it.
            EXPECT_NE(run.err.find(dir / "in.jbg is cut: "), std::string::npos) << what << ": " << run.err;
            EXPECT_NE(run.err.find("; nothing written"), std::string::npos) << what << ": " << run.err;
            EXPECT_FALSE(fileExists(dir / "out.pbm")) << what;
            continue;
        }
        EXPECT_NE(run.err.find(dir / "in.jbg is cut: " + std::to_string(rows) + " of 61 rows"), std::string::npos)
            << what << ": " << run.err;
        expectRowsThatArrived(dir / "out.pbm", rows, what);
    }
    // info describes the cut file from its header.
    writeBytes(dir / "in.jbg", std::vector<uint8_t>(text.begin(), text.begin() + long(ends[4]) + 1));
    const ToolRun info = runTool({"info", dir / "in.jbg"});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("size:           97 x 61\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("layers:         1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.err.find("in.jbg is cut: it does not end with a stripe end marker"), std::string::npos) << info.err;
}

TEST(JbigtoolDecode, EndingsTheInformationRequestRefuses) {
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    const std::vector<size_t> ends = stripeEnds(text);
    // ABORT after stripe 4: rows 0 to 14 arrive.
    std::vector<uint8_t> aborted(text.begin(), text.begin() + long(ends[4]) + 2);
    aborted.insert(aborted.end(), {0xFF, 0x04});
    // A complete file followed by a COMMENT segment: nothing is missing.
    std::vector<uint8_t> comment = text;
    comment.insert(comment.end(), {0xFF, 0x07, 0, 0, 0, 3, 'e', 'n', 'd'});
    // A bad marker in place of the end of stripe 2: rows 0 to 5 arrive, then the data is refused.
    std::vector<uint8_t> bad = text;
    bad[ends[2] + 1] = 0x08;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
        uint32_t rows;
        const char* message;
    };
    const Case cases[] = {
        {"ABORT after stripe 4", aborted, 1, 15, "in.jbg ends with an ABORT marker: 15 of 61 rows"},
        {"a COMMENT after the last stripe", comment, 0, 61, ""},
        {"a bad marker at stripe 2", bad, 1, 6, "damaged JBIG data (FLT_ERR_DATA); wrote the 6 of 61 rows"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.jbg", c.bytes);
        const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "") << c.what;
        }
        expectRowsThatArrived(dir / "out.pbm", c.rows, c.what);
    }
}

// The header says 64 rows, a NEWLEN segment after the first stripe says 61: the
// image has the 61 rows, as the module marks row 60 the last.
std::vector<uint8_t> withNewlen() {
    std::vector<uint8_t> file = readBytes(testdataPath("text-default.jbg"));
    const std::vector<size_t> ends = stripeEnds(file);
    file[11] = 64;     // YD, low byte
    file[19] |= 0x20;  // VLENGTH: NEWLEN allowed
    const std::vector<uint8_t> newlen = {0xFF, 0x05, 0, 0, 0, 61};
    file.insert(file.begin() + long(ends[0]) + 2, newlen.begin(), newlen.end());
    return file;
}

// A mended header keeps its length with whitespace before the width (PAM: after the
// height), so that one space stands between the width and the height whatever the
// height's digits: here 100 rows in the header, 61 after NEWLEN.
TEST(JbigtoolDecode, AMendedHeaderKeepsOneSpaceBetweenWidthAndHeight) {
    std::vector<uint8_t> file = withNewlen();
    file[11] = 100;  // YD: three digits, where NEWLEN makes two
    ScratchDir dir;
    writeBytes(dir / "in.jbg", file);
    NetpbmImage expected;
    ASSERT_TRUE(readNetpbmFile(testdataPath("text-default.expect.pbm"), expected, nullptr));
    struct Case {
        const char* out;
        std::string head;  // the header's first bytes
    };
    const Case cases[] = {
        {"out.pbm", "P4\n 97 61\n"},
        {"out.pgm", "P5\n 97 61\n1\n"},
        {"out.ppm", "P6\n 97 61\n255\n"},
        {"out.pam", "P7\nWIDTH 97\nHEIGHT 61 \nDEPTH 1\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"decode", dir / "in.jbg", dir / c.out});
        ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
        const std::vector<uint8_t> bytes = readBytes(dir / c.out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(std::min(bytes.size(), c.head.size()))), c.head)
            << c.out;
        if (c.head[1] == '7') continue;
        NetpbmImage image;
        std::string error;
        ASSERT_TRUE(readNetpbm(bytes.data(), bytes.size(), image, &error)) << c.out << ": " << error;
        ASSERT_EQ(image.width, 97u) << c.out;
        ASSERT_EQ(image.height, 61u) << c.out;
        // The header above is the whole header, and the rows follow it to the file's end.
        const size_t rowBytes = c.head[1] == '4' ? 13 : 97 * image.channels;
        EXPECT_EQ(bytes.size(), c.head.size() + rowBytes * 61) << c.out;
        size_t wrong = 0;
        for (size_t i = 0; i < expected.samples.size(); ++i) {
            const bool black = expected.samples[i] == 1;
            for (uint32_t k = 0; k < image.channels; ++k) {
                const uint16_t v = image.samples[i * image.channels + k];
                wrong += c.head[1] == '4' ? v != (black ? 1 : 0) : v != (black ? 0 : image.maxval);
            }
        }
        EXPECT_EQ(wrong, 0u) << c.out;
    }
}

TEST(JbigtoolDecode, NewlenSizesTheImageByItsLastRow) {
    ScratchDir dir;
    writeBytes(dir / "in.jbg", withNewlen());
    const std::vector<uint8_t> expected = readBytes(testdataPath("text-default.expect.pbm"));
    // To a file (rows written as they come, the header mended), standard output as a
    // file, and PAM.
    const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readBytes(dir / "out.pbm") == expected);
    const ToolRun piped = runTool({"decode", dir / "in.jbg", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == expected);
    const ToolRun pam = runTool({"decode", dir / "in.jbg", dir / "out.pam"});
    EXPECT_EQ(pam.status, 0) << pam.err;
    const std::vector<uint8_t> bytes = readBytes(dir / "out.pam");
    const std::string head(bytes.begin(), bytes.begin() + 40);
    EXPECT_NE(head.find("HEIGHT 61\n"), std::string::npos) << head;
}

// No output format holds the fourth byte of a 32-bit pixel: the tool refuses to drop
// it silently, and with --lossy writes the other three bytes as PPM.
TEST(JbigtoolDecode, ThirtyTwoBitsOnlyWithLossy) {
    const Image image = noiseImage(19, 7, 32, 3);
    const EncodedFile file = encodeTestFile(image, EncodeSettings{});
    ScratchDir dir;
    writeBytes(dir / "in.jbg", file.bytes);
    const ToolRun refused = runTool({"decode", dir / "in.jbg", dir / "out.ppm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("32 bits per pixel"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--lossy"), std::string::npos) << refused.err;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"in.jbg"});

    const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.ppm", "--lossy"});
    ASSERT_EQ(run.status, 0) << run.err;
    NetpbmImage out;
    ASSERT_TRUE(readNetpbmFile(dir / "out.ppm", out, nullptr));
    ASSERT_EQ(out.width, image.width);
    ASSERT_EQ(out.height, image.height);
    ASSERT_EQ(out.channels, 3u);
    for (uint32_t i = 0; i < image.pixels.size(); ++i)
        for (uint32_t c = 0; c < 3; ++c)
            ASSERT_EQ(out.samples[i * 3 + c], (image.pixels[i] >> (24 - 8 * c)) & 0xFF) << i << " " << c;
}

// No output bombs: a picture above the limit on what a decode writes is refused before
// anything is written, with its size and the option that allows it; a layer that fits
// the limit is written.
TEST(JbigtoolDecode, PicturesAboveTheLimitAreRefusedBeforeAnythingIsWritten) {
    const std::string hostile = std::string(JBIG_SOURCE_DIR) + "/tests/data/hostile/huge-square-row-stripes.jbg";
    ASSERT_EQ(readBytes(hostile).size(), 36u) << "36 bytes that say 65535 x 65535";
    const std::string text = testdataPath("text-default.jbg");             // 97 x 61: 5917 pixels
    const std::string layered = testdataPath("schematic-layers3.jbg");     // 1728 x 1256, layer 1 432 x 314
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after FILE OUT
        std::string file;
        const char* refusal;  // empty: written
    };
    const Case cases[] = {
        {"65535 x 65535 from 36 bytes", {}, hostile,
         "the picture is 65535 x 65535 pixels (4294836225), more than a decode writes (1000000000); "
         "--max-pixels 4294836225 writes it; nothing written"},
        {"one pixel above a limit given", {"--max-pixels", "5916"}, text,
         "the picture is 97 x 61 pixels (5917), more than a decode writes (5916); --max-pixels 5917 writes it"},
        {"exactly the limit", {"--max-pixels", "5917"}, text, ""},
        {"no limit", {"--max-pixels", "0"}, text, ""},
        {"the full size above the limit", {"--max-pixels", "200000"}, layered, "the picture is 1728 x 1256 pixels (2170368)"},
        {"a layer under it", {"--max-pixels", "200000", "--layer", "1"}, layered, ""},
        {"a size under it", {"--max-pixels=200000", "--size", "432x0"}, layered, ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::vector<std::string> args = {"decode", c.file, dir / "out.pam"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args);
        if (*c.refusal) {
            EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(c.file + ": " + c.refusal), std::string::npos) << c.what << ": " << run.err;
            EXPECT_TRUE(dir.list().empty()) << c.what << ": nothing written";
        } else {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
            EXPECT_EQ(dir.list(), std::vector<std::string>{"out.pam"}) << c.what;
        }
    }
    for (const char* bad : {"many", "-1", "4294967296"}) {
        ScratchDir dir;
        const ToolRun run = runTool({"decode", text, dir / "out.pbm", "--max-pixels", bad});
        EXPECT_EQ(run.status, 2) << bad << ": " << run.err;
        EXPECT_NE(run.err.find("--max-pixels"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.list().empty()) << bad;
    }
}

}  // namespace
