// The README's worked example, run as it stands: every "$ build/host/jbigtool ..."
// line of it succeeds and prints exactly the lines shown under it, so the example
// a person pastes cannot drift from what the tool does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/images/netpbm.h"
#include "tests/host/tool_runner.h"

namespace {

struct ExampleStep {
    std::vector<std::string> args;  // after the tool's name
    std::string output;             // the lines shown under the command
};

constexpr const char* PROMPT = "    $ build/host/jbigtool ";

// The steps of the README's indented example block that follows `marker`.
std::vector<ExampleStep> exampleSteps(const std::string& readme, const std::string& marker) {
    std::istringstream in(readme.substr(readme.find(marker)));
    std::vector<ExampleStep> steps;
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind(PROMPT, 0) == 0) {
            inBlock = true;
            ExampleStep step;
            std::istringstream words(line.substr(std::string(PROMPT).size()));
            for (std::string word; words >> word;) step.args.push_back(word);
            steps.push_back(step);
        } else if (inBlock && line.rfind("    ", 0) == 0) {
            steps.back().output += line.substr(4) + "\n";
        } else if (inBlock && !line.empty()) {
            break;  // the block has ended
        }
    }
    return steps;
}

// The README's paths, run from the top of the checkout: the repository's test data
// is found in the source tree, files the example makes go to the scratch folder.
std::string placed(const std::string& word, const ScratchDir& dir) {
    const std::string data = "tests/data/";
    if (word.rfind(data, 0) == 0) return std::string(JBIG_SOURCE_DIR) + "/" + word;
    if (word[0] != '-' && word.find('.') != std::string::npos) return dir / word;
    return word;
}

// Runs the example block after `marker` in `dir`: each step succeeds, silently on
// standard error, printing exactly the lines shown under it.
void runExample(const std::string& marker, size_t stepCount, const ScratchDir& dir) {
    std::ifstream file(JBIG_README);
    ASSERT_TRUE(file) << JBIG_README;
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<ExampleStep> steps = exampleSteps(readme, marker);
    ASSERT_EQ(steps.size(), stepCount) << marker;
    for (const ExampleStep& step : steps) {
        std::vector<std::string> args;
        for (const std::string& word : step.args) args.push_back(placed(word, dir));
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << step.args[0] << ": " << run.err;
        EXPECT_EQ(run.err, "") << step.args[0];
        EXPECT_EQ(run.out, step.output) << step.args[0];
    }
}

TEST(JbigtoolReadme, WorkedExampleRunsAsShown) {
    ScratchDir dir;
    runExample("A worked example", 3, dir);  // encode, info, decode
    // The preview is the quarter-size layer that info lists first.
    NetpbmImage preview;
    ASSERT_TRUE(readNetpbmFile(dir / "preview.pbm", preview, nullptr));
    EXPECT_EQ(preview.width, 432u);
    EXPECT_EQ(preview.height, 550u);
}

// The PNG example of "From a scan, a PNG or a PDF", on the repository's own page.
TEST(JbigtoolReadme, PngExampleRunsAsShown) {
#ifndef JBIGTOOL_PNG
    GTEST_SKIP() << "built without PNG support";
#endif
    ScratchDir dir;
    runExample("From a scan, a PNG or a PDF", 3, dir);  // decode, encode, info
    ASSERT_EQ(runTool({"decode", dir / "scan.jbg", dir / "back.pbm"}).status, 0);
    EXPECT_TRUE(readBytes(dir / "back.pbm") == readBytes(testdataPath("text-default.expect.pbm"))) << "the same page back";
}

// pdftoppm numbers its files with as many digits as the document's page count has. The
// README's PDF example uses those names for the twelve pages it speaks of: the page it
// encodes is one of them, and the stream form writes exactly the names of the JBIG files
// the page files would give.
TEST(JbigtoolReadme, PdfExampleUsesTheNamesPdftoppmWrites) {
    std::ifstream file(JBIG_README);
    ASSERT_TRUE(file) << JBIG_README;
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string section = readme.substr(readme.find("### From a scan, a PNG or a PDF"));
    const size_t twelve = section.find("twelve pages");
    ASSERT_NE(twelve, std::string::npos) << "the example's page count";
    std::vector<std::string> pdftoppmNames;
    for (int page = 1; page <= 12; ++page)
        pdftoppmNames.push_back("page-" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".jbg");
    // The page the example encodes, and what it names the result.
    const std::string command = "    jbigtool encode ";
    const size_t at = section.find(command);
    ASSERT_NE(at, std::string::npos);
    std::istringstream words(section.substr(at + command.size(), section.find('\n', at) - at - command.size()));
    std::string in, out;
    words >> in >> out;
    EXPECT_NE(std::find(pdftoppmNames.begin(), pdftoppmNames.end(), in.substr(0, in.size() - 4) + ".jbg"),
              pdftoppmNames.end())
        << in << " is no name pdftoppm gives a page of twelve";
    EXPECT_EQ(in.substr(in.size() - 4), ".pbm");
    EXPECT_EQ(out, in.substr(0, in.size() - 4) + ".jbg");
    // The stream form, on a stream of twelve pages.
    const std::string stream = "| jbigtool encode - ";
    const size_t pipe = section.find(stream);
    ASSERT_NE(pipe, std::string::npos);
    const std::string pattern = section.substr(pipe + stream.size(), section.find('`', pipe) - pipe - stream.size());
    ScratchDir dir;
    std::vector<uint8_t> pages;
    for (int page = 1; page <= 12; ++page) {
        const std::vector<uint8_t> one = readBytes(testdataPath("text-default.expect.pbm"));
        pages.insert(pages.end(), one.begin(), one.end());
    }
    writeBytes(dir / "pages.pbm", pages);
    ScratchDir out12;
    const ToolRun run = runTool({"encode", "-", out12 / pattern}, dir / "pages.pbm");
    ASSERT_EQ(run.status, 0) << pattern << ": " << run.err;
    EXPECT_EQ(out12.list(), pdftoppmNames) << pattern;
}

}  // namespace
