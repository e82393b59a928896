// Contact Word documents: a letter to a contact made from a template of the program folder's
// ContactDocs/ with the contact's and its account's data filled in, kept in ContactDocs.WordDoc
// and reopened (merged again with the data as it is now) from any machine. The word processor is
// platform/office/documents (.docx read and written here) and the desktop's program, which gets
// the document through the data module's OpenDocument.
//
// Files under the program folder:
//   ContactDocs/<template>          the templates (.docx; a .doc is converted by LibreOffice)
//   ContactDocs/ContactDoc.docx     the new blank template "Design Word Templates" makes
//   ActualDocs/Contact Doc.docx     the working copy: what "Save && Close" stores in WordDoc
//   TempDocs/ContactDocMerge.csv    the merge data: a header line and one record, CR LF
//
// The working copy is never replaced while the desktop's word processor holds it open, nor,
// without asking, while it holds changes that no row stores (the user's edits since it was
// last written or stored here).
//
// Everything runs on the GUI thread; messages have the caption "Dorvik" and the information
// icon unless said otherwise.
#pragma once

#include <string>

#include "platform/office/documents/docx_document.h"

namespace dorvik {

class TdmDbiSoloDorvik;

std::string ContactMergeFilePath();       // TempDocs/ContactDocMerge.csv
std::string ContactDocWorkingCopyPath();  // ActualDocs/Contact Doc.docx
std::string NewContactTemplatePath();     // ContactDocs/ContactDoc.docx

// The header line of the merge data file (without its line end).
extern const char kContactMergeHeader[];
// "Unable to load the MS Word application needed for this function\r...": the desktop cannot
// take a document.
extern const char kWordApplicationMissing[];

// A Word template's document: a .docx as it is, anything else converted by LibreOffice first.
// Raises EOSError (unreadable), EOfficeMissing / EOfficeConversionError (no suite, failed
// conversion) or EDocxError (not a document).
TDocxDocument LoadWordTemplate(const std::string& path);

// True for a name ending in ".doc" or ".docx", letter case ignored.
bool IsWordDocumentName(const std::string& name);
// As IsWordDocumentName; false after "The field you selected is not a valid MS Word
// document\r...".
bool CheckWordDocumentName(const std::string& name);

// Writes the merge data file from the current rows of cdsAccounts and cdsContacts (every comma
// in a value becomes a blank; values are not quoted); with `contact_found` false the five
// contact values are one blank each. On any error: "Unable to create the contact CSV file needed
// for the template merge\r..." and false.
bool WriteContactMergeFile(TdmDbiSoloDorvik& dm, bool contact_found = true);

enum class TWordOutcome {
  kDone,
  kFailed,   // nothing said yet: the caller gives its own message
  kStopped,  // a message said why, or the user chose to stop
};

enum class TTemplateUse { kMakeDocument, kDesignTemplate };

// The template ContactDocs/<name> in the word processor. Designing: the merge file is written
// and the template itself opens. Making a document: the template (a .doc converted first) is
// filled from the merge file's record and written as the working copy, which opens. A name that
// is no .doc or .docx: "The field you selected is not a valid MS Word document\r..." (kStopped);
// no LibreOffice for a .doc: that message, nothing written (kStopped); a desktop that cannot
// take the document: "Unable to load the MS Word application...\r..." (kFailed).
TWordOutcome OpenTemplateInWord(TdmDbiSoloDorvik& dm, const std::string& template_name,
                                TTemplateUse use);

// "Design Word Templates" without a template: makes ContactDocs/ContactDoc.docx as a blank
// document unless it exists (a template designed earlier is kept), writes the merge file and
// opens the template.
void NewTemplateInWord(TdmDbiSoloDorvik& dm);

// The history's check before reopening a row: its template ContactDocs/<file_name> must still
// exist ("Unable to find the Word template associated with this entry\r...") and be a Word
// document. False after the message.
bool ContactTemplateUsable(const std::string& file_name);

// Reopens the stored document of that ContactDocs row, merged again: the account becomes
// current, its contacts are listed and the contact located (the five contact values blank when
// it is not there); the working copy gets the stored bytes with the merge fields refreshed (the
// user's text stays) and opens. A working copy that cannot be replaced or written stops with its
// message. Stored bytes that are no .docx open as they are, unmerged, from a private copy. The
// SQL text of cdsContactDocs is put back on every path. Errors of the merge pass to the caller.
void OpenContactDocInWord(TdmDbiSoloDorvik& dm, const std::string& doc_id,
                          const std::string& account_no, const std::string& contact_no);

// The working copy's bytes to store in a row, or an empty result with the reason it cannot be
// stored: missing, or still open in the word processor.
struct TWorkingCopy {
  bool ok = false;
  std::string bytes;
};
TWorkingCopy ReadWorkingCopyForStoring();
// Notes that the working copy's bytes are now stored in a row.
void WorkingCopyStored(const std::string& bytes);

}  // namespace dorvik
