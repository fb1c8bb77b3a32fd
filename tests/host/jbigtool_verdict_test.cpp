// One verdict on a damaged file: info (which reads the marker segments to the end),
// info --check (which decodes the whole picture) and decode give the same exit status
// and name the same ending: a file cut at a stripe end or inside one, a file of only
// its header, ABORT, a marker no JBIG file has; bytes after a complete image are a
// warning that names them, and the status stays 0.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "tests/host/tool_runner.h"

namespace {

std::vector<uint8_t> textPage() { return readBytes(testdataPath("text-default.jbg")); }

// text-default.jbg: 97 x 61, 3 rows per stripe, 21 stripes, each ending in FF 02.
std::vector<size_t> stripeEnds(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> ends;
    for (size_t i = 20; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x02) ends.push_back(i);
    return ends;
}

std::vector<uint8_t> plus(std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
    std::string info;    // a part of info's message
    std::string check;   // of info --check's
    std::string decode;  // of decode's
};

std::vector<Case> damagedFiles() {
    const std::vector<uint8_t> text = textPage();
    const std::vector<size_t> ends = stripeEnds(text);
    const std::vector<uint8_t> comment = {0xFF, 0x07, 0, 0, 0, 3, 'e', 'n', 'd'};
    std::vector<uint8_t> badMarker = text;
    badMarker[ends[2] + 1] = 0x08;
    const std::string badAt = std::to_string(ends[2]);
    return {
        {"cut at a stripe end", std::vector<uint8_t>(text.begin(), text.begin() + long(ends[4]) + 2), 1,
         "in.jbg is cut: it ends after 5 of 21 stripes; the sizes above are its header's",
         "in.jbg is cut: 15 of 61 rows", "in.jbg is cut: 15 of 61 rows (the rest written white)"},
        {"cut inside a stripe", std::vector<uint8_t>(text.begin(), text.begin() + long(ends[4]) + 1), 1,
         "in.jbg is cut: it does not end with a stripe end marker; 4 of 21 stripes are complete",
         "in.jbg is cut: 12 of 61 rows", "in.jbg is cut: 12 of 61 rows (the rest written white)"},
        {"only the header", std::vector<uint8_t>(text.begin(), text.begin() + 20), 1,
         "in.jbg is cut: it holds only its header; the sizes above are its header's",
         "in.jbg is cut: it holds only its header", "in.jbg is cut: it holds only its header; nothing written"},
        {"ABORT after stripe 4", plus(std::vector<uint8_t>(text.begin(), text.begin() + long(ends[4]) + 2), {0xFF, 0x04}),
         1, "in.jbg ends with an ABORT marker: 5 of 21 stripes came before it",
         "in.jbg ends with an ABORT marker: 15 of 61 rows", "in.jbg ends with an ABORT marker: 15 of 61 rows"},
        {"a marker no JBIG file has", badMarker, 1,
         "in.jbg is damaged: at byte " + badAt + ", ff 08, which is no JBIG marker; 2 of 21 stripes came before",
         "in.jbg: damaged JBIG data (FLT_ERR_DATA); 6 of 61 rows arrived",
         "in.jbg: damaged JBIG data (FLT_ERR_DATA); wrote the 6 of 61 rows that arrived"},
        {"a newline after a complete file", plus(text, {'\n'}), 0,
         "in.jbg: 1 byte after the end of the image (0a), ignored",
         "in.jbg: 1 byte after the end of the image (0a), ignored",
         "in.jbg: 1 byte after the end of the image (0a), ignored"},
        {"CR LF after a COMMENT after the image", plus(plus(text, comment), {'\r', '\n'}), 0,
         "in.jbg: 2 bytes after the end of the image (0d 0a), ignored",
         "in.jbg: 2 bytes after the end of the image (0d 0a), ignored",
         "in.jbg: 2 bytes after the end of the image (0d 0a), ignored"},
        {"a COMMENT cut short after the image", plus(text, {0xFF, 0x07, 0, 0, 1, 0, 'x', 'y'}), 0,
         "in.jbg: 8 bytes after the end of the image (ff 07 00 00 01 00 78 79), ignored",
         "in.jbg: 8 bytes after the end", "in.jbg: 8 bytes after the end"},
        {"a COMMENT after the image", plus(text, comment), 0, "", "", ""},
    };
}

TEST(JbigtoolVerdict, InfoCheckAndDecodeAgreeOnEveryEnding) {
    for (const Case& c : damagedFiles()) {
        ScratchDir dir;
        writeBytes(dir / "in.jbg", c.bytes);
        const ToolRun info = runTool({"info", dir / "in.jbg"});
        const ToolRun check = runTool({"info", dir / "in.jbg", "--check"});
        const ToolRun decode = runTool({"decode", dir / "in.jbg", dir / "out.pbm"});
        EXPECT_EQ(info.status, c.status) << c.what << ": " << info.err;
        EXPECT_EQ(check.status, c.status) << c.what << ": " << check.err;
        EXPECT_EQ(decode.status, c.status) << c.what << ": " << decode.err;
        // The sizes come from the header whatever the ending.
        EXPECT_NE(info.out.find("size:           97 x 61\n"), std::string::npos) << c.what << ": " << info.out;
        // --check adds its verdict on a sound file, and nothing on a damaged one.
        const std::string verdict = "check:          " + (dir / "in.jbg") + ": every row of the 97 x 61 picture decodes\n";
        EXPECT_EQ(check.out, info.out + (check.status == 0 ? verdict : "")) << c.what;
        const std::pair<const ToolRun*, const std::string*> runs[] = {{&info, &c.info}, {&check, &c.check},
                                                                       {&decode, &c.decode}};
        for (const auto& [run, message] : runs) {
            if (message->empty()) {
                EXPECT_EQ(run->err, "") << c.what;
            } else {
                EXPECT_NE(run->err.find(dir / *message), std::string::npos) << c.what << ": " << run->err;
                EXPECT_EQ(run->err.find('\n'), run->err.size() - 1) << c.what << ": one line: " << run->err;
            }
        }
        // The warning is the only thing -q leaves out.
        if (c.status == 0) {
            EXPECT_EQ(runTool({"-q", "info", dir / "in.jbg"}).err, "") << c.what;
            EXPECT_TRUE(readBytes(dir / "out.pbm") == readBytes(testdataPath("text-default.expect.pbm"))) << c.what;
        }
    }
}

// A file that is cut, ends with ABORT or has a damaged marker has the same verdict
// whether it comes from a pipe or a file.
TEST(JbigtoolVerdict, StandardInputGetsTheSameVerdict) {
    for (const Case& c : damagedFiles()) {
        ScratchDir dir;
        writeBytes(dir / "in.jbg", c.bytes);
        const ToolRun named = runTool({"info", dir / "in.jbg"});
        const ToolRun piped = runTool({"info", "-"}, dir / "in.jbg");
        EXPECT_EQ(piped.status, named.status) << c.what << ": " << piped.err;
        EXPECT_EQ(piped.out, named.out) << c.what;
        std::string expected = named.err;
        const std::string path = dir / "in.jbg";
        for (size_t at; (at = expected.find(path)) != std::string::npos;) expected.replace(at, path.size(), "standard input");
        EXPECT_EQ(piped.err, expected) << c.what;
    }
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
                files.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every file of an independent encoder is complete: the scan never calls a good file damaged.
TEST(JbigtoolVerdict, EveryFixtureIsComplete) {
    const std::vector<std::string> files = filesIn(std::string(JBIG_FIXTURE_DIR), ".jbg");
    ASSERT_GE(files.size(), 20u);
    for (const std::string& file : files) {
        for (const char* check : {"", "--check"}) {
            std::vector<std::string> args = {"info", file};
            if (*check) args.push_back(check);
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 0) << file << " " << check << ": " << run.err;
            EXPECT_EQ(run.err, "") << file << " " << check;
        }
    }
}

// The hostile files: info's scan and info --check's decoding agree, but where only
// decoding finds what the module refuses (memory, features, a stripe order).
TEST(JbigtoolVerdict, TheScanAndTheDecodingAgreeOnHostileFiles) {
    const std::vector<std::string> files = filesIn(std::string(JBIG_SOURCE_DIR) + "/tests/data/hostile", ".jbg");
    ASSERT_GE(files.size(), 50u);
    for (const std::string& file : files) {
        const ToolRun info = runTool({"info", file});
        const ToolRun check = runTool({"info", file, "--check"});
        ASSERT_NE(info.status, -1) << file;
        ASSERT_NE(check.status, -1) << file;
        if (info.status == 0 && check.status == 1 && check.err.find("(FLT_ERR_") != std::string::npos) continue;
        EXPECT_EQ(info.status, check.status) << file << ": " << info.err << " / " << check.err;
        for (const char* verdict : {" is cut", " ends with an ABORT marker"})
            if (info.err.find(verdict) != std::string::npos) {
                EXPECT_NE(check.err.find(verdict), std::string::npos) << file << ": " << info.err << " / " << check.err;
            }
    }
}

}  // namespace
