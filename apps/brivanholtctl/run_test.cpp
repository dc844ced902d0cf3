#include "apps/brivanholtctl/run.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>

namespace brivanholtctl {
namespace {

// In a child of its own, since the change cannot be undone.
TEST(ForbidCoreDumps, LeavesNoCoreLimitAndNoDumpableMemory) {
    EXPECT_EXIT(
        {
            forbid_core_dumps();
            rlimit core{};
            const bool no_core = ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
            std::_Exit(no_core && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brivanholtctl
