// TdlgNewProject: makes a project for an account of the user's regions. The name must be new
// among the account's live projects (letter case counts); the check runs on a query of its own,
// so a refusal or a Cancel leaves cdsProjects on the projects window's account. OK inserts and
// posts the project into cdsProjects (which then holds the projects of its account) and closes;
// the window reads NewAccountNo and NewProjectName.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TdlgNewProject : public TForm {
  Q_OBJECT

 public:
  // Fills the account box from cdsAccountList and puts the current account's name in it.
  // Requires: dmDbiSoloDorvik() exists.
  explicit TdlgNewProject(QWidget* owner = nullptr);

  QLineEdit* txtProjectName = nullptr;
  QComboBox* cboAccounts = nullptr;  // free text or a choice from the list
  QLineEdit* txtDescription = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  std::string NewAccountNo;
  std::string NewProjectName;

  // Every refusal is a message after which the dialog stays open; nothing is written before the
  // project is inserted. A save the server refuses shows why and keeps the dialog open.
  void cmdOKClick();
  void cmdCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Whether a live project of the account is named exactly `name`.
  bool ProjectNameTaken(const std::string& account_no, const std::string& name);

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
