#pragma once
// The report templates an installation ships in Data/Reports/Templates/: Accounts.rtm (the
// account report), FilteredMailMerge1.rtm (the contacts letter) and FilteredMailMerge2.rtm (the
// search letter), in the report layer's template format, with the component names the client's
// report windows bind their handlers to.

#include <string>
#include <vector>

namespace dorvik::setup {

inline constexpr char kReportTemplateFolder[] = "Data/Reports/Templates/";

struct ShippedReportTemplate {
  const char* file_name;
  const char* text;
};

const std::vector<ShippedReportTemplate>& ShippedReportTemplates();

}  // namespace dorvik::setup
