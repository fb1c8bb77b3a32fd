// jbigtool: the command-line host. It stands where the kernel would: loads the
// filter module by path, owns bitmaps and palettes, and drives the entry points.
#pragma once

#include "host/temp_file.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/filter_calls.h"
#include "host/result_text.h"
#include "host/filter_module.h"

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the module failed, or a file could not be read or written
inline constexpr int EXIT_USAGE = 2;   // the command line is wrong

// Thrown for a wrong command line: the message, then a hint to --help; exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when the work fails: the message alone; exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command's arguments: positional ones in order, options by name (without "--").
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits args; `valued` lists the options that take a value ("--size WxH" or "--size=WxH").
// "-" is positional; "--" ends the options.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued);

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};
// "WxH"; one of the two may be 0 (not given), not both.
Size parseSize(const std::string& option, const std::string& text);
// A decimal number from low to high.
uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high);

// The module, loaded on first use.
class Tool {
public:
    explicit Tool(std::string modulePath) : modulePath_(std::move(modulePath)) {}
    FilterModule& module();

private:
    std::string modulePath_;
    FilterModule module_;
    bool loaded_ = false;
};

// A FILE argument as the module can open it: "-" (standard input) is copied into
// holder first. Returns the path; *name becomes the name to show in messages.
std::string inputPath(const std::string& argument, TempFile& holder, std::string* name);

// Throws Failure with "NAME: words (CODE)" unless the result is success.
void check(const CallResult& result, FilterCall call, const std::string& name);

int runInfo(Tool& tool, const std::vector<std::string>& args);
int runDecode(Tool& tool, const std::vector<std::string>& args);
int runEncode(Tool& tool, const std::vector<std::string>& args);
int runDemo(Tool& tool, const std::vector<std::string>& args);
