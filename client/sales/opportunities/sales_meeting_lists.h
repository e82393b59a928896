// The statements of the sales meetings' three lists (opportunities, projects, forecast items
// sent to a meeting), for one filter: an employee, a region or a report type. Values are quoted
// as SQL string literals. Shared by the sales meetings window and its benchmark.
#pragma once

#include <string>

namespace dorvik {

enum class TMeetingList { kOpportunities, kProjects, kForecasts };
enum class TMeetingFilterKind { kEmployee, kRegion, kReportType };

struct TMeetingFilter {
  TMeetingFilterKind kind = TMeetingFilterKind::kEmployee;
  // The employee's full name, the region, or "Weekly", "Monthly", "Sales Meeting", "View All".
  std::string value;
  // The employee's user name (the forecast items carry it in EnteredBy); employee filter only.
  std::string user_name;
};

std::string MeetingListSql(TMeetingList list, const TMeetingFilter& filter);

// The report type a record's ReportType names alone ("Weekly/" gives "Weekly", ...), or empty
// when the value names several types or none.
std::string SingleReportType(const std::string& report_type);

}  // namespace dorvik
