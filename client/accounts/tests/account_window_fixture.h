// The account window over a real local server: a personal program folder made by dorvik-setup
// with its sample data (and rows a test adds before the client starts), the data module's
// start-up, the main window shown (which opens the account window), and SQL on the server's
// tables for checking what was written.
#pragma once

#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/accounts/accounts/accounts_registry.h"
#include "client/accounts/accounts/frm_accounts.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/core/testing/main_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

// An account row a test adds to the sample data.
struct ExtraAccount {
  std::string name;
  std::string region = "North";
  bool deleted = false;
  bool in_active = false;
};

class AccountWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterAccountWindows();
    RegisterEmployeeWindows();
  }

  std::string Tables() const { return Root() + "Data/Marl/"; }

  // Adds rows to Accounts before the client starts.
  void AddAccounts(const std::vector<ExtraAccount>& accounts) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + "Accounts");
    table.Open();
    for (const ExtraAccount& a : accounts) {
      table.Insert();
      table.FieldByName("AccountNo").SetAsString("TEST" + std::to_string(++extra_keys_));
      table.FieldByName("AccountName").SetAsString(a.name);
      table.FieldByName("Region").SetAsString(a.region);
      table.FieldByName("Country").SetAsString("England");
      table.FieldByName("MasterAccountYN").SetAsBoolean(true);
      table.FieldByName("SubsidaryYN").SetAsBoolean(false);
      table.FieldByName("InActive").SetAsBoolean(a.in_active);
      table.FieldByName("RecordState").SetAsString(a.deleted ? "Deleted Record" : "");
      table.Post();
    }
  }

  // Makes the folder, lets `prepare` add rows, starts the data module (then runs `started`) and
  // the main window, whose first showing opens the account window.
  TfrmAccounts& Start(const std::function<void()>& prepare = {},
                      const std::function<void()>& started = {}) {
    MakeFolder(true, true);
    InstallServer();
    if (prepare) prepare();
    driver_->SetDefaultModalHandler([](TForm& form) {
      if (auto* name = dynamic_cast<TfrmDorvikPersonalUsername*>(&form)) {
        name->txtFirstName->setText("Ada");
        name->txtSurname->setText("Lovelace");
        name->Button1->click();
        return;
      }
      form.SetModalResult(mrOk);
    });
    MakeDataModule().DataModuleCreate();
    driver_->SetDefaultModalHandler(nullptr);
    if (started) started();
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
    accounts_ = dynamic_cast<TfrmAccounts*>(FindFormOfClass("TfrmAccounts"));
    EXPECT_NE(accounts_, nullptr);
    return *accounts_;
  }

  // The rows of `sql` run by the local server, each as its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    return ServerRows(dm_->cdsAccounts.Socket(), sql);
  }
  // The first column of the first row of `sql` as a date-time; nullopt when it is null or no
  // row comes back.
  std::optional<TDateTime> DateTimeOf(const std::string& sql) {
    TRelayClientDataSet query;
    query.SetSocket(dm_->cdsAccounts.Socket());
    query.EditMode = emReadOnly;
    query.SetSQL(sql);
    query.Open();
    if (query.IsEmpty() || query.Fields()[0].IsNull()) return std::nullopt;
    return query.Fields()[0].AsDateTime();
  }
  int Count(const std::string& sql) {
    return test_support::ServerCount(dm_->cdsAccounts.Socket(), sql);
  }

  // The names the account list shows, in its order.
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    TDataSet& accounts = dm_->cdsAccounts;
    TBookmark kept = accounts.GetBookmark();
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
      names.push_back(accounts.FieldByName("AccountName").AsString());
    }
    accounts.GotoBookmark(kept);
    return names;
  }
  std::string Param(const char* name) {
    return dm_->cdsAccounts.Params().ParamByName(name).AsString();
  }
  // Goes to the account of that name in the list (after a search that lists it).
  void GoTo(const std::string& name) {
    ASSERT_TRUE(dm_->cdsAccounts.Locate("AccountName", Variant(name), 0)) << name;
  }
  void Search(const std::string& text) {
    accounts_->txtSearch->setText(QString::fromStdString(text));
    accounts_->SearchAccounts(true);
  }
  std::vector<std::string> PromptTextsOf(ScriptedUiDriver::Kind kind) const {
    std::vector<std::string> texts;
    for (const auto& p : driver_->Prompts()) {
      if (p.kind == kind) texts.push_back(p.text);
    }
    return texts;
  }

  TfrmAccounts* accounts_ = nullptr;
  int extra_keys_ = 0;
};

}  // namespace dorvik
