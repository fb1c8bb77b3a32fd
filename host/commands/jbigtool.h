// jbigtool: the command-line tool. Its commands work through a JBIG codec
// (jbig_codec.h): the library by default, or with --module the filter module, loaded
// by path and driven through its entry points where the kernel would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/files/input_source.h"
#include "host/codec/jbig_codec.h"
#include "host/base/tool_errors.h"
#include "host/base/wording.h"

inline constexpr const char* JBIGTOOL_VERSION = JBIG_PROJECT_VERSION;  // the project's version, from the build

// A command's arguments: positional ones in order, options by name (without "--").
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Argument parsing (arguments.cpp).
// Splits args; `valued` lists the options that take a value ("--size WxH" or
// "--size=WxH"), `flags` those that take none. "-" is positional; "--" ends the
// options; -h/--help, -q/--quiet and -v/--verbose are known everywhere.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags = {});
// Exactly one positional argument for each of `names` (else UsageError(usage)), none
// of them empty ("FILE is empty").
void wantPositional(const Arguments& a, const std::vector<std::string>& names, const std::string& usage);

// "WxH", each 0 to MAX_DIMENSION; one of the two may be 0 (not given), not both.
Size parseSize(const std::string& option, const std::string& text);
// A decimal number from low to high; `range` replaces "from LOW to HIGH" in the message.
uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high,
                     const std::string& range = "");

// Where OUT holds the number of an image or page, as printf would write it: the first
// %d, or %Nd or %0Nd (N up to 99: at least N digits, padded with spaces or zeros).
struct NumberField {
    size_t at = 0, length = 0;
    uint32_t width = 0;
    bool zeros = false;
};
bool numberField(const std::string& pattern, NumberField& field);
// The extension of OUT's file name, without the dot ("" when it has none).
std::string extensionOf(const std::string& name);
// OUT for image `index` (from 1): the number field replaced by the number.
std::string numbered(const std::string& pattern, uint32_t index);

// Why a tool built without the module refuses --module and what needs it.
inline constexpr const char* NO_MODULE =
    "this jbigtool is built over the library alone: it has no --module; the toolkit's module "
    "(--module, --toolkit-form, demo) runs in the toolkit's 32-bit x86 build's jbigtool";

// How much the tool says on standard error.
enum class Verbosity { Quiet, Normal, Verbose };

#ifdef JBIGTOOL_WITH_MODULE
class FilterModule;
#endif

// The codec, made on first use, and the settings every command shares (tool.cpp).
class Tool {
public:
    // modulePath empty: the library; otherwise the module at that path.
    explicit Tool(std::string modulePath);
    ~Tool();
    JbigCodec& codec();
    // Another codec of the same kind, for another stream of the same input (an image
    // after the first, a TIFF strip).
    std::unique_ptr<JbigCodec> makeCodec();
    // Without the library (the Windows tool) the module does all the work: the
    // constructor names the default one then.
    bool usesModule() const { return !modulePath_.empty(); }
    // The module from here on (--toolkit-form): the one named, else the one installed
    // or built with the tool. Throws UsageError where the tool has no module.
    void wantModule();
#ifdef JBIGTOOL_WITH_MODULE
    // The module (the demo's, and --module's), loaded on first use; `path` when none was named.
    FilterModule& module(const std::string& path = "");
#endif
    Verbosity verbosity = Verbosity::Normal;
    // Settings given on the command's own line count too.
    void take(const Arguments& a);

private:
    std::string modulePath_;
#ifdef JBIGTOOL_WITH_MODULE
    std::unique_ptr<FilterModule> module_;
#endif
    std::unique_ptr<JbigCodec> codec_;
};

// A command's start: its arguments parsed (parseArguments), its help printed when
// asked for (false then: the command is done), the tool's settings taken from them.
bool startCommand(Tool& tool, const std::vector<std::string>& args, const char* help,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags, Arguments& a);

// A line on standard error unless quiet.
void note(const Tool& tool, const std::string& line);

// How a stream ends, in words (ending_words.cpp): "is cut", "ends with an ABORT marker",
// "is damaged" (empty when complete); what is known of it ("it ends after 5 of 21
// stripes"); "1 byte after the end of the image (0a), ignored" (empty when none).
std::string endingVerdict(const JbigFacts& facts);
std::string endingDetail(const JbigFacts& facts);
std::string trailingWords(const JbigFacts& facts);

// The verdict on a load (verdict.cpp): returns for a complete picture (after notes on
// bytes after the image, or on a damaged file whose asked-for layer is complete);
// otherwise throws Failure naming the file, the ending and the rows. `wrote`: rows
// went to an output.
void judgeLoad(const Tool& tool, const std::string& name, const JbigFacts& facts, const LoadOutcome& outcome,
               bool wrote);

// "rows done of total" on standard error, when it is a terminal and the work takes
// over a second; erased when done (progress.cpp, with the clock).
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

// Outputs refused before anything is written (output_refusals.cpp).
// Refuses OUT when it is the same file as the input.
void refuseSameFile(const FileIdentity& input, const FileIdentity& output, const std::string& inName,
                    const std::string& outName);
// Refuses binary output to a terminal.
void refuseTerminal(bool standardOutput, const std::string& what);

int runInfo(Tool& tool, const std::vector<std::string>& args);
int runDecode(Tool& tool, const std::vector<std::string>& args);
int runEncode(Tool& tool, const std::vector<std::string>& args);
int runDemo(Tool& tool, const std::vector<std::string>& args);
