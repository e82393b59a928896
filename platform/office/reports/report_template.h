// The report template format: a report's layout as XML text (UTF-8), versioned. The format is
// described element by element in template_format.md beside this file.
#pragma once

#include <string>
#include <string_view>

#include "platform/office/reports/report_components.h"

namespace dorvik {

// The newest format version: this code reads it and every earlier one. Version 2 brought
// calculations, regions, bar codes, charts, data-aware rich text and groups kept together.
inline constexpr int kReportTemplateVersion = 2;

// Reads a template. Raises EReportError naming the line and what is wrong when `bytes` are not a
// well-formed template of a version this code reads (unknown elements or properties, bad values,
// two bands of one kind in a body, two parts of one name).
TReportLayout ReadReportTemplate(std::string_view bytes);

// Writes `layout` as a template of the oldest version that holds everything in it (so that a
// layout without the newer parts stays readable by older programs). Reading the result gives
// the same layout back.
std::string WriteReportTemplate(const TReportLayout& layout);

}  // namespace dorvik
