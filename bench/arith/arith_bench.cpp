// Decisions per second of the arithmetic decoder and encoder, on a skewed stream
// (mostly MPS, as on a text page) and on a 50/50 stream. Prints a table; each figure
// is the best of several runs.
//
//   arith_bench [decisions per stream, default 20000000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arith/arith_decoder.h"
#include "arith/arith_encoder.h"
#include "kernel/kernel.h"
#include "kernel/kernel_host.h"
#include "filter/kernel_io.h"

namespace {

struct Stream {
    const char* name;
    std::vector<uint16_t> cx;
    std::vector<uint8_t> bit;
};

// Each decision's context is drawn from `contexts` numbers, each with its own chance of a 1.
Stream makeStream(const char* name, uint32_t count, uint32_t contexts, const std::vector<double>& p1) {
    std::mt19937 rng(12345);
    std::vector<uint16_t> cxs(contexts);
    std::vector<double> p(contexts);
    for (uint32_t k = 0; k < contexts; ++k) {
        cxs[k] = uint16_t(rng() % 4096);
        p[k] = p1[rng() % p1.size()];
    }
    // Text pages spend most decisions in a few contexts (white surroundings).
    std::geometric_distribution<uint32_t> pick(contexts > 1 ? 0.05 : 1.0);
    std::uniform_real_distribution<double> unit(0, 1);
    Stream s{name, std::vector<uint16_t>(count), std::vector<uint8_t>(count)};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = std::min(pick(rng), contexts - 1);
        s.cx[i] = cxs[k];
        s.bit[i] = unit(rng) < p[k];
    }
    return s;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Encodes into an in-memory file; returns the coded bytes and the best time.
std::vector<uint8_t> encode(const Stream& s, int runs, double* best) {
    std::vector<uint8_t> contexts(4096);
    std::vector<uint8_t> coded;
    *best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const std::string name = std::string(KRN_MEMORY_FILE_PREFIX) + "bench-" + std::to_string(r);
        OutputFile file{};
        if (openOutput(&file, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE) != FLT_SUCCESS) std::exit(1);
        std::fill(contexts.begin(), contexts.end(), 0);
        ArithEncoder coder{};
        coder.contexts = contexts.data();
        initArithEncoder(&coder);
        const auto t0 = std::chrono::steady_clock::now();
        const size_t n = s.cx.size();
        for (size_t i = 0; i < n; ++i) arithEncode(&coder, s.cx[i], s.bit[i], &file);
        arithFlush(&coder, &file);
        putOutputByte(&file, 0xFF);
        putOutputByte(&file, 0x02);
        const int32_t flushed = flushOutput(&file);
        const double t = seconds(t0);
        if (flushed != FLT_SUCCESS || closeOutput(&file) != FLT_SUCCESS) std::exit(1);
        if (t < *best) *best = t;
        const uint8_t* data;
        uint32_t size;
        krnGetMemoryFile(name.c_str(), &data, &size);
        coded.assign(data, data + size);
        krnRemoveMemoryFile(name.c_str());
    }
    return coded;
}

double decode(const Stream& s, const std::vector<uint8_t>& coded, int runs) {
    std::vector<uint8_t> contexts(4096);
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        ArithDecoder decoder{};
        decoder.contexts = contexts.data();
        reinitArithDecoder(&decoder);
        decoder.next = coded.data();
        decoder.end = coded.data() + coded.size();
        const auto t0 = std::chrono::steady_clock::now();
        const size_t n = s.cx.size();
        uint32_t wrong = 0;
        for (size_t i = 0; i < n; ++i) wrong += arithDecode(&decoder, s.cx[i]) != s.bit[i];
        const double t = seconds(t0);
        if (wrong) {
            std::fprintf(stderr, "%s: %u decisions decoded wrong\n", s.name, wrong);
            std::exit(1);
        }
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20000000u;
    const int runs = 5;
    const Stream streams[] = {
        makeStream("skewed (text-like)", count, 256, {0.002, 0.005, 0.01, 0.02, 0.98, 0.995, 0.15}),
        makeStream("50/50", count, 256, {0.5}),
    };
    std::printf("%-20s %12s %10s %10s %14s %14s\n", "stream", "decisions", "MPS share", "bits/dec",
                "decode Mdec/s", "encode Mdec/s");
    for (const Stream& s : streams) {
        double encodeTime;
        const std::vector<uint8_t> coded = encode(s, runs, &encodeTime);
        const double decodeTime = decode(s, coded, runs);
        // The MPS share as the adaptive coder sees it: the majority bit of each context.
        std::vector<uint32_t> ones(4096), all(4096);
        for (size_t i = 0; i < s.cx.size(); ++i) {
            ones[s.cx[i]] += s.bit[i];
            ++all[s.cx[i]];
        }
        uint64_t mps = 0;
        for (int c = 0; c < 4096; ++c) mps += std::max(ones[c], all[c] - ones[c]);
        std::printf("%-20s %12u %9.1f%% %10.4f %14.1f %14.1f\n", s.name, count, 100.0 * double(mps) / count,
                    8.0 * double(coded.size()) / count, count / decodeTime / 1e6, count / encodeTime / 1e6);
    }
    return 0;
}
