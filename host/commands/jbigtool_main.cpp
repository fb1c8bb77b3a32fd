// jbigtool's entry: global options, the command table, and the exit statuses.
#ifdef JBIGTOOL_WITH_LIBRARY
#include <jbigcodec.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "host/commands/jbigtool.h"
#ifdef JBIGTOOL_WITH_MODULE
#include "host/codec/filter_module.h"
#endif

namespace {

#ifdef JBIGTOOL_HAVE_PNG
// String literals, so the compiler joins them with their neighbours inside USAGE. PNG_WORD also
// serves as a run-time test: its first character is 0 when PNG is not built in, which the version
// text checks.
#define PNG_WORD " or PNG"
#define PNG_ALSO ", PNG"
#else
#define PNG_WORD ""
#define PNG_ALSO ""
#endif

const char* const USAGE =
#ifdef JBIGTOOL_WITH_MODULE
    "usage: jbigtool [--module PATH] [-q | -v] COMMAND [ARGS]\n"
#else
    "usage: jbigtool [-q | -v] COMMAND [ARGS]\n"
#endif
    "\n"
    "Reads and writes JBIG (T.82) bi-level and multi-plane images, and fax (T.85) streams.\n"
    "\n"
    "commands:\n"
    "  info FILE [--size WxH] [--check]        what the file holds (each image, each TIFF page), how it ends\n"
    "  decode FILE OUT [--size WxH | --layer N] [--passes N] [--format F] [--max-pixels N]\n"
    "                  [--page N | --image N] [--dpi N]\n"
    "                                          decode a JBIG or TIFF file to PBM, PGM, PPM, PAM" PNG_WORD "\n"
    "  encode IN... OUT [--layers N | --fax] [--size WxH] [--image N] [--lossy] [--keep-depth | --threshold N | --mono]\n"
    "                   [--dpi N]              encode a PBM, PGM, PPM, PAM" PNG_ALSO " or TIFF image to JBIG or TIFF\n"
#ifdef JBIGTOOL_WITH_MODULE
    "  demo [DIR]                              encode and decode a built-in test page\n"
#endif
    "\n"
    "'-' names standard input or output. 'jbigtool COMMAND --help' describes a command.\n"
    "The work is the jbigcodec library's.\n"
#ifdef JBIGTOOL_WITH_MODULE
    "--module PATH (or $JBIGTOOL_MODULE) has the toolkit's filter module do it instead, loaded\n"
    "from PATH through the stand-in kernel; the demo always does.\n"
#else
    "This build is over the library alone: it has no --module, --toolkit-form or demo\n"
    "(and $JBIGTOOL_MODULE is ignored); the module runs in the toolkit's 32-bit x86 build's jbigtool.\n"
#endif
    "-q says nothing but errors, -v also sizes and times; -V prints the version.\n"
    "Exit status: 0 success, 1 failure (the message names the cause), 2 wrong command line.\n";

// One row of the table that main searches. What run returns becomes the process's exit status, and
// what it throws main turns into a message and a status.
struct Command {
    const char* name;
    int (*run)(Tool&, const std::vector<std::string>&);
};

// Looked up by exact name, so the order of rows does not matter. A build without the module has no
// demo row, and demo is then reported as an unknown command.
const Command COMMANDS[] = {
    {"info", runInfo},
    {"decode", runDecode},
    {"encode", runEncode},
#ifdef JBIGTOOL_WITH_MODULE
    {"demo", runDemo},
#endif
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The module only when asked for (the demo finds one of its own).
    std::string modulePath;
#ifdef JBIGTOOL_WITH_MODULE
    // Read before the options, so that a --module on the command line replaces it. A variable set
    // to nothing counts as unset.
    if (const char* path = std::getenv("JBIGTOOL_MODULE"); path && *path) modulePath = path;
#endif
    size_t i = 0;
    std::vector<std::string> shared;  // -q and -v before the command count for it
    // Takes the options ahead of the command. A lone '-' is one character long, so it ends the
    // loop and is looked up as a command. For "-q --module m decode a b", i goes 0, 1, 3 and stops
    // at decode.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        }
        if (args[i] == "--version" || args[i] == "-V") {
            // Answered as soon as it is met: a --module that stands after -V is not seen, one
            // before it is.
            std::printf("jbigtool %s (JBIG, ITU-T T.82; PNG %s)\n", JBIGTOOL_VERSION,
                        PNG_WORD[0] ? "supported" : "not built in");
#ifdef JBIGTOOL_WITH_LIBRARY
            std::printf("library: jbigcodec %s%s\n", jbc_version_string(),
                        modulePath.empty() ? "" : " (not used: a module is named)");
#endif
#ifdef JBIGTOOL_WITH_MODULE
            // The one --toolkit-form and demo load when none is named.
            std::printf("module: %s\n", modulePath.empty() ? defaultModulePath().c_str() : modulePath.c_str());
#else
            std::printf("module: none (64-bit)\n");
#endif
            return EXIT_OK;
        }
        if (args[i] == "-q" || args[i] == "--quiet" || args[i] == "-v" || args[i] == "--verbose") {
            shared.push_back(args[i]);
            i += 1;
            continue;
        }
        // A build without the module answers here, so that the user reads why the option is
        // missing and not that it is unknown.
        if (args[i] == "--module" || args[i].rfind("--module=", 0) == 0) {
#ifndef JBIGTOOL_WITH_MODULE
            std::fprintf(stderr, "jbigtool: --module: %s\nTry 'jbigtool --help'.\n", NO_MODULE);
            return EXIT_USAGE;
#endif
        }
        // The two-word form needs a word after it. A --module that ends the command line falls
        // through to the unknown option message.
        if (args[i] == "--module" && i + 1 < args.size()) {
            modulePath = args[i + 1];
            i += 2;
        } else if (args[i].rfind("--module=", 0) == 0) {
            // 9 is the length of "--module=". With nothing after the sign the path becomes empty,
            // which also undoes a path from the environment.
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
    // The first word that is not an option is the command; the words after it go to the command
    // unparsed.
    const std::string name = args[i];
    std::vector<std::string> rest(args.begin() + long(i) + 1, args.end());
    // The leading -q and -v go in front of the command's own arguments, so one parser sees both:
    // "-q info f" runs info with "-q f".
    rest.insert(rest.begin(), shared.begin(), shared.end());
    for (const Command& command : COMMANDS) {
        if (name != command.name) continue;
        // Made only for a command that exists. The constructor just settles the path; a module is
        // opened when a codec or the demo first needs it.
        Tool tool(modulePath);
        try {
            // The handlers below run from the particular to the general: std::exception has to
            // come last, since it would also take std::bad_alloc and lose its plain wording. Only
            // a UsageError gives the wrong command line status and points to the help.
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
    std::fprintf(stderr, "jbigtool: unknown command '%s'\nTry 'jbigtool --help'.\n", name.c_str());
    return EXIT_USAGE;
}
