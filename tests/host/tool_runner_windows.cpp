// tool_runner.h on Windows: jbigtool.exe started with CreateProcess, its standard
// streams handed over as inheritable file handles. The POSIX-only parts of ToolIo
// (an unprivileged user, a file size limit) are refused.
#include "tests/host/tool_runner.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The tool's messages and text, written in the C runtime's text mode, end their lines
// with \r\n; the tests read them as lines.
std::string lines(std::string text) {
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from)
        if (!(text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n')) text[to++] = text[from];
    text.resize(to);
    return text;
}

void removeTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryA(path.c_str());
}

// One argument as the C runtime's command-line parser reads it back: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolIo& io) {
    if (io.unprivileged || io.fileSizeLimit != 0) throw std::runtime_error("not on Windows: another user, a size limit");
    ScratchDir capture;
    const std::string outPath = io.stdoutFile.empty() ? capture / "stdout" : io.stdoutFile;
    const std::string errPath = capture / "stderr";
    std::string line = quoted(JBIGTOOL_PATH);
    for (const std::string& a : args) line += " " + quoted(a);

    const HANDLE in = inheritable(io.stdinFile.empty() ? "NUL" : io.stdinFile, GENERIC_READ, OPEN_EXISTING);
    // A file given as standard output is appended to, as `>>` would.
    const HANDLE out = io.stdoutFile.empty() ? inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS)
                                             : inheritable(outPath, FILE_APPEND_DATA, OPEN_ALWAYS);
    const HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // The tool's own path: no module named by the environment (set for the child alone,
    // which inherits the environment as it stands).
    char saved[4096];
    const DWORD had = io.library ? ::GetEnvironmentVariableA("JBIGTOOL_MODULE", saved, sizeof saved) : 0;
    if (io.library) ::SetEnvironmentVariableA("JBIGTOOL_MODULE", nullptr);
    const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (had > 0 && had < sizeof saved) ::SetEnvironmentVariableA("JBIGTOOL_MODULE", saved);
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + line);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    ToolRun run;
    // A crash ends a process with its exception code (0xC0000005 and the like).
    run.status = code >= 0xC0000000u ? -1 : int(code);
    if (io.stdoutFile.empty()) run.out = lines(readText(outPath));
    run.err = lines(readText(errPath));
    return run;
}

ScratchDir::ScratchDir() {
    char base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no folder for temporary files");
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string path = std::string(base) + "jbigtool-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(::GetTickCount() + attempt);
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            path_ = path;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::vector<std::string> ScratchDir::list() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA((path_ + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
