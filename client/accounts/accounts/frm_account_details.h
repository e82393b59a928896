// TfrmAccountDetails and TfrmContactDetails: small read-only views of the current account's
// and the current contact's address data, shown modally by the diary's event editor after it
// made that account (and contact) current. Nothing in them can be edited; Enter and Escape
// both close them (Button1 "Close", modal result Cancel).
#pragma once

#include <QLabel>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

// What the two views share: the caption, a column of labelled data texts on one dataset of
// the data module, and the Close button.
class TfrmAddressDetails : public TForm {
  Q_OBJECT

 public:
  TButton* Button1 = nullptr;
  // The data text of a field shown, or null.
  TDBText* TextOf(const std::string& component_name) const;

 protected:
  struct TDetailRow {
    TDBText** text;
    const char* name;
    const char* field;
    const char* caption;
  };
  TfrmAddressDetails(QWidget* owner, const char* form_name, const char* caption, TDataSet& dataset,
                     const std::vector<TDetailRow>& rows);
  // Sets the derived view's text members and binds their data fields (the rows' field names).
  void BindFields();

  TDataSource source_;

 private:
  std::vector<TDetailRow> rows_;
};

// "Account Details" over the data module's cdsAccounts.
class TfrmAccountDetails : public TfrmAddressDetails {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the view.
  explicit TfrmAccountDetails(QWidget* owner = nullptr);

  TDBText *txtAccountName = nullptr, *txtAddress1 = nullptr, *txtAddress2 = nullptr,
          *txtAddress3 = nullptr, *txtCity = nullptr, *txtCounty = nullptr, *txtPostcode = nullptr,
          *txtSwitchboard = nullptr, *txtFax = nullptr, *txtRegion = nullptr, *txtCountry = nullptr;
};

// "Contact Details" over the data module's cdsContacts.
class TfrmContactDetails : public TfrmAddressDetails {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the view.
  explicit TfrmContactDetails(QWidget* owner = nullptr);

  TDBText *txtAccountName = nullptr, *txtSalutation = nullptr, *txtFirstName = nullptr,
          *txtSurname = nullptr, *txtJobTitle = nullptr, *txtSwitchboard = nullptr,
          *txtDirectDial = nullptr, *txtMobile = nullptr, *txtHome = nullptr, *txtFax = nullptr,
          *txtEMail = nullptr;
};

}  // namespace dorvik
