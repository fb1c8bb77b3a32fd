/*
 * Builds PNG files in memory for the tests, with code only where JBIGTOOL_PNG is defined.
 */
#include "tests/host/test_png.h"

#ifdef JBIGTOOL_PNG
#include <cstdlib>

std::vector<uint8_t> pngOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                           const std::vector<uint8_t>& rows, bool interlaced, const std::vector<uint8_t>& palette) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{width, height, depth, colourType, 0, 0,
                   uint8_t(interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
    spng_set_ihdr(ctx, &ihdr);
    if (!palette.empty()) {
        spng_plte plte{};
        // Three bytes make one entry: a 6-byte palette gives 2 entries, the second read from bytes
        // 3 to 5.
        plte.n_entries = uint32_t(palette.size() / 3);
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255};
        spng_set_plte(ctx, &plte);
    }
    std::vector<uint8_t> png;
    // SPNG_FMT_PNG takes the rows in the layout the header describes, so their size must match it;
    // any error leaves png empty.
    if (spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        uint8_t* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
        if (buffer) png.assign(buffer, buffer + size);
        // The buffer belongs to the caller once fetched.
        free(buffer);
    }
    spng_ctx_free(ctx);
    return png;
}
#endif
