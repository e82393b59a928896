// The SELECT statements of the account history's eleven tabs: one builder per tab, each a pure
// function of the scope record. The texts are what the servers have always been sent (their
// doubled blanks and mixed "from"/"From" included) and must stay byte for byte as they are; every
// value is inlined as a quoted literal with inner quotes doubled (q()), so no value can change
// what a statement does.
//
// Statement choice, the same for every tab: a contact number set gives the contact statement;
// otherwise an employee name set gives the employee statement (its combined form, the employee
// within the chosen account, when "Alone" is off and an account is set; otherwise its alone form);
// otherwise the account statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

enum class THistoryToDoStatus { kPending = 0, kCompleted = 1, kAll = 2 };

struct HistoryScope {
  std::string account_no;     // AccountNo of the chosen account; empty when none
  std::string contact_no;     // ContactNo of the chosen contact; empty when none
  std::string employee_name;  // FullName of the chosen employee; empty when none
  bool alone = true;
  bool include_subsidiaries = false;
  THistoryToDoStatus todo_status = THistoryToDoStatus::kPending;
  bool outstanding_only = false;
  bool lost_only = false;
  bool won_only = false;
  // ContactNo of the rows of the contact list, in list order (the Activity Log's combined
  // employee statement without subsidiaries reads it).
  std::vector<std::string> contact_list;
  TDateTime today = 0;
  std::string sql_date_mask = "yyyy-mm-dd";
};

// The value in single quotes with every inner single quote doubled.
std::string q(std::string_view value);

// Each returns the statement of its tab for the scope. BuildActivityLogHistorySql returns an
// empty text when the combined employee statement without subsidiaries meets an empty contact
// list: the caller then shows an empty list and sends nothing.
std::string BuildActivityLogHistorySql(const HistoryScope& scope);
std::string BuildToDoHistorySql(const HistoryScope& scope);
std::string BuildQuoteHistorySql(const HistoryScope& scope);
std::string BuildProjectHistorySql(const HistoryScope& scope);
std::string BuildProjectActivityHistorySql(const HistoryScope& scope);
std::string BuildCampaignHistorySql(const HistoryScope& scope);
std::string BuildOpportunityHistorySql(const HistoryScope& scope);
std::string BuildSentEmailHistorySql(const HistoryScope& scope);
std::string BuildReceivedEmailHistorySql(const HistoryScope& scope);
std::string BuildWordDocHistorySql(const HistoryScope& scope);
std::string BuildVisitReportHistorySql(const HistoryScope& scope);

}  // namespace dorvik
