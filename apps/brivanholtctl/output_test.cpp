/*
 * Tests that emit prints compact JSON or the text with one line feed, and that a write into a
 * closed pipe ends a child process with status 101 and one line on standard error.
 */
#include "apps/brivanholtctl/output.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace brivanholtctl {
namespace {

using selvarind::json::Array;
using selvarind::json::Object;
using selvarind::json::Value;

TEST(Emit, PrintsCompactJsonOrTheTextWithOneLineFeed) {
    // The keys go in out of order and come out sorted. The quote and the line feed inside the
    // string are escaped.
    Object object{{"zeta", Value(std::int64_t{-1})}, {"alpha", Value("a\"b\n")}, {"list", Value(Array{1, true})}};
    testing::internal::CaptureStdout();
    emit(true, Value(object), "ignored");
    emit(false, Value(object), "line one\nline two");
    emit(false, Value(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "{\"alpha\":\"a\\\"b\\n\",\"list\":[1,true],\"zeta\":-1}\n"
              "line one\nline two\n"
              "\n");
}

// Standard output is the write end of a pipe whose read end is closed.
void emit_into_closed_pipe() {
    // SIGPIPE is ignored, as in main, so the write fails with EPIPE instead of the signal ending
    // the child.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(3);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    emit(false, Value(), "result");
    std::_Exit(0);
}

TEST(EmitDeathTest, FailedWriteEndsTheProcessWithStatus101) {
    // The death test runs in a child process. On Linux, EPIPE is error 32, and the pattern
    // requires the message to be the only output on standard error.
    EXPECT_EXIT(emit_into_closed_pipe(), testing::ExitedWithCode(101),
                "^failed printing to stdout: Broken pipe \\(os error 32\\)\n$");
}

}  // namespace
}  // namespace brivanholtctl
