// The report template format: a report's layout as XML text (UTF-8), versioned. The format is
// described element by element in template_format.md beside this file.
#pragma once

#include <string>
#include <string_view>

#include "platform/office/reports/report_components.h"

namespace dorvik {

// The format version this code writes; it reads this one and every earlier one.
inline constexpr int kReportTemplateVersion = 1;

// Reads a template. Raises EReportError naming the line and what is wrong when `bytes` are not a
// well-formed template of a version this code reads (unknown elements or properties, bad values,
// two bands of one kind in a body, two parts of one name).
TReportLayout ReadReportTemplate(std::string_view bytes);

// Writes `layout` as a template of version kReportTemplateVersion. Reading the result gives the
// same layout back.
std::string WriteReportTemplate(const TReportLayout& layout);

}  // namespace dorvik
