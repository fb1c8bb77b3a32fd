// What the commands share: argument parsing, the module, failure messages.
#include <cstdlib>

#include "host/jbigtool.h"
#include "host/result_text.h"

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued) {
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
        if (arg.rfind("--", 0) != 0) throw UsageError("unknown option " + arg);
        std::string name = arg.substr(2);
        std::string value;
        bool hasValue = false;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        bool known = false;
        for (const std::string& v : valued) known = known || v == name;
        if (!known) throw UsageError("unknown option --" + name);
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
            value = args[++i];
        }
        if (parsed.options.count(name)) throw UsageError("--" + name + " given twice");
        parsed.options[name] = value;
    }
    return parsed;
}

namespace {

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

uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high) {
    uint64_t value = 0;
    if (!parseDecimal(text, high, value) || value < low)
        throw UsageError("--" + option + " wants a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return uint32_t(value);
}

Size parseSize(const std::string& option, const std::string& text) {
    const size_t x = text.find_first_of("xX");
    uint64_t w = 0, h = 0;
    if (x == std::string::npos || !parseDecimal(text.substr(0, x), UINT32_MAX, w) ||
        !parseDecimal(text.substr(x + 1), UINT32_MAX, h) || (w == 0 && h == 0))
        throw UsageError("--" + option + " wants WIDTHxHEIGHT (one of them may be 0), not '" + text + "'");
    return {uint32_t(w), uint32_t(h)};
}

FilterModule& Tool::module() {
    if (!loaded_) {
        std::string error;
        if (!module_.open(modulePath_, &error)) throw Failure(error);
        loaded_ = true;
    }
    return module_;
}

std::string inputPath(const std::string& argument, TempFile& holder, std::string* name) {
    *name = argument == "-" ? "standard input" : argument;
    if (argument != "-") return argument;
    std::string error;
    if (!stdinToTempFile(holder, &error)) throw Failure(error);
    return holder.path();
}

void check(const CallResult& result, FilterCall call, const std::string& name) {
    if (result.ok()) return;
    std::string message = name + ": ";
    if (result.code == FLT_ERR_OPEN && !result.detail.empty() && call == FilterCall::Info)
        message += "cannot open the file: " + result.detail;
    else
        message += describeResult(result.code, call) + (result.detail.empty() ? "" : "; " + result.detail);
    throw Failure(message);
}
