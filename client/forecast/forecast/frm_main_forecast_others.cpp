// The forecast window's views of other users' forecasts: another user's forecast (read-only while
// it is not the user's own), the consolidated forecast of several users, and the way back to the
// own forecast; the five server datasets pointed at a user. Also the overdue items (the check
// after the window appears and the "Views" command) and the "Amortize Quartetly Values" switch.
#include <QTabBar>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/forecast/forecast/figures/forecast_other_views.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "client/forecast/forecast/frm_overdue_forecast_items.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "client/forecast/stores/forecast_messages_internal.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "relay/client_dataset.h"

namespace dorvik {

namespace {

using forecast::internal::Inform;

constexpr char kNotConnected[] = "You must be connected to the server to perform this function";
constexpr char kConsolidatedFailed[] =
    "A problem occured while loading this consolidated forecast\rPlease re-select your users and "
    "try again";
constexpr char kNoOverdueItems[] = "There are no overdue items in the current forecast";
constexpr char kConsolidatedCaption[] = "Consolidated Forecast";
constexpr char kOwnCaption[] = "Sales Forecast - ";
constexpr int kAutoSizeMargin = 4;

// What "View Another Users Forecast" changes, kept so that a forecast that cannot be loaded leaves
// the window showing what it showed.
struct TShownView {
  // Read back from a dataset parameter, so it already has the form ForecastOwnerName gives and is
  // restored without converting it again.
  std::string owner;
  std::string caption;
  std::string viewed_user;
  bool viewing_other = false;
  bool consolidated = false;
  bool add_tab_enabled = true;
  bool own_visible = false;
};

}  // namespace

// Binds each menu command to its method through one helper, so that all five run inside
// RunGuarded.
void TfrmMainForecast::SetupOtherViewCommands() {
  auto handle = [this](QAction* action, void (TfrmMainForecast::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  handle(ViewOtherForecasts1, &TfrmMainForecast::ViewOtherForecasts1Click);
  handle(ViewConsolidatedForecast1, &TfrmMainForecast::ViewConsolidatedForecast1Click);
  handle(ViewOwnForecast1, &TfrmMainForecast::ViewOwnForecast1Click);
  handle(ViewOverdueItems1, &TfrmMainForecast::ViewOverdueItems1Click);
  handle(AmortizeQuartetlyValues1, &TfrmMainForecast::AmortizeQuartetlyValues1Click);
}

// ==== The five datasets of a user =============================================================

std::string TfrmMainForecast::ForecastOwnerName(const std::string& user_name) const {
  // Outside personal mode the datasets are asked for upper-case names: "jsmith" becomes "JSMITH".
  // Compare two users only after passing both through here.
  return dm_.PersonalMode ? user_name : UpperCase(user_name);
}

// Sets the parameter only. The rows on hand stay those of the previous user until
// ReloadForecastDataSets runs.
void TfrmMainForecast::SetForecastOwner(const std::string& user_name) {
  const std::string owner = ForecastOwnerName(user_name);
  for (TRelayClientDataSet* dataset : {&dm_.cdsPlan, &dm_.cdsPlanInfo, &dm_.cdsForecast,
                                       &dm_.cdsBusinessLost, &dm_.cdsDateTracker}) {
    dataset->Params().ParamByName("sEnteredBy").SetAsString(owner);
  }
}

// Stops at the first dataset that fails and leaves the reason in ReloadError. Those before it then
// hold the new user's rows and those after it do not, so on false the caller must not treat the
// five as one forecast.
bool TfrmMainForecast::ReloadForecastDataSets() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  ReloadError.clear();
  for (TRelayClientDataSet* dataset : {&dm_.cdsPlan, &dm_.cdsPlanInfo, &dm_.cdsForecast,
                                       &dm_.cdsBusinessLost, &dm_.cdsDateTracker}) {
    try {
      if (dataset->Active()) {
        dataset->DisableControls();
        // Its destructor switches the controls back on even when Close or Open throws; without it
        // the bound controls would stay frozen after a failed load.
        struct Enable {
          TDataSet* dataset;
          ~Enable() { dataset->EnableControls(); }
        } enable{dataset};
        // An open dataset has to be closed and opened again for the new parameter value to take
        // effect.
        dataset->Close();
        dataset->Open();
      } else {
        dataset->Open();
      }
    } catch (const std::exception& error) {
      ReloadError = error.what();
      return false;
    }
  }
  return true;
}

// ==== Another user's forecast and the own one =================================================

void TfrmMainForecast::ViewOtherForecasts1Click() {
  std::string user;
  {
    TfrmGetFromUserList picker(this);
    // Cancelling leaves before anything in the window has changed.
    if (picker.ShowModal() != mrOk) return;
    user = picker.ChosenUserName;
  }
  ShowTab(BaseTsSummary);
  const int add_tab = BasePgeCtrl->indexOf(BaseTsDetail);
  // PlanInfo's SELECT is never swapped for another, so its owner is the shown forecast's.
  const TShownView shown{dm_.cdsPlanInfo.Params().ParamByName("sEnteredBy").AsString(),
                         Caption(),
                         ViewedUserName,
                         dm_.ViewingOtherForecast,
                         ConsolidatedView,
                         BasePgeCtrl->isTabEnabled(add_tab),
                         ViewOwnForecast1->isVisible()};
  // The user's own name picked from the list is the own forecast, whatever its case: the owner
  // is compared as the datasets are given it.
  const bool other = ForecastOwnerName(user) != ForecastOwnerName(dm_.CurrentUserName);
  // ViewedUserName changes only for another user; picking oneself keeps the earlier value.
  if (other) ViewedUserName = user;
  dm_.ViewingOtherForecast = other;
  // The tab for adding items is closed while the forecast belongs to someone else.
  BasePgeCtrl->setTabEnabled(add_tab, !other);
  ConsolidatedView = false;
  ViewOwnForecast1->setVisible(true);
  const std::string full_name = dm_.FullNameOfUserName(user);
  SetCaption("Viewing " + full_name + "s " + "Forecast");
  SetForecastOwner(user);
  if (ReloadForecastDataSets()) {
    ShowLoadedForecast();
    return;
  }
  // The user's rows never arrived: the window goes back to the forecast it showed, so that no
  // caption announces rows that are not there, and says why.
  const std::string error = ReloadError;
  for (TRelayClientDataSet* dataset : {&dm_.cdsPlan, &dm_.cdsPlanInfo, &dm_.cdsForecast,
                                       &dm_.cdsBusinessLost, &dm_.cdsDateTracker}) {
    dataset->Params().ParamByName("sEnteredBy").SetAsString(shown.owner);
  }
  ReloadForecastDataSets();
  ViewedUserName = shown.viewed_user;
  dm_.ViewingOtherForecast = shown.viewing_other;
  ConsolidatedView = shown.consolidated;
  BasePgeCtrl->setTabEnabled(add_tab, shown.add_tab_enabled);
  ViewOwnForecast1->setVisible(shown.own_visible);
  // The reload above fetched only one owner's rows, so a consolidated view also needs its two
  // saved statements run again.
  if (ConsolidatedView) {
    try {
      forecast::OpenWithSql(dm_.cdsForecast, ConsolidatedForecastSql);
      forecast::OpenWithSql(dm_.cdsPlan, ConsolidatedPlanSql);
    } catch (const std::exception&) {
      // The own rows stand in for them; the error below is the one that matters.
    }
    // The year filter goes on before the grid, the target and the funnel are worked out again.
    FilterForecastYear();
    FillConsolidatedGrid();
    SumConsolidatedTarget();
    SumSalesFunnel();
    ShowSalesFunnel();
  } else {
    FilterForecastYear();
    RefreshTargetAndFunnel();
  }
  SetCaption(shown.caption);
  Inform("The forecast of " + full_name + " could not be loaded\r" + error);
}

void TfrmMainForecast::ViewOwnForecast1Click() {
  SetForecastOwner(dm_.CurrentUserName);
  // A failed load returns before the caption, the flags and the tab are touched.
  if (!ReloadForecastDataSets()) return;
  ShowLoadedForecast();
  ViewOwnForecast1->setVisible(false);
  ConsolidatedView = false;
  EnablePlanCommands();
  dm_.ViewingOtherForecast = false;
  BasePgeCtrl->setTabEnabled(BasePgeCtrl->indexOf(BaseTsDetail), true);
  SetCaption(kOwnCaption + cboYear->currentText().toStdString());
}

void TfrmMainForecast::ShowLoadedForecast() {
  // With the summary tab already in front, the grid is rebuilt here by hand; otherwise bringing
  // the tab up does it.
  if (BasePgeCtrl->currentWidget() == BaseTsSummary) {
    SortPublicItems();
    SetupTwelveMonthColumns();
    FillTwelveMonthGrid();
  } else {
    // Its showing rebuilds the grid.
    ShowTab(BaseTsSummary);
  }
  RefreshTargetAndFunnel();
  // Only the month columns are fitted, both end columns included; the others keep their widths.
  std::vector<int> months;
  for (int col = forecast::kFirstMonthColumn; col <= forecast::kLastMonthColumn; ++col) {
    months.push_back(col);
  }
  AutoSizeGridColumns(*forecastgrid1, months);
}

void TfrmMainForecast::AutoSizeGridColumns(TStringGrid& grid, const std::vector<int>& columns) {
  // With no rows there is nothing to measure, and the widths stay instead of shrinking to the bare
  // margin.
  if (grid.RowCount() == 0) return;
  for (int col : columns) {
    int widest = 0;
    // Starts at row 0, so the top row's texts count too. A widest text of 50 gives a column of 54.
    for (int row = 0; row < grid.RowCount(); ++row) {
      widest = std::max(widest, grid.TextWidth(grid.Cell(col, row)));
    }
    grid.SetColWidth(col, widest + kAutoSizeMargin);
  }
}

// Must name the same three commands as DisablePlanCommands, or one of them would stay disabled
// after the return to the own forecast.
void TfrmMainForecast::EnablePlanCommands() {
  for (QAction* command : {ViewCreate1, SalesTrends1, RefreshValues1}) command->setEnabled(true);
}

void TfrmMainForecast::DisablePlanCommands() {
  for (QAction* command : {ViewCreate1, SalesTrends1, RefreshValues1}) command->setEnabled(false);
}

// ==== The consolidated forecast ===============================================================

void TfrmMainForecast::ViewConsolidatedForecast1Click() {
  ViewOwnForecast1->setVisible(true);
  if (BasePgeCtrl->currentWidget() != BaseTsSummary) ShowTab(BaseTsSummary);
  // The plan commands are switched off only once the consolidated rows are really shown; a
  // cancelled picker leaves them as they were.
  if (ShowConsolidatedForecast()) DisablePlanCommands();
}

bool TfrmMainForecast::ShowConsolidatedForecast() {
  if (!dm_.IsOnline()) {
    Inform(kNotConnected);
    return false;
  }
  if (!LoadConsolidatedForecast()) return false;
  // Set only after a successful load, so a cancelled or failed one does not mark the view as
  // consolidated.
  ConsolidatedView = true;
  FilterForecastYear();
  SetCaption(kConsolidatedCaption);
  FillConsolidatedGrid();
  SumConsolidatedTarget();
  SumSalesFunnel();
  ShowSalesFunnel();
  return true;
}

// False covers a cancelled picker, an empty selection and a failed load; only the last one shows a
// message.
bool TfrmMainForecast::LoadConsolidatedForecast() {
  std::vector<std::string> names;
  {
    TfrmSelectUsers picker(this);
    if (picker.ShowModal() != mrOk) return false;
    names = picker.SelectedUsers();
  }
  if (names.empty()) return false;
  try {
    // The statements are kept in members because ViewOtherForecasts1Click runs them again when it
    // has to go back to this view.
    ConsolidatedForecastSql = BuildConsolidatedForecastSql(names);
    forecast::OpenWithSql(dm_.cdsForecast, ConsolidatedForecastSql);
    ConsolidatedPlanSql = BuildConsolidatedPlanSql(names);
    forecast::OpenWithSql(dm_.cdsPlan, ConsolidatedPlanSql);
  } catch (const std::exception&) {
    Inform(kConsolidatedFailed);
    return false;
  }
  return true;
}

namespace {

// Gives one user name for each full name, in the same order; duplicates are not removed.
std::vector<std::string> UserNamesOf(TdmDbiSoloDorvik& dm,
                                     const std::vector<std::string>& full_names) {
  std::vector<std::string> users;
  users.reserve(full_names.size());
  for (const std::string& name : full_names) users.push_back(dm.Lookups().UserNameOfFullName(name));
  return users;
}

}  // namespace

std::string TfrmMainForecast::BuildConsolidatedForecastSql(
    const std::vector<std::string>& full_names) {
  return forecast::ConsolidatedForecastSql(UserNamesOf(dm_, full_names));
}

std::string TfrmMainForecast::BuildConsolidatedPlanSql(const std::vector<std::string>& full_names) {
  return forecast::ConsolidatedPlanSql(UserNamesOf(dm_, full_names));
}

void TfrmMainForecast::FillConsolidatedGrid() {
  TCursorGuard busy(TCursor::crHourGlass);
  // Without an open forecast the ordinary grid fill is used instead.
  if (ForecastDataSet == nullptr || !ForecastDataSet->Active()) {
    FillTwelveMonthGrid();
    return;
  }
  forecast::FillConsolidatedGrid(
      *ForecastDataSet, *forecastgrid1, FiscalMonthNames,
      forecast::LongMonthNumber(FiscalStartMonth),
      [this](const std::string& user_name) { return dm_.FullNameOfUserName(user_name); });
}

// The consolidated target is the sum over the plan rows of all selected users. If they cannot be
// summed it becomes zero, so that the previous view's target does not remain.
void TfrmMainForecast::SumConsolidatedTarget() {
  try {
    SalesTarget = forecast::SumPlanValues(dm_.cdsPlan);
  } catch (const std::exception&) {
    SalesTarget = Currency();
  }
}

// ==== Overdue items ===========================================================================

void TfrmMainForecast::OverdueCheckMessage() {
  // A window closed before the call came has nothing to check.
  if (Released() || Closing()) return;
  RunOverdueCheck();
}

void TfrmMainForecast::RunOverdueCheck() { ShowOverdueItems(); }

// A dataset that is closed or cannot be read counts as having no overdue items, so the check made
// after the window appears does not interrupt the user with an error.
bool TfrmMainForecast::HasOverdueItems() {
  try {
    if (ForecastDataSet == nullptr || !ForecastDataSet->Active()) return false;
    return forecast::FindOverdueItem(*ForecastDataSet, Date());
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmMainForecast::ShowOverdueItems() {
  // Silent when nothing is overdue; the menu command tests this itself first in order to say so.
  if (!HasOverdueItems()) return;
  std::string forecast_id, project_name;
  int stage = -1;
  {
    // The choice is copied out and the dialog destroyed before the tracker opens.
    TfrmOverdueForecastItems dialog(this, *ForecastDataSet, Date());
    if (dialog.ShowModal() != mrOk) return;
    forecast_id = dialog.ChosenForecastID;
    stage = dialog.ChosenStage;
    project_name = dialog.ChosenProjectName;
  }
  OpenTracker(forecast_id, stage, project_name);
  // The grid is refilled after the tracker has run and the chosen item is selected again, found by
  // its ID since its row may have moved.
  RefillAndSelectItem(forecast_id);
}

void TfrmMainForecast::RefillAndSelectItem(const std::string& forecast_id) {
  TApplication::ProcessMessages();
  FillTwelveMonthGrid();
  for (int row = 0; row < forecastgrid1->RowCount(); ++row) {
    // The first row with this ID is selected; when none has it, this search leaves the selection
    // alone.
    if (forecastgrid1->Cell(forecast::kForecastIdColumn, row) == forecast_id) {
      forecastgrid1->SetCurrentCell(1, row);
      break;
    }
  }
}

void TfrmMainForecast::ViewOverdueItems1Click() {
  if (HasOverdueItems()) {
    ShowOverdueItems();
  } else {
    Inform(kNoOverdueItems);
  }
}

// ==== The amortize switch =====================================================================

void TfrmMainForecast::AmortizeQuartetlyValues1Click() {
  AmortizeQuarters = !AmortizeQuarters;
  AmortizeQuartetlyValues1->setChecked(AmortizeQuarters);
  // Written at each switch, so the stored setting matches the menu's check mark.
  TRegIniFile().WriteBool("RunningOptions", "AmortizeQuarters", AmortizeQuarters);
}

}  // namespace dorvik
