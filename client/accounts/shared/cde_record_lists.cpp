/*
 * Helpers shared by windows that list records: a question before a large listing, the grid line
 * settings kept under a grid's name in one options file, and a context menu for a grid.
 */
#include "client/accounts/shared/cde_record_lists.h"

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kCountQuestion[] =
    "This query could return %d records, which could take a while to process\rYou should try to "
    "narrow down your search\rAre you sure you want to run this query ?";

}  // namespace

// The limit itself still passes: with a limit of 500, a count of 500 returns true unasked and 501
// asks. No and Cancel both give false.
bool ConfirmListingAll(int count, int limit) {
  if (count <= limit) return true;
  std::string question = kCountQuestion;
  // The question text has to keep its %d, or replace throws.
  question.replace(question.find("%d"), 2, std::to_string(count));
  return MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

void LoadGridLineOptions(TDBGrid& grid, const std::string& grid_name) {
  LoadGridColLines(grid, kGridOptionsFile, grid_name);
  LoadGridRowLines(grid, kGridOptionsFile, grid_name);
}

void SaveGridLineOption(TDBGrid& grid, bool columns, bool on, const std::string& grid_name) {
  SwitchGridLines(grid, columns, on, kGridOptionsFile, grid_name);
}

// Call it once per grid, since a second call adds a second connection. The menu is held by
// reference and has to outlive the connection, which ends with the grid or the owner.
void PopUpOnGrid(QWidget& owner, TDBGrid& grid, QMenu& menu) {
  grid.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(
      &grid, &QWidget::customContextMenuRequested, &owner,
      [&grid, &menu](const QPoint& at) { menu.popup(grid.viewport()->mapToGlobal(at)); });
}

}  // namespace dorvik
