#pragma once
// The pieces of the contact commands that are worth having on their own: the
// texts of the library errors they report and the two forms of a listed
// contact. The command arms themselves are declared in commands.hpp.
#include <string>

#include "brivanholt/contracts/records.hpp"
#include "brivanholt/graph/graph_error.hpp"
#include "brivanholt/safety/safety.hpp"
#include "selvarind/json/value.hpp"

namespace brivanholtctl {

std::string graph_error_text(brivanholt::graph::GraphError error);
std::string safety_error_text(brivanholt::safety::SafetyError error);

// {"contact", "identity", "trust_state", "verified_at"}: the record's own
// contact id, the full identity id, the state's display name and the last
// verification instant or null.
selvarind::json::Value contact_json(const brivanholt::contracts::ContactRecord& contact);

// The contact id, the state's display name and "identity " with the
// redacted identity id, separated by two spaces.
std::string contact_line(const brivanholt::contracts::ContactRecord& contact);

}  // namespace brivanholtctl
