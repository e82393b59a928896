// The main window over a real local server: a personal program folder made by dorvik-setup with
// its sample data, the server program installed in it, the data module's start-up run, and the
// stand-ins of the module windows registered.
#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/module_stand_ins.h"
#include "client/core/testing/server_fixture.h"
#include "relay/client_dataset.h"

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

  // The main window as the program makes it: the application's main form. Maximised when the run
  // asks for a desktop size (DORVIK_TEST_SCREEN), as a user of that screen keeps it, so that the
  // module windows in the pictures are placed and sized as there.
  TfrmStartScreen& MakeWindow() {
    window_ = std::make_unique<TfrmStartScreen>(*this->dm_);
    Application().SetMainForm(window_.get());
    if (!qEnvironmentVariableIsEmpty("DORVIK_TEST_SCREEN")) window_->SetWindowState(wsMaximized);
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
  // Whether the module window `form` shows its whole frame inside the main window's module area.
  bool WhollyInsideTheModuleArea(QWidget& form) const {
    auto* frame = qobject_cast<QMdiSubWindow*>(form.parentWidget());
    if (frame == nullptr || window_ == nullptr) return false;
    return window_->MdiArea()->viewport()->rect().contains(frame->geometry());
  }
  // A module window's size where the Part gives `size`: that size, made smaller only as far as
  // the main window's module area needs, and the window wholly inside the area.
  void ExpectSizeWithinTheArea(QWidget& form, const QSize& size) const {
    EXPECT_LE(form.width(), size.width());
    EXPECT_LE(form.height(), size.height());
    EXPECT_TRUE(WhollyInsideTheModuleArea(form));
    // Narrower or lower only where the frame reaches the area's right or bottom edge.
    const QRect room = window_->MdiArea()->viewport()->rect();
    const QRect frame = form.parentWidget()->geometry();
    if (form.width() < size.width()) {
      EXPECT_EQ(frame.right(), room.right());
    }
    if (form.height() < size.height()) {
      EXPECT_EQ(frame.bottom(), room.bottom());
    }
  }

  std::unique_ptr<TfrmStartScreen> window_;
};

using MainWindowTest = MainWindowFixture<LocalServer>;
// With the central server stand-in as well.
using MainWindowOnlineTest = MainWindowFixture<CentralServer>;

}  // namespace dorvik
