// The main window over a real local server: a personal program folder made by dorvik-setup with
// its sample data, the server program installed in it, the data module's start-up run, and the
// stand-ins of the module windows registered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/frm_dorvik_personal_username.h"
#include "client/core/frm_start_screen.h"
#include "client/core/module_stand_ins.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/tests/server_fixture.h"
#include "platform/relay/client_dataset.h"
#include "platform/relay/client_socket.h"

namespace dorvik {

using test_support::ServerRows;

template <class Server>
class MainWindowFixture : public Server {
 protected:
  void SetUp() override {
    Server::SetUp();
    RegisterModuleStandIns();
  }
  void TearDown() override {
    Application().SetMainForm(nullptr);
    window_.reset();
    StartScreenServices() = TStartScreenServices();
    Server::TearDown();
  }

  // Makes the personal folder with sample data and runs the data module's start-up on it,
  // answering the personal user's name; `prepare` may add rows to the folder's tables first.
  TdmDbiSoloDorvik& StartDataModule(const std::function<void()>& prepare = {}) {
    this->MakeFolder(true, true);
    this->InstallServer();
    if (prepare) prepare();
    this->driver_->SetDefaultModalHandler([](TForm& form) {
      if (auto* name = dynamic_cast<TfrmDorvikPersonalUsername*>(&form)) {
        name->txtFirstName->setText("Ada");
        name->txtSurname->setText("Lovelace");
        name->Button1->click();
        return;
      }
      form.SetModalResult(mrOk);
    });
    TdmDbiSoloDorvik& dm = this->MakeDataModule();
    dm.DataModuleCreate();
    this->driver_->SetDefaultModalHandler(nullptr);
    this->driver_->ClearPrompts();
    return dm;
  }

  // The main window as the program makes it: the application's main form.
  TfrmStartScreen& MakeWindow() {
    window_ = std::make_unique<TfrmStartScreen>(*this->dm_);
    Application().SetMainForm(window_.get());
    return *window_;
  }
  void ShowWindow() {
    window_->Show();
    TApplication::ProcessMessages();
  }
  // The windows of a registered class now shown.
  static int OpenCount(const std::string& class_name) {
    int count = 0;
    for (TForm* form : Application().Forms()) {
      if (FormClassName(*form) == class_name && form->isVisible()) ++count;
    }
    return count;
  }

  std::unique_ptr<TfrmStartScreen> window_;
};

using MainWindowTest = MainWindowFixture<LocalServer>;
// With the central server stand-in as well.
using MainWindowOnlineTest = MainWindowFixture<CentralServer>;

}  // namespace dorvik
