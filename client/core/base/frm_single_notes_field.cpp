/*
 * Lets the user edit one text in a dialog that works on a copy. FormShow copies the text into the
 * memo, and only cmdOKClick copies it back, so any other way of closing leaves NotesText alone.
 */
#include "client/core/base/frm_single_notes_field.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace dorvik {

TfrmSingleNotesField::TfrmSingleNotesField(QWidget* owner) : TForm(owner) {
  SetName("frmSingleNotesField");
  SetCaption("");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  memo = NewControl<QPlainTextEdit>(area, "memo");
  // Tab moves on to the buttons, so it cannot be typed into the text.
  memo->setTabChangesFocus(true);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(memo, 1);
  layout->addLayout(buttons);
  resize(460, 300);
  // Unlike Cancel, OK has no modal result of its own: its handler must store the text before
  // closing.
  cmdOK->OnClick = [this] { cmdOKClick(); };
  OnShow = [this] { FormShow(); };
}

TfrmSingleNotesField::~TfrmSingleNotesField() = default;

void TfrmSingleNotesField::FormShow() {
  SetCaption(NotesTitle);
  memo->setPlainText(QString::fromStdString(NotesText));
  memo->setFocus();
}

void TfrmSingleNotesField::cmdOKClick() {
  NotesText = memo->toPlainText().toStdString();
  SetModalResult(mrOk);
}

}  // namespace dorvik
