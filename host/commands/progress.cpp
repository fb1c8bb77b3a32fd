// Progress on standard error while a command works, and the clock it goes by.
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "host/commands/jbigtool.h"

// Monotonic, so that setting the system's clock does not disturb the differences taken from it.
double secondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Progress::Progress(const Tool& tool, std::string what, uint64_t total)
    : enabled_(tool.verbosity != Verbosity::Quiet && ::isatty(STDERR_FILENO)), what_(std::move(what)),
      total_(total), start_(secondsNow()) {}

void Progress::show(uint64_t done) {
    const double now = secondsNow();
    // Short work shows nothing: the first line comes after a second, the next ones at least 0.2
    // seconds apart.
    if (now - start_ < 1.0 || now - last_ < 0.2) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %llu of %llu rows", what_.c_str(), (unsigned long long)done,
                 (unsigned long long)total_);
    std::fflush(stderr);
}

void Progress::end() {
    // Returns to the line's start and erases it, so later messages begin on a clean line.
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
    enabled_ = false;
}
