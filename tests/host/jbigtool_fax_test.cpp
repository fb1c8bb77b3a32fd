// Fax and printer streams on the library's path: encode --fax writes the T.85 profile;
// info and decode read a height left to NEWLEN, a stream that never says its height,
// and a page of more than 65535 rows. With --module such a file is said to be beyond
// the module, not "not a JBIG file".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/tool_runner.h"

namespace {

constexpr size_t HEIGHT = 8, L0 = 12, OPTIONS = 19;
constexpr uint8_t VLENGTH = 0x20;

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void putBigEndian32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A PBM of width x rows with a pattern that differs from row to row.
std::vector<uint8_t> patternPbm(uint32_t width, uint32_t rows) {
    const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(rows) + "\n";
    std::vector<uint8_t> pbm(head.begin(), head.end());
    const uint32_t rowBytes = (width + 7) / 8;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < rowBytes; ++x) pbm.push_back(uint8_t(((x + y) % 7 == 0 ? 0xC3 : 0) ^ (x == y % rowBytes ? 0x18 : 0)));
    return pbm;
}

// The pixels of a PBM the tool wrote: after its header's three fields.
std::vector<uint8_t> pbmPixels(const std::vector<uint8_t>& pbm) {
    size_t at = 0;
    for (int fields = 0; fields < 3 && at < pbm.size(); ++fields) {
        while (at < pbm.size() && pbm[at] != ' ' && pbm[at] != '\n') ++at;
        ++at;
    }
    return std::vector<uint8_t>(pbm.begin() + long(at < pbm.size() ? at : pbm.size()), pbm.end());
}

struct FaxPage {
    std::vector<uint8_t> pbm, stream;
};
FaxPage encodeFax(const ScratchDir& dir, uint32_t width, uint32_t rows, const std::vector<std::string>& extra = {}) {
    FaxPage page;
    page.pbm = patternPbm(width, rows);
    writeBytes(dir / "page.pbm", page.pbm);
    std::vector<std::string> args = {"encode", "--fax", dir / "page.pbm", dir / "page.jbg"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = runLibraryTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    page.stream = readBytes(dir / "page.jbg");
    return page;
}

TEST(JbigtoolFax, EncodeFaxWritesTheProfile) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> extra;
        uint32_t rowsPerStripe;
    };
    for (const Case& c : {Case{{}, 128}, Case{{"--rows-per-stripe", "32"}, 32}}) {
        const FaxPage page = encodeFax(dir, 1728, 300, c.extra);
        ASSERT_GT(page.stream.size(), 20u);
        EXPECT_EQ(page.stream[0], 0);                        // DL
        EXPECT_EQ(page.stream[1], 0);                        // D: a single layer
        EXPECT_EQ(page.stream[2], 1);                        // one plane
        EXPECT_EQ(bigEndian32(page.stream, 4), 1728u);
        EXPECT_EQ(bigEndian32(page.stream, HEIGHT), 300u);
        EXPECT_EQ(bigEndian32(page.stream, L0), c.rowsPerStripe);
        EXPECT_EQ(page.stream[OPTIONS] & 0x04, 0);           // no deterministic prediction
        const ToolRun run = runLibraryTool({"decode", dir / "page.jbg", dir / "back.pbm"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(pbmPixels(readBytes(dir / "back.pbm")) == pbmPixels(page.pbm));
    }
}

TEST(JbigtoolFax, EncodeFaxRefusesWhatTheProfileCannotHold) {
    ScratchDir dir;
    writeBytes(dir / "page.pbm", patternPbm(64, 64));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"encode", "--fax", "--layers", "2", dir / "page.pbm", dir / "a.jbg"}, 2, "--fax writes a single layer"},
        {{"encode", "--fax", JBIG_CORPUS_DIR "/camera.pgm", dir / "b.jbg"}, 1, "--fax writes black and white"},
        {{"encode", "--fax", "--toolkit-form", dir / "page.pbm", dir / "c.jbg"}, 2, "not with --toolkit-form"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runLibraryTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fileExists(dir / "a.jbg") || fileExists(dir / "b.jbg") || fileExists(dir / "c.jbg"));
}

// The header says 0xFFFFFFFF and VLENGTH; NEWLEN at the end gives the height (here
// inside the last stripe). Without NEWLEN the stream ends at a stripe's end and its
// rows are the picture (a page of whole stripes).
TEST(JbigtoolFax, UnknownHeightEndedByNewlenOrByTheStream) {
    struct Case {
        uint32_t rows;
        bool newlen;
    };
    for (const Case& c : {Case{300, true}, Case{384, false}}) {
        ScratchDir dir;
        const FaxPage page = encodeFax(dir, 1728, c.rows);
        std::vector<uint8_t> stream = page.stream;
        putBigEndian32(stream, HEIGHT, 0xFFFFFFFFu);
        stream[OPTIONS] |= VLENGTH;
        if (c.newlen) {
            for (uint8_t b : {0xFF, 0x05, 0, 0, 0, 0}) stream.push_back(b);
            putBigEndian32(stream, stream.size() - 4, c.rows);
        }
        writeBytes(dir / "fax.jbg", stream);
        const std::string label = std::to_string(c.rows) + (c.newlen ? " rows, NEWLEN" : " rows");

        ToolRun run = runLibraryTool({"info", dir / "fax.jbg"});
        EXPECT_EQ(run.status, 0) << label << ": " << run.err;
        const std::string size = "size:           1728 x " + (c.newlen ? std::to_string(c.rows) : "unknown") + "\n";
        EXPECT_NE(run.out.find(size), std::string::npos) << label << ": " << run.out;

        run = runLibraryTool({"decode", dir / "fax.jbg", dir / "back.pbm"});
        ASSERT_EQ(run.status, 0) << label << ": " << run.err;
        const std::vector<uint8_t> back = readBytes(dir / "back.pbm");
        const std::string head = "P4\n1728 " + std::to_string(c.rows) + "\n";
        EXPECT_EQ(std::string(back.begin(), back.begin() + long(head.size())), head) << label;
        EXPECT_TRUE(pbmPixels(back) == pbmPixels(page.pbm)) << label;
        // To standard output the same.
        ToolIo io;
        io.library = true;
        io.stdoutFile = dir / "piped.pbm";
        run = runTool({"decode", dir / "fax.jbg", "-"}, io);
        ASSERT_EQ(run.status, 0) << label << ": " << run.err;
        EXPECT_TRUE(readBytes(dir / "piped.pbm") == back) << label;
    }
}

// 547 copies of a stripe of 128 rows, each ended by SDRST: 70016 rows.
std::vector<uint8_t> tallPage(const FaxPage& stripe, uint32_t copies) {
    std::vector<uint8_t> stream(stripe.stream.begin(), stripe.stream.begin() + 20);
    putBigEndian32(stream, HEIGHT, 128 * copies);
    for (uint32_t k = 0; k < copies; ++k) {
        stream.insert(stream.end(), stripe.stream.begin() + 20, stripe.stream.end());
        stream.back() = 0x03;  // SDRST: each stripe decodes alone
    }
    return stream;
}

TEST(JbigtoolFax, PagesTallerThan65535Rows) {
    ScratchDir dir;
    const FaxPage stripe = encodeFax(dir, 1728, 128);
    ASSERT_EQ(stripe.stream[stripe.stream.size() - 2], 0xFF);
    ASSERT_EQ(stripe.stream.back(), 0x02);
    const uint32_t copies = 547;
    writeBytes(dir / "tall.jbg", tallPage(stripe, copies));
    ToolRun run = runLibraryTool({"info", dir / "tall.jbg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("size:           1728 x 70016\n"), std::string::npos) << run.out;
    run = runLibraryTool({"decode", dir / "tall.jbg", dir / "tall.pbm"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> pixels = pbmPixels(readBytes(dir / "tall.pbm"));
    const std::vector<uint8_t> one = pbmPixels(stripe.pbm);
    ASSERT_EQ(pixels.size(), one.size() * copies);
    for (uint32_t k = 0; k < copies; ++k)
        ASSERT_TRUE(std::equal(one.begin(), one.end(), pixels.begin() + long(k) * long(one.size()))) << "stripe " << k;
}

#ifdef JBIG_MODULE_PATH
// The module takes heights and widths of at most 65535 rows and a height it is told at
// the start: beyond that the message says so.
TEST(JbigtoolFax, TheModuleSaysWhatItCannotTake) {
    ScratchDir dir;
    const FaxPage stripe = encodeFax(dir, 1728, 128);
    writeBytes(dir / "tall.jbg", tallPage(stripe, 547));
    std::vector<uint8_t> open = stripe.stream;
    putBigEndian32(open, HEIGHT, 0xFFFFFFFFu);
    open[OPTIONS] |= VLENGTH;
    for (uint8_t b : {0xFF, 0x05, 0, 0, 0, 128}) open.push_back(b);
    writeBytes(dir / "open.jbg", open);
    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"tall.jbg", "larger than the toolkit's module accepts: 70016 rows, at most 65535"},
                          Case{"open.jbg", "larger than the toolkit's module accepts: a height of 4294967295"}}) {
        for (const char* command : {"info", "decode"}) {
            std::vector<std::string> args = {command, dir / c.file};
            if (std::string(command) == "decode") args.push_back(dir / "out.pbm");
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 1) << c.file << " " << command;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("not a JBIG file"), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(fileExists(dir / "out.pbm"));
}
#endif

}  // namespace
