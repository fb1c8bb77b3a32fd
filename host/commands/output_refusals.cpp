// Outputs the commands refuse before writing anything: the input itself, and binary
// data to a terminal.
#include <unistd.h>

#include "host/commands/jbigtool.h"

void refuseSameFile(const FileIdentity& input, const FileIdentity& output, const std::string& inName,
                    const std::string& outName) {
    if (input == output) throw Failure(outName + ": is the same file as " + inName + "; nothing written");
}

void refuseTerminal(bool standardOutput, const std::string& what) {
    if (standardOutput && ::isatty(STDOUT_FILENO))
        throw Failure("standard output is a terminal; not writing " + what +
                      " to it (redirect it, or name OUT)");
}
