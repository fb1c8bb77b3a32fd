#include "tests/support/module_loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

template <typename Fn>
void resolve(void* handle, const char* name, Fn& target, const std::string& path) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(path + ": no entry point " + name);
    target = reinterpret_cast<Fn>(symbol);
}

}  // namespace

JbigModule loadJbigModule(const std::string& path) {
    JbigModule m;
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown reason"));
    }
    resolve(m.handle, "DllMain", m.DllMain, path);
    m.attachResult = m.DllMain(m.handle, JBIG_ATTACH_PROCESS, nullptr);
    resolve(m.handle, "fltInfo", m.fltInfo, path);
    resolve(m.handle, "fltLoad", m.fltLoad, path);
    resolve(m.handle, "fltSave", m.fltSave, path);
    resolve(m.handle, "fltEnumDimensions", m.fltEnumDimensions, path);
    return m;
}

const JbigModule& jbigModule() {
    static const JbigModule module = loadJbigModule(JBIG_MODULE_PATH);
    return module;
}
