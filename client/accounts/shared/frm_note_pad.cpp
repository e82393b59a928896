/*
 * Edits the title and text of one note through two data-bound controls that share the caller's
 * data source. The constructor binds the field names, and the caller then supplies the source. The
 * buttons reach the dataset through that source and act on its edit state: OK posts, Cancel drops
 * the changes, and the stamp button hands the note to StampNote.
 */
#include "client/accounts/shared/frm_note_pad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

TfrmNotePad::TfrmNotePad(QWidget* owner) : TForm(owner) {
  SetName("frmNotePad");
  SetCaption("Note Pad");
  QWidget* area = ClientArea();
  auto* title_label = NewControl<QLabel>(area, "lblTitle", QStringLiteral("Title"));
  txtTitle = NewControl<TDBEdit>(area, "txtTitle");
  title_label->setBuddy(txtTitle);
  cmdAddTimeStamp = NewControl<TButton>(area, "cmdAddTimeStamp", "Date/Time Stamp");
  cmdAddTimeStamp->SetIconName("appointment-new");
  memNotes = NewControl<TDBMemo>(area, "memNotes");
  memNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long lines stay unbroken and are reached with the horizontal scroll bar.
  memNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetCancel(true);

  auto* top = new QHBoxLayout;
  top->addWidget(title_label);
  top->addWidget(txtTitle, 1);
  top->addWidget(cmdAddTimeStamp);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(cmdOK);
  bottom->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  layout->addWidget(memNotes, 1);
  layout->addLayout(bottom);
  resize(520, 380);

  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel->OnClick = [this] { cmdCancelClick(); };
  cmdAddTimeStamp->OnClick = [this] { cmdAddTimeStampClick(); };
  // Only field names are bound here; no data source is set yet.
  FormCreate();
}

// The child controls are destroyed after this body, by the base class, so they let go of the
// caller's source first.
TfrmNotePad::~TfrmNotePad() { SetDataSource(nullptr); }

void TfrmNotePad::SetDataSource(TDataSource* source) {
  txtTitle->SetDataSource(source);
  memNotes->SetDataSource(source);
}

void TfrmNotePad::FormCreate() {
  try {
    txtTitle->SetDataField("Title");
    memNotes->SetDataField("Notes");
  } catch (const std::exception&) {
  }
}

// Asking txtTitle is enough because SetDataSource gives both controls the same source. The result
// is null without a source or without a dataset on it, and each button handler then does nothing.
TDataSet* TfrmNotePad::NoteDataSet() const {
  TDataSource* source = txtTitle->DataSource();
  return source != nullptr ? source->DataSet() : nullptr;
}

void TfrmNotePad::cmdOKClick() {
  TDataSet* notes = NoteDataSet();
  if (notes == nullptr) return;
  // An untouched note is in neither state, so OK closes the editor without posting.
  if (notes->State() != dsEdit && notes->State() != dsInsert) return;
  // What is being typed reaches the note whatever focus events the platform sent.
  txtTitle->UpdateRecord();
  memNotes->UpdateRecord();
  notes->Post();
}

void TfrmNotePad::cmdCancelClick() {
  TDataSet* notes = NoteDataSet();
  if (notes == nullptr) return;
  // Cancelling an insert removes the new row altogether; cancelling an edit brings back the old
  // field values.
  if (notes->State() == dsEdit || notes->State() == dsInsert) notes->Cancel();
}

void TfrmNotePad::cmdAddTimeStampClick() {
  TDataSet* notes = NoteDataSet();
  if (notes == nullptr) return;
  StampNote(*notes, *memNotes, dmDbiSoloDorvik()->GetUserFullName());
}

}  // namespace dorvik
