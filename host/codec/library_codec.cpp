#include "host/codec/library_codec.h"

#include <jbigcodec.h>

#include <cstring>
#include <exception>

#include "format/geometry.h"
#include "format/header.h"
#include "format/markers.h"
#include "host/images/packed_rows.h"
#include "host/base/tool_errors.h"
#include "host/base/wording.h"

namespace {

// Samples as the library hands them (1, 2 or 4 bytes, native order) to the host's
// packed P-bit rows, and back. One bit per pixel is packed on both sides.
void packSamples(const void* samples, uint32_t width, uint32_t bits, uint8_t* packed, size_t packedBytes) {
    std::memset(packed, 0, packedBytes);
    PackedRowWriter writer(packed, bits);
    const uint32_t bytes = jbc_sample_bytes(bits);
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t v;
        if (bytes == 1)
            v = static_cast<const uint8_t*>(samples)[x];
        else if (bytes == 2)
            v = static_cast<const uint16_t*>(samples)[x];
        else
            v = static_cast<const uint32_t*>(samples)[x];
        writer.put(v);
    }
}

void unpackSamples(const uint8_t* packed, uint32_t width, uint32_t bits, void* samples) {
    PackedRowReader reader(packed, bits);
    const uint32_t bytes = jbc_sample_bytes(bits);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = reader.next();
        if (bytes == 1)
            static_cast<uint8_t*>(samples)[x] = uint8_t(v);
        else if (bytes == 2)
            static_cast<uint16_t*>(samples)[x] = uint16_t(v);
        else
            static_cast<uint32_t*>(samples)[x] = v;
    }
}

// The halvings that bring `full` to about `requested`, as the toolkit's module counts
// them for a requested size (reductionsForSize); none for a full size of 0.
uint32_t halvingsFor(uint32_t full, uint32_t requested) {
    const int32_t n = reductionsForSize(full, requested);
    return n > 0 ? uint32_t(n) : 0;
}

struct DecodeSession {
    const LoadJob* job = nullptr;
    uint32_t width = 0, bits = 0;
    uint32_t height = 0;  // rows past it are dropped (0: not known, none dropped)
    std::vector<uint8_t> packed;
    uint32_t arrived = 0;
    std::exception_ptr failed;
};

int takeRow(void* opaque, const void* row, uint32_t y) {
    auto* s = static_cast<DecodeSession*>(opaque);
    if (s->height != 0 && y >= s->height) return 0;  // past a NEWLEN that came late
    ++s->arrived;
    if (!s->job->row) return 0;
    try {
        static const std::vector<uint8_t> noPalette;
        const uint8_t* packed = static_cast<const uint8_t*>(row);
        if (s->bits > 1) {
            packSamples(row, s->width, s->bits, s->packed.data(), s->packed.size());
            packed = s->packed.data();
        }
        s->job->row(packed, y, false, noPalette);
    } catch (...) {
        s->failed = std::current_exception();
        return 1;
    }
    return 0;
}

class LibraryCodec : public JbigCodec {
public:
    void examine(const JbigInput& input, JbigFacts& facts) override;
    uint32_t fitting(const JbigFacts& facts, Size wanted, const std::string& name) override;
    LoadOutcome load(const JbigInput& input, JbigFacts& facts, const LoadJob& job) override;
    Saved save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) override;
    bool streams() const override { return true; }
    Saved saveRows(uint32_t width, uint32_t height, const SaveJob& job, const std::function<void(uint8_t* row)>& next,
                   OutputTarget& out) override;

private:
    void writePasses(const std::vector<uint8_t>& bytes, const JbigFacts& facts, const LoadJob& job);
    int feedStream(const JbigInput& input, jbc_decoder* decoder, const JbigFacts& facts);
    Saved encodeRows(uint32_t width, uint32_t height, uint32_t bits, const SaveJob& job, uint32_t layers,
                     const std::function<const void*(uint32_t y)>& rowAt, struct EncodeSession& session,
                     OutputTarget& out);
    jbc_info info_{};
    // A pipe read as it arrives: the header told the facts, the decode tells the ending.
    bool streamed_ = false;
    JbigFacts ended_;
};

void LibraryCodec::examine(const JbigInput& input, JbigFacts& facts) {
    streamed_ = input.streaming();
    // A pipe to be read as it arrives: its header alone, the rest when it is decoded.
    const std::vector<uint8_t> header = streamed_ ? input.head(BIH_SIZE) : std::vector<uint8_t>();
    const std::vector<uint8_t>& bytes = streamed_ ? header : input.bytes();
    info_.struct_size = sizeof info_;
    const int r = jbc_get_info(bytes.data(), bytes.size(), &info_);
    if (r == JBC_ERR_TRUNCATED)
        throw Failure(input.name() + ": " +
                      (bytes.empty() ? std::string("empty")
                                     : counted(bytes.size(), "byte") + ", shorter than a JBIG header (" +
                                           std::to_string(BIH_SIZE) + " bytes)") +
                      "; not a JBIG file");
    if (r == JBC_ERR_FORMAT) throw Failure(input.name() + ": not a JBIG file (" + jbc_error_text(r) + ")");
    if (r != JBC_OK) throw Failure(input.name() + ": " + jbc_error_text(r));
    facts.formatName = "JBIG";
    facts.width = info_.width;
    facts.bitsPerPixel = info_.bits_per_pixel;
    facts.heightKnown = info_.height != JBC_UNKNOWN_HEIGHT;
    facts.height = facts.heightKnown ? info_.height : 0;
    // The height after any NEWLEN is known from the whole stream before the first row;
    // from a pipe only without VLENGTH.
    facts.rowsInOrder = facts.heightKnown && !(streamed_ && (info_.options & JBC_OPT_VLENGTH) != 0);
    facts.layers.clear();
    for (uint32_t d = 0; d < info_.layers; ++d) {
        Size s;
        jbc_layer_size(&info_, d, &s.width, &s.height);
        if (!facts.heightKnown) s.height = 0;
        facts.layers.push_back(s);
    }
    if (streamed_) {
        ended_ = facts;
        return;
    }
    switch (info_.end) {
        case JBC_END_COMPLETE: break;
        case JBC_END_TRAILING: {
            facts.imageBytes = info_.stream_bytes;
            facts.trailingBytes = bytes.size() - info_.stream_bytes;
            const size_t shown = facts.trailingBytes < 8 ? size_t(facts.trailingBytes) : 8;
            facts.trailingFirst.assign(bytes.begin() + long(info_.stream_bytes),
                                       bytes.begin() + long(info_.stream_bytes + shown));
            break;
        }
        case JBC_END_STRIPE:
            // A stream of unknown height ends where its sender stopped.
            if (facts.heightKnown) {
                facts.end = StreamEnd::CutAtStripe;
                facts.stripes = info_.stripes;
            }
            break;
        case JBC_END_CUT: facts.end = bytes.size() <= BIH_SIZE ? StreamEnd::HeaderOnly : StreamEnd::Cut; break;
        case JBC_END_ABORTED: facts.end = StreamEnd::Aborted; break;
        default: facts.end = StreamEnd::Damaged; break;
    }
}

uint32_t LibraryCodec::fitting(const JbigFacts& facts, Size wanted, const std::string&) {
    const uint32_t top = uint32_t(facts.layers.size() - 1);
    uint32_t n = 0;
    if (wanted.width != 0)
        n = halvingsFor(facts.width, wanted.width < facts.width ? wanted.width : facts.width);
    else if (wanted.height != 0 && facts.heightKnown)
        n = halvingsFor(facts.height, wanted.height < facts.height ? wanted.height : facts.height);
    return n > top ? 0 : top - n;
}

// Layer `layer` of the stream decoded whole into a block of the library's (jbc_free);
// its width and height in *size.
int decodeLayer(const void* data, size_t bytes, uint32_t layer, void** pixels, size_t* size, Size* got) {
    *got = Size{};
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    const int r = jbc_decoder_decode_alloc(decoder, data, bytes, pixels, size);
    uint32_t width = 0, height = 0;
    if (jbc_decoder_get_output(decoder, &width, &height, nullptr) == JBC_OK) *got = Size{width, height};
    jbc_decoder_free(decoder);
    return r;
}

void LibraryCodec::writePasses(const std::vector<uint8_t>& bytes, const JbigFacts& facts, const LoadJob& job) {
    const uint32_t count = job.passes < 0 ? job.layer : uint32_t(job.passes - 1);
    for (uint32_t layer = 0; layer < count && layer < job.layer; ++layer) {
        void* pixels = nullptr;
        size_t size = 0;
        Size got;
        const int r = decodeLayer(bytes.data(), bytes.size(), layer, &pixels, &size, &got);
        if (!pixels) continue;
        PassImage pass;
        pass.layer = layer;
        const size_t rowBytes = jbc_row_bytes(got.width, facts.bitsPerPixel);
        const uint32_t rows = rowBytes ? uint32_t(size / rowBytes) : 0;
        if (pass.image.reset(got.width, rows, facts.bitsPerPixel)) {
            const bool whole = r == JBC_OK;
            for (uint32_t y = 0; y < rows; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(pixels) + y * rowBytes;
                if (facts.bitsPerPixel == 1)
                    std::memcpy(pass.image.row(y), row, pass.image.rowBytes);
                else
                    packSamples(row, got.width, facts.bitsPerPixel, pass.image.row(y), pass.image.rowBytes);
                if (whole) {
                    pass.image.rowArrived[y] = 1;
                    ++pass.image.rowsArrived;
                }
            }
            if (pass.image.rowsArrived) job.passImages->push_back(std::move(pass));
        }
        jbc_free(pixels);
    }
}

// Feeds the pipe to the decoder as it arrives, a buffer at a time; what follows the
// image is counted and its first bytes kept, as a scan of the whole file would. The
// decoder's last result.
int LibraryCodec::feedStream(const JbigInput& input, jbc_decoder* decoder, const JbigFacts& facts) {
    ByteInput& in = input.stream();
    std::vector<uint8_t> buffer(size_t(1) << 16);
    int r = JBC_OK;
    uint64_t fed = 0;  // bytes of the buffers before this one
    for (;;) {
        const size_t n = in.read(buffer.data(), buffer.size());
        input.counted(n);
        if (n == 0) break;
        size_t used = 0;
        r = jbc_decoder_feed(decoder, buffer.data(), n, &used);
        if (r == JBC_DONE) {
            // After the image: COMMENT segments still belong to the stream, as a scan of
            // the whole file has it; what follows them is named, as from a file. The
            // decoder has taken the complete segments in this buffer and stands after
            // them: a segment cut short at its end is looked at here.
            jbc_info info{};
            info.struct_size = sizeof info;
            jbc_decoder_get_info(decoder, &info);
            const size_t start = info.stream_bytes < fed ? 0 : info.stream_bytes - fed > n ? n : size_t(info.stream_bytes - fed);
            std::vector<uint8_t> tail(buffer.begin() + long(start), buffer.begin() + long(n));
            size_t at = 0;
            for (;;) {
                while (tail.size() - at < 6) {
                    std::vector<uint8_t> more(buffer.size());
                    more.resize(in.read(more.data(), more.size()));
                    input.counted(more.size());
                    if (more.empty()) break;
                    tail.insert(tail.end(), more.begin(), more.end());
                }
                if (tail.size() - at < 6 || tail[at] != MARKER_ESC || tail[at + 1] != MARKER_COMMENT) break;
                uint64_t skip = 6 + uint64_t(readBE32(tail.data() + at + 2));
                const uint64_t held = tail.size() - at;
                if (skip > held) {
                    const uint64_t wanted = skip - held, got = in.skip(wanted);
                    input.counted(got);
                    if (got < wanted) {  // a COMMENT cut short: bytes after the image
                        ended_.trailingBytes = held + got;
                        ended_.trailingFirst.assign(tail.begin() + long(at), tail.begin() + long(at + (held < 8 ? held : 8)));
                        return r;
                    }
                    tail.clear();
                    at = 0;
                } else {
                    at += size_t(skip);
                }
            }
            ended_.trailingFirst.assign(tail.begin() + long(at), tail.end());
            if (ended_.trailingFirst.size() > 8) ended_.trailingFirst.resize(8);
            const uint64_t rest = in.skip(UINT64_MAX);
            input.counted(rest);
            ended_.trailingBytes = tail.size() - at + rest;
            return r;
        }
        if (r != JBC_OK) break;
        fed += n;
    }
    if (r == JBC_OK) r = jbc_decoder_finish(decoder);
    // How the stream ended, as a scan of the whole file finds it.
    if (input.size() <= BIH_SIZE && (r == JBC_ERR_TRUNCATED || r == JBC_ERR_STRIPE_END)) {
        ended_.end = StreamEnd::HeaderOnly;
    } else if (r == JBC_ERR_TRUNCATED) {
        ended_.end = StreamEnd::Cut;
    } else if (r == JBC_ERR_STRIPE_END && facts.heightKnown) {
        ended_.end = StreamEnd::CutAtStripe;
        jbc_info info{};
        info.struct_size = sizeof info;
        jbc_decoder_get_info(decoder, &info);
        ended_.stripes = info.stripes;
    } else if (r == JBC_ERR_ABORTED) {
        ended_.end = StreamEnd::Aborted;
    }
    return r;
}

LoadOutcome LibraryCodec::load(const JbigInput& input, JbigFacts& facts, const LoadJob& job) {
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>& bytes = streamed_ ? none : input.bytes();
    LoadOutcome outcome;
    outcome.width = job.width;
    outcome.height = job.height;
    outcome.lastRow = job.height;
    outcome.layerBelowTop = job.layer + 1 < facts.layers.size();
    if (job.passes != 0 && job.passImages) writePasses(bytes, facts, job);

    struct Decoder {
        jbc_decoder* d = jbc_decoder_create(nullptr);
        ~Decoder() { jbc_decoder_free(d); }
    } decoder;
    if (!decoder.d) throw std::bad_alloc();
    DecodeSession session;
    session.job = &job;
    session.width = job.width;
    session.bits = facts.bitsPerPixel;
    session.height = facts.heightKnown ? job.height : 0;
    session.packed.resize((uint64_t(job.width) * facts.bitsPerPixel + 7) / 8);
    jbc_decoder_set_param(decoder.d, JBC_DEC_MAX_PIXELS, job.maxPixels);
    jbc_decoder_set_param(decoder.d, JBC_DEC_LAYER, job.layer);
    jbc_decoder_set_param(decoder.d, JBC_DEC_THREADS, job.threads);
    jbc_decoder_set_row_callback(decoder.d, takeRow, &session);
    int r = JBC_OK;
    if (streamed_) {
        r = feedStream(input, decoder.d, facts);
    } else {
        r = jbc_decoder_feed(decoder.d, bytes.data(), bytes.size(), nullptr);
        if (r == JBC_OK && !session.failed) r = jbc_decoder_finish(decoder.d);
    }
    if (session.failed) std::rethrow_exception(session.failed);
    uint32_t width = 0, height = 0, delivered = 0;
    jbc_decoder_get_output(decoder.d, &width, &height, &delivered);
    outcome.arrived = session.arrived;
    if (!facts.heightKnown) {
        // The rows that came make the picture: the height a fax stream never said.
        outcome.height = outcome.lastRow = height != JBC_UNKNOWN_HEIGHT ? height : session.arrived;
        if (r == JBC_ERR_STRIPE_END) r = JBC_OK;
    } else if (height < outcome.lastRow) {
        outcome.lastRow = height;
    }
    if (r != JBC_OK && r != JBC_DONE) {
        outcome.ok = false;
        outcome.failure = input.name() + ": " + jbc_error_text(r);
        outcome.code = r;
        outcome.endedEarly = r == JBC_ERR_TRUNCATED || r == JBC_ERR_STRIPE_END || r == JBC_ERR_ABORTED;
        outcome.overLimit = r == JBC_ERR_LIMIT;
    }
    if (streamed_) {
        facts.end = ended_.end;
        facts.stripes = ended_.stripes;
        facts.trailingBytes = ended_.trailingBytes;
        facts.trailingFirst = ended_.trailingFirst;
    }
    return outcome;
}

struct EncodeSession {
    HostBitmap* bitmap = nullptr;
    const SaveJob* job = nullptr;
    OutputTarget* out = nullptr;
    std::vector<uint8_t> samples;
    uint64_t written = 0;
    std::exception_ptr failed;
};

// Row y of the bitmap in the library's form: packed one-bit rows as they are, gray
// rows as samples. Null when the row's observer failed.
const void* giveRow(EncodeSession* s, uint32_t y) {
    try {
        if (s->job->rowTaken) s->job->rowTaken(y);
        const uint8_t* packed = s->bitmap->row(y);
        if (s->bitmap->bitsPerPixel == 1) return packed;
        unpackSamples(packed, s->bitmap->width(), s->bitmap->bitsPerPixel, s->samples.data());
        return s->samples.data();
    } catch (...) {
        s->failed = std::current_exception();
        return nullptr;
    }
}

int putBytes(void* opaque, const void* data, size_t size) {
    auto* s = static_cast<EncodeSession*>(opaque);
    try {
        s->out->write(data, size);
        s->written += size;
    } catch (...) {
        s->failed = std::current_exception();
        return 1;
    }
    return 0;
}

// The halvings an encode makes to about `wanted` first, counted as the toolkit's
// module counts them: by the one side given, or the larger count of the two.
uint32_t halvingsToSize(uint32_t width, uint32_t height, Size wanted) {
    const uint32_t w = wanted.width < width ? wanted.width : width;
    const uint32_t h = wanted.height < height ? wanted.height : height;
    if (w == 0) return halvingsFor(height, h);
    if (h == 0) return halvingsFor(width, w);
    const uint32_t rw = halvingsFor(width, w), rh = halvingsFor(height, h);
    return rw > rh ? rw : rh;
}

// The image halved n times by the library's resolution reduction: the lowest layer of
// a stream of n + 1 layers, decoded back.
bool reduced(const HostBitmap& bitmap, uint32_t n, HostBitmap& smaller, std::string& why) {
    const uint32_t bits = bitmap.bitsPerPixel, width = bitmap.width(), height = bitmap.height();
    std::vector<uint8_t> samples;
    const void* pixels = bitmap.pixels.data();
    size_t stride = bitmap.rowBytes;
    if (bits > 1) {
        stride = jbc_row_bytes(width, bits);
        samples.resize(stride * height);
        for (uint32_t y = 0; y < height; ++y) unpackSamples(bitmap.row(y), width, bits, samples.data() + y * stride);
        pixels = samples.data();
    }
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    int r = encoder ? jbc_encoder_set_param(encoder, JBC_ENC_LAYERS, n + 1) : JBC_ERR_NOMEM;
    if (r == JBC_OK) r = jbc_encoder_start(encoder, width, height, bits);
    if (r == JBC_OK) r = jbc_encoder_push_rows(encoder, pixels, height, stride);
    if (r == JBC_OK) r = jbc_encoder_finish(encoder);
    std::vector<uint8_t>().swap(samples);
    const void* stream = nullptr;
    size_t size = 0;
    if (r == JBC_OK) r = jbc_encoder_get_output(encoder, &stream, &size);
    if (r != JBC_OK) {
        jbc_encoder_free(encoder);
        why = jbc_error_text(r);
        return false;
    }
    void* out = nullptr;
    size_t outSize = 0;
    Size got;
    r = decodeLayer(stream, size, 0, &out, &outSize, &got);
    jbc_encoder_free(encoder);
    if (r != JBC_OK) {
        jbc_free(out);
        why = jbc_error_text(r);
        return false;
    }
    const bool sized = smaller.reset(got.width, got.height, bits);
    const size_t rowBytes = jbc_row_bytes(got.width, bits);
    for (uint32_t y = 0; sized && y < got.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(out) + y * rowBytes;
        if (bits == 1)
            std::memcpy(smaller.row(y), row, smaller.rowBytes);
        else
            packSamples(row, got.width, bits, smaller.row(y), smaller.rowBytes);
    }
    jbc_free(out);
    if (!sized) why = "out of memory";
    return sized;
}

JbigCodec::Saved LibraryCodec::save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) {
    HostBitmap smaller;
    const uint32_t halvings = job.wanted.width != 0 || job.wanted.height != 0
                                  ? halvingsToSize(bitmap.width(), bitmap.height(), job.wanted)
                                  : 0;
    if (halvings != 0) {
        if (ceilShift(bitmap.width(), halvings) < 8 || ceilShift(bitmap.height(), halvings) < 8)
            throw Failure(out.name() + ": the image halved " + counted(halvings, "time") +
                          " is smaller than 8 x 8 pixels; nothing written");
        std::string why;
        if (!reduced(bitmap, halvings, smaller, why)) throw Failure(out.name() + ": " + why + "; nothing written");
    }
    HostBitmap& image = halvings != 0 ? smaller : bitmap;
    EncodeSession session;
    session.bitmap = &image;
    session.job = &job;
    session.samples.resize(jbc_row_bytes(image.width(), image.bitsPerPixel));
    // The rows go in as the bitmap gives them, one at a time.
    return encodeRows(image.width(), image.height(), image.bitsPerPixel, job, job.layers,
                      [&](uint32_t y) { return giveRow(&session, y); }, session, out);
}

// Rows taken as the reader gives them: the encoder of one layer writes its stripes as
// they fill.
JbigCodec::Saved LibraryCodec::saveRows(uint32_t width, uint32_t height, const SaveJob& job,
                                        const std::function<void(uint8_t* row)>& next, OutputTarget& out) {
    EncodeSession session;
    session.job = &job;
    std::vector<uint8_t> row((size_t(width) + 7) / 8);
    return encodeRows(width, height, 1, job, 0, [&](uint32_t y) -> const void* {
        try {
            if (job.rowTaken) job.rowTaken(y);
            next(row.data());
            return row.data();
        } catch (...) {
            session.failed = std::current_exception();
            return nullptr;
        }
    }, session, out);
}

// One encode with the job's settings: each row from rowAt in turn (null: its giver
// failed, session.failed says why), the stream to out as the encoder writes it.
JbigCodec::Saved LibraryCodec::encodeRows(uint32_t width, uint32_t height, uint32_t bits, const SaveJob& job,
                                          uint32_t layers, const std::function<const void*(uint32_t y)>& rowAt,
                                          EncodeSession& session, OutputTarget& out) {
    struct Encoder {
        jbc_encoder* e = jbc_encoder_create(nullptr);
        ~Encoder() { jbc_encoder_free(e); }
    } encoder;
    if (!encoder.e) throw std::bad_alloc();
    int r = JBC_OK;
    if (job.fax) r = jbc_encoder_set_param(encoder.e, JBC_ENC_PROFILE, JBC_PROFILE_FAX);
    if (r == JBC_OK && layers != 0) r = jbc_encoder_set_param(encoder.e, JBC_ENC_LAYERS, layers);
    if (r == JBC_OK && job.rowsPerStripe != 0)
        r = jbc_encoder_set_param(encoder.e, JBC_ENC_ROWS_PER_STRIPE, job.rowsPerStripe);
    if (r == JBC_OK) r = jbc_encoder_set_param(encoder.e, JBC_ENC_THREADS, job.threads);
    session.out = &out;
    if (!out.isOpen()) out.open();
    if (r == JBC_OK) r = jbc_encoder_set_write_callback(encoder.e, putBytes, &session);
    if (r == JBC_OK) r = jbc_encoder_start(encoder.e, width, height, bits);
    for (uint32_t y = 0; r == JBC_OK && y < height; ++y) {
        const void* row = rowAt(y);
        r = row ? jbc_encoder_push_rows(encoder.e, row, 1, 0) : JBC_ERR_CALLBACK;
    }
    if (r == JBC_OK) r = jbc_encoder_finish(encoder.e);
    if (session.failed) std::rethrow_exception(session.failed);
    if (r == JBC_ERR_NOMEM) throw std::bad_alloc();
    if (r != JBC_OK) throw Failure(out.name() + ": " + jbc_error_text(r) + "; nothing written");
    return {{width, height}, session.written};
}

}  // namespace

std::unique_ptr<JbigCodec> makeLibraryCodec() { return std::make_unique<LibraryCodec>(); }
