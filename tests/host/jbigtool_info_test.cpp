// jbigtool info on files of an independent encoder: the sizes follow from the
// fixtures' reference images (layer d of a file with D layers above it is the
// full size halved D - d times, rounded up).
#include <gtest/gtest.h>

#include "tests/host/tool_runner.h"

namespace {

// Runs the info command on stored JBIG files and compares its text report with literals. Two tests
// pin the whole report of a layered file and one that of a single-layer file, so a changed label,
// column or line order fails them; the others look only at the lines they concern. Each test
// starts its own run and shares no state, and the tool's standard error is attached to a failed
// status check to show the reason.
TEST(JbigtoolInfo, SingleLayerBitmap) {
    const ToolRun run = runTool({"info", testdataPath("text-default.jbg")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The stripe count follows from the height at layer 0, with a short last stripe counted: 61 /
    // 3 = 20.3, so 21.
    EXPECT_EQ(run.out,
              "format:         JBIG\n"
              "size:           97 x 61\n"
              "bits per pixel: 1\n"
              "layers:         1\n"
              "  layer 0:      97 x 61\n"
              "stripes:        21, 3 rows each at layer 0\n"
              "options:        TPDON TPBON\n"
              "MX:             8\n"
              "order:          ILEAVE SMID\n"
              "height:         61 in the header\n"
              "ends:           complete\n");
}

TEST(JbigtoolInfo, FourLayersAndTheLayerThatFitsARequestedSize) {
    // 1728 / 500 = 3.46 rounds up to 4: two halvings, so layer 3 - 2 = 1.
    const ToolRun run = runTool({"info", testdataPath("schematic-layers3.jbg"), "--size", "500x0"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Stripes are counted on layer 0, not on the full image: 157 / 3 = 52.3 gives 53. The 0 in 500
    // x 0 leaves the height unlimited.
    EXPECT_EQ(run.out,
              "format:         JBIG\n"
              "size:           1728 x 1256\n"
              "bits per pixel: 1\n"
              "layers:         4\n"
              "  layer 0:      216 x 157\n"
              "  layer 1:      432 x 314\n"
              "  layer 2:      864 x 628\n"
              "  layer 3:      1728 x 1256\n"
              "fits 500 x 0: layer 1, 432 x 314\n"
              "stripes:        53, 3 rows each at layer 0\n"
              "options:        TPDON TPBON\n"
              "MX:             8\n"
              "order:          ILEAVE SMID\n"
              "height:         1256 in the header\n"
              "ends:           complete\n");
}

TEST(JbigtoolInfo, RequestedSizesPickTheirLayer) {
    struct Case {
        // A request below the smallest layer still gets layer 0: 1x0 yields 50 x 38, since the
        // file has only two halvings to offer.
        const char* size;
        const char* line;
    };
    // 150 rows: 150 / 38 = 3.9 -> 4 (two halvings); 150 / 100 = 1.5 -> 2 (one); a size
    // larger than the image is clamped to it.
    const Case cases[] = {
        {"0x38", "fits 0 x 38: layer 0, 50 x 38\n"},
        {"0x100", "fits 0 x 100: layer 1, 100 x 75\n"},
        {"5000x5000", "fits 5000 x 5000: layer 2, 200 x 150\n"},
        {"1x0", "fits 1 x 0: layer 0, 50 x 38\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"info", testdataPath("halftone-layers2.jbg"), "--size", c.size});
        EXPECT_EQ(run.status, 0) << c.size << ": " << run.err;
        const size_t at = run.out.find("fits ");
        // Must stop the test here, because substr throws when its start is npos.
        ASSERT_NE(at, std::string::npos) << c.size;
        // Compares only as many characters as the expected line has; its closing newline keeps a
        // longer number from matching.
        EXPECT_EQ(run.out.substr(at, std::string(c.line).size()), c.line) << c.size;
    }
}

TEST(JbigtoolInfo, GrayFilesAndStandardInput) {
    const ToolRun gray12 = runTool({"info", testdataPath("gray12.jbg")});
    EXPECT_EQ(gray12.status, 0) << gray12.err;
    // One search string across three lines also checks that they are adjacent and in this order.
    EXPECT_NE(gray12.out.find("size:           19 x 13\nbits per pixel: 12\nlayers:         1\n"), std::string::npos)
        << gray12.out;

    const ToolRun piped = runTool({"info", "-"}, testdataPath("gray4-layers2.jbg"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Odd sizes show the rounding up at each halving: 45, 23, 12 across and 33, 17, 9 down. The 9
    // rows of layer 0 fill exactly 3 stripes.
    EXPECT_EQ(piped.out,
              "format:         JBIG\n"
              "size:           45 x 33\n"
              "bits per pixel: 4\n"
              "layers:         3\n"
              "  layer 0:      12 x 9\n"
              "  layer 1:      23 x 17\n"
              "  layer 2:      45 x 33\n"
              "stripes:        3, 3 rows each at layer 0\n"
              "options:        TPDON TPBON\n"
              "MX:             8\n"
              "order:          ILEAVE SMID\n"
              "height:         33 in the header\n"
              "ends:           complete\n");
}

}  // namespace
