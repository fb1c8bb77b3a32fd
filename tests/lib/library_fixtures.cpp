/*
 * Loads test images and coded streams from the fixture directory and drives the codec library in
 * the two ways the tests need: decoding a stream fed in chosen block sizes, and encoding a whole
 * image in one push. Missing or malformed fixtures throw, while codec failures come back as result
 * codes for the tests to compare. The streamed decode gathers its rows through a callback that
 * shares one collector with the feeding loop.
 */
#include "tests/lib/library_fixtures.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string fixturePath(const std::string& name) { return std::string(JBIG_FIXTURE_DIR) + "/" + name; }

// Reads binary PBM (P4) or PGM (P5). Header numbers may be separated by whitespace only.
Image readNetpbm(const std::string& path) {
    const Bytes file = readFile(path);
    size_t at = 0;
    auto number = [&]() {
        while (at < file.size() && std::isspace(file[at])) ++at;
        uint32_t v = 0;
        while (at < file.size() && std::isdigit(file[at])) v = v * 10 + uint32_t(file[at++] - '0');
        return v;
    };
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '4' && file[1] != '5')) throw std::runtime_error(path);
    const bool pbm = file[1] == '4';
    at = 2;
    Image image;
    image.width = number();
    image.height = number();
    // PBM has no maxval field, so it is not read. The loop below widens bits until 2^bits - 1
    // reaches maxval: 15 needs 4 bits, 255 needs 8.
    const uint32_t maxval = pbm ? 1 : number();
    ++at;  // the one whitespace byte before the raster
    while ((1u << image.bits) - 1 < maxval) ++image.bits;
    // A PBM raster is already packed eight pixels to a byte with padded rows, so it is taken
    // unchanged.
    if (pbm) {
        image.pixels.assign(file.begin() + long(at), file.end());
        return image;
    }
    const uint32_t size = jbc_sample_bytes(image.bits);
    image.pixels.resize(size_t(image.width) * image.height * size);
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        // PGM samples above 255 are stored high byte first: 0x01 0x02 is 258. They are kept below
        // as uint16_t in the machine's own order.
        uint32_t v = maxval > 255 ? (uint32_t(file[at + 2 * i]) << 8) | file[at + 2 * i + 1] : file[at + i];
        if (size == 1) image.pixels[i] = uint8_t(v);
        else {
            const uint16_t s = uint16_t(v);
            std::memcpy(&image.pixels[2 * i], &s, 2);
        }
    }
    return image;
}

std::vector<Fixture> fixtures() {
    std::vector<std::string> names;
    DIR* dir = opendir(JBIG_FIXTURE_DIR);
    if (!dir) throw std::runtime_error("no fixtures");
    while (dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
    // readdir promises no order; sorting makes the fixtures come out the same on every run.
    std::sort(names.begin(), names.end());
    std::vector<Fixture> out;
    for (const std::string& n : names) {
        // The length test also keeps the subtraction in substr from wrapping on short names.
        if (n.size() < 5 || n.substr(n.size() - 4) != ".jbg") continue;
        Fixture f;
        f.name = n.substr(0, n.size() - 4);
        for (const char* ext : {".expect.pbm", ".expect.pgm"})
            if (std::find(names.begin(), names.end(), f.name + ext) != names.end()) f.expected = f.name + ext;
        // Layers are named .L0, .L1 and so on; the first missing number ends the list, so the
        // index in layers is the layer number.
        for (int d = 0;; ++d) {
            std::string found;
            for (const char* ext : {".pbm", ".pgm"}) {
                const std::string l = f.name + ".L" + std::to_string(d) + ext;
                if (std::find(names.begin(), names.end(), l) != names.end()) found = l;
            }
            if (found.empty()) break;
            f.layers.push_back(found);
        }
        out.push_back(f);
    }
    return out;
}

namespace {

struct Collect {
    Streamed* out;
    const jbc_decoder* decoder;
    size_t rowBytes;
};

int takeRow(void* opaque, const void* row, uint32_t y) {
    Collect* c = static_cast<Collect*>(opaque);
    // Zero means no row has come yet; the row size is worked out once, from what the decoder knows
    // by the first row.
    if (c->rowBytes == 0) {
        jbc_info info = sizedInfo();
        uint32_t height = 0;
        if (jbc_decoder_get_info(c->decoder, &info) != JBC_OK ||
            jbc_decoder_get_output(c->decoder, &c->out->width, &height, nullptr) != JBC_OK)
            return 1;
        c->rowBytes = jbc_row_bytes(c->out->width, info.bits_per_pixel);
    }
    if (y != c->out->rows) return 1;  // rows come in order, each once
    const uint8_t* bytes = static_cast<const uint8_t*>(row);
    c->out->pixels.insert(c->out->pixels.end(), bytes, bytes + c->rowBytes);
    ++c->out->rows;
    return 0;
}

}  // namespace

jbc_info sizedInfo() {
    jbc_info info{};
    info.struct_size = sizeof info;
    return info;
}

// The block sizes repeat in turn, {5, 64} giving 5, 64, 5, 64, so blocks must not be empty.
Streamed decodeStreamed(const Bytes& stream, const std::vector<size_t>& blocks, uint32_t layer,
                        const Params& settings) {
    Streamed out;
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    for (const auto& [param, value] : settings) jbc_decoder_set_param(decoder, param, value);
    Collect collect{&out, decoder, 0};
    jbc_decoder_set_row_callback(decoder, takeRow, &collect);
    size_t at = 0, k = 0;
    int result = JBC_OK;
    while (at < stream.size() && result == JBC_OK) {
        const size_t n = std::min(blocks[k++ % blocks.size()], stream.size() - at);
        size_t used = 0;
        result = jbc_decoder_feed(decoder, stream.data() + at, n, &used);
        // Advances by what the decoder took, so unused bytes are offered again.
        at += used;
    }
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    // Asked after finish, because a NEWLEN can lower the height after rows were delivered; pixels
    // may then hold more rows than height.
    jbc_decoder_get_output(decoder, &out.width, &out.height, nullptr);
    out.result = result;
    jbc_decoder_free(decoder);
    return out;
}

// The first failure skips the remaining steps and is what *result receives; the returned stream is
// then empty.
Bytes encodeWhole(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t bits, const Params& settings,
                  int* result) {
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    int r = encoder ? JBC_OK : JBC_ERR_NOMEM;
    for (const auto& [param, value] : settings)
        if (r == JBC_OK) r = jbc_encoder_set_param(encoder, param, value);
    if (r == JBC_OK) r = jbc_encoder_start(encoder, width, height, bits);
    if (r == JBC_OK) r = jbc_encoder_push_rows(encoder, pixels.data(), height, 0);
    if (r == JBC_OK) r = jbc_encoder_finish(encoder);
    const void* out = nullptr;
    size_t size = 0;
    if (r == JBC_OK) r = jbc_encoder_get_output(encoder, &out, &size);
    if (result) *result = r;
    Bytes stream;
    // Copied out before the encoder that supplied the pointer is freed.
    if (r == JBC_OK) stream.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + size);
    jbc_encoder_free(encoder);
    return stream;
}
