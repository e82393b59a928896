/*
 * Enters five document and activity forms in the window registry, each under its class name with a
 * factory that builds it for an owner.
 */
#include "client/accounts/documents/documents_registry.h"

#include "client/accounts/documents/frm_activity_log.h"
#include "client/accounts/documents/frm_contact_docs.h"
#include "client/accounts/documents/frm_documents.h"
#include "client/accounts/documents/frm_word_processor.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterDocumentWindows() {
  // The names must stay as they are spelled here: the activity log, for one, creates
  // "TfrmContactDocs" through this string.
  RegisterFormClass("TfrmActivityLog", [](QWidget* owner) { return new TfrmActivityLog(owner); });
  RegisterFormClass("TfrmDocuments", [](QWidget* owner) { return new TfrmDocuments(owner); });
  RegisterFormClass("TfrmContactDocs", [](QWidget* owner) { return new TfrmContactDocs(owner); });
  RegisterFormClass("TfrmViewContactDocs",
                    [](QWidget* owner) { return new TfrmViewContactDocs(owner); });
  RegisterFormClass("TfrmWordProcessor",
                    [](QWidget* owner) { return new TfrmWordProcessor(owner); });
}

}  // namespace dorvik
