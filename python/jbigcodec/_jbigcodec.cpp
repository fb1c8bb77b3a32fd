// The compiled half of the Python package: thin calls into the C library (lib/jbigcodec.h),
// the GIL released around each coding call, pixels out as numpy arrays that own their
// block. Rows are collected here as the decoder hands them out (one-bit rows unpacked to
// bools while they are still in the cache, when asked), into a block that grows with them,
// a caller's array, or blocks handed to a Python callback, so that nothing is allocated
// for rows that have not come. Everything else (dtypes, argument checks, the Pillow and
// tifffile hooks) is in __init__.py, where it is easier to read and to change.
//
// Nothing thrown here may cross the library: its callbacks are noexcept and report a
// failure through the collector; the only exceptions are raised with the GIL held, in
// the binding's own frames, where pybind11 turns them into Python's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/jbigcodec.h"

namespace py = pybind11;

namespace {

// The exception class __init__.py defines (JBIGError); the translator raises it with the
// library's code and sentence. A bare reference, never released: it lives as long as the
// interpreter, and a static py::object would be destroyed after the interpreter is gone.
PyObject* error_class = nullptr;

struct Failure {
    int code;
    std::string detail;  // the library's naming of the argument or setting, if any
};

[[noreturn]] void fail(int code, const char* detail = "") { throw Failure{code, detail ? detail : ""}; }

// A view of any contiguous bytes-like object (bytes, bytearray, memoryview, mmap, a
// C-contiguous numpy array), released when it goes out of scope.
class Bytes {
public:
    explicit Bytes(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const uint8_t* data() const { return static_cast<const uint8_t*>(view_.buf); }
    size_t size() const { return size_t(view_.len); }

private:
    Py_buffer view_{};
};

const char* end_name(uint32_t end) {
    switch (end) {
        case JBC_END_COMPLETE: return "complete";
        case JBC_END_TRAILING: return "trailing";
        case JBC_END_STRIPE: return "stripe";
        case JBC_END_CUT: return "cut";
        case JBC_END_ABORTED: return "aborted";
        case JBC_END_DAMAGED: return "damaged";
        default: return "unknown";
    }
}

// An info record the library fills as this module was built to read it.
jbc_info sized_info() {
    jbc_info info{};
    info.struct_size = sizeof info;
    return info;
}

py::object height_or_none(uint32_t height) {
    if (height == JBC_UNKNOWN_HEIGHT) return py::none();
    return py::int_(height);
}

py::dict info_dict(const jbc_info& info, bool supported, bool with_end) {
    py::dict d;
    d["width"] = info.width;
    d["height"] = height_or_none(info.height);
    d["header_height"] = height_or_none(info.header_height);
    d["bits_per_pixel"] = info.bits_per_pixel;
    d["layers"] = info.layers;
    py::list sizes;
    if (info.height != JBC_UNKNOWN_HEIGHT) {
        for (uint32_t layer = 0; layer < info.layers; ++layer) {
            uint32_t w = 0, h = 0;
            if (jbc_layer_size(&info, layer, &w, &h) != JBC_OK) break;
            sizes.append(py::make_tuple(w, h));
        }
    }
    d["layer_sizes"] = sizes;
    d["rows_per_stripe"] = info.rows_per_stripe;
    d["stripes"] = info.stripes;
    d["max_at_offset"] = info.max_at_offset;
    d["order"] = info.order;
    d["options"] = info.options;
    d["has_palette"] = bool(info.has_palette);
    d["supported"] = supported;
    if (with_end) {
        d["end"] = end_name(info.end);
        d["stream_bytes"] = info.stream_bytes;
    }
    return d;
}

py::dict info(py::handle data) {
    Bytes bytes(data);
    jbc_info info = sized_info();
    const int result = jbc_get_info(bytes.data(), bytes.size(), &info);
    // A header this library cannot decode still has facts worth telling.
    if (result < 0 && result != JBC_ERR_UNSUPPORTED) fail(result);
    return info_dict(info, result == JBC_OK, true);
}

// ---- Rows as they come --------------------------------------------------------------------

// The eight pixels of a packed byte as numpy's bools (0 or 1), the high bit first.
struct ByteSpread {
    uint8_t pixels[256][8];
};

constexpr ByteSpread make_spread() {
    ByteSpread spread{};
    for (int byte = 0; byte < 256; ++byte)
        for (int k = 0; k < 8; ++k) spread.pixels[byte][k] = uint8_t((byte >> (7 - k)) & 1);
    return spread;
}

constexpr ByteSpread byte_spread = make_spread();

void unpack_row(const uint8_t* packed, uint32_t width, uint8_t* out) {
    const uint32_t whole = width / 8;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Eight packed bytes to 64 bools a step, in 16-byte stores (most of the time a bool
    // array costs is writing eight times the packed bytes).
    const __m128i bits = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 8 <= whole; i += 8) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + i));  // unaligned
        const __m128i pairs = _mm_unpacklo_epi8(x, x);           // b0 b0 b1 b1 ... b7 b7
        const __m128i low = _mm_unpacklo_epi16(pairs, pairs);    // b0 x4 .. b3 x4
        const __m128i high = _mm_unpackhi_epi16(pairs, pairs);   // b4 x4 .. b7 x4
        const __m128i spread[4] = {_mm_unpacklo_epi32(low, low), _mm_unpackhi_epi32(low, low),
                                   _mm_unpacklo_epi32(high, high), _mm_unpackhi_epi32(high, high)};
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * size_t(i) + 16 * k),
                             _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(spread[k], bits), bits), one));
    }
#endif
    for (; i < whole; ++i) std::memcpy(out + 8 * size_t(i), byte_spread.pixels[packed[i]], 8);
    if (width % 8) std::memcpy(out + 8 * size_t(whole), byte_spread.pixels[packed[whole]], width % 8);
}

// A numpy array over a malloc'ed block of rows, which it then owns.
py::array array_over(uint8_t* block, size_t rows, uint32_t width, uint32_t bits_per_pixel, bool unpacked) {
    py::capsule owner(block ? static_cast<void*>(block) : std::malloc(1), [](void* p) { std::free(p); });
    uint8_t* data = static_cast<uint8_t*>(owner.get_pointer());
    if (unpacked)
        return py::array(py::dtype::of<bool>(), {py::ssize_t(rows), py::ssize_t(width)},
                         {py::ssize_t(width), py::ssize_t(1)}, data, owner);
    const size_t row_bytes = jbc_row_bytes(width, bits_per_pixel);
    const uint32_t sample = jbc_sample_bytes(bits_per_pixel);
    const size_t columns = sample == 0 ? row_bytes : width;
    py::dtype dtype = sample <= 1 ? py::dtype::of<uint8_t>() : sample == 2 ? py::dtype::of<uint16_t>()
                                                                           : py::dtype::of<uint32_t>();
    const py::ssize_t item = sample == 0 ? 1 : sample;
    return py::array(dtype, {py::ssize_t(rows), py::ssize_t(columns)}, {py::ssize_t(row_bytes), item}, data, owner);
}

// Where a decoder's rows go: a block of its own that grows with them (the whole image, or
// the rows since they were last taken), a caller's array, or blocks of a fixed number of
// rows handed to a Python callable. It counts the rows it took; a row it refuses is not
// delivered (the library counts only the rows its callback took).
class Collector {
public:
    // unpack: one bit per pixel as bools. max_pixels: 0 = none.
    Collector(bool unpack, uint64_t max_pixels) : unpack_(unpack), max_pixels_(max_pixels) {}
    ~Collector() {
        std::free(block_);
        Py_XDECREF(on_rows_);
        clear_python_error();
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The caller's rows: `rows` rows of `stride` bytes from `out` on.
    void use_array(uint8_t* out, size_t stride, size_t rows) {
        out_ = out;
        out_stride_ = stride;
        out_rows_ = rows;
    }
    // Blocks of `block_rows` rows (the last one shorter) to callable(block, first_row).
    void use_callback(py::object callable, size_t block_rows) {
        on_rows_ = callable.release().ptr();
        block_rows_ = block_rows;  // 0: about 1 MiB of rows, once the width is known
    }

    void attach(jbc_decoder* decoder) { decoder_ = decoder; }

    static int take_row(void* opaque, const void* row, uint32_t) noexcept {
        return static_cast<Collector*>(opaque)->take(static_cast<const uint8_t*>(row));
    }

    // Why the collector stopped the decoder (JBC_OK while it has not).
    int failure() const { return failure_; }
    // The library's result as the caller should see it: a refused row's reason.
    int result_of(int result) const { return result == JBC_ERR_CALLBACK && failure_ != JBC_OK ? failure_ : result; }
    bool has_python_error() const { return python_error_type_ != nullptr; }
    // Raises the error the callable raised (the GIL held).
    [[noreturn]] void raise_python_error() {
        PyErr_Restore(python_error_type_, python_error_value_, python_error_trace_);
        python_error_type_ = python_error_value_ = python_error_trace_ = nullptr;
        throw py::error_already_set();
    }

    bool started() const { return row_bytes_ != 0; }
    uint32_t width() const { return width_; }
    uint32_t bits_per_pixel() const { return bits_; }
    bool unpacked() const { return unpacked_; }
    size_t rows() const { return rows_; }

    // The rows a NEWLEN has cut off are not part of the image.
    void keep_at_most(size_t rows) {
        if (rows_ <= rows) return;
        const size_t dropped = rows_ - rows;
        rows_ = rows;
        count_ = count_ > dropped ? count_ - dropped : 0;
    }

    // The block's rows since the last call, as an array that owns them; None before the
    // first row (the width is not known yet). The block is shrunk to its rows.
    py::object take_block() {
        if (!started()) return py::none();
        uint8_t* block = block_;
        const size_t count = count_;
        if (block && count < capacity_) {
            void* smaller = std::realloc(block, count ? count * out_bytes_ : 1);
            if (smaller) block = static_cast<uint8_t*>(smaller);
        }
        block_ = nullptr;
        capacity_ = count_ = 0;
        return array_over(block, count, width_, bits_, unpacked_);
    }

    // The rows not yet handed to the callable (the GIL held). False: it raised.
    bool flush() {
        if (!on_rows_ || count_ == 0) return true;
        return hand_out();
    }
    bool hands_out() const { return on_rows_ != nullptr; }

private:
    int stop(int code) {
        failure_ = code;
        return 1;
    }

    // The geometry, at the first row: the decoder has read the header and checked its
    // limits by now.
    int start() {
        jbc_info info = sized_info();
        uint32_t width = 0, height = 0;
        if (jbc_decoder_get_info(decoder_, &info) != JBC_OK ||
            jbc_decoder_get_output(decoder_, &width, &height, nullptr) != JBC_OK)
            return stop(JBC_ERR_STATE);
        width_ = width;
        bits_ = info.bits_per_pixel;
        unpacked_ = unpack_ && bits_ == 1;
        const size_t row_bytes = jbc_row_bytes(width, bits_);
        if (row_bytes == 0) return stop(JBC_ERR_NOMEM);
        out_bytes_ = unpacked_ ? width : row_bytes;
        if (on_rows_ && block_rows_ == 0) block_rows_ = out_bytes_ >= (size_t(1) << 20) ? 1 : (size_t(1) << 20) / out_bytes_;
        // The header's height is the most rows there can be (NEWLEN only lowers it). All
        // of them are taken at once when a limit holds them and they take 256 MiB at
        // most, else the block grows (a large block grows without being copied).
        bound_height_ = info.header_height != JBC_UNKNOWN_HEIGHT && height != JBC_UNKNOWN_HEIGHT ? height : 0;
        at_once_ = bound_height_ && max_pixels_ && uint64_t(bound_height_) * width <= max_pixels_ &&
                   uint64_t(bound_height_) * out_bytes_ <= (uint64_t(1) << 28);
        row_bytes_ = row_bytes;
        return 0;
    }

    // Room for one more row in the own block: all the rows at once when the header's
    // height is within a limit, else twice the rows so far (from about 1 MiB).
    bool grow() {
        size_t want;
        if (on_rows_) {
            want = block_rows_;
        } else if (at_once_ && count_ == 0 && rows_ == 0) {
            want = bound_height_;
        } else {
            const size_t first = out_bytes_ >= (size_t(1) << 20) ? 1 : (size_t(1) << 20) / out_bytes_;
            want = capacity_ ? capacity_ * 2 : first;
            if (want < capacity_) return false;
            const size_t before = rows_ - count_;  // rows handed out in earlier blocks
            if (bound_height_ > before && want > bound_height_ - before) want = bound_height_ - before;
            if (want <= count_) want = count_ + 1;
        }
        if (want > SIZE_MAX / out_bytes_) return false;
        void* bigger = std::realloc(block_, want * out_bytes_);
        if (!bigger) return false;
        block_ = static_cast<uint8_t*>(bigger);
        capacity_ = want;
        return true;
    }

    // Hands the block to the callable: it gets an array that owns the block. Takes the
    // GIL (the decoder runs without it).
    bool hand_out() {
        PyGILState_STATE gil = PyGILState_Ensure();
        bool ok = true;
        {
            uint8_t* block = block_;
            const size_t count = count_;
            const size_t first = rows_ - count_;
            block_ = nullptr;
            capacity_ = count_ = 0;
            PyObject* array = nullptr;
            PyObject* index = nullptr;
            try {
                py::array rows = array_over(block, count, width_, bits_, unpacked_);
                array = rows.release().ptr();
            } catch (py::error_already_set& error) {
                error.restore();
            } catch (...) {
                PyErr_NoMemory();
            }
            if (array) index = PyLong_FromSize_t(first);
            PyObject* result = array && index ? PyObject_CallFunctionObjArgs(on_rows_, array, index, nullptr) : nullptr;
            if (!result) {
                ok = false;
                clear_python_error();
                PyErr_Fetch(&python_error_type_, &python_error_value_, &python_error_trace_);
                if (!python_error_type_) {  // an array not made and no error set: memory
                    PyErr_NoMemory();
                    PyErr_Fetch(&python_error_type_, &python_error_value_, &python_error_trace_);
                }
            }
            Py_XDECREF(result);
            Py_XDECREF(index);
            Py_XDECREF(array);
        }
        PyGILState_Release(gil);
        return ok;
    }

    int take(const uint8_t* row) {
        if (failure_ != JBC_OK) return 1;
        if (!started() && start() != 0) return 1;
        if (max_pixels_ && (uint64_t(rows_) + 1) * width_ > max_pixels_) return stop(JBC_ERR_LIMIT);
        uint8_t* to;
        if (out_) {
            if (rows_ >= out_rows_) return stop(JBC_ERR_BUFFER);
            to = out_ + rows_ * out_stride_;
        } else {
            if (on_rows_ && count_ == block_rows_ && !hand_out()) return stop(JBC_ERR_CALLBACK);
            if (count_ == capacity_ && !grow()) return stop(JBC_ERR_NOMEM);
            to = block_ + count_ * out_bytes_;
            ++count_;
        }
        if (unpacked_) {
            unpack_row(row, width_, to);
        } else {
            std::memcpy(to, row, row_bytes_);
        }
        ++rows_;
        return 0;
    }

    void clear_python_error() {
        Py_XDECREF(python_error_type_);
        Py_XDECREF(python_error_value_);
        Py_XDECREF(python_error_trace_);
        python_error_type_ = python_error_value_ = python_error_trace_ = nullptr;
    }

    const bool unpack_;
    const uint64_t max_pixels_;
    jbc_decoder* decoder_ = nullptr;
    int failure_ = JBC_OK;

    uint32_t width_ = 0;
    uint32_t bits_ = 0;
    bool unpacked_ = false;
    size_t row_bytes_ = 0;   // the library's; 0 before the first row
    size_t out_bytes_ = 0;   // ours
    size_t bound_height_ = 0;  // 0: not known
    bool at_once_ = false;
    size_t rows_ = 0;        // rows taken

    uint8_t* block_ = nullptr;
    size_t capacity_ = 0;    // rows
    size_t count_ = 0;       // rows in the block

    uint8_t* out_ = nullptr;
    size_t out_stride_ = 0;
    size_t out_rows_ = 0;

    PyObject* on_rows_ = nullptr;
    size_t block_rows_ = 0;
    PyObject* python_error_type_ = nullptr;
    PyObject* python_error_value_ = nullptr;
    PyObject* python_error_trace_ = nullptr;
};

// A decoder's settings as Python gives them: -1 = the library's default.
struct DecoderSettings {
    uint32_t layer;
    int64_t max_pixels;  // 0 = none
    int64_t max_memory;  // 0 = none
    bool white_is_1;
    int64_t threads;     // 0 = the machine's cores
};

// A decoder with the settings and the collector as its row callback; a refused setting
// raises JBIGError with the library's naming of it.
jbc_decoder* make_decoder(const DecoderSettings& settings, Collector* collector) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) fail(JBC_ERR_NOMEM);
    int result = jbc_decoder_set_param(decoder, JBC_DEC_LAYER, settings.layer);
    const struct {
        int param;
        int64_t value;
    } optional[] = {{JBC_DEC_MAX_PIXELS, settings.max_pixels},
                    {JBC_DEC_MAX_MEMORY, settings.max_memory},
                    {JBC_DEC_ONE_BIT, settings.white_is_1 ? JBC_WHITE_IS_1 : -1},
                    {JBC_DEC_THREADS, settings.threads}};
    for (const auto& setting : optional)
        if (result == JBC_OK && setting.value >= 0) result = jbc_decoder_set_param(decoder, setting.param, setting.value);
    if (result == JBC_OK) result = jbc_decoder_set_row_callback(decoder, &Collector::take_row, collector);
    if (result != JBC_OK) {
        const std::string detail = jbc_decoder_error_detail(decoder);
        jbc_decoder_free(decoder);
        fail(result, detail.c_str());
    }
    collector->attach(decoder);
    return decoder;
}

// The pixel limit in force on a decoder (the library's default unless set).
uint64_t pixel_limit(const DecoderSettings& settings) {
    return settings.max_pixels >= 0 ? uint64_t(settings.max_pixels) : uint64_t(JBC_DEFAULT_MAX_PIXELS);
}

// Whether a stream that ended is complete: a fax page of unknown height ends after any
// stripe, without NEWLEN.
int end_result(jbc_decoder* decoder, int result) {
    jbc_info info = sized_info();
    if (result == JBC_ERR_STRIPE_END && jbc_decoder_get_info(decoder, &info) == JBC_OK &&
        info.header_height == JBC_UNKNOWN_HEIGHT)
        return JBC_OK;
    return result;
}

// The rows past the height a NEWLEN set are not part of the image.
void trim_to_height(jbc_decoder* decoder, Collector& collector) {
    uint32_t height = 0;
    if (jbc_decoder_get_output(decoder, nullptr, &height, nullptr) == JBC_OK && height != JBC_UNKNOWN_HEIGHT)
        collector.keep_at_most(height);
}

// The caller's array for decode(out=...): writable rows, each one contiguous.
class Target {
public:
    explicit Target(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_STRIDES | PyBUF_WRITABLE) != 0)
            throw py::error_already_set();
        held_ = true;
    }
    ~Target() {
        if (held_) PyBuffer_Release(&view_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(view_.buf); }
    size_t rows() const { return size_t(view_.shape[0]); }
    size_t stride() const { return size_t(view_.strides[0]); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// The whole stream: (result, pixels or None (out given, or no row yet), width, rows, bits
// per pixel). The rows that came are there whatever the result; the caller raises.
py::tuple decode(py::handle data, const DecoderSettings& settings, bool unpack, py::object out) {
    Bytes bytes(data);
    std::unique_ptr<Target> target;
    Collector collector(unpack, pixel_limit(settings));
    if (!out.is_none()) {
        target = std::make_unique<Target>(out);
        collector.use_array(target->data(), target->stride(), target->rows());
    }
    jbc_decoder* decoder = make_decoder(settings, &collector);
    int result;
    {
        py::gil_scoped_release unlocked;
        result = jbc_decoder_feed(decoder, bytes.data(), bytes.size(), nullptr);
        if (result == JBC_OK || result == JBC_DONE) result = end_result(decoder, jbc_decoder_finish(decoder));
        result = collector.result_of(result);
        trim_to_height(decoder, collector);
    }
    // No row came: the width and depth as the header gives them, if it came.
    uint32_t width = collector.width(), bits = collector.bits_per_pixel();
    jbc_info facts = sized_info();
    if (!collector.started() && jbc_decoder_get_info(decoder, &facts) == JBC_OK &&
        jbc_decoder_get_output(decoder, &width, nullptr, nullptr) == JBC_OK)
        bits = facts.bits_per_pixel;
    jbc_decoder_free(decoder);
    py::object pixels = target || !collector.started() ? py::object(py::none()) : collector.take_block();
    return py::make_tuple(result, pixels, width, collector.rows(), bits);
}

// An encoder's settings as Python gives them: -1 = the library's (or the profile's) default.
struct EncoderSettings {
    bool fax;
    int64_t layers;
    int64_t rows_per_stripe;
    int64_t typical_prediction;
    int64_t two_line_template;
    int64_t max_at_offset;
    bool white_is_1;
    int64_t threads;
};

// The encoder: rows pushed in order (the GIL released while it codes), the stream
// collected in a block of its own as the library writes it and handed out as it grows.
class StreamEncoder {
public:
    explicit StreamEncoder(const EncoderSettings& settings) {
        encoder_ = jbc_encoder_create(nullptr);
        if (!encoder_) fail(JBC_ERR_NOMEM);
        int result = jbc_encoder_set_param(encoder_, JBC_ENC_PROFILE, settings.fax ? JBC_PROFILE_FAX : JBC_PROFILE_DEFAULT);
        const struct {
            int param;
            int64_t value;
        } optional[] = {{JBC_ENC_LAYERS, settings.layers},
                        {JBC_ENC_ROWS_PER_STRIPE, settings.rows_per_stripe},
                        {JBC_ENC_TYPICAL_PREDICTION, settings.typical_prediction},
                        {JBC_ENC_TWO_LINE_TEMPLATE, settings.two_line_template},
                        {JBC_ENC_MAX_AT_OFFSET, settings.max_at_offset},
                        {JBC_ENC_ONE_BIT, settings.white_is_1 ? JBC_WHITE_IS_1 : -1},
                        {JBC_ENC_THREADS, settings.threads}};
        for (const auto& setting : optional)
            if (result == JBC_OK && setting.value >= 0) result = jbc_encoder_set_param(encoder_, setting.param, setting.value);
        if (result == JBC_OK) result = jbc_encoder_set_write_callback(encoder_, &StreamEncoder::write, this);
        check(result);
    }
    ~StreamEncoder() {
        jbc_encoder_free(encoder_);
        std::free(block_);
    }
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // height None: not known yet (the library writes NEWLEN at finish).
    py::bytes start(uint32_t width, py::object height, uint32_t bits_per_pixel) {
        enter();
        const uint32_t rows = height.is_none() ? JBC_UNKNOWN_HEIGHT : height.cast<uint32_t>();
        int result;
        {
            py::gil_scoped_release unlocked;
            result = jbc_encoder_start(encoder_, width, rows, bits_per_pixel);
        }
        return leave(result);
    }

    // `count` rows of `stride` bytes from the start of the buffer; the stream they made.
    py::bytes push(py::handle pixels, uint32_t count, size_t stride) {
        Bytes bytes(pixels);
        if (count && (stride == 0 || bytes.size() / stride < count - 1 || bytes.size() < stride * (count - 1)))
            fail(JBC_ERR_ARGUMENT, "the rows are shorter than their count and stride");
        enter();
        int result;
        {
            py::gil_scoped_release unlocked;
            result = jbc_encoder_push_rows(encoder_, bytes.data(), count, stride);
        }
        return leave(result);
    }

    py::bytes finish() {
        enter();
        int result;
        {
            py::gil_scoped_release unlocked;
            result = jbc_encoder_finish(encoder_);
        }
        return leave(result);
    }

private:
    static int write(void* opaque, const void* data, size_t size) noexcept {
        auto* self = static_cast<StreamEncoder*>(opaque);
        if (size > SIZE_MAX - self->size_) return 1;
        if (self->size_ + size > self->capacity_) {
            size_t capacity = self->capacity_ ? self->capacity_ : 4096;
            while (capacity < self->size_ + size) capacity = capacity > SIZE_MAX / 2 ? self->size_ + size : 2 * capacity;
            void* bigger = std::realloc(self->block_, capacity);
            if (!bigger) {
                self->no_memory_ = true;
                return 1;
            }
            self->block_ = static_cast<uint8_t*>(bigger);
            self->capacity_ = capacity;
        }
        std::memcpy(self->block_ + self->size_, data, size);
        self->size_ += size;
        return 0;
    }

    void enter() {
        if (busy_) fail(JBC_ERR_STATE, "an Encoder used from two threads at once");
        busy_ = true;
    }

    void check(int result) {
        if (result == JBC_ERR_CALLBACK && no_memory_) result = JBC_ERR_NOMEM;
        if (result < 0) fail(result, jbc_encoder_error_detail(encoder_));
    }

    py::bytes leave(int result) {
        busy_ = false;
        check(result);
        py::bytes out(reinterpret_cast<const char*>(block_), size_);
        size_ = 0;
        return out;
    }

    jbc_encoder* encoder_ = nullptr;
    uint8_t* block_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool no_memory_ = false;
    bool busy_ = false;
};

// The streaming decoder: the rows of each feed collected as they come (into a block of its
// own, handed out after the feed, or in blocks to a callable while it decodes).
class StreamDecoder {
public:
    StreamDecoder(const DecoderSettings& settings, bool unpack, py::object on_rows, size_t block_rows)
        : collector_(unpack, pixel_limit(settings)) {
        if (!on_rows.is_none()) collector_.use_callback(on_rows, block_rows);
        decoder_ = make_decoder(settings, &collector_);
    }
    ~StreamDecoder() { jbc_decoder_free(decoder_); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Feeds the bytes: (result, the rows they completed or None, bytes consumed). The rows
    // are handed out whatever the result; the caller raises.
    py::tuple feed(py::handle data) {
        Bytes bytes(data);
        enter();
        size_t consumed = 0;
        int result = failure_;
        if (result == JBC_OK) {
            py::gil_scoped_release unlocked;
            result = collector_.result_of(jbc_decoder_feed(decoder_, bytes.data(), bytes.size(), &consumed));
        }
        return leave(result, consumed);
    }

    // The input has ended: (result, the rows not yet handed out).
    py::tuple finish() {
        enter();
        int result = failure_;
        if (result == JBC_OK) {
            py::gil_scoped_release unlocked;
            result = collector_.result_of(end_result(decoder_, jbc_decoder_finish(decoder_)));
        }
        py::tuple done = leave(result, 0, true);
        return py::make_tuple(done[0], done[1]);
    }

    py::object info() const {
        jbc_info info = sized_info();
        if (jbc_decoder_get_info(decoder_, &info) != JBC_OK) return py::none();
        py::dict facts = info_dict(info, true, false);
        facts["stream_bytes"] = info.stream_bytes;  // the bytes taken so far
        return facts;
    }

    // (width, height or None, rows delivered) of the layer delivered, None before the header.
    py::object output() const {
        uint32_t width = 0, height = 0;
        jbc_info info = sized_info();
        if (jbc_decoder_get_output(decoder_, &width, &height, nullptr) != JBC_OK ||
            jbc_decoder_get_info(decoder_, &info) != JBC_OK)
            return py::none();
        // A lower layer's height is derived from the full one: not known either while that is not.
        if (info.height == JBC_UNKNOWN_HEIGHT) height = JBC_UNKNOWN_HEIGHT;
        return py::make_tuple(width, height_or_none(height), collector_.rows());
    }

private:
    void enter() {
        // Two threads must not drive one decoder: the GIL is let go while it works.
        if (busy_) fail(JBC_ERR_STATE);
        busy_ = true;
    }

    py::tuple leave(int result, size_t consumed, bool finishing = false) {
        busy_ = false;
        trim_to_height(decoder_, collector_);
        if (result < 0 && failure_ == JBC_OK) failure_ = result;
        // The callable gets every row that came: at the end, and before a failure is told.
        if ((result < 0 || finishing) && !collector_.flush() && result >= 0) result = JBC_ERR_CALLBACK;
        if (collector_.has_python_error()) collector_.raise_python_error();
        // Rows for the callable wait in its block until it is full.
        return py::make_tuple(result, collector_.hands_out() ? py::object(py::none()) : collector_.take_block(),
                              consumed);
    }

    Collector collector_;
    jbc_decoder* decoder_ = nullptr;
    int failure_ = JBC_OK;  // sticky, as the library's: our own refusals too
    bool busy_ = false;
};

}  // namespace

PYBIND11_MODULE(_jbigcodec, m) {
    m.doc() = "The C library's calls; use the jbigcodec package, not this module.";
    m.attr("VERSION") = jbc_version_string();
    m.attr("LAYER_FULL") = JBC_LAYER_FULL;
    m.attr("DEFAULT_MAX_PIXELS") = JBC_DEFAULT_MAX_PIXELS;
    m.attr("DEFAULT_MAX_MEMORY") = JBC_DEFAULT_MAX_MEMORY;
    // The header's result codes and Order and Options bits, under its names without JBC_:
    // the values stay written in the header alone.
#define JBC_NAME(name) m.attr(#name) = JBC_##name
    JBC_NAME(DONE);
    JBC_NAME(ERR_NOMEM); JBC_NAME(ERR_ARGUMENT); JBC_NAME(ERR_FORMAT); JBC_NAME(ERR_UNSUPPORTED);
    JBC_NAME(ERR_DATA); JBC_NAME(ERR_TRUNCATED); JBC_NAME(ERR_STRIPE_END); JBC_NAME(ERR_ABORTED);
    JBC_NAME(ERR_LIMIT); JBC_NAME(ERR_BUFFER); JBC_NAME(ERR_STATE); JBC_NAME(ERR_CALLBACK); JBC_NAME(ERR_HEIGHT);
    JBC_NAME(ORDER_HITOLO); JBC_NAME(ORDER_SEQ); JBC_NAME(ORDER_ILEAVE); JBC_NAME(ORDER_SMID);
    JBC_NAME(OPT_LRLTWO); JBC_NAME(OPT_VLENGTH); JBC_NAME(OPT_TPDON); JBC_NAME(OPT_TPBON);
    JBC_NAME(OPT_DPON); JBC_NAME(OPT_DPPRIV); JBC_NAME(OPT_DPLAST);
    JBC_NAME(MAX_LAYERS); JBC_NAME(MAX_AT_OFFSET);
#undef JBC_NAME

    // A Failure is the library's code: JBIGError, or MemoryError for out of memory.
    // pybind11 turns std::bad_alloc into MemoryError and anything else it knows into
    // Python's own errors.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Failure& failure) {
            if (failure.code == JBC_ERR_NOMEM) {
                PyErr_NoMemory();
                return;
            }
            if (!error_class) {
                PyErr_SetString(PyExc_RuntimeError, jbc_error_text(failure.code));
                return;
            }
            const std::string message = failure.detail.empty() ? std::string(jbc_error_text(failure.code))
                                                                : std::string(jbc_error_text(failure.code)) + ": " +
                                                                      failure.detail;
            PyObject* error = PyObject_CallFunction(error_class, "is", failure.code, message.c_str());
            if (error) {
                PyErr_SetObject(error_class, error);
                Py_DECREF(error);
            }
        }
    });

    m.def("_set_error_class", [](py::object cls) {
        Py_XDECREF(error_class);
        error_class = cls.release().ptr();
    });
    m.def("error_text", [](int code) { return std::string(jbc_error_text(code)); });
    m.def("info", &info, py::arg("data"));
    py::class_<DecoderSettings>(m, "DecoderSettings")
        .def(py::init<uint32_t, int64_t, int64_t, bool, int64_t>(), py::arg("layer"), py::arg("max_pixels"),
             py::arg("max_memory"), py::arg("white_is_1"), py::arg("threads"));
    py::class_<EncoderSettings>(m, "EncoderSettings")
        .def(py::init<bool, int64_t, int64_t, int64_t, int64_t, int64_t, bool, int64_t>(), py::arg("fax"),
             py::arg("layers"), py::arg("rows_per_stripe"), py::arg("typical_prediction"),
             py::arg("two_line_template"), py::arg("max_at_offset"), py::arg("white_is_1"), py::arg("threads"));
    m.def("decode", &decode, py::arg("data"), py::arg("settings"), py::arg("unpack"), py::arg("out"));
    py::class_<StreamEncoder>(m, "StreamEncoder")
        .def(py::init<const EncoderSettings&>(), py::arg("settings"))
        .def("start", &StreamEncoder::start, py::arg("width"), py::arg("height"), py::arg("bits_per_pixel"))
        .def("push", &StreamEncoder::push, py::arg("pixels"), py::arg("count"), py::arg("stride"))
        .def("finish", &StreamEncoder::finish);
    py::class_<StreamDecoder>(m, "StreamDecoder")
        .def(py::init<const DecoderSettings&, bool, py::object, size_t>(), py::arg("settings"), py::arg("unpack"),
             py::arg("on_rows"), py::arg("block_rows"))
        .def("feed", &StreamDecoder::feed, py::arg("data"))
        .def("finish", &StreamDecoder::finish)
        .def("info", &StreamDecoder::info)
        .def("output", &StreamDecoder::output);
}
