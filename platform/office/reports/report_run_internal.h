// One run of a report: its layout printed over its pipelines into drawn pages.
#pragma once

#include <string>
#include <vector>

#include "platform/db/field.h"
#include "platform/office/reports/drawn_page.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

class TReport;

class TReportRun {
 public:
  // Runs `report`'s layout with its pipelines (the run's data views open) and handlers.
  // Raises EReportError for a pipeline the layout names that is not there.
  static std::vector<TDrawnPage> Run(TReport& report);
};

namespace reports_internal {

// The text a field prints: empty for null; dates and times in `formats` (short date, long time;
// `display_format` as a FormatDateTime mask when given); numbers through `display_format` as a
// FormatFloat mask when given; anything else as the field shows it.
std::string FieldText(const TField* field, const std::string& display_format,
                      const FormatSettings& formats);

// A field read as a flag: a Boolean field's value, else true when its text is "True", "Yes",
// "Y", "T" or "1" (any case). Null and missing fields are false.
bool FieldIsTrue(const TField* field);

}  // namespace reports_internal
}  // namespace dorvik
