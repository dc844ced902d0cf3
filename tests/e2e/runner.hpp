#pragma once
// Runs the built brivanholtctl as a child process with a controlled
// environment and working directory, capturing standard output, standard
// error and the exit status.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.hpp"

#ifndef BRIVANHOLTCTL_PATH
#error "BRIVANHOLTCTL_PATH must name the built brivanholtctl"
#endif

namespace brivanholtctl::e2e {

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Where the child's standard output goes.
enum class Stdout {
    capture,
    closed_pipe,  // a pipe whose read end is already closed
    full_device,  // /dev/full: every write fails with ENOSPC
};

struct RunOptions {
    // The child's whole environment besides PATH. BRIVANHOLT_PASSPHRASE is
    // set only when listed here.
    std::map<std::string, std::string> env;
    std::filesystem::path cwd = std::filesystem::current_path();
    Stdout stdout_mode = Stdout::capture;
};

namespace detail {

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Drains both pipes until the child closes them.
inline void drain(int out_fd, int err_fd, RunResult& result) {
    std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int remaining = 0;
    for (const pollfd& fd : fds) remaining += fd.fd >= 0;
    char buffer[4096];
    while (remaining > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --remaining;
            }
        }
    }
}

}  // namespace detail

// A child that start_cli has started and finish_cli has yet to reap.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the read ends of its pipes, or -1
    int err = -1;
};

inline Child start_cli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> env_strings{"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = BRIVANHOLTCTL_PATH;
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    detail::check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    detail::check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
    int full = -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    switch (options.stdout_mode) {
        case Stdout::capture:
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
            break;
        case Stdout::closed_pipe:
            close(out_pipe[0]);
            out_pipe[0] = -1;
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
            break;
        case Stdout::full_device:
            full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            detail::check(full >= 0, "open /dev/full");
            posix_spawn_file_actions_adddup2(&actions, full, STDOUT_FILENO);
            break;
    }

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (full >= 0) close(full);
    if (spawned != 0) {
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        close(err_pipe[0]);
        errno = spawned;
        detail::check(false, "posix_spawn");
    }

    return Child{pid, out_pipe[0], err_pipe[0]};
}

// Drains the child's output until it closes it, then reaps the child.
inline RunResult finish_cli(const Child& child) {
    RunResult result;
    detail::drain(child.out, child.err, result);
    int wait_status = 0;
    while (waitpid(child.pid, &wait_status, 0) < 0) detail::check(errno == EINTR, "waitpid");
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

inline RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return finish_cli(start_cli(args, options));
}

inline std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    return os << "status " << r.status << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

// A fresh working directory per test, removed afterwards; the child runs
// inside it without BRIVANHOLT_PASSPHRASE unless the test passes it.
class CliTest : public testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                  Stdout stdout_mode = Stdout::capture) const {
        return run_cli(args, RunOptions{std::move(env), dir_.path(), stdout_mode});
    }

    // Starts the command with the given passphrase, as run_with runs it.
    Child start_with(const std::string& passphrase, const std::vector<std::string>& args) const {
        return start_cli(args, RunOptions{{{"BRIVANHOLT_PASSPHRASE", passphrase}}, dir_.path(), Stdout::capture});
    }

    // Runs with the given passphrase in BRIVANHOLT_PASSPHRASE.
    RunResult run_with(const std::string& passphrase, const std::vector<std::string>& args) const {
        return run(args, {{"BRIVANHOLT_PASSPHRASE", passphrase}});
    }

    const std::filesystem::path& dir() const { return dir_.path(); }

    // Names of the entries in the working directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    test_support::TemporaryDirectory dir_{"brivanholtctl-e2e"};
};

}  // namespace brivanholtctl::e2e
