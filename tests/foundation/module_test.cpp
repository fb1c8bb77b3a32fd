#include <gtest/gtest.h>

#include "tests/support/kernel_check.h"
#include "tests/support/module_loader.h"

TEST(Module, DllMainAnswersOneForEveryReason) {
    const JbigModule& m = jbigModule();
    EXPECT_EQ(m.attachResult, 1);
    for (uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(m.DllMain(m.handle, reason, nullptr), 1);
}
