// The data module over a real local server on a program folder made by dorvik-setup, with rows
// of its own added to the folder's tables before the start-up; the personal user is Ada
// Lovelace when the start-up asks for one (the sample folder has its own, Anna Berg). For the
// tests of navigation, deleting records and the periodic checks.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/testing/main_window_fixture.h"
#include "engine/include/marl/table.h"

namespace dorvik {

// A table of a program folder read directly, as the server sees it now.
inline std::optional<std::string> FolderValue(const std::string& folder, const std::string& table,
                                              const std::string& key_field, const std::string& key,
                                              const std::string& field) {
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.SetReadOnly(true);
  rows.Open();
  if (!rows.Locate(key_field, Variant(key), 0)) return std::nullopt;
  return rows.FieldByName(field).AsString();
}

// Adds one row to a table of a program folder (the server must not be running).
inline void AddFolderRow(const std::string& folder, const std::string& table,
                         const std::function<void(marl::TMarlTable&)>& fill) {
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.Open();
  rows.Insert();
  fill(rows);
  rows.Post();
}

// The first row of a folder table that `match` accepts, as the values of `fields`.
inline std::vector<std::string> FirstFolderRow(const std::string& folder, const std::string& table,
                                               const std::function<bool(marl::TMarlTable&)>& match,
                                               const std::vector<std::string>& fields) {
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.SetReadOnly(true);
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (!match(rows)) continue;
    std::vector<std::string> values;
    for (const std::string& field : fields) values.push_back(rows.FieldByName(field).AsString());
    return values;
  }
  return {};
}

template <class Server>
class NavigationFixture : public MainWindowFixture<Server> {
 protected:
  // The personal folder with sample data; `prepare` adds rows before the start-up runs.
  TdmDbiSoloDorvik& StartPersonal(const std::function<void()>& prepare = {}) {
    TdmDbiSoloDorvik& dm = this->StartDataModule(prepare);
    EXPECT_TRUE(dm.PersonalMode);
    return dm;
  }

  // A shared (not personal) folder with sample data, started offline on the local server as
  // the user Maria Lind: rows are marked rather than removed, and there are no rights.
  TdmDbiSoloDorvik& StartShared(const std::function<void()>& prepare = {}) {
    this->MakeFolder(false, true);
    this->InstallServer();
    if (prepare) prepare();
    this->SetSetting("StartupOptions", "FirstTimeUse", "0");
    this->SetSetting("RunningOptions", "UserName", "Maria Lind");
    this->SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.9");
    this->driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoBriefcase->setChecked(true);
      screen.cmdOk->click();
    });
    this->driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = this->MakeDataModule();
    dm.DataModuleCreate();
    EXPECT_FALSE(dm.PersonalMode);
    EXPECT_EQ(dm.ConnectionMode, "Offline");
    this->driver_->SetDefaultModalHandler(nullptr);
    this->driver_->ClearPrompts();
    return dm;
  }

  // With the central stand-in (Server = CentralServer): a shared folder and the stand-in with the
  // user ALICE (Alice Archer, region North), started online through the connection screen and
  // the login dialog. The stand-in must be running (StartCentral) before this is called.
  TdmDbiSoloDorvik& StartOnlineAsAlice() {
    InstallRelayLoginDialog();
    this->driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoUpdateMode->setChecked(true);
      screen.cmdOk->click();
    });
    this->driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
      dialog.txtUserName->setText("ALICE");
      dialog.txtPassword->setText("wonderland");
      dialog.cmdOK->click();
    });
    this->driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = this->MakeDataModule();
    dm.DataModuleCreate();
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
    EXPECT_TRUE(dm.IsOnline());
    this->driver_->SetDefaultModalHandler(nullptr);
    this->driver_->ClearPrompts();
    return dm;
  }
  // The folders and settings StartOnlineAsAlice needs, with the stand-in started.
  void PrepareOnline(bool request_log = false) {
    this->MakeFolder(false, false);
    this->InstallServer();
    this->SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    this->SetSetting("StartupOptions", "FirstTimeUse", "0");
    this->StartCentral(
        {{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}},
        request_log);
  }

  std::string Folder() const { return this->Root(); }

  // The texts of the message boxes the driver saw, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& prompt : this->driver_->Prompts()) {
      if (prompt.kind != ScriptedUiDriver::Kind::Modal) texts.push_back(prompt.text);
    }
    return texts;
  }
  // From now on every modal window is closed at once, its class name noted in shown_.
  void NoteModalWindows() {
    this->driver_->SetDefaultModalHandler([this](TForm& form) {
      shown_.push_back(FormClassName(form));
      form.SetModalResult(mrCancel);
    });
  }
  int ShownCount(const std::string& class_name) const {
    return static_cast<int>(std::count(shown_.begin(), shown_.end(), class_name));
  }
  std::vector<std::string> shown_;
};

}  // namespace dorvik
