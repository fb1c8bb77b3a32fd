// A command's arguments: options and positional ones, numbers and sizes.
#include "format/limits.h"
#include "host/commands/jbigtool.h"

// Names in valued and flags come without their dashes. Help, quiet and verbose are accepted for
// each command without being listed. The first bad argument throws, so a result that is returned
// holds only known options, each stored under its bare name.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is positional, and so is an empty argument, which wantPositional refuses
        // later. Testing for empty first keeps arg[0] valid.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a wrong option after --help is still an error.
            parsed.help = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            // Stored ahead of the check for duplicates, so -q may be repeated.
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
        // Split at the first equals sign: "--a=b=c" gives the name a and the value "b=c". The
        // value is copied before resize cuts it off.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        bool isValued = false, isFlag = false;
        for (const std::string& v : valued) isValued = isValued || v == name;
        for (const std::string& f : flags) isFlag = isFlag || f == name;
        if (!isValued && !isFlag) throw UsageError("unknown option --" + name);
        // A name in both lists counts as a flag.
        if (isFlag) {
            if (hasValue) throw UsageError("--" + name + " takes no value");
        } else if (!hasValue) {
            // The next argument is taken whatever it looks like, even "--" or one that starts with
            // a dash. "--name=" has an empty value and takes nothing more.
            if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
            value = args[++i];
        }
        if (parsed.options.count(name)) throw UsageError("--" + name + " given twice");
        parsed.options[name] = value;
    }
    return parsed;
}

void wantPositional(const Arguments& a, const std::vector<std::string>& names, const std::string& usage) {
    // A wrong count shows the usage line; the names serve only to say which argument is empty.
    if (a.positional.size() != names.size()) throw UsageError(usage);
    for (size_t i = 0; i < names.size(); ++i)
        if (a.positional[i].empty()) throw UsageError(names[i] + " is empty");
}

namespace {

// Digits only: no sign, space or empty text. Leading zeros are fine, but more than 20 characters
// are refused. On failure value may hold a part of the number, so callers must not use it.
bool parseDecimal(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
        // Tested after each digit, so under a 32-bit limit the value never gets near the end of 64
        // bits before the next multiplication.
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

Size parseSize(const std::string& option, const std::string& text) {
    const size_t x = text.find_first_of("xX");
    uint64_t w = 0, h = 0;
    // "640x" fails on its empty half and "1x2x3" on the x in "2x3". "0x480" passes and leaves the
    // width open, but "0x0" asks for nothing and is refused.
    if (x == std::string::npos || !parseDecimal(text.substr(0, x), MAX_DIMENSION, w) ||
        !parseDecimal(text.substr(x + 1), MAX_DIMENSION, h) || (w == 0 && h == 0))
        throw UsageError("--" + option + " wants WIDTHxHEIGHT, each 0 to " + std::to_string(MAX_DIMENSION) +
                         " (one of them may be 0), not '" + text + "'");
    return {uint32_t(w), uint32_t(h)};
}

// Finds the first %d, with an optional zero flag and a width of at most two digits. In
// "page%03d.pbm" the field is at 4 with length 4, width 3 and zeros set. A percent sign that
// starts no such field is passed over, and "%%d" matches at its second one, as there is no escape.
// Without a match, field is left as it was.
bool numberField(const std::string& pattern, NumberField& field) {
    for (size_t i = pattern.find('%'); i != std::string::npos; i = pattern.find('%', i + 1)) {
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        uint32_t width = 0;
        for (int digits = 0; digits < 2 && j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'; ++digits)
            width = width * 10 + uint32_t(pattern[j++] - '0');
        if (j < pattern.size() && pattern[j] == 'd') {
            field = {i, j + 1 - i, width, zeros};
            return true;
        }
    }
    return false;
}

// With "page%03d.pbm", 7 gives "page007.pbm" and 1234 gives "page1234.pbm": the width pads but
// never cuts. A pattern without a field comes back unchanged, the same name for each index.
std::string numbered(const std::string& pattern, uint32_t index) {
    NumberField field;
    if (!numberField(pattern, field)) return pattern;
    std::string number = std::to_string(index);
    if (number.size() < field.width) number.insert(0, field.width - number.size(), field.zeros ? '0' : ' ');
    return pattern.substr(0, field.at) + number + pattern.substr(field.at + field.length);
}

std::string extensionOf(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // A dot in a directory name, as in "a.d/file", or one that starts the file name, as in
    // ".profile", begins no extension. "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot <= start) return "";
    return name.substr(dot + 1);
}
