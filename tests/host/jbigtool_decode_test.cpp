// jbigtool decode on files of an independent encoder, whose reference images
// say what each must give; and decodes that fail part-way, which must leave a
// partial image only when some rows arrived.
#include <gtest/gtest.h>

#include "host/netpbm.h"
#include "tests/host/tool_runner.h"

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
    ScratchDir dir;
    // All lower layers first: layers 0 and 1, then the full picture.
    ToolRun run = runTool({"decode", testdataPath("schematic-layers3.jbg"), dir / "page.pbm", "--passes", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"page.layer0.pbm", "page.layer1.pbm", "page.pbm"}));
    EXPECT_TRUE(readBytes(dir / "page.pbm") == readBytes(testdataPath("schematic-layers3.expect.pbm")));
    EXPECT_TRUE(readBytes(dir / "page.layer0.pbm") == readBytes(testdataPath("schematic-layers3.L0.pbm")));
    EXPECT_TRUE(readBytes(dir / "page.layer1.pbm") == readBytes(testdataPath("schematic-layers3.L1.pbm")));

    // Every layer below the one delivered, here layer 2 of 0..3.
    ScratchDir all;
    run = runTool({"decode", testdataPath("schematic-layers3.jbg"), all / "p", "--layer", "2", "--passes", "all"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(all.list(), (std::vector<std::string>{"p", "p.layer0.pbm", "p.layer1.pbm"}));
    EXPECT_TRUE(readBytes(all / "p") == readBytes(testdataPath("schematic-layers3.L2.pbm")));
    EXPECT_TRUE(readBytes(all / "p.layer1.pbm") == readBytes(testdataPath("schematic-layers3.L1.pbm")));

    // Four bit planes: every pass is merged from its planes.
    ScratchDir gray;
    run = runTool({"decode", testdataPath("gray4-layers2.jbg"), gray / "g.pgm", "--passes", "all"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(gray.list(), (std::vector<std::string>{"g.layer0.pgm", "g.layer1.pgm", "g.pgm"}));
    EXPECT_TRUE(readBytes(gray / "g.layer0.pgm") == readBytes(testdataPath("gray4-layers2.L0.pgm")));
    EXPECT_TRUE(readBytes(gray / "g.layer1.pgm") == readBytes(testdataPath("gray4-layers2.L1.pgm")));
    EXPECT_TRUE(readBytes(gray / "g.pgm") == readBytes(testdataPath("gray4-layers2.expect.pgm")));

    // One pass: the delivered layer only.
    ScratchDir one;
    run = runTool({"decode", testdataPath("gray4-layers2.jbg"), one / "g.pgm", "--passes", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(one.list(), (std::vector<std::string>{"g.pgm"}));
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

// Forty bytes can describe a white page of 65535 x 65535 pixels, a picture larger than
// the host converts: it says so before loading, and writes nothing.
TEST(JbigtoolDecode, APictureLargerThanTheHostHoldsIsRefusedByName) {
    std::vector<uint8_t> file = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 0, 3, 0x08};
    const std::vector<uint8_t> stream = {0xFF, 0x07, 0, 0, 0, 4, 'p', 'a', 'd', '.', 0xFF, 0x02};
    file.insert(file.end(), stream.begin(), stream.end());
    ScratchDir dir;
    writeBytes(dir / "white.jbg", file);
    const ToolRun run = runTool({"decode", dir / "white.jbg", dir / "out.pbm"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("white.jbg: the image is too large for this host"), std::string::npos) << run.err;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"white.jbg"});
    // Its quarter-size layer would do, but a single-layer file has no other.
    const ToolRun small = runTool({"decode", dir / "white.jbg", dir / "out.pbm", "--size", "16384x16384"});
    EXPECT_EQ(small.status, 1) << small.err;
}

TEST(JbigtoolDecode, RowsThatArrivedAreWrittenWhenTheRestIsMissing) {
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    const std::vector<size_t> ends = stripeEnds(text);
    ASSERT_EQ(ends.size(), 21u);
    // Cut after the end of stripe 4: rows 0 to 14 arrive, and the file still ends like a JBIG file.
    const std::vector<uint8_t> cut(text.begin(), text.begin() + long(ends[4]) + 2);
    // A bad marker in place of the end of stripe 2: rows 0 to 5 arrive, then the data is refused.
    std::vector<uint8_t> bad = text;
    bad[ends[2] + 1] = 0x08;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t rows;
        const char* cause;
    };
    const Case cases[] = {
        {"cut after stripe 4", cut, 15, "incomplete (the file may be truncated): 15 of 61 rows arrived"},
        {"bad marker at stripe 2", bad, 6, "damaged JBIG data (FLT_ERR_DATA); wrote the 6 of 61 rows that arrived"},
    };
    NetpbmImage expected;
    ASSERT_TRUE(readNetpbmFile(testdataPath("text-default.expect.pbm"), expected, nullptr));
    for (const Case& c : cases) {
        ScratchDir dir;
        writeBytes(dir / "in.jbg", c.bytes);
        const ToolRun run = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.what << ": " << run.err;
        NetpbmImage partial;
        ASSERT_TRUE(readNetpbmFile(dir / "out.pbm", partial, nullptr)) << c.what;
        ASSERT_EQ(partial.width, expected.width);
        ASSERT_EQ(partial.height, expected.height);
        const size_t arrived = size_t(c.rows) * expected.width;
        EXPECT_TRUE(std::equal(partial.samples.begin(), partial.samples.begin() + long(arrived),
                               expected.samples.begin()))
            << c.what << ": the rows that arrived are the picture's";
        for (size_t i = arrived; i < partial.samples.size(); ++i)
            ASSERT_EQ(partial.samples[i], 0) << c.what << ": missing rows are blank";
    }
}

}  // namespace
