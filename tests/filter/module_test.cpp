// The module as the kernel sees it: its library entry and its exported names (on
// Windows: its ordinals; its export and import tables are checked from the PE file by
// cmake/check_pe_module.cmake).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/module_loader.h"

namespace {

TEST(Module, DllMainAnswersOneForEveryReason) {
    const JbigModule& m = jbigModule();
    const KernelSnapshot before = kernelSnapshot();
    const uint32_t allocs = krnTestCounts().allocs;
    for (uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(m.DllMain(m.handle, reason, nullptr), 1) << reason;
        EXPECT_EQ(m.DllMain(nullptr, reason, reinterpret_cast<void*>(1)), 1) << reason;
    }
    EXPECT_EQ(krnTestCounts().allocs, allocs);  // nothing set up
    EXPECT_TRUE(kernelUnchangedSince(before));
}

int32_t putNoRow(void*, BitmapDescriptor*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int32_t beginNothing(BitmapDescriptor*, void**, uint32_t, uint32_t*, void**, uint32_t, uint32_t, uint32_t, void**) {
    return 1;
}
int32_t endNothing(BitmapDescriptor*, void**, uint32_t*, void**, void**) { return 1; }
int32_t getNoRow(BitmapDescriptor*, void*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*) {
    return 1;
}

// A request without one of the records or callbacks the kernel always passes is
// refused before anything is opened or allocated.
TEST(Module, RequestsWithoutTheirRecordsAreRefused) {
    const JbigModule& m = jbigModule();
    FileInfoRecord info{};
    BitmapDescriptor bitmap{};
    uint32_t record = 0;
    const auto inform = [&](bool withInfo) {
        InfoRequest request{};
        request.fileHandle = -1;
        request.info = withInfo ? &info : nullptr;
        return m.fltInfo(&request);
    };
    const auto load = [&](bool name, bool withBitmap, bool put, bool withRecord) {
        LoadRequest request{};
        request.fileName = name ? "mem:no-such-file" : nullptr;
        request.bitmap = withBitmap ? &bitmap : nullptr;
        request.loadPutRow = put ? putNoRow : nullptr;
        request.callbackRecord = withRecord ? &record : nullptr;
        return m.fltLoad(&request);
    };
    const auto save = [&](bool begin, bool getRow, bool end) {
        SaveRequest request{};
        request.fileName = "mem:no-such-file";
        request.bitmap = &bitmap;
        request.saveBegin = begin ? beginNothing : nullptr;
        request.saveGetRow = getRow ? getNoRow : nullptr;
        request.saveEnd = end ? endNothing : nullptr;
        return m.fltSave(&request);
    };
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
    };
    const Case cases[] = {
        {"fltInfo without request", [&] { return m.fltInfo(nullptr); }, FLT_ERR_INVALID},
        {"fltInfo without info record", [&] { return inform(false); }, FLT_ERR_INVALID},
        {"fltEnumDimensions without request", [&] { return m.fltEnumDimensions(nullptr); }, FLT_ERR_INVALID},
        {"fltEnumDimensions without count",
         [&] {
             EnumRequest request{"mem:no-such-file", nullptr, nullptr};
             return m.fltEnumDimensions(&request);
         },
         FLT_ERR_INVALID},
        {"fltLoad without request", [&] { return m.fltLoad(nullptr); }, FLT_ERR_NONAME},
        {"fltLoad without bitmap", [&] { return load(true, false, true, true); }, FLT_ERR_INVALID},
        {"fltLoad without loadPutRow", [&] { return load(true, true, false, true); }, FLT_ERR_INVALID},
        {"fltLoad without callback record", [&] { return load(true, true, true, false); }, FLT_ERR_INVALID},
        {"fltLoad without name before the rest", [&] { return load(false, false, false, false); }, FLT_ERR_NONAME},
        {"fltSave without request", [&] { return m.fltSave(nullptr); }, FLT_ERR_INVALID},
        {"fltSave without saveBegin", [&] { return save(false, true, true); }, FLT_ERR_INVALID},
        {"fltSave without saveGetRow", [&] { return save(true, false, true); }, FLT_ERR_INVALID},
        {"fltSave without saveEnd", [&] { return save(true, true, false); }, FLT_ERR_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KernelSnapshot before = kernelSnapshot();
        const uint32_t allocs = krnTestCounts().allocs;
        const uint32_t opens = krnTestCounts().opens;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(krnTestCounts().allocs, allocs);
        EXPECT_EQ(krnTestCounts().opens, opens);
        EXPECT_TRUE(kernelUnchangedSince(before));
    }
    EXPECT_EQ(info.width, 0u);
}

#ifdef _WIN32

// The kernel finds the entry points by ordinal; a host that looks them up by name must
// reach the same code. The kernel's DLL exports its services by name.
TEST(Module, EachOrdinalAndItsNameGiveTheSameFunction) {
    const JbigModule& m = jbigModule();
    const HMODULE module = static_cast<HMODULE>(m.handle);
    const struct {
        const char* name;
        WORD ordinal;
        void* loaded;  // what the loader of the tests resolved
    } entries[] = {
        {"DllMain", 1, reinterpret_cast<void*>(m.DllMain)},
        {"fltInfo", 100, reinterpret_cast<void*>(m.fltInfo)},
        {"fltLoad", 101, reinterpret_cast<void*>(m.fltLoad)},
        {"fltSave", 102, reinterpret_cast<void*>(m.fltSave)},
        {"fltEnumDimensions", 103, reinterpret_cast<void*>(m.fltEnumDimensions)},
    };
    std::set<void*> distinct;
    for (const auto& e : entries) {
        void* byOrdinal = reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)));
        void* byName = reinterpret_cast<void*>(GetProcAddress(module, e.name));
        ASSERT_NE(byOrdinal, nullptr) << e.name;
        EXPECT_EQ(byOrdinal, byName) << e.name;
        EXPECT_EQ(byOrdinal, e.loaded) << e.name;
        distinct.insert(byOrdinal);
    }
    EXPECT_EQ(distinct.size(), 5u);
    // No other ordinal near them answers, and no decorated name is exported.
    for (WORD ordinal : {0, 2, 99, 104}) EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    EXPECT_EQ(GetProcAddress(module, "DllMain@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_DllMain@12"), nullptr);
}

TEST(Module, KernelExportsItsServicesByName) {
    const HMODULE kernel = GetModuleHandleA(JBIG_KERNEL_NAME);
    ASSERT_NE(kernel, nullptr);
    for (const char* service : {"krnAlloc", "krnFree", "krnOpen", "krnClose", "krnRead", "krnSeek", "krnWrite",
                                "krnCreatePalette", "krnCreateGrayPalette", "krnPrepareBitmap"}) {
        EXPECT_NE(GetProcAddress(kernel, service), nullptr) << service;
    }
}

#else

// Names in a library's dynamic symbol table: those it defines itself, or those it
// needs from others (weak references left out).
std::set<std::string> dynamicSymbols(const std::string& path, bool defined) {
    const std::string command =
        std::string(JBIG_NM) + " -D " + (defined ? "--defined-only" : "--undefined-only") + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        // "address type name" (absolute and undefined symbols may lack the address)
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        const std::string type = c.empty() ? a : b;
        std::string name = c.empty() ? b : c;
        if (type == "w" || type == "v") continue;
        name = name.substr(0, name.find('@'));  // without the symbol version
        names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

const std::set<std::string> kernelServices = {"krnAlloc",  "krnFree",          "krnOpen",
                                              "krnClose",  "krnRead",          "krnSeek",
                                              "krnWrite",  "krnCreatePalette", "krnCreateGrayPalette",
                                              "krnPrepareBitmap"};

TEST(Module, ExportsExactlyTheFiveEntryPoints) {
    const std::set<std::string> expected = {"DllMain", "fltInfo", "fltLoad", "fltSave", "fltEnumDimensions"};
    EXPECT_EQ(dynamicSymbols(JBIG_MODULE_PATH, true), expected);
}

TEST(Module, KernelExportsItsServicesByName) {
    const std::set<std::string> exported = dynamicSymbols(JBIG_KERNEL_PATH, true);
    for (const std::string& service : kernelServices) EXPECT_EQ(exported.count(service), 1u) << service;
    // Nothing else but its test hooks: none of the C++ runtime it carries or uses, which
    // would stand in for the program's own.
    for (const std::string& name : exported) EXPECT_EQ(name.rfind("krn", 0), 0u) << name;
}

TEST(Module, ReachesMemoryAndFilesOnlyThroughTheKernel) {
    // Everything the module needs from outside: the kernel's services (never its test
    // hooks) and plain C functions, but no allocator, file access or C++ runtime.
    const std::set<std::string> forbidden = {"malloc", "calloc", "realloc", "free",  "open",  "open64", "fopen",
                                             "read",   "write",  "lseek",   "close", "mmap",  "__cxa_throw",
                                             "__cxa_allocate_exception", "__gxx_personality_v0"};
    for (const std::string& name : dynamicSymbols(JBIG_MODULE_PATH, false)) {
        if (name.rfind("krn", 0) == 0) {
            EXPECT_EQ(kernelServices.count(name), 1u) << name << " is no kernel service";
        }
        EXPECT_EQ(forbidden.count(name), 0u) << name;
        // operator new and delete, typeinfo: the module allocates only through the kernel and has no RTTI.
        EXPECT_NE(name.rfind("_Zn", 0), 0u) << name;
        EXPECT_NE(name.rfind("_Zd", 0), 0u) << name;
        EXPECT_NE(name.rfind("_ZTI", 0), 0u) << name;
    }
}

// clang's UndefinedBehaviorSanitizer checks each call through a pointer against the
// type information of the function type, which it emits (read-only after relocation;
// the sanitized build turns on AddressSanitizer and UBSan together).
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JBIG_CLANG_SANITIZED
#endif
#endif
bool sanitizerFunctionType(const std::string& name) {
#ifdef JBIG_CLANG_SANITIZED
    return name.rfind("typeinfo for ", 0) == 0 && name.back() == ')';
#else
    (void)name;
    return false;
#endif
}

// Two loads on two threads share nothing when the module has no data it could write:
// everything it keeps outside the caller's records are constant tables, so its
// writable sections hold only what the toolchain and the sanitizers put there.
TEST(Module, HoldsNoWritableDataOfItsOwn) {
    const std::string command = std::string(JBIG_NM) + " -C '" + JBIG_MODULE_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    uint32_t symbols = 0;
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "address type name"; the name may hold spaces once demangled.
        if (text.size() < 11 || text[8] != ' ' || text[10] != ' ') continue;
        ++symbols;
        const char type = text[9];
        if (type != 'd' && type != 'D' && type != 'b' && type != 'B') continue;
        const std::string name = text.substr(11);
        const bool toolchain = name.rfind("__", 0) == 0 || name == "_DYNAMIC" || name == "_GLOBAL_OFFSET_TABLE_" ||
                               name.rfind("completed.", 0) == 0 || sanitizerFunctionType(name);
        EXPECT_TRUE(toolchain) << "writable data in the module: " << name;
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_GT(symbols, 5u);  // the module's symbol table was read
}

// The module's rules take an adaptive pixel of up to 32 pixels alone, so it links none
// of the codec's far paths (the stripe decoders, stripe coders, line coders and counts
// for an MX above 32, the library's alone): their code would only move its own.
TEST(Module, LinksNoFarAdaptivePixelPath) {
    const std::string command = std::string(JBIG_NM) + " -C '" + JBIG_MODULE_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    uint32_t symbols = 0;
    bool sawNear = false;
    while (fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        ++symbols;
        if (text.find("decodeStripeProgressive(") != std::string::npos) sawNear = true;
        for (const char* far : {"Far(", "Far<", "FarAtLine", "FarStripeDecoders"})
            EXPECT_EQ(text.find(far), std::string::npos) << "a far path in the module: " << text;
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_GT(symbols, 5u);
    EXPECT_TRUE(sawNear);  // the names are there to be seen
}

#endif

}  // namespace
