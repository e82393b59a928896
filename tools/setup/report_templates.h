#pragma once
// The report templates an installation ships, in the report layer's template format, with the
// component names the client's report windows bind their handlers to: in Data/Reports/Templates/
// Accounts.rtm (the account report), FilteredMailMerge1.rtm (the contacts letter),
// FilteredMailMerge2.rtm (the search letter) and PriceList.rtm (the price list); in
// QuoteTemplates/ "Basic Quote Without Notes.rtm" (the printed quotation).

#include <string>
#include <vector>

namespace dorvik::setup {

inline constexpr char kReportTemplateFolder[] = "Data/Reports/Templates/";
inline constexpr char kQuoteTemplateFolder[] = "QuoteTemplates/";

struct ShippedReportTemplate {
  const char* file_name;
  const char* text;
  const char* folder = kReportTemplateFolder;  // relative to the program folder
};

const std::vector<ShippedReportTemplate>& ShippedReportTemplates();

}  // namespace dorvik::setup
