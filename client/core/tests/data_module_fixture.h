// The data module on a program folder made by dorvik-setup, with the scripted UiDriver and a
// private settings file; termination requests are recorded instead of ending the test.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/frm_dorvik_personal_username.h"
#include "client/core/tests/startup_fixture.h"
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
    std::vector<std::string> args = {Root()};
    if (personal) args.push_back("--personal");
    if (sample_data) {
      args.push_back("--sample-data");
      args.push_back("--sample-day");
      args.push_back("2026-03-14");
    }
    ASSERT_EQ(StartProgramAndWait(DORVIK_SETUP_PROGRAM, args), 0);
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
  static int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  std::unique_ptr<TdmDbiSoloDorvik> dm_;
  int terminations_ = 0;
};

}  // namespace dorvik
