// What the forecast window's views of other users' items rest on, apart from the window so that a
// benchmark can run them: the SELECT texts of a consolidated forecast, a client dataset opened
// once on another SELECT with its own text and parameters put back, the sum of a consolidated
// plan, and the overdue items.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "relay/client_dataset.h"

namespace dorvik::forecast {

// "EnteredBy = 'c' OR EnteredBy = 'b' ..." without its leading "EnteredBy = ": the quoted user
// names from the last to the first, joined by " OR EnteredBy = ".
std::string ConsolidatedConditions(const std::vector<std::string>& user_names);
// The items of these users, not deleted and not lost.
std::string ConsolidatedForecastSql(const std::vector<std::string>& user_names);
// The plan lines of these users, not deleted.
std::string ConsolidatedPlanSql(const std::vector<std::string>& user_names);

// Closes `dataset`, opens it on `sql` (after `before_open`, which may set its parameters) and puts
// its own text and parameter values back, also when opening fails (the error then passes on). The
// rows `sql` gave stay until the dataset's query is run again.
void OpenWithSql(TRelayClientDataSet& dataset, const std::string& sql,
                 const std::function<void()>& before_open = {});

// The sum of Value over every row the plan dataset shows.
Currency SumPlanValues(TDataSet& plan);

// An item is overdue when it is dated before `today` and not booked (class "B"). An item without
// a date is not.
bool IsOverdue(const TField& date, const TField& classification, TDateTime today);
// From the first item on, the dataset's cursor on the first overdue item; false when none.
bool FindOverdueItem(TDataSet& items, TDateTime today);

}  // namespace dorvik::forecast
