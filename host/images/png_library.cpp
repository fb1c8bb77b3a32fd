#include "host/images/png_library.h"

#ifdef _WIN32

// On Windows the tool is linked with libspng itself.
const PngLibrary* pngLibrary(std::string*) {
#define JBIGTOOL_SPNG_LINKED(name) spng_##name,
    static const PngLibrary functions{JBIGTOOL_SPNG_FUNCTIONS(JBIGTOOL_SPNG_LINKED)};
#undef JBIGTOOL_SPNG_LINKED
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
        const char* why = ::dlerror();
        loaded.error = why ? why : "cannot load " JBIGTOOL_SPNG_SONAME;
        return loaded;
    }
    // Each in turn; the first one missing ends the binding and is named.
#define JBIGTOOL_SPNG_BIND(name) &&bind(library, "spng_" #name, loaded.functions.name, loaded.error)
    loaded.ok = true JBIGTOOL_SPNG_FUNCTIONS(JBIGTOOL_SPNG_BIND);
#undef JBIGTOOL_SPNG_BIND
    return loaded;  // the library stays loaded for the rest of the run
}

}  // namespace

const PngLibrary* pngLibrary(std::string* error) {
    static const Loaded loaded = load();
    if (!loaded.ok) {
        *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

#endif
