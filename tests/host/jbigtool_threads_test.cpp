// --threads: a gray picture's planes on threads (by default as many as the machine
// has cores) give the same file and the same picture as one thread, and a count out of
// range is a usage error.
#include <gtest/gtest.h>

#include "tests/host/tool_runner.h"

namespace {

TEST(JbigtoolThreads, SameFileAndPictureAtAnyCount) {
    ScratchDir dir;
    const std::string gray = JBIG_CORPUS_DIR "/camera.pgm";
    for (const char* layers : {"1", "3"}) {
        const std::string one = dir / (std::string("one") + layers + ".jbg");
        ASSERT_EQ(runLibraryTool({"encode", gray, one, "--layers", layers, "--threads", "1"}).status, 0);
        ASSERT_EQ(runLibraryTool({"decode", one, dir / "one.pgm", "--threads", "1"}).status, 0);
        const std::vector<uint8_t> picture = readBytes(dir / "one.pgm");
        EXPECT_EQ(picture, readBytes(gray));
        for (const std::vector<std::string>& threads : {std::vector<std::string>{}, {"--threads", "0"}, {"--threads", "3"}}) {
            std::vector<std::string> encode{"encode", gray, dir / "many.jbg", "--layers", layers};
            encode.insert(encode.end(), threads.begin(), threads.end());
            ASSERT_EQ(runLibraryTool(encode).status, 0);
            EXPECT_EQ(readBytes(dir / "many.jbg"), readBytes(one)) << layers << " layers";
            std::vector<std::string> decode{"decode", one, dir / "many.pgm"};
            decode.insert(decode.end(), threads.begin(), threads.end());
            ASSERT_EQ(runLibraryTool(decode).status, 0);
            EXPECT_EQ(readBytes(dir / "many.pgm"), picture) << layers << " layers";
        }
    }
}

TEST(JbigtoolThreads, CountOutOfRange) {
    ScratchDir dir;
    for (const char* count : {"-1", "1025", "many"}) {
        const ToolRun run = runLibraryTool({"decode", JBIG_CORPUS_DIR "/camera.pgm", dir / "x.pgm", "--threads", count});
        EXPECT_EQ(run.status, 2) << count;
        EXPECT_NE(run.err.find("--threads"), std::string::npos) << run.err;
    }
}

}  // namespace
