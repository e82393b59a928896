// TfrmScreenConfig: the screen configurator. It edits the local copy of the user's screen
// configuration, the DisplayDefs table of the local database TempTables: which of the 19
// modules the client offers (every row of a module carries its ModuleVisible), and the state
// ("Enabled", "Read Only", "Disabled") of each field of six module windows. Every change is
// posted at once; the main window and the module windows read the table when they open, so a
// change takes effect at the next start or opening.
//
// Requires the data module (its database TempTables). GUI thread only; messages go through the
// UiDriver.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <string>
#include <vector>

#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

// Whether `answer` opens the configurator: the configuration password
// (StartupOptions\ConfigurationPassword, default "MOSAIC") in any letter case, or the
// configuration code (StartupOptions\ConfigurationCode, default "527391") exactly as typed.
// An empty answer never does. The stored values are never shown or logged.
bool IsConfigurationPassword(const std::string& answer);

class TfrmScreenConfig : public TForm {
  Q_OBJECT

 public:
  // The modules of the list, in its order.
  static const std::vector<std::string>& Modules();
  // The modules whose fields the configurator lists.
  static bool ListsFields(const std::string& module_name);

  // Builds the window and runs FormCreate (opens DisplayDefs and ticks the visible modules).
  explicit TfrmScreenConfig(QWidget* owner = nullptr);
  ~TfrmScreenConfig() override;

  QLabel* Image1 = nullptr;
  QLabel* lblModules = nullptr;
  QListWidget* chkLstModules = nullptr;  // checkable: a tick is a visible module
  QLabel* lblFields = nullptr;
  QListWidget* chkLstFields = nullptr;  // sorted
  QLabel* lblControlState = nullptr;
  QComboBox* cboControlState = nullptr;
  QLabel* lblModuleState = nullptr;
  TButton* cmdClose = nullptr;
  marl::TMarlTable tblDisplayDefs;

  int HelpContext() const { return help_context_; }
  // The rows this window has written to DisplayDefs (the main window reports a change only after
  // one was written).
  int RowsWritten() const { return rows_written_; }

  // Handlers; each also runs when the user acts on its control.
  // Opens the table shared; a failure shows its message and leaves the lists empty. Ticks each
  // module whose first row is visible (a module without rows stays unticked).
  void FormCreate();
  // The selected module's fields (when ticked and one of the six) and its status line.
  void chkLstModulesClick();
  // Writes every module's tick into ModuleVisible of all its rows; the first failure shows
  // "Error editing the <module> table." and ends the walk.
  void chkLstModulesClickCheck();
  // Shows the selected field's state and makes its row the current one.
  void chkLstFieldsClick();
  // Posts the chosen state into the selected field's row.
  void cboControlStateChange();
  void cmdCloseClick() { Close(); }

  // Lists the FieldCaption of every row of the module (the table is left filtered on it); a
  // failure shows "Error Filtering the <module> table.".
  void ListModuleFields(const std::string& module_name);
  void SaveModuleVisibility();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupControls();
  void SetupLayout();
  // The table filtered on the rows of one module.
  void FilterOnModule(const std::string& module_name);
  std::string SelectedModule() const;
  std::string SelectedField() const;
  bool IsTicked(int row) const;

  int help_context_ = 0;
  int rows_written_ = 0;
};

}  // namespace dorvik
