/*
 * Builds a two-box name form and holds it open until both boxes have text. OK carries mrOk, and
 * CloseQuery, which reads the boxes through FirstName() and Surname(), must agree before the form
 * may close. The names are kept nowhere but in the boxes, so a caller has to read them while the
 * form still exists.
 */
#include "client/core/data/dialogs/frm_dorvik_personal_username.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmDorvikPersonalUsername::TfrmDorvikPersonalUsername(QWidget* owner) : TForm(owner) {
  SetName("frmDorvikPersonalUsername");
  SetCaption("User Name");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  lblExplanation = NewControl<QLabel>(
      area, "lblExplanation",
      "Please enter a user name. This name will be used as the default Dorvik name.");
  lblExplanation->setWordWrap(true);
  lblFirstName = NewControl<QLabel>(area, "lblFirstName", "First Name");
  txtFirstName = NewControl<QLineEdit>(area, "txtFirstName");
  lblSurname = NewControl<QLabel>(area, "lblSurname", "Surname");
  txtSurname = NewControl<QLineEdit>(area, "txtSurname");
  Button1 = NewControl<TButton>(area, "Button1", "OK");
  Button1->SetModalResult(mrOk);
  Button1->SetDefault(true);

  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblExplanation);
  layout->addLayout(LabelledRows({{lblFirstName, txtFirstName}, {lblSurname, txtSurname}}));
  layout->addLayout(ButtonRow({Button1}));
  resize(340, 150);
  setTabOrder(txtFirstName, txtSurname);
  setTabOrder(txtSurname, Button1);
  txtFirstName->setFocus();
}

bool TfrmDorvikPersonalUsername::CloseQuery() {
  // One missing name is enough to refuse: "Ann" with an empty surname stays open, while "Ann" and
  // "Lee" go on to the base class, whose answer is final.
  if (FirstName().empty() || Surname().empty()) {
    MessageBox("The User must have both a First Name and a Surname", kDorvik,
               TMsgIcon::Information);
    return false;
  }
  return TForm::CloseQuery();
}

void TfrmDorvikPersonalUsername::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  // Set at each show too, so typing starts in the first name.
  txtFirstName->setFocus();
}

}  // namespace dorvik
