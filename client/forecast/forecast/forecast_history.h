// The history of forecast items (the table DateTracker): every writer of the forecast appends its
// rows through these, so that one place says which fields each event sets. One row per event;
// the changes of one accepted update share a row. A row's key, owner and stamps come from the
// tracker dataset's own insert rules (the data module's, or the private store table's).
//
//   event                      fields set besides ForecastID
//   item created               NewItemCreated, CreatedOn, SalesCycleChanged, the stage's day
//   stage changed to s < 100   LastUpdated, SalesCycleChanged, At<s>
//   stage changed to 100       LastUpdated, SalesCycleChanged, At100, BDate
//   class changed to P, U, F   LastUpdated, ClassificationChanged, PDate / UDate / FDate
//   class changed to B         LastUpdated, ClassificationChanged, BDate, At100, SalesCycleChanged
//   month changed              LastUpdated, MonthChanged, MonthChangedTo
//   company or project         LastUpdated
//   item deleted               DeletedDate
//   item lost                  no new row: the tracker's current row of the item gets LDate
//
// The tracker reads an item's rows with SalesCycleChanged true, MonthChanged not true and no
// DeletedDate.
#pragma once

#include <optional>
#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

class TfrmMainForecast;

namespace forecast {

// The day field of a stage ("At0" .. "At100"); null for a stage other than 0, 20, 45, 55, 75,
// 100.
const char* StageDayField(int stage);

// Appends and posts the "item created" row of an item (the stage's day only for one of the six
// stages). A failed post cancels the row and passes on.
void AppendCreationRow(TDataSet& tracker, const std::string& forecast_id, int stage,
                       TDateTime today);

// What one accepted update of an item changed; an empty optional is no change.
struct TItemChanges {
  std::optional<int> stage;            // the revised stage
  std::optional<char> classification;  // the revised class letter (P, U, F or B)
  std::optional<std::string> month;    // the new three-letter month
  bool company_or_project = false;

  bool Any() const { return stage || classification || month || company_or_project; }
};

// Appends and posts the one row of an update (see the table above). Requires: changes.Any().
// A failed post cancels the row and passes on.
void AppendUpdateRow(TDataSet& tracker, const std::string& forecast_id, const TItemChanges& changes,
                     TDateTime today);

// Appends and posts the "item deleted" row. A failed post cancels the row and passes on.
void AppendDeletionRow(TDataSet& tracker, const std::string& forecast_id, TDateTime today);

// The loss dated in the history: when the tracker's current row belongs to the item (the tracker
// may be filtered to other rows, or to none), that row gets LDate := `today` and is posted; true
// then. No row is appended.
bool MarkHistoryLost(TDataSet& tracker, const std::string& forecast_id, TDateTime today);

// Deletes the forecast window's current item, as the update dialog's "Delete Item" and the
// tracker's "Delete" do (neither asks here: the caller has asked): on the data module's forecast
// dataset (public store, personal mode) the data module marks it deleted (deletes it in personal
// mode), in a private store its row is deleted from the table; then the "item deleted" row is
// appended for its ForecastID, dated today. False, and no history row, when there is no current
// item or the data module could not delete it (it has said why). A failure of the private
// table's delete or of the history row passes on.
bool DeleteCurrentItem(TfrmMainForecast& window);

}  // namespace forecast
}  // namespace dorvik
