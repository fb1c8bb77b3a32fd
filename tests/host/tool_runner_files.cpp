// The parts of tool_runner.h that are the same on every system: the ways of calling
// runTool and the whole-file reads and writes. The process and directory calls are in
// tool_runner.cpp (POSIX) and tool_runner_windows.cpp.
#include <fstream>
#include <iterator>

#include "tests/host/tool_runner.h"

ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile) {
    ToolIo io;
    io.stdinFile = stdinFile;
    return runTool(args, io);
}

ToolRun runLibraryTool(const std::vector<std::string>& args, const std::string& stdinFile) {
    ToolIo io;
    io.stdinFile = stdinFile;
    io.library = true;
    return runTool(args, io);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
