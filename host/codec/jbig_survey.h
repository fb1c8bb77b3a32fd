// A JBIG file read by the host itself, without decoding: its header, then a linear
// scan of its marker segments, to tell a complete file from one that is cut, ends
// with ABORT or has a damaged marker, and to find bytes after a complete image. An
// ESC (0xFF) in coded data is always followed by STUFF (0x00), so every other ESC
// starts a marker segment; the parameters of a segment (a COMMENT's text too) are
// skipped by their length. The rules are the loader's: the palette segment after the
// header (its length in the low 16 bits of LC), the private deterministic-prediction
// table, NEWLEN lowering the height, and the image complete after its last stripe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files/input_source.h"
#include "kernel/kernel_host.h"

// The header's fields that the scan needs.
struct JbigHeader {
    uint32_t width = 0, height = 0, bitsPerPixel = 0;
    uint32_t lowestLayer = 0, layers = 0;  // DL, and D + 1
    uint32_t stripeRows = 0;               // L0
    uint32_t atMoveReach = 0;              // MX
    uint8_t options = 0;
};
// The header of the file, when its first 20 bytes are enough like one to be read:
// a file that is cut or ends oddly is told from any other file, not the module's whole rule.
bool readJbigHeader(const JbigInput& input, JbigHeader& header);

struct JbigSurvey {
    enum class Ending { Complete, Cut, Aborted, Damaged };
    Ending ending = Ending::Cut;
    JbigHeader header;
    uint64_t fileBytes = 0;
    uint64_t dataStart = 0;     // the first byte after the header, palette segment and table
    uint64_t stripesEnded = 0;  // stripe data entities ended by SDNORM or SDRST
    uint64_t stripes = 0;       // as many as the image has (NEWLEN may lower it)
    bool endsAtStripeEnd = false;  // a cut file's last bytes close a stripe
    uint64_t imageEnd = 0;      // Complete: the end of the image and the COMMENT segments after it
    std::vector<uint8_t> trailing;  // Complete: the first bytes after that, when there are any
    uint64_t trailingBytes = 0;
    std::string damage;         // Damaged: what and where
};

// Reads the whole file once, by the kernel's name for it (path). False when it has no
// header to read (then nothing is known).
bool surveyJbig(const JbigInput& input, const std::string& path, JbigSurvey& survey);

// How an incomplete file ends, in the words every command uses: "is cut", "ends with
// an ABORT marker", "is damaged"; empty when the image is complete.
std::string endingVerdict(const JbigSurvey& survey);
// What the scan found about it: "it ends after 5 of 21 stripes", ...
std::string endingDetail(const JbigSurvey& survey);
// "1 byte after the end of the image (0a), ignored"; empty when there is none.
std::string trailingWarning(const JbigSurvey& survey);

// The file's header and the ten bytes after it, as a complete file in the kernel's
// memory: the module reads a file only when its last two bytes close a stripe, and is
// asked about this one instead when it refuses the file for the way the file ends.
class HeaderAlone {
public:
    explicit HeaderAlone(const JbigInput& input);
    const std::string& path() const { return file_.name(); }

private:
    KernelMemoryFile file_;
};
