// TfrmEmpSearch: "Search for Employee", the modal employee picker over the data module's
// cdsEmployees (soft-deleted employees filtered out). OK means EmployeeID and EmployeeName hold
// the picked employee; the ID is also the form's "EmployeeID" property, through which callers
// that open it by class name read it.
#pragma once

#include <string>

#include "client/core/base/cde_picks.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmEmpSearch : public TForm, public TEmployeePick {
  Q_OBJECT

 public:
  // Builds the dialog and opens cdsEmployees when it is closed.
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmEmpSearch(QWidget* owner = nullptr);
  ~TfrmEmpSearch() override;

  TDBGrid* DbGrdEmp = nullptr;
  TButton* cmdSelect = nullptr;  // "Select", default, OK
  TButton* Button3 = nullptr;    // "Cancel", cancel

  std::string EmployeeID;
  std::string EmployeeName;
  // The column last sorted by and its direction.
  std::string SortField;
  bool SortDescending = false;

  void FormCreate();
  // The current row becomes the pick; an empty or unreadable one is refused with "You have not
  // selected an Employee" and the dialog stays open.
  void cmdSelectClick();
  void DbGrdEmpKeyPress(char& key);
  // A new column sorts ascending, each further click on it reverses; errors are ignored.
  void DbGrdEmpTitleClick(TColumn& column);

  std::string PickedEmployeeName() const override { return EmployeeName; }

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
