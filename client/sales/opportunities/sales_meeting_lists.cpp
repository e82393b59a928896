/*
 * Builds the SQL text of the meeting lists; nothing here runs a statement or keeps state between
 * calls. MeetingListSql picks a builder by list, and the builder switches on the filter kind,
 * because an employee, a region and a report type each need a different condition.
 * SingleReportType stands apart from this path and works on the ReportType value of one record.
 */
#include "client/sales/opportunities/sales_meeting_lists.h"

#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

constexpr char kOpportunityColumns[] =
    "Select LastVisit,AccountName,QuotedPriceValue,ExpPriceValue,OpportunityID,ReportType From "
    "Opportunities Where ";
constexpr char kProjectColumns[] =
    "Select ProjectID,StartDate,EnteredBy,ProjectName,Status,AccountNo,AccountName,ReportType "
    "From Projects Where ";
// Unlike the two constants above, this one stops before the Where, so each branch that uses it has
// to add " Where" with its leading space.
constexpr char kForecastColumns[] =
    "Select Distinct ForecastID,Date,Company,Description,Qty,NetSalesPrice,ReportType From "
    "Forecast";

std::string Opportunities(const TMeetingFilter& f) {
  const std::string v = QuotedStr(f.value);
  switch (f.kind) {
    case TMeetingFilterKind::kEmployee:
      return std::string(kOpportunityColumns) + "EnteredBy = " + v +
             " AND RecordState <> 'Deleted Record' AND LostOpportunity <> TRUE And "
             "WonOpportunity <> TRUE AND ReportType <> '' AND ReportType <> 'Not Assigned' Order "
             "By LastVisit Descending";
    // The region is a column of Accounts, so the rows reach it through AccountNo. Both joins are
    // inner: an opportunity whose account is missing, or whose account's region is not in Regions,
    // drops out of the list.
    case TMeetingFilterKind::kRegion:
      return "Select O.LastVisit,O.AccountName,O.QuotedPriceValue,O.ExpPriceValue,O.OpportunityID,"
             "O.ReportType From Opportunities O Join Accounts A On O.AccountNo = A.AccountNo Join "
             "Regions R On A.Region = R.Region Where A.Region = " +
             v +
             " AND O.RecordState <> 'Deleted Record' AND O.LostOpportunity <> TRUE And "
             "O.WonOpportunity <> TRUE AND ReportType <> '' AND ReportType <> 'Not Assigned' "
             "Order By LastVisit Descending";
    case TMeetingFilterKind::kReportType:
      if (f.value == "View All") {
        return std::string(kOpportunityColumns) +
               "ReportType <> '' AND ReportType <> 'Not Assigned' AND LostOpportunity <> TRUE AND "
               "RecordState <> 'Deleted Record' Order By LastVisit Descending";
      }
      // ReportType can hold several types, each ending in a slash, so the match is on a part of
      // the text: "Weekly" becomes Like '%Weekly%' and finds both "Weekly/" and "Weekly/Monthly/".
      // "Not Assigned" contains none of the three type names, so it needs no condition of its own
      // here.
      return std::string(kOpportunityColumns) + "ReportType Like " +
             QuotedStr("%" + f.value + "%") +
             " AND RecordState <> 'Deleted Record' AND LostOpportunity <> TRUE Order By LastVisit "
             "Descending";
  }
  return {};
}

std::string Projects(const TMeetingFilter& f) {
  const std::string v = QuotedStr(f.value);
  switch (f.kind) {
    case TMeetingFilterKind::kEmployee:
      return std::string(kProjectColumns) + "EnteredBy = " + v +
             " AND RecordState <> 'Deleted Record' AND ReportType <> '' AND ReportType <> 'Not "
             "Assigned' Order By StartDate Descending";
    case TMeetingFilterKind::kRegion:
      return "Select  P.ProjectID, P.StartDate, P.EnteredBy, P.ProjectName, P.Status, "
             "P.AccountNo, P.AccountName,ReportType From Projects P JOIN Accounts A On P.AccountNo "
             "= A.AccountNo JOIN Regions R On A.Region = R.Region Where A.Region = " +
             v +
             " AND P.RecordState <> 'Deleted Record' AND P.ReportType <> '' AND P.ReportType <> "
             "'Not Assigned' Order By P.StartDate Descending";
    case TMeetingFilterKind::kReportType:
      // "View All" is a choice of the window and not a stored type; searched for as text it would
      // be matched literally, so it gets its own condition that accepts any assigned type.
      if (f.value == "View All") {
        return std::string(kProjectColumns) +
               "ReportType <> '' AND ReportType <> 'Not Assigned' AND RecordState <> 'Deleted "
               "Record' Order By StartDate Descending";
      }
      return std::string(kProjectColumns) + "ReportType Like " + QuotedStr("%" + f.value + "%") +
             " AND RecordState <> 'Deleted Record' Order By StartDate Descending";
  }
  return {};
}

std::string Forecasts(const TMeetingFilter& f) {
  switch (f.kind) {
    case TMeetingFilterKind::kEmployee:
      // Compares user_name where the other two builders compare value, so an employee filter must
      // carry both fields to serve all three lists.
      return std::string(kForecastColumns) + " Where EnteredBy = " + QuotedStr(f.user_name) +
             " AND RecordState <> 'Deleted Record' AND ReportType <> '' AND ReportType <> 'Not "
             "Assigned' ORDER BY Date";
    case TMeetingFilterKind::kRegion:
      // Forecast rows are joined to accounts by company name, not by number, so a company spelled
      // differently from its AccountName is left out. Distinct folds the identical rows that arise
      // when several accounts in the region share a name.
      return "Select Distinct F.ForecastID,F.Date,F.Company,F.Description,F.Qty,F.NetSalesPrice,"
             "F.ReportType From Forecast F  JOIN Accounts A On F.Company = A.AccountName  JOIN "
             "Regions R On A.Region = R.Region Where A.Region = " +
             QuotedStr(f.value) +
             " AND F.RecordState <> 'Deleted Record' AND F.ReportType <> '' AND F.ReportType <> "
             "'Not Assigned' ORDER BY F.Date";
    case TMeetingFilterKind::kReportType:
      if (f.value == "View All") {
        return std::string(kForecastColumns) +
               "  Where ReportType <> '' AND ReportType <> 'Not Assigned' AND RecordState <> "
               "'Deleted Record' ORDER BY Date";
      }
      return std::string(kForecastColumns) + "  Where ReportType Like " +
             QuotedStr("%" + f.value + "%") + " AND RecordState <> 'Deleted Record' ORDER BY Date";
  }
  return {};
}

}  // namespace

std::string MeetingListSql(TMeetingList list, const TMeetingFilter& filter) {
  switch (list) {
    case TMeetingList::kOpportunities:
      return Opportunities(filter);
    case TMeetingList::kProjects:
      return Projects(filter);
    case TMeetingList::kForecasts:
      return Forecasts(filter);
  }
  // Reached only by a value outside the enumerators; the caller then gets an empty statement.
  return {};
}

// Compares the whole text, slash included: "Weekly/Monthly/" gives an empty result, and so does
// "Weekly" without its slash.
std::string SingleReportType(const std::string& report_type) {
  if (report_type == "Weekly/") return "Weekly";
  if (report_type == "Monthly/") return "Monthly";
  if (report_type == "Sales Meeting/") return "Sales Meeting";
  return {};
}

}  // namespace dorvik
