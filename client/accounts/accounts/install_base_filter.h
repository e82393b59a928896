// The filters of an account's install base by product group and product type: the statement
// and its one-off open on the install-base dataset. The account window runs them; so does the
// filters' benchmark.
#pragma once

#include <string>

#include "relay/client_dataset.h"

namespace dorvik {

// The install-base rows of `account_no` whose product is in `group` and/or of `type` (either may
// be empty, not both), joined to Products on the part number; every value goes in quoted.
std::string InstallBaseFilterSql(const std::string& account_no, const std::string& group,
                                 const std::string& type);

// Opens `rows` on `sql` under the hourglass and puts the dataset's own text and parameter values
// back at once, the filtered rows staying open, also when the open fails (its error is raised).
void OpenInstallBaseFiltered(TRelayClientDataSet& rows, const std::string& sql);

}  // namespace dorvik
