#include "tests/support/module_loader.h"

#include <stdexcept>

#include "host/filter_module.h"

JbigModule loadJbigModule(const std::string& path) {
    // Kept loaded for the rest of the process, as the kernel keeps a filter.
    auto* loaded = new FilterModule;
    std::string error;
    if (!loaded->open(path, &error)) {
        delete loaded;
        throw std::runtime_error(error);
    }
    JbigModule m;
    m.handle = loaded->handle();
    m.DllMain = loaded->dllMain();
    m.fltInfo = loaded->info;
    m.fltLoad = loaded->load;
    m.fltSave = loaded->save;
    m.fltEnumDimensions = loaded->enumDimensions;
    return m;
}

const JbigModule& jbigModule() {
    static const JbigModule module = loadJbigModule(JBIG_MODULE_PATH);
    return module;
}
