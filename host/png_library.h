// libspng, loaded the first time a PNG is read or written: most runs never touch a
// PNG, and loading libspng and zlib at every start would cost them a good part of a
// short run.
#pragma once

#include <spng.h>

#include <string>

struct PngLibrary {
    decltype(&spng_ctx_new) ctx_new;
    decltype(&spng_ctx_free) ctx_free;
    decltype(&spng_set_png_stream) set_png_stream;
    decltype(&spng_set_crc_action) set_crc_action;
    decltype(&spng_get_ihdr) get_ihdr;
    decltype(&spng_get_plte) get_plte;
    decltype(&spng_get_trns) get_trns;
    decltype(&spng_decoded_image_size) decoded_image_size;
    decltype(&spng_decode_image) decode_image;
    decltype(&spng_decode_row) decode_row;
    decltype(&spng_set_ihdr) set_ihdr;
    decltype(&spng_set_plte) set_plte;
    decltype(&spng_encode_image) encode_image;
    decltype(&spng_encode_row) encode_row;
    decltype(&spng_strerror) strerror;
};

// The library's functions, or null with *error saying why it cannot be loaded.
const PngLibrary* pngLibrary(std::string* error);
