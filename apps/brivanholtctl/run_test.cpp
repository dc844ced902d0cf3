#include "apps/brivanholtctl/run.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "selvarind/bytes/secret.hpp"
#include "tests/support/released_memory.hpp"
#include "tests/support/temporary_directory.hpp"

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

// The words of a command line, each made straight in the list that wipes
// them, as main makes them: the test itself leaves no copy behind.
selvarind::bytes::Secret<std::vector<std::string>> words(std::initializer_list<std::string_view> list) {
    std::vector<std::string> made;
    made.reserve(list.size());
    for (const std::string_view word : list) made.emplace_back(word);
    return selvarind::bytes::Secret<std::vector<std::string>>(std::move(made));
}

// The passphrase, from the variable or from the option in either form, leaves
// no copy in released memory: not the parser's, not the parsed command line's,
// not the store's. A short one sits inside the blocks of the words.
TEST(Run, NoReleasedMemoryKeepsThePassphrase) {
    const test_support::TemporaryDirectory dir("run-test");
    const std::string store = (dir / "p.store").string();
    const std::string key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    for (const std::string passphrase : {"a passphrase long enough for a block of its own", "short phrase"}) {
        std::filesystem::remove(store);
        const std::string attached = "--passphrase=" + passphrase;
        {
            test_support::ReleasedMemoryWatch watch(passphrase);
            { const std::vector<std::string> released{passphrase}; }
            EXPECT_GE(watch.releases(), 1);  // the watch sees released copies
        }
        std::vector<bool> succeeded;
        int releases = 0;
        ::testing::internal::CaptureStdout();
        {
            test_support::ReleasedMemoryWatch watch(passphrase);
            ::setenv("BRIVANHOLT_PASSPHRASE", passphrase.c_str(), 1);
            succeeded.push_back(run(words({"--store", store, "identity", "create"}).reveal()).has_value());
            ::unsetenv("BRIVANHOLT_PASSPHRASE");
            const auto add = words({"contact", "add", "7c9e6679-7425-40de-944b-e07fc1f90ae7", key, "--store", store,
                                    "--passphrase", passphrase});
            succeeded.push_back(run(add.reveal()).has_value());
            succeeded.push_back(run(words({"--store", store, attached, "contact", "list"}).reveal()).has_value());
            releases = watch.releases();
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(succeeded, std::vector<bool>(3, true)) << out;
        EXPECT_EQ(releases, 0) << passphrase.size() << " bytes";
    }
}

}  // namespace
}  // namespace brivanholtctl
