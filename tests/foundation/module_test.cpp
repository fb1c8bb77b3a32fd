// The module as the kernel sees it: its library entry and its exported names.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/module_loader.h"

namespace {

TEST(Module, DllMainAnswersOneForEveryReason) {
    const JbigModule& m = jbigModule();
    EXPECT_EQ(m.attachResult, 1);
    const KernelSnapshot before = kernelSnapshot();
    const uint32_t allocs = krnTestCounts().allocs;
    for (uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(m.DllMain(m.handle, reason, nullptr), 1) << reason;
        EXPECT_EQ(m.DllMain(nullptr, reason, reinterpret_cast<void*>(1)), 1) << reason;
    }
    EXPECT_EQ(krnTestCounts().allocs, allocs);  // nothing set up
    EXPECT_TRUE(kernelUnchangedSince(before));
}

// The names in the module's dynamic symbol table that it defines itself.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    const std::string command = std::string(JBIG_NM) + " -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        // "address type name" (absolute symbols may lack the address)
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        names.insert(c.empty() ? b : c);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(Module, ExportsExactlyTheFiveEntryPoints) {
    const std::set<std::string> expected = {"DllMain", "fltInfo", "fltLoad", "fltSave", "fltEnumDimensions"};
    EXPECT_EQ(definedDynamicSymbols(JBIG_MODULE_PATH), expected);
}

}  // namespace
