// jbigtool's command line: help, usage errors and their exit status, and
// failures that name their cause, as a person at a shell sees them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/host/tool_runner.h"

namespace {

// Runs jbigtool through runTool with one argument list after another and checks what a shell user
// gets: the exit status, standard output and standard error. Status 0 is success, 1 a file, folder
// or module that lets the command down, and 2 a command line that asks for something impossible.
// Most tests hold a table of cases, each with its arguments and a piece of the message to find,
// and one loop that runs them all. Inputs are fixtures from the test data or small files built in
// a ScratchDir, whose contents afterwards show what a run wrote or left alone.
TEST(JbigtoolCommandLine, HelpForEveryCommandGoesToStandardOutput) {
    for (const char* command : {"info", "decode", "encode", "demo"}) {
        for (const char* help : {"--help", "-h"}) {
            const ToolRun run = runTool({command, help});
            EXPECT_EQ(run.status, 0) << command;
            // Searching backwards from position 0 can match only at index 0, so this is a
            // starts-with test: anything printed before the usage line fails it.
            EXPECT_EQ(run.out.rfind(std::string("usage: jbigtool ") + command, 0), 0u) << command << ": " << run.out;
            EXPECT_EQ(run.err, "") << command;
        }
    }
    for (const char* help : {"--help", "-h"}) {
        const ToolRun top = runTool({help});
        EXPECT_EQ(top.status, 0) << help;
        // The two spaces before the name and the one after it tie the match to the command's entry
        // in the list, so the word inside a sentence does not count.
        for (const char* command : {"info", "decode", "encode", "demo"})
            EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
}

TEST(JbigtoolCommandLine, VersionGoesToStandardOutput) {
    for (const char* option : {"--version", "-V"}) {
        const ToolRun run = runTool({option});
        EXPECT_EQ(run.status, 0) << option;
        // The trailing space asks for more after the name, so the bare word jbigtool is not
        // enough.
        EXPECT_EQ(run.out.rfind("jbigtool ", 0), 0u) << option << ": " << run.out;
        // T.82 is the ITU-T recommendation that defines JBIG.
        EXPECT_NE(run.out.find("T.82"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(JbigtoolCommandLine, UsageErrorsExitWithTwoAndPointToHelp) {
    ScratchDir dir;
    // Both fixtures are good files, so where a case names one of them, the arguments are what is
    // at fault.
    const std::string pbm = testdataPath("text-default.expect.pbm");
    const std::string jbg = testdataPath("text-default.jbg");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mentions;  // a part of the message that says what is wrong
    };
    // Some limits depend on the file. Each lower layer halves the size, rounding up: 97 x 61
    // becomes 49 x 31, 25 x 16, 13 x 8, then 7 x 4. The last is below 8 x 8, so 4 is the highest
    // value for --layers. A decode of layer n can give n + 1 passes: schematic-layers3 has layers
    // 0 to 3, hence 1 to 4 passes, and 1 to 2 when layer 1 is asked for.
    const Case cases[] = {
        {"no command", {}, "usage"},
        {"unknown command", {"convert", jbg}, "unknown command"},
        {"unknown global option", {"--colour", "info", jbg}, "unknown option"},
        {"quiet and verbose", {"-q", "info", jbg, "-v"}, "not both"},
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
        // 97 x 61: layer 0 of a fifth layer would be 7 x 4.
        {"more layers than the image has", {"encode", pbm, dir / "a.jbg", "--layers", "9"},
         "--layers: at most 4 for a 97 x 61 image, not 9"},
        {"image number 0", {"encode", pbm, dir / "a.jbg", "--image", "0"}, "--image"},
        {"an image number and %d", {"encode", pbm, dir / "a-%d.jbg", "--image", "2"}, "not both"},
        {"unknown output format", {"decode", jbg, dir / "a.pbm", "--format", "gif"}, "--format"},
        {"demo with two directories", {"demo", dir / "a", dir / "b"}, "DIR"},
        {"encode to an empty name", {"encode", pbm, ""}, "OUT is empty"},
        {"encode from an empty name", {"encode", "", dir / "a.jbg"}, "IN is empty"},
        {"decode to an empty name", {"decode", jbg, ""}, "OUT is empty"},
        {"info of an empty name", {"info", ""}, "FILE is empty"},
        {"passes 0", {"decode", jbg, dir / "a.pbm", "--passes", "0"}, "--passes: 1 to 256 or all, not '0'"},
        {"passes beyond the file's layers",
         {"decode", testdataPath("schematic-layers3.jbg"), dir / "a.pbm", "--passes", "5"},
         "--passes: 1 to 4 for layer 3 of "},
        {"passes beyond the layer asked for",
         {"decode", testdataPath("schematic-layers3.jbg"), dir / "a.pbm", "--layer", "1", "--passes", "3"},
         "--passes: 1 to 2 for layer 1 of "},
        {"passes of a single-layer file", {"decode", jbg, dir / "a.pbm", "--passes", "2"}, "--passes: 1 to 1 for layer 0"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        // The status is 2 even where the tool has to look into the file to know that the value is
        // out of range, as with --layer 1 on a single-layer file.
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << c.what << ": " << run.err;
        // Standard output may be feeding a pipe, so the message must not end up there.
        EXPECT_EQ(run.out, "") << c.what;
    }
    // The test itself puts nothing into this directory and all cases share it, so one look after
    // the loop covers every run.
    EXPECT_TRUE(dir.list().empty()) << "a usage error writes nothing";
}

TEST(JbigtoolCommandLine, ModuleThatCannotBeLoadedIsAFailure) {
    // The command and its file are good, which leaves the module path as the one cause; the status
    // is therefore 1 and not 2.
    const ToolRun run = runTool({"--module", "/nonexistent/jbigfilter.so", "info", testdataPath("text-default.jbg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot load the module"), std::string::npos) << run.err;
}

TEST(JbigtoolCommandLine, FilesThatAreNotJbigFailWithTheirNameAndTheCause) {
    ScratchDir dir;
    const std::vector<uint8_t> text = readBytes(testdataPath("text-default.jbg"));
    writeBytes(dir / "empty.jbg", {});
    writeBytes(dir / "one-byte.jbg", {0xFF});
    // Forty bytes take in the whole 20-byte header and the start of the stripes, so the changed
    // byte decides the outcome, not a short header.
    std::vector<uint8_t> badHeader(text.begin(), text.begin() + 40);
    badHeader[3] = 1;  // the fill byte: not a header, so not a cut file either
    writeBytes(dir / "bad-header.jbg", badHeader);
    struct Case {
        const char* what;
        // A std::string, because most of these paths are put together at run time and the case has
        // to own them; the other two fields point to literals.
        std::string file;
        const char* cause;
    };
    // The first two cases fail in the operating system and must pass on its reason. The others can
    // be read, and are refused for what they contain.
    const Case cases[] = {
        {"missing file", dir / "missing.jbg", "cannot open: No such file or directory"},
        {"a directory", dir.path(), "cannot read: Is a directory"},
        {"a PBM image", testdataPath("text-default.expect.pbm"), "not a JBIG file"},
        {"an empty file", dir / "empty.jbg", "not a JBIG file"},
        {"one byte", dir / "one-byte.jbg", "not a JBIG file"},
        {"no acceptable header, no end marker", dir / "bad-header.jbg", "not a JBIG file"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "decode"}) {
            std::vector<std::string> args = {command, c.file};
            // info takes the input alone; without an OUT, decode would stop with a usage error and
            // status 2 before it looked at the file.
            if (std::string(command) == "decode") args.push_back(dir / "out.pbm");
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 1) << command << ", " << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(c.file + ": "), std::string::npos) << command << ", " << c.what << ": " << run.err;
            EXPECT_NE(run.err.find(c.cause), std::string::npos) << command << ", " << c.what << ": " << run.err;
            EXPECT_EQ(run.out, "") << command << ", " << c.what;
            // Checked after each run, so that the failure message names the case that created the
            // file.
            EXPECT_FALSE(fileExists(dir / "out.pbm")) << command << ", " << c.what;
        }
    }
}

TEST(JbigtoolCommandLine, EncodeFailuresNameTheCauseAndLeaveOutAlone) {
    ScratchDir dir;
    writeBytes(dir / "garbage.pbm", {'h', 'e', 'l', 'l', 'o'});
    // 16 x 2 pixels need two bytes a row, four in all; one is there.
    writeBytes(dir / "short.pbm", {'P', '4', ' ', '1', '6', ' ', '2', '\n', 0xFF});
    writeBytes(dir / "tiny.pbm", {'P', '4', ' ', '8', ' ', '8', '\n', 1, 2, 3, 4, 5, 6, 7, 8});
    // Seven pixels still fill one padded byte per row, so the eight bytes are a complete raster
    // and the width alone is at fault.
    writeBytes(dir / "narrow.pbm", {'P', '4', ' ', '7', ' ', '8', '\n', 1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> wide = {'P', '4', ' ', '6', '5', '5', '3', '6', ' ', '8', '\n'};
    // 65536 / 8 is 8192 bytes a row, times 8 rows. The raster is complete, so the refusal is about
    // the width.
    wide.resize(wide.size() + 65536 / 8 * 8, 0x55);
    writeBytes(dir / "wide.pbm", wide);
    // Headers alone: what they declare is refused before any raster is read.
    const std::string huge = "P5 65535 65535 65535\n";
    // 65535 x 65535 samples of two bytes make 8589672450 bytes, or 8191.75 MiB, which the expected
    // message gives rounded down as 8191.
    writeBytes(dir / "huge.pgm", std::vector<uint8_t>(huge.begin(), huge.end()));
    const std::string deep = "P6 8 8 65535\n";
    std::vector<uint8_t> deepBytes(deep.begin(), deep.end());
    // Three samples of two bytes per pixel. The raster is complete because the --lossy run at the
    // end has to convert this file.
    deepBytes.resize(deepBytes.size() + 8 * 8 * 6, 0x12);
    writeBytes(dir / "deep.ppm", deepBytes);
    const std::string pam = "P7\nWIDTH 8\nHEIGHT 8\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
    std::vector<uint8_t> pamBytes(pam.begin(), pam.end());
    // Two samples of one byte per pixel, gray and alpha, again complete for the --lossy run.
    pamBytes.resize(pamBytes.size() + 8 * 8 * 2, 0x80);
    writeBytes(dir / "alpha.pam", pamBytes);
    const std::vector<uint8_t> keep = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* cause;
    };
    const Case cases[] = {
        {"missing input", {"encode", dir / "missing.pbm", dir / "out.jbg"},
         "missing.pbm: cannot open: No such file or directory"},
        {"a directory as input", {"encode", dir.path(), dir / "out.jbg"}, ": cannot read: Is a directory"},
        {"not an image", {"encode", dir / "garbage.pbm", dir / "out.jbg"}, "garbage.pbm: not an image this tool reads"},
        {"raster cut short", {"encode", dir / "short.pbm", dir / "out.jbg"}, "short.pbm: truncated"},
        {"narrower than 8 pixels", {"encode", dir / "narrow.pbm", dir / "out.jbg"},
         "narrow.pbm: the image is 7 x 8 pixels; JBIG needs at least 8 x 8"},
        {"wider than a JBIG file can say", {"encode", dir / "wide.pbm", dir / "out.jbg"},
         "wide.pbm: the image is 65536 x 8 pixels; a JBIG file holds at most 65535 x 65535"},
        {"larger than the host holds", {"encode", dir / "huge.pgm", dir / "out.jbg"},
         "huge.pgm: the image is 65535 x 65535 at 16 bits per pixel, 8191 MiB packed; this host holds at most 1024 MiB"},
        {"16-bit colour", {"encode", dir / "deep.ppm", dir / "out.jbg"}, "16-bit colour (maxval 65535)"},
        {"alpha", {"encode", dir / "alpha.pam", dir / "out.jbg"}, "GRAYSCALE_ALPHA has an alpha channel"},
        {"output directory missing", {"encode", dir / "tiny.pbm", dir / "no/such/dir/out.jbg"},
         "out.jbg: cannot create a file in " },
        {"the input as output", {"encode", dir / "tiny.pbm", dir / "tiny.pbm"}, "is the same file as"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that damage done by one run cannot carry over into the
        // next.
        writeBytes(dir / "out.jbg", keep);
        // The last case names tiny.pbm as both input and output. Comparing it before and after
        // shows that the file was not truncated before the clash was noticed.
        const std::vector<uint8_t> tiny = readBytes(dir / "tiny.pbm");
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(readBytes(dir / "out.jbg"), keep) << c.what << ": a failed encode leaves OUT as it was";
        EXPECT_EQ(readBytes(dir / "tiny.pbm"), tiny) << c.what;
    }
    // In name order, as list() gives them: the eight inputs and the out.jbg written by the test.
    // This has to come before the --lossy runs, which add lossy.jbg.
    const std::vector<std::string> expected = {"alpha.pam", "deep.ppm", "garbage.pbm", "huge.pgm", "narrow.pbm",
                                                "out.jbg",   "short.pbm", "tiny.pbm",   "wide.pbm"};
    EXPECT_EQ(dir.list(), expected) << "no temporary file is left behind";
    // With --lossy, what JBIG cannot hold is converted.
    for (const char* in : {"deep.ppm", "alpha.pam"}) {
        const ToolRun run = runTool({"encode", dir / in, dir / "lossy.jbg", "--lossy"});
        EXPECT_EQ(run.status, 0) << in << ": " << run.err;
    }
}

// A folder the user may not write: the operating system's reason, not a later one.
TEST(JbigtoolCommandLine, ReadOnlyFolderGivesItsReason) {
    // The tool may run as another user than the test, so the modes are set explicitly: 0755 lets
    // that user enter the directory and 0644 lets it read the two inputs. Otherwise the refusal
    // could come from the input and not from the output folder.
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Created with mode 0555: it can be listed and entered, but no file can be created in it.
    const std::string folder = dir / "ro";
    ::mkdir(folder.c_str(), 0555);
    const std::string pbm = dir / "page.pbm";
    writeBytes(pbm, readBytes(testdataPath("text-default.expect.pbm")));
    ::chmod(pbm.c_str(), 0644);
    const std::string jbg = dir / "page.jbg";
    writeBytes(jbg, readBytes(testdataPath("text-default.jbg")));
    ::chmod(jbg.c_str(), 0644);
    ToolIo io;
    // Permission bits do not hold root back, so under root the writes would succeed and there
    // would be nothing to test.
    io.unprivileged = true;
    // As root the tool runs as nobody, who must reach the build's tool and module.
    if (runTool({"info", jbg}, io).status != 0) GTEST_SKIP() << "the build cannot be run by an unprivileged user here";
    // The first element spells out its type so that the list's type can be deduced; the second is
    // converted to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encode", pbm, folder + "/out.jbg"}, {"decode", jbg, folder + "/out.pbm"}}) {
        const ToolRun run = runTool(args, io);
        EXPECT_EQ(run.status, 1) << args[0] << ": " << run.err;
        // The common part of out.jbg and out.pbm, so one check serves both commands.
        EXPECT_NE(run.err.find("out."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << args[0] << ": " << run.err;
    }
    ::chmod(folder.c_str(), 0755);
}

// The words that follow a number: "1 bit per pixel", "1 image", "an 8-bit".
TEST(JbigtoolCommandLine, MessagesCountInGoodGrammar) {
    ScratchDir dir;
    const std::string pbm = testdataPath("text-default.expect.pbm");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Each case has its own status, because the wording is checked in the reports of
        // successful runs as well as in errors.
        int status;
        const char* words;
    };
    // Asking for image 2 of a one-image file gives status 1, unlike a layer that the file lacks,
    // which is a usage error.
    const Case cases[] = {
        {"one bit, decoded", {"-v", "decode", testdataPath("text-default.jbg"), dir / "a.pbm"}, 0, "1 bit per pixel,"},
        {"one bit, encoded", {"-v", "encode", pbm, dir / "a.jbg"}, 0, "1 bit per pixel,"},
        {"eight bits, decoded", {"-v", "decode", testdataPath("gray8-palette.jbg"), dir / "a.pgm"}, 0, "8 bits per pixel,"},
        {"one image of two", {"encode", pbm, dir / "b.jbg", "--image", "2"}, 1, "holds 1 image, not 2"},
        {"an 8-bit image", {"decode", testdataPath("gray8-palette.jbg"), dir / "c.pbm"}, 1,
         "PBM cannot hold an 8-bit gray image"},
        {"a 4-bit image", {"decode", testdataPath("gray4-order3.jbg"), dir / "c.pbm"}, 1,
         "PBM cannot hold a 4-bit gray image"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        // Reports asked for with -v also go to standard error, so one search covers successes and
        // failures.
        EXPECT_NE(run.err.find(c.words), std::string::npos) << c.what << ": " << run.err;
    }
}

// -v tells the size of what was written: with --size, the reduced one, and the input's beside it.
TEST(JbigtoolCommandLine, VerboseEncodeTellsTheSizeWritten) {
    ScratchDir dir;
    const std::string page = testdataPath("halftone-default.expect.pbm");  // 200 x 150
    struct Case {
        std::vector<std::string> options;
        std::string size;  // written
        // Empty when the size is unchanged; the message then goes straight from the size to the
        // comma.
        std::string from;  // the input's, when another
    };
    // A 0 in --size leaves that side to follow the proportions: 50 of 200 columns is a quarter,
    // and a quarter of 150 rows is 37.5, rounded up to 38.
    const Case cases[] = {
        {{}, "200 x 150", ""},
        {{"--size", "100x75", "--layers", "2"}, "100 x 75", " (from 200 x 150)"},
        {{"--size", "50x0"}, "50 x 38", " (from 200 x 150)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-v", "encode", page, dir / "page.jbg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The slash binds tighter than the plus, so the colon and space join the path first and
        // the sizes follow. The text up to the bit depth must match without a gap, so a missing or
        // unwanted "from" part fails.
        EXPECT_NE(run.err.find(dir / "page.jbg: " + c.size + c.from + ", 1 bit per pixel, "), std::string::npos)
            << run.err;
        // Reads the size back from the file, so the message is held against what was really stored
        // and not just against itself.
        const ToolRun info = runTool({"info", dir / "page.jbg"});
        EXPECT_NE(info.out.find("size:           " + c.size + "\n"), std::string::npos) << info.out;
    }
}

}  // namespace
