// The library's whole decode and encode of gray images at several thread counts: one
// round of gray_bench.py, which runs it in turn with Pillow's PNG decode and save.
//
//   gray_bench [--seconds S] [--threads 1,2,4,8] PAGE.pgm ...
// For each page and thread count, prints one line
//   NAME WxH BYTES threads N decode_ms D encode_ms E
// with the best time of runs for about S seconds each (default 0.3): decode = a
// decoder context with JBC_DEC_THREADS decoding the stream (coded once) into one
// buffer (jbc_decoder_decode); encode = an encoder context with JBC_ENC_THREADS taking
// every row at once into its own block. Every decode is checked against the page,
// every encode against the bytes of the one-thread encode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/page_timing.h"
#include "lib/jbigcodec.h"

namespace {

using bench::Bytes;

struct Page {
    std::string name;
    uint32_t width = 0, height = 0;
    Bytes pixels;
};

bool readPgm(const std::string& path, Page& page) {
    bench::Netpbm file;
    if (!bench::readNetpbm(path, file) || file.kind != '5' || file.maxval != 255) return false;  // 8-bit pages only
    const size_t size = size_t(file.width) * file.height;
    if (file.file.size() < file.pixelsAt + size) return false;
    page.pixels.assign(file.file.begin() + long(file.pixelsAt), file.file.begin() + long(file.pixelsAt + size));
    page.width = file.width;
    page.height = file.height;
    page.name = file.name;
    return true;
}

int decodeInto(const Bytes& stream, uint32_t threads, Bytes& out, size_t stride) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    jbc_decoder_set_param(decoder, JBC_DEC_THREADS, threads);
    const int result = jbc_decoder_decode(decoder, stream.data(), stream.size(), out.data(), stride, out.size());
    jbc_decoder_free(decoder);
    return result;
}

// The stream of the page's rows, or empty.
Bytes encodePage(const Page& page, uint32_t threads) {
    Bytes stream;
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    if (!encoder) return stream;
    const void* data = nullptr;
    size_t size = 0;
    if (jbc_encoder_set_param(encoder, JBC_ENC_THREADS, threads) == JBC_OK &&
        jbc_encoder_start(encoder, page.width, page.height, 8) == JBC_OK &&
        jbc_encoder_push_rows(encoder, page.pixels.data(), page.height, 0) == JBC_OK &&
        jbc_encoder_finish(encoder) == JBC_OK && jbc_encoder_get_output(encoder, &data, &size) == JBC_OK)
        stream.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    jbc_encoder_free(encoder);
    return stream;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.3;
    std::vector<uint32_t> counts{1, 2, 4, 8};
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            counts.clear();
            for (const char* p = argv[++i]; *p;) {
                counts.push_back(uint32_t(std::strtoul(p, const_cast<char**>(&p), 10)));
                if (*p == ',') ++p;
            }
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: gray_bench [--seconds S] [--threads 1,2,4,8] PAGE.pgm ...\n");
        return 2;
    }
    for (const std::string& path : paths) {
        Page page;
        if (!readPgm(path, page)) {
            std::fprintf(stderr, "%s: not an 8-bit binary PGM\n", path.c_str());
            return 1;
        }
        const Bytes stream = encodePage(page, 1);
        if (stream.empty()) {
            std::fprintf(stderr, "%s: the encode failed\n", path.c_str());
            return 1;
        }
        Bytes decoded(page.pixels.size());
        for (uint32_t threads : counts) {
            int result = JBC_OK;
            const double decode = bench::bestSeconds(seconds, [&] { result = decodeInto(stream, threads, decoded, page.width); });
            if (result != JBC_OK || decoded != page.pixels) {
                std::fprintf(stderr, "%s: the decode at %u threads failed or differs\n", path.c_str(), threads);
                return 1;
            }
            bool same = true;
            const double encode = bench::bestSeconds(seconds, [&] { same = encodePage(page, threads) == stream; });
            if (!same) {
                std::fprintf(stderr, "%s: the encode at %u threads failed or differs\n", path.c_str(), threads);
                return 1;
            }
            std::printf("%s %ux%u %zu threads %u decode_ms %.3f encode_ms %.3f\n", page.name.c_str(), page.width,
                        page.height, stream.size(), threads, decode * 1e3, encode * 1e3);
            std::fflush(stdout);
        }
    }
    return 0;
}
