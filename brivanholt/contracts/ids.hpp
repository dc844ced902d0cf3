#pragma once
// Identifiers of the trust records. They share the core identifier template
// but each has its own tag, so one kind is never accepted for another.
#include "selvarind/contracts/ids.hpp"

namespace brivanholt::contracts {

struct ContactIdTag {};
struct CeremonyIdTag {};
struct KeyChangeIdTag {};
struct RevocationIdTag {};
struct IntroductionIdTag {};
struct EdgeIdTag {};

using ContactId = selvarind::contracts::Identifier<ContactIdTag>;
using CeremonyId = selvarind::contracts::Identifier<CeremonyIdTag>;
using KeyChangeId = selvarind::contracts::Identifier<KeyChangeIdTag>;
using RevocationId = selvarind::contracts::Identifier<RevocationIdTag>;
using IntroductionId = selvarind::contracts::Identifier<IntroductionIdTag>;
using EdgeId = selvarind::contracts::Identifier<EdgeIdTag>;

}  // namespace brivanholt::contracts
