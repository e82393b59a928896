// The temporary documents of the visit report being created or edited (in TempDocs/), and which
// report each one was last written for. The data module writes a stored report's document there
// when the report goes into editing; the visit report window writes a new report's. A save
// stores a file only into the report it was written for, so a file left by another report never
// becomes this one's document. GUI thread only.
#pragma once

#include <string>

namespace dorvik {

inline constexpr char kVisitReportWordFile[] = "Visit Report.docx";
inline constexpr char kVisitReportBuiltInFile[] = "Visit Report.zbd";

// Notes that the temporary file `file_name` now holds the document of `visit_id` (an empty id:
// of no report).
void NoteVisitReportDocument(const std::string& file_name, const std::string& visit_id);
// The VisitID the file was last written for; empty when none.
std::string VisitReportDocumentOwner(const std::string& file_name);

}  // namespace dorvik
