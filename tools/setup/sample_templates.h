#pragma once
// The templates the sample data's demo uses beside the installation's own: the sales meeting's
// report of an opportunity (SalesMeeting/Sales Meeting/Opportunity.rtm, in the report layer's
// template format over the pipeline "Opportunities") and a Word template of a visit report
// (VisitTemplates/Sample Visit Report Template.docx, one labelled line for each of the 19 columns
// of the visit report's merge file).

#include <string>
#include <vector>

namespace dorvik::setup {

inline constexpr char kSampleMeetingTemplate[] = "SalesMeeting/Sales Meeting/Opportunity.rtm";
inline constexpr char kSampleVisitTemplate[] = "VisitTemplates/Sample Visit Report Template.docx";

// Writes the templates under the program folder `root` (with its trailing '/'; its folders made
// already); a file that is there already stays as it is. Returns the paths written, relative to
// `root`. Raises EOSError or EDocxError when one cannot be written.
std::vector<std::string> WriteSampleTemplates(const std::string& root);

}  // namespace dorvik::setup
