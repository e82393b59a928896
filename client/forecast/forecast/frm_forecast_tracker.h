// TfrmForecastTracker ("Tracker"): the story of one forecast item, shown modally by the forecast
// window (TfrmMainForecast::OpenTracker) after it has narrowed its items to the item's project
// and its history to the item's stage changes. "Product Information" shows the item's values
// now and when first forecast, and the dates it reached each stage; "Project Summary" lists the
// project's items (a double-click or Enter switches the tracker to one); "View Chart" draws the
// stages over time. From here the item is updated (TfrmForecastUpdate), its values edited
// (TfrmForecastEdit), deleted, or sent to the sales-meeting reports.
//
// Everything works on the forecast window's ForecastDataSet (through its dsForecast) and
// TrackerDataSet. While another user's or the consolidated forecast is shown, "Update Info ...",
// "Update Values...", "Delete" and the value edits are disabled. The modal result tells the
// forecast window whether to refill its views: OK after "Update Info ...", Cancel otherwise.
#pragma once

#include <QLabel>
#include <QString>
#include <QTabWidget>
#include <string>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace dorvik {

class TfrmMainForecast;

class TfrmForecastTracker : public TForm {
  Q_OBJECT
  // The forecast window hands the inputs over by name through the window registry.
  Q_PROPERTY(QString ItemForecastID READ ItemForecastIdText WRITE SetItemForecastIdText)
  Q_PROPERTY(int CurrentStage READ CurrentStageValue WRITE SetCurrentStageValue)
  Q_PROPERTY(QString CurrentClass READ CurrentClassText WRITE SetCurrentClassText)

 public:
  // `owner`: the forecast window, whose datasets the tracker works on. Raises Exception when no
  // forecast window is open.
  explicit TfrmForecastTracker(QWidget* owner);
  // Over `items` (the items of the project, the current one shown) and `history` (the item
  // histories), with `read_only` as for another user's forecast.
  TfrmForecastTracker(QWidget* owner, TDataSource* items, TDataSet* history, bool read_only);
  ~TfrmForecastTracker() override;

  // The item shown, its stage and its class letter (none when it has no class).
  std::string ItemForecastID;
  int CurrentStage = 0;
  std::string CurrentClass;

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsProductInfo = nullptr;     // "Product Information"
  QWidget* tsProjectSummary = nullptr;  // "Project Summary"
  QWidget* tsChart = nullptr;           // "View Chart"
  // The item's values (read-only labels): "Date First Forecasted", "Value First Forecasted",
  // "Current Forecasted Month", "Value Currently Forecasted", "Sales Cycle (%)", "Classification".
  TDBText *lblDateSaved = nullptr, *lblFirstValueForecasted = nullptr, *lblMonth = nullptr,
          *lblNetSalesPrice = nullptr, *lblSalesCycle = nullptr;
  QLabel* lblClassification = nullptr;
  // The six value edits (read-only; a double-click edits the values).
  TDBEdit *txtPartNo = nullptr, *txtDescription = nullptr, *txtQty = nullptr,
          *txtListPrice = nullptr, *txtDiscount = nullptr, *txtTotal = nullptr;
  TDBGrid* grdStages = nullptr;    // "0%" .. "100%" over the history
  TDBGrid* grdProjects = nullptr;  // the project's items
  TButton *cmdUpdateInfo = nullptr, *cmdClose = nullptr, *cmdUpdateValues = nullptr,
          *cmdDelete = nullptr, *cmdSendToSalesMeeting = nullptr;
  QWidget* pnlChart = nullptr;
  QChartView* chtStages = nullptr;
  QLineSeries* Series1 = nullptr;
  QValueAxis* axSalesCycle = nullptr;  // "Sales Cycle", 0 .. 100
  QDateTimeAxis* axUpdated = nullptr;  // "Updated"

  // TrackerDataSet filtered to the stage changes of `forecast_id` that are neither month changes
  // nor deletions, on its first row; false when the filter cannot be applied (the dataset as the
  // failure left it).
  bool FilterItemHistory(const std::string& forecast_id);
  // The project grid's current item becomes the item shown; its history is filtered and the
  // "Product Information" tab brought forward when that succeeds.
  void SelectProjectItem();
  // The item put into edit state and TfrmForecastEdit shown: posted after OK while still being
  // edited, its changes cancelled otherwise.
  void EditItemValues();
  // One point per history row, at the date of its lowest stage reached; the date axis set by
  // hand. Errors leave what was drawn so far.
  void BuildStageChart();
  // The classification word of the current item; a letter outside L, P, U, F, B keeps the word.
  void ShowItemClassification();
  // "Update Info ...": hides the tracker, runs the update dialog on the item, ends with OK.
  void cmdUpdateInfoClick();
  // "Delete": asks, deletes the item with its history row, ends with Cancel.
  void cmdDeleteClick();
  // "Send To Sales Meeting ...": the item's report types through the report-type dialog.
  void cmdSendToSalesMeetingClick();

  // The chart's point x values (milliseconds of the date axis) of a date, and back.
  static qint64 ChartTime(TDateTime value);
  static TDateTime DateOfChartTime(qreal msecs);

  // The layout file of the project grid (Data/DBGrids/<name>.grd).
  static constexpr char kProjectGridLayout[] = "TrackerProjects";

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString ItemForecastIdText() const { return QString::fromStdString(ItemForecastID); }
  void SetItemForecastIdText(const QString& id) { ItemForecastID = id.toStdString(); }
  int CurrentStageValue() const { return CurrentStage; }
  void SetCurrentStageValue(int stage) { CurrentStage = stage; }
  QString CurrentClassText() const { return QString::fromStdString(CurrentClass); }
  void SetCurrentClassText(const QString& letter) { CurrentClass = letter.toStdString(); }

  void SetupInfoPage();
  void SetupProjectPage();
  void SetupChartPage();
  TDataSet& Items() const;
  TDataSet& History() const;

  TfrmMainForecast* forecast_ = nullptr;
  TDataSource* items_ = nullptr;
  TDataSet* history_ = nullptr;
  bool read_only_ = false;
  TDataSource dsTracker;
};

}  // namespace dorvik
