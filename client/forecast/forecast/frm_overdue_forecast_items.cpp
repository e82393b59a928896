/*
 * Lists the overdue items of a forecast in a grid and hands the one the user picks back to the
 * caller. The constructor builds the controls and fills the grid once by walking the caller's
 * dataset, keeping what the caller needs in extra columns. Update and a double-click both go
 * through TakeChosenItem, which copies the row into the three result fields and decides whether
 * the form may close. After that the dataset is not consulted again, so the results are the grid's
 * texts as they were when it was filled.
 */
#include "client/forecast/forecast/frm_overdue_forecast_items.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/forecast/forecast/figures/forecast_other_views.h"
#include "client/forecast/forecast/figures/forecast_views_internal.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;
using forecast::internal::NewDialogButton;

constexpr char kInfo[] =
    "The grid shows any forecasted items that are overdue. To update any of the items you must "
    "first select it and then press the Update button. Otherwise press the Close button to go "
    "back to the main forecast.";
constexpr char kNoValidItem[] =
    "You have not selected a valid item from the grid\rPlease re-select a valid item and try "
    "again";
constexpr char kNoItemSelected[] = "Please make sure you have selected an item from the grid";
// One title for each of the first four columns; the loop in FillOverdueGrid runs over exactly
// these.
constexpr const char* kTitles[] = {"Company", "Product", "Month", "Value"};
constexpr int kColumns = 8;
constexpr int kColumnWidth = 100;
// The three columns from here on have no title. They carry the row's key values, so that a pick
// needs no second lookup in the dataset.
constexpr int kIdColumn = 4;
constexpr int kStageColumn = 5;
constexpr int kProjectColumn = 6;

}  // namespace

TfrmOverdueForecastItems::TfrmOverdueForecastItems(QWidget* owner, TDataSet& items, TDateTime today)
    : TForm(owner) {
  SetName("frmOverdueForecastItems");
  SetCaption("Overdue Forecasted Items");
  QWidget* area = ClientArea();
  lblInfo = NewControl<QLabel>(area, "lblInfo", kInfo);
  lblInfo->setWordWrap(true);
  strGrdOverdueItems = NewControl<TStringGrid>(area, "strGrdOverdueItems");
  strGrdOverdueItems->SetColCount(kColumns);
  strGrdOverdueItems->SetFixedRows(1);
  strGrdOverdueItems->SetDefaultColWidth(kColumnWidth);
  cmdUpdate = NewDialogButton(area, "cmdUpdate", "Update...", mrOk);
  // The button carries mrOk by itself; mrNone takes it back when no usable row is chosen, and the
  // form stays open.
  cmdUpdate->OnClick = [this] {
    if (!TakeChosenItem()) SetModalResult(mrNone);
  };
  cmdClose = NewDialogButton(area, "cmdClose", "Close", mrCancel);
  // The grid has no modal result of its own, so a double-click must set mrOk itself, and only for
  // a usable row.
  strGrdOverdueItems->OnDblClick = [this] {
    if (TakeChosenItem()) SetModalResult(mrOk);
  };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblInfo);
  layout->addWidget(strGrdOverdueItems, 1);
  layout->addLayout(ButtonRow({cmdUpdate, cmdClose}));
  resize(450, 300);
  // Filling comes last, since it writes into the grid made and sized above.
  FillOverdueGrid(items, today);
}

void TfrmOverdueForecastItems::FillOverdueGrid(TDataSet& items, TDateTime today) {
  TStringGrid& grid = *strGrdOverdueItems;
  // Dropping to the title row first removes the rows of an earlier fill.
  grid.SetRowCount(1);
  grid.ClearCells();
  for (int col = 0; col < 4; ++col) grid.SetCell(col, 0, kTitles[col]);
  forecast::internal::ControlsHeld held(items);
  // The two fields are looked up once; the references then read whichever record the loop has
  // reached.
  TField& date = items.FieldByName("Date");
  TField& classification = items.FieldByName("Classification");
  // Row 0 holds the titles. The counter moves on only for overdue items, so two of them among five
  // records take rows 1 and 2 and leave a row count of 3.
  int row = 1;
  for (items.First(); !items.Eof(); items.Next()) {
    if (!forecast::IsOverdue(date, classification, today)) continue;
    grid.SetRowCount(row + 1);
    grid.SetCell(0, row, items.FieldByName("Company").AsString());
    grid.SetCell(1, row, items.FieldByName("Description").AsString());
    grid.SetCell(2, row, items.FieldByName("Month").AsString());
    grid.SetCell(3, row, items.FieldByName("NetSalesPrice").AsString());
    grid.SetCell(kIdColumn, row, items.FieldByName("ForecastID").AsString());
    grid.SetCell(kStageColumn, row, items.FieldByName("SalesCycle").AsString());
    grid.SetCell(kProjectColumn, row, items.FieldByName("ProjectName").AsString());
    ++row;
  }
  // No cell is chosen until the user picks one.
  grid.setCurrentIndex(QModelIndex());
}

bool TfrmOverdueForecastItems::TakeChosenItem() {
  const TStringGrid& grid = *strGrdOverdueItems;
  const int row = grid.Row();
  // No current cell and the title row both fall below the first item row and are turned down with
  // a message.
  if (row < grid.FixedRows() || row >= grid.RowCount()) {
    ::dorvik::ShowMessage(kNoItemSelected);
    return false;
  }
  ChosenForecastID = grid.Cell(kIdColumn, row);
  if (!TryStrToInt(grid.Cell(kStageColumn, row), ChosenStage)) ChosenStage = -1;
  ChosenProjectName = grid.Cell(kProjectColumn, row);
  // The result fields have already been overwritten when an item without an id is refused, so they
  // are to be read only after the form closed with mrOk.
  if (ChosenForecastID.empty()) {
    Inform(kNoValidItem);
    return false;
  }
  return true;
}

void TfrmOverdueForecastItems::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik
