// The Tool: its codec (the library's, or the module's), the settings every command
// shares, and what it says on standard error.
#include <cstdio>

#include "host/commands/jbigtool.h"
#ifdef JBIGTOOL_WITH_LIBRARY
#include "host/codec/library_codec.h"
#endif
#ifdef JBIGTOOL_WITH_MODULE
#include "host/codec/filter_module.h"
#include "host/codec/module_codec.h"
#endif

// Without the library the module is the only codec, so an empty path is filled in at once.
Tool::Tool(std::string modulePath) : modulePath_(std::move(modulePath)) {
#ifndef JBIGTOOL_WITH_LIBRARY
    if (modulePath_.empty()) modulePath_ = defaultModulePath();
#endif
}

// The codec goes before the module it drives.
Tool::~Tool() { codec_.reset(); }

#ifdef JBIGTOOL_WITH_MODULE
// Opened at the first call and kept: later calls return the same module whatever path they give.
// The tool's own path wins over the argument. It is stored only once open, so after a Failure the
// next call tries again.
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

// Sets only the path; a codec that codec() has already made stays in use.
void Tool::wantModule() {
#ifdef JBIGTOOL_WITH_MODULE
    if (modulePath_.empty()) modulePath_ = defaultModulePath();
#else
    throw UsageError(NO_MODULE);
#endif
}

// A new codec at each call, owned by the caller; codec() keeps one for the tool itself.
std::unique_ptr<JbigCodec> Tool::makeCodec() {
#ifdef JBIGTOOL_WITH_MODULE
    if (usesModule()) return makeModuleCodec(module());
#endif
#ifdef JBIGTOOL_WITH_LIBRARY
    return makeLibraryCodec();
#else
    return makeModuleCodec(module(defaultModulePath()));
#endif
}

JbigCodec& Tool::codec() {
    if (!codec_) codec_ = makeCodec();
    return *codec_;
}

void Tool::take(const Arguments& a) {
    // Sees main's leading options too, so "-q info -v f" is refused here.
    if (a.has("quiet") && a.has("verbose")) throw UsageError("give --quiet or --verbose, not both");
    if (a.has("quiet")) verbosity = Verbosity::Quiet;
    if (a.has("verbose")) verbosity = Verbosity::Verbose;
}

bool startCommand(Tool& tool, const std::vector<std::string>& args, const char* help,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags, Arguments& a) {
    a = parseArguments(args, valued, flags);
    // Help comes before take, so it is printed even beside options that contradict each other.
    // False tells the caller that no settings were taken.
    if (a.help) {
        std::fputs(help, stdout);
        return false;
    }
    tool.take(a);
    return true;
}

void note(const Tool& tool, const std::string& line) {
    if (tool.verbosity != Verbosity::Quiet) std::fprintf(stderr, "%s\n", line.c_str());
}
