// The contact's activity hub and documents in the window registry: TfrmActivityLog,
// TfrmDocuments, TfrmContactDocs and TfrmViewContactDocs.
#pragma once

namespace dorvik {

void RegisterDocumentWindows();

}  // namespace dorvik
