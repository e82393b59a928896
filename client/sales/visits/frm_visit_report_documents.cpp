// The visit report window's documents: made for a new report (from a template, or blank), the
// merge file of the report's values, a stored document opened again, and the temporary file
// stored back into the report it belongs to.
#include <QAction>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/visit_report_temp_docs.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/visits/frm_visit_report.h"
#include "client/sales/visits/visit_report_files.h"
#include "platform/office/documents/office_conversion.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

constexpr char kOptions[] = "VisitReportOptions";
constexpr char kNotInserting[] =
    "You are not in insert mode at the moment\rPlease press the New Record button to create a new "
    "Report";
constexpr char kNoVisit[] = "A valid Visit Report has not been found so a Report can not be made";
constexpr char kMergeFileFailed[] =
    "An error occured while creating the Visit Report Mail Merge file";
constexpr char kNoWordForCreate[] =
    "Unable to load the MS Word application needed for this function\rIf you do not have MS Word "
    "installed on your computer, you can use the built in word processor for your visit reports "
    "by checking the box";
constexpr char kNoWordForOpen[] =
    "Unable to load the MS Word application needed for this function\rMake sure you have MS Word "
    "installed on your computer";
constexpr char kBuiltInUnreadable[] =
    "Unable to open the selected Visit Report with the built in Word Processor, as it could be an "
    "unknown format\rYou could try opening the Report using MS Word by unchecking the box at the "
    "bottom of the window";
constexpr char kNoDocument[] =
    "There is no document for this Visit Report yet\rPlease use the create button to make one "
    "before saving";

// When a file was last written, to tell whether the word processor saved it.
std::optional<std::filesystem::file_time_type> WrittenAt(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return time;
}

}  // namespace

// ==== Writer and templates =====================================================================

std::string TfrmVisitReport::GetWordTemplate() {
  return TRegIniFile().ReadString(kOptions, "MSWordTemplate", "");
}

std::string TfrmVisitReport::GetBuiltInTemplate() {
  return TRegIniFile().ReadString(kOptions, "BuiltInTemplate", "");
}

void TfrmVisitReport::ReadBuiltInWriterChoice() {
  chkBuiltInWriter->setChecked(TRegIniFile().ReadBool(kOptions, "UseMSWordForReports", false));
}

void TfrmVisitReport::WriteBuiltInWriterChoice() {
  TRegIniFile().WriteBool(kOptions, "UseMSWordForReports", chkBuiltInWriter->isChecked());
}

void TfrmVisitReport::chkBuiltInWriterClick() { WriteBuiltInWriterChoice(); }

std::string TfrmVisitReport::DocumentPath() const {
  return GetTempDocsFolder() +
         (chkBuiltInWriter->isChecked() ? kVisitReportBuiltInFile : kVisitReportWordFile);
}

// ==== Creating =================================================================================

void TfrmVisitReport::cmdCreateNewVisitReportClick() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  if (visits.State() == dsEdit) SaveIfEditing();
  if (visits.State() != dsInsert) {
    SalesInform(kNotInserting);
    return;
  }
  // The title and date typed so far belong in the document's values.
  CommitBoxes({txtDateEntered, txtVisitTitle});
  if (chkBuiltInWriter->isChecked()) {
    CreateVisitReportInBuiltInWriter(GetBuiltInTemplate());
  } else {
    CreateVisitReportInWord(GetWordTemplate());
  }
}

bool TfrmVisitReport::WriteMergeFileOrTell(const std::string& visit_id) {
  if (visit_id.empty()) {
    SalesInform(kNoVisit);
    return false;
  }
  if (!WriteVisitReportMergeFile(visit_id)) {
    SalesInform(kMergeFileFailed);
    return false;
  }
  return true;
}

void TfrmVisitReport::CreateVisitReportInWord(const std::string& template_path) {
  const std::string visit_id = CurrentText(dm_.cdsVisitReport, "VisitID");
  if (!WriteMergeFileOrTell(visit_id)) return;
  std::optional<TDocxDocument> document;
  try {
    document = MakeVisitReportDocument(template_path, GetVisitReportCsvPath());
  } catch (const EOfficeMissing& e) {
    SalesInform(e.what());
    return;
  }
  const std::string path = GetTempDocsFolder() + kVisitReportWordFile;
  document->SaveToFile(path);
  NoteVisitReportDocument(kVisitReportWordFile, visit_id);
  OpenWrittenDocument(path, kNoWordForCreate);
}

void TfrmVisitReport::CreateVisitReportInBuiltInWriter(const std::string& template_path) {
  const std::string visit_id = CurrentText(dm_.cdsVisitReport, "VisitID");
  const std::string path = GetTempDocsFolder() + kVisitReportBuiltInFile;
  const auto before = WrittenAt(path);
  const std::string load = FileExists(template_path) ? template_path : std::string();
  ShowWordProcessor(path, load, false);
  // Only a document the word processor saved now is this report's.
  const auto after = WrittenAt(path);
  if (after && after != before && !visit_id.empty()) {
    NoteVisitReportDocument(kVisitReportBuiltInFile, visit_id);
  }
}

bool TfrmVisitReport::ShowWordProcessor(const std::string& path, const std::string& load,
                                        bool load_errors) {
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmWordProcessor", this));
  form->setProperty("DocumentFile", QString::fromStdString(path));
  form->setProperty("SaveInPlace", true);
  // The document has one place: the temporary file the report's save stores.
  if (auto* save_as = form->findChild<QAction*>(QStringLiteral("actSaveAS"))) {
    save_as->setEnabled(false);
  }
  if (!load.empty()) {
    auto* editor = form->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
    try {
      if (editor == nullptr) throw Exception("The word processor has no editor");
      LoadRichTextFile(load, *editor->document());
      editor->document()->setModified(false);
    } catch (const std::exception&) {
      if (load_errors) {
        SalesInform(kBuiltInUnreadable);
        return false;
      }
    }
  }
  form->SetWindowState(wsNormal);
  form->ShowModal();
  return true;
}

// ==== The merge file ===========================================================================

std::string TfrmVisitReport::BuildMergeDataSql(const std::string& account_no,
                                               const std::string& contact_no) {
  return VisitReportMergeDataSql(account_no, contact_no);
}

std::vector<std::string> TfrmVisitReport::BuildVisitReportMergeRow() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  std::vector<std::string> values;
  values.push_back(CurrentText(visits, "Title"));
  values.push_back(CurrentText(visits, "EnteredBy"));
  const TField& entered = visits.FieldByName("DateEntered");
  values.push_back(entered.IsNull() ? std::string() : DateToStr(entered.AsDateTime()));
  const std::string account_no = CurrentText(visits, "AccountNo");
  const std::string contact_no = CurrentText(visits, "ContactNo");
  TRelayClientDataSet& live = dm_.cdsLiveQuery;
  {
    TCursorGuard wait(TCursor::crSQLWait);
    live.Close();
    live.SetSQL(BuildMergeDataSql(account_no, contact_no));
    live.Open();
  }
  // A contact or account not found gives empty values; a report without a contact has no
  // contact values to give.
  const bool found = !live.IsEmpty();
  for (const char* column : kVisitReportAccountColumns) {
    values.push_back(found ? live.FieldByName(column).AsString() : std::string());
  }
  for (const char* column : kVisitReportContactColumns) {
    values.push_back(found && !contact_no.empty() ? live.FieldByName(column).AsString()
                                                  : std::string());
  }
  return values;
}

bool TfrmVisitReport::WriteVisitReportMergeFile(const std::string& visit_id) {
  try {
    // The values are always the current report's: the one the document is made for.
    if (visit_id.empty() || visit_id != CurrentText(dm_.cdsVisitReport, "VisitID")) return false;
    const std::string path = GetVisitReportCsvPath();
    // A merge file another program holds and this user cannot read is not written over.
    if (FileExists(path) && !std::ifstream(path).is_open()) return false;
    // Customer data in a shared folder: private to the user.
    WriteFileReplacing(path, VisitReportMergeFileText(BuildVisitReportMergeRow()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ==== Storing and opening ======================================================================

bool TfrmVisitReport::StoreVisitReportDocument() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  const std::string name =
      chkBuiltInWriter->isChecked() ? kVisitReportBuiltInFile : kVisitReportWordFile;
  const std::string path = GetTempDocsFolder() + name;
  const std::string visit_id = CurrentText(visits, "VisitID");
  // The temporary file is stored only into the report it was written or created for: a file
  // left by another report is not this one's document.
  if (!FileExists(path) || visit_id.empty() || VisitReportDocumentOwner(name) != visit_id) {
    SalesInform(kNoDocument);
    return false;
  }
  visits.FieldByName("Template").SetAsString(ReadFileBytes(path));
  return PostShowingRefusal(visits);
}

void TfrmVisitReport::OpenVisitReportDocument() {
  TRelayClientDataSet& visits = dm_.cdsVisitReport;
  if (IsEditing(visits) || !visits.Active() || visits.IsEmpty()) return;
  SuspendDataModuleTimers();
  chkBuiltInWriter->setChecked(!visits.FieldByName("OpenWithWord").AsBoolean());
  // Editing makes the data module load the report with its document and write it to the
  // temporary file of its kind.
  visits.Edit();
  ReportState();
  if (chkBuiltInWriter->isChecked()) {
    OpenVisitReportInBuiltInWriter();
  } else {
    OpenVisitReportInWord();
  }
}

void TfrmVisitReport::OpenVisitReportInWord() {
  if (!WriteMergeFileOrTell(CurrentText(dm_.cdsVisitReport, "VisitID"))) return;
  const std::string path = GetTempDocsFolder() + kVisitReportWordFile;
  // The merge fields show this report's values as they are now; an old .doc opens as it is.
  RefreshVisitReportDocument(path, GetVisitReportCsvPath());
  OpenWrittenDocument(path, kNoWordForOpen);
}

void TfrmVisitReport::OpenVisitReportInBuiltInWriter() {
  const std::string path = GetTempDocsFolder() + kVisitReportBuiltInFile;
  ShowWordProcessor(path, path, true);
}

}  // namespace dorvik
