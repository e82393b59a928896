// The contact's activity hub and documents in the window registry: TfrmActivityLog,
// TfrmDocuments, TfrmContactDocs, TfrmViewContactDocs, and the word processor TfrmWordProcessor
// (also for the quotation documents and the visit reports).
#pragma once

namespace dorvik {

void RegisterDocumentWindows();

}  // namespace dorvik
