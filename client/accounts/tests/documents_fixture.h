// The contact's documents over a real local server on a personal sample folder: the history
// fixture's rows, a contact of its own with every merge value ("Smith, Jones and Co" / Ada
// Byron), the document windows registered, the desktop opener recorded, and documents opened
// from stored bytes written under the test's own temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/mail/email_registry.h"
#include "client/accounts/tests/account_history_fixture.h"
#include "client/core/data/navigation.h"
#include "platform/os/desktop_opener.h"
#include "platform/rtl/testing/scoped_env.h"

namespace dorvik {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DocumentsTest : public AccountHistoryTest {
 protected:
  void SetUp() override {
    AccountHistoryTest::SetUp();
    RegisterEMailWindows();
    RegisterDocumentWindows();
    RegisterAccountHistoryWindows();
    opener_ = std::make_unique<RecordedDocumentOpener>();
    temp_ = folder_.string() + "-tmp/";
    std::filesystem::create_directories(temp_);
    tmpdir_ = std::make_unique<test_support::ScopedEnv>("TMPDIR", temp_);
    runtime_dir_ = std::make_unique<test_support::ScopedEnv>("XDG_RUNTIME_DIR", nullptr);
  }
  void TearDown() override {
    opener_.reset();
    AccountHistoryTest::TearDown();
    runtime_dir_.reset();
    tmpdir_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
  }

  // The account and contact every merge value comes from.
  static constexpr char kAccountNo[] = "WD1";
  static constexpr char kContactNo[] = "WC1";
  void AddMergeContact() {
    AddRow("Accounts", {{"AccountNo", std::string(kAccountNo)},
                        {"AccountName", std::string("Smith, Jones and Co")},
                        {"Address1", std::string("1 Mill Lane")},
                        {"Address2", std::string("Upper Floor")},
                        {"Address3", std::string("")},
                        {"City", std::string("Leeds")},
                        {"County", std::string("Yorkshire")},
                        {"Postcode", std::string("LS1 4AB")},
                        {"Country", std::string("England")},
                        {"Switchboard", std::string("0113 000")},
                        {"Fax", std::string("0113 001")},
                        {"MasterAccountNo", std::string(kAccountNo)},
                        {"Region", std::string("North")},
                        {"RecordState", std::string()}});
    AddRow("Contacts", {{"ContactNo", std::string(kContactNo)},
                        {"AccountNo", std::string(kAccountNo)},
                        {"AccountName", std::string("Smith, Jones and Co")},
                        {"Salutation", std::string("Ms")},
                        {"FirstName", std::string("Ada")},
                        {"Surname", std::string("Byron")},
                        {"FullName", std::string("Ada Byron")},
                        {"JobTitle", std::string("Director")},
                        {"EMail", std::string("ada@smithjones.example")},
                        {"RecordState", std::string()}});
  }

  // Starts the client with the history rows and the merge contact (`more` adds rows too).
  void StartWithDocuments(const std::function<void()>& more = {}) {
    StartWithHistory([&] {
      AddMergeContact();
      if (more) more();
    });
  }

  // Makes the merge contact the data module's current account and contact.
  void SelectMergeContact() {
    dm_->Navigation().GotoAccount(kAccountNo);
    dm_->Navigation().OpenContactsOfAccount(kAccountNo);
    ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(std::string(kContactNo)), 0));
  }

  // The first column of the first row of `sql` with its BLOBs fetched (empty: no row).
  std::string Blob(const std::string& sql) {
    TRelayClientDataSet query;
    query.SetSocket(dm_->cdsAccounts.Socket());
    query.EditMode = emReadOnly;
    query.FetchBlobs = true;
    query.SetSQL(sql);
    query.Open();
    return query.IsEmpty() ? std::string() : query.Fields()[0].AsString();
  }
  // Writes `bytes` into a BLOB field of one row, as a client dataset sends it.
  void SetBlob(const std::string& table, const std::string& key_field, const std::string& key,
               const std::string& field, const std::string& bytes) {
    TRelayClientDataSet rows;
    rows.SetSocket(dm_->cdsAccounts.Socket());
    rows.SetSQL("Select * From " + table + " Where " + key_field + " = '" + key + "'");
    rows.FetchBlobs = true;
    rows.UpdateTable = table;
    rows.PrimeFields = key_field;
    rows.Open();
    ASSERT_FALSE(rows.IsEmpty()) << key;
    rows.Edit();
    rows.FieldByName(field).SetAsString(bytes);
    rows.Post();
    rows.ApplyUpdates();
  }
  // Runs statements on the server as one transaction.
  void Exec(const std::vector<std::string>& statements) {
    TRelayClientDataSet query;
    query.SetSocket(dm_->cdsAccounts.Socket());
    query.ExecSQLList("TestChanges", statements);
  }

  // The texts of the message boxes and plain messages shown, in order.
  std::vector<std::string> MessageTexts() const {
    return driver_->Texts(
        {ScriptedUiDriver::Kind::MessageBox, ScriptedUiDriver::Kind::ShowMessage});
  }
  std::vector<std::string> Opened() const { return opener_->Opened(); }

  // Writes a file outside the program folder's own folders.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = Root() + "Files/" + name;
    std::filesystem::create_directories(Root() + "Files");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::unique_ptr<RecordedDocumentOpener> opener_;
  std::string temp_;
  std::unique_ptr<test_support::ScopedEnv> tmpdir_, runtime_dir_;
};

}  // namespace dorvik
