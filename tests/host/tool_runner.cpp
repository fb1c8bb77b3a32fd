/*
 * Runs the tool in a forked child and brings its exit status and output back to the test. Both
 * ways of starting it build the command line with fullArgs, restore signals in the child, redirect
 * its standard streams and end in execTool. runTool waits and reads the captured output from files
 * in a ScratchDir, which is deleted on return; startTool hands back the process id at once, and
 * waitTool collects the result later.
 */
#include "tests/host/tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

void removeTree(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a directory is unlinked and its target
            // keeps its contents. Children go first because rmdir removes only an empty directory.
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

}  // namespace

namespace {

// The order is emulator, tool, --module with its path, then the test's own arguments; the first
// and third appear only in builds that define them.
std::vector<std::string> fullArgs(const std::vector<std::string>& args, bool library = false) {
    std::vector<std::string> full = {JBIGTOOL_PATH};
#ifdef JBIG_MODULE_PATH
    if (!library && !std::getenv("JBIGTOOL_TEST_LIBRARY")) full.insert(full.end(), {"--module", JBIG_MODULE_PATH});
#else
    (void)library;
#endif
    full.insert(full.end(), args.begin(), args.end());
#ifdef JBIGTOOL_EMULATOR
    // A cross build's tool runs through the emulator that runs its tests (its path first).
    full.insert(full.begin(), {JBIGTOOL_EMULATOR});
#endif
    return full;
}

// In the child: the signals the tool handles at their defaults, whatever ctest set.
void defaultSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Never returns: a child that went back into the test would run its destructors and delete the
// parent's scratch directory. execv searches no PATH, so the first argument must be a path.
[[noreturn]] void execTool(std::vector<std::string> full) {
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolIo& io) {
    ScratchDir capture;
    const std::string outPath = io.stdoutFile.empty() ? capture / "stdout" : io.stdoutFile;
    const std::string errPath = capture / "stderr";
    // mkdtemp gives the directory to its owner alone; this opens it to the other user.
    if (io.unprivileged) ::chmod(capture.path().c_str(), 0777);
    const std::vector<std::string> full = fullArgs(args, io.library);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        defaultSignals();
        if (io.library) ::unsetenv("JBIGTOOL_MODULE");
        const int in = ::open(io.stdinFile.empty() ? "/dev/null" : io.stdinFile.c_str(), O_RDONLY);
        // A file given as standard output is appended to, as `>>` would.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | (io.stdoutFile.empty() ? O_TRUNC : O_APPEND), 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Set after the streams are open, and it covers them too. An ignored signal stays ignored
        // across exec, so the tool sees the failed write.
        if (io.fileSizeLimit != 0) {
            // A disk that fills up: writes beyond the limit fail (EFBIG) instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(io.fileSizeLimit), rlim_t(io.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        if (io.unprivileged && ::geteuid() == 0) {
            // nobody: permissions apply to it as they do to a person.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        }
        execTool(full);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then started again.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With a file given by the caller, out stays empty and the test reads that file itself.
    if (io.stdoutFile.empty()) run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

int startTool(const std::vector<std::string>& args) {
    const std::vector<std::string> full = fullArgs(args);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        defaultSignals();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        execTool(full);
    }
    // The caller passes this to waitTool, which also reaps the process.
    return pid;
}

int waitTool(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A tool ended by SIGTERM (15) gives 143, where runTool would report -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/jbigtool-test-XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::vector<std::string> ScratchDir::list() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir returns names in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
