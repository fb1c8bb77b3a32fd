// libspng, loaded the first time a PNG is read or written: most runs never touch a
// PNG, and loading libspng and zlib at every start would cost them a good part of a
// short run.
#pragma once

#include <spng.h>

#include <string>

// The functions the tool calls, each once: X(name) stands for spng_name. The member
// is named without the prefix, and the library is bound in this order (spng_ctx_new
// first: a library without it is named by it).
#define JBIGTOOL_SPNG_FUNCTIONS(X)                                                                       \
    X(ctx_new) X(ctx_free) X(set_png_stream) X(set_crc_action) X(get_ihdr) X(get_plte) X(get_trns)   \
    X(decoded_image_size) X(decode_image) X(decode_row) X(set_ihdr) X(set_plte) X(encode_image)      \
    X(encode_row) X(strerror) X(get_phys) X(set_phys) X(set_option)

struct PngLibrary {
#define JBIGTOOL_SPNG_MEMBER(name) decltype(&spng_##name) name;
    JBIGTOOL_SPNG_FUNCTIONS(JBIGTOOL_SPNG_MEMBER)
#undef JBIGTOOL_SPNG_MEMBER
};

// The library's functions, or null with *error saying why it cannot be loaded.
const PngLibrary* pngLibrary(std::string* error);
