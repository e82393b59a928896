/*
 * Builds read-only views from a table of rows, each giving a text member's address, a component
 * name, a dataset field and a caption. Construction takes two steps: the base constructor creates
 * a label and a data text per row, and the derived constructor then calls BindFields to fill its
 * own members and connect the texts. The component name joins the two steps, since BindFields
 * finds each text by it. All texts share one data source and so show the current row of the same
 * dataset.
 */
#include "client/accounts/accounts/frm_account_details.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"

namespace dorvik {

// Keeps a copy of the rows, as BindFields needs them after the caller's temporary list is gone.
// The member addresses are only stored at this point, not written through.
TfrmAddressDetails::TfrmAddressDetails(QWidget* owner, const char* form_name, const char* caption,
                                       TDataSet& dataset, const std::vector<TDetailRow>& rows)
    : TForm(owner), rows_(rows) {
  SetName(form_name);
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  source_.SetDataSet(&dataset);

  auto* panel = NewControl<QFrame>(ClientArea(), "pnlDetails");
  panel->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(panel);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(4);
  int row = 0;
  for (const TDetailRow& r : rows_) {
    // Created under the row's component name, which TextOf searches for later; two rows with the
    // same name could not be told apart.
    auto* text = NewControl<TDBText>(panel, r.name);
    text->setMinimumWidth(220);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Has to follow the line above, because QLabel changes its focus policy when the interaction
    // flags are set. Text can thus be selected with the mouse without the label taking the focus.
    text->setFocusPolicy(Qt::NoFocus);
    auto* label = new QLabel(QString::fromUtf8(r.caption), panel);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(label, row, 0);
    grid->addWidget(text, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);

  Button1 = NewControl<TButton>(ClientArea(), "Button1", "Close");
  Button1->SetDefault(true);
  Button1->SetCancel(true);
  Button1->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(panel, 1);
  layout->addLayout(ButtonRow({Button1}));
  // Centring waits for the show, when the layout has given the form its size.
  OnShow = [this] { CentreOnMainForm(*this); };
}

// Must be called from the derived constructor's body. Each row's text exists by then, so TextOf
// finds it and the pointer can be used without a null test.
void TfrmAddressDetails::BindFields() {
  for (const TDetailRow& r : rows_) {
    // The derived view's members are set here: its member initialisers run after the base
    // made the texts.
    *r.text = TextOf(r.name);
    (*r.text)->SetDataField(r.field);
    (*r.text)->SetDataSource(&source_);
  }
}

TDBText* TfrmAddressDetails::TextOf(const std::string& component_name) const {
  return FindComponent<TDBText>(component_name);
}

// The order of the rows is the order on screen: Account Name is grid row 0 and Country row 10. A
// further field needs a text member in the class and a row here.
TfrmAccountDetails::TfrmAccountDetails(QWidget* owner)
    : TfrmAddressDetails(owner, "frmAccountDetails", "Account Details",
                         dmDbiSoloDorvik()->cdsAccounts,
                         {{&txtAccountName, "txtAccountName", "AccountName", "Account Name"},
                          {&txtAddress1, "txtAddress1", "Address1", "Address 1"},
                          {&txtAddress2, "txtAddress2", "Address2", "Address 2"},
                          {&txtAddress3, "txtAddress3", "Address3", "Address 3"},
                          {&txtCity, "txtCity", "City", "City"},
                          {&txtCounty, "txtCounty", "County", "County"},
                          {&txtPostcode, "txtPostcode", "Postcode", "Postcode/Zip"},
                          {&txtSwitchboard, "txtSwitchboard", "SwitchBoard", "Switchboard"},
                          {&txtFax, "txtFax", "Fax", "Fax"},
                          {&txtRegion, "txtRegion", "Region", "Region"},
                          {&txtCountry, "txtCountry", "Country", "Country"}}) {
  // The text members are null until this call, so code that uses them belongs after it.
  BindFields();
}

// Same scheme over cdsContacts; the account name is read from the contact's own dataset, not from
// cdsAccounts.
TfrmContactDetails::TfrmContactDetails(QWidget* owner)
    : TfrmAddressDetails(owner, "frmContactDetails", "Contact Details",
                         dmDbiSoloDorvik()->cdsContacts,
                         {{&txtAccountName, "txtAccountName", "AccountName", "Account Name"},
                          {&txtSalutation, "txtSalutation", "Salutation", "Salutation"},
                          {&txtFirstName, "txtFirstName", "FirstName", "First Name"},
                          {&txtSurname, "txtSurname", "Surname", "Surname"},
                          {&txtJobTitle, "txtJobTitle", "JobTitle", "Job Title"},
                          {&txtSwitchboard, "txtSwitchboard", "SwitchBoard", "Switchboard"},
                          {&txtDirectDial, "txtDirectDial", "DirectDial", "Direct Dial"},
                          {&txtMobile, "txtMobile", "Mobile", "Mobile"},
                          {&txtHome, "txtHome", "Home", "Home"},
                          {&txtFax, "txtFax", "Fax", "Fax"},
                          {&txtEMail, "txtEMail", "EMail", "EMail"}}) {
  BindFields();
  // Lets a long address break over several lines instead of widening the form; txtEMail is set
  // only by the call above.
  txtEMail->setWordWrap(true);
}

}  // namespace dorvik
