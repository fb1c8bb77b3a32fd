// jbigtool on one-bit pages of W x W pixels: makes a text-like page as PBM, runs
// `jbigtool encode` and `jbigtool decode` as whole processes, to a file and to a pipe
// (standard output, drained by this program), checks that the page comes back, and
// prints each process's peak resident size against the packed image (W * W / 8
// bytes) and the limit 1.2 x packed + 8 MiB; and whether each pipe run stays within
// 10 % + the compressed size of its file run.
//
//   jbigtool_memory_bench [--dir DIR] [--module PATH] [W ...]   (default: 16384 40000)
// --module PATH: the tool's runs through the module at PATH (the x86 build's tool).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One finished child process. A status of -1 means that it did not exit normally, for example
// because a signal ended it.
struct Run {
    int status = -1;
    double seconds = 0;
    double peakMiB = 0;
};

std::vector<std::string> toolArgs;

// Runs the tool; with stdoutTo, its standard output is a pipe that this process
// drains into that file (the copying counts against this process, not the tool).
Run runTool(const std::vector<std::string>& args, const std::string& stdoutTo = "") {
    std::vector<std::string> full = {JBIGTOOL_PATH};
    full.insert(full.end(), toolArgs.begin(), toolArgs.end());
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (!stdoutTo.empty() && pipe(pipeFds) != 0) return {};
    timeval start{}, end{};
    gettimeofday(&start, nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (pipeFds[1] >= 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pipeFds[1] >= 0) {
        close(pipeFds[1]);
        const int out = open(stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer.data(), buffer.size());
            if (n <= 0) break;
            if (out >= 0 && write(out, buffer.data(), size_t(n)) != n) break;
        }
        if (out >= 0) close(out);
        close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    gettimeofday(&end, nullptr);
    Run run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_usec - start.tv_usec) * 1e-6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    return run;
}

// A page of "text": lines of glyph-like blocks with gaps, on white, row by row.
bool writePage(const std::string& path, uint32_t side) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P4\n%u %u\n", side, side);
    const uint32_t rowBytes = (side + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < side; ++y) {
        std::fill(row.begin(), row.end(), 0);
        // Each text line takes 48 rows, with glyphs in rows 8 to 39 and white above and below.
        const uint32_t line = y / 48, inLine = y % 48;
        if (inLine >= 8 && inLine < 40) {
            // Seeded by the line number alone, so all 32 glyph rows of a line repeat the same
            // positions, widths and shapes.
            uint32_t seed = line * 2654435761u;
            // A glyph is at most 31 pixels wide, so the 40 pixel reserve keeps its bits inside the
            // row. Pages up to 104 pixels wide stay white.
            for (uint32_t x = 64; x + 40 < side;) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t width = 8 + (seed >> 16) % 24;
                const uint32_t shape = (seed >> 8) & 0xFF;
                // The first test inks 4 of every 11 rows, shifted by shape; the second adds one
                // row between 8 and 39.
                const bool stroke = ((inLine * 7 + shape) % 11) < 4 || inLine == 8 + shape % 32;
                // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
                if (stroke)
                    for (uint32_t i = x; i < x + width; ++i) row[i >> 3] |= uint8_t(0x80 >> (i & 7));
                x += width + 6 + (seed >> 24) % 20;
            }
        }
        if (std::fwrite(row.data(), 1, rowBytes, f) != rowBytes) {
            std::fclose(f);
            return false;
        }
    }
    // Buffered data may be written only here, so a failed close also counts as a failed page.
    return std::fclose(f) == 0;
}

// Compares in 1 MiB blocks, so large pages are never held whole. A file that cannot be opened
// counts as different, and unequal lengths show up as unequal block sizes.
bool sameFiles(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<uint8_t> ba(1 << 20), bb(1 << 20);
    while (same) {
        const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    std::vector<uint32_t> sides;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc)
            toolArgs = {"--module", argv[++i]};
        else
            sides.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    }
    if (sides.empty()) sides = {16384, 40000};
    std::printf("%-13s %8s %10s | %9s %9s %9s | %9s %9s %9s | %8s %8s %8s %8s  %s\n", "page", "packed", "JBIG",
                "enc file", "enc pipe", "target", "dec file", "dec pipe", "target", "enc s", "enc p s", "dec s",
                "dec p s", "check");
    std::printf("%-13s %8s %10s | %9s %9s %9s | %9s %9s %9s |\n", "", "MiB", "bytes", "MiB", "MiB", "MiB", "MiB",
                "MiB", "MiB");
    int failures = 0;
    for (uint32_t side : sides) {
        const std::string stem = dir + "/jbigtool-memory-" + std::to_string(side);
        const std::string pbm = stem + ".pbm", jbg = stem + ".jbg", piped = stem + ".piped.jbg";
        const std::string back = stem + ".back.pbm", pipedBack = stem + ".piped.pbm";
        if (!writePage(pbm, side)) {
            std::fprintf(stderr, "cannot write %s\n", pbm.c_str());
            return 1;
        }
        const double packed = double((uint64_t(side) + 7) / 8 * side) / (1024.0 * 1024.0);
        const double limit = 1.2 * packed + 8.0;
        const Run encode = runTool({"encode", pbm, jbg});
        const Run encodePipe = runTool({"encode", pbm, "-"}, piped);
        const Run decode = runTool({"decode", "--max-pixels", "0", jbg, back});
        const Run decodePipe = runTool({"decode", "--max-pixels", "0", jbg, "-"}, pipedBack);
        const double compressed = double(fileSize(jbg)) / (1024.0 * 1024.0);
        // A pipe holds no more than a file, give or take 10 %, plus the compressed bytes.
        const double encodeTarget = 1.1 * encode.peakMiB + compressed;
        const double decodeTarget = 1.1 * decode.peakMiB + compressed;
        const bool same = encode.status == 0 && decode.status == 0 && encodePipe.status == 0 &&
                          decodePipe.status == 0 && sameFiles(pbm, back) && sameFiles(jbg, piped) &&
                          sameFiles(pbm, pipedBack);
        const bool within = encode.peakMiB <= limit && decode.peakMiB <= limit;
        const bool pipes = encodePipe.peakMiB <= encodeTarget && decodePipe.peakMiB <= decodeTarget;
        char page[32];
        std::snprintf(page, sizeof page, "%u x %u", side, side);
        std::printf("%-13s %8.1f %10llu | %9.1f %9.1f %9.1f | %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f  %s%s%s\n",
                    page, packed, (unsigned long long)fileSize(jbg), encode.peakMiB, encodePipe.peakMiB,
                    encodeTarget, decode.peakMiB, decodePipe.peakMiB, decodeTarget, encode.seconds,
                    encodePipe.seconds, decode.seconds, decodePipe.seconds,
                    same ? "same pixels" : "DIFFERS OR FAILED", within ? "" : ", OVER THE LIMIT",
                    pipes ? "" : ", A PIPE HOLDS MORE");
        failures += same && within && pipes ? 0 : 1;
        for (const std::string& f : {pbm, jbg, piped, back, pipedBack}) unlink(f.c_str());
    }
    return failures == 0 ? 0 : 1;
}
