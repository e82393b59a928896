/*
 * Shows one forecast item in a modal dialog of three tabs and starts the actions on it. The
 * controls read two datasets the dialog does not own: the items through items_ and the stage
 * history through history_. Choosing a row of the project grid copies its id, stage and class into
 * the public fields and filters the history again; the chart is drawn from that filtered history
 * when its tab comes forward. Editing and sending work on the current row of the shared item
 * dataset, so moving that row changes what they act on.
 */
#include "client/forecast/forecast/frm_forecast_tracker.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/forecast_history.h"
#include "client/forecast/forecast/frm_forecast_edit.h"
#include "client/forecast/forecast/frm_forecast_update.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;

constexpr char kAskDelete[] =
    "You have chosen to delete this forecast item\rAre you sure you want to delete this item ?";
constexpr char kNoAccount[] =
    "There is no Account associated with this Forecast\rA valid Forecast must be created and "
    "saved before sending it to the Sales Meeting Module";
constexpr char kNotSaved[] =
    "You must save this Forecast before sending it to the Sales Meeting Module";
constexpr char kPrivateNotSent[] =
    "Only items of the Public Forecast can be sent to the Sales Meeting Module";

// The stages a history row records, each with its date field, lowest first.
struct StageField {
  int stage;
  const char* field;
};
// The order carries meaning: SetupInfoPage makes the grid columns in it and BuildStageChart takes
// the first filled field of a row. With At20 and At45 both filled, the row is plotted at 20.
constexpr std::array<StageField, 6> kStageFields = {
    {{0, "At0"}, {20, "At20"}, {45, "At45"}, {55, "At55"}, {75, "At75"}, {100, "At100"}}};

constexpr qint64 kChartMSecsPerDay = 86400000;

std::string ClassificationWord(char letter) {
  switch (letter) {
    case 'L':
      return "Lost";
    case 'P':
      return "Pipeline";
    case 'U':
      return "Upside";
    case 'F':
      return "Forecasted";
    case 'B':
      return "Booked";
    default:
      return {};
  }
}

// The small downward triangle that marks each point of the stage line.
constexpr int kMarkSize = 9;

QImage DownTriangle(const QColor& colour) {
  constexpr int kSize = kMarkSize;
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(0, 1);
  path.lineTo(kSize, 1);
  path.lineTo(kSize / 2.0, kSize - 1);
  path.closeSubpath();
  painter.fillPath(path, colour);
  return image;
}

TDBText* BoundText(QWidget* parent, const char* name, TDataSource* source, const char* field) {
  auto* text = NewControl<TDBText>(parent, name);
  text->SetDataSource(source);
  text->SetDataField(field);
  return text;
}

TDBEdit* BoundEdit(QWidget* parent, const char* name, TDataSource* source, const char* field) {
  auto* edit = NewControl<TDBEdit>(parent, name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  edit->SetReadOnly(true);
  return edit;
}

// The owner is tried first, then whichever forecast window is open. Having neither raises an
// exception, so callers get a reference and need no null test.
TfrmMainForecast& ForecastOf(QWidget* owner) {
  if (auto* forecast = dynamic_cast<TfrmMainForecast*>(owner)) return *forecast;
  if (TfrmMainForecast* open = OpenForecastWindow()) return *open;
  throw Exception("The tracker needs the forecast window");
}

}  // namespace

// Delegates with the window's own datasets; ForecastOf throws before any control is built when no
// window is found. Either another user's forecast or the consolidated view makes the dialog
// read-only.
TfrmForecastTracker::TfrmForecastTracker(QWidget* owner)
    : TfrmForecastTracker(
          owner, &ForecastOf(owner).dsForecast, ForecastOf(owner).TrackerDataSet,
          dmDbiSoloDorvik()->ViewingOtherForecast || ForecastOf(owner).ConsolidatedView) {
  // Only this constructor sets forecast_. A tracker made over plain datasets keeps it null, and
  // cmdDeleteClick tests for that.
  forecast_ = &ForecastOf(owner);
}

TfrmForecastTracker::TfrmForecastTracker(QWidget* owner, TDataSource* items, TDataSet* history,
                                         bool read_only)
    : TForm(owner), items_(items), history_(history), read_only_(read_only) {
  SetName("frmForecastTracker");
  SetCaption("Tracker");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 6500);
  dsTracker.SetDataSet(history_);
  PageControl1 = NewControl<QTabWidget>(ClientArea(), "PageControl1");
  tsProductInfo = NewControl<QWidget>(PageControl1, "tsProductInfo");
  tsProjectSummary = NewControl<QWidget>(PageControl1, "tsProjectSummary");
  tsChart = NewControl<QWidget>(PageControl1, "tsChart");
  PageControl1->addTab(tsProductInfo, "Product Information");
  PageControl1->addTab(tsProjectSummary, "Project Summary");
  PageControl1->addTab(tsChart, "View Chart");
  SetupInfoPage();
  SetupProjectPage();
  SetupChartPage();
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(PageControl1);
  // Connected after SetupChartPage, since the handler uses Series1 and axUpdated. The chart is
  // rebuilt on each switch to its tab, so it follows an item chosen in the project grid meanwhile.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (PageControl1->widget(index) == tsChart) BuildStageChart();
  });
  if (read_only_) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             cmdUpdateValues, cmdDelete, cmdUpdateInfo, txtPartNo, txtDescription, txtQty,
             txtListPrice, txtDiscount, txtTotal}) {
      control->setEnabled(false);
    }
  }
  LoadNamedGridLayout(*grdProjects, kProjectGridLayout);
  resize(640, 460);
}

TfrmForecastTracker::~TfrmForecastTracker() = default;

void TfrmForecastTracker::SetupInfoPage() {
  QWidget* page = tsProductInfo;
  lblDateSaved = BoundText(page, "lblDateSaved", items_, "DateSaved");
  lblFirstValueForecasted =
      BoundText(page, "lblFirstValueForecasted", items_, "FirstValueForecasted");
  lblMonth = BoundText(page, "lblMonth", items_, "Month");
  lblNetSalesPrice = BoundText(page, "lblNetSalesPrice", items_, "NetSalesPrice");
  lblSalesCycle = BoundText(page, "lblSalesCycle", items_, "SalesCycle");
  // A plain label, not a bound one: the field holds a letter and the label shows a word, so
  // ShowItemClassification has to refresh it when the item changes.
  lblClassification = NewControl<QLabel>(page, "lblClassification");
  txtPartNo = BoundEdit(page, "txtPartNo", items_, "PartNumber");
  txtDescription = BoundEdit(page, "txtDescription", items_, "Description");
  txtQty = BoundEdit(page, "txtQty", items_, "Qty");
  txtListPrice = BoundEdit(page, "txtListPrice", items_, "ListPrice");
  txtDiscount = BoundEdit(page, "txtDiscount", items_, "DiscPercent");
  txtTotal = BoundEdit(page, "txtTotal", items_, "NetSalesPrice");
  for (QWidget* edit : std::initializer_list<QWidget*>{txtPartNo, txtDescription, txtQty,
                                                       txtListPrice, txtDiscount, txtTotal}) {
    edit->installEventFilter(this);
  }
  grdStages = NewControl<TDBGrid>(page, "grdStages");
  grdStages->SetReadOnly(true);
  for (const StageField& s : kStageFields) {
    grdStages->Columns().Add(s.field, std::to_string(s.stage) + "%", 80);
  }
  grdStages->SetDataSource(&dsTracker);

  cmdUpdateInfo = NewControl<TButton>(page, "cmdUpdateInfo", "Update Info ...");
  cmdUpdateInfo->OnClick = [this] { cmdUpdateInfoClick(); };
  cmdClose = forecast::internal::NewDialogButton(page, "cmdClose", "Close", mrCancel);
  cmdUpdateValues = NewControl<TButton>(page, "cmdUpdateValues", "Update Values...");
  cmdUpdateValues->OnClick = [this] { EditItemValues(); };
  cmdDelete = NewControl<TButton>(page, "cmdDelete", "Delete");
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };
  cmdSendToSalesMeeting =
      NewControl<TButton>(page, "cmdSendToSalesMeeting", "Send To Sales Meeting ...");
  cmdSendToSalesMeeting->setToolTip("Send This Forecast To The Sales Meeting Module");
  cmdSendToSalesMeeting->OnClick = [this] { cmdSendToSalesMeetingClick(); };

  auto* values = new QFormLayout;
  values->addRow("Date First Forecasted", lblDateSaved);
  values->addRow("Value First Forecasted", lblFirstValueForecasted);
  values->addRow("Current Forecasted Month", lblMonth);
  values->addRow("Value Currently Forecasted", lblNetSalesPrice);
  values->addRow("Sales Cycle (%)", lblSalesCycle);
  values->addRow("Classification", lblClassification);
  auto* edits = new QFormLayout;
  edits->addRow("Part No", txtPartNo);
  edits->addRow("Description", txtDescription);
  edits->addRow("Qty", txtQty);
  edits->addRow("List Price", txtListPrice);
  edits->addRow("Discount %", txtDiscount);
  edits->addRow("Total", txtTotal);
  auto* top = new QHBoxLayout;
  top->addLayout(values, 1);
  top->addLayout(edits, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(grdStages, 1);
  layout->addLayout(
      ButtonRow({cmdUpdateValues, cmdDelete, cmdSendToSalesMeeting, cmdUpdateInfo, cmdClose}));
}

void TfrmForecastTracker::SetupProjectPage() {
  grdProjects = NewControl<TDBGrid>(tsProjectSummary, "grdProjects");
  grdProjects->SetReadOnly(true);
  grdProjects->SetOptions(grdProjects->Options() | dgRowSelect);
  grdProjects->setToolTip("Double click a record to view its Product Information");
  // The columns until the user's own layout is saved.
  for (const char* field : {"Company", "ProjectName", "Description", "PartNumber", "Qty",
                            "NetSalesPrice", "Month", "SalesCycle", "Classification"}) {
    grdProjects->Columns().Add(field);
  }
  // The grid shares items_ with the bound controls of the first tab, so moving the row changes the
  // values there at once. The history and the class label wait for SelectProjectItem.
  grdProjects->SetDataSource(items_);
  grdProjects->OnDblClick = [this] { RunGuarded([this] { SelectProjectItem(); }); };
  grdProjects->OnKeyPress = [this](char& key) {
    if (key == '\r') RunGuarded([this] { SelectProjectItem(); });
  };
  auto* layout = new QVBoxLayout(tsProjectSummary);
  layout->addWidget(grdProjects);
}

void TfrmForecastTracker::SetupChartPage() {
  pnlChart = NewControl<QWidget>(tsChart, "pnlChart");
  pnlChart->setMinimumHeight(24);
  Series1 = new QLineSeries;
  Series1->setObjectName("Series1");
  Series1->setPen(QPen(Qt::red, 2));
  Series1->setLightMarker(DownTriangle(Qt::red));
  // The series draws its marker image at the marker size, whose default (a few pixels) hides the
  // triangle under the line.
  Series1->setMarkerSize(kMarkSize);
  Series1->setPointsVisible(true);
  auto* chart = new QChart;
  // The chart takes ownership of the series, and of the axes added below. The series and both axes
  // have to be in the chart before attachAxis can join them.
  chart->addSeries(Series1);
  chart->legend()->setVisible(false);
  axSalesCycle = new QValueAxis;
  axSalesCycle->setObjectName("axSalesCycle");
  axSalesCycle->setTitleText("Sales Cycle");
  axSalesCycle->setRange(0, 100);
  axSalesCycle->setLabelFormat("%d");
  axUpdated = new QDateTimeAxis;
  axUpdated->setObjectName("axUpdated");
  axUpdated->setTitleText("Updated");
  axUpdated->setFormat("dd/MM/yyyy");
  chart->addAxis(axSalesCycle, Qt::AlignLeft);
  chart->addAxis(axUpdated, Qt::AlignBottom);
  Series1->attachAxis(axSalesCycle);
  Series1->attachAxis(axUpdated);
  chtStages = NewControl<QChartView>(tsChart, "chtStages", chart);
  chtStages->setRubberBand(QChartView::NoRubberBand);
  auto* layout = new QVBoxLayout(tsChart);
  layout->addWidget(pnlChart);
  layout->addWidget(chtStages, 1);
}

TDataSet& TfrmForecastTracker::Items() const {
  if (items_ == nullptr || items_->DataSet() == nullptr) throw Exception("No forecast items");
  return *items_->DataSet();
}

TDataSet& TfrmForecastTracker::History() const {
  if (history_ == nullptr) throw Exception("No forecast history");
  return *history_;
}

// Splits the value into whole days and a fraction, then adds the fraction to local midnight. For a
// value ending in .75 the fraction is 64800000 ms, which gives 18:00 of that day. Rounding keeps a
// fraction that floating point holds slightly low from losing a millisecond.
qint64 TfrmForecastTracker::ChartTime(TDateTime value) {
  // Local time, as the axis shows its labels: a date shows as the day it is.
  const double day = std::floor(value);
  const qint64 into_day = std::llround((value - day) * kChartMSecsPerDay);
  return QDateTime(ToQDate(day), QTime(0, 0)).addMSecs(into_day).toMSecsSinceEpoch();
}

// Reads the day and the time of day back in local time: a point at 18:00 gives the day's number
// plus 64800000 / 86400000, or 0.75.
TDateTime TfrmForecastTracker::DateOfChartTime(qreal msecs) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::llround(msecs));
  return FromQDate(when.date()) +
         static_cast<double>(when.time().msecsSinceStartOfDay()) / kChartMSecsPerDay;
}

// The filter is off while its text is replaced. QuotedStr makes the id a string literal, so an id
// of A1 gives ForecastID = 'A1' followed by the fixed conditions. An exception becomes false,
// which lets SelectProjectItem stay on its tab.
bool TfrmForecastTracker::FilterItemHistory(const std::string& forecast_id) {
  try {
    TDataSet& history = History();
    history.SetFiltered(false);
    history.SetFilter("ForecastID = " + QuotedStr(forecast_id) + " And MonthChanged <> TRUE" +
                      " And SalesCycleChanged = TRUE " + "And DeletedDate = null");
    history.SetFiltered(true);
    history.First();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Without an open, non-empty dataset nothing changes. The id, stage and class are copied because
// cmdUpdateInfoClick passes them on; they are already those of the new item when the filter fails,
// and only the tab switch is held back.
void TfrmForecastTracker::SelectProjectItem() {
  TDataSet& items = Items();
  if (!items.Active() || items.IsEmpty()) return;
  ItemForecastID = items.FieldByName("ForecastID").AsString();
  CurrentStage = items.FieldByName("SalesCycle").AsInteger();
  CurrentClass = items.FieldByName("Classification").AsString().substr(0, 1);
  ShowItemClassification();
  if (FilterItemHistory(ItemForecastID)) PageControl1->setCurrentWidget(tsProductInfo);
}

void TfrmForecastTracker::EditItemValues() {
  if (read_only_) return;
  TDataSet& item = Items();
  // Stands before the try: when the row cannot be put into edit state, there is nothing to cancel
  // and no dialog is shown.
  item.Edit();
  TModalResult result = mrCancel;
  try {
    TfrmForecastEdit dialog(this, items_);
    result = dialog.ShowModal();
  } catch (...) {
    // Leaves no half-made edit on the row the forecast window shares. The state test keeps Cancel
    // away from a row that has already left edit state, and the first exception goes on to the
    // caller.
    if (item.State() == dsEdit) item.Cancel();
    throw;
  }
  if (result == mrOk) {
    if (item.State() == dsEdit) item.Post();
  } else {
    item.Cancel();
  }
}

// Walks the rows FilterItemHistory let through and gathers the points first, so that the series is
// replaced in one step. The walk moves the cursor the stage grid uses too.
void TfrmForecastTracker::BuildStageChart() {
  Series1->clear();
  QList<QPointF> points;
  TDateTime lowest = 0, highest = 0;
  try {
    TDataSet& history = History();
    history.DisableControls();
    // Declared inside the try so that its destructor turns the controls back on during an
    // exception too; otherwise the stage grid would stop following the dataset.
    struct Enable {
      TDataSet& dataset;
      ~Enable() { dataset.EnableControls(); }
    } enable{history};
    for (history.First(); !history.Eof(); history.Next()) {
      for (const StageField& s : kStageFields) {
        const TDateTime reached = history.FieldByName(s.field).AsDateTime();
        // A date of 0 counts as a stage this row did not reach. A row with all six at 0 adds no
        // point.
        if (reached == 0) continue;
        // The empty test lets the first date set both ends; without it the starting 0 would stay
        // the lowest for good.
        if (points.isEmpty() || reached < lowest) lowest = reached;
        if (points.isEmpty() || reached > highest) highest = reached;
        points.append(QPointF(static_cast<qreal>(ChartTime(reached)), s.stage));
        break;
      }
    }
  } catch (const std::exception&) {
    // The chart shows the points read before the failure.
  }
  Series1->replace(points);
  if (points.isEmpty()) return;
  // Room is left on both sides so that no mark sits on the edge. A single date gets 0.1 day before
  // it and 1.1 after, an axis of 1.2 days around one point; several dates get 0.1 at each end.
  const double past_last = lowest == highest ? 1.1 : 0.1;
  axUpdated->setRange(QDateTime::fromMSecsSinceEpoch(ChartTime(lowest - 0.1)),
                      QDateTime::fromMSecsSinceEpoch(ChartTime(highest + past_last)));
}

// Errors are dropped and the label keeps its text: this also runs from showEvent, where an
// exception would break off the showing.
void TfrmForecastTracker::ShowItemClassification() {
  try {
    const std::string letter = Items().FieldByName("Classification").AsString();
    const std::string word = letter.empty() ? std::string() : ClassificationWord(letter[0]);
    if (!word.empty()) lblClassification->setText(QString::fromStdString(word));
  } catch (const std::exception&) {
  }
}

void TfrmForecastTracker::cmdUpdateInfoClick() {
  hide();
  try {
    TfrmForecastUpdate update(this);
    update.ItemForecastID = ItemForecastID;
    update.CurrentStage = CurrentStage;
    // The update dialog takes a single char, so an item without a class is passed as a blank,
    // which is none of the letters L, P, U, F and B.
    update.CurrentClass = CurrentClass.empty() ? ' ' : CurrentClass[0];
    update.ShowModal();
  } catch (...) {
    // The tracker is still shown modally: hidden, the user could not close it.
    show();
    throw;
  }
  ShowItemClassification();
  // Set whatever the update dialog returned, so a cancelled update also makes the forecast window
  // refill its views.
  SetModalResult(mrOk);
}

void TfrmForecastTracker::cmdDeleteClick() {
  if (!AskYes(kAskDelete)) return;
  if (forecast_ == nullptr) throw Exception("The tracker needs the forecast window");
  forecast::DeleteCurrentItem(*forecast_);
  SetModalResult(mrCancel);
}

// Three tests come before any dialog: the item must have an account, its row must have no pending
// edit, and its dataset must have the ReportType field that is written at the end.
void TfrmForecastTracker::cmdSendToSalesMeetingClick() {
  TDataSet& item = Items();
  if (item.FieldByName("Company").AsString().empty()) {
    Inform(kNoAccount);
    return;
  }
  if (item.State() != dsBrowse) {
    Inform(kNotSaved);
    return;
  }
  // A private store's items never reach the sales meetings, which read the server's forecast.
  if (item.FindField("ReportType") == nullptr) {
    Inform(kPrivateNotSent);
    return;
  }
  // Made by its registered class name and read through a property, so this code needs no header of
  // that dialog; the name ReportType has to match on both sides. The unique_ptr frees it on each
  // return.
  std::unique_ptr<TForm> dialog(CreateFormOfClass("TdlgOpportunityReportType", this));
  dialog->SetCaption("Forecast Report Type");
  if (dialog->ShowModal() != mrOk) return;
  const std::string report_type = dialog->property("ReportType").toString().toStdString();
  if (report_type.empty()) return;
  item.Edit();
  try {
    item.FieldByName("ReportType").SetAsString(report_type);
    item.Post();
  } catch (...) {
    if (item.State() == dsEdit) item.Cancel();
    throw;
  }
}

void TfrmForecastTracker::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
  ShowItemClassification();
}

void TfrmForecastTracker::DoClose(TCloseAction& action) {
  SaveNamedGridLayout(*grdProjects, kProjectGridLayout);
  TForm::DoClose(action);
}

// Returning true ends the event here, so the edit itself does not act on the double-click. Other
// events, and double-clicks in read-only mode, go on to the base class.
bool TfrmForecastTracker::eventFilter(QObject* watched, QEvent* event) {
  const bool value_edit = watched == txtPartNo || watched == txtDescription || watched == txtQty ||
                          watched == txtListPrice || watched == txtDiscount || watched == txtTotal;
  if (value_edit && event->type() == QEvent::MouseButtonDblClick && !read_only_) {
    RunGuarded([this] { EditItemValues(); });
    return true;
  }
  return TForm::eventFilter(watched, event);
}

}  // namespace dorvik
