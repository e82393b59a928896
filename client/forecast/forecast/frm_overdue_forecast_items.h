// TfrmOverdueForecastItems ("Overdue Forecasted Items"): the overdue items of the forecast, one
// row each, for the user to pick one whose tracker the forecast window then opens. Made, shown
// and freed by the forecast window, which reads the three results after OK.
#pragma once

#include <QLabel>
#include <string>

#include "platform/db/dataset.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/string_grid.h"

namespace dorvik {

class TfrmOverdueForecastItems : public TForm {
  Q_OBJECT

 public:
  // The grid is filled from the overdue items of `items` (before `today`), first to last.
  TfrmOverdueForecastItems(QWidget* owner, TDataSet& items, TDateTime today);

  QLabel* lblInfo = nullptr;
  // Company, Product, Month, Value; beyond the visible width ForecastID, SalesCycle and
  // ProjectName; column 7 stays empty.
  TStringGrid* strGrdOverdueItems = nullptr;
  TButton* cmdUpdate = nullptr;  // "Update...": OK
  TButton* cmdClose = nullptr;   // "Close": Cancel

  std::string ChosenForecastID;
  int ChosenStage = -1;  // -1 when the cell holds no number
  std::string ChosenProjectName;

  void FillOverdueGrid(TDataSet& items, TDateTime today);
  // "Update..." and the grid's double-click: the current row's results; false (said) when no
  // item row is chosen.
  bool TakeChosenItem();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
