/*
 * Asks for a project name, an account and a description, and adds the project to the shared
 * project dataset. The constructor fills the account box from the data module's account list, and
 * each showing selects the current account again. OK checks the input, looks the account number
 * up, then inserts and posts the row. Callers should use NewAccountNo and NewProjectName only
 * after mrOk, since NewAccountNo is set before the insert can fail.
 */
#include "client/sales/projects/dlg_new_project.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

TdlgNewProject::TdlgNewProject(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("dlgNewProject");
  SetCaption("New Project Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  txtProjectName = NewControl<QLineEdit>(area, "txtProjectName");
  txtProjectName->setMaxLength(50);
  cboAccounts = NewControl<QComboBox>(area, "cboAccounts");
  cboAccounts->setEditable(true);
  // Typed text is not added to the list, so it may name no account; cmdOKClick looks it up before
  // using it.
  cboAccounts->setInsertPolicy(QComboBox::NoInsert);
  txtDescription = NewControl<QLineEdit>(area, "txtDescription");
  txtDescription->setMaxLength(200);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel->OnClick = [this] { cmdCancelClick(); };

  auto label = [area](const char* name, const char* caption, QWidget* buddy) {
    auto* l = NewControl<QLabel>(area, name, QString::fromUtf8(caption));
    l->setBuddy(buddy);
    return l;
  };
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(
      LabelledRows({{label("lblProjectName", "Project Name", txtProjectName), txtProjectName},
                    {label("lblAccountName", "Account Name", cboAccounts), cboAccounts},
                    {label("lblDescription", "Description", txtDescription), txtDescription}}));
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(400, 150);
  SetActiveControl(txtProjectName);

  try {
    TRelayClientDataSet& list = dm_.AccountList();
    if (list.Active()) {
      // The account list is shared, so the row it stood on is restored after the walk.
      const TBookmark here = list.GetBookmark();
      for (list.First(); !list.Eof(); list.Next()) {
        cboAccounts->addItem(QString::fromStdString(list.FieldByName("AccountName").AsString()));
      }
      list.GotoBookmark(here);
    }
  } catch (const std::exception&) {
  }
  cboAccounts->setCurrentText(QString::fromStdString(CurrentText(dm_.cdsAccounts, "AccountName")));
}

void TdlgNewProject::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Read again because the current account may have changed since the dialog was built.
  cboAccounts->setCurrentText(QString::fromStdString(CurrentText(dm_.cdsAccounts, "AccountName")));
  CentreOnMainForm(*this);
}

// Uses a dataset of its own on the live query's socket, so no shared dataset loses its row. Names
// count per account, and those of rows marked deleted are free again. With "Roof" stored, "Roof"
// is taken but "roof" is not.
bool TdlgNewProject::ProjectNameTaken(const std::string& account_no, const std::string& name) {
  TRelayClientDataSet names;
  names.SetSocket(dm_.cdsLiveQuery.Socket());
  names.EditMode = emReadOnly;
  names.SetSQL("Select ProjectName from Projects Where AccountNo = " + QuotedStr(account_no) +
               " AND RecordState <> 'Deleted Record'");
  names.Open();
  for (names.First(); !names.Eof(); names.Next()) {
    // Exact, letter case included: the engine's comparison may ignore case.
    if (names.FieldByName("ProjectName").AsString() == name) return true;
  }
  return false;
}

void TdlgNewProject::cmdOKClick() {
  // The button itself carries mrOk; clearing the result first keeps the dialog open on every early
  // return below.
  SetModalResult(mrNone);
  const std::string name = txtProjectName->text().toStdString();
  if (name.empty()) {
    SalesInform("You have not put in a name for this Project");
    txtProjectName->setFocus();
    return;
  }
  const std::string account_name = cboAccounts->currentText().toStdString();
  TRelayClientDataSet& list = dm_.AccountList();
  // Without options the whole name must match, letter case included. The match also makes that
  // account the list's current row, from which the number is read next.
  if (!list.Active() || !list.Locate("AccountName", Variant(account_name), 0)) {
    SalesInform("You have not selected an Account for this Project");
    return;
  }
  const std::string account_no = list.FieldByName("AccountNo").AsString();
  if (ProjectNameTaken(account_no, name)) {
    SalesInform("There is already a Project with this name\rEach Project needs a unique name");
    return;
  }
  NewAccountNo = account_no;
  if (NewAccountNo.empty()) {
    SalesInform(
        "There is not a valid Account number for this Account name\rPlease select an Account "
        "from the list");
    return;
  }
  TRelayClientDataSet& projects = dm_.cdsProjects;
  // The projects are opened for the chosen account before the new row goes in.
  dm_.Navigation().OpenProjectsOfAccount(NewAccountNo);
  if (!dm_.InsertModuleRecord(projects, "Projects")) return;
  projects.FieldByName("ProjectName").SetAsString(name);
  projects.FieldByName("Description").SetAsString(txtDescription->text().toStdString());
  projects.FieldByName("AccountName").SetAsString(account_name);
  projects.FieldByName("AccountNo").SetAsString(NewAccountNo);
  if (!PostShowingRefusal(projects)) {
    // The refused row is dropped, because another OK inserts a new one.
    DropUnsentChanges(projects);
    return;
  }
  NewProjectName = name;
  SetModalResult(mrOk);
}

void TdlgNewProject::cmdCancelClick() {
  try {
    // A failure here is swallowed, so the button's mrCancel still stands.
    dm_.cdsProjects.Cancel();
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
