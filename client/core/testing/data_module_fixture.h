// The data module on a program folder made by dorvik-setup, with the scripted UiDriver and a
// private settings file; termination requests are recorded instead of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/data/dialogs/frm_dorvik_personal_username.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/installation.h"
#include "client/core/testing/startup_fixture.h"
#include "platform/os/processes.h"

namespace dorvik {

class DataModuleTest : public StartUpTest {
 protected:
  void TearDown() override {
    dm_.reset();
    StartUpTest::TearDown();
  }

  // Makes the program folder with dorvik-setup (its tables, optionally Version.ini and the
  // sample data dated around the test's day).
  void MakeFolder(bool personal, bool sample_data) {
    ASSERT_EQ(test_support::MakeInstallation(Root(), personal, sample_data ? "2026-03-14" : ""), 0);
  }

  // A data module as the program makes it, with no command-line argument.
  TdmDbiSoloDorvik& MakeDataModule() {
    dm_ = std::make_unique<TdmDbiSoloDorvik>();
    dm_->FirstArgument.clear();
    dm_->TerminateHook = [this] { ++terminations_; };
    return *dm_;
  }

  // Answers the next personal user-name dialog with these names and OK.
  void AnswerPersonalName(const std::string& first, const std::string& surname) {
    driver_->OnModal([first, surname](TForm& form) {
      auto& dialog = dynamic_cast<TfrmDorvikPersonalUsername&>(form);
      dialog.txtFirstName->setText(QString::fromStdString(first));
      dialog.txtSurname->setText(QString::fromStdString(surname));
      dialog.Button1->click();
    });
  }

  // A loopback port nobody listens on.
  static int ClosedPort() { return test_support::FreeLoopbackPort(); }

  std::unique_ptr<TdmDbiSoloDorvik> dm_;
  int terminations_ = 0;
};

}  // namespace dorvik
