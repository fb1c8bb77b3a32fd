#include "host/images/png_writer.h"

#include <new>
#include <string>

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
    check(spng.encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    for (uint32_t y = 0; y < height; ++y) check(spng.encode_row(ctx, row(y), rowBytes));
}
