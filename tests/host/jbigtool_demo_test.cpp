// jbigtool demo, the README's main job: it runs, checks itself, and keeps its
// files only where asked.
#include <gtest/gtest.h>

#include "host/images/netpbm.h"
#include "tests/host/tool_runner.h"

namespace {

TEST(JbigtoolDemo, RunsAndKeepsItsFilesInTheDirectory) {
    ScratchDir dir;
    const std::string out = dir / "demo";  // created by the demo
    const ToolRun run = runTool({"demo", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("page-1layer.jbg"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("page-4layers.jbg"), std::string::npos) << run.out;
    // Both full-size loads are checked against the page itself.
    size_t checks = 0;
    for (size_t at = run.out.find("same pixels as the original"); at != std::string::npos;
         at = run.out.find("same pixels as the original", at + 1))
        ++checks;
    EXPECT_EQ(checks, 2u) << run.out;

    NetpbmImage page, top, smallest;
    ASSERT_TRUE(readNetpbmFile(out + "/page.pbm", page, nullptr));
    ASSERT_TRUE(readNetpbmFile(out + "/page-4layers.layer3.pbm", top, nullptr));
    ASSERT_TRUE(readNetpbmFile(out + "/page-4layers.layer0.pbm", smallest, nullptr));
    EXPECT_EQ(top.samples, page.samples);
    EXPECT_EQ(smallest.width, (page.width + 7) / 8);
    EXPECT_EQ(smallest.height, (page.height + 7) / 8);
    // The page is more than ink on white: neither empty nor solid.
    size_t black = 0;
    for (uint16_t s : page.samples) black += s;
    EXPECT_GT(black, page.samples.size() / 50);
    EXPECT_LT(black, page.samples.size() / 2);

    // The files decode with the tool as well.
    const ToolRun decoded = runTool({"decode", out + "/page-1layer.jbg", dir / "again.pbm"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(readBytes(dir / "again.pbm") == readBytes(out + "/page.pbm"));
}

TEST(JbigtoolDemo, WithoutADirectoryItLeavesNothingBehind) {
    ScratchDir tmp;
    // The demo's temporary directory goes where TMPDIR says: point it at an empty one.
    const std::string previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const ToolRun run = runTool({"demo"});
    if (previous.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", previous.c_str(), 1);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("same pixels as the original"), std::string::npos) << run.out;
    EXPECT_TRUE(tmp.list().empty());
}

}  // namespace
