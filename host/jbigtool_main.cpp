// jbigtool's entry: global options, the command table, and the exit statuses.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "host/jbigtool.h"

namespace {

#ifdef JBIGTOOL_HAVE_PNG
// Reads the options before the command name, finds the command in a table and runs it with the
// remaining words. All of a command's errors come back as exceptions and are turned here into one
// message on standard error and an exit status. The Tool is created only for a command that was
// found, so help, version and unknown commands never open the module.
#define PNG_WORD " or PNG"
#else
// Empty rather than undefined, so it still joins the neighbouring literals in USAGE, and its first
// character, then zero, tells --version that PNG is absent.
#define PNG_WORD ""
#endif

const char* const USAGE =
    "usage: jbigtool [--module PATH] [-q | -v] COMMAND [ARGS]\n"
    "\n"
    "Reads and writes JBIG (T.82) bi-level and multi-plane images through the jbigfilter module.\n"
    "\n"
    "commands:\n"
    "  info FILE [--size WxH] [--check]        what the file holds, the sizes of its layers, how it ends\n"
    "  decode FILE OUT [--size WxH | --layer N] [--passes N] [--format F] [--max-pixels N]\n"
    "                                          decode to PBM, PGM, PPM, PAM" PNG_WORD "\n"
    "  encode IN OUT [--layers N] [--size WxH] [--image N] [--lossy] [--keep-depth | --threshold N | --mono]\n"
    "                                          encode a PBM, PGM, PPM, PAM" PNG_WORD "\n"
    "  demo [DIR]                              encode and decode a built-in test page\n"
    "\n"
    "'-' names standard input or output. 'jbigtool COMMAND --help' describes a command.\n"
    "--module PATH loads the module from PATH (default: $JBIGTOOL_MODULE, else the one installed or\n"
    "built with the tool). -q says nothing but errors, -v also sizes and times; -V prints the version.\n"
    "Exit status: 0 success, 1 failure (the message names the cause), 2 wrong command line.\n";

struct Command {
    const char* name;
    int (*run)(Tool&, const std::vector<std::string>&);
};

// The dispatch loop finds commands only through this table; USAGE lists them separately, so a new
// command needs an entry in both.
const Command COMMANDS[] = {
    {"info", runInfo},
    {"decode", runDecode},
    {"encode", runEncode},
    {"demo", runDemo},
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string modulePath = defaultModulePath();
    size_t i = 0;
    std::vector<std::string> shared;  // -q and -v before the command count for it
    // A lone "-" ends the options and is then looked up as a command name.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        }
        if (args[i] == "--version" || args[i] == "-V") {
            // Shows the path as set so far: "--module X -V" prints X, while "-V --module X" prints
            // the default.
            std::printf("jbigtool %s (JBIG, ITU-T T.82; PNG %s)\nmodule: %s\n", JBIGTOOL_VERSION,
                        PNG_WORD[0] ? "supported" : "not built in", modulePath.c_str());
            return EXIT_OK;
        }
        if (args[i] == "-q" || args[i] == "--quiet" || args[i] == "-v" || args[i] == "--verbose") {
            shared.push_back(args[i]);
            i += 1;
            continue;
        }
        // As the last word, "--module" has no path to take and falls through to the unknown-option
        // message.
        if (args[i] == "--module" && i + 1 < args.size()) {
            modulePath = args[i + 1];
            i += 2;
        } else if (args[i].rfind("--module=", 0) == 0) {
            // 9 is the length of "--module=".
            modulePath = args[i].substr(9);
            i += 1;
        } else {
            std::fprintf(stderr, "jbigtool: unknown option %s\nTry 'jbigtool --help'.\n", args[i].c_str());
            return EXIT_USAGE;
        }
    }
    if (i >= args.size()) {
        std::fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    const std::string name = args[i];
    std::vector<std::string> rest(args.begin() + long(i) + 1, args.end());
    // Placed in front because a "--" among the command's words would turn anything after it into a
    // positional argument. "-q decode a b" hands decode "-q", "a", "b".
    rest.insert(rest.begin(), shared.begin(), shared.end());
    for (const Command& command : COMMANDS) {
        if (name != command.name) continue;
        Tool tool(modulePath);
        try {
            // The handlers run from specific to general: bad_alloc is itself a std::exception and
            // would lose its own message if the general one came first.
            return command.run(tool, rest);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "jbigtool %s: %s\nTry 'jbigtool %s --help'.\n", command.name, e.what(), command.name);
            return EXIT_USAGE;
        } catch (const Failure& e) {
            std::fprintf(stderr, "jbigtool %s: %s\n", command.name, e.what());
            return EXIT_FAILED;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "jbigtool %s: out of memory\n", command.name);
            return EXIT_FAILED;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "jbigtool %s: %s\n", command.name, e.what());
            return EXIT_FAILED;
        }
    }
    // Reached only when no table entry matched, since every path inside a match returns.
    std::fprintf(stderr, "jbigtool: unknown command '%s'\nTry 'jbigtool --help'.\n", name.c_str());
    return EXIT_USAGE;
}
