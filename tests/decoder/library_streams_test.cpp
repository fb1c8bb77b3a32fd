// Streams that the library's rules take and the module's refuse: the adaptive pixel
// moved beyond 32 pixels (MX up to 127), coded bytes left between a stripe's last row
// and its end marker, COMMENT and NEWLEN segments after the image, and the comments'
// texts handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/acceptance.h"
#include "format/header.h"
#include "format/marker_scan.h"
#include "format/markers.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class LibraryStreams : public KernelTest {};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

StreamOptions libraryOptions(uint32_t flags = 0) {
    StreamOptions options;
    options.rules = &LIBRARY_RULES;
    options.setupFlags = flags;
    return options;
}

// Pixel x repeats pixel x - 100 of its row, and rows differ: only an offset of 100
// predicts it.
Image periodImage(uint32_t width, uint32_t height) {
    const Image seed = noiseImage(100, height, 1, 29, 128);
    Image image = blankImage(width, height, 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.at(x, y) = seed.at(x % 100, y);
    return image;
}

struct FarCase {
    const char* what;
    uint8_t layers;
    uint8_t options;
    uint32_t flags;
};

// The offset tx from row 0 of stripe 0, two entries for row 2 of stripe 1 (the later
// wins), and one place nearer from row 1 of stripe 3, in the given layer.
std::vector<AtMoveEntry> farMoves(int8_t tx, uint32_t layer) {
    return {{0, layer, 0, 0, tx}, {1, layer, 0, 2, 5}, {1, layer, 0, 2, tx}, {3, layer, 0, 1, int8_t(tx > 0 ? tx - 1 : tx + 1)}};
}

TEST_F(LibraryStreams, AdaptivePixelBeyondTheRegisters) {
    const FarCase cases[] = {
        {"three-line", 0, OPT_TPBON, 0},
        {"two-line", 0, OPT_LRLTWO, 0},
        {"a differential layer", 1, OPT_TPBON | OPT_TPDON, 0},
        {"a differential layer with deterministic prediction", 1, OPT_DPON, DECODE_OWN_DP_TABLE},
    };
    const Image image = noiseImage(270, 40, 1, 23, 80);
    for (const FarCase& c : cases) {
        for (int tx : {33, 47, 100, 127, -127}) {
            SCOPED_TRACE(std::string(c.what) + ", tx " + std::to_string(tx));
            EncodeSettings settings;
            settings.layers = c.layers;
            settings.options = c.options;
            settings.mx = 127;
            settings.L0 = 4;
            settings.atMoves = farMoves(int8_t(tx), c.layers);
            if (c.layers > 0) {
                const std::vector<AtMoveEntry> low = farMoves(int8_t(tx), 0);
                settings.atMoves.insert(settings.atMoves.end(), low.begin(), low.end());
            }
            const EncodedFile encoded = encodeTestFile(image, settings);
            ASSERT_TRUE(referenceDecode(encoded.bytes).ok);
            const StreamRun whole = decodeStream(encoded.bytes, blocksOf(1024), libraryOptions(c.flags));
            ASSERT_EQ(whole.status, FLT_SUCCESS);
            EXPECT_EQ(firstDifference(finalImage(whole.log, 270, 40, 1), image), "same");
            // Stopped and resumed at every byte, also inside a far row.
            expectSameRows(decodeStream(encoded.bytes, blocksOf(1), libraryOptions(c.flags)).log, whole.log);
        }
    }
}

TEST_F(LibraryStreams, TheFarPixelIsReallyUsedAndTheModuleRefusesIt) {
    const Image image = periodImage(300, 12);
    EncodeSettings settings;
    settings.mx = 127;
    settings.L0 = 12;
    settings.atMoves = {{0, 0, 0, 0, 100}};
    Bytes file = encodeTestFile(image, settings).bytes;
    const StreamRun run = decodeStream(file, blocksOf(1024), libraryOptions());
    ASSERT_EQ(run.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 300, 12, 1) == image);
    // The same data read with the pixel one place nearer decodes to another image.
    ASSERT_EQ(file[BIH_SIZE + 1], MARKER_ATMOVE);
    file[BIH_SIZE + 6] = 99;
    const StreamRun moved = decodeStream(file, blocksOf(1024), libraryOptions());
    EXPECT_FALSE(finalImage(moved.log, 300, 12, 1) == image);

    // The module keeps MX to 32.
    EXPECT_EQ(validateHeader(file.data(), MODULE_RULES), FLT_ERR_FORMAT);
    DecoderState state;
    const RowSink sink{nullptr, nullptr, 300, 12, 0};
    EXPECT_EQ(setupDecoder(&state, file.data(), &sink, 0, MODULE_RULES), FLT_ERR_UNSUPPORTED);
}

// The stripe ends of a stream (their ESC), found by the one marker scan.
std::vector<size_t> stripeEnds(const Bytes& file) {
    std::vector<size_t> ends;
    MarkerScan scan;
    scanMarkers(
        file.data(), file.size(), &scan,
        [](void* context, const ScanSegment& s) {
            if (s.code == MARKER_SDNORM || s.code == MARKER_SDRST)
                static_cast<std::vector<size_t>*>(context)->push_back(size_t(s.offset));
        },
        &ends);
    return ends;
}

// An encoder that leaves its flush's zero bytes before each end marker.
Bytes withZerosBeforeStripeEnds(const Bytes& file, size_t zeros) {
    Bytes out = file;
    const std::vector<size_t> ends = stripeEnds(file);
    for (size_t i = ends.size(); i-- > 0;) out = insertAt(out, ends[i], Bytes(zeros, 0));
    return out;
}

TEST_F(LibraryStreams, ZeroBytesBeforeAStripeEndChangeNoPixel) {
    for (const char* name : {"text-default", "text-sdrst", "text-lrltwo", "gray4-order0", "gray4-order2",
                             "schematic-layers3", "halftone-layers2"}) {
        const Bytes base = readFixture(name);
        const Image expected = readExpectedImage(name);
        for (size_t zeros : {1, 8}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(zeros) + " zero bytes");
            const Bytes file = withZerosBeforeStripeEnds(base, zeros);
            for (uint32_t block : {1u, 7u, 1024u}) {
                const StreamRun run = decodeStream(file, blocksOf(block), libraryOptions());
                ASSERT_EQ(run.status, FLT_SUCCESS) << "blocks of " << block;
                EXPECT_TRUE(finalImage(run.log, expected.width, expected.height, expected.P) == expected);
            }
            // The module keeps its rule: coded data runs up to the marker.
            if (zeros == 8) {
                EXPECT_EQ(decodeStream(file, blocksOf(1024)).status, FLT_ERR_DATA);
            }
        }
    }
}

// What a comment sink received: the texts put together, and whether every piece came
// in order.
struct Comments {
    std::vector<std::string> texts;
    bool inOrder = true;
    bool stopAtFirst = false;
};

bool takeComment(void* context, const uint8_t* bytes, uint32_t count, uint32_t offset, uint32_t length) {
    Comments* c = static_cast<Comments*>(context);
    if (offset == 0) c->texts.emplace_back();
    std::string& text = c->texts.back();
    if (text.size() != offset) c->inOrder = false;
    text.append(reinterpret_cast<const char*>(bytes), count);
    if (text.size() > length) c->inOrder = false;
    return !c->stopAtFirst;
}

Bytes comment(const std::string& text) {
    Bytes parameters = be32(uint32_t(text.size()));
    parameters.insert(parameters.end(), text.begin(), text.end());
    return markerSegment(MARKER_COMMENT, parameters);
}

TEST_F(LibraryStreams, CommentsGoToTheSink) {
    const Bytes file = insertAt(readFixture("text-comment"), BIH_SIZE, comment(""));
    for (uint32_t block : {1u, 5u, 1024u}) {
        SCOPED_TRACE(block);
        Comments seen;
        StreamOptions options = libraryOptions();
        options.afterSetup = [&](DecoderState& state) { setCommentSink(&state, CommentSink{takeComment, &seen}); };
        EXPECT_EQ(decodeStream(file, blocksOf(block), options).status, FLT_SUCCESS);
        EXPECT_EQ(seen.texts, (std::vector<std::string>{"", "a comment between stripes"}));
        EXPECT_TRUE(seen.inOrder);
    }
    // A sink that says stop stops the decoder.
    Comments stopping;
    stopping.stopAtFirst = true;
    StreamOptions options = libraryOptions();
    options.afterSetup = [&](DecoderState& state) { setCommentSink(&state, CommentSink{takeComment, &stopping}); };
    EXPECT_EQ(decodeStream(file, blocksOf(1024), options).status, FLT_SINK_STOPPED);
}

// After the image: the rest of the stream fed in blocks of `block` bytes once the image
// is complete, until the decoder says where the stream ends.
struct Tail {
    int32_t status = 0;
    size_t streamEnd = 0;  // offset in the file
    uint32_t height = 0;
    Comments comments;
};

Tail feedPastTheImage(const Bytes& file, uint32_t block) {
    Tail tail;
    DecoderState state;
    const RowSink sink{[](void*, const uint8_t*, uint32_t, uint32_t) -> int32_t { return 1; }, nullptr,
                       readBE32(&file[BIH_XD]), readBE32(&file[BIH_YD]), 0};
    EXPECT_EQ(setupDecoder(&state, file.data(), &sink, 0, LIBRARY_RULES), FLT_SUCCESS);
    useFarStripeDecoders(&state);
    setCommentSink(&state, CommentSink{takeComment, &tail.comments});
    size_t at = BIH_SIZE;
    bool complete = false;
    tail.status = FLT_NEED_MORE;
    while (at < file.size()) {
        const uint32_t size = uint32_t(std::min<size_t>(block, file.size() - at));
        const Bytes piece(file.begin() + at, file.begin() + at + size);
        uint32_t position = 0;
        tail.status = feedDecoder(&state, piece.data(), size, &position);
        at += position;
        if (tail.status == FLT_SUCCESS && !complete) {
            complete = true;  // the image: now the segments after it
            continue;
        }
        if (tail.status != FLT_NEED_MORE) break;
    }
    tail.streamEnd = at - (tail.status == FLT_SUCCESS ? state.tailCarried : 0);
    tail.height = state.YD;
    freeDecoder(&state);
    return tail;
}

TEST_F(LibraryStreams, SegmentsAfterTheImage) {
    Bytes base = readFixture("text-default");  // 97 x 61, no palette segment
    base[BIH_OPTIONS] |= OPT_VLENGTH;
    const Bytes atMove = markerSegment(MARKER_ATMOVE, {0, 0, 0, 0, 3, 0});
    struct Case {
        const char* what;
        Bytes after;
        int32_t status;
        size_t streamEnd;  // within after
        uint32_t height;
        std::vector<std::string> comments;
    };
    const Case cases[] = {
        {"a comment", comment("written last"), FLT_NEED_MORE, 18, 61, {"written last"}},
        {"a comment, then bytes of no segment", join({comment("x"), Bytes{0x0A, 0x0B}}), FLT_SUCCESS, 7, 61, {"x"}},
        {"NEWLEN lowers the height", join({markerSegment(MARKER_NEWLEN, be32(50)), comment("")}), FLT_NEED_MORE, 12, 50,
         {""}},
        {"NEWLEN to the same height", markerSegment(MARKER_NEWLEN, be32(61)), FLT_NEED_MORE, 6, 61, {}},
        {"NEWLEN above it is no part of the stream", join({comment("z"), markerSegment(MARKER_NEWLEN, be32(62))}),
         FLT_SUCCESS, 7, 61, {"z"}},
        {"an ATMOVE is no part of the stream", join({comment("y"), atMove}), FLT_SUCCESS, 7, 61, {"y"}},
        {"nor an SDNORM", Bytes{MARKER_ESC, MARKER_SDNORM}, FLT_SUCCESS, 0, 61, {}},
    };
    for (const Case& c : cases) {
        for (uint32_t block : {1u, 3u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            const Bytes file = join({base, c.after});
            const Tail tail = feedPastTheImage(file, block);
            EXPECT_EQ(tail.status, c.status);
            EXPECT_EQ(tail.streamEnd, base.size() + c.streamEnd);
            EXPECT_EQ(tail.height, c.height);
            EXPECT_EQ(tail.comments.texts, c.comments);
            // The one marker scan says the same.
            MarkerScan scan;
            scanMarkers(file.data(), file.size(), &scan);
            EXPECT_EQ(scan.streamEnd, tail.streamEnd);
            EXPECT_EQ(scan.height, tail.height);
        }
    }
}

}  // namespace
