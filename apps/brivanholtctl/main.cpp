#include <csignal>

#include "apps/brivanholtctl/run.hpp"

int main(int argc, char** argv) {
    // A closed pipe must surface as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return brivanholtctl::main(argc, argv);
}
