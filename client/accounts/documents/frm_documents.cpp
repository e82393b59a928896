/*
 * Shows the data module's documents dataset in a grid and moves file contents into and out of it.
 * Attaching reads a file into a new row and posts it; a double click uses the same dataset for a
 * one-row query with the contents, opens a written copy, then loads the owner's list again.
 * Because list, edits and query share one dataset, its state decides which buttons are enabled,
 * and the list's query text must be put back afterwards.
 */
#include "client/accounts/documents/frm_documents.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/os/desktop_opener.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

namespace fs = std::filesystem;

struct TColumnDef {
  const char* field;
  const char* title;  // empty: hidden
};

const TColumnDef kColumns[] = {{"DocumentName", "Document Name"},
                               {"FileName", "File Name"},
                               {"DateCreated", "Date Created"},
                               {"EnteredBy", "Entered By"},
                               {"Synchronise", "Synchronise"},
                               {"DocID", ""},
                               {"ContactNo", ""},
                               {"FilePath", ""},
                               {"Document", ""},
                               {"Update_Date", ""},
                               {"Insert_Date", ""},
                               {"IPLocation", ""}};

}  // namespace

TfrmDocuments::TfrmDocuments(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDocuments");
  SetCaption("Documents");
  setProperty("HelpContext", 3009);
  QWidget* area = ClientArea();
  dsDocuments.SetDataSet(&dm_.cdsDocuments);

  grdDocuments = NewControl<TDBGrid>(area, "grdDocuments");
  // A hidden column takes its field name as title: {"DocID", ""} gives the title "DocID" with
  // Visible false.
  for (const TColumnDef& c : kColumns) {
    TColumn& column = grdDocuments->Columns().Add(c.field, *c.title != '\0' ? c.title : c.field);
    column.Visible = *c.title != '\0';
  }
  if (TColumn* synchronise = grdDocuments->Columns().Find("Synchronise")) {
    synchronise->ReadOnly = true;
  }
  grdDocuments->SetDataSource(&dsDocuments);

  cmdAttach = NewControl<TButton>(area, "cmdAttach", "Attach Doc...");
  cmdDelete = NewControl<TButton>(area, "cmdDelete", "Delete");
  cmdSave = NewControl<TButton>(area, "cmdSave", "Save");
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetModalResult(mrOk);
  cmdClose->SetCancel(true);
  OpenDialog1.Name = "OpenDialog1";
  OpenDialog1.Options = ofHideReadOnly | ofFileMustExist;

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdAttach);
  buttons->addWidget(cmdDelete);
  buttons->addWidget(cmdSave);
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(grdDocuments, 1);
  layout->addLayout(buttons);
  resize(640, 360);

  cmdAttach->OnClick = [this] { cmdAttachClick(); };
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };
  cmdSave->OnClick = [this] { cmdSaveClick(); };
  grdDocuments->OnDblClick = [this] { grdDocumentsDblClick(); };
  grdDocuments->OnTitleClick = [this](TColumn& column) { TitleClick(column); };
  dsDocuments.OnStateChange = [this](TDataSource&) { UpdateButtons(); };
  // OnStateChange reports later changes only, and the dataset may already be open, so the first
  // button state is set by hand.
  UpdateButtons();
}

TfrmDocuments::~TfrmDocuments() {
  // The handler captures this window, while the dataset belongs to the data module and lives on,
  // so it is cut off first.
  dsDocuments.OnStateChange = nullptr;
  // The grid is a child widget, deleted by the base class after the member dsDocuments is gone, so
  // it must let go of it here.
  grdDocuments->SetDataSource(nullptr);
}

// Attach and Delete need a dataset at rest, Save one with a pending edit or insert. In another
// state, such as closed, the three are disabled.
void TfrmDocuments::UpdateButtons() {
  const TDataSetState state = dm_.cdsDocuments.State();
  const bool browsing = state == dsBrowse;
  const bool editing = state == dsEdit || state == dsInsert;
  cmdAttach->setEnabled(browsing);
  cmdDelete->setEnabled(browsing);
  cmdSave->setEnabled(editing);
}

void TfrmDocuments::cmdAttachClick() {
  if (!OpenDialog1.Execute()) return;
  bool synchronise = true;
  if (!dm_.PersonalMode) {
    synchronise = MessageBox("Synchronise Document ?", kDorvik, TMsgIcon::Question,
                             TMsgButtons::YesNo) == mrYes;
  }
  AttachFile(OpenDialog1.FileName, synchronise);
}

void TfrmDocuments::AttachFile(const std::string& path, bool synchronise) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  std::error_code error;
  // With the error code overload a bad path gives false instead of throwing; a folder is passed
  // over as well.
  if (!fs::is_regular_file(path, error)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  TRelayClientDataSet& documents = dm_.cdsDocuments;
  // The file is read before the row is begun, so a file that cannot be opened leaves the dataset
  // untouched.
  documents.Insert();
  try {
    documents.FieldByName("Document").SetAsString(bytes.str());
    // The folder is dropped: "/home/docs/plan.pdf" is stored as "plan.pdf".
    documents.FieldByName("FileName").SetAsString(fs::path(path).filename().string());
    documents.FieldByName("ContactNo").SetAsString(ContactNo);
    documents.FieldByName("Synchronise").SetAsBoolean(synchronise);
    documents.Post();
  } catch (...) {
    // An insert left pending would keep Attach and Delete disabled, so it is cancelled before the
    // error goes on to the caller.
    if (documents.State() == dsInsert) documents.Cancel();
    throw;
  }
}

void TfrmDocuments::grdDocumentsDblClick() {
  TRelayClientDataSet& documents = dm_.cdsDocuments;
  if (!documents.Active() || documents.IsEmpty()) return;
  // Copied now because closing the dataset loses the current row; the query and the Locate below
  // need it.
  const std::string doc_id = documents.FieldByName("DocID").AsString();
  std::string file_name, contents;
  bool found = false;
  {
    const std::string kept_sql = documents.SQL();
    try {
      documents.Close();
      documents.FetchBlobs = true;
      documents.SetSQL("Select * from Documents where DocID = " + QuotedStr(doc_id) +
                       " AND RecordState <> " + QuotedStr("Deleted Record"));
      documents.Open();
      // No row comes back if the document was marked deleted since the list was loaded; then the
      // list is just refreshed.
      if (!documents.IsEmpty()) {
        found = true;
        file_name = documents.FieldByName("FileName").AsString();
        contents = documents.FieldByName("Document").AsString();
      }
    } catch (...) {
      documents.SetSQLKeepingRows(kept_sql);
      throw;
    }
    documents.SetSQLKeepingRows(kept_sql);
  }
  if (found) {
    try {
      // The stored name came from another machine: it chooses neither the folder nor what the
      // desktop runs.
      const std::string path = WriteDocumentForOpening(file_name, contents);
      TdmDbiSoloDorvik::OpenDocument(path);
    } catch (const EDocumentRefused& refused) {
      MessageBox(refused.what(), kDorvik, TMsgIcon::Warning);
    }
  }
  // The document has been dealt with by now, so a failure to reload is swallowed. Locate puts the
  // user back on the row that was clicked.
  try {
    dm_.Navigation().OpenDocumentsOfContact(ContactNo);
    documents.Locate("DocID", Variant(doc_id), 0);
  } catch (const std::exception&) {
  }
}

void TfrmDocuments::cmdDeleteClick() {
  TRelayClientDataSet& documents = dm_.cdsDocuments;
  if (!documents.Active() || documents.IsEmpty()) return;
  if (MessageBox("Are you sure you want to delete this document ?", kDorvik, TMsgIcon::Question,
                 TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  dm_.Deletions().DeleteCurrentDocument();
}

void TfrmDocuments::cmdSaveClick() {
  TRelayClientDataSet& documents = dm_.cdsDocuments;
  // Text still in the cell editor has to reach the dataset first, or Post would miss it; the state
  // is checked afterwards.
  grdDocuments->CommitEditor();
  if (documents.State() == dsEdit || documents.State() == dsInsert) documents.Post();
}

void TfrmDocuments::TitleClick(TColumn& column) {
  // One flag serves every column: a first click on File Name sorts descending, and a following
  // click on Date Created sorts ascending.
  sort_descending_ = !sort_descending_;
  SortGridColumn(*grdDocuments, column, sort_descending_);
}

}  // namespace dorvik
