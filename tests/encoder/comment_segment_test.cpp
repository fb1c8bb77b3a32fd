// COMMENT segments the encoder writes on request after the header: they lead the
// stream, also when the layers are put in order afterwards, and a decoder hands their
// texts out while the image decodes as without them.
#include <gtest/gtest.h>

#include <string>

#include "encoder/comment_segment.h"
#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "filter/kernel_io.h"
#include "format/acceptance.h"
#include "format/header.h"
#include "format/marker_scan.h"
#include "format/markers.h"
#include "kernel/kernel.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"

namespace {

using CommentSegments = KernelTest;

// The context behind the row source. It owns the packed bytes of one row, because the encoder
// receives only a pointer to them; the image is borrowed and must outlive the encoding.
struct Rows {
    const Image* image;
    Bytes row;
};
int32_t getRow(void* context, uint32_t y, const uint8_t** row, uint32_t* bytes) {
    Rows* rows = static_cast<Rows*>(context);
    // This replaces the row handed out before, so a pointer from an earlier call is no longer
    // valid once the next row is asked for.
    rows->row = packRow(*rows->image, y);
    *row = rows->row.data();
    *bytes = uint32_t(rows->row.size());
    return 1;
}

// The image encoded with the comments written right after the header.
Bytes encodeWithComments(const Image& image, uint32_t layers, const std::vector<std::string>& comments) {
    const EncoderParameters parameters{image.width, image.height, image.P, layers, image.width, image.height};
    EncoderState state;
    // EXPECT rather than ASSERT, since GoogleTest's fatal macros return without a value and cannot
    // be used in a function that returns Bytes.
    EXPECT_EQ(setupEncoder(&state, &parameters), FLT_SUCCESS);
    const std::string name = uniqueMemName("comments");
    EXPECT_EQ(openOutput(&state.output, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE), FLT_SUCCESS);
    // The order of the calls fixes the layout of the file: header, comments, coded image.
    EXPECT_EQ(writeHeader(&state), FLT_SUCCESS);
    for (const std::string& text : comments)
        EXPECT_EQ(writeCommentSegment(&state, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())),
                  FLT_SUCCESS);
    Rows rows{&image, {}};
    const RowSource source{getRow, &rows};
    EXPECT_EQ(encodeImage(&state, &source), FLT_SUCCESS);
    EXPECT_EQ(closeOutput(&state.output), FLT_SUCCESS);
    freeEncoder(&state);
    Bytes file = getMemFile(name);
    removeMemFile(name);
    return file;
}

// A text may arrive in several pieces: offset 0 starts a new string and later pieces are appended
// to it, so the first call must carry offset 0. An empty comment shows up only if it brings a call
// of its own with count 0.
bool collect(void* context, const uint8_t* bytes, uint32_t count, uint32_t offset, uint32_t) {
    auto* texts = static_cast<std::vector<std::string>*>(context);
    if (offset == 0) texts->emplace_back();
    texts->back().append(reinterpret_cast<const char*>(bytes), count);
    return true;
}

TEST_F(CommentSegments, LeadTheStreamAndComeOutOfTheDecoder) {
    const Image image = textLikeImage(120, 90, 3);
    // An empty text, and one of 3000 bytes that cannot fit in a single one of the 100-byte blocks
    // fed to the decoder below.
    const std::vector<std::string> comments = {"scanned at 300 dpi", "", std::string(3000, 'x')};
    for (uint32_t layers : {0u, 3u}) {
        SCOPED_TRACE(layers);
        const Bytes file = encodeWithComments(image, layers, comments);
        ASSERT_GT(file.size(), BIH_SIZE);
        // Each segment takes 6 bytes, two of marker and four of big-endian length, plus its text.
        // The first text has 18 bytes, so the segments start 0, 24 and 30 bytes after the header
        // and end 3036 bytes after it.
        size_t at = BIH_SIZE;
        for (const std::string& text : comments) {
            ASSERT_EQ(file[at], MARKER_ESC);
            ASSERT_EQ(file[at + 1], MARKER_COMMENT);
            EXPECT_EQ(readBE32(&file[at + 2]), text.size());
            EXPECT_EQ(std::string(file.begin() + long(at) + 6, file.begin() + long(at + 6 + text.size())), text);
            at += 6 + text.size();
        }
        MarkerScan scan;
        scanMarkers(file.data(), file.size(), &scan);
        EXPECT_EQ(int(scan.ending), int(StreamEnding::Complete));
        EXPECT_EQ(scan.comments, 3u);

        const ReferenceResult reference = referenceDecode(file);
        ASSERT_TRUE(reference.ok) << reference.error;
        EXPECT_TRUE(reference.layers.back() == image);
        std::vector<std::string> seen;
        StreamOptions options;
        options.rules = &LIBRARY_RULES;
        options.afterSetup = [&](DecoderState& state) { setCommentSink(&state, CommentSink{collect, &seen}); };
        const StreamRun run = decodeStream(file, blocksOf(100), options);
        EXPECT_EQ(run.status, FLT_SUCCESS);
        EXPECT_TRUE(finalImage(run.log, image.width, image.height, 1) == image);
        EXPECT_EQ(seen, comments);
    }
}

}  // namespace
