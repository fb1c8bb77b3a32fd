/*
 * Loads a filter module, looks up its entry points, unloads it again, and works out where the
 * default module lies. FilterModule::open passes through close() first and again on failures after
 * loading, so a failed open leaves no handle and no function pointers behind. Outside Windows the
 * class calls DllMain itself, and a set dllMain_ tells close() that a detach is due.
 */
#include "host/codec/filter_module.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <vector>

namespace {

#ifdef _WIN32

std::string lastErrorText() {
    // Read before anything else, as later system calls may replace the code.
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof text, nullptr);
    // When the system has no text, n is 0 and the result falls back to the number, such as "error
    // 126".
    std::string why(text, n);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    return why.empty() ? "error " + std::to_string(code) : why;
}

// The kernel finds a filter's entry points by export ordinal, never by name.
template <typename Fn>
bool resolve(void* handle, const char* name, WORD ordinal, Fn& fn, std::string* error) {
    fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal))));
    if (!fn && error) *error = std::string("the module has no entry point ") + name + " (ordinal " +
                               std::to_string(ordinal) + ")";
    return fn != nullptr;
}

#else

// The ordinal goes unused here; taking it lets open() make the same calls on both platforms.
template <typename Fn>
bool resolve(void* handle, const char* name, int, Fn& fn, std::string* error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error) *error = std::string("the module has no entry point ") + name;
    return fn != nullptr;
}

#endif

}  // namespace

bool FilterModule::open(const std::string& path, std::string* error) {
    close();
#ifdef _WIN32
    // The Windows loader calls DllMain(attach) itself. The module's own folder is
    // searched for the DLLs it imports, as for a filter installed beside its kernel.
    std::string windowsPath = path;  // the altered search takes backslashes only
    for (char& c : windowsPath)
        if (c == '/') c = '\\';
    handle_ = LoadLibraryExA(windowsPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle_) {
        if (error) *error = "cannot load the module " + path + ": " + lastErrorText();
        return false;
    }
    if (!resolve(handle_, "DllMain", MODULE_ORDINAL_DLLMAIN, dllMain_, error)) {
        close();
        return false;
    }
#else
    // RTLD_NOW makes a missing symbol fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the module's symbols from serving other libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Reading dlerror() also clears it, so it is called once and kept.
        const char* why = dlerror();
        if (error) *error = "cannot load the module " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    // On failure dllMain_ is null, so close() unloads without a detach.
    if (!resolve(handle_, "DllMain", MODULE_ORDINAL_DLLMAIN, dllMain_, error)) {
        close();
        return false;
    }
    if (dllMain_(handle_, MODULE_ATTACH, nullptr) != 1) {
        if (error) *error = "the module refused to start (DllMain did not return 1)";
        dllMain_ = nullptr;  // not attached: no detach call
        close();
        return false;
    }
#endif
    // Stops at the first entry point that is missing, and the error names that one. The module is
    // attached by now, so close() also detaches it.
    if (!resolve(handle_, "fltInfo", MODULE_ORDINAL_INFO, info, error) ||
        !resolve(handle_, "fltLoad", MODULE_ORDINAL_LOAD, load, error) ||
        !resolve(handle_, "fltSave", MODULE_ORDINAL_SAVE, save, error) ||
        !resolve(handle_, "fltEnumDimensions", MODULE_ORDINAL_ENUM_DIMENSIONS, enumDimensions, error)) {
        close();
        return false;
    }
    return true;
}

void FilterModule::close() {
    // Lets the destructor and open() call this on an object that was never opened or is already
    // closed.
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));  // DllMain(detach) through the loader
#else
    // The detach has to come before dlclose, which may unmap the code it runs.
    if (dllMain_) dllMain_(handle_, MODULE_DETACH, nullptr);
    dlclose(handle_);
#endif
    handle_ = nullptr;
    dllMain_ = nullptr;
    // These pointed into the unloaded library; null lets a caller see that nothing is loaded.
    info = nullptr;
    load = nullptr;
    save = nullptr;
    enumDimensions = nullptr;
}

std::string executableDirectory() {
#ifdef _WIN32
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return std::string();
        // A cut path returns the full buffer size, so only a smaller n is a whole path; otherwise
        // the buffer doubles, 260 to 520 and so on.
        if (n < path.size()) {
            const std::string file(path.data(), n);
            const size_t slash = file.find_last_of("\\/");
            return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
        }
        path.resize(path.size() * 2);
    }
#else
    std::vector<char> path(4096);
    for (;;) {
        // readlink cuts silently and adds no terminator. With 4096 bytes, n == 4096 may be a cut
        // path, so it is read again with 8192.
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return std::string();
        if (size_t(n) < path.size()) {
            const std::string file(path.data(), size_t(n));
            const size_t slash = file.rfind('/');
            // For a program directly in the root, such as /jbigtool, the part before the slash
            // would be empty, so "/" is returned.
            return slash == 0 ? std::string("/") : file.substr(0, slash);
        }
        path.resize(path.size() * 2);
    }
#endif
}

// A non-empty environment variable wins and is returned without checking that the file exists; an
// empty one counts as not set.
std::string defaultModulePath() {
    if (const char* path = std::getenv("JBIGTOOL_MODULE"); path && *path) return path;
#ifdef _WIN32
    // Installed or built, the tool and the module sit in one folder (bin/ of a build).
    return executableDirectory() + "\\jbigfilter.dll";
#else
    // Installed: BIN/jbigtool and BIN/../lib/jbigfilter/jbigfilter.so; else the one built with the tool.
    const std::string installed = executableDirectory() + "/../lib/jbigfilter/jbigfilter.so";
    // Only a readable file is chosen; otherwise the path fixed at build time is used.
    if (::access(installed.c_str(), R_OK) == 0) return installed;
    return JBIGTOOL_DEFAULT_MODULE;
#endif
}
