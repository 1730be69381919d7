// The rules' expressions (jet/rules.h) worked out by the SQL layer: a
// validation rule is bound and evaluated as a WHERE clause would be, a
// default value evaluated and converted as a literal of an INSERT.  A rule or
// default that the SQL layer cannot parse or bind is NotSupported.
#pragma once

#include <memory>

#include "jet/database.h"
#include "jet/rules.h"

namespace jet::sql {

std::unique_ptr<RuleEvaluator> MakeRuleEvaluator(int jet_version);

// Installs it on `db`.
void InstallRuleEvaluator(Database& db);

}  // namespace jet::sql
