#pragma once
// The frame of every run: parse, insist on a passphrase, read the clock
// once, dispatch to the command.
#include <expected>
#include <string>
#include <vector>

namespace brivanholtctl {

// Keeps the process out of core dumps and out of reach of debuggers of the
// same user: its memory holds the passphrase, and the owner's seed once the
// store is open. Called first thing in main.
void forbid_core_dumps();

// args: the process arguments after the program name. Help, version and
// usage errors are printed here and end the process (status 0 or 2).
std::expected<void, std::string> run(const std::vector<std::string>& args);

// Runs the command; an error text is printed after "error: " and gives
// status 1.
int main(int argc, char** argv);

}  // namespace brivanholtctl
