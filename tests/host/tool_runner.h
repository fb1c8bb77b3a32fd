// Running jbigtool as a separate process, the way a person or a script does,
// and a scratch directory per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit normally (a crash)
    std::string out;  // standard output
    std::string err;  // standard error
};

// How the tool is started: what its standard input and output are (empty: /dev/null,
// and a file that ToolRun::out holds), whether it runs as an unprivileged user (when
// the tests run as root, so that permissions apply), and how large a file it may write.
struct ToolIo {
    std::string stdinFile;
    std::string stdoutFile;
    bool unprivileged = false;
    uint64_t fileSizeLimit = 0;  // RLIMIT_FSIZE for the tool (0: none): a write beyond it fails with EFBIG
    bool library = false;        // the tool's own path: no --module, and $JBIGTOOL_MODULE unset
};

// Runs the built jbigtool, with the built module (--module) where the build has one
// and $JBIGTOOL_TEST_LIBRARY is not set, on args. stdinFile: a file to read as standard input (empty: /dev/null).
ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile = "");
ToolRun runTool(const std::vector<std::string>& args, const ToolIo& io);
// The same on the library's path (no module).
ToolRun runLibraryTool(const std::vector<std::string>& args, const std::string& stdinFile = "");

// Starts the tool without waiting (standard output and error to /dev/null, signals
// at their defaults); the process id.
int startTool(const std::vector<std::string>& args);
// Waits for it: the exit status, or 128 + the signal that ended it.
int waitTool(int pid);

// A directory that exists for one test and is removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names of the files in the directory, sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

std::vector<uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);  // the bytes as they stand (no line-end change)
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

// The fixtures and the corpus (tests/support/test_data.h, linked with the decoder tests' support).
std::string testdataPath(const std::string& name);
std::string corpusPath(const std::string& name);
