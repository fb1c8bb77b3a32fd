// Where jbigtool writes: a device, a FIFO, a symbolic link and standard output keep
// their kind; the input is never its own output; a full device is a failure; and a
// temporary file does not outlive SIGINT, SIGTERM or SIGHUP.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/host/tool_runner.h"

namespace {

const std::string JBG = testdataPath("text-default.jbg");
const std::string PBM = testdataPath("text-default.expect.pbm");

mode_t kindOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Everything a FIFO gives until its writer closes it, read on a thread.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : path_(path), thread_([this, path] {
              const int fd = ::open(path.c_str(), O_RDONLY);
              uint8_t buffer[4096];
              for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                  bytes_.insert(bytes_.end(), buffer, buffer + n);
              if (fd >= 0) ::close(fd);
          }) {}
    // Once the writer is done; a writer that never came does not leave the thread waiting.
    std::vector<uint8_t> take() {
        const int release = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) ::close(release);
        thread_.join();
        return bytes_;
    }

private:
    std::string path_;
    std::vector<uint8_t> bytes_;
    std::thread thread_;
};

// Writes bytes into a FIFO on a thread, once a reader opens it.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::vector<uint8_t> bytes)
        : path_(path), thread_([path, bytes] {
              const int fd = ::open(path.c_str(), O_WRONLY);
              if (fd < 0) return;
              for (size_t done = 0; done < bytes.size();) {
                  const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                  if (n <= 0) break;
                  done += size_t(n);
              }
              ::close(fd);
          }) {}
    // A reader that never came does not leave the thread waiting.
    ~FifoWriter() {
        const int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (release >= 0) ::close(release);
    }

private:
    std::string path_;
    std::thread thread_;
};

// A pipe can be read only once: `decode <(cat a.jbg) out` and `cat a.jbg | jbigtool
// decode /dev/stdin out` work, and so do info and encode.
TEST(JbigtoolOutput, InputsFromPipesAreReadOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    ScratchDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<uint8_t> image = readBytes(PBM);
    ASSERT_EQ(runTool({"encode", PBM, dir / "page.jbg"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string source;
        std::string result;  // the file the run writes, compared with `expected`
        std::string expected;
        bool throughStdin;
    };
    const Case cases[] = {
        {{"decode", fifo, dir / "a.pbm"}, JBG, dir / "a.pbm", PBM, false},
        {{"decode", "/dev/stdin", dir / "b.pbm"}, JBG, dir / "b.pbm", PBM, true},
        {{"decode", "-", dir / "c.pbm"}, JBG, dir / "c.pbm", PBM, true},
        {{"encode", fifo, dir / "d.jbg"}, PBM, dir / "d.jbg", dir / "page.jbg", false},
        {{"encode", "/dev/stdin", dir / "e.jbg"}, PBM, dir / "e.jbg", dir / "page.jbg", true},
        {{"info", fifo}, JBG, "", "", false},
    };
    for (const Case& c : cases) {
        ToolRun run;
        {
            FifoWriter writer(fifo, readBytes(c.source));
            ToolIo io;
            if (c.throughStdin) io.stdinFile = fifo;
            run = runTool(c.args, io);
        }
        EXPECT_EQ(run.status, 0) << c.args[0] << " " << c.args[1] << ": " << run.err;
        if (!c.result.empty()) {
            EXPECT_TRUE(readBytes(c.result) == readBytes(c.expected)) << c.args[0] << " " << c.args[1];
        } else {
            EXPECT_NE(run.out.find("size:           97 x 61"), std::string::npos) << run.out;
        }
    }
}

TEST(JbigtoolOutput, DevicesFifosLinksAndStandardOutputKeepTheirKind) {
    ScratchDir dir;
    const std::vector<uint8_t> image = readBytes(PBM);
    ASSERT_EQ(runTool({"encode", PBM, dir / "page.jbg"}).status, 0);
    const std::vector<uint8_t> jbig = readBytes(dir / "page.jbg");
    struct Case {
        const char* command;
        const char* in;
        const std::vector<uint8_t>* expected;
    };
    const Case cases[] = {{"decode", JBG.c_str(), &image}, {"encode", PBM.c_str(), &jbig}};
    for (const Case& c : cases) {
        // A character device: written, not replaced (as root a rename would succeed).
        ToolRun run = runTool({c.command, c.in, "/dev/null"});
        EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
        EXPECT_EQ(kindOf("/dev/null"), mode_t(S_IFCHR));

        // A FIFO: its reader gets the file.
        const std::string fifo = dir / "out.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        FifoReader reader(fifo);
        run = runTool({c.command, c.in, fifo});
        EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
        EXPECT_TRUE(reader.take() == *c.expected) << c.command << " into a FIFO";
        EXPECT_EQ(kindOf(fifo), mode_t(S_IFIFO));
        ::unlink(fifo.c_str());

        // A symbolic link: the file it names is replaced, the link stays; a link to a
        // name that does not exist yet makes that file.
        writeBytes(dir / "target", {'o', 'l', 'd'});
        ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
        ASSERT_EQ(::symlink("new-target", (dir / "dangling").c_str()), 0);
        for (const char* name : {"link", "dangling"}) {
            run = runTool({c.command, c.in, dir / name});
            EXPECT_EQ(run.status, 0) << c.command << " " << name << ": " << run.err;
            EXPECT_EQ(kindOf(dir / name), mode_t(S_IFLNK)) << name;
        }
        EXPECT_TRUE(readBytes(dir / "target") == *c.expected) << c.command;
        EXPECT_TRUE(readBytes(dir / "new-target") == *c.expected) << c.command;
        for (const char* name : {"link", "dangling", "target", "new-target"}) ::unlink((dir / name).c_str());

        // /dev/stdout and "-": what standard output is, here a file the caller holds open.
        for (const char* out : {"/dev/stdout", "-"}) {
            run = runTool({c.command, c.in, out});
            EXPECT_EQ(run.status, 0) << c.command << " " << out << ": " << run.err;
            EXPECT_TRUE(std::vector<uint8_t>(run.out.begin(), run.out.end()) == *c.expected) << c.command << " " << out;
        }
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"page.jbg"}) << "nothing left beside the outputs";
}

TEST(JbigtoolOutput, TheInputIsNeverItsOwnOutput) {
    ScratchDir dir;
    writeBytes(dir / "page.pbm", readBytes(PBM));
    writeBytes(dir / "page.jbg", readBytes(JBG));
    ASSERT_EQ(::symlink("page.pbm", (dir / "link.pbm").c_str()), 0);
    ASSERT_EQ(::link((dir / "page.jbg").c_str(), (dir / "hard.jbg").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"encode", dir / "page.pbm", dir / "page.pbm"},
        {"encode", dir / "page.pbm", dir / "link.pbm"},  // through a link
        {"decode", dir / "page.jbg", dir / "page.jbg"},
        {"decode", dir / "hard.jbg", dir / "page.jbg"},  // another name of the same file
    };
    for (const auto& args : cases) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1) << args[1] << " -> " << args[2];
        EXPECT_NE(run.err.find("is the same file as"), std::string::npos) << run.err;
    }
    // As standard output too: `jbigtool decode page.jbg - >> page.jbg`.
    ToolIo io;
    io.stdoutFile = dir / "page.jbg";
    const ToolRun run = runTool({"decode", dir / "page.jbg", "-"}, io);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(readBytes(dir / "page.pbm") == readBytes(PBM));
    EXPECT_TRUE(readBytes(dir / "page.jbg") == readBytes(JBG));
}

TEST(JbigtoolOutput, AFullDeviceIsAFailure) {
    ToolIo io;
    io.stdoutFile = "/dev/full";
    const std::vector<std::vector<std::string>> cases = {
        {"info", JBG}, {"decode", JBG, "-"}, {"encode", PBM, "-"}, {"decode", JBG, "/dev/full"}};
    for (const auto& args : cases) {
        const ToolRun run = runTool(args, io);
        EXPECT_EQ(run.status, 1) << args[0] << " " << args.back() << ": " << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << args[0] << ": " << run.err;
    }
}

// Binary data is not written to a terminal (here a pseudo-terminal as standard output).
TEST(JbigtoolOutput, NoBinaryDataToATerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ToolIo io;
    io.stdoutFile = ::ptsname(master);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decode", JBG, "-"}, {"encode", PBM, "-"}, {"decode", JBG, "/dev/stdout"}}) {
        const ToolRun run = runTool(args, io);
        EXPECT_EQ(run.status, 1) << args[0] << " " << args[2];
        EXPECT_NE(run.err.find("standard output is a terminal"), std::string::npos) << run.err;
    }
    // Text is fine.
    EXPECT_EQ(runTool({"info", JBG}, io).status, 0);
    ::close(master);
}

// The tool waits for the rest of its input (a FIFO) with its output's temporary file
// made beside OUT; the signal must take that file away with the process.
TEST(JbigtoolOutput, SignalsRemoveTheTemporaryFile) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        const std::string fifo = dir / "in.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const int pid = startTool({"encode", fifo, dir / "out.jbg"});
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::string head = "P4 64 64\n";
        ASSERT_EQ(::write(writer, head.data(), head.size()), ssize_t(head.size()));
        bool made = false;
        for (int i = 0; i < 500 && !made; ++i) {
            for (const std::string& name : dir.list()) made = made || name.rfind(".jbigtool-", 0) == 0;
            if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(made) << "the temporary file beside OUT";
        ::kill(pid, sig);
        EXPECT_EQ(waitTool(pid), 128 + sig) << strsignal(sig);
        ::close(writer);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"in.fifo"}) << strsignal(sig);
    }
}

// A disk that fills up (here a file size limit): encode and decode both give the
// operating system's reason, leave OUT as it was and no temporary file behind.
TEST(JbigtoolOutput, AFullDiskGivesTheSystemsReason) {
    ScratchDir dir;
    const std::string page = corpusPath("text200.pbm");  // about 20 KB of JBIG, 475 KB of PBM
    ASSERT_EQ(runTool({"encode", page, dir / "page.jbg"}).status, 0);
    ToolIo io;
    io.fileSizeLimit = 4096;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"encode", page, dir / "out.jbg"}, "out.jbg: cannot write the output file: File too large (FLT_ERR_WRITE)"},
        {{"encode", page, dir / "out.jbg", "--layers", "3"}, "out.jbg: cannot write the output file: File too large"},
        {{"decode", dir / "page.jbg", dir / "out.jbg", "--format", "pbm"}, "out.jbg: cannot write: File too large"},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "out.jbg", {'o', 'l', 'd'});
        const ToolRun run = runTool(c.args, io);
        EXPECT_EQ(run.status, 1) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args[0] << ": " << run.err;
        EXPECT_EQ(readBytes(dir / "out.jbg"), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.args[0];
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.jbg", "page.jbg"})) << c.args[0];
    }
}

// A file the user may not write, in a folder the user may: encode replaces it as
// decode does (by rename, keeping its permissions), instead of failing on its mode.
TEST(JbigtoolOutput, AReadOnlyFileIsReplacedByBothDirections) {
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    ToolIo io;
    io.unprivileged = true;
    if (runTool({"info", JBG}, io).status != 0) GTEST_SKIP() << "the build cannot be run by an unprivileged user here";
    struct Case {
        const char* command;
        std::string in;
        const char* out;
    };
    const Case cases[] = {{"encode", PBM, "out.jbg"}, {"decode", JBG, "out.pbm"}};
    for (const Case& c : cases) {
        // Made by the unprivileged user, then made read-only.
        ASSERT_EQ(runTool({c.command, c.in, dir / c.out}, io).status, 0) << c.command;
        const std::vector<uint8_t> expected = readBytes(dir / c.out);
        writeBytes(dir / c.out, {'o', 'l', 'd'});
        ::chmod((dir / c.out).c_str(), 0444);
        const ToolRun run = runTool({c.command, c.in, dir / c.out}, io);
        EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
        EXPECT_TRUE(readBytes(dir / c.out) == expected) << c.command;
        struct stat st {};
        ASSERT_EQ(::stat((dir / c.out).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << c.command << ": the permissions it had";
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.jbg", "out.pbm"}));
}

// A file replaced by rename belongs to the user who ran the tool, whoever owned the old one.
TEST(JbigtoolOutput, AReplacedFileBelongsToTheUserWhoRanTheTool) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two users: run as root, the tool runs as nobody";
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    ToolIo io;
    io.unprivileged = true;
    if (runTool({"info", JBG}, io).status != 0) GTEST_SKIP() << "the build cannot be run by an unprivileged user here";
    for (const char* out : {"out.jbg", "out.pbm"}) {
        writeBytes(dir / out, {'o', 'l', 'd'});  // root's
        ::chmod((dir / out).c_str(), 0644);
        const bool encode = std::string(out) == "out.jbg";
        const ToolRun run = runTool({encode ? "encode" : "decode", encode ? PBM : JBG, dir / out}, io);
        EXPECT_EQ(run.status, 0) << out << ": " << run.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir / out).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << out << ": nobody's now";
        EXPECT_EQ(st.st_mode & 07777, 0644u) << out;
    }
}

}  // namespace
