// What the commands share: argument parsing, the codec, messages.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/jbigtool.h"
#ifdef JBIGTOOL_WITH_LIBRARY
#include "host/library_codec.h"
#endif
#ifdef JBIGTOOL_WITH_MODULE
#include "host/filter_module.h"
#include "host/module_codec.h"
#endif

// Turns a command's words into checked settings and holds what a run shares: the module path, the
// opened module, the codec and the verbosity. Bad words on the command line throw UsageError, and
// refusals about files or the terminal throw Failure; main maps the two to different exit
// statuses. Tool::take sets the verbosity that note reads at each call but Progress reads once,
// when constructed, so take has to run before a Progress is made. The module and the codec are
// created on first request and then reused.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word counts as positional, which lets a command answer with its own message,
        // such as "FILE is empty".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            parsed.options["quiet"] = "";
            continue;
        }
        if (arg == "-v" || arg == "--verbose") {
            parsed.options["verbose"] = "";
            continue;
        }
        if (arg.rfind("--", 0) != 0) throw UsageError("unknown option " + arg);
        std::string name = arg.substr(2);
        std::string value;
        bool hasValue = false;
        // "--size=400x0" splits into "size" and "400x0". "--size=" counts as having a value, an
        // empty one, so the next word is not consumed.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        bool isValued = false, isFlag = false;
        for (const std::string& v : valued) isValued = isValued || v == name;
        for (const std::string& f : flags) isFlag = isFlag || f == name;
        if (!isValued && !isFlag) throw UsageError("unknown option --" + name);
        if (isFlag) {
            if (hasValue) throw UsageError("--" + name + " takes no value");
        } else if (!hasValue) {
            // The next word is taken whatever it looks like, which is how "--passes -1" works.
            if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
            value = args[++i];
        }
        if (parsed.options.count(name)) throw UsageError("--" + name + " given twice");
        parsed.options[name] = value;
    }
    return parsed;
}

namespace {

// The limit is tested after each digit, so with the 32-bit limits used here the 64-bit value
// cannot overflow. Signs, spaces and empty text fail; leading zeros pass, up to 20 characters in
// all. On failure value may hold a partial number.
bool parseDecimal(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high,
                     const std::string& range) {
    uint64_t value = 0;
    if (!parseDecimal(text, high, value) || value < low)
        throw UsageError("--" + option + ": " +
                         (range.empty() ? "a number from " + std::to_string(low) + " to " + std::to_string(high)
                                        : range) +
                         ", not '" + text + "'");
    return uint32_t(value);
}

// Splits at the first x: "400x0" gives 400 and 0, while "10x20x30" fails because "20x30" is not a
// number. The npos test must come first, as the substr calls rely on x.
Size parseSize(const std::string& option, const std::string& text) {
    const size_t x = text.find_first_of("xX");
    uint64_t w = 0, h = 0;
    if (x == std::string::npos || !parseDecimal(text.substr(0, x), 65535, w) ||
        !parseDecimal(text.substr(x + 1), 65535, h) || (w == 0 && h == 0))
        throw UsageError("--" + option + " wants WIDTHxHEIGHT, each 0 to 65535 (one of them may be 0), not '" +
                         text + "'");
    return {uint32_t(w), uint32_t(h)};
}

Tool::Tool(std::string modulePath) : modulePath_(std::move(modulePath)) {
#ifndef JBIGTOOL_WITH_LIBRARY
    if (modulePath_.empty()) modulePath_ = defaultModulePath();
#endif
}

// The codec goes before the module it drives.
Tool::~Tool() { codec_.reset(); }

#ifdef JBIGTOOL_WITH_MODULE
// The path argument counts only while modulePath_ is empty, and only until a module is open. A
// failed open leaves module_ unset, so a later call tries again.
FilterModule& Tool::module(const std::string& path) {
    if (!module_) {
        auto module = std::make_unique<FilterModule>();
        std::string error;
        if (!module->open(modulePath_.empty() ? path : modulePath_, &error)) throw Failure(error);
        module_ = std::move(module);
    }
    return *module_;
}
#endif

void Tool::wantModule() {
#ifdef JBIGTOOL_WITH_MODULE
    if (modulePath_.empty()) modulePath_ = defaultModulePath();
#else
    throw UsageError(NO_MODULE);
#endif
}

// With the library built in, the module's codec is made only when usesModule() holds; without it,
// the module's codec is the sole choice.
JbigCodec& Tool::codec() {
    if (!codec_) {
#ifdef JBIGTOOL_WITH_MODULE
        if (usesModule()) codec_ = makeModuleCodec(module());
#endif
#ifdef JBIGTOOL_WITH_LIBRARY
        if (!codec_) codec_ = makeLibraryCodec();
#else
        if (!codec_) codec_ = makeModuleCodec(module(defaultModulePath()));
#endif
    }
    return *codec_;
}

// Global -q and -v arrive among the command's own arguments, so "-q decode -v" is refused here as
// well. With neither given, the verbosity stays as it was.
void Tool::take(const Arguments& a) {
    if (a.has("quiet") && a.has("verbose")) throw UsageError("give --quiet or --verbose, not both");
    if (a.has("quiet")) verbosity = Verbosity::Quiet;
    if (a.has("verbose")) verbosity = Verbosity::Verbose;
}

void note(const Tool& tool, const std::string& line) {
    if (tool.verbosity != Verbosity::Quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

// The monotonic clock ignores changes to the system time. Its zero point is arbitrary, so only
// differences between two calls mean anything.
double secondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Progress::Progress(const Tool& tool, std::string what, uint64_t total)
    : enabled_(tool.verbosity != Verbosity::Quiet && ::isatty(STDERR_FILENO)), what_(std::move(what)),
      total_(total), start_(secondsNow()) {}

// Stays silent for the first second, then redraws at most five times a second; the carriage return
// overwrites the previous text in place.
void Progress::show(uint64_t done) {
    const double now = secondsNow();
    if (now - start_ < 1.0 || now - last_ < 0.2) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %llu of %llu rows", what_.c_str(), (unsigned long long)done,
                 (unsigned long long)total_);
    std::fflush(stderr);
}

// Can be called twice, as happens when a command ends it and the destructor follows. Later updates
// print nothing.
void Progress::end() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
    enabled_ = false;
}

void refuseSameFile(const FileIdentity& input, const FileIdentity& output, const std::string& inName,
                    const std::string& outName) {
    if (input == output) throw Failure(outName + ": is the same file as " + inName + "; nothing written");
}

void refuseTerminal(bool standardOutput, const std::string& what) {
    if (standardOutput && ::isatty(STDOUT_FILENO))
        throw Failure("standard output is a terminal; not writing " + what +
                      " to it (redirect it, or name OUT)");
}

uint32_t halvedSize(uint32_t x, uint32_t n) {
    // Shifting a 32-bit value by 32 or more is undefined, so that case is answered apart. Below
    // it, the remainder bits round up: 5 halved once is 2 plus 1, so 3. Adding the remainder last
    // avoids the overflow that x + 2^n - 1 could have.
    if (n >= 32) return x != 0 ? 1 : 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0 ? 1 : 0);
}

