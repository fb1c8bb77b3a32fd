// The pictures an input holds, as info, decode and encode go through them: a bare JBIG
// stream, several JBIG streams one after another, or the pages of a TIFF file (JBIG
// pages: one stream a strip; uncompressed bi-level pages; others named and refused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/commands/jbigtool.h"
#include "host/images/resolution.h"
#include "host/images/tiff_reader.h"

// One JBIG stream of a picture: the rows from firstRow on.
struct PicturePart {
    std::unique_ptr<JbigInput> ownInput;  // a slice of the input (null: the input itself)
    const JbigInput* input = nullptr;
    std::unique_ptr<JbigCodec> ownCodec;  // null: the tool's codec
    JbigCodec* codec = nullptr;
    JbigFacts facts;
    uint32_t firstRow = 0;
    uint32_t rows = 0;        // rows of the picture it holds (a TIFF strip's)
    std::string name;         // for messages: "pages.tif page 2", "two.jbg image 2"
};

struct Picture {
    std::string kind;         // "image" or "page"
    uint32_t number = 1;      // from 1
    std::string name;         // the input's name, with " page N" or " image N" when there are several
    uint32_t width = 0, height = 0;  // a TIFF page's tags; a stream's header otherwise
    std::vector<PicturePart> parts;  // empty for a page that is no JBIG
    const TiffPage* page = nullptr;  // TIFF pages
    bool invert = false;             // a page whose 0 is black: JBIG's 1 is black
    Resolution resolution;
    std::string refusal;             // why the page cannot be read ("page 2 is CCITT G4, not JBIG")
    bool uncompressed() const { return page && page->compression == TIFF_NONE && refusal.empty(); }
};

struct InputPictures {
    JbigInput input;
    bool tiff = false;
    TiffFile tiffFile;
    std::vector<Picture> pictures;
    std::string trailing;  // bytes after the last image that start none
    // "TIFF", "JBIG"
    std::string formatName() const { return tiff ? "TIFF" : "JBIG"; }
};

// Opens the input. Throws Failure naming it when it cannot be read.
void openInput(InputPictures& in, const std::string& argument);
// Recognises the input by its content and examines every stream it holds. Throws
// Failure naming the input when it holds no JBIG (a PNG image, ...) or a damaged
// TIFF container; a TIFF page that cannot be read gets its refusal.
void examinePictures(Tool& tool, InputPictures& in);

// The rows of an uncompressed bi-level TIFF page, 1 = black, packed (for decode and encode).
void uncompressedRow(const InputPictures& in, const Picture& picture, uint32_t y, uint8_t* row);

// The whole picture at full size, 1 = black, into bitmap (its resolution too), for
// encode. Throws Failure for a page that is refused or a stream that does not decode
// whole (decode's verdict).
void loadPicture(Tool& tool, const InputPictures& in, Picture& picture, HostBitmap& bitmap);
