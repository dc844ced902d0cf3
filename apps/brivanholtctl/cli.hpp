#pragma once
// The parsed command line: plain values, filled by parse_cli.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brivanholt/contracts/ids.hpp"
#include "selvarind/bytes/secret.hpp"
#include "selvarind/contracts/ids.hpp"

namespace brivanholtctl {

using brivanholt::contracts::ContactId;
using brivanholt::contracts::KeyChangeId;
using selvarind::contracts::IdentityId;

struct IdentityCommand {
    struct Create {
        bool operator==(const Create&) const = default;
    };
    struct Show {
        bool operator==(const Show&) const = default;
    };
    std::variant<Create, Show> command;
    bool operator==(const IdentityCommand&) const = default;
};

struct ContactCommand {
    struct Add {
        IdentityId identity;
        std::string signing_key;
        bool operator==(const Add&) const = default;
    };
    struct Verify {
        ContactId contact;
        std::string method;
        bool matched = false;
        std::string signing_key;
        bool operator==(const Verify&) const = default;
    };
    struct SafetyNumber {
        ContactId contact;
        std::string signing_key;
        std::string exchange_key;
        std::string context;
        bool operator==(const SafetyNumber&) const = default;
    };
    struct List {
        bool operator==(const List&) const = default;
    };
    struct ReviewKeyChange {
        KeyChangeId review;
        std::string decision;
        bool operator==(const ReviewKeyChange&) const = default;
    };
    struct Revoke {
        ContactId contact;
        std::string reason;
        bool operator==(const Revoke&) const = default;
    };
    std::variant<Add, Verify, SafetyNumber, List, ReviewKeyChange, Revoke> command;
    bool operator==(const ContactCommand&) const = default;
};

struct BundleCommand {
    struct Export {
        std::filesystem::path out;
        std::optional<std::int64_t> expires_in;
        bool operator==(const Export&) const = default;
    };
    struct Import {
        std::filesystem::path file;
        std::string exporter_key;
        bool operator==(const Import&) const = default;
    };
    std::variant<Export, Import> command;
    bool operator==(const BundleCommand&) const = default;
};

struct Decide {
    IdentityId identity;
    std::string risk;
    bool operator==(const Decide&) const = default;
};

using CliCommand = std::variant<IdentityCommand, ContactCommand, BundleCommand, Decide>;

// Moved, never copied: it holds the passphrase.
struct Cli {
    std::filesystem::path store;
    std::optional<selvarind::bytes::Secret<std::string>> passphrase;
    bool json = false;
    bool yes = false;
    CliCommand command;
};

// What the parser answers instead of a Cli: help or version (status 0, on
// standard output) or a usage error (status 2, on standard error).
struct ParseExit {
    int status = 2;
    std::string out;
    std::string err;
};

// args: the process arguments after the program name. env_passphrase: the
// value of BRIVANHOLT_PASSPHRASE, absent when the variable is unset; taken
// over when no --passphrase is given, else wiped. No copy of the passphrase
// outlives the call but the one in the Cli.
std::expected<Cli, ParseExit> parse_cli(const std::vector<std::string>& args,
                                        std::optional<selvarind::bytes::Secret<std::string>> env_passphrase);

}  // namespace brivanholtctl
