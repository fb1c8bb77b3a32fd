// jbigtool: the command-line host. It stands where the kernel would: loads the
// filter module by path, owns bitmaps and palettes, and drives the entry points.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/filter_calls.h"
#include "host/filter_module.h"
#include "host/input_source.h"
#include "host/jbig_survey.h"
#include "host/result_text.h"
#include "host/tool_errors.h"
#include "host/wording.h"

inline constexpr const char* JBIGTOOL_VERSION = JBIG_PROJECT_VERSION;  // the project's version, from the build

// A command's arguments: positional ones in order, options by name (without "--").
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits args; `valued` lists the options that take a value ("--size WxH" or
// "--size=WxH"), `flags` those that take none. "-" is positional; "--" ends the
// options; -h/--help, -q/--quiet and -v/--verbose are known everywhere.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags = {});

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};
// "WxH"; one of the two may be 0 (not given), not both.
Size parseSize(const std::string& option, const std::string& text);
// A decimal number from low to high; `range` replaces "from LOW to HIGH" in the message.
uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high,
                     const std::string& range = "");

// How much the tool says on standard error.
enum class Verbosity { Quiet, Normal, Verbose };

// The module, loaded on first use, and the settings every command shares.
class Tool {
public:
    explicit Tool(std::string modulePath) : modulePath_(std::move(modulePath)) {}
    FilterModule& module();
    Verbosity verbosity = Verbosity::Normal;
    // Settings given on the command's own line count too.
    void take(const Arguments& a);

private:
    std::string modulePath_;
    FilterModule module_;
    bool loaded_ = false;
};

// A line on standard error unless quiet.
void note(const Tool& tool, const std::string& line);

// "rows done of total" on standard error, when it is a terminal and the work takes
// over a second; erased when done.
class Progress {
public:
    Progress(const Tool& tool, std::string what, uint64_t total);
    ~Progress() { end(); }
    void update(uint64_t done) {
        if (enabled_ && (++calls_ & 63) == 0) show(done);
    }
    void end();

private:
    void show(uint64_t done);
    bool enabled_ = false;
    bool shown_ = false;
    std::string what_;
    uint64_t total_;
    uint64_t calls_ = 0;
    double start_ = 0;
    double last_ = 0;
};
double secondsNow();

// Refuses OUT when it is the same file as the input.
void refuseSameFile(const FileIdentity& input, const FileIdentity& output, const std::string& inName,
                    const std::string& outName);
// Refuses binary output to a terminal.
void refuseTerminal(bool standardOutput, const std::string& what);

// Throws Failure with "NAME: words (CODE)" unless the result is success.
void check(const CallResult& result, FilterCall call, const std::string& name);

// ceil(x / 2^n), the size of a dimension halved n times.
uint32_t halvedSize(uint32_t x, uint32_t n);

// What a JBIG file offers, from the module, and how it ends, from the host's survey.
// The module reads a file only when its last two bytes close a stripe: a file it
// refuses for that alone (cut, or followed by other bytes) is described from its
// header, which the module is asked about alone.
struct Offer {
    std::string formatName;
    uint32_t width = 0, height = 0, bitsPerPixel = 0;  // the full picture
    std::vector<DimensionEntry> layers;
    bool surveyed = false;  // false: the host could not read the header, and says nothing of the ending
    JbigSurvey survey;
    std::string modulePath;  // the file the module describes: FILE, or its header alone
    std::unique_ptr<HeaderAlone> headerAlone;
    bool complete() const { return !surveyed || survey.ending == JbigSurvey::Ending::Complete; }
};
// Throws Failure with the module's words when the module refuses the file for more
// than the way it ends.
void examine(FilterModule& module, const JbigInput& input, Offer& offer);
// The picture the module loads for a requested size (0 = not given).
ImageInfo fitting(FilterModule& module, const Offer& offer, Size wanted, const std::string& name);

// How a load of a file's picture went, as decode and info --check judge it.
struct LoadOutcome {
    CallResult result;
    uint32_t width = 0, height = 0;
    uint32_t arrived = 0;  // rows that came
    uint32_t lastRow = 0;  // the picture's height, or the row after the one the module marked last
    bool layerBelowTop = false;  // a lower layer than the file's top was loaded
};
// Decode's verdict: returns for a complete picture (after a warning about bytes after
// the image, or about a damaged file whose asked-for layer is complete); otherwise
// throws Failure naming the file, the ending and the rows. `wrote`: whether rows were
// written to an output, which the message then accounts for.
void judgeLoad(const Tool& tool, const std::string& name, const Offer& offer, const LoadOutcome& outcome, bool wrote);

int runInfo(Tool& tool, const std::vector<std::string>& args);
int runDecode(Tool& tool, const std::vector<std::string>& args);
int runEncode(Tool& tool, const std::vector<std::string>& args);
int runDemo(Tool& tool, const std::vector<std::string>& args);
