/*
 * Ties four window class names to factories, so that code holding only a name can have the window
 * built. Each factory hands its owner argument to the constructor and returns the new window as a
 * pointer.
 */
#include "client/accounts/documents_registry.h"

#include "client/accounts/frm_activity_log.h"
#include "client/accounts/frm_contact_docs.h"
#include "client/accounts/frm_documents.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterDocumentWindows() {
  RegisterFormClass("TfrmActivityLog", [](QWidget* owner) { return new TfrmActivityLog(owner); });
  RegisterFormClass("TfrmDocuments", [](QWidget* owner) { return new TfrmDocuments(owner); });
  RegisterFormClass("TfrmContactDocs", [](QWidget* owner) { return new TfrmContactDocs(owner); });
  RegisterFormClass("TfrmViewContactDocs",
                    [](QWidget* owner) { return new TfrmViewContactDocs(owner); });
}

}  // namespace dorvik
