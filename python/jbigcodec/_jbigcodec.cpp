// The compiled half of the Python package: thin calls into the C library (lib/jbigcodec.h),
// the GIL released around each coding call, pixels out as numpy arrays that own their
// block. A whole decode unpacks one-bit rows to bools here, row by row as they come, since
// doing it afterwards in numpy costs a pass over the image. Everything else (the
// streamed rows' unpacking, dtypes, argument checks, the Pillow and tifffile hooks) is in
// __init__.py, where it is easier to read and to change.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/jbigcodec.h"

namespace py = pybind11;

namespace {

// The exception class __init__.py defines (JBIGError); the translator raises it with the
// library's code and sentence. A bare reference, never released: it lives as long as the
// interpreter, and a static py::object would be destroyed after the interpreter is gone.
PyObject* error_class = nullptr;

struct Failure {
    int code;
};

[[noreturn]] void fail(int code) { throw Failure{code}; }

// A read-only view of any contiguous bytes-like object (bytes, bytearray, memoryview,
// mmap, a C-contiguous numpy array), released when it goes out of scope.
class Bytes {
public:
    explicit Bytes(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const void* data() const { return view_.buf; }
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

py::object height_or_none(uint32_t height) {
    if (height == JBC_UNKNOWN_HEIGHT) return py::none();
    return py::int_(height);
}

// An info record the library fills as this module was built to read it.
jbc_info sized_info() {
    jbc_info info{};
    info.struct_size = sizeof info;
    return info;
}

// The module's limits on a decoder: max_pixels 0 = none, max_memory 0 = the library's default.
int set_limits(jbc_decoder* decoder, uint32_t layer, uint64_t max_pixels, uint64_t max_memory) {
    int result = jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, int64_t(max_pixels));
    if (result == JBC_OK)
        result = jbc_decoder_set_param(decoder, JBC_DEC_MAX_MEMORY,
                                       max_memory != 0 ? int64_t(max_memory) : int64_t(JBC_DEFAULT_MAX_MEMORY));
    if (result == JBC_OK) result = jbc_decoder_set_param(decoder, JBC_DEC_LAYER, layer);
    return result;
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

// An array over rows the library handed out: packed bytes for one bit per pixel, else
// one sample per element.
py::array rows_array(void* block, size_t rows, uint32_t width, uint32_t bits_per_pixel, py::handle owner) {
    const size_t row_bytes = jbc_row_bytes(width, bits_per_pixel);
    const uint32_t sample = jbc_sample_bytes(bits_per_pixel);
    const size_t columns = sample == 0 ? row_bytes : width;
    py::dtype dtype = sample == 0 || sample == 1 ? py::dtype::of<uint8_t>()
                      : sample == 2              ? py::dtype::of<uint16_t>()
                                                 : py::dtype::of<uint32_t>();
    const py::ssize_t item = sample == 0 ? 1 : sample;
    return py::array(dtype, {py::ssize_t(rows), py::ssize_t(columns)}, {py::ssize_t(row_bytes), item}, block,
                     owner);
}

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
    for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 8 * size_t(i), byte_spread.pixels[packed[i]], 8);
    if (width % 8) std::memcpy(out + 8 * size_t(whole), byte_spread.pixels[packed[whole]], width % 8);
}

// The image the user gets: one bit per pixel unpacked to one byte per pixel (bool) when
// asked, else the library's rows. Its block is malloc's, released with the array.
struct Image {
    uint8_t* block = nullptr;
    size_t rows = 0;
    uint32_t width = 0;
    uint32_t bits_per_pixel = 0;
    bool unpacked = false;
};

// Whole-image decoding straight into the user's array, for a stream whose height the
// header gives: each row goes to its place (unpacked while it is still in the cache) as
// the decoder hands it out, so nothing is copied afterwards and the block is never
// enlarged. The block is taken at the first row, after the decoder has checked the
// limits against the header.
struct DirectTarget {
    jbc_decoder* decoder;
    bool unpack;
    Image image;
    size_t row_bytes = 0;   // the library's
    size_t out_bytes = 0;   // ours
    uint32_t height = 0;
    bool no_memory = false;
};

int take_direct_row(void* opaque, const void* row, uint32_t y) {
    auto* target = static_cast<DirectTarget*>(opaque);
    Image& image = target->image;
    if (!image.block) {
        jbc_info info = sized_info();
        uint32_t width = 0, height = 0;
        if (jbc_decoder_get_info(target->decoder, &info) != JBC_OK ||
            jbc_decoder_get_output(target->decoder, &width, &height, nullptr) != JBC_OK || height == JBC_UNKNOWN_HEIGHT)
            return 1;
        image.width = width;
        image.bits_per_pixel = info.bits_per_pixel;
        image.unpacked = target->unpack && info.bits_per_pixel == 1;
        target->row_bytes = jbc_row_bytes(width, info.bits_per_pixel);
        target->out_bytes = image.unpacked ? width : target->row_bytes;
        target->height = height;
        if (target->row_bytes == 0 || (height && target->out_bytes > SIZE_MAX / height)) return 1;
        image.block = static_cast<uint8_t*>(std::malloc(target->out_bytes * height));
        if (!image.block) {
            target->no_memory = true;
            return 1;
        }
    }
    if (y >= target->height) return 1;
    uint8_t* out = image.block + size_t(y) * target->out_bytes;
    if (image.unpacked) {
        unpack_row(static_cast<const uint8_t*>(row), image.width, out);
    } else {
        std::memcpy(out, row, target->row_bytes);
    }
    if (size_t(y) + 1 > image.rows) image.rows = size_t(y) + 1;
    return 0;
}

// As jbc_decode; the GIL must be released.
int decode_direct(const Bytes& bytes, uint32_t layer, uint64_t max_pixels, uint64_t max_memory, bool unpack,
                  Image* image) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    DirectTarget target{decoder, unpack, {}};
    int result = set_limits(decoder, layer, max_pixels, max_memory);
    if (result == JBC_OK) result = jbc_decoder_set_row_callback(decoder, &take_direct_row, &target);
    if (result == JBC_OK) result = jbc_decoder_feed(decoder, bytes.data(), bytes.size(), nullptr);
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    if (target.no_memory) result = JBC_ERR_NOMEM;
    // Rows past a NEWLEN that came after them are not part of the image.
    uint32_t final_height = 0;
    if (result == JBC_OK && jbc_decoder_get_output(decoder, nullptr, &final_height, nullptr) == JBC_OK &&
        final_height < target.image.rows)
        target.image.rows = final_height;
    if (result == JBC_OK && !target.image.block) {
        // No row came (cannot for a header's height of 1 and above): an empty image.
        uint32_t width = 0;
        jbc_info info = sized_info();
        jbc_decoder_get_output(decoder, &width, nullptr, nullptr);
        jbc_decoder_get_info(decoder, &info);
        target.image = Image{static_cast<uint8_t*>(std::malloc(1)), 0, width, info.bits_per_pixel,
                             unpack && info.bits_per_pixel == 1};
        if (!target.image.block) result = JBC_ERR_NOMEM;
    }
    jbc_decoder_free(decoder);
    if (result < 0) {
        std::free(target.image.block);
        return result;
    }
    *image = target.image;
    return JBC_OK;
}

// Through the library's own growing block: the streams whose height only the data tells
// (a fax page, NEWLEN); the GIL must be released.
int decode_growing(const Bytes& bytes, uint32_t layer, uint64_t max_pixels, uint64_t max_memory, bool unpack,
                   Image* image) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    void* out = nullptr;
    size_t out_size = 0;
    jbc_info info = sized_info();
    int result = set_limits(decoder, layer, max_pixels, max_memory);
    if (result == JBC_OK) result = jbc_decoder_decode_alloc(decoder, bytes.data(), bytes.size(), &out, &out_size);
    if (jbc_decoder_get_info(decoder, &info) == JBC_OK)
        jbc_decoder_get_output(decoder, &info.width, nullptr, nullptr);
    jbc_decoder_free(decoder);
    // A fax page of unknown height ends after a stripe, without NEWLEN: that is its end.
    if (result == JBC_ERR_STRIPE_END && info.header_height == JBC_UNKNOWN_HEIGHT) result = JBC_OK;
    if (result < 0) {
        // The rows of a cut stream are not handed out: a caller who wants them streams.
        if (out) jbc_free(out);
        return result;
    }
    const size_t row_bytes = jbc_row_bytes(info.width, info.bits_per_pixel);
    const size_t rows = row_bytes ? out_size / row_bytes : 0;
    const bool unpacked = unpack && info.bits_per_pixel == 1;
    const size_t out_bytes = unpacked ? info.width : row_bytes;
    if (rows && out_bytes > SIZE_MAX / rows) {
        jbc_free(out);
        return JBC_ERR_NOMEM;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(rows * out_bytes != 0 ? rows * out_bytes : 1));
    if (!block) {
        jbc_free(out);
        return JBC_ERR_NOMEM;
    }
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(out) + y * row_bytes;
        if (unpacked) {
            unpack_row(row, info.width, block + y * out_bytes);
        } else {
            std::memcpy(block + y * out_bytes, row, row_bytes);
        }
    }
    jbc_free(out);
    *image = Image{block, rows, info.width, info.bits_per_pixel, unpacked};
    return JBC_OK;
}

// (pixels, width, rows, bits per pixel). unpack: one bit per pixel as numpy bools, else
// the packed rows.
py::tuple decode(py::handle data, uint32_t layer, uint64_t max_pixels, uint64_t max_memory, bool unpack) {
    Bytes bytes(data);
    Image image;
    int result;
    {
        py::gil_scoped_release unlocked;
        jbc_info facts = sized_info();
        const bool height_known = jbc_get_info(bytes.data(), bytes.size(), &facts) == JBC_OK &&
                                  facts.header_height != JBC_UNKNOWN_HEIGHT && !(facts.options & JBC_OPT_VLENGTH);
        result = height_known ? decode_direct(bytes, layer, max_pixels, max_memory, unpack, &image)
                              : decode_growing(bytes, layer, max_pixels, max_memory, unpack, &image);
    }
    if (result < 0) fail(result);
    py::capsule owner(image.block, [](void* block) { std::free(block); });
    py::array pixels = image.unpacked
                           ? py::array(py::dtype::of<bool>(), {py::ssize_t(image.rows), py::ssize_t(image.width)},
                                       {py::ssize_t(image.width), py::ssize_t(1)}, image.block, owner)
                           : rows_array(image.block, image.rows, image.width, image.bits_per_pixel, owner);
    return py::make_tuple(pixels, image.width, image.rows, image.bits_per_pixel);
}

struct Source {
    const uint8_t* pixels;
    size_t row_bytes;
};

py::bytes encode(py::handle pixels, uint32_t width, uint32_t height, uint32_t bits_per_pixel, uint32_t layers,
                 uint32_t rows_per_stripe, bool typical_prediction, bool two_line_template, uint32_t max_at_offset) {
    Bytes bytes(pixels);
    const size_t row_bytes = jbc_row_bytes(width, bits_per_pixel);
    if (row_bytes == 0 || bytes.size() / row_bytes < height || bytes.size() != row_bytes * height)
        fail(JBC_ERR_ARGUMENT);
    struct Encoder {
        jbc_encoder* e = jbc_encoder_create(nullptr);
        ~Encoder() { jbc_encoder_free(e); }
    } encoder;
    if (!encoder.e) fail(JBC_ERR_NOMEM);
    int result = jbc_encoder_set_param(encoder.e, JBC_ENC_LAYERS, layers);
    if (result == JBC_OK) result = jbc_encoder_set_param(encoder.e, JBC_ENC_ROWS_PER_STRIPE, rows_per_stripe);
    if (result == JBC_OK) result = jbc_encoder_set_param(encoder.e, JBC_ENC_TYPICAL_PREDICTION, typical_prediction ? 1 : 0);
    if (result == JBC_OK) result = jbc_encoder_set_param(encoder.e, JBC_ENC_TWO_LINE_TEMPLATE, two_line_template ? 1 : 0);
    if (result == JBC_OK) result = jbc_encoder_set_param(encoder.e, JBC_ENC_MAX_AT_OFFSET, max_at_offset);
    const void* out = nullptr;
    size_t out_size = 0;
    {
        py::gil_scoped_release unlocked;
        if (result == JBC_OK) result = jbc_encoder_start(encoder.e, width, height, bits_per_pixel);
        if (result == JBC_OK) result = jbc_encoder_push_rows(encoder.e, bytes.data(), height, 0);
        if (result == JBC_OK) result = jbc_encoder_finish(encoder.e);
        if (result == JBC_OK) result = jbc_encoder_get_output(encoder.e, &out, &out_size);
    }
    if (result < 0) fail(result);
    return py::bytes(static_cast<const char*>(out), out_size);
}

// The streaming decoder: rows the callback copies into a buffer of its own (no Python
// inside the callback, which runs with the GIL released), handed out after each feed.
class StreamDecoder {
public:
    StreamDecoder(uint32_t layer, uint64_t max_pixels, uint64_t max_memory) {
        decoder_ = jbc_decoder_create(nullptr);
        if (!decoder_) fail(JBC_ERR_NOMEM);
        int result = set_limits(decoder_, layer, max_pixels, max_memory);
        if (result == JBC_OK) result = jbc_decoder_set_row_callback(decoder_, &StreamDecoder::take_row, this);
        if (result != JBC_OK) {
            jbc_decoder_free(decoder_);
            decoder_ = nullptr;
            fail(result);
        }
    }
    ~StreamDecoder() { jbc_decoder_free(decoder_); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Feeds the bytes; returns (status, new rows as an array, bytes consumed).
    py::tuple feed(py::handle data) {
        Bytes bytes(data);
        enter();
        size_t consumed = 0;
        int result;
        {
            py::gil_scoped_release unlocked;
            result = jbc_decoder_feed(decoder_, bytes.data(), bytes.size(), &consumed);
        }
        busy_ = false;
        if (result < 0) fail(result);
        return py::make_tuple(result, take_rows(), consumed);
    }

    // The input has ended: (status, the rows not yet handed out). Negative statuses are
    // returned, not raised: whether a stream that stops after a stripe is sound is the
    // caller's call (a fax stream of unknown height).
    py::tuple finish() {
        enter();
        int result;
        {
            py::gil_scoped_release unlocked;
            result = jbc_decoder_finish(decoder_);
        }
        busy_ = false;
        return py::make_tuple(result, take_rows());
    }

    py::object info() const {
        jbc_info info = sized_info();
        if (jbc_decoder_get_info(decoder_, &info) != JBC_OK) return py::none();
        return info_dict(info, true, false);
    }

    // (width, height or None, rows delivered) of the layer delivered, None before the header.
    py::object output() const {
        uint32_t width = 0, height = 0, rows = 0;
        jbc_info info = sized_info();
        if (jbc_decoder_get_output(decoder_, &width, &height, &rows) != JBC_OK ||
            jbc_decoder_get_info(decoder_, &info) != JBC_OK)
            return py::none();
        // A lower layer's height is derived from the full one: not known either while that is not.
        if (info.height == JBC_UNKNOWN_HEIGHT) height = JBC_UNKNOWN_HEIGHT;
        return py::make_tuple(width, height_or_none(height), rows);
    }

private:
    void enter() {
        // Two threads must not drive one decoder: the GIL is let go while it works.
        if (busy_) fail(JBC_ERR_STATE);
        busy_ = true;
    }

    static int take_row(void* opaque, const void* row, uint32_t) {
        auto* self = static_cast<StreamDecoder*>(opaque);
        if (self->row_bytes_ == 0) {
            jbc_info info = sized_info();
            uint32_t width = 0;
            if (jbc_decoder_get_info(self->decoder_, &info) != JBC_OK ||
                jbc_decoder_get_output(self->decoder_, &width, nullptr, nullptr) != JBC_OK)
                return 1;
            self->width_ = width;
            self->bits_per_pixel_ = info.bits_per_pixel;
            self->row_bytes_ = jbc_row_bytes(width, info.bits_per_pixel);
            if (self->row_bytes_ == 0) return 1;
        }
        const auto* bytes = static_cast<const uint8_t*>(row);
        self->rows_.insert(self->rows_.end(), bytes, bytes + self->row_bytes_);
        return 0;
    }

    py::object take_rows() {
        if (row_bytes_ == 0) return py::none();
        const size_t rows = rows_.size() / row_bytes_;
        auto* block = new std::vector<uint8_t>(std::move(rows_));
        rows_ = std::vector<uint8_t>();
        py::capsule owner(block, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
        return rows_array(block->data(), rows, width_, bits_per_pixel_, owner);
    }

    jbc_decoder* decoder_ = nullptr;
    std::vector<uint8_t> rows_;
    size_t row_bytes_ = 0;
    uint32_t width_ = 0;
    uint32_t bits_per_pixel_ = 0;
    bool busy_ = false;
};

}  // namespace

PYBIND11_MODULE(_jbigcodec, m) {
    m.doc() = "The C library's calls; use the jbigcodec package, not this module.";
    m.attr("VERSION") = jbc_version_string();
    m.attr("LAYER_FULL") = JBC_LAYER_FULL;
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

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Failure& failure) {
            if (!error_class) {
                PyErr_SetString(PyExc_RuntimeError, jbc_error_text(failure.code));
                return;
            }
            PyObject* error = PyObject_CallFunction(error_class, "is", failure.code, jbc_error_text(failure.code));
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
    m.def("decode", &decode, py::arg("data"), py::arg("layer"), py::arg("max_pixels"), py::arg("max_memory"),
          py::arg("unpack") = false);
    m.def("encode", &encode, py::arg("pixels"), py::arg("width"), py::arg("height"), py::arg("bits_per_pixel"),
          py::arg("layers"), py::arg("rows_per_stripe"), py::arg("typical_prediction"), py::arg("two_line_template"),
          py::arg("max_at_offset"));
    py::class_<StreamDecoder>(m, "StreamDecoder")
        .def(py::init<uint32_t, uint64_t, uint64_t>(), py::arg("layer"), py::arg("max_pixels"),
             py::arg("max_memory"))
        .def("feed", &StreamDecoder::feed, py::arg("data"))
        .def("finish", &StreamDecoder::finish)
        .def("info", &StreamDecoder::info)
        .def("output", &StreamDecoder::output);
}
