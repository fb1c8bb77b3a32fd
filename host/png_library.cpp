/*
 * Callers reach libspng through one table of function pointers. On Windows it is filled from the
 * linked functions and cannot fail; elsewhere the first call loads the shared library, looks up
 * each name and keeps the outcome, table or error, for later calls.
 */
#include "host/png_library.h"

#ifdef _WIN32

// On Windows the tool is linked with libspng itself.
const PngLibrary* pngLibrary(std::string*) {
    // Filled by position, so the order must match the fields of PngLibrary.
    static const PngLibrary functions{
        spng_ctx_new,      spng_ctx_free,   spng_set_png_stream,     spng_set_crc_action, spng_get_ihdr,
        spng_get_plte,     spng_get_trns,   spng_decoded_image_size, spng_decode_image,   spng_decode_row,
        spng_set_ihdr,     spng_set_plte,   spng_encode_image,       spng_encode_row,     spng_strerror};
    return &functions;
}

#else

#include <dlfcn.h>

namespace {

struct Loaded {
    PngLibrary functions{};
    std::string error;
    bool ok = false;
};

// F is deduced from the field, so each address takes the type that spng.h declares for it; a
// missing name is put in error and gives false.
template <typename F>
bool bind(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function) error = std::string(JBIGTOOL_SPNG_SONAME " has no ") + name;
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    void* library = ::dlopen(JBIGTOOL_SPNG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, which a std::string cannot be built from.
        const char* why = ::dlerror();
        loaded.error = why ? why : "cannot load " JBIGTOOL_SPNG_SONAME;
        return loaded;
    }
    PngLibrary& f = loaded.functions;
    std::string& e = loaded.error;
    // The chain stops at the first missing function, so error names that one and ok becomes false.
    loaded.ok = bind(library, "spng_ctx_new", f.ctx_new, e) && bind(library, "spng_ctx_free", f.ctx_free, e) &&
                bind(library, "spng_set_png_stream", f.set_png_stream, e) &&
                bind(library, "spng_set_crc_action", f.set_crc_action, e) &&
                bind(library, "spng_get_ihdr", f.get_ihdr, e) && bind(library, "spng_get_plte", f.get_plte, e) &&
                bind(library, "spng_get_trns", f.get_trns, e) &&
                bind(library, "spng_decoded_image_size", f.decoded_image_size, e) &&
                bind(library, "spng_decode_image", f.decode_image, e) &&
                bind(library, "spng_decode_row", f.decode_row, e) && bind(library, "spng_set_ihdr", f.set_ihdr, e) &&
                bind(library, "spng_set_plte", f.set_plte, e) &&
                bind(library, "spng_encode_image", f.encode_image, e) &&
                bind(library, "spng_encode_row", f.encode_row, e) && bind(library, "spng_strerror", f.strerror, e);
    return loaded;  // the library stays loaded for the rest of the run
}

}  // namespace

const PngLibrary* pngLibrary(std::string* error) {
    // Runs once, even when several threads call; a failure is kept too and is not tried again.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

#endif
