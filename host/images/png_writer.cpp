#include "host/images/png_writer.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "host/images/png_library.h"
#include "host/base/tool_errors.h"

namespace {

int writePngBytes(spng_ctx*, void* user, void* data, size_t length) {
    static_cast<OutputTarget*>(user)->write(data, length);
    return 0;
}

}  // namespace

PngLayout pngLayoutFor(const Plan& plan, uint32_t bits) {
    const Kind kind = plan.kind;
    PngLayout layout;
    if (kind == Kind::Bitmap) {
        layout.rowBits = 1;
        layout.maxval = 1;
    } else if (kind == Kind::Colour && bits <= 8) {
        layout.rowBits = bits == 1 || bits == 2 || bits == 4 || bits == 8 ? bits : 8;
        layout.colourType = 3;
    } else if (kind == Kind::Colour || kind == Kind::Direct) {
        layout.colourType = 2;
    } else {
        // PNG gray depths that hold the values as they are.
        uint32_t depth = 0;
        for (uint32_t d : {1u, 2u, 4u, 8u, 16u})
            if (plan.maxval == (1u << d) - 1 && (d == bits || d >= 8 || kind == Kind::GrayValues)) depth = d;
        layout.maxval = plan.maxval;
        if (kind == Kind::GrayValues && depth != 0 && depth < 8 && depth == bits)
            layout.rowBits = depth;
        else
            layout.maxval = plan.maxval > 255 ? 65535 : 255;  // scaled to a full byte or two
    }
    return layout;
}

void writePng(OutputTarget& out, const PngLayout& layout, uint32_t width, uint32_t height, uint32_t bits,
              const std::vector<uint8_t>& palette, size_t rowBytes,
              const std::function<const uint8_t*(uint32_t y)>& row, const Resolution& resolution) {
    std::string error;
    const PngLibrary* library = pngLibrary(&error);
    if (!library) throw Failure(out.name() + ": cannot write PNG: libspng cannot be loaded: " + error);
    const PngLibrary& spng = *library;
    spng_ctx* ctx = spng.ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) throw std::bad_alloc();
    struct Release {
        const PngLibrary& spng;
        spng_ctx* ctx;
        ~Release() { spng.ctx_free(ctx); }
    } release{spng, ctx};
    auto check = [&](int r) {
        if (r != 0 && r != SPNG_EOI) throw Failure(out.name() + ": cannot write PNG: " + spng.strerror(r));
    };
    check(spng.set_png_stream(ctx, writePngBytes, &out));
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.color_type = uint8_t(layout.colourType);
    ihdr.bit_depth = uint8_t(layout.rowBits != 0 ? layout.rowBits : layout.maxval > 255 ? 16 : 8);
    check(spng.set_ihdr(ctx, &ihdr));
    if (layout.colourType == 3) {
        spng_plte plte{};
        plte.n_entries = 1u << bits;
        for (uint32_t v = 0; v < plte.n_entries; ++v) {
            const uint8_t* e = paletteEntry(palette, bits, v);
            plte.entries[v] = {e[0], e[1], e[2], 255};
        }
        check(spng.set_plte(ctx, &plte));
    }
    if (resolution.known()) {
        spng_phys phys{};
        phys.ppu_x = pixelsPerMetre(resolution, true);
        phys.ppu_y = pixelsPerMetre(resolution, false);
        phys.unit_specifier = 1;  // metres
        if (phys.ppu_x != 0 && phys.ppu_y != 0) check(spng.set_phys(ctx, &phys));
    }
    // Speed before the last bytes: deflate's level 4 (level 6, the default, costs half
    // again as much for 2 to 5 % less), no filter for packed pixels (the default there
    // too), and for byte samples Sub and Paeth alone, which hold photographs and pages
    // within a few per cent of all five filters' size at half the cost of choosing.
    check(spng.set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 4));
    const bool packed = layout.rowBits != 0 && layout.rowBits < 8;
    check(spng.set_option(ctx, SPNG_FILTER_CHOICE, packed ? SPNG_FILTER_CHOICE_NONE
                                                          : SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_PAETH));
    check(spng.encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    for (uint32_t y = 0; y < height; ++y) check(spng.encode_row(ctx, row(y), rowBytes));
}

// The rows between the two threads: at most `capacity` waiting; the writer's failure,
// or the producer's giving up, ends the exchange.
struct PngStream::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> rows;
    size_t capacity = 64;
    bool stopped = false;   // the producer gave up: the writer stops at its next row
    bool done = false;      // the writer ended (written, or failed)
    std::exception_ptr failed;
};

namespace {

struct Stopped {};  // thrown inside the writer when the producer gave up

}  // namespace

PngStream::PngStream(OutputTarget& out, const PngLayout& layout, uint32_t width, uint32_t height, uint32_t bits,
                     const std::vector<uint8_t>& palette, size_t rowBytes, const Resolution& resolution)
    : shared_(std::make_unique<Shared>()), rowBytes_(rowBytes) {
    // A few MiB of rows in flight, whatever the width.
    const size_t budget = size_t(4) << 20;
    shared_->capacity = rowBytes == 0 || budget / rowBytes < 16 ? 16 : budget / rowBytes;
    Shared* s = shared_.get();
    worker_ = std::thread([s, &out, layout, width, height, bits, palette, rowBytes, resolution] {
        std::vector<uint8_t> current;
        try {
            writePng(out, layout, width, height, bits, palette, rowBytes, [&](uint32_t) {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->changed.wait(lock, [&] { return !s->rows.empty() || s->stopped; });
                if (s->rows.empty()) throw Stopped{};
                current.swap(s->rows.front());
                s->rows.pop_front();
                s->changed.notify_all();
                return static_cast<const uint8_t*>(current.data());
            }, resolution);
        } catch (const Stopped&) {
        } catch (...) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->failed = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(s->mutex);
        s->done = true;
        s->changed.notify_all();
    });
}

PngStream::~PngStream() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopped = true;
    }
    shared_->changed.notify_all();
    worker_.join();
}

void PngStream::put(const uint8_t* row) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->rows.size() < shared_->capacity || shared_->done; });
    if (shared_->done) {
        if (shared_->failed) std::rethrow_exception(shared_->failed);
        return;
    }
    shared_->rows.emplace_back(row, row + rowBytes_);
    shared_->changed.notify_all();
}

void PngStream::finish() {
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->changed.wait(lock, [&] { return shared_->done; });
    }
    worker_.join();
    if (shared_->failed) std::rethrow_exception(shared_->failed);
}
