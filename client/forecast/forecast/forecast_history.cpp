/*
 * Writes the history rows of forecast items into the tracker dataset and deletes an item together
 * with recording its deletion. The Append functions each pass a small filling function to one
 * helper, which owns the insert, the ForecastID, the post and the cancel on failure, so an event
 * only has to say which fields it sets. MarkHistoryLost works differently: it edits the row the
 * tracker already stands on.
 */
#include "client/forecast/forecast/forecast_history.h"

#include <functional>
#include <utility>

#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/forecast/forecast/frm_main_forecast.h"
#include "platform/rtl/clock.h"

namespace dorvik::forecast {

namespace {

// Inserts a row, lets `fill` set it, posts it; a failure leaves no half-made row behind.
void AppendRow(TDataSet& tracker, const std::string& forecast_id,
               const std::function<void(TDataSet&)>& fill) {
  tracker.Insert();
  try {
    tracker.FieldByName("ForecastID").SetAsString(forecast_id);
    fill(tracker);
    tracker.Post();
  } catch (...) {
    // The dataset is the caller's and outlives this call, so it must not be left in insert state;
    // the rethrow tells the caller that nothing was recorded.
    tracker.Cancel();
    throw;
  }
}

void SetDay(TDataSet& row, const char* field, TDateTime today) {
  row.FieldByName(field).SetAsDateTime(today);
}

void SetTrue(TDataSet& row, const char* field) { row.FieldByName(field).SetAsBoolean(true); }

}  // namespace

const char* StageDayField(int stage) {
  static constexpr std::pair<int, const char*> kStageDays[] = {
      {0, "At0"}, {20, "At20"}, {45, "At45"}, {55, "At55"}, {75, "At75"}, {100, "At100"}};
  for (const auto& [value, field] : kStageDays) {
    // Only an exact match counts: 45 gives "At45", while 50 gives null and the callers then write
    // no stage day.
    if (value == stage) return field;
  }
  return nullptr;
}

void AppendCreationRow(TDataSet& tracker, const std::string& forecast_id, int stage,
                       TDateTime today) {
  AppendRow(tracker, forecast_id, [stage, today](TDataSet& row) {
    SetTrue(row, "NewItemCreated");
    SetDay(row, "CreatedOn", today);
    SetTrue(row, "SalesCycleChanged");
    if (const char* field = StageDayField(stage)) SetDay(row, field, today);
  });
}

void AppendUpdateRow(TDataSet& tracker, const std::string& forecast_id, const TItemChanges& changes,
                     TDateTime today) {
  // `changes` can be captured by reference because AppendRow runs the function before it returns.
  // company_or_project is not read here: such a change alone leaves only LastUpdated.
  AppendRow(tracker, forecast_id, [&changes, today](TDataSet& row) {
    SetDay(row, "LastUpdated", today);
    if (changes.stage) {
      SetTrue(row, "SalesCycleChanged");
      if (const char* field = StageDayField(*changes.stage)) SetDay(row, field, today);
      if (*changes.stage == 100) SetDay(row, "BDate", today);
    }
    if (changes.classification) {
      SetTrue(row, "ClassificationChanged");
      // The class adds to what the stage wrote: stage 75 with class B in one update gives a row
      // with At75, At100 and BDate.
      switch (*changes.classification) {
        case 'P':
          SetDay(row, "PDate", today);
          break;
        case 'U':
          SetDay(row, "UDate", today);
          break;
        case 'F':
          SetDay(row, "FDate", today);
          break;
        case 'B':
          // Booking is reaching the last stage, whatever stage the user picked beside it.
          SetDay(row, "BDate", today);
          SetDay(row, "At100", today);
          SetTrue(row, "SalesCycleChanged");
          break;
        default:
          break;
      }
    }
    if (changes.month) {
      row.FieldByName("MonthChangedTo").SetAsString(*changes.month);
      SetTrue(row, "MonthChanged");
    }
  });
}

void AppendDeletionRow(TDataSet& tracker, const std::string& forecast_id, TDateTime today) {
  AppendRow(tracker, forecast_id, [today](TDataSet& row) { SetDay(row, "DeletedDate", today); });
}

bool MarkHistoryLost(TDataSet& tracker, const std::string& forecast_id, TDateTime today) {
  if (!tracker.Active() || tracker.IsEmpty()) return false;
  if (tracker.FieldByName("ForecastID").AsString() != forecast_id) return false;
  // A row already being edited keeps its pending values, and they are posted along with LDate.
  if (tracker.State() != dsEdit && tracker.State() != dsInsert) tracker.Edit();
  SetDay(tracker, "LDate", today);
  tracker.Post();
  return true;
}

bool DeleteCurrentItem(TfrmMainForecast& window) {
  TDataSet* items = window.ForecastDataSet;
  if (items == nullptr || window.TrackerDataSet == nullptr || !items->Active() ||
      items->IsEmpty()) {
    return false;
  }
  // Read before the delete, because afterwards the dataset no longer stands on this item.
  const std::string forecast_id = items->FieldByName("ForecastID").AsString();
  TdmDbiSoloDorvik& dm = *dmDbiSoloDorvik();
  if (items == &dm.cdsForecast) {
    if (!dm.Deletions().DeleteCurrentForecastItem()) return false;
  } else {
    items->Delete();
  }
  // Comes last, so that a delete that fails or is refused leaves no DeletedDate in the history.
  AppendDeletionRow(*window.TrackerDataSet, forecast_id, Date());
  return true;
}

}  // namespace dorvik::forecast
