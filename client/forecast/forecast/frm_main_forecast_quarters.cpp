// The forecast window's quarter tabs (grid, plan against actual, amortize rule), its two summary
// tabs with the stage pie, and the knowledge-based engine tab. Every view is rebuilt from
// ForecastDataSet, under the window's filter, each time its tab is shown.
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/line_pricing.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/figures/forecast_quarters.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;

// Shown by strGrdQtrDblClick in place of the tracker while ConsolidatedView is set.
constexpr char kConsolidatedOnly[] =
    "You are currently viewing a consolidated forecast\rYou can only view a consolidated "
    "forecast in the grids";
// Starting text of the month box on quarters 2 to 4. It is no month name, and the first tsQtrShow
// of the tab replaces it with a real month.
constexpr char kDisplayCurrentMonth[] = "Display Current Month";
constexpr char kNotAvailable[] = "N/A";
constexpr int kQuarterHelp = 6502;
constexpr int kSummaryCurrentYearHelp = 6505;
constexpr int kSummaryYtdHelp = 6506;
constexpr int kKbeHelp = 6507;

// The info colour: the grids' background and the quarter grids' last row.
QColor InfoColour() { return QToolTip::palette().color(QPalette::ToolTipBase); }

// Takes the std::string as UTF-8 and makes a Qt string of it, the one step between the forecast
// figures and the widgets.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// A pie chart in its view: no axes, no panning or zooming.
QChartView* NewPieChart(QWidget* parent, const char* name, const char* series_name,
                        QPieSeries*& series) {
  // The chart starts without a parent because the view built from it below takes ownership. The
  // series belongs to the chart, so the pointer handed back through `series` is good only as long
  // as the view lives.
  auto* chart = new QChart;
  series = new QPieSeries(chart);
  series->setObjectName(series_name);
  chart->addSeries(series);
  auto* view = new QChartView(chart, parent);
  view->setObjectName(name);
  view->setRenderHint(QPainter::Antialiasing);
  return view;
}

// The slices of a pie, each named after its label; `marks` gives the text a slice shows.
void FillPie(QPieSeries& series, const std::vector<forecast::TPieSlice>& slices,
             const std::function<QString(const forecast::TPieSlice&)>& marks) {
  // Clearing deletes the old slices, which the series owns, so a pointer to a slice must not be
  // kept across a refill.
  series.clear();
  for (const forecast::TPieSlice& slice : slices) {
    // The money value becomes a double only to size the slice; any amount shown comes from the
    // text that `marks` makes of the Currency.
    auto* piece = new QPieSlice(marks(slice), slice.value.ToDouble());
    // The object name keeps the slice's own label, because the visible text may be something else.
    // ShowStagePie reads it back for the legend.
    piece->setObjectName(Text(slice.label));
    piece->setColor(slice.colour);
    piece->setLabelVisible(true);
    series.append(piece);
  }
}

// The boxes of a quarter's plan against actual: value, then percentage, as texts.
void SetBox(QLineEdit* box, double value) { box->setText(Text(forecast::WholeAmountText(value))); }

// A string grid of the forecast's views: title row, the info colour, no editing.
TStringGrid* NewViewGrid(QWidget* parent, const QString& name, int cols, int rows) {
  // The row count includes the fixed title row, so a grid made with one row starts with no data
  // rows.
  auto* grid = new TStringGrid(parent);
  grid->setObjectName(name);
  grid->SetColCount(cols);
  grid->SetRowCount(rows);
  grid->SetFixedRows(1);
  grid->SetDefaultRowHeight(16);
  grid->SetColor(InfoColour());
  return grid;
}

}  // namespace

// ==== Controls ==================================================================================

void TfrmMainForecast::SetupQuarterPages() {
  QWidget* pages[] = {tsQtr1, tsQtr2, tsQtr3, tsQtr4};
  // Quarters are numbered from 1 wherever they are passed around, and the arrays from 0, hence the
  // q - 1 at each lookup.
  for (int q = 1; q <= 4; ++q) {
    QWidget* page = pages[q - 1];
    TQuarterTab& tab = QuarterTabs[q - 1];
    const QString n = QString::number(q);
    // Appends the quarter number to the object name, so that the same control has a different name
    // on each tab: cboMonthQtr1 to cboMonthQtr4.
    auto named = [&n](QWidget* widget, const char* name) {
      widget->setObjectName(QString(name) + n);
      return widget;
    };
    tab.lblSalesTargetQtr = new QLabel(page);
    named(tab.lblSalesTargetQtr, "lblSalesTargetQtr");
    tab.cboMonthQtr = new QComboBox(page);
    named(tab.cboMonthQtr, "cboMonthQtr");
    tab.cboMonthQtr->setEditable(true);
    // Typed text must not become an item: tsQtrShow searches the list to learn whether the current
    // month belongs to the quarter, so the list may hold only the quarter's months.
    tab.cboMonthQtr->setInsertPolicy(QComboBox::NoInsert);
    tab.cboMonthQtr->setEditText(q == 1 ? QString() : QString(kDisplayCurrentMonth));
    auto box = [&](const char* name) {
      auto* edit = new QLineEdit(page);
      named(edit, name);
      edit->setAlignment(Qt::AlignRight);
      return edit;
    };
    tab.txtPlanForMonthQtr = box("txtPlanForMonthQtr");
    tab.txtActualForMonthQtr = box("txtActualForMonthQtr");
    tab.txtPercentForMonthQtr = box("txtPercentForMonthQtr");
    tab.txtYTDPlanQtr = box("txtYTDPlanQtr");
    tab.txtYTDActualQtr = box("txtYTDActualQtr");
    tab.txtYTDPercentQtr = box("txtYTDPercentQtr");
    // The user's pick or typing only: the window's own changes of the box fill nothing.
    connect(tab.cboMonthQtr, &QComboBox::activated, this,
            [this, q](int) { RunGuarded([this, q] { cboMonthQtrChange(q); }); });
    // textEdited is used rather than textChanged because setEditText also raises the latter, and
    // tsQtrShow and SetupQuarterColumns both call it. The handler runs at each keystroke; a
    // half-typed month matches none of the quarter's months, so the figures stay as they were
    // until the name is complete.
    connect(tab.cboMonthQtr->lineEdit(), &QLineEdit::textEdited, this,
            [this, q](const QString&) { RunGuarded([this, q] { cboMonthQtrChange(q); }); });

    tab.strGrdQtr = NewViewGrid(page, "strGrdQtr" + n, forecast::kGridColumns, 1);
    tab.strGrdQtr->SetDefaultColWidth(37);
    // q is captured by value, since the loop variable is gone by the time the grid draws or is
    // double-clicked.
    tab.strGrdQtr->OnDrawCell = [this, q](int, int row, TStringCellStyle& style) {
      strGrdQtrDrawCell(q, row, style);
    };
    tab.strGrdQtr->OnDblClick = [this, q] { RunGuarded([this, q] { strGrdQtrDblClick(q); }); };

    auto* table = new QGridLayout;
    table->addWidget(new QLabel("Sales Target", page), 0, 0);
    table->addWidget(tab.lblSalesTargetQtr, 0, 1);
    table->addWidget(new QLabel("Plan", page), 1, 1);
    table->addWidget(new QLabel("Actual", page), 1, 2);
    table->addWidget(new QLabel("%", page), 1, 3);
    table->addWidget(tab.cboMonthQtr, 2, 0);
    table->addWidget(tab.txtPlanForMonthQtr, 2, 1);
    table->addWidget(tab.txtActualForMonthQtr, 2, 2);
    table->addWidget(tab.txtPercentForMonthQtr, 2, 3);
    table->addWidget(new QLabel("Year To Date", page), 3, 0);
    table->addWidget(tab.txtYTDPlanQtr, 3, 1);
    table->addWidget(tab.txtYTDActualQtr, 3, 2);
    table->addWidget(tab.txtYTDPercentQtr, 3, 3);
    table->setColumnStretch(4, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(table);
    layout->addWidget(tab.strGrdQtr, 1);
  }
}

void TfrmMainForecast::SetupSummaryPages() {
  // Builds one group box of caption and value pairs, and hands the value labels back through
  // `labels`. The year-to-date group and the four quarter groups all come from here, so they have
  // the same rows in the same order.
  auto group = [this](QWidget* page, const QString& name, const QString& prefix,
                      TSummaryLabels& labels) {
    auto* box = new QGroupBox(page);
    box->setObjectName(name);
    auto* rows = new QGridLayout(box);
    // `label` points at the field in the caller's TSummaryLabels, which lets the loop below both
    // create each label and store it there. A new figure needs a field, a row in this table and a
    // place in ClearSummaryLabels.
    struct Row {
      const char* caption;
      const char* name;
      QLabel** label;
    };
    const Row all[] = {
        {"Number Of Projects", "ProjectNo", &labels.ProjectNo},
        {"Number Of Line Items", "LineItems", &labels.LineItems},
        {"Number Of Different Companies", "CompanyNo", &labels.CompanyNo},
        {"Most Forecasted Product", "MostForecastedProdDesc", &labels.MostForecastedProdDesc},
        {"Value", "MostForecastedProdValue", &labels.MostForecastedProdValue},
        {"Highest Discounted Product", "HighestDiscountedProd", &labels.HighestDiscountedProd},
        {"%", "HighestDiscountedProdPer", &labels.HighestDiscountedProdPer},
    };
    int row = 0;
    for (const Row& r : all) {
      *r.label = new QLabel(box);
      (*r.label)->setObjectName(prefix + r.name);
      rows->addWidget(new QLabel(r.caption, box), row, 0);
      rows->addWidget(*r.label, row, 1);
      ++row;
    }
    rows->setColumnStretch(1, 1);
    // After the loop `row` is one past the last pair, so this empty row takes the spare height and
    // keeps the pairs at the top.
    rows->setRowStretch(row, 1);
    return box;
  };

  grpBoxYTD = group(TabSheet1, "grpBoxYTD", "lblYTD", YtdLabels);
  grpBoxYTDChart = new QGroupBox(TabSheet1);
  grpBoxYTDChart->setObjectName("grpBoxYTDChart");
  SummaryYTDChart = NewPieChart(grpBoxYTDChart, "SummaryYTDChart", "Series1", Series1);
  QChart* chart = SummaryYTDChart->chart();
  chart->legend()->setAlignment(Qt::AlignLeft);
  chart->legend()->setVisible(true);
  (new QVBoxLayout(grpBoxYTDChart))->addWidget(SummaryYTDChart);
  auto* ytd = new QHBoxLayout(TabSheet1);
  ytd->addWidget(grpBoxYTD);
  ytd->addWidget(grpBoxYTDChart, 1);

  // Two by two: quarters 1 and 2 in the upper row, 3 and 4 in the lower. For q = 3, (3 - 1) / 2
  // gives row 1 and (3 - 1) % 2 gives column 0.
  auto* quarters = new QGridLayout(tsSummary);
  for (int q = 1; q <= 4; ++q) {
    const QString n = QString::number(q);
    grpBoxQtr[q - 1] = group(tsSummary, "grpBoxQtr" + n, "lblQtr" + n, QuarterLabels[q - 1]);
    quarters->addWidget(grpBoxQtr[q - 1], (q - 1) / 2, (q - 1) % 2);
  }
}

void TfrmMainForecast::SetupKbePage() {
  // Both grids have four columns and six rows, the title row among them. They show no scroll bars,
  // so all of it has to fit the space the layout gives.
  auto grid = [this](const char* name, const std::array<int, 4>& widths) {
    TStringGrid* g = NewViewGrid(tsKBE, name, 4, 6);
    for (int col = 0; col < 4; ++col) g->SetColWidth(col, widths[col]);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return g;
  };
  strGrdKBEtoDate = grid("strGrdKBEtoDate", {219, 154, 100, 168});
  strGrdKBECurrentYear = grid("strGrdKBECurrentYear", {219, 156, 101, 164});
  auto titled = [](QChartView* view, const char* title) {
    view->chart()->setTitle(title);
    view->chart()->setTitleBrush(QBrush(Qt::blue));
    view->chart()->legend()->setVisible(false);
  };
  // The splitter is the parent of both chart views. The addWidget calls below settle their order:
  // to date on the left, current year on the right.
  auto* charts = new QSplitter(Qt::Horizontal, tsKBE);
  KBEToDateChart = NewPieChart(charts, "KBEToDateChart", "KBEToDateSeries", Series2);
  KBECurrentYearChart = NewPieChart(charts, "KBECurrentYearChart", "KBECurrentYearSeries", Series3);
  titled(KBEToDateChart, "Forecast To Date");
  titled(KBECurrentYearChart, "Forecast Current Year");
  charts->addWidget(KBEToDateChart);
  charts->addWidget(KBECurrentYearChart);
  // The two pies share the row: neither is squeezed to a strip beside the other.
  charts->setChildrenCollapsible(false);
  charts->setStretchFactor(0, 1);
  charts->setStretchFactor(1, 1);
  // The sizes work as proportions here, so 1 and 1 give the two charts equal widths at the start;
  // the stretch factors keep sharing the space when the window is resized.
  charts->setSizes({1, 1});
  auto* layout = new QVBoxLayout(tsKBE);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(new QLabel(" To Date", tsKBE));
  layout->addWidget(strGrdKBEtoDate);
  layout->addWidget(new QLabel(" Current Year", tsKBE));
  layout->addWidget(strGrdKBECurrentYear);
  layout->addWidget(charts, 1);
}

void TfrmMainForecast::ReadAmortizeSetting() {
  // Without a stored value the rule is off. The field and the check mark are set together, so what
  // the user sees agrees with what tsQtrShow and AmortizeTargetForMonth act on.
  AmortizeQuarters = TRegIniFile().ReadBool("RunningOptions", "AmortizeQuarters", false);
  AmortizeQuartetlyValues1->setChecked(AmortizeQuarters);
}

// Passes the shown page to its own handler; a page that is none of these is ignored. After a
// failed open nothing is filled at all.
void TfrmMainForecast::ViewPageShown(QWidget* page) {
  if (OpenFailed) return;
  const QWidget* quarters[] = {tsQtr1, tsQtr2, tsQtr3, tsQtr4};
  for (int q = 1; q <= 4; ++q) {
    if (page == quarters[q - 1]) tsQtrShow(q);
  }
  if (page == TabSheet1) TabSheet1Show();
  if (page == tsSummary) tsSummaryShow();
  if (page == tsKBE) tsKBEShow();
}

// ==== Quarter grids ==============================================================================

void TfrmMainForecast::tsQtrShow(int q) {
  TCursorGuard busy(TCursor::crHourGlass);
  // The help topic is set on the window itself, so each tab's handler overwrites the one left by
  // the tab shown before.
  setProperty("HelpContext", kQuarterHelp);
  TQuarterTab& tab = QuarterTabs[q - 1];
  // The order matters: SetupQuarterColumns refills the month list and empties the box, so the
  // month can be looked up and shown only after it.
  FillQuarterGrid(q);
  SetupQuarterColumns(q);
  const forecast::TQuarterMonths months = forecast::QuarterMonthNames(FiscalMonthNames, q);
  // The quarter's first month is the fallback when the current month lies outside the quarter. If
  // the quarter's months are July, August and September, the tab opens on August during August,
  // but on July during February.
  std::string shown = months[0];
  for (int i = 0; i < tab.cboMonthQtr->count(); ++i) {
    if (AnsiSameText(tab.cboMonthQtr->itemText(i).toStdString(), CurrentMonthName)) {
      shown = CurrentMonthName;
    }
  }
  tab.cboMonthQtr->setEditText(Text(shown));
  // Under the amortize rule the tab opens on the quarter's last month, whatever the current month
  // is, because that is the month in which AmortizeTargetForMonth lets the sales target count.
  if (AmortizeQuarters) shown = months[2];
  FillQuarterPlanVsActual(tab.strGrdQtr, shown);
  if (AmortizeQuarters) tab.cboMonthQtr->setEditText(Text(months[2]));
}

void TfrmMainForecast::FillQuarterGrid(int q) {
  TCursorGuard busy(TCursor::crHourGlass);
  TStringGrid& grid = *QuarterTabs[q - 1].strGrdQtr;
  // Without an open data set the grid is cut to its title row and emptied, so rows of an earlier
  // fill don't stay on screen.
  if (ForecastDataSet == nullptr || !ForecastDataSet->Active()) {
    grid.SetRowCount(1);
    grid.ClearCells();
    return;
  }
  forecast::FillQuarterGrid(*ForecastDataSet, grid, FiscalMonthNames, q);
}

void TfrmMainForecast::SetupQuarterColumns(int q) {
  TQuarterTab& tab = QuarterTabs[q - 1];
  // A zero means that FiscalStartMonth gave no month number. The quarters' months can't be told
  // then, so the columns and the month list are left untouched.
  if (forecast::LongMonthNumber(FiscalStartMonth) == 0) return;
  forecast::SetupQuarterColumns(*tab.strGrdQtr, FiscalMonthNames, q);
  // Refilling the list empties the box, as the user sees it after a rebuild.
  tab.cboMonthQtr->clear();
  for (const std::string& month : forecast::QuarterMonthNames(FiscalMonthNames, q)) {
    tab.cboMonthQtr->addItem(Text(month));
  }
  // Adding the first item to an empty combo box selects it, so the selection is taken back before
  // the text is emptied. Both calls come from code and don't raise the signals that lead to
  // cboMonthQtrChange.
  tab.cboMonthQtr->setCurrentIndex(-1);
  tab.cboMonthQtr->setEditText(QString());
}

void TfrmMainForecast::strGrdQtrDrawCell(int q, int row, TStringCellStyle& style) {
  const TStringGrid& grid = *QuarterTabs[q - 1].strGrdQtr;
  // The grid's own colour and the info colour are passed separately, so the styling can tell
  // ordinary rows from the last one even if the grid's colour is changed.
  forecast::StyleQuarterCell(grid, row, grid.Color(), InfoColour(), style);
}

void TfrmMainForecast::strGrdQtrDblClick(int q) {
  // Checked before anything is read from the grid, so in a consolidated view a double click
  // neither opens the tracker nor rebuilds the tab.
  if (ConsolidatedView) {
    Inform(kConsolidatedOnly);
    return;
  }
  // The item may have been changed in the tracker, so the rows and columns are built again
  // afterwards. Row numbers taken before this call no longer hold after it.
  OpenQuarterGridItem(q);
  FillQuarterGrid(q);
  SetupQuarterColumns(q);
}

void TfrmMainForecast::OpenQuarterGridItem(int q) {
  const TStringGrid& grid = *QuarterTabs[q - 1].strGrdQtr;
  const int row = grid.Row();
  // The id, stage and project are read from the grid's current row by column constant, not from
  // the data set's current record, which need not be the same item.
  const std::string id = grid.Cell(forecast::kForecastIdColumn, row);
  int stage = -1;
  // A stage cell that is empty or not a number reaches the tracker as -1, whatever the failed
  // conversion left in the variable.
  if (!TryStrToInt(grid.Cell(forecast::kStageColumn, row), stage)) stage = -1;
  const std::string project = grid.Cell(forecast::kProjectColumn, row);
  OpenTracker(id, stage, project);
  TApplication::ProcessMessages();
}

// ==== Plan against actual ========================================================================

void TfrmMainForecast::SumBookedByMonth() {
  // Zeroed first, so that without a data set the months read as nothing booked and not as the sums
  // of an earlier call.
  BookedByMonth.fill(Currency());
  if (ForecastDataSet == nullptr) return;
  BookedByMonth = forecast::SumBookedByMonth(*ForecastDataSet);
}

void TfrmMainForecast::FillQuarterPlanVsActual(const TStringGrid* grid, const std::string& month) {
  // Both sums are taken anew at each call, so the figures follow the data set as it is now, also
  // when only the month was changed.
  SumBookedByMonth();
  SumBookedToDate();
  // These trends stand when the plan data is not open or has no row for the selected year.
  forecast::TQuarterTrends trends = forecast::kNoPlanTrends;
  if (PlanInfoDataSet != nullptr && PlanInfoDataSet->Active() &&
      PlanInfoDataSet->Locate("Year", Variant(SelectedYear), 0)) {
    for (int q = 1; q <= 4; ++q) {
      const std::string field = "Qtr" + std::to_string(q) + "Trend";
      // The trend is stored as a whole percentage and used as a fraction: 25 becomes 0.25.
      // Dividing by 100.0 matters, since with two integers 25 / 100 would be 0.
      trends[q - 1] = PlanInfoDataSet->FieldByName(field).AsInteger() / 100.0;
    }
  }
  int q = 0;
  for (int i = 0; i < 4; ++i) {
    // The quarter is found by comparing grid pointers. A grid that is none of the four leaves q at
    // 0, and the method returns without touching a box.
    if (QuarterTabs[i].strGrdQtr == grid) q = i + 1;
  }
  if (q == 0) return;
  const TQuarterTab& tab = QuarterTabs[q - 1];
  const double target = SalesTarget.ToDouble();
  // Compares the wanted month with the quarter's three. For q = 2 and j = 3 the index is 3 * 1 + 3
  // - 1 = 5, the sixth fiscal month. The target label is written before the comparison, so it is
  // refreshed even when no month matches; the six boxes then keep their former texts.
  for (int j = 1; j <= 3; ++j) {
    tab.lblSalesTargetQtr->setText(Text(forecast::MoneyText(SalesTarget)));
    if (month != FiscalMonthNames[3 * (q - 1) + j - 1]) continue;
    const forecast::TPlanVsActual f = forecast::ComputePlanVsActual(
        target, trends, q, j, FiscalMonthNames, BookedByMonth, BookedToDate);
    tab.txtActualForMonthQtr->setText(Text(forecast::MoneyText(f.month_actual)));
    SetBox(tab.txtPercentForMonthQtr, f.month_percent);
    tab.txtYTDActualQtr->setText(Text(forecast::MoneyText(f.ytd_actual)));
    SetBox(tab.txtYTDPlanQtr, f.ytd_plan);
    SetBox(tab.txtPlanForMonthQtr, f.month_plan);
    SetBox(tab.txtYTDPercentQtr, f.ytd_percent);
  }
}

void TfrmMainForecast::cboMonthQtrChange(int q) {
  // Has to come first: it may set SalesTarget to zero or bring it back, and the fill below
  // computes the plan from it.
  AmortizeTargetForMonth(q);
  const TQuarterTab& tab = QuarterTabs[q - 1];
  FillQuarterPlanVsActual(tab.strGrdQtr, tab.cboMonthQtr->currentText().toStdString());
}

void TfrmMainForecast::AmortizeTargetForMonth(int q) {
  if (!AmortizeQuarters) return;
  const std::string month = QuarterTabs[q - 1].cboMonthQtr->currentText().toStdString();
  const forecast::TQuarterMonths months = forecast::QuarterMonthNames(FiscalMonthNames, q);
  // In the first two months the target counts as zero. With a target of 120000, picking the first
  // month saves 120000 and sets zero; picking the second finds zero and leaves the saved value
  // alone. Without that test the zero would overwrite it and the target would be lost.
  if (month == months[0] || month == months[1]) {
    if (SalesTarget != Currency()) {
      SavedSalesTarget = SalesTarget;
      SalesTarget = Currency();
    }
  } else if (SavedSalesTarget) {
    // Reached for the last month, and for any text other than the first two. The saved value is
    // emptied once it is put back, so a second pick changes nothing. There is one saved target for
    // the window, not one for each quarter.
    SalesTarget = *SavedSalesTarget;
    SavedSalesTarget.reset();
  }
}

// ==== Summaries ==================================================================================

void TfrmMainForecast::TabSheet1Show() {
  TCursorGuard busy(TCursor::crHourGlass);
  setProperty("HelpContext", kSummaryYtdHelp);
  SetSummaryCaptions();
  // The old figures are blanked and the pending events handled before the sums start, so the user
  // doesn't see the last figures while the new ones are worked out.
  ClearSummaryLabels();
  TApplication::ProcessMessages();
  FillSummaryYtd();
  TApplication::ProcessMessages();
  // Rounding waits until the totals are complete, and the pie is drawn from the rounded ones.
  // Rounding item by item would let the differences add up.
  RoundStageTotals();
  ShowStagePie();
  TApplication::ProcessMessages();
}

void TfrmMainForecast::tsSummaryShow() {
  TCursorGuard busy(TCursor::crHourGlass);
  setProperty("HelpContext", kSummaryCurrentYearHelp);
  SetSummaryCaptions();
  ClearSummaryLabels();
  TApplication::ProcessMessages();
  // The year-to-date group and its pie belong to the other summary tab but are filled here as
  // well, so both tabs rest on the same StageTotals. The quarter summaries that follow don't add
  // to those totals.
  FillSummaryYtd();
  for (int q = 1; q <= 4; ++q) FillQuarterSummary(q);
  TApplication::ProcessMessages();
  RoundStageTotals();
  ShowStagePie();
  TApplication::ProcessMessages();
}

void TfrmMainForecast::SetSummaryCaptions() {
  // The titles carry the selected year, so they are set again at each showing of a summary tab.
  const std::string year = std::to_string(SelectedYear);
  grpBoxYTD->setTitle(Text("Forecast YTD " + year));
  grpBoxYTDChart->setTitle(Text("Forecast YTD Chart " + year));
  for (int q = 1; q <= 4; ++q) {
    grpBoxQtr[q - 1]->setTitle(Text("Forecast Qtr " + std::to_string(q) + " " + year));
  }
}

void TfrmMainForecast::ClearSummaryLabels() {
  auto clear = [](const TSummaryLabels& labels) {
    // Lists every label of a group, so figures that a later fill skips show as blank.
    // FillQuarterSummary relies on this.
    for (QLabel* label : {labels.ProjectNo, labels.LineItems, labels.CompanyNo,
                          labels.MostForecastedProdDesc, labels.MostForecastedProdValue,
                          labels.HighestDiscountedProd, labels.HighestDiscountedProdPer}) {
      label->clear();
    }
  };
  clear(YtdLabels);
  for (const TSummaryLabels& labels : QuarterLabels) clear(labels);
}

namespace {

// The counts of a summary group.
void ShowSummaryCounts(const TfrmMainForecast::TSummaryLabels& labels,
                       const forecast::TSummaryFigures& figures) {
  labels.LineItems->setText(QString::number(figures.line_items));
  // Projects and companies are collected in the figures and counted by size, while line items are
  // a plain count.
  labels.ProjectNo->setText(QString::number(figures.projects.size()));
  labels.CompanyNo->setText(QString::number(figures.companies.size()));
}

void ShowHighestDiscount(const TfrmMainForecast::TSummaryLabels& labels,
                         const forecast::TSummaryFigures& figures) {
  labels.HighestDiscountedProd->setText(Text(figures.highest_description));
  labels.HighestDiscountedProdPer->setText(Text(forecast::DiscountText(figures.highest_discount)));
}

void ShowMostForecasted(const TfrmMainForecast::TSummaryLabels& labels,
                        const forecast::TMostForecasted& most) {
  // A found product shows its name and value, a failed search shows N/A in both labels, and no
  // product at all leaves both blank, so a failure can be told from an empty forecast.
  switch (most.state) {
    case forecast::TMostForecasted::TState::kShown:
      labels.MostForecastedProdDesc->setText(Text(most.description));
      labels.MostForecastedProdValue->setText(Text(forecast::MoneyText(most.value)));
      break;
    case forecast::TMostForecasted::TState::kFailed:
      labels.MostForecastedProdDesc->setText(kNotAvailable);
      labels.MostForecastedProdValue->setText(kNotAvailable);
      break;
    case forecast::TMostForecasted::TState::kNone:
      labels.MostForecastedProdDesc->clear();
      labels.MostForecastedProdValue->clear();
      break;
  }
}

}  // namespace

void TfrmMainForecast::FillSummaryYtd() {
  // Done before the null check, so that without a data set the pie is not drawn from the totals of
  // an earlier fill.
  ClearStageTotals();
  if (ForecastDataSet == nullptr) return;
  const forecast::TSummaryFigures figures = forecast::SumSummaryYtd(*ForecastDataSet, Date());
  StageTotals = figures.stage_totals;
  ShowSummaryCounts(YtdLabels, figures);
  ShowMostForecastedYtd(figures.descriptions);
  // A discount of zero means there is no discounted product to name, so both labels are emptied
  // instead of showing 0 beside a description.
  if (figures.highest_discount != 0) {
    ShowHighestDiscount(YtdLabels, figures);
  } else {
    YtdLabels.HighestDiscountedProd->clear();
    YtdLabels.HighestDiscountedProdPer->clear();
  }
}

void TfrmMainForecast::ShowMostForecastedYtd(const std::vector<std::string>& descriptions) {
  // Uses ForecastDataSet without a check: FillSummaryYtd, its caller here, has already returned if
  // it is null. The descriptions are those gathered by the summing pass, and the condition
  // restricts the search to the period up to today.
  ShowMostForecasted(YtdLabels, forecast::FindMostForecasted(
                                    *ForecastDataSet, descriptions,
                                    forecast::YtdMostForecastedCondition(Date(), !PublicStore)));
}

void TfrmMainForecast::FillQuarterSummary(int q) {
  if (ForecastDataSet == nullptr) return;
  const TSummaryLabels& labels = QuarterLabels[q - 1];
  const forecast::TSummaryFigures figures = forecast::SumQuarterSummary(
      *ForecastDataSet, forecast::QuarterMonthNames(FiscalMonthNames, q));
  ShowSummaryCounts(labels, figures);
  ShowMostForecastedInQuarter(q, figures.descriptions);
  // No else branch is needed, because tsSummaryShow has blanked these labels through
  // ClearSummaryLabels before the quarters are filled.
  if (figures.highest_discount > 0) ShowHighestDiscount(labels, figures);
}

void TfrmMainForecast::ShowMostForecastedInQuarter(int q,
                                                   const std::vector<std::string>& descriptions) {
  // Like its year-to-date counterpart it needs a data set, which FillQuarterSummary has checked.
  // Only the condition differs: the quarter's three months in place of today's date.
  ShowMostForecasted(
      QuarterLabels[q - 1],
      forecast::FindMostForecasted(*ForecastDataSet, descriptions,
                                   forecast::QuarterMostForecastedCondition(
                                       forecast::QuarterMonthNames(FiscalMonthNames, q))));
}

void TfrmMainForecast::RoundStageTotals() {
  // Changes StageTotals in place, so the exact sums are gone afterwards until FillSummaryYtd
  // builds them again.
  for (Currency& total : StageTotals) total = Nearest(total);
}

void TfrmMainForecast::ShowStagePie() {
  // The slices show their amounts, not their names. The legend would repeat that text, which is
  // why its markers are relabelled below.
  FillPie(*Series1, forecast::StagePieSlices(StageTotals),
          [](const forecast::TPieSlice& slice) { return Text(forecast::MoneyText(slice.value)); });
  // The legend lists each slice's label with its value.
  const QList<QLegendMarker*> markers = SummaryYTDChart->chart()->legend()->markers(Series1);
  const QList<QPieSlice*> slices = Series1->slices();
  // Markers and slices are paired by position, and the loop stops at the shorter list. Refilling
  // the series replaces its slices and markers, so this has to follow each FillPie.
  for (int i = 0; i < markers.size() && i < slices.size(); ++i) {
    markers[i]->setLabel(slices[i]->objectName() + " " + slices[i]->label());
  }
}

// ==== Knowledge-based engine =====================================================================

void TfrmMainForecast::tsKBEShow() {
  setProperty("HelpContext", kKbeHelp);
  // Both grids are set up before either is filled, because WriteKbeGrid puts its figures into the
  // prepared layout.
  forecast::SetupKbeGrid(*strGrdKBEtoDate);
  forecast::SetupKbeGrid(*strGrdKBECurrentYear);
  FillKbeToDate();
  FillKbeCurrentYear();
}

namespace {

void ShowKbe(TStringGrid& grid, QPieSeries& series, const forecast::TKbeFigures& figures) {
  // Grid and pie are drawn from the same figures, so they can't disagree. Here the slices carry
  // their names, as these charts have no legend.
  forecast::WriteKbeGrid(grid, figures);
  FillPie(series, forecast::KbePieSlices(figures),
          [](const forecast::TPieSlice& slice) { return Text(slice.label); });
}

}  // namespace

void TfrmMainForecast::FillKbeToDate() {
  if (ForecastDataSet == nullptr) return;
  TDataSet& items = *ForecastDataSet;
  // Has to be constructed before the filter is touched, while the data set still has the window's
  // filter, and it lives until ShowKbe has finished with the rows.
  const forecast::TFilterKept kept(items);
  // Filtering is off while the expression is replaced and on again afterwards, so the new
  // condition takes effect as a whole.
  items.SetFiltered(false);
  // Every item not deleted, of every year, lost ones too.
  items.SetFilter("RecordState <> 'Deleted Record'");
  items.SetFiltered(true);
  ShowKbe(*strGrdKBEtoDate, *Series2, forecast::SumKbe(items, true));
}

void TfrmMainForecast::FillKbeCurrentYear() {
  if (ForecastDataSet == nullptr) return;
  // Sets no filter of its own: the sums run over the rows that the window's filter lets through,
  // unlike the to-date figures above.
  ShowKbe(*strGrdKBECurrentYear, *Series3, forecast::SumKbe(*ForecastDataSet, false));
}

}  // namespace dorvik
