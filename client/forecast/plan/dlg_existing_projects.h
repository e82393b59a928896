// The project pickers of the plan and the forecast: TdlgExistingProjects ("Existing Projects"),
// an account and one of its projects, and TfrmForecastProjectParts ("Project Parts"), a check
// list in which the user unticks the parts of a project that are not wanted. Both are modal,
// made and freed by their caller, which reads the results after OK. They work on the data
// module's account list, projects (cdsProjects) and contacts (cdsContacts).
#pragma once

#include <QLabel>
#include <QListWidget>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TdlgExistingProjects : public TForm {
  Q_OBJECT

 public:
  // Keeps the filter cdsProjects has, and lists the projects of the data module's current
  // account (cdsAccounts), that account chosen in the account box.
  explicit TdlgExistingProjects(QWidget* owner = nullptr);
  ~TdlgExistingProjects() override;

  TDBLookupComboBox* dbcboAccounts = nullptr;  // "Accounts": the user's accounts
  TDBGrid* dbGrdProjects = nullptr;            // "Projects": the account's project names
  TButton* cmdOK = nullptr;                    // default
  TButton* cmdCancel = nullptr;

  // Empty until a project is clicked.
  std::string SelectedProjectID, SelectedProjectName, SelectedAccountName, SelectedContactName;

  // An account chosen in the box: its projects.
  void dbcboAccountsClick();
  // A project clicked: the four results from the current project row; the main contact's full
  // name when cdsContacts holds that contact, else empty.
  void ProjectsListClick();
  // OK needs a clicked project; otherwise says so and the dialog stays.
  bool cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void RestoreProjectsFilter();
  TdmDbiSoloDorvik& dm_;
  TDataSource ds_accounts_, ds_projects_;
  std::string saved_filter_;
  bool saved_filtered_ = false;
  bool filter_restored_ = false;
};

class TfrmForecastProjectParts : public TForm {
  Q_OBJECT

 public:
  explicit TfrmForecastProjectParts(QWidget* owner = nullptr);

  static constexpr int HelpContext = 6500;

  QLabel* lblInfo = nullptr;           // "Uncheck Any Parts Not Required"
  QListWidget* chkLstParts = nullptr;  // one line per part, every one ticked when shown
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // The caller's lines, in order, before showing.
  void SetParts(const std::vector<std::string>& descriptions);
  // The ticked lines, first to last.
  std::vector<std::string> TickedParts() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
