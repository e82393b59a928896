// The contact window and its pickers over a real local server: the account window's fixture
// (a personal program folder made by dorvik-setup with its sample data, the main window shown)
// with the contact windows registered, and helpers that add contacts before the client starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/contacts/frm_contacts.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/mail/email_registry.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "client/core/data/navigation.h"

namespace dorvik {

struct ExtraContact {
  std::string account_no;
  std::string first_name;
  std::string surname;
  std::string account_name;
};

class ContactsTest : public AccountWindowTest {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
    RegisterEMailWindows();
  }

  // Adds rows to Contacts before the client starts; their numbers are "CON1", "CON2", ...
  void AddContacts(const std::vector<ExtraContact>& contacts) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + "Contacts");
    table.Open();
    for (const ExtraContact& c : contacts) {
      table.Insert();
      table.FieldByName("ContactNo").SetAsString("CON" + std::to_string(++extra_contacts_));
      table.FieldByName("AccountNo").SetAsString(c.account_no);
      table.FieldByName("AccountName").SetAsString(c.account_name);
      table.FieldByName("FirstName").SetAsString(c.first_name);
      table.FieldByName("Surname").SetAsString(c.surname);
      table.FieldByName("FullName").SetAsString(c.first_name + " " + c.surname);
      table.FieldByName("InActive").SetAsBoolean(false);
      table.FieldByName("RecordState").SetAsString("");
      table.Post();
    }
  }

  // Adds one row to a table of the folder before the client starts.
  void AddRow(const std::string& table_name, const std::function<void(marl::TMarlTable&)>& fill) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + table_name);
    table.Open();
    table.Insert();
    fill(table);
    table.Post();
  }

  // The contact window the main window opened at its start.
  TfrmContacts& Contacts() {
    auto* contacts = dynamic_cast<TfrmContacts*>(FindFormOfClass("TfrmContacts"));
    EXPECT_NE(contacts, nullptr);
    return *contacts;
  }

  // Adds a FieldDefs caption before the client starts.
  void AddFieldCaption(const std::string& table_name, const std::string& field,
                       const std::string& caption) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + "FieldDefs");
    table.Open();
    table.Insert();
    table.FieldByName("TableName").SetAsString(table_name);
    table.FieldByName("FieldName").SetAsString(field);
    table.FieldByName("FieldCaption").SetAsString(caption);
    table.Post();
  }

  // Makes "Hallam Steel" of the sample data the current account and lists its contacts.
  void GoToSampleAccount() {
    Search("Hallam");
    GoTo("Hallam Steel");
    dm_->Navigation().OpenContactsOfAccount(dm_->cdsAccounts.FieldByName("AccountNo").AsString());
  }

  // The values of a dataset's column in its order (the current row kept).
  static std::vector<std::string> Column(TDataSet& dataset, const char* field) {
    std::vector<std::string> values;
    if (!dataset.Active() || dataset.IsEmpty()) return values;
    TBookmark kept = dataset.GetBookmark();
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
      values.push_back(dataset.FieldByName(field).AsString());
    }
    dataset.GotoBookmark(kept);
    return values;
  }

  int extra_contacts_ = 0;
};

}  // namespace dorvik
