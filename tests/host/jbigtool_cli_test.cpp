// jbigtool's command line: help, usage errors and their exit status, and
// failures that name their cause, as a person at a shell sees them.
#include <gtest/gtest.h>

#include "tests/host/tool_runner.h"

namespace {

TEST(JbigtoolCommandLine, HelpForEveryCommandGoesToStandardOutput) {
    for (const char* command : {"info", "decode", "encode", "demo"}) {
        const ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("usage: jbigtool ") + command, 0), 0u) << command << ": " << run.out;
        EXPECT_EQ(run.err, "") << command;
    }
    const ToolRun top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"info", "decode", "encode", "demo"})
        EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST(JbigtoolCommandLine, UsageErrorsExitWithTwoAndPointToHelp) {
    ScratchDir dir;
    const std::string pbm = testdataPath("text-default.expect.pbm");
    const std::string jbg = testdataPath("text-default.jbg");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mentions;  // a part of the message that says what is wrong
    };
    const Case cases[] = {
        {"no command", {}, "usage"},
        {"unknown command", {"convert", jbg}, "unknown command"},
        {"unknown global option", {"--verbose", "info", jbg}, "unknown option"},
        {"info without a file", {"info"}, "FILE"},
        {"info with two files", {"info", jbg, jbg}, "FILE"},
        {"unknown option", {"info", jbg, "--colour"}, "unknown option --colour"},
        {"size without a value", {"info", jbg, "--size"}, "needs a value"},
        {"size without an x", {"info", jbg, "--size", "100"}, "WIDTHxHEIGHT"},
        {"size of nothing", {"info", jbg, "--size", "0x0"}, "WIDTHxHEIGHT"},
        {"size with a sign", {"decode", jbg, dir / "a.pbm", "--size", "-5x10"}, "WIDTHxHEIGHT"},
        {"decode without OUT", {"decode", jbg}, "FILE and OUT"},
        {"decode with size and layer", {"decode", jbg, dir / "a.pbm", "--size", "10x10", "--layer", "0"},
         "not both"},
        {"decode layer not a number", {"decode", jbg, dir / "a.pbm", "--layer", "top"}, "--layer"},
        {"decode layer beyond the file", {"decode", jbg, dir / "a.pbm", "--layer", "1"}, "layers 0 to 0"},
        {"passes to standard output", {"decode", jbg, "-", "--passes", "2"}, "cannot be '-'"},
        {"option given twice", {"decode", jbg, dir / "a.pbm", "--layer", "0", "--layer=0"}, "twice"},
        {"encode without OUT", {"encode", pbm}, "IN and OUT"},
        {"encode zero layers", {"encode", pbm, dir / "a.jbg", "--layers", "0"}, "--layers"},
        {"encode too many layers", {"encode", pbm, dir / "a.jbg", "--layers", "257"}, "--layers"},
        {"demo with two directories", {"demo", dir / "a", dir / "b"}, "DIR"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
    }
    EXPECT_TRUE(dir.list().empty()) << "a usage error writes nothing";
}

TEST(JbigtoolCommandLine, ModuleThatCannotBeLoadedIsAFailure) {
    const ToolRun run = runTool({"--module", "/nonexistent/jbigfilter.so", "info", testdataPath("text-default.jbg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot load the module"), std::string::npos) << run.err;
}

TEST(JbigtoolCommandLine, FilesThatAreNotJbigFailWithTheirNameAndTheCause) {
    ScratchDir dir;
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    writeBytes(dir / "empty.jbg", {});
    writeBytes(dir / "one-byte.jbg", {0xFF});
    writeBytes(dir / "truncated.jbg", std::vector<uint8_t>(text.begin(), text.end() - 3));
    writeBytes(dir / "header-only.jbg", std::vector<uint8_t>(text.begin(), text.begin() + 20));
    struct Case {
        const char* what;
        std::string file;
        const char* cause;
    };
    const Case cases[] = {
        {"missing file", dir / "missing.jbg", "cannot open the file: No such file or directory"},
        {"a directory", dir.path(), "cannot open the file: Is a directory"},
        {"a PBM image", testdataPath("text-default.expect.pbm"), "not a JBIG file"},
        {"an empty file", dir / "empty.jbg", "not a JBIG file"},
        {"one byte", dir / "one-byte.jbg", "not a JBIG file"},
        {"cut off before its end marker", dir / "truncated.jbg", "not a JBIG file (or a truncated one)"},
        {"a header and nothing else", dir / "header-only.jbg", "not a JBIG file"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "decode"}) {
            std::vector<std::string> args = {command, c.file};
            if (std::string(command) == "decode") args.push_back(dir / "out.pbm");
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 1) << command << ", " << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(c.file + ": "), std::string::npos) << command << ", " << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(c.cause), std::string::npos) << command << ", " << c.what << ": " << run.err;
            EXPECT_EQ(run.out, "") << command << ", " << c.what;
            EXPECT_FALSE(fileExists(dir / "out.pbm")) << command << ", " << c.what;
        }
    }
}

TEST(JbigtoolCommandLine, EncodeFailuresNameTheCauseAndLeaveOutAlone) {
    ScratchDir dir;
    writeBytes(dir / "garbage.pbm", {'h', 'e', 'l', 'l', 'o'});
    writeBytes(dir / "short.pbm", {'P', '4', ' ', '1', '6', ' ', '2', '\n', 0xFF});
    // An 8 x 8 page cannot have 2 layers: the lower one would be 4 x 4.
    writeBytes(dir / "tiny.pbm", {'P', '4', ' ', '8', ' ', '8', '\n', 1, 2, 3, 4, 5, 6, 7, 8});
    writeBytes(dir / "narrow.pbm", {'P', '4', ' ', '7', ' ', '8', '\n', 1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> wide = {'P', '4', ' ', '6', '5', '5', '3', '6', ' ', '8', '\n'};
    wide.resize(wide.size() + 65536 / 8 * 8, 0x55);
    writeBytes(dir / "wide.pbm", wide);
    const std::vector<uint8_t> keep = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* cause;
    };
    const Case cases[] = {
        {"missing input", {"encode", dir / "missing.pbm", dir / "out.jbg"}, "cannot open"},
        {"not a Netpbm file", {"encode", dir / "garbage.pbm", dir / "out.jbg"}, "not a Netpbm file"},
        {"raster cut short", {"encode", dir / "short.pbm", dir / "out.jbg"}, "truncated"},
        {"too small for two layers", {"encode", dir / "tiny.pbm", dir / "out.jbg", "--layers", "2"},
         "cannot be saved that way (the smallest layer must be at least 8 x 8 pixels, the image at most "
         "65535 x 65535) (FLT_ERR_INVALID)"},
        {"narrower than 8 pixels", {"encode", dir / "narrow.pbm", dir / "out.jbg"}, "FLT_ERR_INVALID"},
        {"wider than a JBIG file can say", {"encode", dir / "wide.pbm", dir / "out.jbg"}, "FLT_ERR_INVALID"},
        {"output directory missing", {"encode", dir / "tiny.pbm", dir / "no/such/dir/out.jbg"}, "cannot create"},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "out.jbg", keep);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(readBytes(dir / "out.jbg"), keep) << c.what << ": a failed encode leaves OUT as it was";
    }
    const std::vector<std::string> expected = {"garbage.pbm", "narrow.pbm", "out.jbg", "short.pbm", "tiny.pbm",
                                                "wide.pbm"};
    EXPECT_EQ(dir.list(), expected) << "no temporary file is left behind";
}

}  // namespace
