// A driver for fuzz targets where libFuzzer is not at hand (the default gcc build):
// runs every input of the given files and directories, then as many random mutations
// of them as --mutations asks for. The input being run when a check or a sanitizer
// fails is written to replay-crash.bin, so that it can be replayed alone.
//
//   fuzz_load_replay [--mutations N] [--seed S] FILE_OR_DIR...
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The target's entry, as libFuzzer calls it (declared here, so that the driver needs no
// header of the module's and builds for the library's 64-bit target too).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* current = nullptr;  // the input being run

void dumpCurrent() {
    if (current == nullptr) return;
    const char name[] = "replay-crash.bin";
    FILE* out = std::fopen(name, "wb");
    if (out == nullptr) return;
    std::fwrite(current->data(), 1, current->size(), out);
    std::fclose(out);
    std::fprintf(stderr, "input of %zu bytes written to %s\n", current->size(), name);
    current = nullptr;
}

void onSignal(int signal) {
    dumpCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void run(const Bytes& input) {
    current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    current = nullptr;
}

void collect(const std::string& path, std::vector<Bytes>& inputs) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    if (S_ISDIR(info.st_mode)) {
        DIR* dir = opendir(path.c_str());
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(path + "/" + entry->d_name);
        closedir(dir);
        for (const std::string& name : names) collect(name, inputs);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One to four random edits of the kinds that matter to a byte-stream format:
// bits and bytes changed, bytes inserted or removed, marker bytes planted, a cut,
// a piece of another input spliced in.
Bytes mutate(const std::vector<Bytes>& inputs, std::mt19937& rng) {
    auto below = [&](size_t n) { return n == 0 ? 0 : size_t(rng() % n); };
    Bytes data = inputs[below(inputs.size())];
    const int edits = 1 + int(below(4));
    for (int e = 0; e < edits; ++e) {
        const size_t at = below(data.size() + 1);
        switch (below(8)) {
            case 0:
                if (!data.empty()) data[below(data.size())] ^= uint8_t(1u << below(8));
                break;
            case 1:
                if (!data.empty()) data[below(data.size())] = uint8_t(rng());
                break;
            case 2: {
                const size_t n = 1 + below(8);
                for (size_t i = 0; i < n; ++i) data.insert(data.begin() + long(at), uint8_t(rng()));
                break;
            }
            case 3:
                if (at < data.size())
                    data.erase(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 1 + below(16))));
                break;
            case 4: {
                const uint8_t code = uint8_t(below(9));  // STUFF .. beyond COMMENT
                data.insert(data.begin() + long(at), {0xFF, code});
                break;
            }
            case 5:
                data.resize(at);
                break;
            case 6: {
                const Bytes& other = inputs[below(inputs.size())];
                if (other.empty()) break;
                const size_t from = below(other.size());
                const size_t n = 1 + below(std::min<size_t>(other.size() - from, 256));
                data.insert(data.begin() + long(at), other.begin() + long(from), other.begin() + long(from + n));
                break;
            }
            default:
                // Small header values are where the limits are.
                if (data.size() > 30) data[6 + below(24)] = uint8_t(below(3) == 0 ? 0xFF : below(4));
                break;
        }
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long mutations = 0;
    unsigned long seed = 1;
    std::vector<Bytes> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
            mutations = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoul(argv[++i], nullptr, 10);
        else
            collect(argv[i], inputs);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] FILE_OR_DIR...\n", argv[0]);
        return 2;
    }
    std::signal(SIGABRT, onSignal);
    std::signal(SIGSEGV, onSignal);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(dumpCurrent);

    for (const Bytes& input : inputs) run(input);
    std::mt19937 rng{uint32_t(seed)};
    for (unsigned long i = 0; i < mutations; ++i) run(mutate(inputs, rng));
    std::printf("%zu inputs and %lu mutations run\n", inputs.size(), mutations);
    return 0;
}
