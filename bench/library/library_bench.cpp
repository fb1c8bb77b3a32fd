// The library's speed on the corpus pages, in whatever build it is compiled for (the
// 64-bit one beside the 32-bit module's load_bench and save_bench): each page encoded
// single-layer and, for the bi-level pages, in four layers; the best time of a whole
// decode from memory (jbc_decode into a buffer), of a streamed decode in blocks of
// 1024 bytes (rows handed to a callback that keeps none) and of an encode, in
// megapixels per second, with the stream's size and the streamed decode's peak memory.
//
//   library_bench [--seconds S] [PAGE.pbm|PAGE.pgm ...]
// Without pages: every page of tests/data/corpus.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "bench/page_timing.h"
#include "lib/jbigcodec.h"

namespace {

using bench::Bytes;

struct Page {
    std::string name;
    uint32_t width = 0, height = 0, bits = 1;
    Bytes pixels;  // as the library takes them
};

bool readPage(const std::string& path, Page& page) {
    bench::Netpbm file;
    if (!bench::readNetpbm(path, file)) return false;
    page.width = file.width;
    page.height = file.height;
    page.bits = file.maxval > 255 ? 16 : file.maxval > 1 ? 8 : 1;
    if (page.bits == 16) return false;  // the corpus has none
    page.pixels.assign(file.file.begin() + long(std::min(file.pixelsAt, file.file.size())), file.file.end());
    page.pixels.resize(jbc_row_bytes(page.width, page.bits) * page.height);
    page.name = file.name;
    return true;
}

struct Peak {
    size_t live = 0, peak = 0;
};
void* peakAlloc(void* opaque, size_t size) {
    Peak* p = static_cast<Peak*>(opaque);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size + 16));
    std::memcpy(block, &size, sizeof size);
    p->live += size;
    if (p->live > p->peak) p->peak = p->live;
    return block + 16;
}
void peakFree(void* opaque, void* block) {
    Peak* p = static_cast<Peak*>(opaque);
    uint8_t* base = static_cast<uint8_t*>(block) - 16;
    size_t size;
    std::memcpy(&size, base, sizeof size);
    p->live -= size;
    std::free(base);
}

int dropRow(void*, const void*, uint32_t) { return 0; }

// Streamed decode in the module loader's block size; returns the result.
// The page encoded by an encoder context with `layers` layers, all rows pushed at once.
bool encodePage(const Page& page, uint32_t layers, Bytes* stream) {
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    int r = encoder ? jbc_encoder_set_param(encoder, JBC_ENC_LAYERS, layers) : JBC_ERR_NOMEM;
    if (r == JBC_OK) r = jbc_encoder_start(encoder, page.width, page.height, page.bits);
    if (r == JBC_OK) r = jbc_encoder_push_rows(encoder, page.pixels.data(), page.height, 0);
    if (r == JBC_OK) r = jbc_encoder_finish(encoder);
    const void* out = nullptr;
    size_t size = 0;
    if (r == JBC_OK) r = jbc_encoder_get_output(encoder, &out, &size);
    if (r == JBC_OK && stream) stream->assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + size);
    jbc_encoder_free(encoder);
    return r == JBC_OK;
}

int streamDecode(const Bytes& stream, const jbc_allocator* allocator) {
    jbc_decoder* decoder = jbc_decoder_create(allocator);
    jbc_decoder_set_row_callback(decoder, dropRow, nullptr);
    int result = JBC_OK;
    for (size_t at = 0; at < stream.size() && result == JBC_OK; at += 1024) {
        const size_t n = stream.size() - at < 1024 ? stream.size() - at : 1024;
        result = jbc_decoder_feed(decoder, stream.data() + at, n, nullptr);
    }
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    jbc_decoder_free(decoder);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    double budget = 0.5;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            budget = std::atof(argv[++i]);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        const std::string dir = JBIG_CORPUS_DIR;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && (n.substr(n.size() - 4) == ".pbm" || n.substr(n.size() - 4) == ".pgm"))
                    paths.push_back(dir + "/" + n);
            }
            closedir(d);
        }
        std::sort(paths.begin(), paths.end());
    }
    std::printf("library %s, %zu-bit\n", jbc_version_string(), sizeof(void*) * 8);
    std::printf("%-20s %6s %10s %12s %12s %12s %12s\n", "page", "layers", "bytes", "decode MP/s", "stream MP/s",
                "encode MP/s", "stream peak");
    for (const std::string& path : paths) {
        Page page;
        if (!readPage(path, page)) {
            std::fprintf(stderr, "library_bench: %s: not a PBM or 8-bit PGM\n", path.c_str());
            continue;
        }
        for (uint32_t layers : {1u, 4u}) {
            if (layers > 1 && page.bits != 1) continue;
            Bytes stream;
            if (!encodePage(page, layers, &stream)) {
                std::fprintf(stderr, "library_bench: %s: the encode failed\n", page.name.c_str());
                return 1;
            }
            const double mp = double(page.width) * page.height / 1e6;
            Bytes buffer(page.pixels.size());
            int result = JBC_OK;
            const double decode = bench::bestSeconds(budget, [&] {
                result = jbc_decode(stream.data(), stream.size(), buffer.data(), buffer.size(), nullptr);
            });
            if (result != JBC_OK || buffer != page.pixels) {
                std::fprintf(stderr, "library_bench: %s: the decode does not give the page back\n", page.name.c_str());
                return 1;
            }
            const double streamed = bench::bestSeconds(budget, [&] { result = streamDecode(stream, nullptr); });
            const double encode = bench::bestSeconds(budget, [&] { encodePage(page, layers, nullptr); });
            Peak peak;
            const jbc_allocator counting{peakAlloc, peakFree, &peak};
            streamDecode(stream, &counting);
            std::printf("%-20s %6u %10zu %12.0f %12.0f %12.0f %12zu\n", page.name.c_str(), layers, stream.size(),
                        mp / decode, mp / streamed, mp / encode, peak.peak);
        }
    }
    return 0;
}
