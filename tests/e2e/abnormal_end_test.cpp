// How the program ends when the machine, not the user, fails it.
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string read_text(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A store larger than the memory the process may have (a sparse file of
// 1 GiB under a 256 MiB limit) cannot be read in; the program then names
// the allocation that failed and aborts.
TEST_F(CliTest, RunningOutOfMemoryNamesTheAllocationAndAborts) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    const std::filesystem::path err = dir() / "err";
    const std::filesystem::path huge = dir() / "huge.store";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
    const std::string command = "ulimit -v 262144 && BRIVANHOLT_PASSPHRASE=pw exec '" +
                                std::string(BRIVANHOLTCTL_PATH) + "' --store '" + huge.string() +
                                "' identity show >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string text = read_text(err);
    EXPECT_TRUE(text.starts_with("memory allocation of ")) << text;
    EXPECT_TRUE(text.ends_with(" bytes failed\n")) << text;
}

}  // namespace
}  // namespace brivanholtctl::e2e
