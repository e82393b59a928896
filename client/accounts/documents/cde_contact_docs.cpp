/*
 * Makes, reopens and stores Word letters by filling a document's merge fields from the current
 * account and contact rows. A template or a stored document is loaded, the merge data is written
 * as a CSV file and also kept as a record, the record fills the fields, and the result becomes the
 * working copy that opens on the desktop. A digest file beside the working copy tells whether the
 * user has edited it since it was last written or stored. The merge reads whatever rows are
 * current, so callers must position the account and contact first.
 */
#include "client/accounts/documents/cde_contact_docs.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/office_conversion.h"
#include "platform/os/desktop_opener.h"
#include "platform/os/files.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

// Fifteen columns, matched to the values by position: the ten of kAccountFields, then the five of
// kContactFields. A column added, removed or moved here needs the same change there, or the values
// land under the wrong names.
const char kContactMergeHeader[] =
    "Account Name,Address 1,Address 2,Address 3,City,County,Postcode,Country,Switchboard,Fax,"
    "Salutation,First Name,Surname,Job Title,EMail Address";

const char kWordApplicationMissing[] =
    "Unable to load the MS Word application needed for this function\rMake sure you have MS Word "
    "installed on your computer";

namespace {

namespace fs = std::filesystem;

constexpr char kNotWordDocument[] =
    "The field you selected is not a valid MS Word document\rPlease re-select another file";
constexpr char kCsvFailed[] =
    "Unable to create the contact CSV file needed for the template merge\rPlease make sure that "
    "MS Word is shut down before trying again";
constexpr char kCouldNotSave[] =
    "Dorvik could not save the Contact Document to disk\rPlease make sure there is not already a "
    "document open called 'Contact Doc.DOC'";
constexpr char kUnstoredChanges[] =
    "The document 'Contact Doc.docx' holds changes that are not stored in Dorvik\rDo you want to "
    "replace it and lose those changes ?";
// The name a stored document that is no .docx is opened under.
constexpr char kStoredDocName[] = "Contact Doc.doc";

const char* const kAccountFields[] = {"AccountName", "Address1", "Address2", "Address3",    "City",
                                      "County",      "Postcode", "Country",  "Switchboard", "Fax"};
const char* const kContactFields[] = {"Salutation", "FirstName", "Surname", "JobTitle", "EMail"};

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// ---- What the working copy held when it was last written or stored here ----------------------
// A digest beside the working copy; a working copy that differs from it was changed by the user
// since, and no row holds those changes.

std::string Digest(const std::string& bytes) {
  // fromRawData wraps the bytes without copying them, which is enough because the hash is finished
  // before this expression ends. The result is 64 hex digits.
  return QCryptographicHash::hash(
             QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string DigestPath() { return GetActualDocsFolder() + ".Contact Doc.docx.stored"; }

void NoteWorkingCopy(const std::string& bytes) {
  try {
    // Replaces the earlier digest, so one note describes one working copy.
    WriteFileReplacing(DigestPath(), Digest(bytes));
  } catch (const std::exception&) {
    // Without the note the next replacement asks first: nothing is lost.
  }
}

bool HoldsUnstoredChanges(const std::string& path) {
  std::error_code error;
  // With no file there is nothing to lose, and the caller may write without asking.
  if (!fs::exists(path, error)) return false;
  try {
    return ReadFileBytes(DigestPath()) != Digest(ReadFileBytes(path));
  } catch (const std::exception&) {
    // A missing or unreadable note counts as a change, so the doubtful case ends in a question to
    // the user and not in a silent overwrite.
    return true;
  }
}

// False when the working copy must stay as it is: open in the word processor (said so), or
// holding the user's unstored changes that they chose to keep.
bool MayReplaceWorkingCopy() {
  const std::string path = ContactDocWorkingCopyPath();
  // Tested before the digest, so the user is not asked about replacing a file that cannot be
  // replaced now.
  if (IsOpenInOfficeSuite(path)) {
    Inform(kCouldNotSave);
    return false;
  }
  if (!HoldsUnstoredChanges(path)) return true;
  return MessageBox(kUnstoredChanges, kDorvik, TMsgIcon::Question, TMsgButtons::YesNo) == mrYes;
}

void WriteWorkingCopy(const std::string& bytes) {
  // The note follows the write. If the write throws, the old note still describes the old file.
  WriteFileReplacing(ContactDocWorkingCopyPath(), bytes);
  NoteWorkingCopy(bytes);
}

// ---- Merge data --------------------------------------------------------------------------------

std::string CurrentValue(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return std::string();
  return dataset.FieldByName(field).AsString();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  // Empty parts in the middle are kept but a trailing one is dropped: "a,,b" gives three parts and
  // "a,b," gives two. The header line it is used on has neither.
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Writes the merge data file; `record` gets the same record as the word processor reads from it.
// Raises on any error.
void WriteMergeData(TdmDbiSoloDorvik& dm, bool contact_found, TMergeRecord* record) {
  std::vector<std::string> values;
  for (const char* field : kAccountFields) {
    // The file has no quoting, so a comma inside a value would shift the later columns: "Unit 4,
    // Mill Lane" would fill two of them.
    values.push_back(ReplaceCommasWithSpaces(CurrentValue(dm.cdsAccounts, field)));
  }
  for (const char* field : kContactFields) {
    // When the contact was not located, the current row may be another person's, so blanks are
    // used in place of its fields.
    values.push_back(contact_found ? ReplaceCommasWithSpaces(CurrentValue(dm.cdsContacts, field))
                                   : std::string(" "));
  }
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ",";
    line += values[i];
  }
  WriteFileReplacing(ContactMergeFilePath(),
                     std::string(kContactMergeHeader) + "\r\n" + line + "\r\n");
  // Filled after the file is written, so a failed write leaves the caller's record untouched.
  if (record != nullptr) *record = TMergeRecord(Split(kContactMergeHeader, ','), values);
}

bool OpenInWord(const std::string& path) {
  return OpenWrittenDocument(path, kWordApplicationMissing);
}

}  // namespace

std::string ContactMergeFilePath() { return GetTempDocsFolder() + "ContactDocMerge.csv"; }
std::string ContactDocWorkingCopyPath() { return GetActualDocsFolder() + "Contact Doc.docx"; }
std::string NewContactTemplatePath() { return GetContactDocsFolder() + "ContactDoc.docx"; }

TDocxDocument LoadWordTemplate(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  // The content decides, not the extension: a file named .doc that holds .docx bytes is loaded
  // directly, without a conversion.
  if (TDocxDocument::IsDocx(bytes)) return TDocxDocument::FromBytes(bytes);
  // The folder and the converted file are deleted when this object goes out of scope, after the
  // return expression has loaded the document.
  QTemporaryDir folder;
  if (!folder.isValid()) throw Exception("Cannot make a temporary folder");
  const std::string converted = folder.path().toStdString() + "/template.docx";
  ConvertDocument(path, converted);
  return TDocxDocument::FromFile(converted);
}

bool IsWordDocumentName(const std::string& name) {
  // Takes the part from the last dot: "Letter.v2.DOCX" gives ".docx" and passes, while a name that
  // is just ".doc" has no extension and fails.
  const std::string ext = LowerCase(fs::path(name).extension().string());
  return ext == ".doc" || ext == ".docx";
}

bool CheckWordDocumentName(const std::string& name) {
  if (IsWordDocumentName(name)) return true;
  Inform(kNotWordDocument);
  return false;
}

bool WriteContactMergeFile(TdmDbiSoloDorvik& dm, bool contact_found) {
  try {
    WriteMergeData(dm, contact_found, nullptr);
    return true;
  } catch (const std::exception&) {
    Inform(kCsvFailed);
    return false;
  }
}

TWordOutcome OpenTemplateInWord(TdmDbiSoloDorvik& dm, const std::string& template_name,
                                TTemplateUse use) {
  if (!CheckWordDocumentName(template_name)) return TWordOutcome::kStopped;
  const std::string path = GetContactDocsFolder() + template_name;
  // Designing opens the template itself and leaves the working copy alone, so the replacement
  // check below is not needed on this path.
  if (use == TTemplateUse::kDesignTemplate) {
    if (!WriteContactMergeFile(dm)) return TWordOutcome::kStopped;
    return OpenInWord(path) ? TWordOutcome::kDone : TWordOutcome::kFailed;
  }
  // Asked before the template is loaded, so a refusal comes before any conversion is started.
  if (!MayReplaceWorkingCopy()) return TWordOutcome::kStopped;
  try {
    TDocxDocument document = LoadWordTemplate(path);
    TMergeRecord record;
    // The inner handler gives a failed merge file its own message; otherwise the error would reach
    // the general handler below and end as kFailed.
    try {
      WriteMergeData(dm, true, &record);
    } catch (const std::exception&) {
      Inform(kCsvFailed);
      return TWordOutcome::kStopped;
    }
    document.FillMergeFields(record);
    // The working copy is touched only here, after loading and filling have succeeded, so an
    // earlier failure leaves the previous one intact.
    WriteWorkingCopy(document.ToBytes());
  } catch (const EOfficeMissing& error) {
    // The two office errors are caught ahead of std::exception because they bring a text for the
    // user, hence kStopped and not kFailed.
    Inform(error.what());
    return TWordOutcome::kStopped;
  } catch (const EOfficeConversionError& error) {
    Inform(error.what());
    return TWordOutcome::kStopped;
  } catch (const std::exception&) {
    return TWordOutcome::kFailed;
  }
  return OpenInWord(ContactDocWorkingCopyPath()) ? TWordOutcome::kDone : TWordOutcome::kFailed;
}

void NewTemplateInWord(TdmDbiSoloDorvik& dm) {
  const std::string path = NewContactTemplatePath();
  std::error_code error;
  try {
    if (!fs::exists(path, error)) TDocxDocument::CreateBlank().SaveToFile(path);
  } catch (const std::exception&) {
    Inform(kWordApplicationMissing);
    return;
  }
  // The result is not used: after a failed merge file the user has seen the message and the
  // template still opens for editing.
  WriteContactMergeFile(dm);
  OpenInWord(path);
}

bool ContactTemplateUsable(const std::string& file_name) {
  std::error_code error;
  // The empty name is tested separately because the path would then be the templates folder
  // itself, which can exist.
  if (file_name.empty() || !fs::exists(GetContactDocsFolder() + file_name, error)) {
    Inform(
        "Unable to find the Word template associated with this entry\rIt could be that this "
        "template is no longer on this machine or has been renamed");
    return false;
  }
  return CheckWordDocumentName(file_name);
}

void OpenContactDocInWord(TdmDbiSoloDorvik& dm, const std::string& doc_id,
                          const std::string& account_no, const std::string& contact_no) {
  if (doc_id.empty()) return;
  TRelayClientDataSet& documents = dm.cdsContactDocs;
  // Its destructor puts back the SQL text and turns blob fetching off on every way out, the early
  // returns and exceptions included. It must be set up before SetSQL below, since it saves the
  // text that is in place at that moment.
  struct Restore {
    TRelayClientDataSet& documents;
    std::string sql;
    ~Restore() {
      documents.FetchBlobs = false;
      documents.SetSQLKeepingRows(sql);
    }
  } restore{documents, documents.SQL()};
  documents.Close();
  documents.SetSQL("Select * From ContactDocs Where ContactDocID = " + QuotedStr(doc_id));
  // Set before Open so that this fetch brings the bytes of WordDoc.
  documents.FetchBlobs = true;
  documents.Open();
  if (documents.IsEmpty()) return;
  const std::string stored = documents.FieldByName("WordDoc").AsString();

  if (!TDocxDocument::IsDocx(stored)) {
    // An old binary document (or anything else) cannot be merged here: it opens as it is.
    std::string path;
    try {
      path = WriteDocumentForOpening(kStoredDocName, stored);
    } catch (const EDocumentRefused& refused) {
      MessageBox(refused.what(), kDorvik, TMsgIcon::Warning);
      return;
    } catch (const std::exception&) {
      Inform(kCouldNotSave);
      return;
    }
    OpenInWord(path);
    return;
  }

  if (!MayReplaceWorkingCopy()) return;
  try {
    // The unmerged document goes in first. If the merge data then fails, the working copy already
    // holds this row's document and not the one before it; the merged bytes replace it at the end.
    WriteWorkingCopy(stored);
  } catch (const std::exception&) {
    // The stale file must not be merged and shown as if it were this document.
    Inform(kCouldNotSave);
    return;
  }
  TMergeRecord record;
  try {
    // The order matters: the account becomes current, its contacts are loaded, then the contact is
    // located among them. WriteMergeData reads the rows this leaves current.
    dm.Navigation().GotoAccount(account_no);
    dm.Navigation().OpenContactsOfAccount(account_no);
    const bool found =
        dm.cdsContacts.Active() && dm.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
    WriteMergeData(dm, found, &record);
  } catch (const std::exception&) {
    Inform(kCsvFailed);
    return;
  }
  TDocxDocument document = TDocxDocument::FromBytes(stored);
  document.FillMergeFields(record);
  WriteWorkingCopy(document.ToBytes());
  OpenInWord(ContactDocWorkingCopyPath());
}

TWorkingCopy ReadWorkingCopyForStoring() {
  const std::string path = ContactDocWorkingCopyPath();
  std::error_code error;
  // While the word processor has the file open, the disk may lag behind what the user sees, so its
  // bytes are not offered for storing.
  if (!fs::exists(path, error) || IsOpenInOfficeSuite(path)) return {};
  try {
    return {true, ReadFileBytes(path)};
  } catch (const std::exception&) {
    return {};
  }
}

// Pass the bytes that went into the row, not a fresh read of the file: an edit made in between
// then still differs from the note and is asked about before it is replaced.
void WorkingCopyStored(const std::string& bytes) { NoteWorkingCopy(bytes); }

}  // namespace dorvik
