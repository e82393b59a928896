/*
 * Runs the two dialogs for a contact's Word documents and the template list used by the first. In
 * the first dialog, showing inserts an unsaved row into the data module's cdsContactDocs, Send To
 * Word makes the document, and Save && Close puts the working copy's bytes into that row and posts
 * it. The save button stays disabled until Word has been handed a document, and closing with the
 * row still unposted cancels it. The second dialog runs a query through cdsLiveQuery and hands the
 * current row's keys to Word. Both dialogs work on datasets of the shared data module, so other
 * code that reopens these datasets while a dialog is up changes what it shows or saves.
 */
#include "client/accounts/documents/frm_contact_docs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <map>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

namespace fs = std::filesystem;

constexpr char kTemplateNotValid[] =
    "The template you selected is not valid\rPlease select another template from the list";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

}  // namespace

// ---- Template list ------------------------------------------------------------------------------

TTemplateComboBox::TTemplateComboBox(QWidget* parent)
    : TTemplateComboBox(GetContactDocsFolder, parent) {}

// The folder is kept as a function, not a path, so it is asked again at each fill and may give a
// different answer each time.
TTemplateComboBox::TTemplateComboBox(std::function<std::string()> folder, QWidget* parent)
    : QComboBox(parent), folder_(std::move(folder)) {
  setEditable(false);
}

// Rebuilds the list from disk and puts the choice back by its text, since positions shift as files
// come and go. A folder that cannot be opened gives an empty list instead of an exception.
void TTemplateComboBox::FillTemplates() {
  const QString chosen = currentIndex() >= 0 ? currentText() : QString();
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_(), error)) {
    // Each entry gets its own error code, so one whose kind cannot be read is left out and the
    // rest are still listed.
    std::error_code kind_error;
    if (entry.is_regular_file(kind_error) || entry.is_directory(kind_error)) {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory iteration has no defined order. The sort compares bytes, so "Zeta.doc" comes before
  // "alpha.doc".
  std::sort(names.begin(), names.end());
  clear();
  for (const std::string& name : names) addItem(QString::fromStdString(name));
  // A choice whose file has gone ends as no choice, because findText gives -1. With "b.doc" chosen
  // and "a.doc" newly added, the index moves from 0 to 1 and the choice stays "b.doc".
  setCurrentIndex(chosen.isEmpty() ? -1 : findText(chosen));
}

void TTemplateComboBox::showPopup() {
  FillTemplates();
  QComboBox::showPopup();
}

// Delete is handled here and not passed on. Clearing the choice matters to the dialog: with no
// template chosen, Design Word Templates starts a new one.
void TTemplateComboBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    setCurrentIndex(-1);
    return;
  }
  QComboBox::keyPressEvent(event);
}

// ---- New document -------------------------------------------------------------------------------

TfrmContactDocs::TfrmContactDocs(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmContactDocs");
  SetCaption("MS Word Documents");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  dsContactDocs.SetDataSet(&dm_.cdsContactDocs);

  auto* template_label =
      NewControl<QLabel>(area, "lblTemplateFiles", QStringLiteral("MS Word Template Files"));
  cboTemplateFiles = NewControl<TTemplateComboBox>(area, "cboTemplateFiles");
  template_label->setBuddy(cboTemplateFiles);
  // Binds an editor to one field of the pending row through dsContactDocs. Title is the one field
  // the user types; the other three are display only.
  auto edit = [&](const char* name, const char* field, bool read_only) {
    auto* e = NewControl<TDBEdit>(area, name);
    e->SetDataSource(&dsContactDocs);
    e->SetDataField(field);
    e->SetReadOnly(read_only);
    return e;
  };
  txtTitle = edit("txtTitle", "Title", false);
  txtAccountName = edit("txtAccountName", "AccountName", true);
  txtContactName = edit("txtContactName", "ContactName", true);
  txtDate = edit("txtDate", "Date", true);

  cmdDesignTemplates = NewControl<TButton>(area, "cmdDesignTemplates", "Design Word Templates");
  cmdSendToWord = NewControl<TButton>(area, "cmdSendToWord", "Send To Word");
  cmdSaveAndClose = NewControl<TButton>(area, "cmdSaveAndClose", "Save && Close");
  // The button closes the window by its modal result, so the click handler must set mrNone
  // whenever the save did not go through. Saving and cancelling both end in mrCancel, so an opener
  // cannot tell them apart by the result.
  cmdSaveAndClose->SetModalResult(mrCancel);
  cmdSaveAndClose->setEnabled(false);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);

  auto* fields = new QGridLayout;
  int row = 0;
  fields->addWidget(template_label, row, 0);
  fields->addWidget(cboTemplateFiles, row++, 1);
  for (auto [caption, editor] :
       {std::pair{"Title", txtTitle}, std::pair{"Account Name", txtAccountName},
        std::pair{"Contact Name", txtContactName}, std::pair{"Date", txtDate}}) {
    auto* label = new QLabel(QString::fromUtf8(caption), area);
    label->setBuddy(editor);
    fields->addWidget(label, row, 0);
    fields->addWidget(editor, row++, 1);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDesignTemplates);
  buttons->addStretch(1);
  buttons->addWidget(cmdSendToWord);
  buttons->addWidget(cmdSaveAndClose);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(fields);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(460, 240);

  cmdSendToWord->OnClick = [this] { cmdSendToWordClick(); };
  cmdSaveAndClose->OnClick = [this] { cmdSaveAndCloseClick(); };
  cmdDesignTemplates->OnClick = [this] { cmdDesignTemplatesClick(); };
  cmdCancel->OnClick = [this] { CancelPendingInsert(); };
}

// The data source is a member and is destroyed before the base class deletes the child editors, so
// they are detached first and never point at a dead source.
TfrmContactDocs::~TfrmContactDocs() {
  for (TDBEdit* e : {txtTitle, txtAccountName, txtContactName, txtDate}) e->SetDataSource(nullptr);
}

// Runs at each show event, so the contact values must be set before the window is shown; showing
// it again starts another row.
void TfrmContactDocs::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

void TfrmContactDocs::FormShow() {
  TRelayClientDataSet& documents = dm_.cdsContactDocs;
  try {
    documents.Close();
    // The condition is never true, so the query brings the table's columns without any rows, just
    // enough to insert into.
    documents.SetSQL("Select * from ContactDocs Where 1 = 2");
    documents.Open();
    documents.Insert();
    documents.FieldByName("AccountNo").SetAsString(AccountNo);
    documents.FieldByName("AccountName").SetAsString(AccountName);
    documents.FieldByName("ContactNo").SetAsString(ContactNo);
    documents.FieldByName("ContactName").SetAsString(ContactName);
  } catch (const std::exception&) {
    Inform(
        " An error occured while opening and creating a new record in the ContactDocs "
        "table\rThis module will now be closed down");
    // Without a row there is nothing to fill or save, so the dialog ends itself.
    SetModalResult(mrCancel);
  }
}

std::string TfrmContactDocs::TemplateName() const {
  if (cboTemplateFiles->currentIndex() < 0) return std::string();
  return cboTemplateFiles->currentText().toStdString();
}

bool TfrmContactDocs::CheckTitleAndTemplate() {
  TRelayClientDataSet& documents = dm_.cdsContactDocs;
  // Moves the text still in the editor into the field; otherwise a title just typed could be
  // judged empty.
  txtTitle->UpdateRecord();
  // A dataset that failed to open is also reported as a missing title, which keeps the field
  // access off a closed dataset.
  if (!documents.Active() || documents.FieldByName("Title").AsString().empty()) {
    Inform("You must put in a title for this document");
    return false;
  }
  const std::string name = TemplateName();
  std::error_code error;
  // The name is joined straight onto the folder, so the folder path must end with a separator. The
  // check is made against the disk because the file may have gone since the list was filled.
  if (name.empty() || !fs::exists(GetContactDocsFolder() + name, error)) {
    Inform(kTemplateNotValid);
    return false;
  }
  return CheckWordDocumentName(name);
}

// Success swaps the two buttons: Send To Word goes off and Save && Close comes on. Any other
// outcome swaps them back so the user can try again, but the message appears just for kFailed.
void TfrmContactDocs::cmdSendToWordClick() {
  if (!CheckTitleAndTemplate()) return;
  const TWordOutcome outcome = OpenTemplateInWord(dm_, TemplateName(), TTemplateUse::kMakeDocument);
  if (outcome == TWordOutcome::kDone) {
    cmdSendToWord->setEnabled(false);
    cmdSaveAndClose->setEnabled(true);
    return;
  }
  if (outcome == TWordOutcome::kFailed) {
    Inform("An error has occured while attempting to create the Word Document");
  }
  cmdSaveAndClose->setEnabled(false);
  cmdSendToWord->setEnabled(true);
}

// The row's state decides what a click does. On the first click the row is in dsInsert, so it is
// filled and posted. If the server refuses it, the window stays open, and the next click finds the
// row out of dsInsert with updates pending and sends it again without rereading the working copy.
void TfrmContactDocs::cmdSaveAndCloseClick() {
  if (!CheckTitleAndTemplate()) {
    SetModalResult(mrNone);
    return;
  }
  TRelayClientDataSet& documents = dm_.cdsContactDocs;
  try {
    if (documents.State() == dsInsert) {
      // Without a working copy the row would hold no document at all.
      const TWorkingCopy copy = ReadWorkingCopyForStoring();
      if (!copy.ok) throw Exception("The working copy cannot be stored");
      const std::string name = TemplateName();
      documents.FetchBlobs = true;
      documents.FieldByName("FileName").SetAsString(name);
      // Stored as an absolute path, so it does not depend on the program's current directory
      // later.
      documents.FieldByName("FilePath")
          .SetAsString(fs::absolute(GetContactDocsFolder() + name).string());
      documents.FieldByName("WordDoc").SetAsString(copy.bytes);
      documents.Post();
      // Comes after Post, so a post that throws never reports the copy as stored.
      WorkingCopyStored(copy.bytes);
    } else if (documents.Active() && documents.UpdatesPending()) {
      // The row was posted but the server refused it: it is sent again, not taken as stored.
      documents.ApplyUpdates();
    }
  } catch (const std::exception&) {
    Inform(
        "An error occured while trying to save the document to the database\rPlease make sure "
        "the document is not still open in MS Word before trying to save");
    SetModalResult(mrNone);
  }
}

// Needs no title, since no row is written: an empty choice starts a new template, a chosen one is
// opened for editing.
void TfrmContactDocs::cmdDesignTemplatesClick() {
  const std::string name = TemplateName();
  if (name.empty()) {
    NewTemplateInWord(dm_);
    return;
  }
  std::error_code error;
  if (!fs::exists(GetContactDocsFolder() + name, error)) {
    Inform(kTemplateNotValid);
    return;
  }
  OpenTemplateInWord(dm_, name, TTemplateUse::kDesignTemplate);
}

// Reached from the Cancel button and again from DoClose; the second call finds no insert pending
// and does nothing. Errors are swallowed so that they cannot keep the window from closing.
void TfrmContactDocs::CancelPendingInsert() {
  TRelayClientDataSet& documents = dm_.cdsContactDocs;
  try {
    if (documents.Active() && documents.State() == dsInsert) documents.Cancel();
  } catch (const std::exception&) {
  }
}

void TfrmContactDocs::DoClose(TCloseAction& action) {
  // Covers closing by other ways than the Cancel button. A row already posted is no longer in
  // dsInsert and is left alone.
  CancelPendingInsert();
  TForm::DoClose(action);
}

// ---- Stored documents ---------------------------------------------------------------------------

TfrmViewContactDocs::TfrmViewContactDocs(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmViewContactDocs");
  SetCaption("MS Documents");
  QWidget* area = ClientArea();
  dsLiveQuery.SetDataSet(&dm_.cdsLiveQuery);
  grdContactDocs = NewControl<TDBGrid>(area, "grdContactDocs");
  grdContactDocs->SetReadOnly(true);
  grdContactDocs->SetOptions((grdContactDocs->Options() | dgRowSelect) & ~dgEditing);
  cmdSelect = NewControl<TButton>(area, "cmdSelect", "Select");
  cmdSelect->SetDefault(true);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdSelect);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(grdContactDocs, 1);
  layout->addLayout(buttons);
  resize(620, 340);

  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  grdContactDocs->OnDblClick = [this] { cmdSelectClick(); };
}

// Detaches the grid before the data source member is destroyed, as in the other dialog.
TfrmViewContactDocs::~TfrmViewContactDocs() { grdContactDocs->SetDataSource(nullptr); }

void TfrmViewContactDocs::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

// The saved layout supplies widths alone; the columns, their order and titles are set here. A bad
// layout file therefore costs just the widths, while a failed query leaves the grid without rows
// and no message.
void TfrmViewContactDocs::FormShow() {
  try {
    TDBGridColumns& columns = grdContactDocs->Columns();
    std::map<std::string, int> widths;
    const std::string layout_file = GetDBGridsFolder() + "ContactDocs.grd";
    std::error_code error;
    if (fs::exists(layout_file, error)) {
      try {
        columns.LoadFromFile(layout_file);
        for (TColumn* column : grdContactDocs->VisibleColumns()) {
          // Widths are keyed by field name and must be collected before Clear drops the loaded
          // columns. A saved width of 140 for Title goes back to Title wherever that column stood
          // in the file.
          widths[column->FieldName] = column->Width;
        }
      } catch (const std::exception&) {
      }
    }
    columns.Clear();
    for (auto [field, title] :
         {std::pair{"Date", ""}, std::pair{"Title", ""}, std::pair{"EnteredBy", "Entered By"},
          std::pair{"FileName", "File Name"}, std::pair{"AccountName", "Account Name"},
          std::pair{"ContactName", "Contact Name"}}) {
      // An empty title means the field name serves as the heading, as for Date and Title.
      TColumn& column = columns.Add(field, *title != '\0' ? title : field);
      if (auto width = widths.find(field); width != widths.end()) column.Width = width->second;
    }
    grdContactDocs->SetDataSource(&dsLiveQuery);
    TCursorGuard wait(TCursor::crSQLWait);
    TRelayClientDataSet& query = dm_.cdsLiveQuery;
    query.Close();
    // ContactDocID, AccountNo and ContactNo are not shown in the grid but must stay in the select
    // list, because cmdSelectClick reads them from the current row.
    query.SetSQL(
        "Select ContactDocID,Date,Title,EnteredBy,FileName,AccountName,AccountNo,ContactNo,"
        "ContactName From ContactDocs Where ContactNo = " +
        QuotedStr(ContactNo) + " And RecordState <> " + QuotedStr("Deleted Record") +
        " Order By Date Descending");
    query.Open();
  } catch (const std::exception&) {
  }
}

// Serves the button and the double click alike. After a failed query, with no documents or with an
// empty key, it does nothing.
void TfrmViewContactDocs::cmdSelectClick() {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  if (!query.Active() || query.IsEmpty()) return;
  const std::string doc_id = query.FieldByName("ContactDocID").AsString();
  if (doc_id.empty()) return;
  OpenContactDocInWord(dm_, doc_id, query.FieldByName("AccountNo").AsString(),
                       query.FieldByName("ContactNo").AsString());
}

void TfrmViewContactDocs::DoClose(TCloseAction& action) {
  try {
    // Writes the layout that the next FormShow takes its widths from; a failed write is ignored so
    // the window still closes.
    grdContactDocs->Columns().SaveToFile(GetDBGridsFolder() + "ContactDocs.grd");
  } catch (const std::exception&) {
  }
  TForm::DoClose(action);
}

}  // namespace dorvik
