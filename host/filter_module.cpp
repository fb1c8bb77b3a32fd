/*
 * Loads a filter module as a shared library and binds its entry points. open() first closes any
 * earlier module, then has DllMain attach before it looks up the rest. close() detaches, unloads
 * and clears the pointers, which must not be called after that.
 */
#include "host/filter_module.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& fn, std::string* error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error) *error = std::string("the module has no entry point ") + name;
    return fn != nullptr;
}

}  // namespace

bool FilterModule::open(const std::string& path, std::string* error) {
    close();
    // RTLD_NOW makes an unresolved function fail here, not in the middle of a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        if (error) *error = "cannot load the module " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    if (!resolve(handle_, "DllMain", dllMain_, error)) {
        close();
        return false;
    }
    if (dllMain_(handle_, MODULE_ATTACH, nullptr) != 1) {
        if (error) *error = "the module refused to start (DllMain did not return 1)";
        dllMain_ = nullptr;  // not attached: no detach call
        close();
        return false;
    }
    // A missing entry point from here on still leads to a detach call, since the module has
    // attached and dllMain_ is set.
    if (!resolve(handle_, "fltInfo", info, error) || !resolve(handle_, "fltLoad", load, error) ||
        !resolve(handle_, "fltSave", save, error) || !resolve(handle_, "fltEnumDimensions", enumDimensions, error)) {
        close();
        return false;
    }
    return true;
}

void FilterModule::close() {
    if (!handle_) return;
    if (dllMain_) dllMain_(handle_, MODULE_DETACH, nullptr);
    dlclose(handle_);
    handle_ = nullptr;
    dllMain_ = nullptr;
    info = nullptr;
    load = nullptr;
    save = nullptr;
    enumDimensions = nullptr;
}

std::string defaultModulePath() {
    // An empty variable counts as unset.
    if (const char* path = std::getenv("JBIGTOOL_MODULE"); path && *path) return path;
    return JBIGTOOL_DEFAULT_MODULE;
}
