// The forecast window's structure, opening, store choice and closing. The year, the grid and the
// funnel are in frm_main_forecast_views.cpp.

#include "client/forecast/forecast/frm_main_forecast.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/core/base/cde_currency_decimals.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dialogs/install_base_capture.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/record_rules.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/frm_forecast_export.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "client/forecast/plan/frm_main_plan.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "client/forecast/plan/plan_import.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/forecast_controls_internal.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::AskYes;
using forecast::internal::Inform;
using forecast::internal::kNoPlan;

// FormCreate puts this caption up bare; FormShow appends the year, giving for 2024 "Sales Forecast
// - 2024".
constexpr char kSalesForecast[] = "Sales Forecast";
constexpr char kInvalidMonth[] =
    "An invalid value was found for the financial year start month\rPlease go and set it up in "
    "the Preferences dialog";
constexpr char kOpenError[] = "Error Opening the Forecast Tables";
constexpr char kLocalDatabaseError[] =
    "An error occurred while trying to open the local forecasting database";
constexpr char kForecastTableError[] = "An error occurred trying to open this Forecast table";
constexpr char kPlanTableError[] = "An error occured attempting to open this plan table";
constexpr char kDeleteHint[] =
    "To Delete a forecast item you must double click the item\rThis can be done on any of the "
    "Forecast View tabs";
constexpr char kLocalDatabaseName[] = "DBLocalForecast";
constexpr char kImportDatabaseName[] = "DBImportFromPlan";
constexpr char kImportQuestion[] =
    "Importing the Public Plan will overwrite any existing data in this Plan\rAre you sure you "
    "want to continue with the Import process ?";
constexpr char kImportError[] =
    "An error occurred in the import process\rPlease shut down / re-start and try again";
constexpr char kImportOpenError[] =
    "An error occurred while trying to open the Plan tables ready for Importing";
// Compared as text in OpenPrivateTable: a private table reporting exactly this version is upgraded
// before it is opened, and a table with another version string is opened as it is.
constexpr char kOldTableVersion[] = "2.00";
constexpr char kPublicForecast[] = "Public Forecast";
constexpr int kWidth = 663;
constexpr int kHeight = 477;

}  // namespace

// Searches the application's forms by type, not by name, and returns the first match. A window
// already released but not yet deleted is passed over, so callers never get one that is on its way
// out. Null when there is no application object or no such window.
TfrmMainForecast* OpenForecastWindow() {
  if (ApplicationOrNull() == nullptr) return nullptr;
  for (TForm* form : Application().Forms()) {
    auto* window = dynamic_cast<TfrmMainForecast*>(form);
    if (window != nullptr && !window->Released()) return window;
  }
  return nullptr;
}

// The data module is bound as a reference here, so it must exist before the window is made. The
// Setup methods create the controls, menus and handlers first; FormCreate comes last because it
// selects a tab, hides menu entries and fills lookups that those methods have made.
TfrmMainForecast::TfrmMainForecast(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmMainForecast");
  SetCaption(kSalesForecast);
  // Handles are shared so that a window still on its way out never blocks the name.
  DBLocalForecast.SetHandleShared(true);
  DBLocalForecast.SetSessionName("Default");
  DBLocalForecast.SetDatabaseName(kLocalDatabaseName);
  DBLocalForecast.SetKeepConnection(false);
  DBImportFromPlan.SetHandleShared(true);
  DBImportFromPlan.SetSessionName("Default");
  // The import connection's name and both table names are fixed here once. OpenOtherPlanTables
  // later changes just the folder behind the name, and the two tables follow it.
  DBImportFromPlan.SetDatabaseName(kImportDatabaseName);
  tblImportFromPlan.SetDatabaseName(kImportDatabaseName);
  tblImportFromPlan.SetTableName("PlanForecast");
  tblImportFromPlanInfo.SetDatabaseName(kImportDatabaseName);
  tblImportFromPlanInfo.SetTableName("PlanInfo");
  SetupMenus();
  SetupAddPage();
  SetupSummaryPage();
  SetupOtherPages();
  SetupEntryHandlers();
  SetupToolHandlers();
  SetupOtherViewCommands();
  dsForecast.OnStateChange = [this](TDataSource&) { dsForecastStateChange(); };
  // A row inserted into the private forecast table gets its key and owner at the moment of
  // insertion, so NewRecord needs nothing beyond Insert. The handler sits on tblForecast itself
  // and does not run for the data module's public datasets.
  tblForecast.AfterInsert = [this](TDataSet& table) {
    table.FieldByName("ForecastID").SetAsString(dm_.Rules().NewRecordKey(dm_.CurrentUserName));
    table.FieldByName("EnteredBy").SetAsString(dm_.CurrentUserName);
  };
  // Same rule for the private history rows: key and owner are set on insertion, before the
  // inserting code fills the other fields.
  tblDateTracker.AfterInsert = [this](TDataSet& table) {
    table.FieldByName("DateTrackerID").SetAsString(dm_.Rules().NewRecordKey(dm_.CurrentUserName));
    table.FieldByName("EnteredBy").SetAsString(dm_.CurrentUserName);
  };
  FormCreate();
}

TfrmMainForecast::~TfrmMainForecast() {
  // A plan window still open works on this window's datasets; it cannot outlive them.
  delete OpenPlanWindow();
  for (marl::TMarlTable* table : {&tblForecast, &tblPlan, &tblDateTracker, &tblPlanInfo}) {
    // The handler captures this window, so it is dropped before the table closes. The tables are
    // closed ahead of the connections they use.
    table->AfterInsert = nullptr;
    table->Close();
  }
  tblImportFromPlan.Close();
  tblImportFromPlanInfo.Close();
  DBImportFromPlan.Close();
  DBLocalForecast.Close();
}

// ==== Controls ================================================================================

void TfrmMainForecast::SetupMenus() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
  addToolBar(Qt::TopToolBarArea, ToolBar1);
  // Makes a popup menu together with the toolbar button that opens it. InstantPopup drops the menu
  // on a plain click, as the button has no action of its own.
  auto menu = [this](const char* name, const char* caption) {
    auto* popup = new QMenu(this);
    popup->setObjectName(name);
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QString(name) + "Button");
    button->setText(caption);
    button->setMenu(popup);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    ToolBar1->addWidget(button);
    return popup;
  };
  // The handler is optional. An entry given none is created here without a connection, so clicking
  // it does nothing until some other code connects the returned action.
  auto item = [this](QMenu* popup, const char* name, const char* caption,
                     std::function<void()> handler = {}) {
    QAction* action = popup->addAction(caption);
    action->setObjectName(name);
    if (handler) {
      connect(action, &QAction::triggered, this,
              [handler = std::move(handler)] { RunGuarded(handler); });
    }
    return action;
  };
  PopupSalesPlan = menu("PopupSalesPlan", "Sales Plan");
  ViewCreate1 = item(PopupSalesPlan, "ViewCreate1", "View Or Create A Sales Plan",
                     [this] { OpenSalesPlan(); });
  SalesTrends1 = item(PopupSalesPlan, "SalesTrends1", "Sales Trends",
                      [this] { EditSalesTrends(SelectedYear); });
  ImportPublicPlan1 = item(PopupSalesPlan, "ImportPublicPlan1", "Import Public Plan",
                           [this] { ImportPublicPlan1Click(); });
  ImportOtherPrivatePlan1 = item(PopupSalesPlan, "ImportOtherPrivatePlan1",
                                 "Import Other Private Plan", [this] { ImportOtherPrivatePlan(); });

  PopupViews = menu("PopupViews", "Views");
  N12Month1 = item(PopupViews, "N12Month1", "12 Month", [this] { ShowTab(BaseTsSummary); });
  Quarter11 = item(PopupViews, "Quarter11", "Quarter 1", [this] { ShowTab(tsQtr1); });
  Quarter21 = item(PopupViews, "Quarter21", "Quarter 2", [this] { ShowTab(tsQtr2); });
  Quarter31 = item(PopupViews, "Quarter31", "Quarter 3", [this] { ShowTab(tsQtr3); });
  Quarter41 = item(PopupViews, "Quarter41", "Quarter 4", [this] { ShowTab(tsQtr4); });
  SummaryCurrentYear1 = item(PopupViews, "SummaryCurrentYear1", "Summary Current Year",
                             [this] { ShowTab(tsSummary); });
  SummaryYTD1 = item(PopupViews, "SummaryYTD1", "Summary YTD", [this] { ShowTab(TabSheet1); });
  KBE1 = item(PopupViews, "KBE1", "KBE", [this] { ShowTab(tsKBE); });
  AmortizeQuartetlyValues1 =
      item(PopupViews, "AmortizeQuartetlyValues1", "Amortize Quartetly Values");
  AmortizeQuartetlyValues1->setCheckable(true);
  ViewOverdueItems1 = item(PopupViews, "ViewOverdueItems1", "View Overdue Items");

  PopupTools = menu("PopupTools", "Tools");
  RefreshValues1 =
      item(PopupTools, "RefreshValues1", "Refresh Values", [this] { RefreshTargetAndFunnel(); });
  Export1 = item(PopupTools, "Export1", "Export...", [this] { OpenForecastExport(); });
  ViewOtherForecasts1 = item(PopupTools, "ViewOtherForecasts1", "View Another Users Forecast");
  ViewOtherForecasts1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  ExportForecastTocsv1 = item(PopupTools, "ExportForecastTocsv1", "Export Forecast To CSV File");
  ViewConsolidatedForecast1 =
      item(PopupTools, "ViewConsolidatedForecast1", "View Consolidated Forecast");
  ViewOwnForecast1 = item(PopupTools, "ViewOwnForecast1", "View Own Forecast");
  // The two entries below start unavailable because they undo something: there is no other user's
  // forecast to come back from, and no filter to remove, when the window opens.
  ViewOwnForecast1->setVisible(false);
  FilterBySalesCycle1 = item(PopupTools, "FilterBySalesCycle1", "Filter Forecast By Sales Cycle");
  RemoveFilter1 = item(PopupTools, "RemoveFilter1", "Remove Filter On Forecast");
  RemoveFilter1->setEnabled(false);
}

void TfrmMainForecast::SetupAddPage() {
  auto* page = NewControl<QWidget>(BaseTsDetail, "pnlAddToForecast");
  auto label = [page](const char* name, const char* caption) {
    return NewControl<QLabel>(page, name, caption);
  };
  DBcboCompany = NewControl<TDBLookupComboBox>(page, "DBcboCompany");
  DBcboContact = NewControl<TDBLookupComboBox>(page, "DBcboContact");
  cboProjectName = NewControl<forecast::internal::TDropDownBox>(page, "cboProjectName");
  cboProjectName->setEditable(true);
  // With NoInsert a project name typed into the box stays as its text and is not added to the
  // drop-down list when Enter is pressed.
  cboProjectName->setInsertPolicy(QComboBox::NoInsert);
  dbGrdMainForecast = NewControl<TDBGrid>(page, "dbGrdMainForecast");
  dbGrdMainForecast->SetReadOnly(true);
  // The row-select option is added to the grid's existing options, so its defaults stay in force.
  dbGrdMainForecast->SetOptions(dbGrdMainForecast->Options() | dgRowSelect);
  dbGrdMainForecast->SetDataSource(&dm_.dsProducts);
  txtPartNumberSearch = NewControl<QLineEdit>(page, "txtPartNumberSearch");
  txtDescriptionSearch = NewControl<QLineEdit>(page, "txtDescriptionSearch");
  cmdPartNumberSearch = NewControl<TButton>(page, "cmdPartNumberSearch", "Search");
  cmdDescriptionSearch = NewControl<TButton>(page, "cmdDescriptionSearch", "Search");
  txtPartNo = NewControl<QLineEdit>(page, "txtPartNo");
  txtDescription = NewControl<QLineEdit>(page, "txtDescription");
  txtQty = NewControl<QLineEdit>(page, "txtQty", "1");
  UpDown1 = NewControl<QSpinBox>(page, "UpDown1");
  // A QSpinBox starts at 0, so setting this range already moves it to 1. The signal is connected
  // after that, so txtQty is not written during setup but first when the user steps the value.
  UpDown1->setRange(1, 32766);
  UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  UpDown1->setFixedWidth(18);
  connect(UpDown1, &QSpinBox::valueChanged, this,
          [this](int value) { txtQty->setText(QString::number(value)); });
  txtListPrice = NewControl<QLineEdit>(page, "txtListPrice");
  txtDiscountPercent = NewControl<QLineEdit>(page, "txtDiscountPercent");
  QPalette discount = txtDiscountPercent->palette();
  discount.setColor(QPalette::Base, QColor(0x00, 0x00, 0x80));
  discount.setColor(QPalette::Text, Qt::white);
  txtDiscountPercent->setPalette(discount);
  txtNetSalesPrice = NewControl<QLineEdit>(page, "txtNetSalesPrice");
  txtOverrideSalesPrice = NewControl<QLineEdit>(page, "txtOverrideSalesPrice");
  txtOverrideSalesPrice->setToolTip("You may put in your own Sales price here");
  cmdSendToForecast = NewControl<TButton>(page, "cmdSendToForecast", "\u2192");
  lblDBType = label("lblDBType", "");

  auto* choice = new QFormLayout;
  choice->addRow(label("lblCompany", "Company"), DBcboCompany);
  choice->addRow(label("lblContact", "Contact"), DBcboContact);
  choice->addRow(label("lblProjectName", "Project Name"), cboProjectName);
  auto* searches = new QHBoxLayout;
  searches->addWidget(txtPartNumberSearch);
  searches->addWidget(cmdPartNumberSearch);
  searches->addWidget(txtDescriptionSearch);
  searches->addWidget(cmdDescriptionSearch);
  auto* qty = new QHBoxLayout;
  qty->setSpacing(0);
  qty->addWidget(txtQty);
  qty->addWidget(UpDown1);
  auto* boxes = new QGridLayout;
  const std::pair<const char*, QWidget*> rows[] = {
      {"Part Number ", txtPartNo},           {"Description", txtDescription},
      {"List Price", txtListPrice},          {"Discount %", txtDiscountPercent},
      {"Net Sales Price", txtNetSalesPrice}, {"Override Net Sales Price", txtOverrideSalesPrice},
  };
  // The counter runs on past the loop: the six pairs take rows 0 to 5, the quantity row 6 and the
  // upload button row 7. A pair added to the table moves the last two down by itself.
  int row = 0;
  for (const auto& [caption, box] : rows) {
    boxes->addWidget(new QLabel(caption, page), row, 0);
    boxes->addWidget(box, row, 1);
    ++row;
  }
  boxes->addWidget(new QLabel("Qty", page), row, 0);
  boxes->addLayout(qty, row, 1);
  ++row;
  boxes->addWidget(new QLabel("Upload To Forecast", page), row, 0);
  boxes->addWidget(cmdSendToForecast, row, 1, Qt::AlignLeft);
  auto* entry = new QHBoxLayout;
  entry->addWidget(dbGrdMainForecast, 2);
  entry->addLayout(boxes, 1);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(choice);
  layout->addLayout(searches);
  layout->addLayout(entry, 1);
  layout->addWidget(lblDBType);
  // Placing the panel depends on the base page having a vertical box layout with at least one
  // item. With any other layout the panel is still a child of the page but is not arranged by it.
  if (auto* detail = qobject_cast<QVBoxLayout*>(BaseTsDetail->layout())) {
    // Above the base page's stretch, so that the page takes the room.
    detail->insertWidget(detail->count() - 1, page, 1);
  }
}

void TfrmMainForecast::SetupSummaryPage() {
  GroupBox6 = NewControl<QGroupBox>(BaseTsSummary, "GroupBox6", "");
  auto* funnel = new QGridLayout(GroupBox6);
  funnel->setVerticalSpacing(1);
  auto value = [this](const char* name) {
    auto* label = NewControl<QLabel>(GroupBox6, name, "");
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  lblSalesTarget = value("lblSalesTarget");
  lblBkdYTDValue = value("lblBkdYTDValue");
  lblBkdYTDPer = value("lblBkdYTDPer");
  lblFcstdCommitted = value("lblFcstdCommitted");
  lblFCstdUpside = value("lblFCstdUpside");
  lblWghtdForecastValue = value("lblWghtdForecastValue");
  lblBkdAndForcastedValue = value("lblBkdAndForcastedValue");
  lblBkdAndForecastedPer = value("lblBkdAndForecastedPer");
  lblBktdAndWghtdValue = value("lblBktdAndWghtdValue");
  lblBktAndWghtdPer = value("lblBktAndWghtdPer");
  lblTargetAmount = value("lblTargetAmount");
  lblForecastTotal = value("lblForecastTotal");
  // One line of the funnel: the caption in column 0, the figure in column 1 and, where percent is
  // not null, the percentage in column 2. Rows without a percentage leave that column empty.
  struct Row {
    const char* caption;
    QLabel* value;
    QLabel* percent;
  };
  const Row rows[] = {
      {"Sales Target", lblSalesTarget, nullptr},
      {"Booked YTD", lblBkdYTDValue, lblBkdYTDPer},
      {"Forecasted (Committed)", lblFcstdCommitted, nullptr},
      {"Forecasted (Upside < 75%)", lblFCstdUpside, nullptr},
      {" Weighted Forecast", lblWghtdForecastValue, nullptr},
      {"Booked And Forecasted (Commited)", lblBkdAndForcastedValue, lblBkdAndForecastedPer},
      {"Booked And Weighted Forecast", lblBktdAndWghtdValue, lblBktAndWghtdPer},
      {"Amount To Reach Target (Booked And Committed)", lblTargetAmount, nullptr},
      {"Forecast Total", lblForecastTotal, nullptr},
  };
  int row = 0;
  for (const Row& r : rows) {
    funnel->addWidget(new QLabel(r.caption, GroupBox6), row, 0);
    funnel->addWidget(r.value, row, 1);
    if (r.percent != nullptr) {
      r.percent->setMinimumWidth(40);
      funnel->addWidget(r.percent, row, 2);
    }
    ++row;
  }
  // QLabel has no click signal, so the target label's events are routed through this window's
  // eventFilter.
  lblSalesTarget->installEventFilter(this);
  cboYear = forecast::internal::NewYearBox(GroupBox6, "cboYear");
  // The activated signal comes from a choice by the user, not from setCurrentIndex. FormShow can
  // therefore preset the year without running cboYearChange a second time.
  connect(cboYear, &QComboBox::activated, this,
          [this](int index) { RunGuarded([this, index] { cboYearChange(index); }); });
  // Covers a year typed into the box rather than picked. editingFinished can also fire when the
  // box merely loses focus, so the text's list position is compared with the one already shown; a
  // match means nothing is reloaded. The -1 tells cboYearChange that no list entry was picked.
  connect(cboYear->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (cboYear->findText(cboYear->currentText()) != shown_year_index_) {
      RunGuarded([this] { cboYearChange(-1); });
    }
  });
  funnel->addWidget(new QLabel("Year Select", GroupBox6), 0, 3);
  funnel->addWidget(cboYear, 1, 3);
  funnel->setColumnStretch(4, 1);

  forecastgrid1 = NewControl<TStringGrid>(BaseTsSummary, "forecastgrid1");
  // The grid begins as its heading alone: one row, and that row fixed. The data rows come later,
  // when the forecast is loaded.
  forecastgrid1->SetColCount(forecast::kGridColumns);
  forecastgrid1->SetRowCount(1);
  forecastgrid1->SetFixedRows(1);
  forecastgrid1->SetDefaultColWidth(37);
  forecastgrid1->SetDefaultRowHeight(16);
  forecastgrid1->SetColor(palette().color(QPalette::ToolTipBase));
  forecastgrid1->OnDrawCell = [this](int col, int row, TStringCellStyle& style) {
    forecastgrid1DrawCell(col, row, style);
  };
  forecastgrid1->OnDblClick = [this] { RunGuarded([this] { forecastgrid1DblClick(); }); };

  // The bound grid is kept down to 41 by 17 pixels at the left edge. The page's room goes to
  // forecastgrid1, which is inserted with stretch 1 and draws its cells through
  // forecastgrid1DrawCell.
  DbiMainGrid->setFixedSize(41, 17);
  DbiMainGrid->SetDataSource(&dsForecast);
  if (auto* summary = qobject_cast<QVBoxLayout*>(BaseTsSummary->layout())) {
    summary->setContentsMargins(4, 4, 4, 4);
    summary->insertWidget(0, GroupBox6);
    summary->insertWidget(1, forecastgrid1, 1);
    summary->setAlignment(DbiMainGrid, Qt::AlignLeft);
  }
}

void TfrmMainForecast::SetupOtherPages() {
  BasePgeCtrl->setTabPosition(QTabWidget::North);
  BasePgeCtrl->setDocumentMode(false);
  BasePgeCtrl->tabBar()->setMouseTracking(true);
  BasePgeCtrl->setTabText(BasePgeCtrl->indexOf(BaseTsDetail), "Add to Forecast");
  BasePgeCtrl->setTabText(BasePgeCtrl->indexOf(BaseTsSummary), "12 Month View");
  // The page is made without a parent because addTab takes ownership of it. Tabs appear in the
  // order of the calls below, after the two pages of the base form.
  auto page = [this](const char* name, const char* caption) {
    auto* widget = NewControl<QWidget>(nullptr, name);
    BasePgeCtrl->addTab(widget, caption);
    return widget;
  };
  tsQtr1 = page("tsQtr1", "Qtr 1 View");
  tsQtr2 = page("tsQtr2", "Qtr 2 View");
  tsQtr3 = page("tsQtr3", "Qtr 3 View");
  tsQtr4 = page("tsQtr4", "Qtr 4 View");
  tsSummary = page("tsSummary", "Summary Current Year");
  TabSheet1 = page("TabSheet1", "Summary YTD");
  tsKBE = page("tsKBE", "Knowlegde Based Engine");
  SetupQuarterPages();
  SetupSummaryPages();
  SetupKbePage();
  // While the window is hidden the change is ignored, so the tab selected in FormCreate loads
  // nothing before a store has been chosen. Once visible, the two base pages get their own handler
  // first, and ViewPageShown then runs for whichever page is shown.
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this](int index) {
    if (!isVisible()) return;
    QWidget* shown = BasePgeCtrl->widget(index);
    if (shown == BaseTsSummary) RunGuarded([this] { BaseTsSummaryShow(); });
    if (shown == BaseTsDetail) RunGuarded([this] { BaseTsDetailShow(); });
    RunGuarded([this, shown] { ViewPageShown(shown); });
  });
}

// The Views menu takes the same path as a click on a tab: setCurrentWidget emits currentChanged,
// and the handler in SetupOtherPages does the work. Choosing the page already shown emits nothing,
// so it does not reload.
void TfrmMainForecast::ShowTab(QWidget* page) { BasePgeCtrl->setCurrentWidget(page); }

// The quantity is emptied with the rest, not put back to "1". The company, contact and project
// choices are kept.
void TfrmMainForecast::ClearEntryBoxes() {
  for (QLineEdit* box : {txtPartNo, txtDescription, txtQty, txtListPrice, txtDiscountPercent,
                         txtNetSalesPrice, txtOverrideSalesPrice}) {
    box->clear();
  }
}

// ==== Operations of the base form =============================================================

void TfrmMainForecast::SetupWindow() { resize(kWidth, kHeight); }

void TfrmMainForecast::ExportUploadHtml() { HtmlUploadNotAvailable(); }

// The boxes are cleared even when there is no dataset, which is the case until FormCreate has
// settled on a store; the result is then false. On a private store the Insert fires tblForecast's
// AfterInsert handler, which supplies key and owner.
bool TfrmMainForecast::NewRecord() {
  ClearEntryBoxes();
  if (ForecastDataSet == nullptr) return false;
  ForecastDataSet->Insert();
  return true;
}

bool TfrmMainForecast::CancelEdit() {
  ClearEntryBoxes();
  if (ForecastDataSet == nullptr) return false;
  ForecastDataSet->Cancel();
  return true;
}

// Deletes nothing and says so with false. The user is sent to the item itself: a double click on a
// view opens it, and "Delete Item" in the update dialog removes it along with its history row.
bool TfrmMainForecast::DeleteRecord() {
  Inform(kDeleteHint);
  return false;
}

// ==== Creation ================================================================================

void TfrmMainForecast::CloseWhileOpening() { Close(); }

// The order matters: the fiscal month is checked before anything is computed from it, the record
// positions are saved before the lookups can move them, and a store is chosen before its tables
// are opened. When no store can be opened OpenFailed is set, which FormShow and FormClose test so
// as not to touch datasets that may be closed.
void TfrmMainForecast::FormCreate() {
  TfrmSubForm::FormCreate();
  ConsolidatedView = false;

  // The default is not a month name either, so a setting that was never made fails the check below
  // and leads to the same message as an invalid one.
  FiscalStartMonth =
      TRegIniFile().ReadString("RunningOptions", "FiscalYearStartMonth", "Not Set Yet");
  if (!IsLongMonthName(FiscalStartMonth)) {
    Inform(kInvalidMonth);
    CloseWhileOpening();
    return;
  }

  SelectedYear = YearOf(Date());
  if (SelectedYear <= 0) SelectedYear = 2002;
  ComputeFiscalYearStart();
  FillFiscalMonthNames();
  ReadAmortizeSetting();

  dm_.ViewingOtherForecast = false;
  ChosenProjectParts.clear();
  BasePgeCtrl->setCurrentWidget(BaseTsSummary);

  // The window shares the accounts and contacts datasets with the rest of the client, and its
  // lookups can move their current records. The bookmarks let FormClose put both back. A dataset
  // that is not active leaves its bookmark empty, which FormClose skips.
  if (dm_.cdsAccounts.Active()) saved_account_ = dm_.cdsAccounts.GetBookmark();
  if (dm_.cdsContacts.Active()) saved_contact_ = dm_.cdsContacts.GetBookmark();
  positions_saved_ = true;

  SetCaption(kSalesForecast);
  dsAccountList.SetDataSet(&dm_.AccountList());
  dsContactList.SetDataSet(&dm_.cdsContacts);
  DBcboCompany->SetListSource(&dsAccountList);
  DBcboCompany->SetKeyField("AccountName");
  DBcboCompany->SetListField("AccountName");
  DBcboContact->SetListSource(&dsContactList);
  DBcboContact->SetKeyField("FullName");
  DBcboContact->SetListField("FullName");

  if (dm_.PersonalMode) {
    for (QAction* item : {ViewOtherForecasts1, ImportPublicPlan1, ImportOtherPrivatePlan1,
                          ViewConsolidatedForecast1}) {
      item->setVisible(false);
    }
  }

  // The flag is set last. If reading the filter fails it stays false, and FormClose then leaves
  // the projects filter alone instead of restoring a half-read one.
  try {
    saved_projects_filter_ = dm_.cdsProjects.Filter();
    saved_projects_filtered_ = dm_.cdsProjects.Filtered();
    projects_filter_saved_ = true;
  } catch (const std::exception&) {
  }

  if (dm_.PersonalMode) {
    SetForecastDataSet(&dm_.cdsForecast);
    SetPlanDataSet(&dm_.cdsPlan);
    SetTrackerDataSet(&dm_.cdsDateTracker);
    SetPlanInfoDataSet(&dm_.cdsPlanInfo);
    // The owner is the current user's name, as every new item and the sales-cycle filter have
    // it: the connection gave the datasets the stored full name, which can differ from it.
    SetForecastOwner(dm_.CurrentUserName);
    // In personal mode a failed load is reported and the window stays up without figures. In the
    // other branch a cancelled or failed choice closes the window again.
    if (!ReloadForecastDataSets()) {
      Inform(kOpenError);
      OpenFailed = true;
      return;
    }
    // Personal mode works on the data module's datasets just as the public store does, so it
    // counts as public from here on. This skips the opening of private tables below, and
    // PersonalMode is tested separately wherever the two differ.
    PublicStore = true;
  } else {
    // The short-circuit gives the order of the dialogs: the kind of store first, then, if that
    // went through and the choice was private, which store.
    if (!ChooseForecastStore() || !SelectPrivateStore()) {
      OpenFailed = true;
      CloseWhileOpening();
      return;
    }
  }

  SetForecastDataSet(ForecastDataSet);
  ShowStoreCaption();
  LoadGridLayout(*dbGrdMainForecast);
  product_layout_loaded_ = true;

  // The forecast and plan tables are tried one by one, so a failure in the first still lets the
  // second open. DateTracker and PlanInfo share one try: if the former fails the latter is not
  // opened, and the rest of FormCreate is skipped.
  if (!PublicStore) {
    ViewConsolidatedForecast1->setVisible(false);
    try {
      OpenPrivateTable(tblForecast, "Forecast", "MonthAndAmount");
    } catch (const std::exception&) {
      Inform(kForecastTableError);
    }
    try {
      OpenPrivateTable(tblPlan, "PlanForecast", "idxPlanID");
    } catch (const std::exception&) {
      Inform(kPlanTableError);
    }
    try {
      OpenPrivateTable(tblDateTracker, "DateTracker", "");
      OpenPrivateTable(tblPlanInfo, "PlanInfo", "");
    } catch (const std::exception& error) {
      // The engine's own error; the window works on with what it has.
      Application().HandleException(error);
      return;
    }
    // Export is offered for a private store alone; the public branch and personal mode both switch
    // it off.
    Export1->setEnabled(true);
  } else if (!dm_.PersonalMode) {
    StoreCaption = kPublicForecast;
    Export1->setEnabled(false);
    ImportPublicPlan1->setVisible(false);
    ImportOtherPrivatePlan1->setVisible(false);
  }
  if (dm_.PersonalMode) Export1->setEnabled(false);

  // Held as a member so that it lasts as long as the window works; FormClose releases it and then
  // applies the client's currency decimals again.
  whole_amounts_ = std::make_unique<TWholeAmountsHold>();
  StoreCurrentMonthName();
  // Must come after ShowStoreCaption, which has set "Public Forecast" because personal mode runs
  // with PublicStore true. FormShow uses the result as the title of the funnel box.
  if (dm_.PersonalMode) StoreCaption = "Forecast";
}

// Keeps the pointer and the data source on the same dataset, so the bound grid and
// dsForecastStateChange follow the store in use. The dataset is not owned: it belongs to the data
// module or is this window's tblForecast.
void TfrmMainForecast::SetForecastDataSet(TDataSet* dataset) {
  ForecastDataSet = dataset;
  dsForecast.SetDataSet(dataset);
}

// Returns false when the dialog is cancelled or the reload fails, and gives no message of its own.
// Otherwise the four dataset pointers all come from one store: the data module's for public, this
// window's tables for private. The private tables are merely assigned here; FormCreate opens them
// once SelectPrivateStore has named the folder.
bool TfrmMainForecast::ChooseForecastStore() {
  {
    TdlgChooseDBType dialog(this);
    if (dialog.ShowModal() != mrOk) return false;
    PublicStore = dialog.PublicChosen();
  }
  // The owner is set ahead of the reload, so the datasets are loaded for the current user.
  SetForecastOwner(dm_.CurrentUserName);
  if (!ReloadForecastDataSets()) return false;
  if (PublicStore) {
    if (!dm_.AccessAllForecasts) {
      ViewOtherForecasts1->setVisible(false);
      ViewConsolidatedForecast1->setVisible(false);
    }
    SetForecastDataSet(&dm_.cdsForecast);
    SetPlanDataSet(&dm_.cdsPlan);
    SetTrackerDataSet(&dm_.cdsDateTracker);
    SetPlanInfoDataSet(&dm_.cdsPlanInfo);
  } else {
    ViewOtherForecasts1->setVisible(false);
    ViewConsolidatedForecast1->setVisible(false);
    SetForecastDataSet(&tblForecast);
    SetPlanDataSet(&tblPlan);
    SetTrackerDataSet(&tblDateTracker);
    SetPlanInfoDataSet(&tblPlanInfo);
  }
  // Runs for either kind of store and is not fatal: a failure is reported and the method still
  // returns true. For a private store SelectPrivateStore points the connection at the chosen
  // folder anyway.
  try {
    DBLocalForecast.Close();
    DBLocalForecast.SetDirectory(GetForecastLocalDataFolder());
    DBLocalForecast.Open();
  } catch (const std::exception&) {
    Inform(kLocalDatabaseError);
  }
  return true;
}

// A public store needs no choice and succeeds at once. For a private one the name and path are
// copied out before the dialog is destroyed. On success the connection carries the store's name,
// which OpenPrivateTable, ShowStoreCaption and OpenForecastExport all read back from it.
bool TfrmMainForecast::SelectPrivateStore() {
  if (PublicStore) return true;
  std::string name;
  std::string path;
  {
    TfrmDBSelection dialog(this, DBLocalForecast.DatabaseName());
    if (dialog.ShowModal() != mrOk) return false;
    name = dialog.StoreName;
    path = dialog.StorePath;
  }
  // The dialog's own connection has let the name go: engine database names are matched without
  // regard to case, and the store's name becomes this connection's.
  try {
    DBLocalForecast.Close();
    DBLocalForecast.SetDirectory(path);
    DBLocalForecast.SetDatabaseName(name);
    DBLocalForecast.Open();
  } catch (const std::exception& error) {
    Application().ShowException(error);
    return false;
  }
  return true;
}

// For a private store named "North" the label reads "Private Forecast - North", while StoreCaption
// is plain "North". It must follow SelectPrivateStore, since the name is taken from the
// connection.
void TfrmMainForecast::ShowStoreCaption() {
  if (PublicStore) {
    lblDBType->setText(kPublicForecast);
    StoreCaption = kPublicForecast;
  } else {
    StoreCaption = DBLocalForecast.DatabaseName();
    lblDBType->setText(QString::fromStdString("Private Forecast - " + StoreCaption));
  }
}

// Requires a connection already named after the store. The table is closed before its names
// change, an old version is upgraded under exclusive access, and the table is then opened shared.
// Errors go to the caller, which decides whether they are reported with a message or end the
// setup.
void TfrmMainForecast::OpenPrivateTable(marl::TMarlTable& table, const std::string& table_name,
                                        const std::string& index_name) {
  table.Close();
  table.SetDatabaseName(DBLocalForecast.DatabaseName());
  table.SetTableName(table_name);
  if (table.GetTableVersion() == kOldTableVersion) {
    table.SetExclusive(true);
    table.UpgradeTable();
    table.SetExclusive(false);
  }
  table.Open();
  // An empty name means no index is set, as for DateTracker and PlanInfo.
  if (!index_name.empty()) table.SetIndexName(index_name);
}

// ==== Showing and closing =====================================================================

void TfrmMainForecast::FormShow() {
  TfrmSubForm::FormShow();
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  if (!PublicStore) FilterBySalesCycle1->setEnabled(false);
  // Without a store there may be no open dataset to filter or sum, so the rest is left undone.
  if (OpenFailed) return;
  ClearEntryBoxes();
  SelectedYear = YearOf(Date());
  const QString year = QString::fromStdString(FormatDateTime("yyyy", Date()));
  // A year missing from the list gives -1, and selecting -1 empties the box. The text is therefore
  // set afterwards: with a list ending at 2030, the year 2031 has index -1 but still shows as
  // "2031". The stored index is what the box's editingFinished handler compares with.
  shown_year_index_ = cboYear->findText(year);
  cboYear->setCurrentIndex(shown_year_index_);
  cboYear->setEditText(year);
  SetCaption(std::string(kSalesForecast) + " - " + year.toStdString());
  GroupBox6->setTitle(QString::fromStdString(StoreCaption));
  // The rows are limited to the year before the target and sums are worked out, and
  // ShowSalesFunnel comes last, when the figures it displays are ready.
  FilterForecastYear();
  if (!HasPlanForYear(SelectedYear)) {
    Inform(kNoPlan);
  }
  LoadSalesTarget();
  SumSalesFunnel();
  SumBookedToDate();
  ShowSalesFunnel();
  // Queued so that the message comes up after FormShow has returned and not in the middle of
  // showing the window. With this window as the context object, the call is dropped if the window
  // is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { OverdueCheckMessage(); }, Qt::QueuedConnection);
}

void TfrmMainForecast::FormClose(TCloseAction& action) {
  // The plan window works on this window's datasets: it goes first, and when it stays open (its
  // unsaved line kept), so does this window.
  if (TfrmMainPlan* plan = OpenPlanWindow()) {
    // The flag is up while the plan window closes and is taken down again straight after, because
    // the plan may refuse. In that case this window stays open and must not be left marked as
    // closing.
    closing_ = true;
    plan->Close();
    closing_ = false;
    if (OpenPlanWindow() != nullptr) {
      action = TCloseAction::caNone;
      return;
    }
  }
  closing_ = true;
  // Runs one piece of the clean-up and swallows its exception, so a dataset or connection that
  // fails does not keep the later settings from being restored.
  auto step = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception&) {
    }
  };
  step([this] { dm_.ViewingOtherForecast = false; });
  step([this] { ChosenProjectParts.clear(); });
  // The hold is released first and the client's decimals applied after it, so that the client's
  // setting is the one left standing.
  step([this] {
    whole_amounts_.reset();
    ApplyClientCurrencyDecimals();
  });
  // Removes the filter this window put on the forecast. After a failed opening, or with a closed
  // dataset, there is nothing to undo.
  step([this] {
    if (!OpenFailed && ForecastDataSet != nullptr && ForecastDataSet->Active()) {
      ForecastDataSet->SetFiltered(false);
    }
  });
  step([this] {
    if (!positions_saved_) return;
    if (dm_.cdsAccounts.Active() && !saved_account_.empty()) {
      dm_.cdsAccounts.GotoBookmark(saved_account_);
    }
    if (dm_.cdsContacts.Active() && !saved_contact_.empty()) {
      dm_.cdsContacts.GotoBookmark(saved_contact_);
    }
  });
  step([this] { DBLocalForecast.Close(); });
  // A layout that was never loaded is not written over the saved one.
  step([this] {
    if (!OpenFailed && product_layout_loaded_) SaveGridLayout(*dbGrdMainForecast);
  });
  // The main form can be missing, or be another type, while the application shuts down; the step
  // then does nothing.
  step([] {
    if (ApplicationOrNull() == nullptr) return;
    if (auto* main = dynamic_cast<TfrmStartScreen*>(Application().MainForm())) {
      main->EnableRecordActions();
    }
  });
  // The filter text goes back before the on/off state, and the state is written just when it
  // differs, so an unchanged one is not switched again.
  step([this] {
    if (!projects_filter_saved_) return;
    dm_.cdsProjects.SetFilter(saved_projects_filter_);
    if (dm_.cdsProjects.Filtered() != saved_projects_filtered_) {
      dm_.cdsProjects.SetFiltered(saved_projects_filtered_);
    }
  });
  TfrmSubForm::FormClose(action);
  // When the window is to be freed the flag stays up until the end. With another outcome the
  // window lives on and must work normally again.
  if (action != TCloseAction::caFree) closing_ = false;
}

// The record state is shown while the "Add to Forecast" page is in front; changes made from other
// pages are ignored. A failure in showing the private table's state is dropped, as it must not
// disturb the edit that caused the change.
void TfrmMainForecast::dsForecastStateChange() {
  if (BasePgeCtrl->currentWidget() != BaseTsDetail || ForecastDataSet == nullptr) return;
  if (PublicStore) {
    dm_.ShowDataSetState(dm_.cdsForecast);
  } else {
    try {
      dm_.ShowTableState(tblForecast);
    } catch (const std::exception&) {
    }
  }
}

void TfrmMainForecast::BaseTsDetailShow() {}

// ==== The sales plan and the export ===========================================================

void TfrmMainForecast::OpenSalesPlan() {
  // One plan window at a time: an open one gets the current store's caption and is brought up
  // again, without asking for a year.
  if (TfrmMainPlan* plan = OpenPlanWindow()) {
    plan->StoreCaption = StoreCaption;
    plan->Show();
    return;
  }
  int year = 0;
  {
    TfrmPlanYearSelect dialog(this);
    if (dialog.ShowModal() != mrOk) return;
    year = dialog.ChosenYear;
  }
  // The chosen year is passed through the settings and not through a member of the plan window, so
  // it is written before that window is created.
  TRegIniFile settings;
  settings.WriteBool("ForecastData", "ViewExisting", false);
  settings.WriteInteger("ForecastData", "PlanYear", year);
  // The main form is the owner, not this window, although the plan works on this window's
  // datasets. That is why FormClose closes it first and the destructor deletes one still open.
  auto* plan = new TfrmMainPlan(Application().MainForm());
  plan->StoreCaption = StoreCaption;
  plan->Show();
}

// False when no store has been settled and there is no plan information dataset. Otherwise the
// result is that of WriteSalesTrends, which is handed a fresh key and the user's name along with
// the year.
bool TfrmMainForecast::EditSalesTrends(int year) {
  if (PlanInfoDataSet == nullptr) return false;
  return WriteSalesTrends(this, *PlanInfoDataSet, year, true,
                          dm_.Rules().NewRecordKey(dm_.CurrentUserName), dm_.CurrentUserName);
}

// The figures are refreshed whatever the outcome, even when the user answered no or the import
// failed.
void TfrmMainForecast::ImportPublicPlan1Click() {
  ConfirmImportPublicPlan();
  RefreshTargetAndFunnel();
}

// True when the plan was replaced; false when the user declined or an error was reported. The
// hourglass starts after the question and ends with the method.
bool TfrmMainForecast::ConfirmImportPublicPlan() {
  if (!AskYes(kImportQuestion)) return false;
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    // Read whole before anything of the store is touched; a public plan that is not open
    // imports as no lines, as the store's own plan would be replaced by nothing.
    forecast::TPlanRows lines, info;
    if (dm_.cdsPlan.Active())
      lines = forecast::ReadPlanRows(dm_.cdsPlan, forecast::kPlanLineFields, true);
    if (dm_.cdsPlanInfo.Active()) {
      info = forecast::ReadPlanRows(dm_.cdsPlanInfo, forecast::kPlanInfoFields, true);
    }
    forecast::ReplacePlan(DBLocalForecast, tblPlan, lines, tblPlanInfo, info);
  } catch (const std::exception&) {
    Inform(kImportError);
    return false;
  }
  return true;
}

// The question comes before the choice of store. Declining, or failing to open the other plan,
// leaves without a refresh; once the tables are open the figures are refreshed even if the import
// fails. The inner block ends the hourglass before that refresh.
void TfrmMainForecast::ImportOtherPrivatePlan() {
  if (!AskYes(kImportQuestion)) return;
  if (!OpenOtherPlanTables()) return;
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    try {
      const forecast::TPlanRows lines =
          forecast::ReadPlanRows(tblImportFromPlan, forecast::kPlanLineFields, false);
      const forecast::TPlanRows info =
          forecast::ReadPlanRows(tblImportFromPlanInfo, forecast::kPlanInfoFields, false);
      forecast::ReplacePlan(DBLocalForecast, tblPlan, lines, tblPlanInfo, info);
    } catch (const std::exception&) {
      Inform(kImportError);
    }
  }
  RefreshTargetAndFunnel();
}

// Returns true with both import tables open on the picked folder. A cancelled picker gives false
// silently, while a missing folder or a failed opening is reported first.
bool TfrmMainForecast::OpenOtherPlanTables() {
  std::string path;
  {
    TdlgChoosePlanToImport picker(this);
    if (picker.ShowModal() != mrOk) return false;
    path = picker.ChosenPath;
  }
  try {
    // A store without a folder names no tables: an empty directory would be the current one.
    if (path.empty()) throw Exception("No folder for this store");
    // Closed before the folder changes, because an earlier import may have left the connection
    // open on another store.
    DBImportFromPlan.Close();
    DBImportFromPlan.SetDirectory(path);
    tblImportFromPlan.Open();
    tblImportFromPlanInfo.Open();
  } catch (const std::exception&) {
    Inform(kImportOpenError);
    return false;
  }
  return true;
}

void TfrmMainForecast::OpenForecastExport() {
  TfrmForecastExport dialog(this);
  dialog.ExportYear = SelectedYear;
  dialog.ForecastName = DBLocalForecast.DatabaseName();
  dialog.ShowModal();
}

// ==== Install base =============================================================================

std::string TfrmMainForecast::AccountNoOfCompany(const std::string& company) {
  return dmDbiSoloDorvik()->Lookups().AccountNoOfName(company);
}

// Works on the current record of the forecast dataset and does nothing when there is none. The
// account number is looked up by company name, and an unknown company ends the capture with a
// message before anything is added. A null owner makes this window the owner of the dialogs; the
// update dialog can pass itself instead.
void TfrmMainForecast::CaptureInstallBase(QWidget* owner) {
  TDataSet* item = ForecastDataSet;
  if (item == nullptr || !item->Active() || item->IsEmpty()) return;
  const std::string company = item->FieldByName("Company").AsString();
  const std::string account_no = AccountNoOfCompany(company);
  // Without an account the row would belong to account "1", which no account window shows.
  if (account_no == "1") {
    Inform("The account " + company +
           " could not be found\rThis item has not been added to the Install Base");
    return;
  }
  TInstallBaseCapture capture;
  capture.account_column = "AccountName";
  capture.account = company;
  capture.product_no = item->FieldByName("PartNumber").AsString();
  // An item without a date leaves preset_date unset, so a null field is not read as a real date.
  if (!item->FieldByName("Date").IsNull()) {
    capture.preset_date = item->FieldByName("Date").AsDateTime();
  }
  // The account number and company are captured by reference and the item by pointer, so this
  // function must run before the method returns. It reads the item's fields at that time, so the
  // forecast dataset has to stay on the same record until then.
  capture.fill = [item, &account_no, &company](TDataSet& base) {
    base.FieldByName("AccountNo").SetAsString(account_no);
    base.FieldByName("AccountName").SetAsString(company);
    base.FieldByName("ProductNo").SetAsString(item->FieldByName("PartNumber").AsString());
    base.FieldByName("Description").SetAsString(item->FieldByName("Description").AsString());
    base.FieldByName("UnitCost").SetAsCurrency(item->FieldByName("ListPrice").AsCurrency());
    base.FieldByName("Qty").SetAsFloat(item->FieldByName("Qty").AsFloat());
    base.FieldByName("DiscountPercent").SetAsFloat(item->FieldByName("DiscPercent").AsFloat());
    base.FieldByName("NetPrice").SetAsCurrency(item->FieldByName("NetSalesPrice").AsCurrency());
    base.FieldByName("Total").SetAsCurrency(item->FieldByName("NetSalesPrice").AsCurrency());
  };
  // The namespace qualifier is needed: without it the name would find this member function and not
  // the free function that does the capture.
  dorvik::CaptureInstallBase(*dmDbiSoloDorvik(), capture, owner != nullptr ? owner : this);
}

}  // namespace dorvik
