// What the library's benchmarks share: a PBM or PGM page read whole from a file, and
// the best time of repeated runs.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A binary PBM (P4) or PGM (P5) file as read: its kind ('4' or '5'), size and maxval
// (1 for a PBM), the whole file, and where the pixels start in it.
struct Netpbm {
    char kind = 0;
    uint32_t width = 0, height = 0, maxval = 0;
    Bytes file;
    size_t pixelsAt = 0;
    std::string name;  // the file's name without its folder
};

// False when the file cannot be read or does not start as a P4 or P5 header.
inline bool readNetpbm(const std::string& path, Netpbm& page) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const Bytes& file = page.file = Bytes((std::istreambuf_iterator<char>(in)), {});
    size_t at = 2;
    auto number = [&]() {
        while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        }
        uint32_t v = 0;
        while (at < file.size() && std::isdigit(file[at])) v = v * 10 + uint32_t(file[at++] - '0');
        return v;
    };
    if (file.size() < 3 || file[0] != 'P' || (file[1] != '4' && file[1] != '5')) return false;
    page.kind = char(file[1]);
    page.width = number();
    page.height = number();
    page.maxval = page.kind == '4' ? 1 : number();
    page.pixelsAt = at + 1;  // one white-space byte ends the header
    const size_t slash = path.find_last_of('/');
    page.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return true;
}

// The shortest of at least three runs of `run`, repeated for about `budget` seconds.
template <typename F>
double bestSeconds(double budget, F&& run) {
    double best = 1e30;
    const auto start = Clock::now();
    int runs = 0;
    do {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        ++runs;
    } while (runs < 3 || std::chrono::duration<double>(Clock::now() - start).count() < budget);
    return best;
}

}  // namespace bench
