/*
 * Builds a revocation's signed value from its record's covered fields.
 */
#include "brivanholt/contracts/records.hpp"

namespace brivanholt::contracts {

json::Value to_value(const RevocationSignable& view) { return json::covered_value(view.record); }

}  // namespace brivanholt::contracts
