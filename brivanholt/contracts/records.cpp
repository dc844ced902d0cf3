#include "brivanholt/contracts/records.hpp"

namespace brivanholt::contracts {

RevocationSignable RevocationSignable::of(const RevocationRecord& record) {
    return {record.contract_version, record.revocation_id, record.subject_type, record.subject_id,
            record.reason,           record.created_by,    record.created_at,   record.expires_at};
}

json::Value to_value(const RevocationSignable& view) { return json::to_value(view); }

}  // namespace brivanholt::contracts
