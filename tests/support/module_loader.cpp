/*
 * Loads the filter module through the host's loader and copies its entry points into a plain
 * record for the tests.
 */
#include "tests/support/module_loader.h"

#include <list>
#include <stdexcept>

#include "host/codec/filter_module.h"

JbigModule loadJbigModule(const std::string& path) {
    // Kept loaded for the rest of the process, as the kernel keeps a filter.
    static std::list<FilterModule> modules;
    // A list keeps its elements in place as it grows, so modules loaded earlier are not moved.
    FilterModule* loaded = &modules.emplace_back();
    std::string error;
    if (!loaded->open(path, &error)) {
        modules.pop_back();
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
    // If loading throws, the static stays uninitialised and the next call tries again.
    static const JbigModule module = loadJbigModule(JBIG_MODULE_PATH);
    return module;
}
