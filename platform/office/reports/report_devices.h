// The devices drawn pages go to besides the preview: a PDF file and a printer.
#pragma once

#include <string>
#include <vector>

#include "platform/office/reports/drawn_page.h"
#include "platform/ui/dialogs.h"

namespace dorvik {

// Writes the pages as a PDF file (mode 0600), each on paper of its own size. The file is replaced
// whole or not at all. Raises EReportError when there are no pages or the file cannot be written.
void WritePdf(const std::vector<TDrawnPage>& pages, const std::string& path);

// Prints the pages as `choice` says (printer, copies, page range; to a PDF file when
// PrintToFile). Raises EReportError when the printer cannot be used.
void PrintPages(const std::vector<TDrawnPage>& pages, const TPrintDialog& choice,
                const std::string& document_name);

}  // namespace dorvik
