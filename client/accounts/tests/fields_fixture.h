// The definition windows over a real local server: a program folder made by dorvik-setup with its
// sample data (personal unless a test starts the shared folder offline), the main window shown,
// the field windows registered, the clock standing at 10:00 of the sample data's day once the
// client has started, and SQL on the server's tables and reads of the local ones for checking
// what was written.
#pragma once

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/accounts/fields/fields_registry.h"
#include "client/core/testing/navigation_fixture.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

class FieldsTest : public NavigationFixture<LocalServer> {
 protected:
  void SetUp() override {
    NavigationFixture<LocalServer>::SetUp();
    RegisterFieldWindows();
  }
  void TearDown() override {
    clock_.reset();  // the waits for the servers to end follow the real clock
    NavigationFixture<LocalServer>::TearDown();
  }

  std::string Tables() const { return Root() + "Data/Marl/"; }

  // The personal folder (the user "Ada Lovelace"), `prepare` adding rows first; the main window
  // shown with the data module's services.
  void Start(const std::function<void()>& prepare = {}) {
    StartPersonal(prepare);
    Started();
  }
  // The shared folder started offline as Maria Lind (no rights).
  void StartOffline() {
    StartShared();
    Started();
  }

  // Adds a row to a table of the folder before the client starts: `values` are field/value pairs.
  void AddRow(const std::string& table_name,
              const std::vector<std::pair<std::string, std::string>>& values) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + table_name);
    table.Open();
    table.Insert();
    for (const auto& [field, value] : values) table.FieldByName(field).SetAsString(value);
    table.Post();
    table.Close();
  }

  // Empties a table of the folder before the client starts (the sample data's rows go).
  void EmptyTable(const std::string& table_name) {
    marl::TMarlTable table;
    table.SetTableName(Tables() + table_name);
    table.EmptyTable();
  }

  // The rows of `sql` run by the local server, each as its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    return ServerRows(dm_->cdsAccounts.Socket(), sql);
  }
  // Runs a statement on the server's tables.
  void Exec(const std::string& sql) {
    TRelayClientDataSet statement;
    statement.SetSocket(dm_->cdsAccounts.Socket());
    statement.ExecSQLList("FieldsTest", {sql});
  }
  // The rows of `sql` on the local tables of Data/Marl (the client's own copies).
  std::vector<std::string> LocalRows(const std::string& sql) {
    marl::TMarlQuery query;
    query.SetDatabaseName(Tables());
    query.SetSQL(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.Fields().Count(); ++i) {
        if (i > 0) row += "|";
        row += query.Fields()[i].AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> MessageTexts() const {
    return driver_->Texts({ScriptedUiDriver::Kind::MessageBox});
  }

  template <class W>
  W* Find(const std::string& class_name) {
    return dynamic_cast<W*>(FindFormOfClass(class_name));
  }

  // Types into a bound box as the user does.
  static void Type(QWidget* box, const std::string& text) {
    QTest::keyClicks(box, QString::fromStdString(text));
  }

  std::unique_ptr<ScopedClockOverride> clock_;

 private:
  void Started() {
    clock_ = std::make_unique<ScopedClockOverride>(Date() + EncodeTime(10, 0, 0, 0));
    dm_->InstallStartScreenServices();
    MakeWindow();
    ShowWindow();
    driver_->ClearPrompts();
  }
};

}  // namespace dorvik
